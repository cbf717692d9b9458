/*
 * Shortens a stack trace in one pass. collapse_trace feeds each line to a TraceCollapser, which
 * either keeps the line or collapses it. When a kept line follows a run of collapsed lines, one
 * marker line is emitted in the run's place, with its text stored in the caller's deque. finish
 * flushes a run that reaches the end and moves the result out, so it must be the last call.
 */
#include "brevault_port/transforms/log_compressor/trace_collapse.h"

#include "brevault_port/transforms/log_compressor/stack_trace.h"

namespace brevault_port::transforms::log_compressor {

namespace {

constexpr float kMarkerScore = 0.8f;

// An empty line is not indented, so it never joins a run.
bool starts_with_blank(std::string_view line) { return !line.empty() && (line.front() == ' ' || line.front() == '\t'); }

class TraceCollapser {
 public:
  TraceCollapser(const TraceCollapseLimits& limits, std::deque<std::string>& marker_texts)
      : limits_(limits), marker_texts_(marker_texts) {}

  void add(const LogLine& line) {
    const std::string_view text = classified_text(line.text);
    const bool structural = StackTraceDetector::is_structural_line(text);
    // Structural lines are never treated as frames or as lines under a frame, so they are always
    // kept and end any open run.
    if (StackTraceDetector::is_frame_line(text) && !structural) {
      add_frame(line, StackTraceDetector::is_library_frame(text));
    } else if (run_length_ > 0 && starts_with_blank(text) && !structural) {
      // The source line or locals printed under a collapsed frame go with it.
      collapse(line);
    } else {
      retain(line);
    }
  }

  CollapsedTrace finish() {
    close_run();
    return std::move(result_);
  }

 private:
  void add_frame(const LogLine& line, bool library) {
    ++frames_seen_;
    // frames_seen_ counts collapsed frames too, and user frames kept within the head use up
    // max_user_frames. For example, with head_frames 2 and max_user_frames 1, a head of one user
    // frame and one library frame means the next user frame is collapsed.
    const bool past_head = frames_seen_ > limits_.head_frames;
    if (past_head && (library || user_frames_kept_ >= limits_.max_user_frames)) {
      collapse(line);
      return;
    }
    if (!library) ++user_frames_kept_;
    retain(line);
  }

  void collapse(const LogLine& line) {
    if (run_length_ == 0) run_first_line_ = line.line_number;
    ++run_length_;
    result_.collapsed_line_numbers.push_back(line.line_number);
  }

  void retain(const LogLine& line) {
    close_run();
    result_.lines.push_back(line);
  }

  void close_run() {
    if (run_length_ == 0) return;
    const std::string& text = marker_texts_.emplace_back(collapse_marker_text(run_length_));
    result_.lines.push_back(LogLine{text, run_first_line_, kMarkerScore, true, false, LogLevel::Unclassified});
    result_.frames_collapsed += run_length_;
    run_length_ = 0;
  }

  const TraceCollapseLimits& limits_;
  std::deque<std::string>& marker_texts_;
  CollapsedTrace result_;
  std::size_t frames_seen_ = 0;
  std::size_t user_frames_kept_ = 0;
  std::size_t run_length_ = 0;
  std::size_t run_first_line_ = 0;
};

}  // namespace

CollapsedTrace collapse_trace(std::span<const LogLine> trace, const TraceCollapseLimits& limits,
                              std::deque<std::string>& marker_texts) {
  TraceCollapser collapser(limits, marker_texts);
  for (const LogLine& line : trace) collapser.add(line);
  return collapser.finish();
}

std::string collapse_marker_text(std::size_t frames) {
  return "      [... " + std::to_string(frames) + " frames collapsed]";
}

}  // namespace brevault_port::transforms::log_compressor
