// Shortens a git-style diff while keeping it a readable diff: every file
// section up to a limit (the most changed first), the most important hunks
// of each file (always its first and last), a few unchanged lines around
// each change, normalised mode and binary lines, no index lines, and a
// closing summary line. Importance comes from the size of a change, from the
// caller's context words found in the hunk and from error, note and
// security words. Short inputs and texts without file sections pass through
// unchanged. Every run reports one "diff_compressor finished" event.
// Switches, off by default, also read plain unified diffs, write header
// lines as given, and make the summary count the whole input and close with
// lines naming the files and hunks left out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevault_port/diagnostics/events.h"
#include "brevault_port/transforms/diff_compressor/diff_parser.h"

namespace brevault_port::transforms::diff_compressor {

inline constexpr std::string_view kEventTarget = "tolvane_tool_compress_core::brevault_port::transforms::diff_compressor";
inline constexpr std::string_view kEventMessage = "diff_compressor finished";

struct DiffCompressorConfig {
  // Unchanged lines kept on each side of a changed line.
  std::uint64_t context_lines = 2;
  // Hunks kept per file when it has more.
  std::uint64_t max_hunks_per_file = 10;
  // File sections kept when there are more.
  std::uint64_t max_files = 20;
  // Inputs with fewer lines pass through unchanged.
  std::uint64_t min_lines_for_ccr = 50;
  // A retrieval key is only worth it when the output has fewer lines than
  // this share of the input.
  double ccr_ratio_threshold = 0.8;
  // Whether a retrieval key and its marker line are produced.
  bool enable_ccr = false;
  // Receives the "diff_compressor finished" event; nullptr for none.
  const diagnostics::EventSink* event_sink = nullptr;
  // Read GNU `diff -u` and `diff -ru` output too (see DiffParseOptions).
  bool plain_unified = false;
  // Write mode and binary lines as the input has them instead of
  // normalised, so that every line that is not a marker is an input line.
  bool verbatim_headers = false;
  // The summary counts every file and changed line of the input, and is
  // followed by a line naming the files the file limit left out and one
  // naming the files whose hunks were left out, with their line counts
  // (the first `named_omissions`, the rest counted), and one counting the
  // other lines of file sections that were dropped (see
  // ParsedDiff::unplaced_lines). Unchanged lines cut from a kept hunk are
  // announced where they were, "[... 12 unchanged lines omitted]".
  // A run of a single unchanged line is kept rather than announced: its
  // marker would take as many lines.
  bool announce_omissions = false;
  std::size_t named_omissions = 10;
  // Keep the lines between file sections where they stand (the header of
  // every commit in `git log -p`; see DiffParseOptions), and the kept
  // sections in input order even when the file limit chose them, so that
  // each stays under its commit's header.
  bool keep_lines_between_sections = false;
  // Lines of kept hunks (once trimmed) over all files, 0 for no limit
  // beyond max_hunks_per_file: the hunks are offered one of every kept file
  // first (its best-scoring), in input order, then the best-scoring others,
  // and kept while they fit.
  std::uint64_t max_hunk_lines_total = 0;
  // Kept hunk lines longer than this are cut at a character boundary with a
  // note of the bytes left out (text::append_cut_line); 0 for no limit.
  std::size_t max_line_bytes = 0;
};

struct DiffCompressorStats {
  // File keys ("<old-file line> -> <new-file line>") of sections dropped by
  // the file limit.
  std::vector<std::string> dropped_files;
  // (file key, mode line as given) for every mode line that was rewritten.
  std::vector<std::pair<std::string, std::string>> file_mode_normalizations;
  // Binary lines, as given, that were rewritten.
  std::vector<std::string> binary_files_simplified;
  // Kept for the event's field; the parser never warns.
  std::vector<std::string> parse_warnings;
  std::optional<std::string> ccr_skip_reason;
  std::uint64_t input_lines = 0;
  std::uint64_t output_lines = 0;
  double compression_ratio = 1.0;
  std::uint64_t files_total = 0;
  std::uint64_t files_kept = 0;
  std::uint64_t hunks_total = 0;
  std::uint64_t hunks_kept = 0;
  std::uint64_t hunks_dropped = 0;
  std::map<std::string, std::uint64_t> dropped_hunks_per_file;
  std::uint64_t total_context_lines = 0;
  std::uint64_t kept_context_lines = 0;
  std::uint64_t context_lines_trimmed = 0;
  std::uint64_t largest_hunk_kept_lines = 0;
  std::uint64_t largest_hunk_dropped_lines = 0;
  std::uint64_t processing_duration_us = 0;
  bool cache_key_emitted = false;
};

struct DiffCompressionResult {
  std::string compressed;
  // Present only when the retrieval marker line was written.
  std::optional<std::string> cache_key;
  std::uint64_t original_line_count = 0;
  // Counted before any retrieval marker line.
  std::uint64_t compressed_line_count = 0;
  std::uint64_t files_affected = 0;
  // Added and removed lines of the output files, over all their parsed hunks.
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::uint64_t hunks_kept = 0;
  std::uint64_t hunks_removed = 0;
  DiffCompressorStats stats;
};

class DiffCompressor {
 public:
  explicit DiffCompressor(DiffCompressorConfig config) : config_(config) {}

  DiffCompressionResult compress_with_store(std::string_view content, std::string_view context) const;

 private:
  DiffCompressorConfig config_;
};

// Terms of the caller's context that make a hunk more important, taken from
// the context lowercased.
struct ContextTerms {
  // The pieces between runs of white space that are longer than 2 bytes, in
  // order; a word given twice counts twice.
  std::vector<std::string> words;
  // Neighbouring pairs of kana, CJK ideographs and Hangul syllables, which
  // are written without spaces between words.
  std::set<std::string> cjk_pairs;
};

ContextTerms context_terms(std::string_view context);

// Scores hunks against one context. Finds all terms in one pass over a
// hunk's text, however many terms the context has.
class HunkScorer {
 public:
  explicit HunkScorer(const ContextTerms& terms);
  ~HunkScorer();
  HunkScorer(const HunkScorer&) = delete;
  HunkScorer& operator=(const HunkScorer&) = delete;

  // 0.03 per changed line up to 0.3, 0.2 per context word or pair found,
  // 0.3 for error, note or security words; at most 1.0.
  double score(const DiffHunk& hunk);

 private:
  class TermMatcher;
  std::unique_ptr<TermMatcher> matcher_;
  // The lowercased text of the hunk being scored, reused across hunks.
  std::string lowered_;
};

struct HunkSelection {
  // Indices of the kept hunks in output order (ascending new start line).
  std::vector<std::size_t> kept;
  // Indices of the hunks left out, in input order.
  std::vector<std::size_t> dropped;
};

// Keeps the first and last hunk and the best-scoring others, `max_hunks` in
// all; for a file with more than `max_hunks` hunks.
HunkSelection select_hunks(std::span<const DiffHunk> hunks, std::uint64_t max_hunks);

// Keeps the lines within `context_lines` of a change line ("+" or "-") and
// every "\ No newline at end of file" marker; a hunk without changes keeps
// its first `context_lines` lines. The counters are recounted over the kept
// lines, with every line that is not a change in `context_line_count`.
DiffHunk reduce_context(const DiffHunk& hunk, std::uint64_t context_lines);

}  // namespace brevault_port::transforms::diff_compressor
