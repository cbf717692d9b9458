/*
 * Tests the regex wrapper (Unicode-aware classes, named and absent groups, leftmost-first
 * alternation, find, split and replace, empty matches, start offsets, very long inputs, invalid
 * patterns and `escape`) and the three line-splitting rules with the line cursor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brevault_port/diagnostics/fatal.h"
#include "brevault_port/text/lines.h"
#include "brevault_port/text/regex.h"

namespace bt = brevault_port::text;

namespace {

using Views = std::vector<std::string_view>;

// A pattern that fails here throws `FatalError`, which fails the test that compiled it.
bt::Regex compile(std::string_view pattern) { return bt::Regex::compile_or_fatal(pattern, "test pattern"); }

TEST(TextRegex, ClassesAreUnicodeAware) {
  EXPECT_TRUE(compile(R"(^\d+$)").is_match("١٢٣"));  // Arabic-Indic digits
  EXPECT_TRUE(compile(R"(^\w+$)").is_match("naïve_名前"));
  EXPECT_TRUE(compile(R"(^\s$)").is_match("\u2003"));
  // "é" is a word character, so there is no boundary between it and "rror".
  EXPECT_FALSE(compile(R"(\berror\b)").is_match("éerror"));
  EXPECT_TRUE(compile(R"((?i)\berror\b)").is_match("Fatal ERROR: x"));
  EXPECT_FALSE(compile(R"((?i)\berror\b)").is_match("errors"));
}

TEST(TextRegex, NamedGroupsAndLeftmostFirstAlternation) {
  // The lazy `.+?` stops at the first separator that is followed by digits. In "src/a-b.py:12:x =
  // 1" the "-" is followed by "b", so the path runs on to ".py".
  const bt::Regex regex = compile(R"(^(?P<path>.+?)(?::|-)(?P<line>\d+)(?::|-)(?P<body>.*)$)");
  const auto captures = regex.captures("src/a-b.py:12:x = 1");
  ASSERT_TRUE(captures);
  EXPECT_EQ(*captures->text("path"), "src/a-b.py");
  EXPECT_EQ(*captures->text("line"), "12");
  EXPECT_EQ(*captures->text("body"), "x = 1");
  EXPECT_FALSE(captures->text("missing"));
  // The first alternative that matches wins, so "a|ab" on "ab" gives a one-byte match.
  EXPECT_EQ(compile("a|ab").find("ab")->size(), 1u);
}

TEST(TextRegex, UnmatchedOptionalGroupIsAbsent) {
  const auto captures = compile("(a)|(b)").captures("b");
  ASSERT_TRUE(captures);
  // Only the second alternative matched, so group 1 is absent rather than empty.
  EXPECT_FALSE(captures->group(1));
  EXPECT_EQ(*captures->text(2), "b");
}

TEST(TextRegex, FindAllSplitReplace) {
  const bt::Regex digits = compile(R"(\d+)");
  EXPECT_EQ(digits.find_all("a1b22c333").size(), 3u);
  EXPECT_EQ(digits.split("a1b22c"), (Views{"a", "b", "c"}));
  // A match at either end leaves an empty piece at that end.
  EXPECT_EQ(digits.split("1a1"), (Views{"", "a", ""}));
  EXPECT_EQ(digits.replace_all("id 42 at 0x7f", "N"), "id N at NxNf");
  EXPECT_EQ(digits.replace_all("none", "N"), "none");
  // The replacement is literal text, not a template.
  EXPECT_EQ(digits.replace_all("7", "$0\\1"), "$0\\1");
}

TEST(TextRegex, EmptyMatchesAdvanceByWholeCharacters) {
  // After an empty match the search moves on by one whole code point, so no match starts inside
  // "é".
  const auto matches = compile("x*").find_all("é");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].start, 0u);
  EXPECT_EQ(matches[1].start, 2u);  // after both bytes of "é"
}

TEST(TextRegex, StartOffsetAndBadOffset) {
  const bt::Regex word = compile(R"(\w+)");
  // The search starts at the space and finds "cd" at byte 3. An offset past the end gives no match
  // rather than an error.
  EXPECT_EQ(word.find("ab cd", 2)->start, 3u);
  EXPECT_FALSE(word.find("ab", 3));
  EXPECT_FALSE(word.captures("ab", 10));
}

TEST(TextRegex, BacktrackingHeavyPatternOnLongLineGivesAnAnswer) {
  // Far beyond the JIT's default machine stack.
  const std::string line(1 << 20, 'a');
  // The line is 1,048,576 bytes long. Only getting an answer is required: false, as there is no
  // "c".
  EXPECT_FALSE(compile(R"(^(a|b)*c$)").is_match(line));
  EXPECT_TRUE(compile(R"(^(?:a|b)*$)").is_match(line));
}

TEST(TextRegex, InvalidPatterns) {
  EXPECT_FALSE(bt::Regex::compile("(unclosed"));
  EXPECT_THROW(bt::Regex::compile_or_fatal("[", "static regex must compile"), brevault_port::diagnostics::FatalError);
  // The message is the description passed in, not the pattern's compile error.
  try {
    bt::Regex::compile_or_fatal("[", "static regex must compile");
  } catch (const brevault_port::diagnostics::FatalError& error) {
    EXPECT_STREQ(error.what(), "static regex must compile");
  }
}

TEST(TextRegex, EscapeMakesLiteralPattern) {
  const std::string literal = "a.b*c(d)[e]{f}\\g|h^$+?";
  EXPECT_TRUE(compile("^" + bt::escape(literal) + "$").is_match(literal));
  EXPECT_FALSE(compile(bt::escape("a.b")).is_match("axb"));
}

// The text and what each splitting rule should give for it.
struct LinesCase {
  std::string text;
  Views reader;
  Views pieces;
  Views nonblank;
};

class TextLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextLines, ThreeSplittingRules) {
  const LinesCase& c = GetParam();
  EXPECT_EQ(bt::reader_lines(c.text), c.reader);
  EXPECT_EQ(bt::newline_pieces(c.text), c.pieces);
  EXPECT_EQ(bt::trimmed_nonblank_lines(c.text), c.nonblank);
}

// `reader_lines` drops the empty piece after a final "\n" and strips a "\r" before "\n".
// `newline_pieces` cuts at every "\n" and keeps "\r". `trimmed_nonblank_lines` trims each line and
// drops the blank ones. The empty text gives one empty piece but no reader lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLines,
    ::testing::Values(LinesCase{"", {}, {""}, {}}, LinesCase{"\n", {""}, {"", ""}, {}},
                      LinesCase{"a\nb", {"a", "b"}, {"a", "b"}, {"a", "b"}},
                      LinesCase{"a\nb\n", {"a", "b"}, {"a", "b", ""}, {"a", "b"}},
                      LinesCase{"a\r\nb\r\n", {"a", "b"}, {"a\r", "b\r", ""}, {"a", "b"}},
                      // A "\r" not followed by "\n" stays in the line.
                      LinesCase{"a\rb\r", {"a\rb\r"}, {"a\rb\r"}, {"a\rb"}},
                      LinesCase{"\n\n  x \n \t\n", {"", "", "  x ", " \t"}, {"", "", "  x ", " \t", ""}, {"x"}},
                      LinesCase{std::string("a\0b\n", 4), {std::string_view("a\0b", 3)},
                                {std::string_view("a\0b", 3), ""}, {std::string_view("a\0b", 3)}}));

// Lines come one per call, and the last line is yielded even without a final "\n". `next` returns
// false once the text is used up.
TEST(TextLines, CursorStopsEarly) {
  bt::LineCursor cursor("one\ntwo\nthree");
  std::string_view line;
  ASSERT_TRUE(cursor.next(line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(cursor.next(line));
  ASSERT_TRUE(cursor.next(line));
  EXPECT_EQ(line, "three");
  EXPECT_FALSE(cursor.next(line));
}

}  // namespace
