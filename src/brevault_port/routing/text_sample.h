// A bounded sample of a text's lines: the head, plus short windows spread
// evenly through the rest. Every routing rule reads the sample only, so
// routing costs the same for 10 KB and for 100 MB, and a text of one huge
// line or of a million tiny ones is looked at in a few kilobytes.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace brevault_port::routing {

struct SampledLine {
  // The whole line without its "\n" (and "\r"), as long as it is; may run
  // past the sample's byte bounds.
  std::string_view full;
  // Its first kMaxShownBytes bytes, cut at a character boundary: what the
  // line-shape patterns read.
  std::string_view shown;
  // A line whose end was not found within the look-ahead bound; `full` then
  // ends at that bound.
  bool unterminated = false;
};

struct TextSample {
  // The head's lines, then those of the windows after it, in text order, in
  // one buffer reserved once.
  std::vector<SampledLine> lines;
  std::size_t head_size = 0;
  // The head covers the whole text (there are no windows).
  bool complete = false;
  // The sampled bytes hold many control characters or invalid UTF-8.
  bool binary_looking = false;

  std::span<const SampledLine> head() const { return std::span(lines).first(head_size); }
  std::span<const SampledLine> spread() const { return std::span(lines).subspan(head_size); }
};

inline constexpr std::size_t kMaxShownBytes = 512;
inline constexpr std::size_t kHeadLines = 64;
inline constexpr std::size_t kHeadBytes = 16 * 1024;
inline constexpr std::size_t kSpreadWindows = 8;
inline constexpr std::size_t kWindowLines = 6;
inline constexpr std::size_t kWindowBytes = 4 * 1024;
// How far the sampler looks for a line's end: lines longer than this are
// unterminated in the sample.
inline constexpr std::size_t kLineLookAhead = 64 * 1024;

TextSample sample_text(std::string_view text);

// The prefix of at most `limit` bytes that ends at a character boundary.
std::string_view prefix_at_char_boundary(std::string_view line, std::size_t limit);

// True when `bytes` is valid UTF-8 (what the pattern engine may be given).
bool is_valid_utf8(std::string_view bytes);

}  // namespace brevault_port::routing
