/*
 * Labels text as search output, a diff, a log, JSON or plain text, with a confidence, from at most
 * its first 100 lines. classify_content tries the kinds in a fixed order and returns the first
 * that fits: search lines, then a diff marker in the first 20 lines, then log words, then common
 * timestamps with an error word anywhere, then a JSON object or array, else text. Each regex is
 * compiled once, on first use, and shared by every later call.
 */
#include "lib/content_type.h"

#include <algorithm>
#include <array>
#include <vector>

#include "brevault_port/json/reader.h"
#include "brevault_port/text/lines.h"
#include "brevault_port/text/regex.h"

namespace tolvane_native {

namespace {

using brevault_port::text::LineCursor;
using brevault_port::text::Regex;

constexpr std::size_t kSampleLines = 100;
constexpr std::size_t kDiffMarkerLines = 20;

// Whole words, in any case, anywhere in a line.
const Regex& error_line() {
  static const Regex regex = Regex::compile_or_fatal(
      R"((?i)\b(error|fatal|failed|failure|exception|traceback|critical)\b)", "valid error regex");
  return regex;
}

const Regex& log_summary() {
  static const Regex regex = Regex::compile_or_fatal(
      R"((?i)\b(passed|failed|skipped|collected|tests? run|exit code)\b)", "valid log summary regex");
  return regex;
}

// A path, a line number and a body separated by ':' or '-', as in grep output like "src/a.c:12:int
// x;". The lazy path stops at the first separator, digits, separator sequence. Timestamped lines
// can fit this shape too, which is why search is ruled out when timestamps are common.
const Regex& search_line() {
  static const Regex regex = Regex::compile_or_fatal(
      R"(^(?P<path>.+?)(?::|-)(?P<line>\d+)(?::|-)(?P<body>.*)$)", "valid search regex");
  return regex;
}

// A date at the start of the line, followed by a space, a 'T' or the end of the line.
const Regex& timestamp() {
  static const Regex regex = Regex::compile_or_fatal(R"(^\d{4}-\d{2}-\d{2}(?:[ T]|$))", "valid timestamp regex");
  return regex;
}

std::vector<std::string_view> first_lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> lines;
  LineCursor cursor(text);
  // Stops reading once `limit` lines are collected, so long texts are never fully split.
  for (std::string_view line; lines.size() < limit && cursor.next(line);) lines.push_back(line);
  return lines;
}

std::size_t count_matching(const std::vector<std::string_view>& lines, const Regex& regex) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&regex](std::string_view line) { return regex.is_match(line); }));
}

bool starts_with_diff_marker(std::string_view line) {
  // Markers count only at the start of a line.
  static constexpr std::array<std::string_view, 5> kMarkers = {"diff --git", "diff --combined", "diff --cc",
                                                                "--- a/", "@@"};
  return std::any_of(kMarkers.begin(), kMarkers.end(),
                     [line](std::string_view marker) { return line.starts_with(marker); });
}

bool is_log_line(std::string_view line) { return error_line().is_match(line) || log_summary().is_match(line); }

// True when any line of the text holds an error word. The pattern cannot
// match across a line break, so one search over the whole text answers for
// every line at once.
bool any_error_line(std::string_view text) { return error_line().is_match(text); }

bool is_json_container(std::string_view text) {
  using brevault_port::json::Value;
  const auto kind = brevault_port::json::validate(text);
  return kind && (*kind == Value::Kind::Object || *kind == Value::Kind::Array);
}

}  // namespace

ContentClassification classify_content(std::string_view text) {
  const std::vector<std::string_view> sample = first_lines(text, kSampleLines);
  // When the cursor yields no lines at all, the result is plain text with full confidence.
  if (sample.empty()) return {"text", 1.0};

  const std::size_t n = sample.size();
  const std::size_t search_hits = count_matching(sample, search_line());
  const std::size_t timestamp_hits = count_matching(sample, timestamp());
  // With 100 lines the timestamp bar is 50 and the search bar 33; with 6 lines both come out as 3
  // because of the floor of 3.
  const std::size_t timestamp_threshold = std::max<std::size_t>(n / 2, 3);

  if (search_hits >= std::max<std::size_t>(n / 3, 3) && timestamp_hits < timestamp_threshold) {
    // 40 hits out of 100 lines give 0.7; 80 give 1.1, which is capped to 1.0.
    const double confidence = static_cast<double>(search_hits) / static_cast<double>(n) + 0.3;
    return {"search", std::min(confidence, 1.0)};
  }

  // The sample holds the first lines of the text, so it covers the diff
  // marker window whenever the text has that many lines.
  const auto diff_window_end = sample.begin() + static_cast<std::ptrdiff_t>(std::min(n, kDiffMarkerLines));
  if (std::any_of(sample.begin(), diff_window_end, starts_with_diff_marker)) return {"diff", 0.95};

  // Three lines with an error or summary word, anywhere in the sample.
  if (std::count_if(sample.begin(), sample.end(), is_log_line) >= 3) return {"log", 0.8};

  // Needs timestamps on at least half the sample (at least 3), plus an error word anywhere in the
  // whole text, not just in the sample.
  if (timestamp_hits >= timestamp_threshold && any_error_line(text)) return {"log", 0.8};

  // Only a top-level object or array counts; a valid scalar such as 42 stays text.
  if (is_json_container(text)) return {"json", 0.9};
  return {"text", 0.3};
}

}  // namespace tolvane_native
