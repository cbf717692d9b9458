/*
 * Tests parse_diff by rendering each parse as labelled text, one line per element: preamble lines,
 * then for each file its header, old and new file lines, extra header lines, mode and binary
 * lines, flags, and each hunk with its counts and lines. Text is split with newline_pieces and
 * each table case compares one whole string. A second table checks extract_line_number, which
 * reads a hunk header's new start line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "brevault_port/text/lines.h"
#include "brevault_port/transforms/diff_compressor/diff_parser.h"

namespace dc = brevault_port::transforms::diff_compressor;

namespace {

// One line per parsed element, so that a whole parse reads as one expected
// text in the tables below.
std::string outline(const dc::ParsedDiff& parsed) {
  std::string out;
  const auto add = [&out](std::string_view label, std::string_view text) {
    out.append(label).append(text).append("\n");
  };
  for (const std::string_view line : parsed.preamble) add("preamble: ", line);
  for (const dc::DiffFile& file : parsed.files) {
    add("file: ", file.header);
    // Old and new file lines print only when non-empty; the mode and binary lines print only when
    // their optionals hold a value.
    if (!file.old_file_line.empty()) add("  old: ", file.old_file_line);
    if (!file.new_file_line.empty()) add("  new: ", file.new_file_line);
    for (const std::string_view line : file.extra_header_lines) add("  extra: ", line);
    if (file.new_file_mode_line) add("  new mode: ", *file.new_file_mode_line);
    if (file.deleted_file_mode_line) add("  deleted mode: ", *file.deleted_file_mode_line);
    if (file.binary_line) add("  binary: ", *file.binary_line);
    // Flags print together on one line, and only when at least one is set.
    std::string flags;
    if (file.is_new_file) flags += " new";
    if (file.is_deleted) flags += " deleted";
    if (file.is_rename) flags += " rename";
    if (file.is_binary) flags += " binary";
    if (!flags.empty()) add("  flags:", flags);
    for (const dc::DiffHunk& hunk : file.hunks) {
      add("  hunk: ", hunk.header);
      // Rendered as "+additions -deletions =context", so "+2 -1 =3" means two added, one removed,
      // three context.
      add("    counts: ", "+" + std::to_string(hunk.additions) + " -" + std::to_string(hunk.deletions) + " =" +
                            std::to_string(hunk.context_line_count));
      for (const std::string_view line : hunk.lines) add("    | ", line);
    }
  }
  return out;
}

std::string outline_of(std::string_view text) {
  // A trailing newline leaves a final empty piece, seen as the last "preamble: " or "| " in
  // expected texts.
  const std::vector<std::string_view> lines = brevault_port::text::newline_pieces(text);
  return outline(dc::parse_diff(lines));
}

struct ParseCase {
  const char* name;
  std::string_view diff;
  std::string_view expected;
};

class DiffParserCases : public testing::TestWithParam<ParseCase> {};

// Inside a hunk, "+" (or "++" in combined hunks) counts as an addition, "-" as a deletion, and " "
// or empty as context. "---"/"+++" lines, the "\" marker and "~other" are kept but counted as
// none: the q.sql hunk's =1 is only its trailing empty line.
TEST_P(DiffParserCases, ParsesIntoPreambleFilesAndHunks) {
  // Between a file header and its first hunk, empty lines, index and mode lines, "--- plain",
  // rejected hunk headers and stray lines such as "+stray" are discarded.
  EXPECT_EQ(outline_of(GetParam().diff), GetParam().expected);
}

// Only "diff --git a/… b/…", "diff --combined" and "diff --cc" with a name open a file; all before
// stays preamble. Repeated mode, old or new lines keep the last, and copies set the rename flag
// too. A hunk header needs as many ranges as leading "@" signs, each numeric. One trailing "\r" is
// looked past, so "\r\r" hides "--- /dev/null".
INSTANTIATE_TEST_SUITE_P(
    Diff, DiffParserCases,
    testing::Values(
        ParseCase{"PlainUnifiedDiffIsAllPreamble",
                  "--- a/x.py\n+++ b/x.py\n@@ -1 +1 @@\n-a\n+b",
                  "preamble: --- a/x.py\npreamble: +++ b/x.py\npreamble: @@ -1 +1 @@\npreamble: -a\npreamble: +b\n"},
        ParseCase{"CommitMessageBeforeTheFirstFileStaysInThePreamble",
                  "commit 1a2b\nAuthor: Ann <a@x>\n\n    Fix rounding\n\ndiff --git a/m.py b/m.py\n",
                  "preamble: commit 1a2b\npreamble: Author: Ann <a@x>\npreamble: \npreamble:     Fix rounding\n"
                  "preamble: \nfile: diff --git a/m.py b/m.py\n"},
        ParseCase{"GitCombinedAndCcHeadersOpenFiles",
                  "diff --git a/a b/a\ndiff --combined b.c\ndiff --cc c.c\n",
                  "file: diff --git a/a b/a\nfile: diff --combined b.c\nfile: diff --cc c.c\n"},
        ParseCase{"IncompleteFileHeadersAreNotHeaders",
                  "diff --git a/only\ndiff --cc \ndiff -u a b\n",
                  "preamble: diff --git a/only\npreamble: diff --cc \npreamble: diff -u a b\npreamble: \n"},
        ParseCase{"HeaderLinesAreStoredAndFlagged",
                  "diff --git a/old.c b/new.c\nsimilarity index 90%\nrename from old.c\nrename to new.c\n"
                  "diff --git a/n b/n\nnew file mode 100755\nnew file mode 100644\n"
                  "diff --git a/d b/d\ndeleted file mode 100644\n"
                  "diff --git a/c b/k\ncopy from c\ncopy to k\ndissimilarity index 60%\n"
                  "diff --git a/i.png b/i.png\nBinary files a/i.png and b/i.png differ",
                  "file: diff --git a/old.c b/new.c\n  extra: similarity index 90%\n  extra: rename from old.c\n"
                  "  extra: rename to new.c\n  flags: rename\n"
                  "file: diff --git a/n b/n\n  new mode: new file mode 100644\n  flags: new\n"
                  "file: diff --git a/d b/d\n  deleted mode: deleted file mode 100644\n  flags: deleted\n"
                  "file: diff --git a/c b/k\n  extra: copy from c\n  extra: copy to k\n  extra: dissimilarity index 60%\n"
                  "  flags: rename\n"
                  "file: diff --git a/i.png b/i.png\n  binary: Binary files a/i.png and b/i.png differ\n  flags: binary\n"},
        ParseCase{"OldAndNewFileLinesTheLastOneWins",
                  "diff --git a/x b/x\n--- a/first\n--- a/x\n+++ /dev/null\n--- plain\n",
                  "file: diff --git a/x b/x\n  old: --- a/x\n  new: +++ /dev/null\n"},
        ParseCase{"IndexAndModeLinesAreDropped",
                  "diff --git a/s.sh b/s.sh\nold mode 100644\nnew mode 100755\nindex 83db48f..bf269f4\n"
                  "--- a/s.sh\n+++ b/s.sh\n",
                  "file: diff --git a/s.sh b/s.sh\n  old: --- a/s.sh\n  new: +++ b/s.sh\n"},
        ParseCase{"TwoThreeAndFourWayHunkHeaders",
                  "diff --cc m.c\n@@ -1,3 +1,4 @@ int main()\n x\n@@@ -1,2 -1,2 +1,3 @@@\n++a\n"
                  "@@@@ -1 -1 -1 +1 @@@@\n@@ -7 +7 @@",
                  "file: diff --cc m.c\n  hunk: @@ -1,3 +1,4 @@ int main()\n    counts: +0 -0 =1\n    |  x\n"
                  "  hunk: @@@ -1,2 -1,2 +1,3 @@@\n    counts: +1 -0 =0\n    | ++a\n"
                  "  hunk: @@@@ -1 -1 -1 +1 @@@@\n    counts: +0 -0 =0\n"
                  "  hunk: @@ -7 +7 @@\n    counts: +0 -0 =0\n"},
        ParseCase{"HunkHeadersWithTheWrongNumberOfRangesAreNotHeaders",
                  "diff --git a/x b/x\n@@@ -1 +1 @@@\n@@ -1 -1 +1 @@\n@@ -a +1 @@\n",
                  "file: diff --git a/x b/x\n"},
        ParseCase{"HunkLinesAreCounted",
                  "diff --git a/x b/x\n@@ -1,4 +1,4 @@\n ctx\n\n-gone\n+new\n+also\n\\ No newline at end of file\n"
                  "~other\n",
                  "file: diff --git a/x b/x\n  hunk: @@ -1,4 +1,4 @@\n    counts: +2 -1 =3\n    |  ctx\n    | \n"
                  "    | -gone\n    | +new\n    | +also\n    | \\ No newline at end of file\n    | ~other\n    | \n"},
        ParseCase{"NextFileHeaderClosesTheHunk",
                  "diff --git a/x b/x\n@@ -1 +1 @@\n-a\ndiff --git a/y b/y\n+stray\n",
                  "file: diff --git a/x b/x\n  hunk: @@ -1 +1 @@\n    counts: +0 -1 =0\n    | -a\n"
                  "file: diff --git a/y b/y\n"},
        // A removed line "-- a/..." or an added line "++ b/..." reads like a
        // file line; inside a hunk it stays a hunk line.
        ParseCase{"FileLinesInsideAHunkAreHunkLines",
                  "diff --git a/q.sql b/q.sql\n--- a/q.sql\n+++ b/q.sql\n@@ -1,3 +1,3 @@\n--- a/comment\n"
                  "+++ b/comment\n--- /dev/null\n+++ /dev/null\n",
                  "file: diff --git a/q.sql b/q.sql\n  old: --- a/q.sql\n  new: +++ b/q.sql\n"
                  "  hunk: @@ -1,3 +1,3 @@\n    counts: +0 -0 =1\n    | --- a/comment\n    | +++ b/comment\n"
                  "    | --- /dev/null\n    | +++ /dev/null\n    | \n"},
        ParseCase{"FileLinesOfTheNextFileAreReadAgain",
                  "diff --git a/x b/x\n@@ -1 +1 @@\n-a\ndiff --git a/y b/y\n--- a/y\n+++ b/y\n",
                  "file: diff --git a/x b/x\n  hunk: @@ -1 +1 @@\n    counts: +0 -1 =0\n    | -a\n"
                  "file: diff --git a/y b/y\n  old: --- a/y\n  new: +++ b/y\n"},
        // CRLF diffs: the patterns look past one trailing "\r", the lines
        // keep it.
        ParseCase{"CarriageReturnsDoNotHideHeaderLines",
                  "diff --git a/n b/n\r\nnew file mode 100644\r\n--- /dev/null\r\n+++ b/n\r\n@@ -0,0 +1 @@\r\n+x\r\n"
                  "diff --git a/p b/p\r\nBinary files /dev/null and b/p differ\r\n",
                  "file: diff --git a/n b/n\r\n  old: --- /dev/null\r\n  new: +++ b/n\r\n"
                  "  new mode: new file mode 100644\r\n  flags: new\n  hunk: @@ -0,0 +1 @@\r\n    counts: +1 -0 =0\n"
                  "    | +x\r\nfile: diff --git a/p b/p\r\n  binary: Binary files /dev/null and b/p differ\r\n"
                  "  flags: binary\n"},
        ParseCase{"OnlyOneCarriageReturnIsLookedPast",
                  "diff --git a/x b/x\n--- /dev/null\r\r\n",
                  "file: diff --git a/x b/x\n"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

struct LineNumberCase {
  std::string_view header;
  std::uint64_t expected;
};

class DiffExtractLineNumber : public testing::TestWithParam<LineNumberCase> {};

TEST_P(DiffExtractLineNumber, ReadsTheNewStartLine) {
  // Both the header and the expected value come from the table row.
  EXPECT_EQ(dc::extract_line_number(GetParam().header), GetParam().expected);
}

// The first "+" followed by digits is read, so "+x" is skipped and "+7" taken. The uint64 maximum
// is read exactly, but one more, a longer number, or digits the conversion rejects give 0 rather
// than moving on to "+5". Text with no range, or empty text, also gives 0.
INSTANTIATE_TEST_SUITE_P(
    Diff, DiffExtractLineNumber,
    testing::Values(LineNumberCase{"@@ -10,6 +12,8 @@ def f():", 12}, LineNumberCase{"@@ -1 +1 @@", 1},
                    LineNumberCase{"@@@ -1,2 -3,4 +5,6 @@@", 5}, LineNumberCase{"@@ -1 +x +7 @@", 7},
                    LineNumberCase{"@@ -1 +18446744073709551615 @@", 18446744073709551615u},
                    LineNumberCase{"@@ -1 +18446744073709551616 @@", 0},
                    LineNumberCase{"@@ -1 +123456789012345678901234567890 @@", 0},
                    // Arabic-Indic digits are digits to the pattern but not a number.
                    LineNumberCase{"@@ -1 +\u0661\u0662 +5 @@", 0}, LineNumberCase{"no range here", 0},
                    LineNumberCase{"", 0}));

}  // namespace
