/*
 * Tests how lines are picked and how stack traces are folded. select_with_first_last is checked
 * for the order it returns lines in, warning_key for which warnings share a key, and
 * collapse_trace for which frames become one marker line. The helpers number lines from 0 by their
 * index, so expected results are written as plain indices. Each collapse test keeps its markers
 * deque in scope for as long as it reads the collapsed lines and their marker texts.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/log_compressor/log_compressor.h"
#include "brevault_port/transforms/log_compressor/trace_collapse.h"

namespace lc = brevault_port::transforms::log_compressor;

namespace {

// Returns the line numbers in the order the selection returned them, so the tests compare
// selection order and not only membership.
std::vector<std::size_t> numbers_of(const std::vector<lc::LogLine>& lines) {
  std::vector<std::size_t> numbers;
  for (const lc::LogLine& line : lines) numbers.push_back(line.line_number);
  return numbers;
}

// Every line has the same text "x" and its index as line number, so only score and position can
// decide the selection.
std::vector<lc::LogLine> lines_scored(const std::vector<float>& scores) {
  std::vector<lc::LogLine> lines;
  for (std::size_t i = 0; i < scores.size(); ++i) lines.push_back(lc::LogLine{"x", i, scores[i]});
  return lines;
}

TEST(LogSelectWithFirstLast, EndsFirstThenBestScoresEarliestFirst) {
  struct Case {
    const char* name;
    std::vector<float> scores;
    bool keep_first, keep_last;
    std::size_t limit;
    std::vector<std::size_t> expected;  // in selection order
  };
  const std::vector<float> thirty_errors(30, 1.0f);
  // ThirtyEqualScores: the two ends 0 and 29 come first, then the eight remaining slots go to the
  // earliest ties, 1 to 8. LimitOne and LimitZero still return both ends, which goes over the
  // limit. HigherScores picks 2 and 4 (score 1.0), then 1 over 3 because it comes first. OnlyLast
  // takes 3, then 0 for its score of 1.0.
  const Case cases[] = {
      {"LimitCoversAll", {0.1f, 1.0f, 0.5f}, true, true, 3, {0, 1, 2}},
      {"ThirtyEqualScores", thirty_errors, true, true, 10, {0, 29, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"LimitOneStillTakesBothEnds", thirty_errors, true, true, 1, {0, 29}},
      {"LimitZeroStillTakesTheEnds", {1.0f, 1.0f}, true, true, 0, {0, 1}},
      {"HigherScoresBeforeEarlierLines", {0.1f, 0.5f, 1.0f, 0.5f, 1.0f}, false, false, 3, {2, 4, 1}},
      {"OnlyLast", {1.0f, 0.1f, 0.1f, 1.0f}, false, true, 2, {3, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<lc::LogLine> lines = lines_scored(c.scores);
    EXPECT_EQ(numbers_of(lc::select_with_first_last(lines, c.keep_first, c.keep_last, c.limit)), c.expected)
        << c.name;
  }
  const std::vector<lc::LogLine> single = lines_scored({1.0f});
  // A single line is both first and last, yet it appears only once.
  EXPECT_EQ(numbers_of(lc::select_with_first_last(single, true, true, 0)), std::vector<std::size_t>{0});
}

TEST(LogWarningKey, NumbersAddressesAndPathsAfterTheFirstSeparator) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // The text before the first ':' or '=' is kept as it is, so "src/a.c" and "src/b.c" keep
  // different keys, while numbers after the separator are masked.
  const Case cases[] = {
      {"src/a.c:12: warning: implicit conversion", "src/a.c:40: warning: implicit conversion", true},
      {"src/a.c:12: warning: implicit conversion", "src/b.c:12: warning: implicit conversion", false},
      {"warning: leaked object at 0x7f3", "warning: leaked object at 0x1b", true},
      {"warning: cannot open /usr/lib/x/libfoo.so", "warning: cannot open /opt/vendor/libfoo.so", true},
      {"timeout=30 exceeded", "timeout=45 exceeded", true},
      // Without a separator the whole text is the prefix and stays as it is.
      {"warning 12", "warning 13", false},
      {"WARN slow query 1", "WARN slow query 2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lc::warning_key(c.a) == lc::warning_key(c.b), c.same) << c.a << " | " << c.b;
  }
  // Addresses go before numbers, which go before paths.
  EXPECT_EQ(lc::warning_key("a.c: 0x1f 12 /x/y/z"), "a.c: ADDR N /PATH/z");
}

// Trace lines numbered from 0, texts kept alive by the caller.
std::vector<lc::LogLine> trace_of(const std::vector<std::string>& texts) {
  std::vector<lc::LogLine> lines;
  // Every line gets score 0.4 and true as its fourth field, which is the same for all frames, so
  // only the texts and positions steer the collapse.
  for (std::size_t i = 0; i < texts.size(); ++i) lines.push_back(lc::LogLine{texts[i], i, 0.4f, true});
  return lines;
}

std::vector<std::string_view> texts_of(const lc::CollapsedTrace& collapsed) {
  std::vector<std::string_view> texts;
  for (const lc::LogLine& line : collapsed.lines) texts.push_back(line.text);
  return texts;
}

// In these tests the limits {3, 5} let five user frames survive, as the ten handler frames show,
// and keep three head lines before library frames fold.
constexpr lc::TraceCollapseLimits kLimits{3, 5};

TEST(LogTraceCollapse, LibraryFramesAfterTheHeadBecomeOneMarker) {
  std::vector<std::string> texts = {"\tat com.acme.App.a(App.java:1)", "\tat com.acme.App.b(App.java:2)",
                                    "\tat com.acme.App.c(App.java:3)"};
  for (int i = 0; i < 37; ++i) {
    texts.push_back("\tat java.base/java.lang.Thread.run(Thread.java:" + std::to_string(i) + ")");
  }
  std::deque<std::string> markers;
  const lc::CollapsedTrace collapsed = lc::collapse_trace(trace_of(texts), kLimits, markers);

  // The three application frames stay and all 37 Thread.run frames become one indented marker.
  EXPECT_EQ(texts_of(collapsed), (std::vector<std::string_view>{texts[0], texts[1], texts[2],
                                                                "      [... 37 frames collapsed]"}));
  const lc::LogLine& marker = collapsed.lines.back();
  // The marker takes the line number of the first collapsed frame (3), and its score is 0.8, not
  // the 0.4 of the frames it replaces. The collapsed numbers cover 3 to 39.
  EXPECT_EQ(marker.line_number, 3u);
  EXPECT_FLOAT_EQ(marker.score, 0.8f);
  EXPECT_TRUE(marker.is_stack_trace);
  EXPECT_FALSE(marker.is_summary);
  EXPECT_EQ(marker.level, lc::LogLevel::Unclassified);
  EXPECT_EQ(collapsed.frames_collapsed, 37u);
  ASSERT_EQ(collapsed.collapsed_line_numbers.size(), 37u);
  EXPECT_EQ(collapsed.collapsed_line_numbers.front(), 3u);
  EXPECT_EQ(collapsed.collapsed_line_numbers.back(), 39u);
}

TEST(LogTraceCollapse, UserFramesBeyondTheirLimitCollapseToo) {
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) {
    texts.push_back("    at handler" + std::to_string(i) + " (/app/src/h.js:" + std::to_string(i) + ":1)");
  }
  std::deque<std::string> markers;
  const lc::CollapsedTrace collapsed = lc::collapse_trace(trace_of(texts), kLimits, markers);
  // Ten user frames: the first five stay and frames 5 to 9 fold into a marker that counts 5.
  EXPECT_EQ(texts_of(collapsed), (std::vector<std::string_view>{texts[0], texts[1], texts[2], texts[3], texts[4],
                                                                "      [... 5 frames collapsed]"}));
}

TEST(LogTraceCollapse, IndentedLinesJoinARunAndStructureEndsIt) {
  const std::vector<std::string> texts = {
      "Traceback (most recent call last):",
      "  File \"/app/main.py\", line 1, in <module>",
      "    main()",
      "  File \"/app/main.py\", line 5, in main",
      "    run()",
      "  File \"/app/main.py\", line 9, in run",
      "    lib.call()",
      "  File \"/usr/lib/python3.11/lib.py\", line 3, in call",
      "    inner()",
      "  File \"/usr/lib/python3.11/lib.py\", line 7, in inner",
      "    raise ValueError('x')",
      "ValueError: x",
      "",
      "During handling of the above exception, another exception occurred:",
      "",
      "Traceback (most recent call last):",
      "  File \"/usr/lib/python3.11/lib.py\", line 7, in inner",
      "    raise KeyError('y')",
      "KeyError: 'y'",
  };
  std::deque<std::string> markers;
  const lc::CollapsedTrace collapsed = lc::collapse_trace(trace_of(texts), kLimits, markers);
  EXPECT_EQ(texts_of(collapsed),
            (std::vector<std::string_view>{texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                                           "      [... 4 frames collapsed]", texts[11], texts[12], texts[13],
                                           texts[14], texts[15], "      [... 2 frames collapsed]", texts[18]}));
  EXPECT_EQ(collapsed.frames_collapsed, 6u);
  EXPECT_EQ(collapsed.collapsed_line_numbers, (std::vector<std::size_t>{7, 8, 9, 10, 16, 17}));
  // Markers sit at output index 7 and 13, and they carry the numbers of their first hidden lines,
  // 7 and 16.
  EXPECT_EQ(collapsed.lines[7].line_number, 7u);
  EXPECT_EQ(collapsed.lines[13].line_number, 16u);
}

TEST(LogTraceCollapse, CarriageReturnsDoNotChangeTheOutcome) {
  // A Go call frame is recognised by its closing parenthesis at the very end.
  const std::vector<std::string> lf = {
      "goroutine 1 [running]:", "main.c()", "\t/app/main.go:3 +0x1d", "main.b()", "\t/app/main.go:2 +0x1d",
      "main.a()", "\t/app/main.go:1 +0x1d", "runtime.main()", "\t/usr/local/go/src/runtime/proc.go:271 +0x29d"};
  std::vector<std::string> crlf = lf;
  // A '\r' at the end would hide the closing parenthesis a Go frame is recognised by. Equal
  // results show that the trailing '\r' is ignored.
  for (std::string& text : crlf) text += '\r';
  std::deque<std::string> markers;
  // One markers deque serves both calls, and the two results are compared after both calls.
  const lc::CollapsedTrace from_lf = lc::collapse_trace(trace_of(lf), kLimits, markers);
  const lc::CollapsedTrace from_crlf = lc::collapse_trace(trace_of(crlf), kLimits, markers);
  EXPECT_EQ(from_lf.collapsed_line_numbers, (std::vector<std::size_t>{6, 7, 8}));
  EXPECT_EQ(from_crlf.collapsed_line_numbers, from_lf.collapsed_line_numbers);
  // The marker text has no '\r', even though it stands in for lines that ended in one.
  EXPECT_EQ(from_crlf.lines.back().text, "      [... 3 frames collapsed]");
}

}  // namespace
