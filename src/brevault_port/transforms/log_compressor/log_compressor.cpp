#include "brevault_port/transforms/log_compressor/log_compressor.h"

#include <algorithm>
#include <deque>
#include <future>
#include <unordered_set>

#include "brevault_port/text/lines.h"
#include "brevault_port/transforms/adaptive_sizer/adaptive_sizer.h"
#include "brevault_port/transforms/log_compressor/stack_trace.h"
#include "brevault_port/transforms/log_compressor/trace_collapse.h"

namespace brevault_port::transforms::log_compressor {

namespace {

constexpr std::size_t kMinBudget = 10;
// Below this size a thread costs more than the sizing it would take over.
constexpr std::size_t kConcurrentSizingBytes = 256 * 1024;

bool ranks_before(const LogLine& a, const LogLine& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.line_number < b.line_number;
}

bool in_line_order(const LogLine& a, const LogLine& b) { return a.line_number < b.line_number; }

std::vector<LogLine> classify_lines(std::span<const std::string_view> pieces, const LevelClassifier& classifier,
                                    std::size_t max_stack_trace_lines) {
  std::vector<LogLine> lines;
  lines.reserve(pieces.size());
  TraceTracking tracking;
  for (std::size_t number = 0; number < pieces.size(); ++number) {
    const std::string_view text = classified_text(pieces[number]);
    LogLine line{pieces[number], number};
    line.level = classifier.classify(text);
    line.is_summary = is_summary_line(text);
    line.is_stack_trace = tracking.track(text, max_stack_trace_lines);
    line.score = line_score(line.level, line.is_stack_trace, line.is_summary);
    lines.push_back(line);
  }
  return lines;
}

// Maximal runs of consecutive stack-trace lines, in log order.
std::vector<std::span<const LogLine>> trace_runs(std::span<const LogLine> lines) {
  std::vector<std::span<const LogLine>> runs;
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].is_stack_trace) continue;
    if (i == 0 || !lines[i - 1].is_stack_trace) run_start = i;
    const bool run_ends = i + 1 == lines.size() || !lines[i + 1].is_stack_trace;
    if (run_ends) runs.push_back(lines.subspan(run_start, i + 1 - run_start));
  }
  return runs;
}

struct LineGroups {
  std::vector<LogLine> errors, fails, warnings, summaries;
  std::vector<std::span<const LogLine>> traces;
  std::uint64_t info_count = 0;
};

LineGroups group_lines(std::span<const LogLine> lines) {
  LineGroups groups;
  for (const LogLine& line : lines) {
    if (line.level == LogLevel::Error) groups.errors.push_back(line);
    if (line.level == LogLevel::Fail) groups.fails.push_back(line);
    if (line.level == LogLevel::Warn) groups.warnings.push_back(line);
    if (line.level == LogLevel::Info) ++groups.info_count;
    if (line.is_summary) groups.summaries.push_back(line);
  }
  groups.traces = trace_runs(lines);
  return groups;
}

// The warnings whose key was not seen before, in line order. A warning
// repeated word for word has the key of its first occurrence, which is not
// worked out again.
std::vector<LogLine> distinct_warnings(std::span<const LogLine> warnings) {
  std::vector<LogLine> distinct;
  std::unordered_set<std::string_view> seen_texts;
  std::unordered_set<std::string> seen_keys;
  for (const LogLine& warning : warnings) {
    const std::string_view text = classified_text(warning.text);
    if (seen_texts.insert(text).second && seen_keys.insert(warning_key(text)).second) distinct.push_back(warning);
  }
  return distinct;
}

// "[N lines omitted: 3 ERROR, 1 WARN]"; without the list when the log held
// none of the four levels, so that dropped lines never vanish unannounced.
std::string omitted_lines_line(std::size_t dropped, const LineGroups& groups) {
  const std::pair<std::uint64_t, std::string_view> counts[] = {{groups.errors.size(), "ERROR"},
                                                                {groups.fails.size(), "FAIL"},
                                                                {groups.warnings.size(), "WARN"},
                                                                {groups.info_count, "INFO"}};
  std::string line = "[";
  line.append(std::to_string(dropped)).append(" lines omitted");
  std::string_view separator = ": ";
  for (const auto& [count, label] : counts) {
    if (count == 0) continue;
    line.append(separator).append(std::to_string(count)).append(" ").append(label);
    separator = ", ";
  }
  return line.append("]");
}

// The first `window` lines either side of `center`, within 0 to n - 1.
std::pair<std::size_t, std::size_t> context_window(std::size_t center, std::size_t window, std::size_t n) {
  const std::size_t first = center > window ? center - window : 0;
  const std::size_t last = n - 1 - center > window ? center + window : n - 1;
  return {first, last};
}

// The lines picked for one log, ordered by line number; the first line
// inserted under a number stays.
class Selection {
 public:
  void insert(const LogLine& line) { lines_.try_emplace(line.line_number, line); }
  void insert_all(std::span<const LogLine> lines) {
    for (const LogLine& line : lines) insert(line);
  }

  // Adds the input lines around every selected line, except lines that a
  // trace collapse replaced by its marker.
  void add_context(std::span<const LogLine> all_lines, std::size_t window, std::span<const std::size_t> collapsed) {
    std::vector<std::size_t> context;
    // Selected numbers ascend, so the windows are visited left to right and
    // each input line is looked at once, however wide the windows.
    std::size_t unvisited = 0;
    for (const auto& [number, line] : lines_) {
      const auto [first, last] = context_window(number, window, all_lines.size());
      for (std::size_t candidate = std::max(first, unvisited); candidate <= last; ++candidate) {
        if (!lines_.contains(candidate) && !std::binary_search(collapsed.begin(), collapsed.end(), candidate)) {
          context.push_back(candidate);
        }
      }
      unvisited = std::max(unvisited, last + 1);
    }
    for (const std::size_t number : context) insert(all_lines[number]);
  }

  std::vector<LogLine> in_line_order() const {
    std::vector<LogLine> ordered;
    ordered.reserve(lines_.size());
    for (const auto& [number, line] : lines_) ordered.push_back(line);
    return ordered;
  }

 private:
  std::map<std::size_t, LogLine> lines_;
};

// Keeps the `budget` best-ranked lines, back in line order; returns how many
// left.
std::size_t cut_to_budget(std::vector<LogLine>& lines, std::size_t budget) {
  if (lines.size() <= budget) return 0;
  const std::size_t dropped = lines.size() - budget;
  std::partial_sort(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(budget), lines.end(), ranks_before);
  lines.resize(budget);
  std::sort(lines.begin(), lines.end(), in_line_order);
  return dropped;
}

std::string join_lines(std::span<const LogLine> lines, const std::optional<std::string>& closing_line) {
  std::string joined;
  std::string_view separator;
  for (const LogLine& line : lines) {
    joined.append(separator).append(line.text);
    separator = "\n";
  }
  if (closing_line) joined.append(separator).append(*closing_line);
  return joined;
}

LogCompressionResult unchanged(std::string_view content, std::size_t line_count) {
  LogCompressionResult result;
  result.compressed = std::string(content);
  result.input_text = content;
  result.input_line_count = line_count;
  result.kept_line_count = line_count;
  return result;
}

// Everything one compression of one log works on.
class CompressionRun {
 public:
  CompressionRun(const LogCompressorConfig& config, std::span<const LogLine> lines)
      : config_(config), lines_(lines), groups_(group_lines(lines)) {}

  void select() {
    selection_.insert_all(select_with_first_last(groups_.errors, config_.keep_first_error, config_.keep_last_error,
                                                 config_.max_errors));
    selection_.insert_all(select_with_first_last(groups_.fails, config_.keep_first_error, config_.keep_last_error,
                                                 config_.max_errors));
    select_warnings();
    select_traces();
    if (config_.keep_summary_lines) selection_.insert_all(groups_.summaries);
    selection_.add_context(lines_, config_.context_lines, collapsed_line_numbers_);
  }

  void fill(LogCompressionResult& result, std::size_t budget) const {
    std::vector<LogLine> kept = selection_.in_line_order();
    result.lines_dropped_by_budget = cut_to_budget(kept, budget);
    result.kept_line_count = kept.size();
    const std::size_t n = lines_.size();
    std::optional<std::string> closing_line;
    if (kept.size() < n) closing_line = omitted_lines_line(n - kept.size(), groups_);
    result.compressed = join_lines(kept, closing_line);
    result.stats = {{"errors", groups_.errors.size()},     {"fails", groups_.fails.size()},
                    {"warnings", groups_.warnings.size()}, {"info", groups_.info_count},
                    {"total", n},                          {"selected", kept.size()}};
    result.stack_traces_found = groups_.traces.size();
    result.stack_traces_taken = traces_taken_;
    result.warnings_deduplicated = warnings_deduplicated_;
    result.frames_collapsed = frames_collapsed_;
  }

 private:
  void select_warnings() {
    const std::vector<LogLine> distinct =
        config_.dedupe_warnings ? distinct_warnings(groups_.warnings) : groups_.warnings;
    warnings_deduplicated_ = groups_.warnings.size() - distinct.size();
    selection_.insert_all(std::span(distinct).first(std::min(distinct.size(), config_.max_warnings)));
  }

  void select_traces() {
    traces_taken_ = std::min(groups_.traces.size(), config_.max_stack_traces);
    for (std::size_t i = 0; i < traces_taken_; ++i) {
      const std::span<const LogLine> trace = groups_.traces[i];
      if (config_.collapse_stack_traces && trace.size() > config_.max_stack_trace_lines) {
        insert_head(collapsed(trace));
      } else {
        insert_head(trace);
      }
    }
  }

  std::vector<LogLine> collapsed(std::span<const LogLine> trace) {
    CollapsedTrace collapsed =
        collapse_trace(trace, {config_.stack_head_frames, config_.max_user_frames}, marker_texts_);
    frames_collapsed_ += collapsed.frames_collapsed;
    collapsed_line_numbers_.insert(collapsed_line_numbers_.end(), collapsed.collapsed_line_numbers.begin(),
                                   collapsed.collapsed_line_numbers.end());
    return std::move(collapsed.lines);
  }

  void insert_head(std::span<const LogLine> trace) {
    selection_.insert_all(trace.first(std::min(trace.size(), config_.max_stack_trace_lines)));
  }

  const LogCompressorConfig& config_;
  std::span<const LogLine> lines_;
  LineGroups groups_;
  Selection selection_;
  std::deque<std::string> marker_texts_;
  // Ascending: traces are collapsed in log order.
  std::vector<std::size_t> collapsed_line_numbers_;
  std::size_t traces_taken_ = 0;
  std::size_t warnings_deduplicated_ = 0;
  std::size_t frames_collapsed_ = 0;
};

std::string_view skip_reason(const LogCompressorConfig& config, double ratio) {
  if (!config.enable_ccr) return "ccr disabled in config";
  return ratio >= config.ccr_ratio_threshold ? "compression ratio too high" : "no store provided";
}

}  // namespace

LogCompressionResult LogCompressor::compress_with_store(std::string_view content, double bias) const {
  const std::vector<std::string_view> pieces = text::newline_pieces(content);
  if (pieces.size() < config_.min_lines_for_compression) return unchanged(content, pieces.size());

  LogCompressionResult result;
  result.input_text = content;
  result.input_line_count = pieces.size();
  // Markers are substrings found anywhere in a line, so a trailing carriage
  // return cannot change the verdict.
  result.format = format_detector_.detect(pieces);
  result.detected_format = result.format;

  // The budget depends on the raw lines alone; on a long log it is measured
  // on a second thread while this one classifies and selects the lines.
  // Should no thread be available, it is measured here when needed.
  const auto budget_launch = content.size() >= kConcurrentSizingBytes ? std::launch::async | std::launch::deferred
                                                                      : std::launch::deferred;
  std::future<std::uint64_t> budget = std::async(budget_launch, [&pieces, bias, this] {
    return adaptive_sizer::compute_optimal_k(pieces, bias, kMinBudget, config_.max_lines);
  });
  const std::vector<LogLine> lines = classify_lines(pieces, level_classifier_, config_.max_stack_trace_lines);
  CompressionRun run(config_, lines);
  run.select();
  run.fill(result, budget.get());

  result.compression_ratio =
      static_cast<double>(result.compressed.size()) / static_cast<double>(std::max<std::size_t>(content.size(), 1));
  result.ccr_skip_reason = std::string(skip_reason(config_, result.compression_ratio));
  return result;
}

std::vector<LogLine> select_with_first_last(std::span<const LogLine> lines, bool keep_first, bool keep_last,
                                            std::size_t limit) {
  if (limit >= lines.size()) return {lines.begin(), lines.end()};
  std::vector<LogLine> selected;
  if (keep_first) selected.push_back(lines.front());
  if (keep_last && (selected.empty() || selected.front().line_number != lines.back().line_number)) {
    selected.push_back(lines.back());
  }
  if (selected.size() >= limit) return selected;

  const std::vector<LogLine> ends = selected;
  const auto is_end = [&ends](const LogLine& line) {
    return std::any_of(ends.begin(), ends.end(),
                       [&line](const LogLine& end) { return end.line_number == line.line_number; });
  };
  // Only the best `limit` lines can be needed, the ends among them at worst.
  std::vector<LogLine> ranked(lines.begin(), lines.end());
  const auto needed = static_cast<std::ptrdiff_t>(std::min(ranked.size(), limit + ends.size()));
  std::partial_sort(ranked.begin(), ranked.begin() + needed, ranked.end(), ranks_before);
  for (auto line = ranked.begin(); line != ranked.begin() + needed && selected.size() < limit; ++line) {
    if (!is_end(*line)) selected.push_back(*line);
  }
  return selected;
}

std::string warning_key(std::string_view text) {
  const std::size_t split = std::min(text.find_first_of(":="), text.size());
  std::string rest = hex_normalisation().apply(text.substr(split));
  rest = digit_normalisation().apply(rest);
  rest = path_normalisation().apply(rest);
  return std::string(text.substr(0, split)) + rest;
}

}  // namespace brevault_port::transforms::log_compressor
