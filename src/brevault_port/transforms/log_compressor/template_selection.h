// Template-aware selection, the log compressor's mode for output that keeps
// every distinct error: levels read from the whole line, one exemplar per
// error or failure template with the number of its other occurrences, the
// log's final status lines, test failures' assertion lines with their
// header and location, one head per distinct stack trace, and a sample of
// templates for a log that reports nothing worse than information.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "brevault_port/transforms/log_compressor/log_line.h"
#include "brevault_port/transforms/log_severity/severity.h"

namespace brevault_port::transforms::log_compressor {

struct TemplateSelectionConfig {
  // Error and failure templates shown: the first three quarters and the last
  // quarter by first occurrence when a log holds more. A build that fails a
  // few hundred tests still shows them all; a pathological log stops here.
  std::size_t max_error_templates = 250;
  std::size_t max_distinct_traces = 20;
  std::size_t max_test_failures = 50;
  std::size_t max_assertion_lines = 12;  // "E   " lines kept per test failure
  // Templates sampled from a log with no error, failure or warning line.
  std::size_t info_sample_templates = 8;
  // The last non-blank lines searched for status lines.
  std::size_t final_lines_searched = 10;
  // Least share of equal masked tokens for two lines to be one template.
  // Equal masked lines only by default: lines that differ in a word after
  // masking ("CBS" and "DPX", two exception names, two tags) are usually
  // different failures to a reader.
  double min_similarity = 1.0;
};

// The level of a line from its first level keyword and the severity of the
// whole line: a line that opens with a warning keyword stays a warning;
// otherwise an error or failure anywhere makes it one ("Info CBS Failed"),
// and a keyword the whole line does not bear out ("0 Error(s)") counts as
// information.
LogLevel whole_line_level(LogLevel keyword_level, log_severity::Severity severity);

struct ErrorTemplates {
  std::vector<LogLine> exemplars;  // the first line of each template shown, in line order
  // Per exemplar (same order): how many other lines share its template.
  std::vector<std::size_t> repeats;
  std::size_t found = 0;
  std::size_t left_out = 0;
};

// Groups the Error and Fail lines of `lines` into templates.
ErrorTemplates error_templates(std::span<const LogLine> lines, const TemplateSelectionConfig& config);

// Among the last `final_lines_searched` non-blank lines: the last one, and
// those that report an outcome ("BUILD SUCCESSFUL", "Finished: UNSTABLE", "3
// passed, 1 failed", "FAIL ./pkg", "error: could not compile").
std::vector<LogLine> final_status_lines(std::span<const LogLine> lines, const TemplateSelectionConfig& config);

// pytest failures: each run of "E   " assertion lines, the source line
// marked ">" before it, the "____ test_name ____" header above it and the
// "path.py:12: AssertionError" location after it.
std::vector<LogLine> test_failure_lines(std::span<const LogLine> lines, const TemplateSelectionConfig& config);

// The first trace of each distinct sequence of masked frames.
std::vector<std::span<const LogLine>> distinct_traces(std::span<const std::span<const LogLine>> traces,
                                                      std::size_t max_traces);

// The first line of each of the first `config.info_sample_templates`
// templates among the non-blank lines.
std::vector<LogLine> template_sample(std::span<const LogLine> lines, const TemplateSelectionConfig& config);

}  // namespace brevault_port::transforms::log_compressor
