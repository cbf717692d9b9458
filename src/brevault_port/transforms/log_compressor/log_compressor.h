// Build and test log compression: keeps errors and failures (the first and
// last of each always), distinct warnings, the head of the first stack
// traces, summary lines and a little context around all of them, bounds the
// kept lines by the adaptive count, and ends with one line that says how many
// lines were dropped and what the whole log held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/log_compressor/log_line.h"
#include "brevault_port/transforms/log_compressor/template_selection.h"
#include "brevault_port/transforms/log_severity/severity.h"

namespace brevault_port::transforms::log_compressor {

// Defaults are the values `compress_log` uses; it sets the four fields it
// takes as arguments.
struct LogCompressorConfig {
  std::size_t max_errors = 10;  // for Error lines, and again for Fail lines
  std::size_t context_lines = 3;
  std::size_t max_stack_traces = 3;
  std::size_t max_stack_trace_lines = 20;
  std::size_t max_warnings = 5;
  std::size_t max_lines = 100;
  std::size_t min_lines_for_compression = 50;
  double ccr_ratio_threshold = 0.5;
  std::size_t stack_head_frames = 3;
  std::size_t max_user_frames = 5;
  bool keep_first_error = true;
  bool keep_last_error = true;
  bool dedupe_warnings = true;
  bool keep_summary_lines = true;
  bool enable_ccr = false;
  bool collapse_stack_traces = true;

  // Switches for output that hides nothing, off for `compress_log`:
  // a line "[... N lines omitted ...]" between kept lines that are not
  // neighbours in the input;
  bool mark_gaps = false;
  // a closing line that counts by level the lines left out, rather than the
  // whole log's lines;
  bool count_omitted_levels = false;
  // a final line feed ends the last line instead of opening an empty one, and
  // a compressed log ends with one exactly when the input did.
  bool keep_final_line_feed = false;
  // Template-aware selection in place of the first and best error lines, the
  // first stack traces and the adaptive line budget: the kept lines are
  // bounded by the templates' limits and `max_lines` lines of context and
  // summaries. Off for `compress_log`.
  std::optional<TemplateSelectionConfig> templates;
};

struct LogCompressionResult {
  std::string compressed;
  // The caller's content, not copied: valid while that text lives.
  std::string_view input_text;
  std::optional<std::string> ccr_key;  // never set: no compressed-content store is used
  std::uint64_t input_line_count = 0;
  std::uint64_t kept_line_count = 0;  // collapse markers included, the closing line not
  double compression_ratio = 1.0;
  // "errors", "fails", "warnings", "info", "total", "selected"; empty when the
  // input came back unchanged.
  std::map<std::string, std::uint64_t> stats;
  LogFormat format = LogFormat::Generic;
  std::optional<std::string> ccr_skip_reason;
  std::uint64_t stack_traces_found = 0;
  std::uint64_t stack_traces_taken = 0;
  std::uint64_t warnings_deduplicated = 0;
  std::uint64_t lines_dropped_by_budget = 0;
  std::uint64_t frames_collapsed = 0;
  std::optional<LogFormat> detected_format;  // absent when the input came back unchanged
  // Template-aware selection only: error and failure templates in the input,
  // and those left out by the bound.
  std::uint64_t error_templates = 0;
  std::uint64_t error_templates_left_out = 0;
};

class LogCompressor {
 public:
  explicit LogCompressor(const LogCompressorConfig& config) : config_(config) {}

  // Compresses `content`; `bias` scales the adaptive line budget (1.0 leaves
  // it as measured). Any text is accepted; logs shorter than
  // `min_lines_for_compression` lines come back unchanged. No module function
  // hands in a compressed-content store, so this operation takes none.
  LogCompressionResult compress_with_store(std::string_view content, double bias) const;

 private:
  LogCompressorConfig config_;
  FormatDetector format_detector_;
  LevelClassifier level_classifier_;
  log_severity::SeverityClassifier severity_classifier_;
};

// Up to `limit` of `lines` (given in line order): the first and the last if
// asked for (both even when the limit is 1), then the best-scoring, earlier
// lines first among equals.
std::vector<LogLine> select_with_first_last(std::span<const LogLine> lines, bool keep_first, bool keep_last,
                                            std::size_t limit);

// The text under which warnings count as the same: after the first ":" or
// "=", addresses, numbers and directory paths are normalised. The part before
// (usually the file name) is kept as it is, so one message from two files
// stays two warnings.
std::string warning_key(std::string_view text);

}  // namespace brevault_port::transforms::log_compressor
