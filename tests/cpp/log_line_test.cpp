/*
 * Checks the per-line helpers of the log compressor one at a time: the masking of hex, digits and
 * paths, the level keywords, the summary-line rules, the line score, format detection and the
 * dropping of a trailing carriage return. Almost every test is a table of cases run through one
 * free function or one default-constructed detector or classifier. Each failure prints the input
 * that broke, so a broken case can be found without a debugger. The normalisation test is the
 * exception: it builds random texts from a fixed seed and compares two implementations against
 * each other.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/log_compressor/log_line.h"

namespace lc = brevault_port::transforms::log_compressor;

namespace {

using lc::LogLevel;

// The scanners used on ASCII text find exactly the regex's matches.
TEST(LogWarningNormalisation, AsciiScannersAgreeWithTheRegexes) {
  // The pieces mix hex prefixes, hex and decimal digits, slashes, word characters, separators and
  // whitespace, so random joins hit the boundaries where a scanner and a regex could disagree.
  const std::string_view pieces[] = {"0", "0x", "x", "X", "1f", "A", "g", "/", "//", "_", "9", " ", ":", "=",
                                     "-", ".", "usr", "0x7F", "/a/", "\t", "~"};
  // A fixed seed makes the 20000 texts the same on every run, and the failing text is printed, so
  // any mismatch can be replayed.
  std::mt19937 random(17);
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text;
    // Counts run from 0 to 13, so the empty text is tested too.
    const int count = static_cast<int>(random() % 14);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    for (const lc::Normalisation* normalisation :
         {&lc::hex_normalisation(), &lc::digit_normalisation(), &lc::path_normalisation()}) {
      // ASSERT rather than EXPECT stops at the first disagreement instead of flooding the log with
      // thousands of failures.
      ASSERT_EQ(normalisation->apply(text), normalisation->apply_regex(text)) << text;
    }
  }
}

TEST(LogWarningNormalisation, NonAsciiTextUsesTheUnicodeClasses) {
  // Arabic-Indic digits and a Greek word count as digits and word characters.
  EXPECT_EQ(lc::digit_normalisation().apply("x \u0661\u0662 y 7"), "x N y N");
  // The Greek letters form the path segment between the slashes, so "/αβ/" becomes "/PATH/" and
  // the final "c" is kept.
  EXPECT_EQ(lc::path_normalisation().apply("/\u03b1\u03b2/c"), "/PATH/c");
}

TEST(LogLevelClassifier, FirstKeywordStandingAsWholeWordDecides) {
  struct Case {
    std::string_view line;
    LogLevel expected;
  };
  // "TypeError: failed to connect" traces as follows: "Error" is rejected because a letter stands
  // before it, and scanning goes on to "failed", which gives Fail. Lowercase "failed" and
  // "warning" are listed spellings, while "eRRor" and "Critical" are not.
  const Case cases[] = {
      {"ERROR: disk full", LogLevel::Error},
      {"[ERROR]", LogLevel::Error},
      {"fatal-error in module", LogLevel::Error},
      {"Fatal: out of memory", LogLevel::Error},
      {"CRITICAL battery", LogLevel::Error},
      {"FAILED tests/test_a.py::test_x", LogLevel::Fail},
      {"Failed: 3", LogLevel::Fail},
      {"2024-01-01 WARN slow query", LogLevel::Warn},
      {"warning: unused variable", LogLevel::Warn},
      {"INFO starting", LogLevel::Info},
      {"debug: x=1", LogLevel::Debug},
      {"TRACE enter", LogLevel::Trace},
      // Bounded by a letter, digit or underscore: not a keyword.
      {"errors found", LogLevel::Unclassified},
      {"TypeError: x", LogLevel::Unclassified},
      {"WARNING_LIMIT", LogLevel::Unclassified},
      {"warn_user", LogLevel::Unclassified},
      {"FAILED2", LogLevel::Unclassified},
      {"trace_id=5", LogLevel::Unclassified},
      // The longest keyword is tried, and a rejected one is skipped whole:
      // "WARNINGS" does not fall back to "WARN" or "WARNING".
      {"WARNINGS", LogLevel::Unclassified},
      {"ERRORERROR", LogLevel::Unclassified},
      // Scanning goes on past a rejected keyword.
      {"TypeError: failed to connect", LogLevel::Fail},
      {"xERROR ERROR", LogLevel::Error},
      {"FAILED_FAIL FAIL", LogLevel::Fail},
      {"Warn:Info", LogLevel::Warn},
      // The leftmost accepted keyword wins, not the most severe.
      {"info: FATAL later", LogLevel::Info},
      // Bytes outside ASCII are boundaries.
      {"ERROR\xC3\xA9", LogLevel::Error},
      {"\xC3\xA9warning", LogLevel::Warn},
      // Case-sensitive, with explicit spellings only.
      {"eRRor", LogLevel::Unclassified},
      {"Critical", LogLevel::Unclassified},
      {"", LogLevel::Unclassified},
  };
  // classify is called on a const object, so each case gets the same classifier.
  const lc::LevelClassifier classifier;
  for (const Case& c : cases) {
    EXPECT_EQ(classifier.classify(c.line), c.expected) << '"' << c.line << '"';
  }
}

TEST(LogSummaryLine, RulesInOrder) {
  struct Case {
    std::string_view line;
    bool expected;
  };
  // The cases follow the rules in order. "Totally unrelated" passes through its "Total" prefix
  // while lowercase "summary" fails. The em space after "Tests:" counts as blank.
  const Case cases[] = {
      // Rule lines of three or more "=" or "-".
      {"=== 2 failed ===", true},
      {"--- results ---", true},
      {"===", true},
      {"==", false},
      // A count, one space, an outcome.
      {"3 passed in 0.02s", true},
      {"12 warnings generated", true},
      {"1 error", true},
      {"3  passed", false},
      {"passed 3", false},
      {"x3 passed", false},
      // Tally prefixes: a summary only when the first non-blank text is a count.
      {"Tests:       1 failed, 4 passed", true},
      {"Tests 4", true},
      {"Suite 3 ok", true},
      {"Tests:\u2003 5 passed", true},
      {"Test Suites: 1 failed", false},
      {"Tests:", false},
      {"Tests:   ", false},
      {"Suites: none", false},
      // ... and then no later rule applies.
      {"Test run complete", false},
      // Totals.
      {"TOTAL 120", true},
      {"Totally unrelated", true},
      {"Summary of changes", true},
      {"summary", false},
      // A build or test phase with its outcome.
      {"Build succeeded", true},
      {"Compile failed", true},
      {"Testing complete", true},
      {"Build started", false},
      {"Succeeded build", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lc::is_summary_line(c.line), c.expected) << '"' << c.line << '"';
  }
}

TEST(LogLineScore, BonusesAddToBaseAndCapAtOne) {
  struct Case {
    LogLevel level;
    bool is_stack_trace;
    bool is_summary;
    float expected;
  };
  // Error and Fail with a trace bonus reach exactly the cap of 1.0. Unclassified with both bonuses
  // gives 0.8, so the two bonuses add 0.7 over its base of 0.1.
  const Case cases[] = {
      {LogLevel::Info, true, false, 0.4f},           {LogLevel::Warn, false, true, 0.9f},
      {LogLevel::Error, true, false, 1.0f},          {LogLevel::Fail, true, true, 1.0f},
      {LogLevel::Unclassified, false, false, 0.1f}, {LogLevel::Debug, false, false, 0.05f},
      {LogLevel::Trace, true, false, 0.32f},        {LogLevel::Unclassified, true, true, 0.8f},
  };
  for (const Case& c : cases) {
    // EXPECT_FLOAT_EQ allows a few units in the last place, so float sums such as 0.32 still
    // compare equal.
    EXPECT_FLOAT_EQ(lc::line_score(c.level, c.is_stack_trace, c.is_summary), c.expected)
        << static_cast<int>(c.level) << ' ' << c.is_stack_trace << ' ' << c.is_summary;
  }
}

TEST(LogFormatDetector, MostMarkedLinesInTheFirstHundredWin) {
  struct Case {
    const char* name;
    std::vector<std::string_view> lines;
    lc::LogFormat expected;
  };
  // In the tie, three Jest and three Cargo markers give Cargo. In StrictlyMoreWins, Jest counts
  // three (PASS, FAIL, Test Suites) against one Cargo line. In OneLineCounts..., the first line
  // counts for both Make and Npm, so Npm wins two to one.
  const Case cases[] = {
      {"TieGoesToEarlierFormat",
       {"PASS src/a.test.js", "PASS src/b.test.js", "PASS src/c.test.js", "   Compiling foo v0.1.0",
        "   Compiling bar v0.2.0", "   Compiling baz v0.3.0"},
       lc::LogFormat::Cargo},
      {"StrictlyMoreWins",
       {"PASS src/a.test.js", "FAIL src/b.test.js", "   Compiling foo v0.1.0", "Test Suites: 1 failed"},
       lc::LogFormat::Jest},
      {"Pytest",
       {"============ test session starts ============", "collected 3 items", "tests/test_a.py::test_x PASSED [ 33%]"},
       lc::LogFormat::Pytest},
      {"Npm", {"npm WARN deprecated x@1.0.0", "npm ERR! code E404"}, lc::LogFormat::Npm},
      {"Make", {"gcc -c main.c", "make: *** [all] Error 1"}, lc::LogFormat::Make},
      {"OneLineCountsForEveryFormatItMarks", {"make: npm ERR! x", "npm info ok"}, lc::LogFormat::Npm},
      {"NoMarkerIsGeneric", {"hello", "world"}, lc::LogFormat::Generic},
      {"Empty", {}, lc::LogFormat::Generic},
  };
  const lc::FormatDetector detector;
  for (const Case& c : cases) {
    EXPECT_EQ(detector.detect(c.lines), c.expected) << c.name;
  }
  // Only the first 100 lines are sampled.
  std::vector<std::string_view> late_markers(100, "plain line");
  // The 100 plain lines fill the whole sample, so the five markers at positions 100 to 104 are
  // never seen.
  late_markers.insert(late_markers.end(), 5, "npm ERR! late");
  EXPECT_EQ(detector.detect(late_markers), lc::LogFormat::Generic);
  // Position 99 is the last sampled line, and one marker there is enough to change the result.
  late_markers[99] = "npm ERR! last sampled line";
  EXPECT_EQ(detector.detect(late_markers), lc::LogFormat::Npm);
}

TEST(LogClassifiedText, DropsExactlyOneTrailingCarriageReturn) {
  // Only one '\r', and only at the end, is removed: "x\r\r" keeps one, a leading '\r' stays, and a
  // lone '\r' becomes empty.
  EXPECT_EQ(lc::classified_text("ERROR x\r"), "ERROR x");
  EXPECT_EQ(lc::classified_text("x\r\r"), "x\r");
  EXPECT_EQ(lc::classified_text("\rx"), "\rx");
  EXPECT_EQ(lc::classified_text("\r"), "");
  EXPECT_EQ(lc::classified_text(""), "");
}

}  // namespace
