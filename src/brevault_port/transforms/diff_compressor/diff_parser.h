// Structured view of a git-style unified or combined diff: the lines before
// the first file section (a commit message, say), then one `DiffFile` per
// "diff --git" / "diff --combined" / "diff --cc" section with its header
// lines and hunks.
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
  // Lines starting with "+" but not "+++".
  std::uint64_t additions = 0;
  // Lines starting with "-" but not "---".
  std::uint64_t deletions = 0;
  // Empty lines and lines starting with a space. Other lines (the "\ No
  // newline at end of file" marker) are stored but counted nowhere.
  std::uint64_t context_line_count = 0;
  // Importance in 0..1, set by the compressor.
  double score = 0.0;
};

struct DiffFile {
  std::string_view header;
  // The last "--- a/..." or "--- /dev/null" line of the section; empty if none.
  std::string_view old_file_line;
  // The last "+++ b/..." or "+++ /dev/null" line; empty if none.
  std::string_view new_file_line;
  std::vector<DiffHunk> hunks;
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
};

// Parses lines cut at every "\n" (see text::newline_pieces). Never fails:
// a text without any file header has all of its lines in the preamble.
ParsedDiff parse_diff(std::span<const std::string_view> lines);

// The new-file start line of a hunk header: the number after the first "+"
// followed by digits; 0 when there is none or it does not fit 64 bits.
std::uint64_t extract_line_number(std::string_view hunk_header);

}  // namespace brevault_port::transforms::diff_compressor
