// Shortening one long stack trace: the first frames and the program's own
// frames stay, later library frames (and the indented lines that belong to
// them) give way to one marker line per run, "      [... 37 frames collapsed]".
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "brevault_port/transforms/log_compressor/log_line.h"

namespace brevault_port::transforms::log_compressor {

struct TraceCollapseLimits {
  std::size_t head_frames = 0;      // frame lines always kept at the head
  std::size_t max_user_frames = 0;  // most non-library frame lines kept
};

struct CollapsedTrace {
  // The retained lines and the markers, in trace order.
  std::vector<LogLine> lines;
  // Numbers of the input lines that markers replaced, ascending.
  std::vector<std::size_t> collapsed_line_numbers;
  std::size_t frames_collapsed = 0;
};

// `marker_texts` keeps the text of every marker for as long as the marker
// lines are used (a deque never moves the strings it holds).
CollapsedTrace collapse_trace(std::span<const LogLine> trace, const TraceCollapseLimits& limits,
                              std::deque<std::string>& marker_texts);

// "      [... N frames collapsed]".
std::string collapse_marker_text(std::size_t frames);

}  // namespace brevault_port::transforms::log_compressor
