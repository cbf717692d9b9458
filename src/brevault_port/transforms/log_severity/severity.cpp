/*
 * Works out a line's severity in three steps: a raw kernel "<N>" prefix, an Android logcat
 * priority letter, then each severity word the case-ignoring automaton finds from kWords. A found
 * word counts only if the rule stored with it accepts the bytes around the match: word boundaries,
 * a zero count, or the code that follows. The gravest result wins by the enum order None, Warning,
 * Failure, Error, and the scan stops once Failure is reached.
 */
#include "brevault_port/transforms/log_severity/severity.h"

#include <algorithm>
#include <array>
#include <vector>

namespace brevault_port::transforms::log_severity {

namespace {

using text::MatchSemantics;
using text::MultiPatternMatcher;

// How a word found in a line is confirmed.
enum class Rule : std::uint8_t {
  Word,             // a whole word (see `stands_alone`)
  Count,            // a whole word not counting zero ("0 errors", "Errors: 0")
  ClassSuffix,      // a whole word, or the capitalised end of a class name ("ValueError")
  CapitalsOnly,     // a whole word written in capitals ("BUG", not "bug")
  SyslogPriority,   // a whole word or a syslog facility's priority ("kern.err")
  FacilityPriority, // a syslog facility's priority only ("auth.alert"; "alert" alone is a common word)
  FailedHresult,    // followed by a hexadecimal code with its top bit set
  NonzeroExitCode,  // followed by a number other than zero
};

struct SeverityWord {
  std::string_view word;  // matched regardless of ASCII case
  Severity severity;
  Rule rule;
};

// Each entry's index is its pattern id, because severity_automaton adds the words in array order
// and classify looks entries up by match->pattern.
constexpr std::array<SeverityWord, 44> kWords = {{
    {"error", Severity::Error, Rule::ClassSuffix},
    {"errors", Severity::Error, Rule::Count},
    {"error(s)", Severity::Error, Rule::Count},
    {"err", Severity::Error, Rule::SyslogPriority},
    {"err!", Severity::Error, Rule::Word},
    {"fatal", Severity::Error, Rule::Word},
    {"critical", Severity::Error, Rule::Word},
    {"crit", Severity::Error, Rule::SyslogPriority},
    {"emerg", Severity::Error, Rule::SyslogPriority},
    {"alert", Severity::Error, Rule::FacilityPriority},
    {"panic", Severity::Error, Rule::Word},
    {"panicked", Severity::Error, Rule::Word},
    {"exception", Severity::Error, Rule::ClassSuffix},
    {"traceback", Severity::Error, Rule::Word},
    {"segmentation fault", Severity::Error, Rule::Word},
    {"segfault", Severity::Error, Rule::Word},
    {"core dumped", Severity::Error, Rule::Word},
    {"bug", Severity::Error, Rule::CapitalsOnly},
    {"oops", Severity::Error, Rule::Word},
    {"invalid opcode", Severity::Error, Rule::Word},
    {"general protection fault", Severity::Error, Rule::Word},
    {"e_fail", Severity::Error, Rule::Word},
    {"undefined reference", Severity::Error, Rule::Word},
    {"permission denied", Severity::Error, Rule::Word},
    {"access denied", Severity::Error, Rule::Word},
    {"no such file", Severity::Error, Rule::Word},
    {"cannot", Severity::Error, Rule::Word},
    {"could not", Severity::Error, Rule::Word},
    {"unable to", Severity::Error, Rule::Word},
    {"fail", Severity::Failure, Rule::Word},
    {"fails", Severity::Failure, Rule::Word},
    {"failed", Severity::Failure, Rule::Count},
    {"failure", Severity::Failure, Rule::Word},
    {"failures", Severity::Failure, Rule::Count},
    {"failing", Severity::Failure, Rule::Word},
    {"hresult", Severity::Failure, Rule::FailedHresult},
    {"exit code", Severity::Failure, Rule::NonzeroExitCode},
    {"exit status", Severity::Failure, Rule::NonzeroExitCode},
    {"exited with code", Severity::Failure, Rule::NonzeroExitCode},
    {"exit value", Severity::Failure, Rule::NonzeroExitCode},
    {"warn", Severity::Warning, Rule::Word},
    {"warning", Severity::Warning, Rule::Word},
    {"warnings", Severity::Warning, Rule::Count},
    {"deprecated", Severity::Warning, Rule::Word},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
// The underscore counts as a word byte, so "_error" and "error_code" never stand alone.
bool is_alnum(char c) { return is_digit(c) || is_lower(c) || is_upper(c) || c == '_'; }

// "-" and "." join words ("-Werror", "error.c", "fail-fast", "os.error") when
// a letter or digit stands on their other side.
bool joins_before(std::string_view line, std::size_t start) {
  if (start == 0) return false;
  const char before = line[start - 1];
  if (is_alnum(before)) return true;
  // A "-" or "." joins only if a word byte lies beyond it: "os.error" joins, while " .error" and a
  // line opening ".error" do not.
  return (before == '-' || before == '.') && start >= 2 && is_alnum(line[start - 2]);
}

bool joins_after(std::string_view line, std::size_t end) {
  if (end >= line.size()) return false;
  const char after = line[end];
  if (is_alnum(after)) return true;
  return (after == '-' || after == '.') && end + 1 < line.size() && is_alnum(line[end + 1]);
}

bool stands_alone(std::string_view line, const text::PatternMatch& match) {
  return !joins_before(line, match.start) && !joins_after(line, match.end);
}

// "0" as a whole number.
bool is_zero_at(std::string_view line, std::size_t pos) {
  // Both neighbours must be non-word bytes or line ends, so the 0 in "10" or "0x1" is no zero.
  return pos < line.size() && line[pos] == '0' && (pos + 1 == line.size() || !is_alnum(line[pos + 1])) &&
         (pos == 0 || !is_alnum(line[pos - 1]));
}

// "0 errors", "no errors", "errors: 0", "Failed=0", "0 Error(s)".
bool counts_zero(std::string_view line, const text::PatternMatch& match) {
  std::size_t before = match.start;
  while (before > 0 && line[before - 1] == ' ') --before;
  // A zero before the word, after skipping spaces, counts only at line start or after a space: "0
  // errors" counts, but "(0 errors)" and "x0 errors" do not.
  if (before > 0 && is_zero_at(line, before - 1) && (before == 1 || line[before - 2] == ' ')) return true;
  // "no" or "No" must be a whole word, as in "no errors"; "casino errors" fails the check on the
  // byte before it.
  if (before >= 2 && (line.substr(before - 2, 2) == "no" || line.substr(before - 2, 2) == "No") &&
      (before == 2 || !is_alnum(line[before - 3]))) {
    return true;
  }
  std::size_t after = match.end;
  while (after < line.size() && (line[after] == ' ' || line[after] == ':' || line[after] == '=')) ++after;
  return is_zero_at(line, after);
}

// "AssertionError", "java.io.IOException": the word written with a capital
// and small letters, ending a longer name.
bool ends_class_name(std::string_view line, const text::PatternMatch& match) {
  // Reading line[match.start + 1] stays in bounds because this rule serves only "error" and
  // "exception". The small second letter lets "ValueError" pass and "XERROR" fail.
  return match.start > 0 && is_alnum(line[match.start - 1]) && is_upper(line[match.start]) &&
         is_lower(line[match.start + 1]) && !joins_after(line, match.end);
}

bool follows_facility(std::string_view line, const text::PatternMatch& match) {
  // Needed for "kern.err", which joins_before rejects because a letter stands before the dot.
  return match.start > 0 && line[match.start - 1] == '.' && !joins_after(line, match.end);
}

// Matching ignores case, so this check is what turns away "bug" and "Bug"; bytes that are not
// letters pass.
bool written_in_capitals(std::string_view line, const text::PatternMatch& match) {
  return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(match.start),
                     line.begin() + static_cast<std::ptrdiff_t>(match.end),
                     [](char c) { return !is_lower(c); });
}

// The first non-blank byte after `pos`, passing "=", ":", "-" and "of".
std::size_t value_after(std::string_view line, std::size_t pos) {
  // The look stops about 8 bytes on. For example, "exit code of 3" yields the position of "3", and
  // "exit status=[1]" yields that of "1".
  const std::size_t limit = std::min(line.size(), pos + 8);
  while (pos < limit) {
    if (line[pos] == ' ' || line[pos] == '=' || line[pos] == ':' || line[pos] == '[') {
      ++pos;
    } else if (line.substr(pos, 3) == "of ") {
      pos += 3;
    } else {
      break;
    }
  }
  return pos;
}

// "HRESULT = 0x800f0805": failure codes have the top bit set.
bool names_failed_hresult(std::string_view line, std::size_t end) {
  const std::size_t value = value_after(line, end);
  if (line.substr(value, 2) != "0x" && line.substr(value, 2) != "0X") return false;
  const std::size_t first = value + 2;
  if (line.size() < first + 8) return false;
  // OR-ing 0x20 lowers a hex letter and leaves digits unchanged, so a leading 8, 9 or A to F
  // passes: "0x800f0805" is true and "0x00000000" false.
  const char top = static_cast<char>(line[first] | 0x20);
  return (top >= '8' && top <= '9') || (top >= 'a' && top <= 'f');
}

bool names_nonzero_code(std::string_view line, std::size_t end) {
  std::size_t pos = value_after(line, end);
  if (pos < line.size() && line[pos] == '-') ++pos;
  if (pos >= line.size() || !is_digit(line[pos])) return false;
  for (; pos < line.size() && is_digit(line[pos]); ++pos) {
    // A minus sign is passed first and any nonzero digit decides. So "exit code -1" and "exit
    // value 255" are true, "exit code 00" is false, and "0x1" stops at the x, so it is false.
    if (line[pos] != '0') return true;
  }
  return false;
}

bool confirmed(std::string_view line, const text::PatternMatch& match, Rule rule) {
  switch (rule) {
    case Rule::Word:
      return stands_alone(line, match);
    case Rule::Count:
      return stands_alone(line, match) && !counts_zero(line, match);
    case Rule::ClassSuffix:
      return (stands_alone(line, match) && !counts_zero(line, match)) || ends_class_name(line, match);
    case Rule::CapitalsOnly:
      return stands_alone(line, match) && written_in_capitals(line, match);
    case Rule::SyslogPriority:
      return stands_alone(line, match) || follows_facility(line, match);
    case Rule::FacilityPriority:
      return follows_facility(line, match);
    case Rule::FailedHresult:
      // Only the start is bounded here; what follows the phrase is the value itself, which the
      // helper reads.
      return !joins_before(line, match.start) && names_failed_hresult(line, match.end);
    case Rule::NonzeroExitCode:
      return !joins_before(line, match.start) && names_nonzero_code(line, match.end);
  }
  return false;
}

const MultiPatternMatcher& severity_automaton() {
  static const MultiPatternMatcher automaton = [] {
    std::vector<std::string_view> words;
    for (const SeverityWord& entry : kWords) words.push_back(entry.word);
    return MultiPatternMatcher::build_or_fatal(words, {MatchSemantics::LeftmostLongest, true},
                                               "severity automaton must build (static input)");
  }();
  return automaton;
}

bool is_priority_letter(char c, Severity& severity) {
  switch (c) {
    case 'E': case 'F':
      severity = Severity::Error;
      return true;
    case 'W':
      severity = Severity::Warning;
      return true;
    default:
      return false;
  }
}

// Android logcat: "E/Tag( 123): ..." at the start of a line or after the
// time, or a lone priority letter after the process and thread ids
// ("03-17 16:13:38.811  1702  2395 E WindowManager: ...").
Severity logcat_priority(std::string_view line) {
  Severity severity = Severity::None;
  // Only slashes in the first 40 bytes are tried. The letter before a slash must start the line or
  // follow a space, and the byte after the slash must not be a digit.
  for (std::size_t pos = line.find('/'); pos != std::string_view::npos && pos < 40; pos = line.find('/', pos + 1)) {
    if (pos > 0 && (pos == 1 || line[pos - 2] == ' ') && is_priority_letter(line[pos - 1], severity) &&
        pos + 1 < line.size() && !is_digit(line[pos + 1])) {
      return severity;
    }
  }
  for (std::size_t pos = line.find(' '); pos != std::string_view::npos && pos < 48; pos = line.find(' ', pos + 1)) {
    // pos is a space within the first 48 bytes, with a digit before it, then a priority letter and
    // another space, as in "2395 E WindowManager".
    if (pos + 2 < line.size() && line[pos + 2] == ' ' && pos > 0 && is_digit(line[pos - 1]) &&
        is_priority_letter(line[pos + 1], severity)) {
      return severity;
    }
  }
  return Severity::None;
}

// A kernel ring buffer record read raw: "<3>" opens an error or graver.
Severity syslog_prefix(std::string_view line) {
  // Only a one-digit priority is read: "<0>" to "<3>" give Error, "<4>" gives Warning, and "<13>"
  // gives nothing.
  if (line.size() >= 3 && line[0] == '<' && line[2] == '>' && line[1] >= '0' && line[1] <= '4') {
    return line[1] == '4' ? Severity::Warning : Severity::Error;
  }
  return Severity::None;
}

}  // namespace

SeverityClassifier::SeverityClassifier() : words_(severity_automaton()) {}

Severity SeverityClassifier::classify(std::string_view line) const {
  Severity gravest = std::max(syslog_prefix(line), logcat_priority(line));
  // The prefix checks yield only Warning or Error, so this returns early for Error alone; a
  // Warning can still be raised by the words.
  if (gravest >= Severity::Failure) return gravest;
  auto matches = words_.matches(line);
  // Matching is leftmost-longest, so "errors" wins over "error" at the same start, and "0 errors"
  // is judged by the Count rule, giving nothing.
  for (std::optional<text::PatternMatch> match = matches.next(); match; match = matches.next()) {
    const SeverityWord& entry = kWords[match->pattern];
    if (entry.severity <= gravest || !confirmed(line, *match, entry.rule)) continue;
    gravest = entry.severity;
    if (gravest >= Severity::Failure) return gravest;
  }
  return gravest;
}

}  // namespace brevault_port::transforms::log_severity
