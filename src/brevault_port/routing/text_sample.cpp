#include "brevault_port/routing/text_sample.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "brevault_port/text/ascii_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevault_port::routing {

namespace {

// Share of sampled bytes that may be control characters before a text counts
// as binary: a few stray NULs or escape sequences in a log do not make it
// binary, a dump of a file format does. Any broken UTF-8 does, since the
// line-shape patterns read valid UTF-8 only.
constexpr double kBinaryByteShare = 0.02;

std::string_view without_carriage_return(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// Reads lines from `pos` until `max_lines` lines or `max_bytes` bytes, looking
// at most kLineLookAhead bytes ahead for each line's end.
std::size_t read_lines(std::string_view text, std::size_t pos, std::size_t max_lines, std::size_t max_bytes,
                       std::vector<SampledLine>& out) {
  const std::size_t start = pos;
  for (std::size_t taken = 0; taken < max_lines && pos < text.size() && pos - start < max_bytes; ++taken) {
    const std::size_t window = std::min(kLineLookAhead, text.size() - pos);
    const void* found = std::memchr(text.data() + pos, '\n', window);
    SampledLine line;
    std::size_t next;
    if (found != nullptr) {
      const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      line.full = without_carriage_return(text.substr(pos, end - pos));
      next = end + 1;
    } else {
      line.full = text.substr(pos, window);
      line.unterminated = pos + window < text.size();
      next = pos + window;
    }
    line.shown = prefix_at_char_boundary(line.full, kMaxShownBytes);
    out.push_back(line);
    pos = next;
  }
  return pos;
}

struct ByteCensus {
  // C0 controls other than the white space ones and escape, and DEL.
  std::size_t controls = 0;
  std::size_t broken_utf8 = 0;
};

// Bit 7 of each byte of `word` that is not printable ASCII (0x20 to 0x7E):
// a high bit, a byte below 0x20 or DEL. A borrow may mark a byte above a
// marked one too, so only the lowest mark is sure.
std::uint64_t unusual_byte_marks(std::uint64_t word) {
  using text::ascii_bytes::kEachByte;
  using text::ascii_bytes::kHighBits;
  const std::uint64_t below_space = (word - 0x20 * kEachByte) & ~word & kHighBits;
  const std::uint64_t del = ~word & ((word & ~kHighBits) + kEachByte) & kHighBits;
  return (word & kHighBits) | below_space | del;
}

// How many bytes from `pos` on are printable ASCII, up to the first that is
// not or to a point short of the end where fewer than eight bytes are left.
std::size_t printable_run(std::string_view bytes, std::size_t pos) {
  const std::size_t start = pos;
#if defined(__SSE2__)
  // Sixteen bytes at once: a signed compare with the space marks the
  // controls and every byte with its high bit set.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i del = _mm_set1_epi8(0x7F);
  for (; pos + 16 <= bytes.size(); pos += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + pos));
    const auto marks = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(chunk, space), _mm_cmpeq_epi8(chunk, del))));
    if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks)) - start;
  }
#endif
  for (; pos + sizeof(std::uint64_t) <= bytes.size(); pos += sizeof(std::uint64_t)) {
    const std::uint64_t marks = unusual_byte_marks(text::ascii_bytes::load_le<std::uint64_t>(bytes.data() + pos));
    if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks)) / 8 - start;
  }
  return pos - start;
}

void count_unusual_bytes(std::string_view bytes, ByteCensus& census) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Most text is printable ASCII: skip it many bytes at a time (binary
    // bytes come one at a time, without a look ahead that stops at once).
    if (byte >= 0x20 && byte < 0x7F) {
      i += std::max<std::size_t>(1, printable_run(bytes, i));
      continue;
    }
    if (byte < 0x80) {
      const bool control = (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' &&
                            byte != '\v' && byte != 0x1B) ||
                           byte == 0x7F;
      census.controls += control ? 1 : 0;
      ++i;
      continue;
    }
    const std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte < 0xE0 ? 2 : 0;
    bool valid = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      ++census.broken_utf8;
      ++i;
      continue;
    }
    i += length;
  }
}

// Consecutive lines shown whole are read as one run of bytes: the line ends
// between them are neither controls nor broken characters, and the run spares
// the per-line remainders the word-at-a-time reading leaves.
bool looks_binary(std::span<const SampledLine> lines) {
  std::size_t bytes = 0;
  ByteCensus census;
  const char* run_start = nullptr;
  const char* run_end = nullptr;
  for (const SampledLine& line : lines) {
    bytes += line.shown.size() + 1;
    const char* start = line.shown.data();
    const bool follows_run = run_start != nullptr && start >= run_end &&
                             std::all_of(run_end, start, [](char c) { return c == '\r' || c == '\n'; }) &&
                             start - run_end <= 2;
    if (!follows_run) {
      if (run_start != nullptr) count_unusual_bytes(std::string_view(run_start, run_end - run_start), census);
      run_start = start;
    }
    run_end = start + line.shown.size();
    if (line.shown.size() != line.full.size()) {
      count_unusual_bytes(std::string_view(run_start, run_end - run_start), census);
      run_start = nullptr;
    }
  }
  if (run_start != nullptr) count_unusual_bytes(std::string_view(run_start, run_end - run_start), census);
  return census.broken_utf8 > 0 || static_cast<double>(census.controls) > kBinaryByteShare * static_cast<double>(bytes);
}

}  // namespace

TextSample sample_text(std::string_view text) {
  TextSample sample;
  sample.lines.reserve(kHeadLines + kSpreadWindows * kWindowLines);
  const std::size_t head_end = read_lines(text, 0, kHeadLines, kHeadBytes, sample.lines);
  sample.head_size = sample.lines.size();
  sample.complete = head_end >= text.size();
  if (!sample.complete) {
    const std::size_t rest = text.size() - head_end;
    for (std::size_t w = 1; w <= kSpreadWindows; ++w) {
      std::size_t pos = head_end + rest * w / (kSpreadWindows + 1);
      // Start at the next line start, looking a bounded distance only.
      const std::size_t window = std::min(kLineLookAhead, text.size() - pos);
      const void* found = std::memchr(text.data() + pos, '\n', window);
      if (found == nullptr) continue;
      pos = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
      read_lines(text, pos, kWindowLines, kWindowBytes, sample.lines);
    }
  }
  sample.binary_looking = looks_binary(sample.lines);
  return sample;
}

std::string_view prefix_at_char_boundary(std::string_view line, std::size_t limit) {
  if (line.size() <= limit) return line;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

bool is_valid_utf8(std::string_view bytes) {
  ByteCensus census;
  count_unusual_bytes(bytes, census);
  return census.broken_utf8 == 0;
}

}  // namespace brevault_port::routing
