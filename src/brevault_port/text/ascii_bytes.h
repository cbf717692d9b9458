// Byte-class tests on eight ASCII bytes at once, in one 64-bit word (SWAR):
// the scans over every byte of a large input use them instead of a test and
// a branch per byte. A word holds bytes in little-endian order, byte i in
// bits 8i to 8i + 7, and every result marks its bytes in their bit 7.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brevault_port::text::ascii_bytes {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = kEachByte * 0x80;
inline constexpr std::uint64_t kLowBits = kEachByte * 0x7F;

// A little-endian number of 4 or 8 bytes, the same on any machine: one load,
// byte-swapped on a big-endian one.
template <typename Word>
Word load_le(const char* bytes) {
  static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof word == 8) {
      word = __builtin_bswap64(word);
    } else {
      word = __builtin_bswap32(word);
    }
  }
  return word;
}

// The 8 bytes of `text` from `pos` on, those past its end read as `pad`.
inline std::uint64_t load(std::string_view text, std::size_t pos, char pad) {
  if (pos + 8 <= text.size()) return load_le<std::uint64_t>(text.data() + pos);
  const std::size_t present = pos < text.size() ? text.size() - pos : 0;
  const std::uint64_t padding = kEachByte * static_cast<unsigned char>(pad);
  if (present == 0) return padding;
  const std::size_t present_bits = 8 * present;
  if (text.size() >= 8) {
    // The text's last 8 bytes, shifted down to start at `pos`.
    return load_le<std::uint64_t>(text.data() + text.size() - 8) >> (64 - present_bits) | padding << present_bits;
  }
  char padded[8];
  std::memset(padded, pad, 8);
  std::memcpy(padded, text.data() + pos, present);
  return load_le<std::uint64_t>(padded);
}

// The tests below take bytes below 0x80 only (clear bit 7 first and mask
// the result where needed): then no per-byte sum carries into a neighbour.

// Bytes from `low` to `high`, both included.
constexpr std::uint64_t in_range(std::uint64_t ascii, unsigned char low, unsigned char high) {
  const std::uint64_t at_least_low = ascii + kEachByte * (0x80 - low);
  const std::uint64_t beyond_high = ascii + kEachByte * (0x7F - high);
  return at_least_low & ~beyond_high & kHighBits;
}

// Bytes equal to `value`.
constexpr std::uint64_t equal_to(std::uint64_t ascii, unsigned char value) {
  const std::uint64_t differing = ascii ^ (kEachByte * value);  // zero on the equal bytes
  return ~(((differing & kLowBits) + kLowBits) | differing) & kHighBits;
}

// Bit i of the result is bit 7 of byte i of `marks`.
constexpr unsigned gather(std::uint64_t marks) {
  constexpr std::uint64_t kGather = 0x0102040810204080ULL;
  return static_cast<unsigned>(((marks >> 7) * kGather) >> 56);
}

}  // namespace brevault_port::text::ascii_bytes
