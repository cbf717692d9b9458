#include "brevault_port/routing/text_sample.h"

#include <cstdint>
#include <cstring>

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

// True when all eight bytes of `word` are printable ASCII (0x20 to 0x7E):
// no high bit, no byte below 0x20, no DEL.
bool all_printable_ascii(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHighBits;
  const std::uint64_t del = ~word & ((word & ~kHighBits) + kOnes) & kHighBits;
  return ((word & kHighBits) | below_space | del) == 0;
}

void count_unusual_bytes(std::string_view bytes, ByteCensus& census) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Most text is printable ASCII: skip it eight bytes at a time.
    std::uint64_t word = 0;
    if (i + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if (all_printable_ascii(word)) {
        i += sizeof word;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(bytes[i]);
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

bool looks_binary(const std::vector<SampledLine>& lines) {
  std::size_t bytes = 0;
  ByteCensus census;
  for (const SampledLine& line : lines) {
    bytes += line.shown.size() + 1;
    count_unusual_bytes(line.shown, census);
  }
  return census.broken_utf8 > 0 || static_cast<double>(census.controls) > kBinaryByteShare * static_cast<double>(bytes);
}

}  // namespace

TextSample sample_text(std::string_view text) {
  TextSample sample;
  const std::size_t head_end = read_lines(text, 0, kHeadLines, kHeadBytes, sample.head);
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
      read_lines(text, pos, kWindowLines, kWindowBytes, sample.spread);
    }
  }
  sample.binary_looking = looks_binary(all_lines(sample));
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

std::vector<SampledLine> all_lines(const TextSample& sample) {
  std::vector<SampledLine> lines = sample.head;
  lines.insert(lines.end(), sample.spread.begin(), sample.spread.end());
  return lines;
}

}  // namespace brevault_port::routing
