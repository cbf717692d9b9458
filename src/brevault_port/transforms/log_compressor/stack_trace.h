// Stack traces of seven runtimes, recognised from text alone: which line
// opens a trace and of what flavour, which later lines still belong to it,
// and which lines inside it are frames, structure or library frames (so that
// a long trace can keep its head and lose the rest).
//
// "Trimmed" below means without leading Unicode white space; trailing white
// space stays. Prefixes, substrings and lengths are compared in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brevault_port::transforms::log_compressor {

enum class StackFlavor : std::uint8_t { Python, JavaScript, Java, SourcePointer, Rust, Go, DotNet };

// Stateless; trace membership over a whole log is kept by `TraceTracking`.
struct StackTraceDetector {
  // The flavour of the trace this line opens, if it opens one.
  static std::optional<StackFlavor> flavor_for(std::string_view line);
  // Whether `line` ends a trace of `flavor` that has `depth` lines so far. An
  // empty line never does: blank lines separate the parts of many traces.
  static bool terminates(StackFlavor flavor, std::string_view line, std::size_t depth);

  // "main.main()", "created by main.start": a Go function line.
  static bool is_go_call_frame(std::string_view line);
  // "  3: 0x55d0c0a1b2c3 - app::main": a numbered Rust backtrace frame.
  static bool is_rust_backtrace_frame(std::string_view line);
  // "System.InvalidOperationException: boom", on the trimmed line.
  static bool is_dotnet_exception_head(std::string_view trimmed);

  static bool is_frame_line(std::string_view line);
  // "Caused by:", "... 12 more" and the like: they hold a trace together and
  // are never collapsed.
  static bool is_structural_line(std::string_view line);
  // A frame of the runtime or of third-party packages rather than of the
  // program being debugged.
  static bool is_library_frame(std::string_view line);
};

// Trace membership, line by line through one log.
struct TraceTracking {
  std::optional<StackFlavor> flavor;
  std::size_t depth = 0;  // lines of the open trace so far

  // Whether `line` belongs to a stack trace. A trace longer than `max_lines`
  // goes on in runs of at most `max_lines` lines, each run tested afresh.
  bool track(std::string_view line, std::size_t max_lines);
};

}  // namespace brevault_port::transforms::log_compressor
