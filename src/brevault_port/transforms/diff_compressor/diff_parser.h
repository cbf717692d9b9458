// Structured view of a git-style unified or combined diff: the lines before
// the first file section (a commit message, say), then one `DiffFile` per
// "diff --git" / "diff --combined" / "diff --cc" section with its header
// lines and hunks. Optionally plain unified diffs are read too (GNU `diff -u`
// and `diff -ru` output), whose sections start at a "diff ..." command line
// or at a "--- " line directly followed by a "+++ " line.
//
// Every stored line is a view into the text that was parsed, verbatim
// (carriage return included), so the compressor can write kept parts back
// unchanged; the parsed text must outlive the result. Index lines and
// old/new mode lines are not stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brevault_port::transforms::diff_compressor {

struct DiffHunk {
  std::string_view header;
  // Every line after the header up to the next hunk or file header.
  std::vector<std::string_view> lines;
  // Lines starting with "+" but not "+++" (any, in a hunk that ends at its
  // header's counts).
  std::uint64_t additions = 0;
  // Lines starting with "-" but not "---" (likewise).
  std::uint64_t deletions = 0;
  // Empty lines and lines starting with a space. Other lines (the "\ No
  // newline at end of file" marker) are stored but counted nowhere.
  std::uint64_t context_line_count = 0;
  // Importance in 0..1, set by the compressor.
  double score = 0.0;
};

struct DiffFile {
  // The "diff ..." line that opened the section; empty for a plain unified
  // section that starts at its "---" line.
  std::string_view header;
  // The last "--- a/..." or "--- /dev/null" line of the section (for plain
  // unified diffs any "--- " line before a "+++ " line); empty if none.
  std::string_view old_file_line;
  // The last "+++ b/..." or "+++ /dev/null" line (any "+++ " line after the
  // old-file line, for plain unified diffs); empty if none.
  std::string_view new_file_line;
  std::vector<DiffHunk> hunks;
  // Lines between the previous section's end and this section's header (the
  // commit header before a commit's first file in `git log -p`); stored only
  // with DiffParseOptions::keep_lines_between_sections.
  std::vector<std::string_view> leading_lines;
  // Rename, copy, similarity and dissimilarity lines, in input order.
  std::vector<std::string_view> extra_header_lines;
  std::optional<std::string_view> new_file_mode_line;
  std::optional<std::string_view> deleted_file_mode_line;
  std::optional<std::string_view> binary_line;
  bool is_binary = false;
  bool is_new_file = false;
  bool is_deleted = false;
  bool is_rename = false;
};

struct ParsedDiff {
  std::vector<std::string_view> preamble;
  std::vector<DiffFile> files;
  // Lines of the file sections that are stored nowhere: mode changes, lines
  // after a counted hunk ended (a later commit's header in `git log -p`,
  // `diff -r`'s "Only in" lines), anything unknown. Index lines and empty
  // lines are not counted.
  std::uint64_t unplaced_lines = 0;
  // Lines after the last section's end, stored like DiffFile::leading_lines.
  std::vector<std::string_view> trailing_lines;
};

struct DiffParseOptions {
  // Also read plain unified diffs. A two-way hunk then ends once it holds
  // the old and new lines its header counts (a "\ No newline at end of file"
  // marker right after still belongs to it), so that a following "--- "
  // line is known to start a section rather than be a removed line.
  bool plain_unified = false;
  // Store the lines that follow the end of a section and belong to no
  // section (a later commit's header in `git log -p`, `diff -r`'s "Only in"
  // lines) instead of counting them among the unplaced lines: as the next
  // section's leading lines, or the diff's trailing lines. A section has
  // ended once one of its counted hunks did, or at its binary line; a line
  // "commit ..." ends any section. Blank lines among them are stored too.
  bool keep_lines_between_sections = false;
};

// Parses lines cut at every "\n" (see text::newline_pieces). Never fails:
// a text without any file header has all of its lines in the preamble.
ParsedDiff parse_diff(std::span<const std::string_view> lines, DiffParseOptions options = {});

// The new-file start line of a hunk header: the number after the first "+"
// followed by digits; 0 when there is none or it does not fit 64 bits.
std::uint64_t extract_line_number(std::string_view hunk_header);

}  // namespace brevault_port::transforms::diff_compressor
