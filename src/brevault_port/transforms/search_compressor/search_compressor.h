// Search-result compression: grep-like output (path, line number, text) is
// parsed, grouped by file, scored against the query and by keyword
// importance, and cut down to the best files and the best matches of each
// within an adaptive budget. Kept matches are printed back in a normalised
// form (or, when configured, exactly as the input wrote them) with one line
// per file that says how many of its matches were left out; lines that are
// not matches are dropped. When configured, a closing line names the files
// left out and counts the other lines dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/signals/line_importance.h"

namespace brevault_port::transforms::search_compressor {

// Defaults are the values `compress_search` uses; it sets the three limits
// it takes as arguments.
struct SearchCompressorConfig {
  // Extra terms; each one found in a match raises its score by 0.4.
  std::vector<std::string> boost_terms;
  std::uint64_t max_matches_per_file = 5;
  // Upper bound of the adaptive budget.
  std::uint64_t max_total_matches = 30;
  std::uint64_t max_files = 15;
  // The compressed-content settings only decide `ccr_skip_reason`: no store
  // is ever handed in.
  std::uint64_t min_matches_for_ccr = 10;
  double ccr_ratio_threshold = 0.8;
  bool keep_first_match = true;
  bool keep_last_match = true;
  bool use_importance_signals = true;
  bool enable_ccr = false;
  // Print matches under a file heading instead of one full line each.
  bool group_by_file = false;
  // Write each kept match as the line it was in the input, byte for byte,
  // instead of reprinting it as "path:number:text" ("07:02:47" stays as it
  // is, a context line "file-12-text" stays a context line). When the input
  // separates groups of lines with "--", as `grep -C` does, kept lines that
  // were not neighbours in the input are separated by "--" too.
  bool verbatim_lines = false;
  // With verbatim_lines: a kept line longer than this many bytes (0: no
  // limit) keeps its first max_line_bytes, cut at a character boundary, and
  // ends with "[... N more bytes]". A match in minified or generated code
  // would otherwise bring its whole line, tens of kilobytes.
  std::size_t max_line_bytes = 0;
  // End the output with a line naming the files left out (the first
  // `named_omitted_files` by rank, with their match counts; the rest
  // counted) and counting the input lines that were not matches.
  bool announce_omissions = false;
  std::size_t named_omitted_files = 10;
};

// One parsed match. `path` and `text` view the compressed input.
struct SearchMatch {
  std::string_view path;
  std::string_view text;
  // The whole input line, as written (white space and "\r" included).
  std::string_view line;
  std::uint64_t line_number = 0;
  float score = 0.0f;
};

struct FileMatches {
  std::string_view path;
  std::vector<SearchMatch> matches;  // input order
};

struct SearchCompressionResult {
  std::string compressed;
  // The caller's content, not copied: valid while that text lives.
  std::string_view input_text;
  std::optional<std::string> ccr_key;  // never set: no store is used
  std::uint64_t input_match_count = 0;
  std::uint64_t kept_match_count = 0;
  std::uint64_t files_affected = 0;
  // Output bytes over input bytes; 1.0 when nothing was parsed.
  double compression_ratio = 1.0;
  // Path -> the omitted-matches line printed for that file.
  std::map<std::string, std::string> file_markers;
  std::uint64_t line_count = 0;  // non-blank lines
  std::uint64_t lines_unparsed = 0;
  std::uint64_t files_dropped = 0;  // ranked below `max_files`
  std::uint64_t matches_omitted_in_kept_files = 0;
  std::uint64_t matches_in_unvisited_files = 0;  // files left once the budget was spent
  std::uint64_t files_left_out = 0;  // files with no line in the output: dropped or unvisited
  std::optional<std::string> ccr_skip_reason;
};

class SearchCompressor {
 public:
  explicit SearchCompressor(SearchCompressorConfig config);

  // Any text is accepted; text without a single match line comes back
  // unchanged. `bias` scales the adaptive budget (1.0 leaves it).
  SearchCompressionResult compress(std::string_view content, std::string_view query, double bias) const;

 private:
  SearchCompressorConfig config_;
  std::vector<std::string> lowered_boost_terms_;
  std::unique_ptr<signals::LineImportanceDetector> detector_;
};

// Which characters separate path, line number and text.
enum class SeparatorMode : std::uint8_t {
  Colon,   // "path:12:text", what search tools print for matches
  Dash,    // "path-12-text", their context lines
  Either,  // ":" or "-", mixed freely, and white space allowed in the path
};

struct MatchLine {
  std::string_view path;  // slices of the scanned line
  std::uint64_t line_number = 0;
  std::string_view text;  // everything after the second separator
};

// Reads one trimmed line as path, separator, decimal line number, separator,
// text. A drive prefix ("C:\", "d:/") belongs to the path, and a separator
// right after "-" or ":" never counts. In `Colon` and `Dash` modes the path
// holds no space, tab, line feed, form feed or carriage return. In `Dash`
// mode, where file names may themselves hold "-12-", a candidate is passed
// over while its path does not end in a name with a file extension and the
// text after it starts with a word that looks like a path or file name;
// should no candidate be accepted, the first one is. A file extension is a
// "." followed by 1 to 8 ASCII letters and digits, at least one a letter,
// and then by neither ("app.py", "a.tar.gz"; not "v1.2", "notes."). Nothing,
// when the line does not have this shape or its line number does not fit 64
// bits.
std::optional<MatchLine> scan_match_line(std::string_view line, SeparatorMode mode);

// The query's terms: its words of at least 3 characters after lowercasing
// ASCII letters, and every pair of neighbouring characters within a run of
// kana, CJK ideographs or Hangul syllables (scripts written without spaces).
std::set<std::string> query_terms(std::string_view query);

}  // namespace brevault_port::transforms::search_compressor
