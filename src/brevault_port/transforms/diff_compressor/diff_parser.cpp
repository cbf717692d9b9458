#include "brevault_port/transforms/diff_compressor/diff_parser.h"

#include <charconv>
#include <utility>

#include "brevault_port/text/regex.h"

namespace brevault_port::transforms::diff_compressor {

namespace {

using text::Regex;

constexpr std::string_view kPatternFatal = "static regex compiles";

const Regex& diff_git_regex() {
  static const Regex regex = Regex::compile_or_fatal(R"(^diff --git a/(.+) b/(.+)$)", kPatternFatal);
  return regex;
}

const Regex& diff_combined_regex() {
  static const Regex regex = Regex::compile_or_fatal(R"(^diff --combined (.+)$)", kPatternFatal);
  return regex;
}

const Regex& diff_cc_regex() {
  static const Regex regex = Regex::compile_or_fatal(R"(^diff --cc (.+)$)", kPatternFatal);
  return regex;
}

const Regex& old_file_regex() {
  static const Regex regex = Regex::compile_or_fatal(R"(^--- (a/(.+)|/dev/null)$)", kPatternFatal);
  return regex;
}

const Regex& new_file_regex() {
  static const Regex regex = Regex::compile_or_fatal(R"(^\+\+\+ (b/(.+)|/dev/null)$)", kPatternFatal);
  return regex;
}

// Two-way, three-way (one merge parent more) and four-way hunk headers.
const Regex& hunk_header_regex() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?:@@ -\d+(?:,\d+)? \+\d+(?:,\d+)? @@)"
      R"(|@@@ -\d+(?:,\d+)? -\d+(?:,\d+)? \+\d+(?:,\d+)? @@@)"
      R"(|@@@@ -\d+(?:,\d+)? -\d+(?:,\d+)? -\d+(?:,\d+)? \+\d+(?:,\d+)? @@@@)(.*)$)",
      kPatternFatal);
  return regex;
}

const Regex& binary_regex() {
  static const Regex regex = Regex::compile_or_fatal(R"(^Binary files .+ differ$)", kPatternFatal);
  return regex;
}

const Regex& hunk_new_range_regex() {
  static const Regex regex = Regex::compile_or_fatal(R"(\+(\d+))", kPatternFatal);
  return regex;
}

// Compares the first byte before the rest: most prefix tests a line goes
// through fail on it.
bool has_prefix(std::string_view line, std::string_view prefix) {
  return !line.empty() && line.front() == prefix.front() && line.starts_with(prefix);
}

// Every pattern is anchored at the start of the line with a literal, so the
// literal is checked first and few lines reach the regex engine. The
// pattern still decides.
bool matches(std::string_view line, std::string_view literal_start, const Regex& pattern) {
  return has_prefix(line, literal_start) && pattern.is_match(line);
}

// A diff written with CRLF line endings keeps "\r" at the end of every line;
// the header patterns end with "$" and would not see "/dev/null" or
// "differ" through it. Lines are still stored with their "\r".
std::string_view pattern_subject(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool is_file_header(std::string_view subject) {
  return matches(subject, "diff --git a/", diff_git_regex()) ||
         matches(subject, "diff --combined ", diff_combined_regex()) ||
         matches(subject, "diff --cc ", diff_cc_regex());
}

bool is_old_file_line(std::string_view subject) { return matches(subject, "--- ", old_file_regex()); }
bool is_new_file_line(std::string_view subject) { return matches(subject, "+++ ", new_file_regex()); }
bool is_hunk_header(std::string_view subject) { return matches(subject, "@@", hunk_header_regex()); }
bool is_binary_line(std::string_view subject) { return matches(subject, "Binary files ", binary_regex()); }

bool is_extra_header_line(std::string_view line) {
  return has_prefix(line, "rename ") || has_prefix(line, "similarity ") || has_prefix(line, "copy ") ||
         has_prefix(line, "dissimilarity ");
}

// `counted_hunk`: the hunk ends at its header's counts, so a line such as
// "--- x" inside it is a removed line "-- x", never a header, and counts.
void count_hunk_line(DiffHunk& hunk, std::string_view line, bool counted_hunk) {
  if (line.empty() || line.front() == ' ') {
    ++hunk.context_line_count;
  } else if (line.front() == '-' && (counted_hunk || !line.starts_with("---"))) {
    ++hunk.deletions;
  } else if (line.front() == '+' && (counted_hunk || !line.starts_with("+++"))) {
    ++hunk.additions;
  }
}

// No file header, header line or hunk header starts with a space, "+" or
// "-", or is empty, so inside a hunk such a line is a hunk line without
// further tests. Most lines of a diff take this path.
bool is_plain_hunk_line(std::string_view line) {
  return line.empty() || line.front() == ' ' || line.front() == '+' || line.front() == '-';
}

// Reads a decimal number at `pos`, advancing past it.
std::optional<std::uint64_t> read_number(std::string_view text, std::size_t& pos) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), number);
  if (error != std::errc() || end == text.data() + pos) return std::nullopt;
  pos = static_cast<std::size_t>(end - text.data());
  return number;
}

// "start" or "start,count" (a missing count is 1); `pos` advances past it.
std::optional<std::uint64_t> read_range_count(std::string_view text, std::size_t& pos) {
  if (!read_number(text, pos)) return std::nullopt;
  if (pos >= text.size() || text[pos] != ',') return 1;
  ++pos;
  return read_number(text, pos);
}

// Old and new line counts of a two-way hunk header "@@ -a,b +c,d @@".
std::optional<std::pair<std::uint64_t, std::uint64_t>> two_way_hunk_counts(std::string_view header) {
  if (!header.starts_with("@@ -")) return std::nullopt;
  std::size_t pos = 4;
  const std::optional<std::uint64_t> old_count = read_range_count(header, pos);
  if (!old_count || !header.substr(pos).starts_with(" +")) return std::nullopt;
  pos += 2;
  const std::optional<std::uint64_t> new_count = read_range_count(header, pos);
  if (!new_count || !header.substr(pos).starts_with(" @@")) return std::nullopt;
  return std::pair{*old_count, *new_count};
}

// The lines a hunk header announced and not yet seen.
struct HunkRemainder {
  std::uint64_t old_lines = 0;
  std::uint64_t new_lines = 0;

  bool complete() const { return old_lines == 0 && new_lines == 0; }

  void count(std::string_view line) {
    const bool context = line.empty() || line.front() == ' ';
    if ((context || line.front() == '-') && old_lines > 0) --old_lines;
    if ((context || line.front() == '+') && new_lines > 0) --new_lines;
  }
};

class DiffParser {
 public:
  explicit DiffParser(DiffParseOptions options) : options_(options) {}

  // `next` is the line after `line`, empty at the end.
  void read(std::string_view line, std::string_view next) {
    if (hunk_ && remainder_ && remainder_->complete()) {
      // The hunk holds every line its header counted.
      if (has_prefix(line, "\\")) {
        add_hunk_line(line);
        return;
      }
      close_hunk();
    }
    if (hunk_ && is_plain_hunk_line(line)) {
      add_hunk_line(line);
      return;
    }
    const std::string_view subject = pattern_subject(line);
    if (is_file_header(subject) || (options_.plain_unified && starts_plain_section(subject, next))) {
      open_file(has_prefix(line, "diff ") ? line : std::string_view{});
      if (!file_->header.empty()) return;
    }
    if (!file_) {
      parsed_.preamble.push_back(line);
    } else if (is_between_sections(line, subject)) {
      between_.push_back(line);
    } else {
      // Both readers look at every line.
      const bool header = read_header_line(line, subject);
      const bool section = read_section_line(line, subject);
      if (!header && !section && !line.empty() && !has_prefix(line, "index ")) ++parsed_.unplaced_lines;
    }
  }

  ParsedDiff finish() {
    close_file();
    // Blank lines at the end (the empty piece after a final line feed) are
    // not content, as blank lines are not elsewhere.
    while (!between_.empty() && between_.back().empty()) between_.pop_back();
    parsed_.trailing_lines = std::move(between_);
    return std::move(parsed_);
  }

 private:
  // Whether the line follows the end of the open section (no hunk is open,
  // and it does not open one) and is kept as a line between sections.
  bool is_between_sections(std::string_view line, std::string_view subject) const {
    if (!options_.keep_lines_between_sections || hunk_ || is_hunk_header(subject)) return false;
    return !between_.empty() || !file_->hunks.empty() || file_->is_binary || has_prefix(line, "commit ");
  }

  // A "diff ..." command line followed by an old-file line, or an old-file
  // line followed by a new-file line that does not belong to the section a
  // command line just opened.
  bool starts_plain_section(std::string_view subject, std::string_view next) const {
    if (hunk_) return false;
    const bool old_then_new = has_prefix(subject, "--- ") && has_prefix(next, "+++ ");
    if (has_prefix(subject, "diff ")) return has_prefix(next, "--- ");
    return old_then_new && (!file_ || !file_->old_file_line.empty() || !file_->hunks.empty());
  }

  void open_file(std::string_view header) {
    close_file();
    file_.emplace();
    file_->header = header;
    file_->leading_lines = std::move(between_);
    between_.clear();
  }

  void close_hunk() {
    remainder_.reset();
    if (!hunk_) return;
    file_->hunks.push_back(std::move(*hunk_));
    hunk_.reset();
  }

  void close_file() {
    if (!file_) return;
    close_hunk();
    parsed_.files.push_back(std::move(*file_));
    file_.reset();
  }

  // Whether the line was stored.
  bool read_header_line(std::string_view line, std::string_view subject) {
    if (has_prefix(line, "new file mode")) {
      file_->is_new_file = true;
      file_->new_file_mode_line = line;
    } else if (has_prefix(line, "deleted file mode")) {
      file_->is_deleted = true;
      file_->deleted_file_mode_line = line;
    } else if (is_extra_header_line(line)) {
      file_->is_rename = true;
      file_->extra_header_lines.push_back(line);
    } else if (is_binary_line(subject)) {
      file_->is_binary = true;
      file_->binary_line = line;
    } else {
      return false;
    }
    return true;
  }

  // Whether the line was stored.
  bool read_section_line(std::string_view line, std::string_view subject) {
    // Git starts every file with a file header, so once a hunk is open a
    // line such as "--- a/b" is a removed line "-- a/b", not a new old-file
    // line.
    if (!hunk_ && (is_old_file_line(subject) || (options_.plain_unified && has_prefix(subject, "--- ")))) {
      file_->old_file_line = line;
    } else if (!hunk_ && (is_new_file_line(subject) || (options_.plain_unified && has_prefix(subject, "+++ ")))) {
      file_->new_file_line = line;
    } else if (is_hunk_header(subject)) {
      close_hunk();
      hunk_.emplace();
      hunk_->header = line;
      if (options_.plain_unified) {
        const auto counts = two_way_hunk_counts(subject);
        if (counts) remainder_ = HunkRemainder{counts->first, counts->second};
      }
    } else if (hunk_) {
      add_hunk_line(line);
    } else {
      // Anything else (index lines, old and new mode lines) is dropped.
      return false;
    }
    return true;
  }

  void add_hunk_line(std::string_view line) {
    hunk_->lines.push_back(line);
    count_hunk_line(*hunk_, line, remainder_.has_value());
    if (remainder_) remainder_->count(line);
  }

  DiffParseOptions options_;
  ParsedDiff parsed_;
  std::optional<DiffFile> file_;
  std::optional<DiffHunk> hunk_;
  // Counted only for two-way hunks of plain unified reading.
  std::optional<HunkRemainder> remainder_;
  // Lines between sections since the open section ended.
  std::vector<std::string_view> between_;
};

}  // namespace

ParsedDiff parse_diff(std::span<const std::string_view> lines, DiffParseOptions options) {
  DiffParser parser(options);
  for (std::size_t i = 0; i < lines.size(); ++i) parser.read(lines[i], i + 1 < lines.size() ? lines[i + 1] : "");
  return parser.finish();
}

std::uint64_t extract_line_number(std::string_view hunk_header) {
  const std::optional<text::Captures> captures = hunk_new_range_regex().captures(hunk_header);
  if (!captures) return 0;
  // \d also matches non-ASCII digits, which from_chars rejects: those and
  // numbers beyond 64 bits read as 0.
  const std::string_view digits = *captures->text(1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number;
}

}  // namespace brevault_port::transforms::diff_compressor
