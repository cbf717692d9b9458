#include "brevault_port/routing/line_shapes.h"

#include <algorithm>
#include <array>
#include <optional>

#include "brevault_port/routing/diff_opening.h"
#include "brevault_port/routing/log_line_forms.h"
#include "brevault_port/routing/text_sample.h"
#include "brevault_port/text/regex.h"

namespace brevault_port::routing {

namespace {

using text::Regex;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_letter(char c) { return is_ascii_upper(c) || is_ascii_lower(c); }
bool is_ascii_word(char c) { return is_ascii_letter(c) || is_digit(c) || c == '_'; }

// "path:12:rest" split at its first two colons. A path token holds no white
// space and no colon (a Windows drive prefix aside); line numbers never start
// with 0, which keeps "07:02:47" and "03-17 16:13" out. Parsed by hand: it is
// the test every line of a search result takes.
struct MatchParts {
  std::string_view path;
  std::string_view line;
  std::string_view rest;
};

std::optional<MatchParts> split_match_from(std::string_view text, std::size_t path_start) {
  std::size_t pos = path_start;
  while (pos < text.size() && text[pos] != ':' && !is_ascii_space(text[pos])) ++pos;
  if (pos == path_start || pos >= text.size() || text[pos] != ':') return std::nullopt;
  const std::size_t digits = pos + 1;
  if (digits >= text.size() || text[digits] < '1' || text[digits] > '9') return std::nullopt;
  std::size_t digits_end = digits;
  while (digits_end < text.size() && is_digit(text[digits_end])) ++digits_end;
  if (digits_end >= text.size() || text[digits_end] != ':') return std::nullopt;
  return MatchParts{text.substr(0, pos), text.substr(digits, digits_end - digits), text.substr(digits_end + 1)};
}

std::optional<MatchParts> split_match(std::string_view text) {
  const bool drive = text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
  if (drive) {
    if (auto parts = split_match_from(text, 3)) return parts;
  }
  return split_match_from(text, 0);
}

// What a compiler, linter or test runner prints after "path:line:": a column
// number, or a diagnostic word.
const Regex& diagnostic_rest() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?:\d+:|\s(?:fatal error|error|warning|note|remark|in |undefined|Error|Warning|[A-Z]\w*(?:Error|Exception|Warning)\b)))",
      "valid diagnostic regex");
  return regex;
}

// A path that is only a date or a time ("2024-01-02T12", "03-17", "17/06/09").
bool is_date_like_path(std::string_view path) {
  return !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return is_digit(c) || c == '-' || c == '/' || c == '.' || c == 'T' || c == '_' || c == '+' || c == '[';
  });
}

// The path before the first "-12-"; looks_like_path then checks it, which
// keeps the pattern linear on long tokens.
const Regex& search_context() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?P<path>(?:[A-Za-z]:[\\/])?[^\s:]*?)-[1-9]\d*-)", "valid search context regex");
  return regex;
}

bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

std::optional<std::string_view> context_path_by_pattern(std::string_view line) {
  auto context = search_context().captures(line);
  if (!context) return std::nullopt;
  return context->text("path");
}

// What search_context captures, read by hand: the path before the first
// "-12-", which holds no white space and no colon (a drive's aside). A line
// with a byte beyond ASCII where it matters is left to the pattern, whose
// white space and digits take Unicode ones too.
std::optional<std::string_view> context_path(std::string_view line) {
  const bool drive = line.size() >= 3 && is_ascii_letter(line[0]) && line[1] == ':' && (line[2] == '\\' || line[2] == '/');
  for (std::size_t i = drive ? 3 : 0; i < line.size(); ++i) {
    if (!is_ascii_byte(line[i])) return context_path_by_pattern(line);
    if (is_ascii_space(line[i]) || line[i] == ':') return std::nullopt;
    if (line[i] != '-' || i + 1 >= line.size() || line[i + 1] < '1' || line[i + 1] > '9') continue;
    std::size_t end = i + 2;
    while (end < line.size() && is_digit(line[end])) ++end;
    if (end < line.size() && line[end] == '-') return line.substr(0, i);
    if (end < line.size() && !is_ascii_byte(line[end])) return context_path_by_pattern(line);
  }
  return std::nullopt;
}

// pytest's "path.py::name": the first colon of the line starts "::".
bool is_test_node_id(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && line.substr(colon).starts_with("::");
}

// A file path names a file: it holds a letter and a dot or a slash.
bool looks_like_path(std::string_view path) {
  const bool letter = std::any_of(path.begin(), path.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  });
  return letter && path.find_first_of("./") != std::string_view::npos;
}

const Regex& file_match() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?:[^\s:]*/)?[^\s:/]+\.[A-Za-z][A-Za-z0-9_+\-]{0,9}:(?! In (?:function|member|instantiation|constructor|lambda)| At (?:top|global)| (?:required|note|warning|error|fatal|undefined)\b))",
      "valid file match regex");
  return regex;
}

const Regex& heading_path() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?:\.{0,2}/)?(?:[\w.+\-@]+/)*[\w+\-@][\w.+\-@]*\.[A-Za-z][A-Za-z0-9]{0,9}$)", "valid heading path regex");
  return regex;
}

const Regex& heading_body() {
  static const Regex regex = Regex::compile_or_fatal(R"(^[1-9]\d*[:\-](?!\d\d[:.]\d))", "valid heading body regex");
  return regex;
}

SearchShape classify_match(const MatchParts& parts) {
  if (is_date_like_path(parts.path)) return SearchShape::None;
  // "host.log.1.2017-05-16_13:53:08": a time split at its colons.
  if (is_digit(parts.path.back()) && parts.line.size() == 2 && parts.rest.size() >= 2 && is_digit(parts.rest[0]) &&
      is_digit(parts.rest[1])) {
    return SearchShape::None;
  }
  // A diagnostic's rest opens with a column number, or a space and a word
  // (an indented line of code opens with two spaces).
  const bool may_be_diagnostic =
      !parts.rest.empty() && (is_digit(parts.rest[0]) || (parts.rest.size() > 1 && is_ascii_space(parts.rest[0]) &&
                                                          is_ascii_letter(parts.rest[1])));
  if (may_be_diagnostic && diagnostic_rest().is_match(parts.rest)) return SearchShape::Diagnostic;
  return SearchShape::Match;
}

const Regex& diff_header() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?:diff --git |diff --cc |diff --combined |diff (?:-\S+ )+\S+ \S+|Index: \S|\+\+\+ \S|--- \S|index [0-9a-f]{4,}|(?:new|deleted) file mode|old mode|new mode|(?:dis)?similarity index|rename (?:from|to) |copy (?:from|to) |Binary files .* differ|Only in |GIT binary patch|={60,}$))",
      "valid diff header regex");
  return regex;
}

const Regex& diff_meta() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?:commit [0-9a-f]{7,64}\b|Author: |AuthorDate: |Commit: |CommitDate: |Date: |Merge: |From [0-9a-f]{40} |From: |Subject: |Signed-off-by: |Co-authored-by: |Reviewed-by: |---$|-- $|\d+\.\d+(?:\.\d+)*$| ?\d+ files? changed))",
      "valid diff meta regex");
  return regex;
}

const Regex& log_timestamp() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?:\[?(?:\d{4}[\-/.]\d{2}[\-/.]\d{2}[T _]?\d{1,2}:\d{2})"
      R"(|\d{2}[\-/]\d{2}(?:[\-/]\d{2,4})?[ T]\d{1,2}:\d{2}:\d{2})"
      R"(|(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun),? (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ \d]\d \d{2}:\d{2})"
      R"(|(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ \d]\d \d{2}:\d{2}:\d{2})"
      R"(|\s*\d+\.\d{3,9}\])"
      R"(|\d{6} \d{6}\b)"
      R"(|\d{1,2}:\d{2}:\d{2}(?:[.,]\d+)?\b)"
      R"(|\d{10}(?:\.\d+)?\s)"
      R"(|[IWEFD]\d{4} \d{2}:\d{2}:\d{2})"
      R"(|\d{2}/(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\d{4}:\d{2}:\d{2}))"
      R"(|\S+ \S+ \S+ \[\d{2}/[A-Z][a-z]{2}/\d{4}:\d{2}:\d{2}:\d{2})"
      R"(|[^\s,;|]{1,80}\s+\[?\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2})"
      R"(|-- (?:Logs begin at|Journal begins|Boot [0-9a-f]|Reboot --|No entries --)))",
      "valid log timestamp regex");
  return regex;
}

// Level words count near the start of a line only.
constexpr std::size_t kLevelWindow = 120;

// Lines that build tools, test runners, CI consoles and runtimes print.
const Regex& log_marker() {
  static const Regex regex = Regex::compile_or_fatal(
      // make, ninja, cmake, compiler and linker lines
      R"(^\s*(?:g?make(?:\[\d+\])?: |ninja: |\[\d+/\d+\] |-- (?:The |Build|Configuring|Generating|Detecting|Check|Found|Looking)|)"
      R"((?:/usr/bin/)?(?:gcc|g\+\+|cc|c\+\+|clang(?:\+\+)?|javac|rustc|tsc|ld|ar|as)(?:-\d+)? |)"
      R"(In file included from |\S+: In (?:function|member function|instantiation|constructor|lambda)|collect2: |(?:/usr/bin/)?ld: |)"
      R"((?:fatal )?(?:error|warning|note|help)(?:\[[A-Z]+\d+\])?: |-->\s+\S+:\d+|\d+\s+\|(?:\s|$)|(?<=\s)\|(?:\s|$)|\^~*$|)"
      // cargo and rustc
      R"((?:Compiling|Finished|Running|Doc-tests|Checking|Downloaded|Updating|Fresh|Blocking|Locking|Adding|Creating|Documenting) \S|)"
      R"(test \S+ \.\.\. (?:ok|FAILED|ignored)|test result: |running \d+ tests?|thread '[^']*'.* panicked|failures:|---- \S+ stdout ----|)"
      R"(stack backtrace:|\d+: (?:0x[0-9a-f]+ - )?[\w<]|at \S+:\d+(?::\d+)?$|assertion .* failed|(?:left|right): |)"
      // go
      R"(=== (?:RUN|PAUSE|CONT|NAME)\s|--- (?:PASS|FAIL|SKIP): |(?:ok|FAIL|PASS)\s+\S+\s+(?:[\d.]+s|\(cached\)|\[)|(?:PASS|FAIL)$|panic: |goroutine \d+ \[|)"
      // pytest, unittest, Python tracebacks
      R"(={3,} .*={3,}$|_{3,} .* _{3,}$|\S+::\S+(?: |$)|(?:PASSED|FAILED|ERROR|SKIPPED|XFAIL|XPASS) |collected \d+ items?|E {3}|)"
      R"(platform \S+ -- Python|rootdir: |cachedir: |plugins: |\S+ [.FsExX]+ +\[ *\d+%\]|(?=[.FsExX]{8,}$)[sExX]*[.F]|)"
      R"(Ran \d+ tests? in |OK(?: \(|$)|FAILED \((?:failures|errors)=|(?:FAIL|ERROR): \w+ \(|\w+ \(.*\) \.\.\. |-{40,}$|={40,}$|)"
      R"(Traceback \(most recent call last\)|File ".*", line \d+|[\w.]+(?:Error|Exception|Interrupt|Exit)(?::|$)|)"
      // node test runner, TAP, jest, mocha, npm
      R"(TAP version|(?:not )?ok \d+ |# (?:tests|suites|pass|fail|cancelled|skipped|todo|duration_ms|Subtest:) ?|duration_ms: |)"
      R"([✓✔✗✖×√●ℹ▶] |(?:PASS|FAIL) \S+\.[jt]sx?\b|Tests?:\s+\d|Test Suites: |Snapshots: |\d+ (?:passing|failing|pending)\b|)"
      R"(at [^(]*\([^)]*:\d+:\d+\)|at \S+ \((?:node:|native)|at (?:async )?[\w$.<>]+ \(|npm (?:ERR!|WARN|notice|error|warn) |> \S+@\S+ \S|)"
      // Java, Maven, Gradle, javac
      R"(at [\w$.<>/]+\((?:[\w$]+\.(?:java|kt|scala|groovy):\d+|Native Method|Unknown Source)\)|Caused by: |\.\.\. \d+ more|)"
      R"(Exception in thread |\[(?:INFO|ERROR|WARNING|WARN|DEBUG)\]|BUILD (?:SUCCESS|FAILURE|SUCCESSFUL|FAILED)|> Task :|)"
      R"(FAILURE: |\* What went wrong|Tests run: \d+|Download(?:ing|ed) from |\d+ (?:errors?|warnings?)$|)"
      R"(Note: |symbol: |location: |\^$|\d+ tests completed|\S+ > \S+ (?:PASSED|FAILED|SKIPPED)|[ew]: \S+\.kt|)"
      // MSBuild and .NET
      R"(Build (?:succeeded|FAILED)\.|\d+ (?:Warning|Error)\(s\)|Time Elapsed |MSBuild version|Determining projects|)"
      R"(\S+\(\d+(?:,\d+)*\): (?:error|warning) |\S+ -> \S|)"
      // Jenkins, GitHub Actions, docker
      R"(\[Pipeline\] |Started by |Finished: [A-Z_]+$|Building in workspace|Running on |Running as |\+ \S|> git |)"
      R"(##\[(?:group|endgroup|error|warning|debug|section|command)\]|::(?:error|warning|notice|debug|group|endgroup|add-mask)|)"
      R"(#\d+ (?:\[|DONE|CACHED|ERROR|\d+\.\d+ )|Step \d+/\d+ : |---> |)"
      // Android logcat's brief format
      R"([VDIWEFA]/[^\s(]+\(\s*\d+\): |)"
      // generic error lines
      R"((?:ERROR|FATAL|Error|FAILED|FAILURE|Fatal error|Segmentation fault)\b))",
      "valid log marker regex");
  return regex;
}

const Regex& code_line() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?:\s*(?:(?:def|class|import|from|return|elif|else|try|except|finally|with|async|await|yield|raise|)"
      R"(func|fn|pub|let|const|var|function|package|use|struct|enum|impl|interface|type|export|public|private|)"
      R"(protected|static|void|int|char|unsigned|extern|typedef|namespace|template|switch|case|break|continue|)"
      R"(throw|auto|bool|using|mod|trait|defer|declare|readonly|abstract|final|override|virtual|inline|)"
      R"(constexpr|module|self|this|super|assert|lambda|nonlocal|global|pass|impl|where)\b)"
      R"(|#\s*(?:include|define|if|ifdef|ifndef|endif|else|elif|pragma|undef)\b|//|/\*|\*/|@\w))"
      R"(|\s*(?:if|for|while|elif|else if)\b.*[:{)]\s*$)"
      // assignments ("x = 1", "total += n", "types: dict[str, str] = {"), calls
      R"(|\s*[A-Za-z_$][\w.$\[\]'"]*(?:\s*:\s*[\w\[\], .|]+)?\s*[+\-*/|&%]?=\s*[^=\s])"
      R"(|\s*[\w.$]+\(.*\)\s*$)"
      // entries of dictionaries and object literals, one per line
      R"(|\s*[\w$'"][^:]*:\s*.+,\s*$)"
      // a string literal alone on its line, with a comma or a comment after it
      R"(|\s*[rbuf]?(?:'[^']*'|"[^"]*")\s*(?:[,+]\s*)?(?:#.*|//.*)?$)"
      R"(|\s+\*(?:\s|/|$))"
      R"(|.*(?:[{};],?|\),|\)\s*:|=>\s*\{?|\\)\s*$))",
      "valid code line regex");
  return regex;
}

}  // namespace

SearchShape search_shape(std::string_view line) {
  if (line == "--") return SearchShape::Separator;
  if (auto parts = split_match(line)) {
    const SearchShape shape = classify_match(*parts);
    if (shape != SearchShape::None) return shape;
  }
  if (auto path = context_path(line); path && looks_like_path(*path)) return SearchShape::Context;
  // "tests/test_x.py::test_y PASSED" names a test, not a file's line; nor
  // is it a heading path, which holds no colon.
  if (!is_test_node_id(line)) {
    if (file_match().is_match(line)) return SearchShape::FileMatch;
    const bool one_word = std::none_of(line.begin(), line.end(), is_ascii_space);
    if (one_word && heading_path().is_match(line)) return SearchShape::HeadingPath;
  }
  const bool numbered = !line.empty() && line.front() >= '1' && line.front() <= '9';
  if (numbered && heading_body().is_match(line)) return SearchShape::HeadingBody;
  return SearchShape::None;
}

namespace {

// How may_be_search_line reads a byte of the first word: one table look
// instead of four compares, on every line a search result is read by.
enum class FirstWordByte : unsigned char { Plain, Separator, Gap };

constexpr std::array<FirstWordByte, 256> kFirstWordBytes = [] {
  std::array<FirstWordByte, 256> table{};
  table[':'] = table['-'] = FirstWordByte::Separator;
  table[' '] = table['\t'] = FirstWordByte::Gap;
  return table;
}();

}  // namespace

bool may_be_search_line(std::string_view line) {
  if (line.empty() || is_digit(line.front())) return true;
  for (const char c : line) {
    const FirstWordByte kind = kFirstWordBytes[static_cast<unsigned char>(c)];
    if (kind != FirstWordByte::Plain) return kind == FirstWordByte::Separator;
  }
  return true;  // one word: maybe a lone path
}

namespace {

// "+++ b/x" and "--- a/x" name a file; "-- " and "---" end a patch mail's
// message. Any other line that opens with a space, "+", "-" or "\\" is a
// line of a hunk, without a pattern (a stat line opening with a space is meta,
// which the rules count alike).
bool names_diff_file(std::string_view line) {
  return line.size() > 4 && (line.starts_with("+++ ") || line.starts_with("--- ")) && !is_ascii_space(line[4]);
}

}  // namespace

DiffShape diff_shape(std::string_view line) {
  if (is_hunk_header(line)) return DiffShape::Hunk;
  if (names_diff_file(line)) return DiffShape::Header;
  if (line.empty() || line[0] == ' ' || line[0] == '+' || line[0] == '\\' ||
      (line[0] == '-' && !line.starts_with("--"))) {
    return DiffShape::Body;
  }
  if (diff_header().is_match(line)) return DiffShape::Header;
  if (diff_meta().is_match(line)) return DiffShape::Meta;
  return line[0] == '-' ? DiffShape::Body : DiffShape::Other;
}

namespace {

// Where a timestamp after a first field (a host, a thread name) can start:
// a white space followed by "dddd-" (or "[dddd-"), or by "[dd/" (Apache's
// "[17/May/2015:...").
bool has_spaced_date(std::string_view line) {
  const auto digits_at = [&](std::size_t at, std::size_t count) {
    if (at + count > line.size()) return false;
    return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(at),
                       line.begin() + static_cast<std::ptrdiff_t>(at + count), is_digit);
  };
  const auto char_at = [&](std::size_t at, char c) { return at < line.size() && line[at] == c; };
  for (std::size_t i = 0; i + 3 < line.size(); ++i) {
    if (!is_ascii_space(line[i])) continue;
    const std::size_t at = char_at(i + 1, '[') ? i + 2 : i + 1;
    if (digits_at(at, 4) && char_at(at + 4, '-')) return true;
    if (at == i + 2 && digits_at(at, 2) && char_at(at + 2, '/')) return true;
  }
  return false;
}

// False when no alternative of log_timestamp can match: they open (after an
// optional "[" and white space) with a digit, a day or month name or glog's
// level letter, open with "-- " (journald), or hold a date after a first
// field.
bool may_hold_timestamp(std::string_view line) {
  std::size_t at = line.starts_with("[") ? 1 : 0;
  while (at < line.size() && is_ascii_space(line[at])) ++at;
  if (at < line.size() && (is_digit(line[at]) || std::string_view("MTWFSJAONDIE").find(line[at]) != std::string_view::npos)) {
    return true;
  }
  return line.starts_with("-- ") || has_spaced_date(line);
}

constexpr std::array<std::string_view, 17> kUpperLevels = {
    "INFO", "INFORMATION", "WARN", "WARNING", "ERROR", "ERR", "DEBUG", "DBG", "TRACE",
    "FATAL", "CRITICAL", "CRIT", "SEVERE", "NOTICE", "ALERT", "EMERG", "PANIC"};
constexpr std::array<std::string_view, 11> kBracketedLevels = {
    "info", "warn", "warning", "error", "debug", "notice", "crit", "alert", "emerg", "trace", "fatal"};
// Values that open with one of these count.
constexpr std::array<std::string_view, 6> kKeyValueLevels = {"info", "warn", "error", "debug", "fatal", "trace"};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The run of characters from `start` that `belongs` accepts.
template <typename Predicate>
std::string_view run_from(std::string_view line, std::size_t start, Predicate belongs) {
  std::size_t end = start;
  while (end < line.size() && belongs(line[end])) ++end;
  return line.substr(start, end - start);
}

// An upper-case level word standing alone ("ERROR", "[WARN]", "<INFO>",
// "|DEBUG|", "level:ERROR"), "[error]", or "level=error": read by hand, it is
// looked for on every line of a log.
bool has_level_word(std::string_view window) {
  const auto opens_word = [&](std::size_t i) {
    return i == 0 || is_ascii_space(window[i - 1]) || std::string_view("[(<|:=").find(window[i - 1]) != std::string_view::npos;
  };
  for (std::size_t i = 0; i < window.size(); ++i) {
    const char c = window[i];
    if (is_ascii_upper(c)) {
      if (!opens_word(i)) continue;
      const std::string_view word = run_from(window, i, is_ascii_upper);
      const std::size_t after = i + word.size();
      const bool closes = after == window.size() || is_ascii_space(window[after]) ||
                          std::string_view("])>|:").find(window[after]) != std::string_view::npos;
      if (closes && is_one_of(word, kUpperLevels)) return true;
      i += word.size() - 1;
    } else if (c == '[') {
      const std::string_view word = run_from(window, i + 1, is_ascii_lower);
      const std::size_t after = i + 1 + word.size();
      if (after < window.size() && window[after] == ']' && is_one_of(word, kBracketedLevels)) return true;
    } else if (c == 'l' && (i == 0 || !is_ascii_word(window[i - 1])) && window.substr(i).starts_with("level=")) {
      // Any listed word may open the value ("level=warning", "level=informational").
      const std::string_view value = run_from(window, i + 6, is_ascii_lower);
      if (std::any_of(kKeyValueLevels.begin(), kKeyValueLevels.end(),
                      [&](std::string_view level) { return value.starts_with(level); })) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool has_log_mark(std::string_view line) {
  if (may_hold_timestamp(line) && log_timestamp().is_match(line)) return true;
  return has_level_word(prefix_at_char_boundary(line, kLevelWindow)) || log_marker().is_match(line);
}

bool is_log_line(std::string_view line) { return has_common_log_form(line) || has_log_mark(line); }

bool is_code_line(std::string_view line) { return code_line().is_match(line); }

}  // namespace brevault_port::routing
