#include "brevault_port/routing/line_shapes.h"

#include <algorithm>

#include "brevault_port/routing/text_sample.h"
#include "brevault_port/text/regex.h"

namespace brevault_port::routing {

namespace {

using text::Regex;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A path token holds no white space and no colon (a Windows drive prefix
// aside); line numbers never start with 0, which keeps "07:02:47" and
// "03-17 16:13" out.
const Regex& search_match() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?P<path>(?:[A-Za-z]:[\\/])?[^\s:]+):(?P<line>[1-9]\d*):(?P<rest>.*)$)", "valid search match regex");
  return regex;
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
const Regex& date_like_path() {
  static const Regex regex = Regex::compile_or_fatal(R"(^[\d\-/.T_+\[]+$)", "valid date path regex");
  return regex;
}

// The path before the first "-12-"; looks_like_path then checks it, which
// keeps the pattern linear on long tokens.
const Regex& search_context() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?P<path>(?:[A-Za-z]:[\\/])?[^\s:]*?)-[1-9]\d*-)", "valid search context regex");
  return regex;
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

SearchShape classify_match(const text::Captures& captures) {
  const std::string_view path = *captures.text("path");
  const std::string_view line = *captures.text("line");
  const std::string_view rest = *captures.text("rest");
  if (date_like_path().is_match(path)) return SearchShape::None;
  // "host.log.1.2017-05-16_13:53:08": a time split at its colons.
  if (is_digit(path.back()) && line.size() == 2 && rest.size() >= 2 && is_digit(rest[0]) && is_digit(rest[1])) {
    return SearchShape::None;
  }
  if (diagnostic_rest().is_match(rest)) return SearchShape::Diagnostic;
  return SearchShape::Match;
}

const Regex& hunk_header() {
  static const Regex regex =
      Regex::compile_or_fatal(R"(^@@@? -\d+(?:,\d+)? .*@@)", "valid hunk header regex");
  return regex;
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

const Regex& log_level() {
  static const Regex regex = Regex::compile_or_fatal(
      R"((?:^|[\s\[(<|:=])(?:INFO|INFORMATION|WARN|WARNING|ERROR|ERR|DEBUG|DBG|TRACE|FATAL|CRITICAL|CRIT|SEVERE|NOTICE|ALERT|EMERG|PANIC)(?:[\s\])>|:]|$))"
      R"(|\[(?:info|warn|warning|error|debug|notice|crit|alert|emerg|trace|fatal)\])"
      R"(|\blevel=(?:info|warn|warning|error|debug|fatal|trace))",
      "valid log level regex");
  return regex;
}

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
  if (auto captures = search_match().captures(line)) {
    const SearchShape shape = classify_match(*captures);
    if (shape != SearchShape::None) return shape;
  }
  if (auto context = search_context().captures(line); context && looks_like_path(*context->text("path"))) {
    return SearchShape::Context;
  }
  if (file_match().is_match(line)) return SearchShape::FileMatch;
  if (heading_path().is_match(line)) return SearchShape::HeadingPath;
  if (heading_body().is_match(line)) return SearchShape::HeadingBody;
  return SearchShape::None;
}

bool may_be_search_line(std::string_view line) {
  const std::size_t word_end = line.find_first_of(" \t");
  if (word_end == std::string_view::npos || is_digit(line.front())) return true;
  return line.substr(0, word_end).find_first_of(":-") != std::string_view::npos;
}

DiffShape diff_shape(std::string_view line) {
  if (line.starts_with("@@") && hunk_header().is_match(line)) return DiffShape::Hunk;
  if (diff_header().is_match(line)) return DiffShape::Header;
  if (diff_meta().is_match(line)) return DiffShape::Meta;
  if (line.empty() || line[0] == ' ' || line[0] == '+' || line[0] == '-' || line[0] == '\\') {
    return DiffShape::Body;
  }
  return DiffShape::Other;
}

bool is_log_line(std::string_view line) {
  return log_timestamp().is_match(line) || log_level().is_match(prefix_at_char_boundary(line, kLevelWindow)) ||
         log_marker().is_match(line);
}

bool is_code_line(std::string_view line) { return code_line().is_match(line); }

}  // namespace brevault_port::routing
