// The switches `compress()` turns on: plain unified diffs, header lines as
// given, and a summary and closing lines that account for everything left
// out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/text/lines.h"
#include "brevault_port/transforms/diff_compressor/diff_compressor.h"
#include "brevault_port/transforms/diff_compressor/diff_parser.h"

namespace dc = brevault_port::transforms::diff_compressor;

namespace {

// Splits on line feeds and parses with DiffParseOptions{true}, the setting the plain unified tests
// below rely on.
dc::ParsedDiff parse_plain(std::string_view text) {
  const std::vector<std::string_view> lines = brevault_port::text::newline_pieces(text);
  return dc::parse_diff(lines, dc::DiffParseOptions{true});
}

// Turns on the three switches compress() uses and leaves every other limit at its default.
dc::DiffCompressorConfig switched_on() {
  dc::DiffCompressorConfig config;
  config.plain_unified = true;
  config.verbatim_headers = true;
  config.announce_omissions = true;
  return config;
}

// A removed line "-- x" and an added line "++ y" look like file headers;
// the hunk's counts tell them apart.
constexpr std::string_view kGnuDiff =
    "--- old/a.txt\t2024-05-01 10:00:00.000000000 +0200\n"
    "+++ new/a.txt\t2024-05-01 10:05:00.000000000 +0200\n"
    "@@ -1,3 +1,3 @@\n"
    " keep\n"
    "--- x\n"
    "+++ y\n"
    " end\n"
    "--- old/b.txt\t2024-05-01 10:00:00.000000000 +0200\n"
    "+++ new/b.txt\t2024-05-01 10:05:00.000000000 +0200\n"
    "@@ -1 +1 @@\n"
    "-b\n"
    "+B\n"
    "\\ No newline at end of file\n";

TEST(DiffPlainUnified, SectionsStartAtOldAndNewLinesAndHunksEndAtTheirCounts) {
  const dc::ParsedDiff diff = parse_plain(kGnuDiff);
  ASSERT_EQ(diff.files.size(), 2u);
  EXPECT_EQ(diff.files[0].header, "");
  EXPECT_EQ(diff.files[0].old_file_line, "--- old/a.txt\t2024-05-01 10:00:00.000000000 +0200");
  ASSERT_EQ(diff.files[0].hunks.size(), 1u);
  EXPECT_EQ(diff.files[0].hunks[0].deletions, 1u);
  EXPECT_EQ(diff.files[0].hunks[0].additions, 1u);
  ASSERT_EQ(diff.files[1].hunks.size(), 1u);
  EXPECT_EQ(diff.files[1].hunks[0].lines.back(), "\\ No newline at end of file");
}

// The "Only in" line before the first section is preamble, and each "diff -ru" line heads its
// section. "@@ -1 +1,2 @@" takes " c" on both sides plus "+d", giving 1 addition.
TEST(DiffPlainUnified, RecursiveDiffCommandLinesOpenSections) {
  const dc::ParsedDiff diff = parse_plain(
      "Only in old: gone.txt\n"
      "diff -ru old/a.c new/a.c\n--- old/a.c\t2024-01-01\n+++ new/a.c\t2024-01-02\n@@ -1 +1 @@\n-a\n+b\n"
      "diff -ru old/b.c new/b.c\n--- old/b.c\t2024-01-01\n+++ new/b.c\t2024-01-02\n@@ -1 +1,2 @@\n c\n+d\n");
  ASSERT_EQ(diff.files.size(), 2u);
  EXPECT_EQ(diff.preamble, std::vector<std::string_view>{"Only in old: gone.txt"});
  EXPECT_EQ(diff.files[0].header, "diff -ru old/a.c new/a.c");
  EXPECT_EQ(diff.files[1].header, "diff -ru old/b.c new/b.c");
  EXPECT_EQ(diff.files[1].new_file_line, "+++ new/b.c\t2024-01-02");
  EXPECT_EQ(diff.files[1].hunks[0].additions, 1u);
}

// For git diffs the switch must not change section count, headers, old file lines or hunk counts.
TEST(DiffPlainUnified, GitDiffsParseAsWithoutTheSwitch) {
  const std::string_view git =
      "diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-a\n+b\n c\n"
      "diff --git a/y b/y\nnew file mode 100755\n--- /dev/null\n+++ b/y\n@@ -0,0 +1 @@\n+z\n";
  const std::vector<std::string_view> lines = brevault_port::text::newline_pieces(git);
  const dc::ParsedDiff plain = dc::parse_diff(lines, dc::DiffParseOptions{true});
  const dc::ParsedDiff standard = dc::parse_diff(lines);
  ASSERT_EQ(plain.files.size(), standard.files.size());
  for (std::size_t i = 0; i < plain.files.size(); ++i) {
    EXPECT_EQ(plain.files[i].header, standard.files[i].header);
    EXPECT_EQ(plain.files[i].old_file_line, standard.files[i].old_file_line);
    EXPECT_EQ(plain.files[i].hunks.size(), standard.files[i].hunks.size());
  }
}

// `files` sections of one hunk each; file i changes i + 1 lines.
std::string many_files(int files) {
  std::string text;
  for (int f = 0; f < files; ++f) {
    // File f gets a hunk header claiming f + 1 old lines and 1 new, then f + 1 "-old" lines and
    // one "+new"; for f = 2 that is "@@ -1,3 +1,1 @@" with three deletions.
    const std::string name = "src/file_" + std::to_string(f) + ".c";
    text += "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/" + name + "\n";
    text += "@@ -1," + std::to_string(f + 1) + " +1,1 @@\n";
    for (int i = 0; i <= f; ++i) text += "-old " + std::to_string(i) + "\n";
    text += "+new\n";
  }
  return text;
}

TEST(DiffAnnouncedOmissions, SummaryCountsTheWholeInputAndNamesTheFilesLeftOut) {
  dc::DiffCompressorConfig config = switched_on();
  config.max_files = 3;
  config.named_omissions = 2;
  const std::string text = many_files(6);
  // max_files 3 keeps the three most-changed files, 5, 4 and 3; the omitted files 0 to 2 total +3
  // -6. named_omissions 2 names the two largest of them and counts file_0 as "1 more file".
  const std::string out = dc::DiffCompressor(config).compress_with_store(text, "").compressed;
  // Deletions 1 + 2 + ... + 6 = 21, one addition per file.
  EXPECT_NE(out.find("\n[6 files changed, +6 -21 lines]\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("[... 3 files omitted (+3 -6 lines): src/file_2.c (+1 -3), src/file_1.c (+1 -2) and 1 more "
                            "file]"))
      << out;
}

TEST(DiffAnnouncedOmissions, NamesTheFilesWhoseHunksWereLeftOut) {
  dc::DiffCompressorConfig config = switched_on();
  config.max_hunks_per_file = 2;
  std::string text = "diff --git a/big.c b/big.c\n--- a/big.c\n+++ b/big.c\n";
  for (int h = 0; h < 5; ++h) text += "@@ -" + std::to_string(10 * h + 1) + ",1 +" + std::to_string(10 * h + 1) + ",1 @@\n-x\n+y\n";
  text += std::string(60, '\n');
  const std::string out = dc::DiffCompressor(config).compress_with_store(text, "").compressed;
  EXPECT_TRUE(out.ends_with("[1 files changed, +5 -5 lines, 3 hunks omitted]\n"
                            "[... 3 hunks omitted (+3 -3 lines): big.c (3 hunks, +3 -3)]"))
      << out;
}

TEST(DiffVerbatimHeaders, ModeAndBinaryLinesAreWrittenAsGiven) {
  std::string text =
      "diff --git a/run.sh b/run.sh\nnew file mode 100755\n--- /dev/null\n+++ b/run.sh\n@@ -0,0 +1 @@\n+echo\n"
      "diff --git a/logo.png b/logo.png\nBinary files a/logo.png and b/logo.png differ\n";
  text += std::string(60, '\n');
  // With verbatim headers the "100755" mode and the full Binary line stay as written. The default
  // config writes "new file mode 100644" and the short "Binary files differ" instead.
  const std::string verbatim = dc::DiffCompressor(switched_on()).compress_with_store(text, "").compressed;
  EXPECT_NE(verbatim.find("\nnew file mode 100755\n"), std::string::npos);
  EXPECT_NE(verbatim.find("\nBinary files a/logo.png and b/logo.png differ\n"), std::string::npos);
  const std::string normalised = dc::DiffCompressor(dc::DiffCompressorConfig{}).compress_with_store(text, "").compressed;
  EXPECT_NE(normalised.find("\nnew file mode 100644\n"), std::string::npos);
  EXPECT_NE(normalised.find("\nBinary files differ\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(DiffAnnouncedOmissions, CountsLinesOfFileSectionsThatAreKeptNowhere) {
  std::string text =
      "diff -ru old/a.c new/a.c\n--- old/a.c\t2024-01-01\n+++ new/a.c\t2024-01-02\n@@ -1 +1 @@\n-a\n+b\n"
      "Only in new: added.c\n"
      "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\nindex 1..2\n";
  text += std::string(60, '\n');
  // The closing line must report the same count, 3, that the parser keeps in unplaced_lines.
  const std::string out = dc::DiffCompressor(switched_on()).compress_with_store(text, "").compressed;
  EXPECT_TRUE(out.ends_with("\n[... 3 other lines omitted]")) << out;
  EXPECT_EQ(parse_plain(text).unplaced_lines, 3u);
}

}  // namespace

namespace {

// Two commits of `git log -p`: the first changes two hunks of one file and
// adds an image, the second's header follows it.
constexpr std::string_view kGitLog =
    "commit 1111111111111111111111111111111111111111\n"
    "Author: A <a@example.com>\n"
    "\n"
    "    Refund on timeout\n"
    "\n"
    "diff --git a/pay.c b/pay.c\n"
    "--- a/pay.c\n"
    "+++ b/pay.c\n"
    "@@ -1,2 +1,2 @@\n"
    " int pay(void) {\n"
    "-  return 0;\n"
    "+  return refund();\n"
    "@@ -9 +9 @@\n"
    "-old\n"
    "+new\n"
    "diff --git a/logo.png b/logo.png\n"
    "Binary files a/logo.png and b/logo.png differ\n"
    "commit 2222222222222222222222222222222222222222\n"
    "Author: B <b@example.com>\n"
    "\n"
    "    Rename the helper\n"
    "\n"
    "diff --git a/util.c b/util.c\n"
    "--- a/util.c\n"
    "+++ b/util.c\n"
    "@@ -1 +1 @@\n"
    "-int helper;\n"
    "+int assist;\n"
    "Only in new: notes.txt\n"
    "\n";

// Plain unified parsing plus keep_lines_between_sections, so text between sections becomes the
// next file's leading_lines.
dc::ParsedDiff parse_between(std::string_view text) {
  const std::vector<std::string_view> lines = brevault_port::text::newline_pieces(text);
  dc::DiffParseOptions options;
  options.plain_unified = true;
  options.keep_lines_between_sections = true;
  return dc::parse_diff(lines, options);
}

TEST(DiffLinesBetweenSections, ACommitHeaderLeadsItsFirstFileAndHunksStayWhole) {
  // The five lines of the first commit header become preamble; the sections are pay.c, logo.png
  // and util.c, and the trailing "Only in" line follows the last section.
  const dc::ParsedDiff diff = parse_between(kGitLog);
  ASSERT_EQ(diff.files.size(), 3u);
  EXPECT_EQ(diff.preamble.size(), 5u);
  EXPECT_EQ(diff.files[0].hunks.size(), 2u);  // the second hunk header is no line between sections
  EXPECT_TRUE(diff.files[1].is_binary);
  EXPECT_EQ(diff.files[2].leading_lines,
            (std::vector<std::string_view>{"commit 2222222222222222222222222222222222222222",
                                           "Author: B <b@example.com>", "", "    Rename the helper", ""}));
  // The blank piece after the final line feed is not kept.
  EXPECT_EQ(diff.trailing_lines, std::vector<std::string_view>{"Only in new: notes.txt"});
  EXPECT_EQ(diff.unplaced_lines, 0u);
  // Without keep_lines_between_sections the second commit header is not attached to util.c.
  EXPECT_TRUE(parse_plain(kGitLog).files[2].leading_lines.empty());
}

TEST(DiffLinesBetweenSections, EveryCommitHeaderIsWrittenWhereItStood) {
  dc::DiffCompressorConfig config = switched_on();
  config.keep_lines_between_sections = true;
  config.min_lines_for_ccr = 1;
  config.max_files = 1;  // only pay.c, the most changed file
  // util.c is dropped, yet its commit header is still written. The trailing "Only in" line is
  // followed directly by the bracketed summary, and the omissions line names util.c and logo.png.
  const std::string out = dc::DiffCompressor(config).compress_with_store(kGitLog, "").compressed;
  const std::size_t second_commit = out.find("\ncommit 2222222222222222222222222222222222222222\n");
  ASSERT_NE(second_commit, std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("commit 1111111111111111111111111111111111111111\n")) << out;
  // pay.c is kept under its own commit.
  EXPECT_LT(out.find("diff --git a/pay.c b/pay.c"), second_commit);
  EXPECT_EQ(out.find("diff --git a/util.c"), std::string::npos);
  EXPECT_NE(out.find("\nOnly in new: notes.txt\n["), std::string::npos) << out;
  EXPECT_NE(out.find("[... 2 files omitted (+1 -1 lines): util.c (+1 -1), logo.png (+0 -0)]"), std::string::npos)
      << out;
}

TEST(DiffHunkLineBudget, HunksPastTheBudgetAreLeftOutAndCounted) {
  dc::DiffCompressorConfig config = switched_on();
  config.min_lines_for_ccr = 1;
  config.keep_lines_between_sections = true;
  // pay.c's first hunk (3 lines) is offered first, then util.c's (2 lines);
  // pay.c's second hunk (2 lines) no longer fits.
  config.max_hunk_lines_total = 5;
  const std::string out = dc::DiffCompressor(config).compress_with_store(kGitLog, "").compressed;
  EXPECT_NE(out.find("+  return refund();\n"), std::string::npos) << out;
  EXPECT_NE(out.find("+int assist;\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("+new\n"), std::string::npos) << out;
  // The totals still count all 3 files, +3 -3: pay.c +2 -2 and util.c +1 -1, although pay.c's
  // second hunk is left out.
  EXPECT_NE(out.find("[3 files changed, +3 -3 lines, 1 hunks omitted]"), std::string::npos) << out;
  EXPECT_NE(out.find("[... 1 hunk omitted (+1 -1 lines): pay.c (1 hunk, +1 -1)]"), std::string::npos) << out;
}

TEST(DiffLongLines, KeptHunkLinesAreCutAtACharacterBoundaryWithTheRestCounted) {
  dc::DiffCompressorConfig config = switched_on();
  config.min_lines_for_ccr = 1;
  config.max_line_bytes = 40;
  // "é" takes two bytes, the 40th and 41st: the cut comes before it.
  const std::string added = "+" + std::string(38, 'x') + "é" + std::string(100, 'y');
  const std::string text = "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-short\n" + added + "\n";
  const std::string out = dc::DiffCompressor(config).compress_with_store(text, "").compressed;
  // max_line_bytes counts the leading "+": "+" and 38 x make 39 bytes, "é" would fill bytes 40 and
  // 41, so the line stops there, and its 2 bytes plus the 100 y are reported as 102 more bytes.
  EXPECT_NE(out.find("\n-short\n+" + std::string(38, 'x') + "[... 102 more bytes]\n"), std::string::npos) << out;
}

}  // namespace
