#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <string>

#include "brevault_port/text/unicode.h"

namespace bt = brevault_port::text;

namespace {

struct LowercaseCase {
  std::string input;
  std::string expected;
};

class TextLowercase : public ::testing::TestWithParam<LowercaseCase> {};

TEST_P(TextLowercase, MapsFullLowercaseWithFinalSigma) {
  EXPECT_EQ(bt::to_lowercase(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextLowercase,
    ::testing::Values(LowercaseCase{"", ""}, LowercaseCase{"Hello WORLD 42", "hello world 42"},
                      LowercaseCase{"CAFÉ", "café"},
                      // Word-final capital sigma becomes final sigma, inner ones stay medial.
                      LowercaseCase{"ΟΔΟΣ", "οδος"}, LowercaseCase{"ΣΑΣ ΣΟΣ", "σας σος"},
                      // A lone sigma is not at the end of a word.
                      LowercaseCase{"Σ", "σ"},
                      // Full mapping: one character becomes two.
                      LowercaseCase{"İ", "i\xCC\x87"}, LowercaseCase{"ǅ", "ǆ"}, LowercaseCase{"ＡＢＣ", "ａｂｃ"},
                      // Unchanged characters whose bytes, less bit 7, read as capitals ("©" is C2 A9,
                      // "×" C3 97), spread over several eight-byte blocks.
                      LowercaseCase{"COPYRIGHT © 2024 × ‘ALL’ RIGHTS ✓ RESERVED ©©××", "copyright © 2024 × ‘all’ rights ✓ reserved ©©××"}));

std::string icu_lowercase(const std::string& text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text), sink, nullptr, status);
  return out;
}

// Texts whose characters beyond ASCII do not change are lowered without ICU:
// every code point, alone and between ASCII capitals, beside a capital
// sigma (whose form depends on its neighbours) and after an ill-formed
// byte, lowers as ICU lowers it.
TEST(TextLowercase, EveryCodePointLowersAsIcuDoesInContext) {
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string character;
    bt::append_utf8(character, c);
    for (const std::string& text : {character, "AB" + character + "CD", "\xCE\xA3" + character,
                                     character + "\xCE\xA3 X", "Q\xC0" + character}) {
      ASSERT_EQ(bt::to_lowercase(text), icu_lowercase(text)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
}

TEST(TextLowercase, AppendsAfterExistingText) {
  std::string out = "X:";
  bt::append_lowercase("ÀB", out);
  EXPECT_EQ(out, "X:àb");
}

TEST(TextProperties, WhiteSpaceAndUppercase) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u2003', U'\u3000'}) {
    EXPECT_TRUE(bt::is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'_', U'\u200B', U'\x1C', U'\0'}) EXPECT_FALSE(bt::is_white_space(c));
  for (char32_t c : {U'A', U'Z', U'É', U'Σ', U'Ａ'}) EXPECT_TRUE(bt::is_uppercase(c));
  for (char32_t c : {U'a', U'1', U'ß', U'σ', U'中'}) EXPECT_FALSE(bt::is_uppercase(c));
}

TEST(TextTrim, StripsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(bt::trim("  \t a b \r\n"), "a b");
  EXPECT_EQ(bt::trim("\u3000x\u00A0"), "x");
  EXPECT_EQ(bt::trim_start("  x  "), "x  ");
  EXPECT_EQ(bt::trim_end("  x  "), "  x");
  EXPECT_EQ(bt::trim(" \t\n "), "");
  EXPECT_EQ(bt::trim(""), "");
  EXPECT_EQ(bt::trim("é"), "é");
}

TEST(TextCount, CountsCodePoints) {
  EXPECT_EQ(bt::char_count(""), 0u);
  EXPECT_EQ(bt::char_count("abc"), 3u);
  EXPECT_EQ(bt::char_count("café"), 4u);
  EXPECT_EQ(bt::char_count("😀中"), 2u);
}

TEST(TextUtf8, DecodeAndEncodeRoundTrip) {
  for (char32_t c : {U'\0', U'A', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string encoded;
    bt::append_utf8(encoded, c);
    std::size_t pos = 0;
    EXPECT_EQ(bt::decode_utf8(encoded, pos), c);
    EXPECT_EQ(pos, encoded.size());
  }
}

TEST(TextUtf8, MalformedBytesDecodeAsReplacementOneByteAtATime) {
  for (std::string bad : {std::string("\x80"), std::string("\xC0\xAF"), std::string("\xE0\x80\x80"),
                          std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"), std::string("\xE2\x82")}) {
    std::size_t pos = 0;
    EXPECT_EQ(bt::decode_utf8(bad, pos), bt::kReplacementCharacter);
    EXPECT_EQ(pos, 1u);
  }
}

}  // namespace
