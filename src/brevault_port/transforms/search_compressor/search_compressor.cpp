#include "brevault_port/transforms/search_compressor/search_compressor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "brevault_port/signals/keyword_detector.h"
#include "brevault_port/text/ascii_bytes.h"
#include "brevault_port/text/lines.h"
#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/adaptive_sizer/adaptive_sizer.h"

namespace brevault_port::transforms::search_compressor {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The budget never goes below this many matches (unless the input holds
// fewer than nine, which are all kept).
constexpr std::uint64_t kMinBudget = 5;

constexpr float kQueryTermWeight = 0.3f;
constexpr float kBoostTermWeight = 0.4f;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_path_break(char c) { return c == '/' || c == '\\'; }

// The white space that cannot occur in a path of `Colon` and `Dash` lines.
bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

// Kana, CJK ideographs, Hangul syllables and CJK compatibility ideographs.
bool is_unspaced_script(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Whether the "." at `dot` begins an extension: the run of ASCII letters and
// digits after it is 1 to 8 long and holds a letter. The run stops at the
// first byte that is neither, so the answer is the same for any stretch of
// `text` that contains the dot and ends at such a byte or at the end.
bool starts_extension(std::string_view text, std::size_t dot) {
  std::size_t length = 0;
  bool has_letter = false;
  for (std::size_t p = dot + 1; p < text.size() && is_ascii_alnum(text[p]); ++p) {
    if (++length > 8) return false;
    has_letter = has_letter || is_ascii_letter(text[p]);
  }
  return has_letter;
}

std::size_t digits_end(std::string_view line, std::size_t from) {
  while (from < line.size() && is_ascii_digit(line[from])) ++from;
  return from;
}

// The separator after the line number: either in `Either` mode, otherwise
// the one before it.
bool closes_number(char c, char opening, SeparatorMode mode) {
  return mode == SeparatorMode::Either ? (c == ':' || c == '-') : c == opening;
}

// "C:\..." or "d:/...": the colon belongs to the path.
std::size_t drive_prefix_length(std::string_view line) {
  const bool drive = line.size() >= 3 && is_ascii_letter(line[0]) && line[1] == ':' && is_path_break(line[2]);
  return drive ? 2 : 0;
}

// Splits the line at the separators at `opening` and `closing`; nothing when
// the number does not fit 64 bits.
std::optional<MatchLine> split_match_line(std::string_view line, std::size_t opening, std::size_t closing) {
  std::uint64_t line_number = 0;
  const char* first = line.data() + opening + 1;
  const char* last = line.data() + closing;
  const auto [end, error] = std::from_chars(first, last, line_number);
  if (error != std::errc() || end != last) return std::nullopt;
  return MatchLine{line.substr(0, opening), line_number, line.substr(closing + 1)};
}

// Whether the first word at or after a position (words are separated by
// Unicode white space) holds a path break or a file extension. Positions
// must come in increasing order; each word is read once, so asking about
// every dash of a long word stays linear.
class FirstWordProbe {
 public:
  explicit FirstWordProbe(std::string_view line) : line_(line) {}

  enum class Answer { NoWord, PathOrFile, Other };

  Answer at(std::size_t from) {
    if (from < word_start_ || from >= word_end_) {
      if (!read_word_from(from)) return Answer::NoWord;
      from = word_start_;
    }
    // The word from `from` on is a suffix of the one read.
    return last_mark_ != kNone && last_mark_ >= from ? Answer::PathOrFile : Answer::Other;
  }

 private:
  bool read_word_from(std::size_t from) {
    std::size_t pos = from;
    while (pos < line_.size()) {
      std::size_t next = pos;
      if (!text::is_white_space(text::decode_utf8(line_, next))) break;
      pos = next;
    }
    if (pos == line_.size()) return false;
    word_start_ = pos;
    last_mark_ = kNone;
    while (pos < line_.size()) {
      std::size_t next = pos;
      if (text::is_white_space(text::decode_utf8(line_, next))) break;
      const char c = line_[pos];
      if (is_path_break(c) || (c == '.' && starts_extension(line_, pos))) last_mark_ = pos;
      pos = next;
    }
    word_end_ = pos;
    return true;
  }

  std::string_view line_;
  std::size_t word_start_ = 0;
  std::size_t word_end_ = 0;
  std::size_t last_mark_ = kNone;  // last path break or extension dot of the word
};

// What a walk over a line has passed: each byte before the position it is
// advanced to is read once, however far the walk jumps.
class PassedText {
 public:
  explicit PassedText(std::string_view line) : line_(line) {}

  void advance_to(std::size_t end) {
    for (; position_ < end; ++position_) {
      if (kNoticed[static_cast<unsigned char>(line_[position_])]) notice(line_[position_]);
    }
  }

  // A byte of `is_blank_byte`.
  bool has_blank() const { return blank_; }
  bool last_component_has_extension() const { return extension_dot_ != kNone && extension_dot_ >= component_start_; }

 private:
  // The bytes that change what is known: blanks, path breaks and dots.
  static constexpr std::array<bool, 256> kNoticed = [] {
    std::array<bool, 256> noticed{};
    for (const char c : {' ', '\t', '\n', '\f', '\r', '/', '\\', '.'}) noticed[static_cast<unsigned char>(c)] = true;
    return noticed;
  }();

  void notice(char c) {
    if (is_blank_byte(c)) {
      blank_ = true;
    } else if (is_path_break(c)) {
      component_start_ = position_ + 1;
    } else if (starts_extension(line_, position_)) {
      extension_dot_ = position_;
    }
  }

  std::string_view line_;
  std::size_t position_ = 0;
  bool blank_ = false;
  std::size_t component_start_ = 0;    // just after the last path break
  std::size_t extension_dot_ = kNone;  // the last dot that begins an extension
};

std::size_t next_separator(std::string_view line, std::size_t from, SeparatorMode mode) {
  switch (mode) {
    case SeparatorMode::Colon:
      return line.find(':', from);
    case SeparatorMode::Dash:
      return line.find('-', from);
    case SeparatorMode::Either:
      return line.find_first_of(":-", from);
  }
  return kNone;
}

bool is_separator_byte(char c) { return c == ':' || c == '-'; }

// Whether a ":" or "-" is followed by digits and then by a ":" or "-": a
// line without is no match in any mode, and most lines that are not matches
// (text without line numbers, group separators) are passed over after this
// one look at their bytes, eight at a time, instead of three scans.
bool has_number_between_separators(std::string_view line) {
  namespace ab = text::ascii_bytes;
  for (std::size_t block = 0; block < line.size(); block += 8) {
    // Bit 7 cleared, a byte beyond ASCII may pass for a separator: each
    // candidate is checked again.
    const std::uint64_t bytes = ab::load(line, block, ' ') & ab::kLowBits;
    for (unsigned candidates = ab::gather(ab::equal_to(bytes, ':') | ab::equal_to(bytes, '-')); candidates != 0;
         candidates &= candidates - 1) {
      const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(candidates));
      if (!is_separator_byte(line[at]) || at + 1 >= line.size() || !is_ascii_digit(line[at + 1])) continue;
      const std::size_t end = digits_end(line, at + 1);
      if (end < line.size() && is_separator_byte(line[end])) return true;
    }
  }
  return false;
}

std::optional<MatchLine> scan_any_mode(std::string_view line) {
  if (!has_number_between_separators(line)) return std::nullopt;
  for (const SeparatorMode mode : {SeparatorMode::Colon, SeparatorMode::Dash, SeparatorMode::Either}) {
    if (std::optional<MatchLine> match = scan_match_line(line, mode)) return match;
  }
  return std::nullopt;
}

// A term looked for in every match text, ignoring the case of ASCII letters
// (the term itself is lowercase), so that texts need no lowercased copy.
// Horspool's search: the window moves on by how far the text byte under its
// last position is from the end of the term.
class TermSearch {
 public:
  explicit TermSearch(std::string_view term) : term_(term) {
    skip_.fill(term_.size());
    for (std::size_t k = 0; k + 1 < term_.size(); ++k) {
      const std::size_t distance = term_.size() - 1 - k;
      skip_[static_cast<unsigned char>(term_[k])] = distance;
      skip_[static_cast<unsigned char>(ascii_upper(term_[k]))] = distance;
    }
  }

  bool found_in(std::string_view text) const {
    if (term_.empty()) return true;
    // `end` is the position of the window's last byte.
    for (std::size_t end = term_.size() - 1; end < text.size(); end += skip_[static_cast<unsigned char>(text[end])]) {
      if (ascii_lower(text[end]) == term_.back() && starts_term(text.data() + end + 1 - term_.size())) return true;
    }
    return false;
  }

 private:
  // Whether `window` begins with all but the last byte of the term.
  bool starts_term(const char* window) const {
    for (std::size_t k = 0; k + 1 < term_.size(); ++k) {
      if (ascii_lower(window[k]) != term_[k]) return false;
    }
    return true;
  }

  std::string_view term_;  // lowercase; outlives the search
  std::array<std::size_t, 256> skip_;
};

std::vector<TermSearch> term_searches(const auto& terms) {
  std::vector<TermSearch> searches;
  for (const std::string& term : terms) searches.emplace_back(term);
  return searches;
}

float importance_bonus(std::optional<signals::ImportanceCategory> category) {
  if (!category) return 0.0f;
  switch (*category) {
    case signals::ImportanceCategory::Error:
      return 0.5f;
    case signals::ImportanceCategory::Warning:
      return 0.4f;
    case signals::ImportanceCategory::Notable:
      return 0.3f;
    default:
      return 0.0f;
  }
}

// What a match is scored with; the texts of the terms are ASCII lowercase.
struct Scoring {
  std::vector<TermSearch> query_terms;
  std::vector<TermSearch> boost_terms;
  const signals::LineImportanceDetector* detector = nullptr;  // none: no importance bonus
};

// The score of one match, capped at 1.0.
float match_score(const SearchMatch& match, const Scoring& scoring) {
  float score = 0.0f;
  for (const TermSearch& term : scoring.query_terms) {
    if (term.found_in(match.text)) score += kQueryTermWeight;
  }
  if (scoring.detector != nullptr) {
    score += importance_bonus(scoring.detector->score(match.text, signals::ImportanceContext::Plain).category);
  }
  for (const TermSearch& term : scoring.boost_terms) {
    if (term.found_in(match.text)) score += kBoostTermWeight;
  }
  return std::min(score, 1.0f);
}

struct ParsedResults {
  std::map<std::string_view, FileMatches> files;  // byte order of paths
  std::uint64_t match_count = 0;
  std::uint64_t line_count = 0;
  std::uint64_t lines_unparsed = 0;
  std::uint64_t group_separators = 0;  // "--" lines, among the unparsed ones
};

// The input line that `trimmed`, a trimmed piece of `content`, was cut from.
// Only white space lies between the two, so the walk is short.
std::string_view whole_line(std::string_view content, std::string_view trimmed) {
  std::size_t start = static_cast<std::size_t>(trimmed.data() - content.data());
  std::size_t end = start + trimmed.size();
  while (start > 0 && content[start - 1] != '\n') --start;
  while (end < content.size() && content[end] != '\n') ++end;
  return content.substr(start, end - start);
}

// Each match is scored as it is read, while its text is still in cache;
// scores do not depend on one another.
ParsedResults parse_search_results(std::string_view content, const Scoring& scoring) {
  ParsedResults parsed;
  // Search tools print the matches of a file together, so the file of the
  // previous match is usually the one wanted.
  FileMatches* current = nullptr;
  for (const std::string_view line : text::trimmed_nonblank_lines(content)) {
    ++parsed.line_count;
    const std::optional<MatchLine> match = scan_any_mode(line);
    if (!match) {
      ++parsed.lines_unparsed;
      if (line == "--") ++parsed.group_separators;
      continue;
    }
    if (current == nullptr || current->path != match->path) {
      current = &parsed.files[match->path];
      current->path = match->path;
    }
    SearchMatch& added = current->matches.emplace_back(
        SearchMatch{match->path, match->text, whole_line(content, line), match->line_number});
    added.score = match_score(added, scoring);
    ++parsed.match_count;
  }
  return parsed;
}

// Files by the sum of their match scores, highest first; equal sums keep
// the order of `files`.
std::vector<FileMatches*> rank_files(const std::vector<FileMatches*>& files) {
  std::vector<std::pair<float, FileMatches*>> totals;
  totals.reserve(files.size());
  for (FileMatches* file : files) {
    float total = 0.0f;
    for (const SearchMatch& match : file->matches) total += match.score;
    totals.emplace_back(total, file);
  }
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<FileMatches*> ranked;
  ranked.reserve(totals.size());
  for (const auto& entry : totals) ranked.push_back(entry.second);
  return ranked;
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// The most matches the selection can take from the kept files whatever the
// budget: each file gives at most its per-file limit. Any budget from this
// count on selects the same matches, so the budget is only needed below it.
// None when a file can give nothing (then a budget of 0 stops the selection
// at the first file where a larger one visits them all).
std::optional<std::uint64_t> matches_any_budget_selects(const std::vector<FileMatches*>& ranked,
                                                        std::uint64_t max_matches_per_file) {
  std::uint64_t most = 0;
  for (const FileMatches* file : ranked) {
    if (file->matches.empty() || max_matches_per_file == 0) return std::nullopt;
    most += std::min<std::uint64_t>(max_matches_per_file, file->matches.size());
  }
  return most;
}

// How many matches to print in all, sized by how repetitive the matches of
// the kept files are. The sizer is bounded by what the selection can use as
// well as by `max_total_matches`: that changes no selection (see
// compute_optimal_k) and lets it stop sooner.
std::uint64_t match_budget(const std::vector<FileMatches*>& ranked, double bias, std::uint64_t max_total_matches,
                           std::uint64_t max_matches_per_file) {
  std::string joined;
  std::vector<std::size_t> ends;
  for (const FileMatches* file : ranked) {
    for (const SearchMatch& match : file->matches) {
      joined.append(match.path).push_back(':');
      append_number(joined, match.line_number);
      joined.append(1, ':').append(match.text);
      ends.push_back(joined.size());
    }
  }
  std::vector<std::string_view> items;
  items.reserve(ends.size());
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    items.push_back(std::string_view(joined).substr(start, end - start));
    start = end;
  }
  const std::uint64_t usable = matches_any_budget_selects(ranked, max_matches_per_file).value_or(max_total_matches);
  return adaptive_sizer::compute_optimal_k(items, bias, kMinBudget, std::min(max_total_matches, usable));
}

using Chosen = std::vector<const SearchMatch*>;

// Up to `limit` matches of one file: the first and the last if asked for,
// then the best scoring, lower line numbers first among equals. A match that
// repeats the line number and text of one already taken is passed over.
// Returned in line order.
Chosen select_in_file(const FileMatches& file, std::uint64_t limit, const SearchCompressorConfig& config) {
  Chosen taken;
  const std::vector<SearchMatch>& matches = file.matches;
  if (limit == 0 || matches.empty()) return taken;
  std::set<std::pair<std::uint64_t, std::string_view>> seen;
  const auto take = [&](const SearchMatch& match) {
    if (seen.emplace(match.line_number, match.text).second) taken.push_back(&match);
  };
  if (config.keep_first_match) take(matches.front());
  if (config.keep_last_match && matches.size() >= 2 && taken.size() < limit) take(matches.back());
  if (taken.size() < limit) {
    Chosen by_score;
    by_score.reserve(matches.size());
    for (const SearchMatch& match : matches) by_score.push_back(&match);
    std::stable_sort(by_score.begin(), by_score.end(), [](const SearchMatch* a, const SearchMatch* b) {
      return a->score != b->score ? a->score > b->score : a->line_number < b->line_number;
    });
    for (auto it = by_score.begin(); it != by_score.end() && taken.size() < limit; ++it) take(**it);
  }
  std::stable_sort(taken.begin(), taken.end(),
                   [](const SearchMatch* a, const SearchMatch* b) { return a->line_number < b->line_number; });
  return taken;
}

struct Selection {
  std::unordered_map<const FileMatches*, Chosen> chosen;  // per visited file, possibly empty
  std::uint64_t kept = 0;
  std::uint64_t omitted_in_kept_files = 0;
  std::uint64_t in_unvisited_files = 0;
};

// Visits the files best first and fills each up to its share of the budget;
// once the budget is spent the remaining files are not visited.
Selection select_matches(const std::vector<FileMatches*>& ranked, std::uint64_t budget,
                         const SearchCompressorConfig& config) {
  Selection selection;
  for (std::size_t r = 0; r < ranked.size(); ++r) {
    const FileMatches& file = *ranked[r];
    const std::uint64_t left = budget > selection.kept ? budget - selection.kept : 0;
    Chosen taken = select_in_file(file, std::min(config.max_matches_per_file, left), config);
    selection.omitted_in_kept_files += file.matches.size() - taken.size();
    selection.kept += taken.size();
    selection.chosen.emplace(&file, std::move(taken));
    if (selection.kept >= budget) {
      for (std::size_t rest = r + 1; rest < ranked.size(); ++rest) {
        selection.in_unvisited_files += ranked[rest]->matches.size();
      }
      break;
    }
  }
  return selection;
}

// Joins output lines with a line feed between neighbours.
class OutputLines {
 public:
  std::string& next() {
    if (any_) text_.push_back('\n');
    any_ = true;
    return text_;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  bool any_ = false;
};

// Writes the kept matches, each on a line of its own.
class MatchWriter {
 public:
  MatchWriter(const SearchCompressorConfig& config, bool input_has_group_separators)
      : config_(config), separate_groups_(config.verbatim_lines && input_has_group_separators) {}

  // Starts a file: its heading when matches are grouped by file.
  void begin_file(const FileMatches& file) {
    if (config_.group_by_file) {
      if (any_file_) out_.next();
      out_.next().append(file.path);
    }
    any_file_ = true;
  }

  void match(const FileMatches& file, const SearchMatch& match) {
    if (separate_groups_ && previous_ != nullptr &&
        (previous_->path != match.path || previous_->line_number + 1 != match.line_number)) {
      out_.next().append("--");
    }
    previous_ = &match;
    std::string& line = out_.next();
    if (config_.verbatim_lines) {
      text::append_cut_line(line, match.line, config_.max_line_bytes);
      return;
    }
    if (!config_.group_by_file) line.append(file.path).push_back(':');
    append_number(line, match.line_number);
    line.append(1, ':').append(match.text);
  }

  void line(std::string_view text) { out_.next().append(text); }
  std::string take() { return out_.take(); }

 private:
  const SearchCompressorConfig& config_;
  bool separate_groups_;
  bool any_file_ = false;
  const SearchMatch* previous_ = nullptr;
  OutputLines out_;
};

// The visited files in path order: their chosen matches, then a line that
// counts the matches left out, if any.
void render(const std::vector<FileMatches*>& by_path, const Selection& selection, MatchWriter& out,
                   const SearchCompressorConfig& config, std::map<std::string, std::string>& file_markers) {
  for (const FileMatches* file : by_path) {
    const auto chosen = selection.chosen.find(file);
    if (chosen == selection.chosen.end()) continue;
    out.begin_file(*file);
    for (const SearchMatch* match : chosen->second) out.match(*file, *match);
    const std::size_t omitted = file->matches.size() - chosen->second.size();
    if (omitted == 0) continue;
    std::string marker = "[... and ";
    append_number(marker, omitted);
    marker.append(" more matches");
    if (!config.group_by_file) marker.append(" in ").append(file->path);
    marker.push_back(']');
    out.line(marker);
    file_markers.emplace(std::string(file->path), std::move(marker));
  }
}

// "1 match", "3 matches".
void append_count(std::string& out, std::uint64_t count, std::string_view noun, std::string_view plural) {
  append_number(out, count);
  out.append(1, ' ').append(count == 1 ? noun : plural);
}

// The files of `ranked` that have no line in the output, best first.
std::vector<const FileMatches*> files_left_out(const std::vector<FileMatches*>& ranked, const Selection& selection) {
  std::vector<const FileMatches*> left_out;
  for (const FileMatches* file : ranked) {
    if (!selection.chosen.contains(file)) left_out.push_back(file);
  }
  return left_out;
}

// "[... 12 files omitted (45 matches): a.py (3 matches), b.py (1 match) and
// 10 more files; 4 lines that are not matches omitted]", or nothing when
// nothing of the kind was left out.
std::string omissions_line(std::span<const FileMatches* const> left_out, std::uint64_t other_lines,
                           std::size_t named) {
  std::vector<std::string> parts;
  if (!left_out.empty()) {
    std::uint64_t matches = 0;
    for (const FileMatches* file : left_out) matches += file->matches.size();
    std::string files;
    append_count(files, left_out.size(), "file", "files");
    files.append(" omitted (");
    append_count(files, matches, "match", "matches");
    files.append(")");
    const std::size_t shown = std::min(named, left_out.size());
    for (std::size_t i = 0; i < shown; ++i) {
      files.append(i == 0 ? ": " : ", ").append(left_out[i]->path).append(" (");
      append_count(files, left_out[i]->matches.size(), "match", "matches");
      files.push_back(')');
    }
    if (shown > 0 && shown < left_out.size()) {
      files.append(" and ");
      append_count(files, left_out.size() - shown, "more file", "more files");
    }
    parts.push_back(std::move(files));
  }
  if (other_lines > 0) {
    std::string lines;
    append_count(lines, other_lines, "line", "lines");
    lines.append(other_lines == 1 ? " that is not a match omitted" : " that are not matches omitted");
    parts.push_back(std::move(lines));
  }
  if (parts.empty()) return {};
  std::string line = "[... ";
  for (std::size_t i = 0; i < parts.size(); ++i) line.append(i == 0 ? "" : "; ").append(parts[i]);
  line.push_back(']');
  return line;
}

std::string ccr_skip_reason(const SearchCompressorConfig& config, const SearchCompressionResult& result) {
  if (!config.enable_ccr) return "ccr disabled in config";
  if (result.input_match_count < config.min_matches_for_ccr) return "below min_matches_for_ccr";
  if (result.compression_ratio >= config.ccr_ratio_threshold) return "compression ratio too high";
  return "no store provided";
}

}  // namespace

std::optional<MatchLine> scan_match_line(std::string_view line, SeparatorMode mode) {
  std::optional<std::pair<std::size_t, std::size_t>> remembered;
  PassedText before(line);
  FirstWordProbe probe(line);
  for (std::size_t i = next_separator(line, drive_prefix_length(line), mode); i != kNone;
       i = next_separator(line, i + 1, mode)) {
    if (i > 0 && (line[i - 1] == '-' || line[i - 1] == ':')) continue;
    before.advance_to(i);
    if (mode != SeparatorMode::Either && before.has_blank()) break;
    const std::size_t j = digits_end(line, i + 1);
    if (j == i + 1 || j == line.size() || !closes_number(line[j], line[i], mode)) continue;
    if (i == 0) return std::nullopt;
    if (!remembered) remembered.emplace(i, j);
    if (mode != SeparatorMode::Dash || before.last_component_has_extension()) return split_match_line(line, i, j);
    // "my-file-2-notes.txt-12-text": a dash and number inside a file name
    // are followed by more of the name, not by the matched text.
    if (probe.at(j + 1) != FirstWordProbe::Answer::PathOrFile) return split_match_line(line, i, j);
    i = j;
  }
  if (!remembered) return std::nullopt;
  return split_match_line(line, remembered->first, remembered->second);
}

std::set<std::string> query_terms(std::string_view query) {
  const std::string lowered = ascii_lowercase(query);
  const std::string_view text = lowered;
  std::set<std::string> terms;
  std::size_t word_start = kNone;
  std::size_t word_chars = 0;
  const auto close_word = [&](std::size_t end) {
    if (word_start != kNone && word_chars >= 3) terms.emplace(text.substr(word_start, end - word_start));
    word_start = kNone;
    word_chars = 0;
  };
  std::size_t previous_unspaced = kNone;  // start of the previous character, when in such a script
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = pos;
    const char32_t c = text::decode_utf8(text, next);
    if (text::is_white_space(c)) {
      close_word(pos);
    } else {
      if (word_start == kNone) word_start = pos;
      ++word_chars;
    }
    if (is_unspaced_script(c)) {
      if (previous_unspaced != kNone) terms.emplace(text.substr(previous_unspaced, next - previous_unspaced));
      previous_unspaced = pos;
    } else {
      previous_unspaced = kNone;
    }
    pos = next;
  }
  close_word(text.size());
  return terms;
}

SearchCompressor::SearchCompressor(SearchCompressorConfig config)
    : config_(std::move(config)), detector_(std::make_unique<signals::KeywordDetector>()) {
  for (const std::string& term : config_.boost_terms) lowered_boost_terms_.push_back(ascii_lowercase(term));
}

SearchCompressionResult SearchCompressor::compress(std::string_view content, std::string_view query,
                                                   double bias) const {
  SearchCompressionResult result;
  result.input_text = content;
  const std::set<std::string> terms = query_terms(query);
  const Scoring scoring{term_searches(terms), term_searches(lowered_boost_terms_),
                        config_.use_importance_signals ? detector_.get() : nullptr};
  ParsedResults parsed = parse_search_results(content, scoring);
  result.line_count = parsed.line_count;
  result.lines_unparsed = parsed.lines_unparsed;
  if (parsed.match_count == 0) {
    result.compressed = std::string(content);
    return result;
  }
  result.input_match_count = parsed.match_count;
  result.files_affected = parsed.files.size();

  std::vector<FileMatches*> by_path;
  by_path.reserve(parsed.files.size());
  for (auto& entry : parsed.files) by_path.push_back(&entry.second);

  const std::vector<FileMatches*> all_ranked = rank_files(by_path);
  std::vector<FileMatches*> ranked = all_ranked;
  if (ranked.size() > config_.max_files) {
    result.files_dropped = ranked.size() - config_.max_files;
    ranked.resize(config_.max_files);
  }
  const std::uint64_t budget = match_budget(ranked, bias, config_.max_total_matches, config_.max_matches_per_file);
  const Selection selection = select_matches(ranked, budget, config_);
  const std::vector<const FileMatches*> left_out = files_left_out(all_ranked, selection);
  result.files_left_out = left_out.size();

  MatchWriter writer(config_, parsed.group_separators > 0);
  render(by_path, selection, writer, config_, result.file_markers);
  if (config_.announce_omissions) {
    const std::string closing =
        omissions_line(left_out, parsed.lines_unparsed - parsed.group_separators, config_.named_omitted_files);
    if (!closing.empty()) writer.line(closing);
  }
  result.compressed = writer.take();
  result.kept_match_count = selection.kept;
  result.matches_omitted_in_kept_files = selection.omitted_in_kept_files;
  result.matches_in_unvisited_files = selection.in_unvisited_files;
  result.compression_ratio =
      static_cast<double>(result.compressed.size()) / static_cast<double>(std::max<std::size_t>(content.size(), 1));
  result.ccr_skip_reason = ccr_skip_reason(config_, result);
  return result;
}

}  // namespace brevault_port::transforms::search_compressor
