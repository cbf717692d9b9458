/*
 * Tests the diff compressor's parts one at a time and then as a whole, using gtest
 * value-parameterized tables. context_terms splits a context string into words and CJK pairs, and
 * HunkScorer turns those terms plus a hunk's change count into a score. select_hunks keeps hunks
 * by score, and reduce_context trims unchanged lines around changes. The DiffCompressor tests then
 * feed a multi-file diff through compress_with_store and check the shortened text, its counts, the
 * stats record and the single finished event. The last tables cover inputs returned unchanged and
 * when a retrieval key line is appended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/diagnostics/events.h"
#include "brevault_port/transforms/diff_compressor/diff_compressor.h"

namespace dc = brevault_port::transforms::diff_compressor;
namespace bd = brevault_port::diagnostics;

namespace {

using Lines = std::vector<std::string_view>;

// ---------------------------------------------------------------- context terms

struct TermsCase {
  const char* name;
  std::string_view context;
  // Expected words keep input order and duplicates, while the pairs form a set, so repeats
  // collapse.
  std::vector<std::string> words;
  std::set<std::string> cjk_pairs;
};

class DiffContextTerms : public testing::TestWithParam<TermsCase> {};

TEST_P(DiffContextTerms, SplitsTheLowercasedContext) {
  const dc::ContextTerms terms = dc::context_terms(GetParam().context);
  EXPECT_EQ(terms.words, GetParam().words);
  EXPECT_EQ(terms.cjk_pairs, GetParam().cjk_pairs);
}

// Words split on any whitespace, the ideographic space U+3000 included, and survive only when
// longer than two bytes, so "a" and a lowercased "to" drop. Each CJK run, kana and kanji together,
// yields every pair of adjacent characters once, and a one-character run yields none. Leading
// ASCII such as "x:" stays in the word but never enters a pair.
INSTANTIATE_TEST_SUITE_P(
    Diff, DiffContextTerms,
    testing::Values(
        TermsCase{"WordsLongerThanTwoBytes", "Fix  the\tRounding\u3000bug of a TO", {"fix", "the", "rounding", "bug"}, {}},
        TermsCase{"RepeatedWordsStay", "total total", {"total", "total"}, {}},
        // The limit is in bytes: "é" has two, "éé" four.
        TermsCase{"BytesNotCharacters", "é éé", {"éé"}, {}},
        TermsCase{"PairsOfEachCjkRun", "日本語 テスト 한국어", {"日本語", "テスト", "한국어"},
                  {"日本", "本語", "テス", "スト", "한국", "국어"}},
        TermsCase{"KanaAndKanjiFormOneRun", "x:かな漢", {"x:かな漢"}, {"かな", "な漢"}},
        TermsCase{"SingleCjkCharactersGiveNoPair", "漢 字", {"漢", "字"}, {}},
        TermsCase{"RepeatedPairsCountOnce", "誤差誤差", {"誤差誤差"}, {"誤差", "差誤"}}),
    [](const testing::TestParamInfo<TermsCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- hunk scores

struct ScoreCase {
  const char* name;
  // Stored into hunk.additions only; the "+" lines in the lines field do not set it.
  std::uint64_t changed_lines;
  Lines lines;
  std::string_view context;
  double expected;
};

class DiffHunkScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(DiffHunkScore, AddsSizeContextAndPriorityWords) {
  dc::DiffHunk hunk;
  hunk.lines = GetParam().lines;
  // With additions 0, "+PANIC!" scores just the 0.3 of its priority word, so the size part comes
  // from this count, not from counting "+" lines.
  hunk.additions = GetParam().changed_lines;
  // The scorer uses both words and CJK pairs. For the context "丸め誤差の修正", the whole word is absent
  // from the hunk, but the pairs 丸め, め誤, 誤差 and 修正 are found: 4 × 0.2 = 0.8.
  dc::HunkScorer scorer(dc::context_terms(GetParam().context));
  EXPECT_DOUBLE_EQ(scorer.score(hunk), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Diff, DiffHunkScore,
    testing::Values(
        ScoreCase{"SizeAloneIsCappedAtPointThree", 20, {"+x = 1"}, "", 0.3},
        ScoreCase{"SmallChangeScoresByItsSize", 5, {"+x = 1"}, "", 0.15},
        ScoreCase{"ErrorWordAddsPointThree", 20, {"+# error handling"}, "", 0.6},
        ScoreCase{"PriorityWordsCountOnce", 20, {"+# error: todo rotate token"}, "", 0.6},
        ScoreCase{"PriorityWordsAreWholeWords", 20, {"+errors = ValueError()"}, "", 0.3},
        ScoreCase{"PriorityWordsIgnoreCase", 0, {"+PANIC!"}, "", 0.3},
        ScoreCase{"TwoContextWordsAddPointFour", 20, {"+rounding of totals"}, "Rounding TOTALS", 0.7},
        ScoreCase{"ScoreNeverExceedsOne", 20, {"+rounding error in totals of invoices"}, "rounding totals invoices",
                  1.0},
        ScoreCase{"WordGivenTwiceCountsTwice", 0, {" rounding"}, "rounding rounding", 0.4},
        ScoreCase{"ShortWordsAreIgnored", 0, {" go to a in"}, "to a in", 0.0},
        ScoreCase{"WordsAreFoundInsideOtherWords", 0, {" recalculate"}, "calc late", 0.4},
        ScoreCase{"EveryLineIsSearched", 0, {"-old", " x", "+new"}, "old new", 0.4},
        ScoreCase{"TermsEndingInsideLongerPartialTerms", 0, {" abcx rounding"}, "abcd bcx ding", 0.4},
        ScoreCase{"ContextAndHunkAreLowercasedAlike", 0, {" ÉCOLE Straße"}, "école STRASSE", 0.2},
        // The word "誤差" and its pair "誤差" both count.
        ScoreCase{"CjkWordAndPair", 0, {"+// 丸め誤差を修正"}, "誤差", 0.4},
        ScoreCase{"CjkPairsAreFoundWithoutSpaces", 0, {"+// 丸め誤差を修正"}, "丸め誤差の修正", 0.8}),
    [](const testing::TestParamInfo<ScoreCase>& info) { return info.param.name; });

// One scorer scores hunks in turn. The repeat after "other" gives 0.2 again and "other" gives 0.0,
// so found terms do not carry between calls.
TEST(DiffHunkScorer, TermsFoundInOneHunkAreNotCarriedToTheNext) {
  dc::HunkScorer scorer(dc::context_terms("rounding"));
  dc::DiffHunk with_word;
  with_word.lines = {" rounding"};
  dc::DiffHunk without_word;
  without_word.lines = {" other"};
  EXPECT_DOUBLE_EQ(scorer.score(with_word), 0.2);
  EXPECT_DOUBLE_EQ(scorer.score(without_word), 0.0);
  EXPECT_DOUBLE_EQ(scorer.score(with_word), 0.2);
}

// ---------------------------------------------------------------- select_hunks

// Hunk headers by new start line; kUnreadable stands for a header without a
// readable number.
constexpr std::uint64_t kUnreadable = std::numeric_limits<std::uint64_t>::max();

struct SelectCase {
  const char* name;
  std::vector<double> scores;
  std::vector<std::uint64_t> new_starts;
  // Budget that counts the first and last hunk, which stay even when it is below two.
  std::uint64_t max_hunks;
  // Indices into the input, listed in output order, which follows new start lines rather than
  // input order.
  std::vector<std::size_t> kept;
  std::vector<std::size_t> dropped;
};

class DiffSelectHunks : public testing::TestWithParam<SelectCase> {};

TEST_P(DiffSelectHunks, KeepsFirstLastAndBestInLineOrder) {
  const SelectCase& param = GetParam();
  std::vector<std::string> headers;
  for (const std::uint64_t start : param.new_starts) {
    // A header without a readable start is built with "+x" where the number would be.
    headers.push_back(start == kUnreadable ? "@@ -1 +x @@" : "@@ -1 +" + std::to_string(start) + " @@");
  }
  std::vector<dc::DiffHunk> hunks(param.scores.size());
  for (std::size_t i = 0; i < hunks.size(); ++i) {
    hunks[i].header = headers[i];
    hunks[i].score = param.scores[i];
  }
  const dc::HunkSelection selection = dc::select_hunks(hunks, param.max_hunks);
  EXPECT_EQ(selection.kept, param.kept);
  EXPECT_EQ(selection.dropped, param.dropped);
}

// With twelve hunks, 0 and 11 are kept outright, leaving 8 slots for the ten in between; the two
// lowest, index 7 (0.0) and index 3 (0.05), are dropped. Equal scores fall back to input order, so
// 9 and 10 lose. With starts {50,10,40,20,30} and budget 4, hunks 0 and 4 stay, 1 (0.9) and 3
// (0.8) beat 2 (0.1), and the output by start line is 1, 3, 4, 0. An unreadable start reads as 0
// and sorts first.
INSTANTIATE_TEST_SUITE_P(
    Diff, DiffSelectHunks,
    testing::Values(
        SelectCase{"TwelveHunksKeepTheEightBestBetweenFirstAndLast",
                   {0.1, 0.5, 0.2, 0.05, 0.5, 0.3, 0.9, 0.0, 0.4, 0.6, 0.7, 0.0},
                   {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
                   10,
                   {0, 1, 2, 4, 5, 6, 8, 9, 10, 11},
                   {3, 7}},
        SelectCase{"EqualScoresKeepInputOrder",
                   std::vector<double>(12, 0.3),
                   {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                   10,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 11},
                   {9, 10}},
        SelectCase{"OutputFollowsNewStartLines", {0, 0.9, 0.1, 0.8, 0}, {50, 10, 40, 20, 30}, 4, {1, 3, 4, 0}, {2}},
        SelectCase{"UnreadableStartLineSortsFirst", {0, 0, 0.5, 0}, {10, 20, kUnreadable, 40}, 3, {2, 0, 3}, {1}},
        SelectCase{"FirstAndLastExceedASmallBudget", {0.9, 1.0, 0.1}, {1, 2, 3}, 1, {0, 2}, {1}},
        SelectCase{"SingleHunkIsKeptWithoutBudget", {0.0}, {1}, 0, {0}, {}}),
    [](const testing::TestParamInfo<SelectCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- reduce_context

struct ReduceCase {
  const char* name;
  Lines lines;
  std::uint64_t context_lines;
  Lines kept;
  std::uint64_t additions;
  std::uint64_t deletions;
  // Expected context_line_count: every kept line that is not a change, the no-newline marker
  // included.
  std::uint64_t other_lines;
};

// Changes sit at indices 3, 4 and 9, with three context lines before the first change, four
// between and one after the last.
const Lines kTwoChanges = {" a", " b", " c", "-d", "+e", " f", " g", " h", " i", "+j", " k"};

class DiffReduceContext : public testing::TestWithParam<ReduceCase> {};

TEST_P(DiffReduceContext, KeepsLinesNearChanges) {
  const ReduceCase& param = GetParam();
  dc::DiffHunk hunk;
  hunk.header = "@@ -1,9 +1,11 @@";
  hunk.lines = param.lines;
  hunk.score = 0.7;
  // The header and score pass through unchanged, while the lines and all three counts are
  // recomputed from what is kept.
  const dc::DiffHunk trimmed = dc::reduce_context(hunk, param.context_lines);
  EXPECT_EQ(trimmed.header, hunk.header);
  EXPECT_DOUBLE_EQ(trimmed.score, 0.7);
  EXPECT_EQ(trimmed.lines, param.kept);
  EXPECT_EQ(trimmed.additions, param.additions);
  EXPECT_EQ(trimmed.deletions, param.deletions);
  EXPECT_EQ(trimmed.context_line_count, param.other_lines);
}

// With context 2 the windows are indices 1–6 and 7–10, so only " a" goes; with 1 they are 2–5 and
// 8–10. The maximum context keeps all eleven lines without wrapping. Lines starting "---" or "+++"
// count as changes, and empty lines as context. The "\" marker stays next to kept changes. With no
// change the first context_lines lines stay, so 0 leaves nothing, marker included.
INSTANTIATE_TEST_SUITE_P(
    Diff, DiffReduceContext,
    testing::Values(
        ReduceCase{"TwoLinesAroundEachChange", kTwoChanges, 2,
                   {" b", " c", "-d", "+e", " f", " g", " h", " i", "+j", " k"}, 2, 1, 7},
        ReduceCase{"OneLineAroundEachChange", kTwoChanges, 1, {" c", "-d", "+e", " f", " i", "+j", " k"}, 2, 1, 4},
        ReduceCase{"NoContext", kTwoChanges, 0, {"-d", "+e", "+j"}, 2, 1, 0},
        ReduceCase{"HugeContextKeepsEverything", kTwoChanges, std::numeric_limits<std::uint64_t>::max(), kTwoChanges,
                   2, 1, 8},
        ReduceCase{"NoNewlineMarkerIsAlwaysKept", {"-a", " b", " c", " d", "\\ No newline at end of file"}, 1,
                   {"-a", " b", "\\ No newline at end of file"}, 0, 1, 2},
        ReduceCase{"TripleSignLinesAreChanges", {" a", "--- x", " b", "+++ y"}, 0, {"--- x", "+++ y"}, 1, 1, 0},
        ReduceCase{"EmptyLinesAreContext", {"", "+x", "", ""}, 1, {"", "+x", ""}, 1, 0, 2},
        ReduceCase{"WithoutChangesTheFirstLinesStay", {" a", " b", " c"}, 2, {" a", " b"}, 0, 0, 2},
        ReduceCase{"WithoutChangesAndContextNothingStays", {" a", "\\ No newline at end of file"}, 0, {}, 0, 0, 0}),
    [](const testing::TestParamInfo<ReduceCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- the whole compressor

class RecordingSink final : public bd::EventSink {
 public:
  // Accepts every target and level, so nothing is filtered out before emit.
  bool enabled(std::string_view, bd::Level) const override { return true; }
  // Keeps only the latest event, overwriting the previous copies, and counts how many arrived.
  // Fields are stored as format_field text so the tests compare strings.
  void emit(std::string_view target, bd::Level level, std::string_view message,
            std::span<const bd::Field> fields) const override {
    this->target = target;
    this->level = level;
    this->message = message;
    this->fields.clear();
    for (const bd::Field& field : fields) this->fields.push_back(bd::format_field(field));
    ++events;
  }
  // These fields are mutable because emit is a const override.
  mutable std::string target;
  mutable bd::Level level = bd::Level::Debug;
  mutable std::string message;
  mutable std::vector<std::string> fields;
  mutable int events = 0;
};

// A new script with an executable mode, a file of five hunks, a binary file
// and a mode-only change: 70 lines, counting the empty one after the final
// newline.
constexpr std::string_view kMixedDiff =
    "diff --git a/a.sh b/a.sh\n"
    "new file mode 100755\n"
    "index 0000000..e69de29\n"
    "--- /dev/null\n"
    "+++ b/a.sh\n"
    "@@ -0,0 +1,3 @@\n"
    "+#!/bin/sh\n"
    "+set -e\n"
    "+make\n"
    "diff --git a/b.py b/b.py\n"
    "index 1111111..2222222 100644\n"
    "--- a/b.py\n"
    "+++ b/b.py\n"
    "@@ -1,8 +1,9 @@\n"
    " a1\n a2\n a3\n a4\n+a_new\n a5\n a6\n a7\n a8\n"
    "@@ -21,8 +22,9 @@\n"
    " b1\n b2\n b3\n b4\n+b_new\n b5\n b6\n b7\n b8\n"
    "@@ -41,8 +43,9 @@\n"
    " c1\n c2\n c3\n c4\n+fix(c)\n c5\n c6\n c7\n c8\n"
    "@@ -61,8 +64,9 @@\n"
    " d1\n d2\n d3\n d4\n+d_new\n d5\n d6\n d7\n d8\n"
    "@@ -81,8 +85,9 @@\n"
    " e1\n e2\n e3\n e4\n+e_new\n e5\n e6\n e7\n e8\n"
    "diff --git a/c.png b/c.png\n"
    "index 3333333..4444444 100644\n"
    "Binary files a/c.png and b/c.png differ\n"
    "diff --git a/d.sh b/d.sh\n"
    "old mode 100644\n"
    "new mode 100755\n";

// The most changed file first; its middle hunk with "fix" beats the others.
constexpr std::string_view kMixedDiffShortened =
    "diff --git a/b.py b/b.py\n"
    "--- a/b.py\n"
    "+++ b/b.py\n"
    "@@ -1,8 +1,9 @@\n"
    " a3\n a4\n+a_new\n a5\n a6\n"
    "@@ -41,8 +43,9 @@\n"
    " c3\n c4\n+fix(c)\n c5\n c6\n"
    "@@ -81,8 +85,9 @@\n"
    " e3\n e4\n+e_new\n e5\n e6\n"
    "diff --git a/a.sh b/a.sh\n"
    "new file mode 100644\n"
    "--- /dev/null\n"
    "+++ b/a.sh\n"
    "@@ -0,0 +1,3 @@\n"
    "+#!/bin/sh\n"
    "+set -e\n"
    "+make\n"
    "diff --git a/c.png b/c.png\n"
    "Binary files differ\n"
    "[3 files changed, +8 -0 lines, 2 hunks omitted]";

// Caps output at three files and three hunks per file; the rest stays default, including the
// two-line context visible in the expected kept hunks.
dc::DiffCompressorConfig mixed_diff_config(const bd::EventSink* sink) {
  dc::DiffCompressorConfig config;
  config.max_files = 3;
  config.max_hunks_per_file = 3;
  config.event_sink = sink;
  return config;
}

// d.sh, with only a mode change, is the file cut by max_files, and b.py, with five additions,
// comes first. Of b.py's five hunks, the first and last stay, plus the middle one whose "fix"
// raises its score, each trimmed to two lines around its change. Index lines go, a.sh's mode is
// written as 100644, and the binary line loses its paths. The summary's +8 is b.py's five
// additions plus a.sh's three, dropped hunks included.
TEST(DiffCompressor, ShortensFilesHunksContextAndHeaders) {
  const dc::DiffCompressionResult result =
      dc::DiffCompressor(mixed_diff_config(nullptr)).compress_with_store(kMixedDiff, "");
  EXPECT_EQ(result.compressed, kMixedDiffShortened);
  EXPECT_EQ(result.original_line_count, 70u);
  // b.py gives 21 lines (three file lines plus three hunks of six), a.sh 8, c.png 2, and the
  // summary 1, for 32 in all.
  EXPECT_EQ(result.compressed_line_count, 32u);
  EXPECT_EQ(result.files_affected, 3u);
  EXPECT_EQ(result.additions, 8u);
  EXPECT_EQ(result.deletions, 0u);
  EXPECT_EQ(result.hunks_kept, 4u);
  EXPECT_EQ(result.hunks_removed, 2u);
  // No key, since enable_ccr is off by default, as the skip reason "ccr disabled" in the next test
  // shows.
  EXPECT_FALSE(result.cache_key);
}

TEST(DiffCompressor, ReportsWhatItChanged) {
  const dc::DiffCompressorStats stats =
      dc::DiffCompressor(mixed_diff_config(nullptr)).compress_with_store(kMixedDiff, "").stats;
  // d.sh changes only its mode: with no "---"/"+++" lines it is named by its
  // "diff --git" line.
  EXPECT_EQ(stats.dropped_files, std::vector<std::string>{"diff --git a/d.sh b/d.sh"});
  using Normalization = std::pair<std::string, std::string>;
  // The pair maps the file's name, built from its ---/+++ lines, to the mode line as it stood in
  // the input.
  EXPECT_EQ(stats.file_mode_normalizations,
            (std::vector<Normalization>{{"--- /dev/null -> +++ b/a.sh", "new file mode 100755"}}));
  EXPECT_EQ(stats.binary_files_simplified, std::vector<std::string>{"Binary files a/c.png and b/c.png differ"});
  EXPECT_EQ(stats.ccr_skip_reason, "ccr disabled");
  EXPECT_EQ(stats.input_lines, 70u);
  EXPECT_EQ(stats.output_lines, 32u);
  EXPECT_DOUBLE_EQ(stats.compression_ratio, 32.0 / 70.0);
  EXPECT_EQ(stats.files_total, 4u);
  EXPECT_EQ(stats.files_kept, 3u);
  EXPECT_EQ(stats.hunks_total, 6u);
  EXPECT_EQ(stats.hunks_kept, 4u);
  EXPECT_EQ(stats.hunks_dropped, 2u);
  // Keyed by the same ---/+++ name, and only files that lost hunks appear.
  EXPECT_EQ(stats.dropped_hunks_per_file, (std::map<std::string, std::uint64_t>{{"--- a/b.py -> +++ b/b.py", 2}}));
  // 40 is eight context lines in each of b.py's five hunks, since a.sh has none. The three kept
  // hunks keep four each, 12, and the 28 trimmed is the difference, dropped hunks included.
  EXPECT_EQ(stats.total_context_lines, 40u);
  EXPECT_EQ(stats.kept_context_lines, 12u);
  EXPECT_EQ(stats.context_lines_trimmed, 28u);
  // Kept size is measured after trimming (5 lines), dropped size on the untrimmed hunk (9 lines).
  EXPECT_EQ(stats.largest_hunk_kept_lines, 5u);
  EXPECT_EQ(stats.largest_hunk_dropped_lines, 9u);
  EXPECT_FALSE(stats.cache_key_emitted);
}

TEST(DiffCompressor, EmitsOneFinishedEventWithItsFieldsInOrder) {
  const RecordingSink sink;
  dc::DiffCompressor(mixed_diff_config(&sink)).compress_with_store(kMixedDiff, "");
  ASSERT_EQ(sink.events, 1);
  // The target is checked as the exact full string.
  EXPECT_EQ(sink.target, "tolvane_tool_compress_core::brevault_port::transforms::diff_compressor");
  EXPECT_EQ(sink.level, bd::Level::Info);
  EXPECT_EQ(sink.message, "diff_compressor finished");
  ASSERT_EQ(sink.fields.size(), 17u);
  // The ratio and the duration are checked by name only.
  std::vector<std::string> fields = sink.fields;
  fields[2] = fields[2].substr(0, fields[2].find('='));
  fields[13] = fields[13].substr(0, fields[13].find('='));
  EXPECT_EQ(fields, (std::vector<std::string>{
                             "input_lines=70", "output_lines=32", "compression_ratio", "files_total=4",
                             "files_kept=3", "files_dropped=1", "hunks_total=6", "hunks_kept=4", "hunks_dropped=2",
                             "context_lines_trimmed=28", "largest_hunk_kept_lines=5",
                             "largest_hunk_dropped_lines=9", "parse_warnings=0", "processing_duration_us",
                             "cache_key_emitted=false", "file_mode_normalizations=1", "binary_files_simplified=1"}));
}

struct PassThroughCase {
  const char* name;
  std::string content;
  std::string_view reason;
};

class DiffCompressorPassThrough : public testing::TestWithParam<PassThroughCase> {};

TEST_P(DiffCompressorPassThrough, ReturnsTheInputUnchanged) {
  const RecordingSink sink;
  dc::DiffCompressorConfig config;
  config.event_sink = &sink;
  const dc::DiffCompressionResult result = dc::DiffCompressor(config).compress_with_store(GetParam().content, "");
  // Lines are newlines plus one, because the trailing newline leaves an empty last line: "diff
  // --git" plus 47 "+x" lines gives 49.
  const std::uint64_t lines = static_cast<std::uint64_t>(std::count(GetParam().content.begin(),
                                                                    GetParam().content.end(), '\n')) + 1;
  EXPECT_EQ(result.compressed, GetParam().content);
  EXPECT_EQ(result.original_line_count, lines);
  EXPECT_EQ(result.compressed_line_count, lines);
  EXPECT_EQ(result.files_affected, 0u);
  EXPECT_EQ(result.hunks_kept, 0u);
  // Even pass-through inputs report a reason and still send exactly one event to the sink.
  EXPECT_EQ(result.stats.ccr_skip_reason, GetParam().reason);
  EXPECT_DOUBLE_EQ(result.stats.compression_ratio, 1.0);
  EXPECT_EQ(result.stats.files_total, 0u);
  EXPECT_EQ(sink.events, 1);
}

// Every copy ends with a newline, so the result always ends in "\n".
std::string repeated(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text.append(line).append("\n");
  return text;
}

// 49 lines fall under the default min_lines_for_ccr. The second input is 64 lines, long enough,
// but it has no "diff --git" header, so no file section is parsed.
INSTANTIATE_TEST_SUITE_P(
    Diff, DiffCompressorPassThrough,
    testing::Values(
        PassThroughCase{"ShortInput", "diff --git a/x b/x\n" + repeated("+x", 47), "input below min_lines_for_ccr"},
        PassThroughCase{"NoFileSection", "--- a/x\n+++ b/x\n@@ -1,60 +1,60 @@\n" + repeated("-x", 60),
                        "no diff sections parsed"}),
    [](const testing::TestParamInfo<PassThroughCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- retrieval key

// 11 lines that shrink to 5 without context.
constexpr std::string_view kShortDiff = "diff --git a/a b/a\n@@ -1,9 +1,9 @@\n 1\n 2\n 3\n 4\n-5\n+6\n 7\n 8\n 9";

struct RetrievalCase {
  const char* name;
  bool enable_ccr;
  double ratio_threshold;
  std::optional<std::string> cache_key;
  std::optional<std::string> skip_reason;
};

class DiffRetrievalKey : public testing::TestWithParam<RetrievalCase> {};

TEST_P(DiffRetrievalKey, IsMadeOnlyWhenEnabledAndWorthIt) {
  const RetrievalCase& param = GetParam();
  dc::DiffCompressorConfig config;
  // Zero context leaves only -5 and +6 of the hunk body, so 11 input lines become 5 with the two
  // header lines and the summary.
  config.context_lines = 0;
  // Lifts the line minimum so the 11-line input is not passed through.
  config.min_lines_for_ccr = 0;
  config.enable_ccr = param.enable_ccr;
  config.ccr_ratio_threshold = param.ratio_threshold;
  const dc::DiffCompressionResult result = dc::DiffCompressor(config).compress_with_store(kShortDiff, "");
  std::string expected = "diff --git a/a b/a\n@@ -1,9 +1,9 @@\n-5\n+6\n[1 files changed, +1 -1 lines]";
  // The key line follows the summary but is not counted: compressed_line_count stays 5 either way.
  if (param.cache_key) expected += "\n[11 lines compressed to 5. Retrieve full diff: hash=" + *param.cache_key + "]";
  EXPECT_EQ(result.compressed, expected);
  EXPECT_EQ(result.compressed_line_count, 5u);
  EXPECT_EQ(result.cache_key, param.cache_key);
  EXPECT_EQ(result.stats.cache_key_emitted, param.cache_key.has_value());
  // The reason is unset exactly when a key is emitted.
  EXPECT_EQ(result.stats.ccr_skip_reason, param.skip_reason);
}

// 5 / 11 ≈ 0.4545 is shown as 0.455. It is under 0.8, so a key is made, but over 0.45, so none is;
// disabling wins regardless of ratio.
INSTANTIATE_TEST_SUITE_P(
    Diff, DiffRetrievalKey,
    testing::Values(
        // The key is the start of the MD5 digest of the whole input.
        RetrievalCase{"KeyOfTheInput", true, 0.8, "5baf5d582ba5c7ac1e256e00", std::nullopt},
        RetrievalCase{"RatioAboveThreshold", true, 0.45, std::nullopt, "compression ratio 0.455 above threshold 0.450"},
        RetrievalCase{"Disabled", false, 0.8, std::nullopt, "ccr disabled"}),
    [](const testing::TestParamInfo<RetrievalCase>& info) { return info.param.name; });

}  // namespace
