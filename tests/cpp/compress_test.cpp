/*
 * Tests compress() end to end with only a kind or a file name set. match_final_line_feed makes the
 * output's trailing line break follow the input's, and Text input passes through with no
 * transformer. Output that is not shorter gives back the input but still names the transformer
 * that ran. Compressed logs keep or drop the final line feed as their input does, and a .py file
 * name routes to the in-place code transformer.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "brevault_port/compress/compress.h"

namespace cp = brevault_port::compress;
using brevault_port::routing::Kind;

namespace {

// One row: the output handed to match_final_line_feed, the input whose ending it must follow, and
// the expected result.
struct LineFeedCase {
  std::string_view output;
  std::string_view input;
  std::string_view expected;
};

TEST(CompressFinalLineFeed, FollowsTheInput) {
  // Traced rows: input ending "\n" adds one to "a\nb"; input without one strips every trailing
  // break, "\n\n\n" or "\r\n" alike; input ending "\r\n" appends "\r\n"; "\n\n" after "x" leaves
  // "", and empty with empty stays empty.
  const LineFeedCase cases[] = {
      {"a\nb", "x\n", "a\nb\n"},       {"a\nb\n", "x\n", "a\nb\n"},     {"a\nb\n", "x", "a\nb"},
      {"a\nb\n\n\n", "x", "a\nb"},     {"a\r\nb\r\n", "x", "a\r\nb"},   {"a\nb", "x\r\n", "a\nb\r\n"},
      {"", "x\n", "\n"},               {"", "", ""},                    {"\n\n", "x", ""},
      {"a\nb", "x", "a\nb"},
  };
  for (const LineFeedCase& c : cases) {
    EXPECT_EQ(cp::match_final_line_feed(std::string(c.output), c.input), c.expected)
        << "output '" << c.output << "' input '" << c.input << "'";
  }
}

std::string numbered_lines(std::string_view prefix, int count) {
  std::string text;
  // Lines run from 1 to count, each "prefix i: message i" ending in a line feed.
  for (int i = 1; i <= count; ++i) text += std::string(prefix) + std::to_string(i) + ": message " + std::to_string(i) + "\n";
  return text;
}

TEST(Compress, TextPassesThroughWithoutTransformer) {
  cp::CompressConfig config;
  config.kind = Kind::Text;
  const std::string input = numbered_lines("line ", 200);
  const cp::CompressResult result = cp::compress(input, config);
  // Text has no transformer, so the input is returned, the route is Given because the kind was
  // set, and no counters are recorded.
  EXPECT_TRUE(result.returns_input);
  EXPECT_EQ(result.text(input), input);
  EXPECT_EQ(result.transformer, cp::kNoTransformer);
  EXPECT_EQ(result.route, cp::Route::Given);
  EXPECT_TRUE(result.counters.empty());
}

TEST(Compress, OutputThatIsNotShorterGivesTheInputBackWithTheTransformerReported) {
  cp::CompressConfig config;
  config.kind = Kind::Search;
  const std::string input = "src/a.py:1:x = 1\n";
  // One search line cannot shrink: the input comes back, but the search transformer and its
  // counters are still reported.
  const cp::CompressResult result = cp::compress(input, config);
  EXPECT_TRUE(result.returns_input);
  EXPECT_EQ(result.text(input), input);
  EXPECT_EQ(result.transformer, cp::kSearchTransformer);
  EXPECT_EQ(result.kind, Kind::Search);
  EXPECT_FALSE(result.counters.empty());
}

TEST(Compress, CompressedOutputKeepsTheInputsFinalLineFeed) {
  cp::CompressConfig config;
  config.kind = Kind::Log;
  for (const bool final_line_feed : {true, false}) {
    std::string input = numbered_lines("INFO step ", 400);
    // pop_back drops the final "\n" for the second pass, so one loop checks both endings.
    if (!final_line_feed) input.pop_back();
    const cp::CompressResult result = cp::compress(input, config);
    ASSERT_FALSE(result.returns_input);
    EXPECT_LT(result.output.size(), input.size());
    EXPECT_EQ(result.output.ends_with('\n'), final_line_feed);
    EXPECT_EQ(result.transformer, cp::kLogTransformer);
  }
}

TEST(Compress, FileNameRoutesSourceCode) {
  cp::CompressConfig config;
  config.filename = "tools/run.py";
  // No kind is set; the .py file name alone picks Kind::Code and the Filename route.
  const cp::CompressResult result = cp::compress("def f():\n    return 1\n", config);
  EXPECT_EQ(result.kind, Kind::Code);
  EXPECT_EQ(result.route, cp::Route::Filename);
  EXPECT_EQ(result.transformer, cp::kCodeInPlaceTransformer);
}

}  // namespace
