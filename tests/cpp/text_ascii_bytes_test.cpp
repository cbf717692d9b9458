/*
 * Checks the eight-byte word helpers against plain byte-by-byte references: `load` over every text
 * length, start position and pad byte, and the class tests (`in_range`, `equal_to`) and `gather`
 * on 20000 random words of ASCII bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "brevault_port/text/ascii_bytes.h"

namespace ab = brevault_port::text::ascii_bytes;

namespace {

// Builds the word from the last byte down, shifting left each time, so the byte at `pos` ends in
// the lowest eight bits; bytes past the end read as `pad`. For "ab", pos 1 and pad ' ', the low
// byte is 'b' and the seven above it are spaces.
std::uint64_t byte_by_byte_load(std::string_view text, std::size_t pos, char pad) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 8; i-- > 0;) {
    bytes = bytes << 8 | static_cast<unsigned char>(pos + i < text.size() ? text[pos + i] : pad);
  }
  return bytes;
}

// Marks a lane by setting bit 7 of each byte that `holds` accepts.
std::uint64_t bytes_where(std::uint64_t ascii, bool (*holds)(unsigned char)) {
  std::uint64_t marks = 0;
  for (int i = 0; i < 8; ++i) {
    if (holds(static_cast<unsigned char>(ascii >> (8 * i)))) marks |= std::uint64_t{0x80} << (8 * i);
  }
  return marks;
}

TEST(AsciiBytes, LoadReadsEveryPositionOfEveryLengthWithItsPadding) {
  const std::string source = "0123456789abcdef\n\xff\x80 tail";
  for (std::size_t size = 0; size <= source.size(); ++size) {
    const std::string_view text(source.data(), size);
    // Positions run to size + 9, so loads that start past the end and read only padding are
    // compared too.
    for (std::size_t pos = 0; pos <= size + 9; ++pos) {
      for (const char pad : {' ', '\0', '\xff'}) {
        ASSERT_EQ(ab::load(text, pos, pad), byte_by_byte_load(text, pos, pad)) << size << " " << pos;
      }
    }
  }
}

TEST(AsciiBytes, ClassTestsAgreeWithByteTests) {
  std::mt19937_64 random(5);
  for (int trial = 0; trial < 20000; ++trial) {
    // Each lane then holds a byte in 0..0x7F, which is why the full-range test below expects every
    // lane marked.
    const std::uint64_t ascii = random() & ab::kLowBits;
    EXPECT_EQ(ab::in_range(ascii, 'A', 'Z'), bytes_where(ascii, [](unsigned char c) { return c >= 'A' && c <= 'Z'; }));
    EXPECT_EQ(ab::in_range(ascii, '\t', '\r'), bytes_where(ascii, [](unsigned char c) { return c >= 9 && c <= 13; }));
    EXPECT_EQ(ab::in_range(ascii, 0, 0x7F), ab::kHighBits);
    EXPECT_EQ(ab::equal_to(ascii, ' '), bytes_where(ascii, [](unsigned char c) { return c == ' '; }));
    EXPECT_EQ(ab::equal_to(ascii, 0), bytes_where(ascii, [](unsigned char c) { return c == 0; }));
    const std::uint64_t marks = random() & ab::kHighBits;
    unsigned expected = 0;
    // Moves bit 7 of byte i to bit i: marks in bytes 0 and 2 give 0b101, which is 5.
    for (int i = 0; i < 8; ++i) expected |= static_cast<unsigned>((marks >> (8 * i + 7)) & 1) << i;
    EXPECT_EQ(ab::gather(marks), expected);
  }
}

}  // namespace
