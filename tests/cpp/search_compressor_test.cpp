/*
 * Tests the search compressor's line scanner, its query-term splitter and `compress()` itself. The
 * scanner and query tests are tables of cases run one by one: `expect_scan` parses each line in
 * the given separator mode and compares path, line number and text with the expected `Parsed`, or
 * checks that nothing was parsed. The compressor tests build a `SearchCompressorConfig`, compress
 * a small text with an empty query, and check the output text together with the counters, markers
 * and skip reason in the result. `kThreeFiles` is shared by several tests, so changing it changes
 * their expected numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/search_compressor/search_compressor.h"

namespace sc = brevault_port::transforms::search_compressor;

namespace {

using sc::SeparatorMode;

struct Parsed {
  std::string_view path;
  std::uint64_t line_number;
  std::string_view text;
};

// An `expected` of `nullopt` means the line must not parse in that mode.
struct ScanCase {
  std::string_view line;
  SeparatorMode mode;
  std::optional<Parsed> expected;
};

// Used only to label failure messages; "?" is reached only by a value outside the three
// enumerators.
const char* mode_name(SeparatorMode mode) {
  switch (mode) {
    case SeparatorMode::Colon:
      return "colon";
    case SeparatorMode::Dash:
      return "dash";
    case SeparatorMode::Either:
      return "either";
  }
  return "?";
}

// The `ASSERT_EQ` on presence comes first, so `got->` and `c.expected->` below are read only when
// both hold values. A failed `ASSERT` returns from this helper alone, so the caller's loop still
// checks the remaining cases.
void expect_scan(const ScanCase& c) {
  const std::optional<sc::MatchLine> got = sc::scan_match_line(c.line, c.mode);
  // Many cases share one test, so each message names the line and the mode that failed.
  const std::string where = std::string("\"") + std::string(c.line) + "\" in " + mode_name(c.mode) + " mode";
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << where;
  if (!got) return;
  EXPECT_EQ(got->path, c.expected->path) << where;
  EXPECT_EQ(got->line_number, c.expected->line_number) << where;
  EXPECT_EQ(got->text, c.expected->text) << where;
}

constexpr auto kColon = SeparatorMode::Colon;
constexpr auto kDash = SeparatorMode::Dash;
constexpr auto kEither = SeparatorMode::Either;
constexpr std::optional<Parsed> kNoMatch = std::nullopt;

TEST(SearchScanMatchLine, ColonMode) {
  const ScanCase cases[] = {
      {"src/app.py:12:import os", kColon, Parsed{"src/app.py", 12, "import os"}},
      {"a.py:12:", kColon, Parsed{"a.py", 12, ""}},
      {"a.py:12:  indented", kColon, Parsed{"a.py", 12, "  indented"}},
      // The first candidate wins; the rest is text.
      {"x:1:y:2:z", kColon, Parsed{"x", 1, "y:2:z"}},
      {"a.py:1:x y:2:z", kColon, Parsed{"a.py", 1, "x y:2:z"}},
      // A separator not followed by digits and another ":" is part of the path.
      {"a.py:1x:2:y", kColon, Parsed{"a.py:1x", 2, "y"}},
      {"http://host:80:up", kColon, Parsed{"http://host", 80, "up"}},
      // A separator right after ":" or "-" never counts.
      {"a.py::12:x", kColon, kNoMatch},
      {"a-:1:x", kColon, kNoMatch},
      {"a.py:12", kColon, kNoMatch},
      {"a.py:12-x", kColon, kNoMatch},
      {"a.py-12-x", kColon, kNoMatch},
      {":12:x", kColon, kNoMatch},
      // White space before the separator: not a path.
      {"warning: a b:12:c", kColon, kNoMatch},
      {"a b.py:1:x", kColon, kNoMatch},
      {"a\tb.py:1:x", kColon, kNoMatch},
      {"", kColon, kNoMatch},
      {"--", kColon, kNoMatch},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

// Per these cases, a letter, a colon and then a slash or backslash stay in the path. "C:5:x" has a
// digit after the colon, so it splits as path "C".
TEST(SearchScanMatchLine, DrivePrefixesBelongToThePath) {
  const ScanCase cases[] = {
      {"C:\\work\\a.c:7:x", kColon, Parsed{"C:\\work\\a.c", 7, "x"}},
      {"d:/src/main.go:3:func main()", kColon, Parsed{"d:/src/main.go", 3, "func main()"}},
      {"C:\\a-b\\x.py-3-y", kDash, Parsed{"C:\\a-b\\x.py", 3, "y"}},
      // Not a drive: the colon after the letter is an ordinary separator.
      {"C:5:x", kColon, Parsed{"C", 5, "x"}},
      {"C:", kColon, kNoMatch},
      {"1:/x:2:y", kColon, Parsed{"1:/x", 2, "y"}},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

// The first number is 2^64-1, the largest accepted. One more is rejected rather than wrapped, and
// leading zeros are dropped from the value.
TEST(SearchScanMatchLine, LineNumbersMustFitSixtyFourBits) {
  const ScanCase cases[] = {
      {"a.py:18446744073709551615:x", kColon, Parsed{"a.py", 18446744073709551615u, "x"}},
      {"a.py:18446744073709551616:x", kColon, kNoMatch},
      {"a.py:123456789012345678901234567890:x", kEither, kNoMatch},
      {"a.py:000012:x", kColon, Parsed{"a.py", 12, "x"}},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

// In dash mode the path may contain "-N-". A candidate is skipped when what follows it still reads
// as part of a file name. The cases below show which continuations count as a file name and which
// end the path.
TEST(SearchScanMatchLine, DashModeTellsFileNameDashesFromSeparators) {
  const ScanCase cases[] = {
      {"src/my-file.py-12-  context", kDash, Parsed{"src/my-file.py", 12, "  context"}},
      // "-2-" is followed by the rest of a file name: walk on.
      {"src/my-2-file.py-12-x", kDash, Parsed{"src/my-2-file.py", 12, "x"}},
      {"a-1-dir/b.py-2-x", kDash, Parsed{"a-1-dir/b.py", 2, "x"}},
      // Followed by a plain word: that is the match.
      {"notes-3-draft-12-text", kDash, Parsed{"notes", 3, "draft-12-text"}},
      {"x-1-", kDash, Parsed{"x", 1, ""}},
      {"x-1-   ", kDash, Parsed{"x", 1, "   "}},
      {"9-9-9-9", kDash, Parsed{"9", 9, "9-9"}},
      // No candidate accepted: the first one is.
      {"a-1-b/c-2-d/e", kDash, Parsed{"a", 1, "b/c-2-d/e"}},
      {"a-1-b.py", kDash, Parsed{"a", 1, "b.py"}},
      // Words are separated by any Unicode white space (here U+3000).
      {"a-1-\xE3\x80\x80z.txt", kDash, Parsed{"a", 1, "\xE3\x80\x80z.txt"}},
      {"a-1-b\xE3\x80\x80z.txt-2-q", kDash, Parsed{"a", 1, "b\xE3\x80\x80z.txt-2-q"}},
      {"a b-1-c", kDash, kNoMatch},
      {"-5-x", kDash, kNoMatch},
      {"a--5-x", kDash, kNoMatch},
      {"--", kDash, kNoMatch},
      {"a.py:1:x", kDash, kNoMatch},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

// In either mode the two separators may differ, ":" then "-" or the reverse, and the path may
// contain spaces. "warning: a b" is therefore taken whole as the path here, although colon mode
// rejects the same line.
TEST(SearchScanMatchLine, EitherModeMixesSeparatorsAndAllowsSpaces) {
  const ScanCase cases[] = {
      {"warning: a b:12:c", kEither, Parsed{"warning: a b", 12, "c"}},
      {"a.py-3:x", kEither, Parsed{"a.py", 3, "x"}},
      {"a.py:3-x", kEither, Parsed{"a.py", 3, "x"}},
      {"my-2-file.py-12-x", kEither, Parsed{"my", 2, "file.py-12-x"}},
      {"a b.py:1:x", kEither, Parsed{"a b.py", 1, "x"}},
      {"-5-x", kEither, kNoMatch},
      {"--", kEither, kNoMatch},
  };
  for (const ScanCase& c : cases) expect_scan(c);
}

// In "NAME-1-b/c-2-d" the first candidate is taken when NAME has a file
// extension; otherwise "b/c" looks like a path and the walk goes on to the
// second.
TEST(SearchScanMatchLine, DashModeFileExtensionRule) {
  struct Case {
    std::string_view name;
    bool has_extension;
  };
  // Read from the table: a last segment of up to eight ASCII characters counts as an extension
  // ("x.abcdefgh"), and nine does not. An all-digit segment ("v1.2"), an empty one ("notes.") and
  // one with non-ASCII bytes also do not count.
  const Case cases[] = {
      {"app.py", true},        {"a.tar.gz", true},    {".bashrc", true},    {"x.abcdefgh", true},
      {"x.y-z", true},         {"a.waytoolong.c", true}, {"v2.mp4", true},  {"x.abcdefghi", false},
      {"v1.2", false},         {"notes.", false},     {"README", false},    {"a..", false},
      {"x.\xC3\xA9t", false},
  };
  for (const Case& c : cases) {
    const std::string line = std::string(c.name) + "-1-b/c-2-d";
    const std::string second_path = std::string(c.name) + "-1-b/c";
    // With an extension, the first "-1-" is the separator and "b/c-2-d" is text. Without one,
    // "NAME-1-b/c" becomes the path and "-2-" the separator.
    const Parsed expected = c.has_extension ? Parsed{c.name, 1, "b/c-2-d"} : Parsed{second_path, 2, "d"};
    expect_scan({line, kDash, expected});
  }
}

// Per these cases, words are split on Unicode white space. Only words of at least three characters
// are kept, with ASCII letters lowercased: "OF" is dropped while "the" stays. Each adjacent pair
// of ideographs is added as well.
TEST(SearchQueryTerms, WordsOfThreeCharactersAndPairsOfUnspacedScripts) {
  struct Case {
    std::string_view query;
    std::set<std::string> expected;
  };
  // Results are compared as sets, so order and duplicates do not matter.
  const Case cases[] = {
      {"timeout retry", {"retry", "timeout"}},
      {"Refund OF the  ORDER", {"order", "refund", "the"}},
      {"", {}},
      {"   ", {}},
      // Only ASCII letters are lowercased; characters are counted, not bytes.
      {"\xC3\x84" "BC \xC3\xA9t", {"\xC3\x84" "bc"}},
      // U+00A0 separates words.
      {"ab\xC2\xA0" "cde", {"cde"}},
      // "数据库 连接": the three-character word, and every neighbouring pair.
      {"\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93 \xE8\xBF\x9E\xE6\x8E\xA5",
       {"\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93", "\xE6\x95\xB0\xE6\x8D\xAE", "\xE6\x8D\xAE\xE5\xBA\x93",
        "\xE8\xBF\x9E\xE6\x8E\xA5"}},
      // "x日本y": the word, and the pair inside it.
      {"x\xE6\x97\xA5\xE6\x9C\xAC" "y", {"x\xE6\x97\xA5\xE6\x9C\xAC" "y", "\xE6\x97\xA5\xE6\x9C\xAC"}},
      // A lone ideograph forms no pair.
      {"\xE6\x97\xA5 x \xE6\x9C\xAC", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(sc::query_terms(c.query), c.expected) << '"' << c.query << '"';
}

// Three files of which the middle one holds an error; small enough (< 9
// matches) that the budget keeps them all.
constexpr std::string_view kThreeFiles =
    "b.py:1:alpha\n"
    "b.py:2:beta\n"
    "a.py:1:gamma\n"
    "a.py:2:delta\n"
    "c.py:7:fatal error\n";

TEST(SearchCompressor, GroupedOutputPutsMatchesUnderTheirFile) {
  sc::SearchCompressorConfig config;
  config.group_by_file = true;
  config.max_matches_per_file = 1;
  const sc::SearchCompressionResult result = sc::SearchCompressor(config).compress(kThreeFiles, "", 1.0);
  EXPECT_EQ(result.compressed,
            "a.py\n1:gamma\n[... and 1 more matches]\n"
            "\n"
            "b.py\n1:alpha\n[... and 1 more matches]\n"
            "\n"
            "c.py\n7:fatal error");
  EXPECT_EQ(result.file_markers, (std::map<std::string, std::string>{{"a.py", "[... and 1 more matches]"},
                                                                       {"b.py", "[... and 1 more matches]"}}));
  EXPECT_EQ(result.kept_match_count, 3u);
  EXPECT_EQ(result.matches_omitted_in_kept_files, 2u);
}

// c.py ranks first because of its error. a.py and b.py tie, and path order keeps a.py. Kept are
// a.py:1 and c.py:7, 2 matches. a.py:2 is the 1 omitted in a kept file. b.py's two matches are in
// neither of those counters; only `files_dropped` records b.py.
TEST(SearchCompressor, CountsFilesCutByTheFileLimit) {
  sc::SearchCompressorConfig config;
  config.max_files = 2;
  config.max_matches_per_file = 1;
  const sc::SearchCompressionResult result = sc::SearchCompressor(config).compress(kThreeFiles, "", 1.0);
  // c.py ranks first (its error), then a.py and b.py tie and keep path order.
  EXPECT_EQ(result.files_dropped, 1u);
  EXPECT_EQ(result.compressed,
            "a.py:1:gamma\n[... and 1 more matches in a.py]\n"
            "c.py:7:fatal error");
  EXPECT_EQ(result.files_affected, 3u);
  EXPECT_EQ(result.input_match_count, 5u);
  EXPECT_EQ(result.kept_match_count, 2u);
  EXPECT_EQ(result.matches_omitted_in_kept_files, 1u);
  EXPECT_EQ(result.matches_in_unvisited_files, 0u);
}

// Ten one-match files against a budget of 5. The first five are printed, and the other five count
// as unvisited matches, not as dropped files or markers.
TEST(SearchCompressor, FilesLeftOnceTheBudgetIsSpentAreNotPrinted) {
  const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"};
  std::string content;
  for (int i = 0; i < 10; ++i) content += "f" + std::to_string(i) + ".py:" + std::to_string(i + 1) + ":" + words[i] + "\n";
  sc::SearchCompressorConfig config;
  // With the budget's lower and upper bounds both 5, it is exactly 5.
  config.max_total_matches = 5;
  const sc::SearchCompressionResult result = sc::SearchCompressor(config).compress(content, "", 1.0);
  EXPECT_EQ(result.compressed, "f0.py:1:alpha\nf1.py:2:bravo\nf2.py:3:charlie\nf3.py:4:delta\nf4.py:5:echo");
  EXPECT_EQ(result.files_dropped, 0u);
  EXPECT_EQ(result.matches_in_unvisited_files, 5u);
  EXPECT_EQ(result.matches_omitted_in_kept_files, 0u);
  EXPECT_TRUE(result.file_markers.empty());
}

// Each case keeps 2 of 5 matches, so every marker reports 3 more. The keep-first and keep-last
// switches, the importance signals and the boost terms decide which two are kept. "REFUND" and
// "Issued" pick "refund issued", so boost terms match regardless of ASCII case.
TEST(SearchCompressor, SelectionSwitchesAndBoostTerms) {
  const std::string content =
      "f.py:1:start\n"
      "f.py:2:refund issued\n"
      "f.py:3:timeout here\n"
      "f.py:4:plain\n"
      "f.py:5:end\n";
  struct Case {
    const char* name;
    bool keep_first;
    bool keep_last;
    bool importance;
    std::vector<std::string> boost;
    std::string_view expected;
  };
  const Case cases[] = {
      {"first and last", true, true, true, {}, "f.py:1:start\nf.py:5:end\n[... and 3 more matches in f.py]"},
      {"best only", false, false, true, {}, "f.py:1:start\nf.py:3:timeout here\n[... and 3 more matches in f.py]"},
      {"no signals", false, false, false, {}, "f.py:1:start\nf.py:2:refund issued\n[... and 3 more matches in f.py]"},
      {"boosted", false, true, true, {"REFUND", "Issued"}, "f.py:2:refund issued\nf.py:5:end\n[... and 3 more matches in f.py]"},
  };
  for (const Case& c : cases) {
    sc::SearchCompressorConfig config;
    config.max_matches_per_file = 2;
    config.keep_first_match = c.keep_first;
    config.keep_last_match = c.keep_last;
    config.use_importance_signals = c.importance;
    config.boost_terms = c.boost;
    EXPECT_EQ(sc::SearchCompressor(config).compress(content, "", 1.0).compressed, c.expected) << c.name;
  }
}

TEST(SearchCompressor, SkipReasonFollowsTheCompressedContentSettings) {
  struct Case {
    bool enable_ccr;
    std::uint64_t min_matches;
    double threshold;
    std::string_view expected;
  };
  // `kThreeFiles` has 5 matches, so a minimum of 6 stops at the match count while 5 passes it.
  // Each row passes the checks the row before it failed, which shows the order of the checks. With
  // a threshold of 100.0 the ratio check passes, and the only reason left is the missing store.
  const Case cases[] = {
      {false, 0, 0.0, "ccr disabled in config"},
      {true, 6, 0.0, "below min_matches_for_ccr"},
      {true, 5, 0.0, "compression ratio too high"},
      {true, 5, 100.0, "no store provided"},
  };
  for (const Case& c : cases) {
    sc::SearchCompressorConfig config;
    config.enable_ccr = c.enable_ccr;
    config.min_matches_for_ccr = c.min_matches;
    config.ccr_ratio_threshold = c.threshold;
    const sc::SearchCompressionResult result = sc::SearchCompressor(config).compress(kThreeFiles, "", 1.0);
    EXPECT_EQ(result.ccr_skip_reason, std::optional<std::string>(c.expected)) << c.expected;
  }
}

// Nothing here parses as a match, so the output is the input byte for byte and the ratio is 1.0.
// Both counts of 3 equal the number of lines that are not blank here. No skip reason or key is
// set.
TEST(SearchCompressor, TextWithoutMatchesComesBackUnchanged) {
  const std::string content = "\n  hello\n--\n\r\nworld  ";
  const sc::SearchCompressionResult result = sc::SearchCompressor({}).compress(content, "hello", 1.0);
  EXPECT_EQ(result.compressed, content);
  EXPECT_EQ(result.input_text, content);
  EXPECT_EQ(result.line_count, 3u);
  EXPECT_EQ(result.lines_unparsed, 3u);
  EXPECT_EQ(result.compression_ratio, 1.0);
  EXPECT_FALSE(result.ccr_skip_reason.has_value());
  EXPECT_FALSE(result.ccr_key.has_value());
}

}  // namespace
