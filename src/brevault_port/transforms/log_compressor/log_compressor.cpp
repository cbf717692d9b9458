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

// `severity` set: levels are read from the whole line.
std::vector<LogLine> classify_lines(std::span<const std::string_view> pieces, const LevelClassifier& classifier,
                                    const log_severity::SeverityClassifier* severity,
                                    std::size_t max_stack_trace_lines) {
  std::vector<LogLine> lines;
  lines.reserve(pieces.size());
  TraceTracking tracking;
  for (std::size_t number = 0; number < pieces.size(); ++number) {
    const std::string_view text = classified_text(pieces[number]);
    LogLine line{pieces[number], number};
    line.level = classifier.classify(text);
    if (severity != nullptr) line.level = whole_line_level(line.level, severity->classify(text));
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

struct LevelCounts {
  std::uint64_t errors = 0, fails = 0, warnings = 0, info = 0;

  void add(LogLevel level) {
    if (level == LogLevel::Error) ++errors;
    if (level == LogLevel::Fail) ++fails;
    if (level == LogLevel::Warn) ++warnings;
    if (level == LogLevel::Info) ++info;
  }
};

LevelCounts whole_log_counts(const LineGroups& groups) {
  return {groups.errors.size(), groups.fails.size(), groups.warnings.size(), groups.info_count};
}

// "[N lines omitted: 3 ERROR, 1 WARN]"; without the list when the lines
// counted held none of the four levels, so that dropped lines never vanish
// unannounced.
std::string omitted_lines_line(std::size_t dropped, const LevelCounts& levels) {
  const std::pair<std::uint64_t, std::string_view> counts[] = {
      {levels.errors, "ERROR"}, {levels.fails, "FAIL"}, {levels.warnings, "WARN"}, {levels.info, "INFO"}};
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

std::string gap_marker(std::size_t hidden) { return "[... " + std::to_string(hidden) + " lines omitted ...]"; }

std::string repeats_marker(std::size_t repeats) {
  return "[... " + std::to_string(repeats) + " more like the line above]";
}

std::string templates_left_out_line(std::size_t left_out) {
  return "[" + std::to_string(left_out) + " more error and failure templates not shown]";
}

// Lines that template-aware selection must show rank above every other line
// when the kept lines are cut to the budget.
constexpr float kPinnedScore = 10.0f;

std::vector<LogLine> pinned(std::vector<LogLine> lines) {
  for (LogLine& line : lines) line.score = kPinnedScore;
  return lines;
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

  std::size_t count_scored_at_least(float score) const {
    return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(),
                                                  [score](const auto& entry) { return entry.second.score >= score; }));
  }

  std::size_t size() const { return lines_.size(); }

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

// Output lines joined by line feeds, without one after the last.
class OutputText {
 public:
  void add(std::string_view line) {
    text_.append(separator_).append(line);
    separator_ = "\n";
  }
  std::string release() { return std::move(text_); }

 private:
  std::string text_;
  std::string_view separator_;
};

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
    if (config_.templates) {
      select_by_template(*config_.templates);
      return;
    }
    selection_.insert_all(select_with_first_last(groups_.errors, config_.keep_first_error, config_.keep_last_error,
                                                 config_.max_errors));
    selection_.insert_all(select_with_first_last(groups_.fails, config_.keep_first_error, config_.keep_last_error,
                                                 config_.max_errors));
    select_warnings();
    select_traces();
    if (config_.keep_summary_lines) selection_.insert_all(groups_.summaries);
    selection_.add_context(lines_, config_.context_lines, collapsed_line_numbers_);
  }

  // The pinned lines first: the first line inserted under a number stays.
  void select_by_template(const TemplateSelectionConfig& templates) {
    ErrorTemplates errors = error_templates(lines_, templates);
    selection_.insert_all(pinned(errors.exemplars));
    selection_.insert_all(pinned(final_status_lines(lines_, templates)));
    selection_.insert_all(pinned(test_failure_lines(lines_, templates)));
    const std::vector<std::span<const LogLine>> traces =
        distinct_traces(groups_.traces, templates.max_distinct_traces);
    traces_taken_ = traces.size();
    for (const std::span<const LogLine> trace : traces) insert_trace_head(trace, true);
    if (groups_.errors.empty() && groups_.fails.empty() && groups_.warnings.empty()) {
      selection_.insert_all(pinned(template_sample(lines_, templates)));
    }
    select_warnings();
    if (config_.keep_summary_lines) selection_.insert_all(groups_.summaries);
    selection_.add_context(lines_, config_.context_lines, collapsed_line_numbers_);
    for (std::size_t i = 0; i < errors.exemplars.size(); ++i) {
      if (errors.repeats[i] > 0) repeats_after_.emplace(errors.exemplars[i].line_number, errors.repeats[i]);
    }
    error_templates_ = errors.found;
    error_templates_left_out_ = errors.left_out;
  }

  std::size_t pinned_count() const { return selection_.count_scored_at_least(kPinnedScore); }
  std::size_t selected_count() const { return selection_.size(); }

  void fill(LogCompressionResult& result, std::size_t budget) const {
    std::vector<LogLine> kept = selection_.in_line_order();
    result.lines_dropped_by_budget = cut_to_budget(kept, budget);
    result.kept_line_count = kept.size();
    const std::size_t n = lines_.size();
    // Only the switches for output that hides nothing need to know this.
    const std::vector<bool> shown =
        config_.mark_gaps || config_.count_omitted_levels ? shown_lines(kept) : std::vector<bool>{};
    OutputText output;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (config_.mark_gaps && i > 0) {
        const std::size_t hidden = hidden_between(shown, kept[i - 1].line_number, kept[i].line_number);
        if (hidden > 0) output.add(gap_marker(hidden));
      }
      output.add(kept[i].text);
      if (const auto repeats = repeats_after_.find(kept[i].line_number);
          repeats != repeats_after_.end() && is_input_line(kept[i])) {
        output.add(repeats_marker(repeats->second));
      }
    }
    if (error_templates_left_out_ > 0) output.add(templates_left_out_line(error_templates_left_out_));
    if (config_.count_omitted_levels) {
      const auto [omitted, levels] = omitted_counts(shown);
      if (omitted > 0) output.add(omitted_lines_line(omitted, levels));
    } else if (kept.size() < n) {
      output.add(omitted_lines_line(n - kept.size(), whole_log_counts(groups_)));
    }
    result.compressed = output.release();
    result.stats = {{"errors", groups_.errors.size()},     {"fails", groups_.fails.size()},
                    {"warnings", groups_.warnings.size()}, {"info", groups_.info_count},
                    {"total", n},                          {"selected", kept.size()}};
    result.stack_traces_found = groups_.traces.size();
    result.stack_traces_taken = traces_taken_;
    result.warnings_deduplicated = warnings_deduplicated_;
    result.frames_collapsed = frames_collapsed_;
    result.error_templates = error_templates_;
    result.error_templates_left_out = error_templates_left_out_;
  }

 private:
  bool is_input_line(const LogLine& line) const { return line.text.data() == lines_[line.line_number].text.data(); }

  // The input lines a reader learns of from the kept lines: the kept input
  // lines, and the lines each kept collapse marker stands for (one run of
  // consecutive numbers from the marker's own).
  std::vector<bool> shown_lines(std::span<const LogLine> kept) const {
    std::vector<bool> shown(lines_.size(), false);
    for (const LogLine& line : kept) {
      shown[line.line_number] = true;
      if (is_input_line(line)) continue;
      auto collapsed = std::lower_bound(collapsed_line_numbers_.begin(), collapsed_line_numbers_.end(),
                                        line.line_number);
      for (std::size_t number = line.line_number;
           collapsed != collapsed_line_numbers_.end() && *collapsed == number; ++collapsed, ++number) {
        shown[number] = true;
      }
    }
    return shown;
  }

  static std::size_t hidden_between(const std::vector<bool>& shown, std::size_t before, std::size_t after) {
    return static_cast<std::size_t>(std::count(shown.begin() + static_cast<std::ptrdiff_t>(before) + 1,
                                               shown.begin() + static_cast<std::ptrdiff_t>(after), false));
  }

  std::pair<std::size_t, LevelCounts> omitted_counts(const std::vector<bool>& shown) const {
    std::size_t omitted = 0;
    LevelCounts levels;
    for (const LogLine& line : lines_) {
      if (shown[line.line_number]) continue;
      ++omitted;
      levels.add(line.level);
    }
    return {omitted, levels};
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
    for (std::size_t i = 0; i < traces_taken_; ++i) insert_trace_head(groups_.traces[i], false);
  }

  void insert_trace_head(std::span<const LogLine> trace, bool pin) {
    if (config_.collapse_stack_traces && trace.size() > config_.max_stack_trace_lines) {
      insert_head(collapsed(trace), pin);
    } else {
      insert_head(trace, pin);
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

  void insert_head(std::span<const LogLine> trace, bool pin) {
    const std::span<const LogLine> head = trace.first(std::min(trace.size(), config_.max_stack_trace_lines));
    if (pin) {
      selection_.insert_all(pinned({head.begin(), head.end()}));
    } else {
      selection_.insert_all(head);
    }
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
  // Template-aware selection: exemplars' line numbers to their repeats.
  std::map<std::size_t, std::size_t> repeats_after_;
  std::size_t error_templates_ = 0;
  std::size_t error_templates_left_out_ = 0;
};

// Ends the output with the input's final line ending: "\r\n" after a CRLF
// log's last line, unless the output's last line is an input line that
// brings its own "\r".
void end_like_input(std::string& output, std::string_view last_input_line) {
  if (last_input_line.ends_with('\r') && !output.ends_with('\r')) output.push_back('\r');
  output.push_back('\n');
}

// The budget only matters where it is smaller than the selection. The
// sizer's count bounded by the selection's size equals, wherever it is below
// that size, its count bounded by `max_lines` alone (a lower bound only makes
// it stop sooner once its count reaches the bound), so the cut is the same;
// with that bound the sizer stops early more often, and a selection no larger
// than the least count the sizer gives, min(kMinBudget, bound), is not
// measured at all.
std::uint64_t budget_for_selection(std::span<const std::string_view> pieces, double bias, std::size_t max_lines,
                                   std::size_t selected) {
  const std::size_t bound = std::min(max_lines, selected);
  if (selected <= std::min(kMinBudget, max_lines)) return selected;
  return adaptive_sizer::compute_optimal_k(pieces, bias, kMinBudget, bound);
}

std::string_view skip_reason(const LogCompressorConfig& config, double ratio) {
  if (!config.enable_ccr) return "ccr disabled in config";
  return ratio >= config.ccr_ratio_threshold ? "compression ratio too high" : "no store provided";
}

}  // namespace

LogCompressionResult LogCompressor::compress_with_store(std::string_view content, double bias) const {
  std::vector<std::string_view> pieces = text::newline_pieces(content);
  const bool ends_with_line_feed = config_.keep_final_line_feed && pieces.size() > 1 && pieces.back().empty();
  if (ends_with_line_feed) pieces.pop_back();
  if (pieces.size() < config_.min_lines_for_compression) return unchanged(content, pieces.size());

  LogCompressionResult result;
  result.input_text = content;
  result.input_line_count = pieces.size();
  // Markers are substrings found anywhere in a line, so a trailing carriage
  // return cannot change the verdict.
  result.format = format_detector_.detect(pieces);
  result.detected_format = result.format;

  if (config_.templates) {
    // Template-aware selection is bounded by its own limits; what it adds
    // besides its pinned lines is cut to `max_lines`.
    const std::vector<LogLine> lines =
        classify_lines(pieces, level_classifier_, &severity_classifier_, config_.max_stack_trace_lines);
    CompressionRun run(config_, lines);
    run.select();
    run.fill(result, run.pinned_count() + config_.max_lines);
  } else {
    // On a long log the budget is measured on a second thread while this one
    // classifies and selects the lines (should no thread be available, it is
    // measured here when needed); on a shorter one, after the selection and
    // bounded by it.
    std::future<std::uint64_t> concurrent_budget;
    if (content.size() >= kConcurrentSizingBytes) {
      concurrent_budget = std::async(std::launch::async | std::launch::deferred, [&pieces, bias, this] {
        return adaptive_sizer::compute_optimal_k(pieces, bias, kMinBudget, config_.max_lines);
      });
    }
    const std::vector<LogLine> lines =
        classify_lines(pieces, level_classifier_, nullptr, config_.max_stack_trace_lines);
    CompressionRun run(config_, lines);
    run.select();
    run.fill(result, concurrent_budget.valid()
                         ? concurrent_budget.get()
                         : budget_for_selection(pieces, bias, config_.max_lines, run.selected_count()));
  }
  if (ends_with_line_feed) end_like_input(result.compressed, pieces.back());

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
