/*
 * Recognises stack traces from their text alone, one line at a time. `flavor_for` decides whether
 * a line opens a trace and of which flavour, and `terminates` decides whether a later line still
 * belongs to an open trace of that flavour. `TraceTracking::track` combines the two and keeps the
 * open flavour and depth between calls, so it must see a log's lines in order. The remaining
 * predicates sort lines inside a trace into frames, structural lines and library frames, mostly by
 * byte prefixes and substrings.
 */
#include "brevault_port/transforms/log_compressor/stack_trace.h"

#include <algorithm>
#include <array>
#include <span>

#include "brevault_port/text/multi_pattern.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::transforms::log_compressor {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_alphanumeric(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [text](std::string_view prefix) { return text.starts_with(prefix); });
}

// Every byte is an ASCII letter or digit or one of `extra`.
bool consists_of_identifier_bytes(std::string_view text, std::string_view extra) {
  return std::all_of(text.begin(), text.end(), [extra](char c) {
    return is_ascii_alphanumeric(c) || extra.find(c) != std::string_view::npos;
  });
}

// The number of ASCII digits `text` starts with.
std::size_t leading_digits(std::string_view text) {
  const std::size_t end = text.find_first_not_of("0123456789");
  return end == std::string_view::npos ? text.size() : end;
}

// `prefix`, one or more ASCII digits, then `suffix`: "goroutine 7 [".
bool is_numbered(std::string_view text, std::string_view prefix, std::string_view suffix) {
  if (!text.starts_with(prefix)) return false;
  const std::string_view rest = text.substr(prefix.size());
  // Example with prefix "goroutine " and suffix " [": "goroutine 7 [running]:" leaves rest "7
  // [running]:", one digit, then " [", so true; "goroutine  [" has no digits and fails.
  const std::size_t digits = leading_digits(rest);
  return digits > 0 && rest.substr(digits).starts_with(suffix);
}

// ":" digits ":" digit anywhere, as in "app.js:12:5".
bool has_line_and_column(std::string_view text) {
  // Every colon is tried in turn, so "C:/src/app.js:12:5" still matches at its second colon: at
  // index 13 there are two digits, then ':' at 16 and the digit '5' at 17.
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
    const std::size_t digits = leading_digits(text.substr(colon + 1));
    const std::size_t second_colon = colon + 1 + digits;
    // The bounds check makes "app.js:12:" fail, because a column needs at least one digit after
    // the second colon.
    if (digits > 0 && second_colon + 1 < text.size() && text[second_colon] == ':' &&
        is_ascii_digit(text[second_colon + 1])) {
      return true;
    }
  }
  return false;
}

bool starts_with_blank(std::string_view line) { return !line.empty() && (line.front() == ' ' || line.front() == '\t'); }

bool starts_with_uppercase(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  return text::is_uppercase(text::decode_utf8(text, pos));
}

// `File "app.py", line 3`, with or without the function part.
bool is_python_file_line(std::string_view trimmed) {
  // Only the prefix and the `", line ` part are required here; `flavor_for` also asks the line to
  // end in a digit before it opens a trace with it.
  return trimmed.starts_with("File \"") && contains(trimmed, "\", line ");
}

// "at com.example.Service.run(Service.java:42)" or "at startup": a dotted
// method name, with no spaces, before any parenthesis.
bool is_java_frame(std::string_view trimmed) {
  constexpr std::size_t kNameStart = 3;  // after "at "
  // With no parenthesis the whole rest of the line is the name. `paren > 3` rejects an empty name.
  // A space is not an allowed byte, so a JavaScript frame such as "at foo (app.js:1:2)" fails
  // here.
  const std::size_t paren = std::min(trimmed.find('('), trimmed.size());
  return paren > kNameStart && consists_of_identifier_bytes(trimmed.substr(kNameStart, paren - kNameStart), "$./_");
}

std::optional<StackFlavor> flavor_of_at_line(std::string_view trimmed) {
  if (contains(trimmed, ") in ") && contains(trimmed, ":line ")) return StackFlavor::DotNet;
  if (contains(trimmed, "(") && contains(trimmed, ")") && has_line_and_column(trimmed)) {
    return StackFlavor::JavaScript;
  }
  if (is_java_frame(trimmed)) return StackFlavor::Java;
  return std::nullopt;
}

bool is_go_header(std::string_view line) {
  return line.starts_with("panic: ") || line.starts_with("fatal error: ") || is_numbered(line, "goroutine ", " [");
}

// "... 12 more", the tail of a Java trace that repeats its cause's frames.
bool is_more_frames_line(std::string_view trimmed) {
  static constexpr std::string_view kLead = "... ";
  if (!trimmed.starts_with(kLead)) return false;
  const std::string_view rest = trimmed.substr(kLead.size());
  const std::size_t digits = leading_digits(rest);
  return digits > 0 && text::trim(rest.substr(digits)) == "more";
}

// A line continues a Python trace when it starts with one of these prefixes, is indented, or
// starts with an uppercase letter. An unindented line starting in lower case ends the trace.
bool python_continues(std::string_view line, std::string_view trimmed) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"Traceback", "File ", "During handling",
                                                                "The above exception"};
  // An unindented capitalised line is the exception itself ("ValueError: x").
  return starts_with_any(trimmed, kPrefixes) || starts_with_blank(line) || starts_with_uppercase(trimmed);
}

bool java_continues(std::string_view trimmed) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"Caused by:", "Suppressed:", "at "};
  return starts_with_any(trimmed, kPrefixes) || is_more_frames_line(trimmed);
}

bool rust_continues(std::string_view line, std::string_view trimmed, std::size_t depth) {
  // The line after a panic header is its message, whatever it looks like.
  if (depth == 1 || starts_with_blank(line)) return true;
  if (trimmed.starts_with("stack backtrace:") || trimmed.starts_with("note: run with")) return true;
  // A Rust frame starts with its number once trimmed, as in "3: 0x55d0... - app::main".
  return !trimmed.empty() && is_ascii_digit(trimmed.front());
}

bool go_continues(std::string_view line) {
  // Go frame locations are tab-indented, so any tab-led line continues. The header, signal and
  // goroutine prefixes let further goroutine dumps join the same trace.
  static constexpr std::array<std::string_view, 4> kPrefixes = {"\t", "panic: ", "fatal error: ", "[signal "};
  return starts_with_any(line, kPrefixes) || is_numbered(line, "goroutine ", " [") ||
         StackTraceDetector::is_go_call_frame(line);
}

bool dotnet_continues(std::string_view trimmed) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"at ", "--->", "--- End of"};
  return starts_with_any(trimmed, kPrefixes) || StackTraceDetector::is_dotnet_exception_head(trimmed);
}

// A Go frame's location line: "\t/app/main.go:9 +0x1d".
bool is_go_location_line(std::string_view line) {
  // Both markers are looked for past the leading tab.
  return line.starts_with("\t") && contains(line.substr(1), ".go:") && contains(line.substr(1), " +0x");
}

const text::MultiPatternMatcher& library_path_automaton() {
  static constexpr std::array<std::string_view, 14> kLibraryMarkers = {
      "site-packages/", "/usr/lib/python", "lib/python3.", "node:internal/",     "node_modules/",
      "(internal/",     "core::",          "std::",        "alloc::",            "rust_begin_unwind",
      "__rust_",        "/rustc/",         "/usr/local/go/src/", "/libexec/src/runtime/"};
  // Built once, on the first call, from the fixed markers. `is_library_frame` searches the whole
  // untrimmed line, so a marker anywhere in a path or a qualified name makes the line a library
  // frame.
  static const text::MultiPatternMatcher automaton =
      text::MultiPatternMatcher::build_or_fatal(kLibraryMarkers, {text::MatchSemantics::LeftmostFirst, false},
                                                "library-frame automaton must build (static input)");
  return automaton;
}

}  // namespace

std::optional<StackFlavor> StackTraceDetector::flavor_for(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  // Each rule below asks for one of these first bytes of the trimmed line
  // (the Go headers are unindented, so theirs is the line's too); most lines
  // fail here.
  static constexpr std::string_view kInitials = "TFUa-ts0123456789pfg";
  if (t.empty() || kInitials.find(t.front()) == std::string_view::npos) return std::nullopt;
  if (t.starts_with("Traceback (most recent call last)")) return StackFlavor::Python;
  // The trailing digit means a `File "...", line N` line opens a trace only when it ends at its
  // line number. A line with an ", in function" part can continue a trace but not start one.
  if (is_python_file_line(t) && is_ascii_digit(t.back())) return StackFlavor::Python;
  if (t.starts_with("Unhandled exception.")) return StackFlavor::DotNet;
  if (t.starts_with("at ")) {
    if (const std::optional<StackFlavor> flavor = flavor_of_at_line(t)) return flavor;
  }
  if (t.starts_with("--> ") && has_line_and_column(t)) return StackFlavor::SourcePointer;
  if (t.starts_with("thread '") && contains(t, "panicked at")) return StackFlavor::Rust;
  // `is_rust_backtrace_frame` gets the untrimmed line and trims it itself. So an indented numbered
  // frame opens a Rust trace even with no "stack backtrace:" line before it.
  if (t.starts_with("stack backtrace:") || is_rust_backtrace_frame(line)) return StackFlavor::Rust;
  // Go headers are tested on the untrimmed line, so an indented "panic: " does not open a trace.
  if (is_go_header(line)) return StackFlavor::Go;
  return std::nullopt;
}

bool StackTraceDetector::terminates(StackFlavor flavor, std::string_view line, std::size_t depth) {
  // Only an exactly empty line is exempt. A line of spaces goes through the flavour rules: it
  // continues a Python trace because it is indented, but its trimmed text is empty, so it ends a
  // JavaScript one.
  if (line.empty()) return false;
  const std::string_view t = text::trim_start(line);
  switch (flavor) {
    case StackFlavor::Python:
      return !python_continues(line, t);
    case StackFlavor::JavaScript:
      // JavaScript traces continue only through lines that, trimmed, start with "at ", and
      // source-pointer traces only through "--> " lines.
      return t.size() <= 2 || !t.starts_with("at ");
    case StackFlavor::Java:
      return !java_continues(t);
    case StackFlavor::SourcePointer:
      return t.size() < 4 || !t.starts_with("--> ");
    case StackFlavor::Rust:
      return !rust_continues(line, t, depth);
    case StackFlavor::Go:
      return !go_continues(line);
    case StackFlavor::DotNet:
      return !dotnet_continues(t);
  }
  // Reached only for a value outside the enumerators, and such a flavour ends at once.
  return true;
}

bool StackTraceDetector::is_go_call_frame(std::string_view line) {
  if (line.size() > 10 && line.starts_with("created by ")) return true;
  // Otherwise the line must be unindented, end in ')', and have a dotted name of letters, digits
  // and "*./_" before its first '('. "main.main()" passes with name "main.main".
  // "main.(*T).run(0x1)" passes with name "main.", since only the first parenthesis counts.
  if (line.empty() || starts_with_blank(line) || line.back() != ')') return false;
  const std::size_t paren = line.find('(');
  if (paren == std::string_view::npos || paren == 0) return false;
  const std::string_view function = line.substr(0, paren);
  return contains(function, ".") && consists_of_identifier_bytes(function, "*./_");
}

bool StackTraceDetector::is_rust_backtrace_frame(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  const std::size_t digits = leading_digits(t);
  // The size check guards `t[digits]`. "  3: 0x55d0c0a1b2c3" trims to one digit and ':', then the
  // spaces are skipped to reach "0x5", so it is true. "3:" or "3: 0x" fails.
  if (digits == 0 || digits == t.size() || t[digits] != ':') return false;
  const std::string_view rest = t.substr(digits + 1);
  // When the rest is all spaces, `min` clamps npos to the size and the address is empty.
  const std::string_view address = rest.substr(std::min(rest.find_first_not_of(' '), rest.size()));
  return address.starts_with("0x") && address.size() > 2 && is_hex_digit(address[2]);
}

bool StackTraceDetector::is_dotnet_exception_head(std::string_view trimmed) {
  static constexpr std::string_view kException = "Exception";
  const std::size_t colon = trimmed.find(':');
  // A colon before index 9 leaves a name too short to end in "Exception".
  // "System.InvalidOperationException: boom" passes. "Exception: boom" fails for lack of a dot.
  if (colon == std::string_view::npos || colon < kException.size()) return false;
  const std::string_view type_name = trimmed.substr(0, colon);
  return type_name.ends_with(kException) && contains(type_name, ".") &&
         consists_of_identifier_bytes(type_name, "+._`");
}

bool StackTraceDetector::is_frame_line(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  // Unlike `flavor_for`, any trimmed line starting "at " counts here, whatever follows.
  return t.starts_with("at ") || is_python_file_line(t) || is_rust_backtrace_frame(line) ||
         is_go_location_line(line) || is_go_call_frame(line);
}

bool StackTraceDetector::is_structural_line(std::string_view line) {
  static constexpr std::array<std::string_view, 7> kPrefixes = {
      "Caused by:", "Suppressed:", "... ", "--->", "--- End of", "During handling", "The above exception"};
  return starts_with_any(text::trim_start(line), kPrefixes);
}

bool StackTraceDetector::is_library_frame(std::string_view line) {
  static constexpr std::array<std::string_view, 9> kRuntimePrefixes = {
      "at java.",      "at jdk.",          "at sun.",  "at javax.", "at scala.",
      "at System.",    "at Microsoft.",    "runtime.", "created by runtime."};
  // The runtime prefixes are matched on the trimmed line, and the path markers anywhere in the raw
  // line.
  return starts_with_any(text::trim_start(line), kRuntimePrefixes) || library_path_automaton().is_match(line);
}

bool TraceTracking::track(std::string_view line, std::size_t max_lines) {
  // An open trace keeps the line while its run has room and its flavour's rule lets the line
  // continue.
  if (flavor && depth < max_lines && !StackTraceDetector::terminates(*flavor, line, depth)) {
    ++depth;
    return true;
  }
  // Otherwise a line that opens a trace starts one at depth 1, replacing any trace that was open,
  // including a full run.
  if (const std::optional<StackFlavor> opened = StackTraceDetector::flavor_for(line)) {
    flavor = opened;
    depth = 1;
    return true;
  }
  // A trace that filled a whole run goes on unless this line would end it
  // as the second line of a fresh trace.
  if (flavor && depth >= max_lines && !StackTraceDetector::terminates(*flavor, line, 2)) {
    // Testing at depth 2 stops Rust's "anything after the header continues" rule from applying
    // here. Example with max_lines 3: a Python run "Traceback...", "  File ...", "    g()" is
    // full. A fourth indented line that opens nothing still continues under the Python rule, and
    // it starts a new run at depth 1.
    depth = 1;
    return true;
  }
  // The line belongs to no trace. The state is cleared, so the next line can only open a new
  // trace.
  flavor.reset();
  depth = 0;
  return false;
}

}  // namespace brevault_port::transforms::log_compressor
