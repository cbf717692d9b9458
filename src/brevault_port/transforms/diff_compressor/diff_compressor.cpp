#include "brevault_port/transforms/diff_compressor/diff_compressor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "brevault_port/digest/digest.h"
#include "brevault_port/text/lines.h"
#include "brevault_port/text/regex.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::transforms::diff_compressor {

namespace {

using Clock = std::chrono::steady_clock;
using diagnostics::Field;
using text::Regex;

constexpr double kScorePerChangedLine = 0.03;
constexpr double kMaxSizeScore = 0.3;
constexpr double kScorePerTerm = 0.2;
constexpr double kPriorityScore = 0.3;
constexpr double kMaxScore = 1.0;

// Context words of one or two bytes ("a", "to", "is") would match nearly
// every hunk.
constexpr std::size_t kMinWordBytes = 3;

constexpr std::string_view kNewFileMode = "new file mode 100644";
constexpr std::string_view kDeletedFileMode = "deleted file mode 100644";
constexpr std::string_view kBinaryFilesDiffer = "Binary files differ";

// Errors, notes and security words.
constexpr std::array<std::string_view, 3> kPriorityPatterns = {
    R"((?i)\b(error|exception|fail(?:ed|ure)?|fatal|critical|crash|panic)\b)",
    R"((?i)\b(important|note|todo|fixme|hack|xxx|bug|fix)\b)",
    R"((?i)\b(security|auth|password|secret|token)\b)",
};

// A hunk earns the priority bonus once, whichever pattern matches, so the
// patterns are searched as one alternation: one pass over the hunk's text
// instead of up to three.
const Regex& any_priority_pattern() {
  static const Regex regex = [] {
    std::string alternation;
    for (const std::string_view pattern : kPriorityPatterns) {
      if (!alternation.empty()) alternation += '|';
      alternation.append("(?:").append(pattern).append(")");
    }
    return Regex::compile_or_fatal(alternation, "static regex compiles");
  }();
  return regex;
}

// Kana, CJK ideographs (with extension A and compatibility ideographs) and
// Hangul syllables.
bool is_cjk(char32_t code_point) {
  return (code_point >= 0x3040 && code_point <= 0x30FF) || (code_point >= 0x3400 && code_point <= 0x4DBF) ||
         (code_point >= 0x4E00 && code_point <= 0x9FFF) || (code_point >= 0xAC00 && code_point <= 0xD7AF) ||
         (code_point >= 0xF900 && code_point <= 0xFAFF);
}

void add_word(std::string_view piece, std::vector<std::string>& words) {
  if (piece.size() >= kMinWordBytes) words.emplace_back(piece);
}

std::vector<std::string> context_words(std::string_view lowered) {
  std::vector<std::string> words;
  std::size_t word_start = 0;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t char_start = pos;
    if (text::is_white_space(text::decode_utf8(lowered, pos))) {
      add_word(lowered.substr(word_start, char_start - word_start), words);
      word_start = pos;
    }
  }
  add_word(lowered.substr(word_start), words);
  return words;
}

std::set<std::string> cjk_pairs(std::string_view lowered) {
  std::set<std::string> pairs;
  std::optional<std::size_t> previous_cjk_start;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t char_start = pos;
    if (!is_cjk(text::decode_utf8(lowered, pos))) {
      previous_cjk_start.reset();
      continue;
    }
    if (previous_cjk_start) pairs.emplace(lowered.substr(*previous_cjk_start, pos - *previous_cjk_start));
    previous_cjk_start = char_start;
  }
  return pairs;
}

// A section with neither "---" nor "+++" line (a mode change, a rename, a
// binary file) is named by its "diff --git" line, so that no two of them share
// the key " -> ".
std::string file_key(const DiffFile& file) {
  if (file.old_file_line.empty() && file.new_file_line.empty()) return std::string(file.header);
  std::string key(file.old_file_line);
  key += " -> ";
  key += file.new_file_line;
  return key;
}

std::uint64_t changed_lines(const DiffFile& file) {
  std::uint64_t changed = 0;
  for (const DiffHunk& hunk : file.hunks) changed += hunk.additions + hunk.deletions;
  return changed;
}

bool is_change_line(std::string_view line) { return line.starts_with('+') || line.starts_with('-'); }

// A hunk without changes keeps only its first lines.
std::vector<bool> leading_lines(std::size_t line_count, std::uint64_t context_lines) {
  std::vector<bool> keep(line_count, false);
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(context_lines, line_count));
  std::fill_n(keep.begin(), kept, true);
  return keep;
}

// Lines within `context_lines` of a change line on either side, and every
// "\ No newline at end of file" marker, which belongs to the line above it.
std::vector<bool> lines_near_changes(std::span<const std::string_view> lines, std::uint64_t context_lines) {
  std::vector<bool> keep(lines.size(), false);
  std::optional<std::size_t> previous_change;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_change_line(lines[i])) previous_change = i;
    keep[i] = previous_change && i - *previous_change <= context_lines;
  }
  std::optional<std::size_t> next_change;
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (is_change_line(lines[i])) next_change = i;
    if ((next_change && *next_change - i <= context_lines) || lines[i].starts_with('\\')) keep[i] = true;
  }
  return keep;
}

std::string fixed_three_decimals(double value) {
  // Room for the largest double, which has 309 digits before the point.
  char buffer[330];
  const int length = std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return std::string(buffer, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1)));
}

// Output text built line by line, joined with "\n" and no final newline.
class LineWriter {
 public:
  explicit LineWriter(std::size_t expected_bytes) { text_.reserve(expected_bytes); }
  void line(std::string_view line) { cut_line(line, 0); }
  // The line, cut after `limit` bytes as text::append_cut_line does.
  void cut_line(std::string_view line, std::size_t limit) {
    if (line_count_++ > 0) text_ += '\n';
    text::append_cut_line(text_, line, limit);
  }
  std::uint64_t line_count() const { return line_count_; }
  std::string take_text() { return std::move(text_); }

 private:
  std::string text_;
  std::uint64_t line_count_ = 0;
};

// A kept file section with its kept hunks, trimmed.
std::string counted(std::uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// A run of unchanged lines cut from a kept hunk: `lines` of them, before
// the kept line at `position` (the hunk's kept line count for a run at its end).
struct ContextCut {
  std::size_t position;
  std::size_t lines;
};

struct KeptHunk {
  DiffHunk hunk;
  // Filled only when omissions are announced.
  std::vector<ContextCut> cuts;
};

struct OutputFile {
  const DiffFile* file;
  std::vector<KeptHunk> hunks;
  std::vector<const DiffHunk*> dropped_hunks;
};

std::vector<bool> kept_lines(const DiffHunk& hunk, std::uint64_t context_lines) {
  const bool has_change = std::any_of(hunk.lines.begin(), hunk.lines.end(), is_change_line);
  return has_change ? lines_near_changes(hunk.lines, context_lines) : leading_lines(hunk.lines.size(), context_lines);
}

// A run of one left-out line is kept: announced, its marker would take its
// place.
void keep_single_line_runs(std::vector<bool>& keep) {
  for (std::size_t i = 0; i < keep.size(); ++i) {
    const bool alone = !keep[i] && (i == 0 || keep[i - 1]) && (i + 1 == keep.size() || keep[i + 1]);
    if (alone) keep[i] = true;
  }
}

// The runs of lines `keep` leaves out, placed among the kept lines.
std::vector<ContextCut> context_cuts(const std::vector<bool>& keep) {
  std::vector<ContextCut> cuts;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (keep[i]) {
      ++kept;
    } else if (i > 0 && !keep[i - 1]) {
      ++cuts.back().lines;
    } else {
      cuts.push_back({kept, 1});
    }
  }
  return cuts;
}

DiffHunk trim_hunk(const DiffHunk& hunk, const std::vector<bool>& keep) {
  DiffHunk trimmed;
  trimmed.header = hunk.header;
  trimmed.score = hunk.score;
  for (std::size_t i = 0; i < hunk.lines.size(); ++i) {
    if (!keep[i]) continue;
    const std::string_view line = hunk.lines[i];
    trimmed.lines.push_back(line);
    if (line.starts_with('-')) {
      ++trimmed.deletions;
    } else if (line.starts_with('+')) {
      ++trimmed.additions;
    } else {
      ++trimmed.context_line_count;
    }
  }
  return trimmed;
}

DiffCompressionResult pass_through(std::string_view content, std::uint64_t line_count, std::string_view reason) {
  DiffCompressionResult result;
  result.compressed = std::string(content);
  result.original_line_count = line_count;
  result.compressed_line_count = line_count;
  result.stats.input_lines = line_count;
  result.stats.output_lines = line_count;
  result.stats.compression_ratio = 1.0;
  result.stats.ccr_skip_reason = std::string(reason);
  return result;
}

void count_parsed_hunks(std::span<const DiffFile> files, DiffCompressorStats& stats) {
  for (const DiffFile& file : files) {
    stats.hunks_total += file.hunks.size();
    for (const DiffHunk& hunk : file.hunks) stats.total_context_lines += hunk.context_line_count;
  }
}

struct FileLimit {
  std::vector<DiffFile*> kept;
  std::vector<const DiffFile*> dropped;  // most changed first
};

// Keeps every section, or the `max_files` with the most changed lines when
// there are more, most changed first.
FileLimit limit_files(std::span<DiffFile> files, std::uint64_t max_files, DiffCompressorStats& stats) {
  FileLimit limit;
  std::vector<DiffFile*>& kept = limit.kept;
  kept.reserve(files.size());
  for (DiffFile& file : files) kept.push_back(&file);
  if (files.size() > max_files) {
    std::vector<std::pair<std::uint64_t, DiffFile*>> by_changes;
    by_changes.reserve(files.size());
    for (DiffFile& file : files) by_changes.emplace_back(changed_lines(file), &file);
    std::stable_sort(by_changes.begin(), by_changes.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < by_changes.size(); ++i) kept[i] = by_changes[i].second;
    for (std::size_t i = max_files; i < kept.size(); ++i) {
      stats.dropped_files.push_back(file_key(*kept[i]));
      limit.dropped.push_back(kept[i]);
    }
    kept.resize(max_files);
  }
  stats.files_kept = kept.size();
  return limit;
}

// Mode lines are written as mode 100644 and binary lines as "Binary files
// differ"; the lines that this changes are reported.
void record_normalizations(std::span<DiffFile* const> files, DiffCompressorStats& stats) {
  for (const DiffFile* file : files) {
    if (file->new_file_mode_line && *file->new_file_mode_line != kNewFileMode) {
      stats.file_mode_normalizations.emplace_back(file_key(*file), *file->new_file_mode_line);
    }
    if (file->deleted_file_mode_line && *file->deleted_file_mode_line != kDeletedFileMode) {
      stats.file_mode_normalizations.emplace_back(file_key(*file), *file->deleted_file_mode_line);
    }
    if (file->binary_line && *file->binary_line != kBinaryFilesDiffer) {
      stats.binary_files_simplified.emplace_back(*file->binary_line);
    }
  }
}

void record_dropped_hunks(const DiffFile& file, std::span<const std::size_t> dropped, DiffCompressionResult& result) {
  if (dropped.empty()) return;
  DiffCompressorStats& stats = result.stats;
  stats.dropped_hunks_per_file[file_key(file)] = dropped.size();
  result.hunks_removed += dropped.size();
  for (const std::size_t index : dropped) {
    stats.largest_hunk_dropped_lines = std::max<std::uint64_t>(stats.largest_hunk_dropped_lines,
                                                               file.hunks[index].lines.size());
  }
}

// Scores decide nothing but which hunks of a long file stay, so only the
// hunks of those files are scored (all of them under a total limit).
HunkSelection select_file_hunks(DiffFile& file, std::uint64_t max_hunks, HunkScorer& scorer) {
  if (file.hunks.size() <= max_hunks) {
    HunkSelection all;
    all.kept.resize(file.hunks.size());
    std::iota(all.kept.begin(), all.kept.end(), std::size_t{0});
    return all;
  }
  for (DiffHunk& hunk : file.hunks) hunk.score = scorer.score(hunk);
  return select_hunks(file.hunks, max_hunks);
}

// Hunk `hunk` of the file at `file` among the kept files.
struct HunkRef {
  std::size_t file;
  std::size_t hunk;
};

// The lines a hunk keeps once trimmed to its changes and their context.
std::vector<bool> trimmed_lines(const DiffHunk& hunk, const DiffCompressorConfig& config) {
  std::vector<bool> keep = kept_lines(hunk, config.context_lines);
  if (config.announce_omissions) keep_single_line_runs(keep);
  return keep;
}

std::uint64_t kept_line_count(const DiffHunk& hunk, const DiffCompressorConfig& config) {
  const std::vector<bool> keep = trimmed_lines(hunk, config);
  return static_cast<std::uint64_t>(std::count(keep.begin(), keep.end(), true));
}

bool selected_hunks_fit(std::span<DiffFile* const> files, std::span<const HunkSelection> selections,
                        const DiffCompressorConfig& config) {
  std::uint64_t lines = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (const std::size_t index : selections[f].kept) {
      lines += kept_line_count(files[f]->hunks[index], config);
      if (lines > config.max_hunk_lines_total) return false;
    }
  }
  return true;
}

// Keeps the selected hunks whose trimmed lines fit in `budget` over all
// files, offered every file's best-scoring hunk first, in file order, then
// the best-scoring others (ties to the earlier hunk); a hunk too long for
// what is left is passed over for shorter ones. The rest move to the files'
// dropped hunks. When every selected hunk fits, none is scored: scoring
// reads each hunk through the relevance patterns and would decide nothing.
void limit_total_hunk_lines(std::span<DiffFile* const> files, std::vector<HunkSelection>& selections,
                            const DiffCompressorConfig& config, HunkScorer& scorer) {
  if (selected_hunks_fit(files, selections, config)) {
    // Input order, as when the budget chooses.
    for (HunkSelection& selection : selections) std::sort(selection.kept.begin(), selection.kept.end());
    return;
  }
  std::vector<HunkRef> firsts, others;
  for (std::size_t f = 0; f < files.size(); ++f) {
    DiffFile& file = *files[f];
    std::vector<std::size_t> kept = selections[f].kept;
    for (const std::size_t index : kept) file.hunks[index].score = scorer.score(file.hunks[index]);
    std::stable_sort(kept.begin(), kept.end(),
                     [&file](std::size_t a, std::size_t b) { return file.hunks[a].score > file.hunks[b].score; });
    for (std::size_t i = 0; i < kept.size(); ++i) (i == 0 ? firsts : others).push_back({f, kept[i]});
  }
  std::stable_sort(others.begin(), others.end(), [&files](const HunkRef& a, const HunkRef& b) {
    return files[a.file]->hunks[a.hunk].score > files[b.file]->hunks[b.hunk].score;
  });
  firsts.insert(firsts.end(), others.begin(), others.end());
  for (HunkSelection& selection : selections) selection.kept.clear();
  std::uint64_t left = config.max_hunk_lines_total;
  for (const HunkRef& ref : firsts) {
    const std::uint64_t lines = kept_line_count(files[ref.file]->hunks[ref.hunk], config);
    const bool fits = lines <= left;
    if (fits) left -= lines;
    (fits ? selections[ref.file].kept : selections[ref.file].dropped).push_back(ref.hunk);
  }
  for (HunkSelection& selection : selections) {
    std::sort(selection.kept.begin(), selection.kept.end());
    std::sort(selection.dropped.begin(), selection.dropped.end());
  }
}

std::vector<OutputFile> trim_files(std::span<DiffFile* const> files, const DiffCompressorConfig& config,
                                   HunkScorer& scorer, DiffCompressionResult& result) {
  DiffCompressorStats& stats = result.stats;
  std::vector<HunkSelection> selections;
  selections.reserve(files.size());
  for (DiffFile* file : files) selections.push_back(select_file_hunks(*file, config.max_hunks_per_file, scorer));
  if (config.max_hunk_lines_total > 0) limit_total_hunk_lines(files, selections, config, scorer);

  std::vector<OutputFile> output;
  output.reserve(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    DiffFile* file = files[f];
    const HunkSelection& selection = selections[f];
    for (const DiffHunk& hunk : file->hunks) {
      result.additions += hunk.additions;
      result.deletions += hunk.deletions;
    }
    record_dropped_hunks(*file, selection.dropped, result);
    OutputFile& out = output.emplace_back(OutputFile{file, {}, {}});
    for (const std::size_t index : selection.dropped) out.dropped_hunks.push_back(&file->hunks[index]);
    for (const std::size_t index : selection.kept) {
      const DiffHunk& hunk = file->hunks[index];
      const std::vector<bool> keep = trimmed_lines(hunk, config);
      KeptHunk kept{trim_hunk(hunk, keep), config.announce_omissions ? context_cuts(keep) : std::vector<ContextCut>{}};
      stats.kept_context_lines += kept.hunk.context_line_count;
      stats.largest_hunk_kept_lines = std::max<std::uint64_t>(stats.largest_hunk_kept_lines, kept.hunk.lines.size());
      ++result.hunks_kept;
      out.hunks.push_back(std::move(kept));
    }
  }
  return output;
}

void render_file(const OutputFile& output, const DiffCompressorConfig& config, LineWriter& writer) {
  const bool verbatim_headers = config.verbatim_headers;
  const DiffFile& file = *output.file;
  if (!file.header.empty()) writer.line(file.header);
  for (const std::string_view line : file.extra_header_lines) writer.line(line);
  if (file.is_new_file) {
    writer.line(verbatim_headers ? *file.new_file_mode_line : kNewFileMode);
  } else if (file.is_deleted) {
    writer.line(verbatim_headers ? *file.deleted_file_mode_line : kDeletedFileMode);
  }
  if (file.is_binary) {
    writer.line(verbatim_headers ? *file.binary_line : kBinaryFilesDiffer);
    return;
  }
  if (!file.old_file_line.empty()) writer.line(file.old_file_line);
  if (!file.new_file_line.empty()) writer.line(file.new_file_line);
  for (const KeptHunk& kept : output.hunks) {
    writer.line(kept.hunk.header);
    auto cut = kept.cuts.begin();
    for (std::size_t i = 0; i <= kept.hunk.lines.size(); ++i) {
      if (cut != kept.cuts.end() && cut->position == i) {
        writer.line("[... " + counted(cut->lines, "unchanged line") + " omitted]");
        ++cut;
      }
      if (i < kept.hunk.lines.size()) writer.cut_line(kept.hunk.lines[i], config.max_line_bytes);
    }
  }
}

// Files and changed lines a summary counts.
struct ChangeTotals {
  std::uint64_t files = 0;
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
};

ChangeTotals totals_of(std::span<const DiffHunk* const> hunks) {
  ChangeTotals totals;
  for (const DiffHunk* hunk : hunks) {
    totals.additions += hunk->additions;
    totals.deletions += hunk->deletions;
  }
  return totals;
}

ChangeTotals totals_of(const DiffFile& file) {
  ChangeTotals totals{1, 0, 0};
  for (const DiffHunk& hunk : file.hunks) {
    totals.additions += hunk.additions;
    totals.deletions += hunk.deletions;
  }
  return totals;
}

ChangeTotals totals_of(std::span<const DiffFile> files) {
  ChangeTotals totals;
  for (const DiffFile& file : files) {
    const ChangeTotals one = totals_of(file);
    totals.files += 1;
    totals.additions += one.additions;
    totals.deletions += one.deletions;
  }
  return totals;
}

std::string summary_line(const ChangeTotals& totals, std::uint64_t hunks_removed) {
  std::string summary = "[" + std::to_string(totals.files) + " files changed, +" + std::to_string(totals.additions) +
                        " -" + std::to_string(totals.deletions) + " lines";
  if (hunks_removed > 0) summary += ", " + std::to_string(hunks_removed) + " hunks omitted";
  summary += "]";
  return summary;
}

std::string plus_minus(const ChangeTotals& totals) {
  return "+" + std::to_string(totals.additions) + " -" + std::to_string(totals.deletions);
}

// The name after a "--- " or "+++ " prefix, without GNU diff's tab and time
// stamp, git's "a/" or "b/", or a carriage return.
std::string_view side_name(std::string_view line, bool git) {
  line.remove_prefix(std::min<std::size_t>(4, line.size()));
  line = line.substr(0, line.find('\t'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (git && (line.starts_with("a/") || line.starts_with("b/"))) line.remove_prefix(2);
  return line;
}

// A file's path as markers name it: the new side's, or the old side's for a
// deleted file, or the new side of a "diff --git" header, or what follows
// "diff " in any other header.
std::string_view display_path(const DiffFile& file) {
  const bool git = file.header.starts_with("diff --git ");
  const std::string_view new_name = side_name(file.new_file_line, git);
  if (!new_name.empty() && new_name != "/dev/null") return new_name;
  const std::string_view old_name = side_name(file.old_file_line, git);
  if (!old_name.empty() && old_name != "/dev/null") return old_name;
  std::string_view header = file.header;
  if (header.ends_with('\r')) header.remove_suffix(1);
  // "diff --git a/OLD b/NEW" (a binary file, a mode change): NEW.
  if (const std::size_t new_side = header.rfind(" b/"); git && new_side != std::string_view::npos) {
    return header.substr(new_side + 3);
  }
  return header.substr(std::min<std::size_t>(5, header.size()));
}

// One marker line: "[... <what> omitted (<+a -d> lines): <named entries>
// and N more files]"; the entries are named up to `named`.
std::string omission_line(std::string_view what, const ChangeTotals& totals, std::span<const std::string> entries,
                          std::size_t named) {
  std::string line = "[... " + std::string(what) + " omitted (" + plus_minus(totals) + " lines)";
  const std::size_t shown = std::min(named, entries.size());
  for (std::size_t i = 0; i < shown; ++i) line += (i == 0 ? ": " : ", ") + entries[i];
  if (shown > 0 && shown < entries.size()) line += " and " + counted(entries.size() - shown, "more file");
  return line + "]";
}

std::string dropped_files_line(std::span<const DiffFile* const> dropped, std::size_t named) {
  ChangeTotals totals;
  std::vector<std::string> entries;
  for (const DiffFile* file : dropped) {
    const ChangeTotals one = totals_of(*file);
    totals.additions += one.additions;
    totals.deletions += one.deletions;
    entries.push_back(std::string(display_path(*file)) + " (" + plus_minus(one) + ")");
  }
  return omission_line(counted(dropped.size(), "file"), totals, entries, named);
}

std::string dropped_hunks_line(std::span<const OutputFile> files, std::size_t named) {
  ChangeTotals totals;
  std::uint64_t hunks = 0;
  std::vector<std::string> entries;
  for (const OutputFile& file : files) {
    if (file.dropped_hunks.empty()) continue;
    const ChangeTotals one = totals_of(file.dropped_hunks);
    totals.additions += one.additions;
    totals.deletions += one.deletions;
    hunks += file.dropped_hunks.size();
    entries.push_back(std::string(display_path(*file.file)) + " (" + counted(file.dropped_hunks.size(), "hunk") +
                      ", " + plus_minus(one) + ")");
  }
  return omission_line(counted(hunks, "hunk"), totals, entries, named);
}

// What the output is written from besides the kept files.
struct RenderInput {
  std::span<const std::string_view> preamble;
  std::span<const std::string_view> trailing_lines;
  std::span<const DiffFile> all_files;
  std::span<const DiffFile* const> dropped_files;
  std::uint64_t unplaced_lines;
};

// Every section's leading lines, and the kept sections, in input order.
void render_in_input_order(std::span<const DiffFile> all_files, std::span<const OutputFile> files,
                           const DiffCompressorConfig& config, LineWriter& writer) {
  std::unordered_map<const DiffFile*, const OutputFile*> kept;
  for (const OutputFile& file : files) kept.emplace(file.file, &file);
  for (const DiffFile& file : all_files) {
    for (const std::string_view line : file.leading_lines) writer.line(line);
    if (const auto found = kept.find(&file); found != kept.end()) render_file(*found->second, config, writer);
  }
}

void render(std::string_view content, const RenderInput& input, std::span<const OutputFile> files,
            const DiffCompressorConfig& config, DiffCompressionResult& result) {
  LineWriter writer(content.size());
  for (const std::string_view line : input.preamble) writer.line(line);
  if (config.keep_lines_between_sections) {
    render_in_input_order(input.all_files, files, config, writer);
    for (const std::string_view line : input.trailing_lines) writer.line(line);
  } else {
    for (const OutputFile& file : files) render_file(file, config, writer);
  }
  if (config.announce_omissions) {
    writer.line(summary_line(totals_of(input.all_files), result.hunks_removed));
    if (!input.dropped_files.empty()) writer.line(dropped_files_line(input.dropped_files, config.named_omissions));
    if (result.hunks_removed > 0) writer.line(dropped_hunks_line(files, config.named_omissions));
    if (input.unplaced_lines > 0) writer.line("[... " + counted(input.unplaced_lines, "other line") + " omitted]");
  } else {
    writer.line(summary_line({result.files_affected, result.additions, result.deletions}, result.hunks_removed));
  }
  result.compressed_line_count = writer.line_count();
  result.compressed = writer.take_text();
}

// Appends the retrieval marker line when it is enabled and the output is
// small enough for the full diff to be worth fetching separately.
void add_retrieval_key(std::string_view content, const DiffCompressorConfig& config, DiffCompressionResult& result) {
  DiffCompressorStats& stats = result.stats;
  if (!config.enable_ccr) {
    stats.ccr_skip_reason = "ccr disabled";
    return;
  }
  const double input_lines = static_cast<double>(result.original_line_count);
  const double output_lines = static_cast<double>(result.compressed_line_count);
  if (config.ccr_ratio_threshold * input_lines <= output_lines) {
    stats.ccr_skip_reason = "compression ratio " + fixed_three_decimals(output_lines / input_lines) +
                            " above threshold " + fixed_three_decimals(config.ccr_ratio_threshold);
    return;
  }
  const std::string key = digest::to_hex(digest::md5(content)).substr(0, 24);
  result.compressed += "\n[" + std::to_string(result.original_line_count) + " lines compressed to " +
                       std::to_string(result.compressed_line_count) + ". Retrieve full diff: hash=" + key + "]";
  result.cache_key = key;
  stats.cache_key_emitted = true;
}

std::vector<Field> event_fields(const DiffCompressorStats& stats) {
  const auto count = [](std::size_t size) { return static_cast<std::uint64_t>(size); };
  return {
      {"input_lines", stats.input_lines},
      {"output_lines", stats.output_lines},
      {"compression_ratio", stats.compression_ratio},
      {"files_total", stats.files_total},
      {"files_kept", stats.files_kept},
      {"files_dropped", count(stats.dropped_files.size())},
      {"hunks_total", stats.hunks_total},
      {"hunks_kept", stats.hunks_kept},
      {"hunks_dropped", stats.hunks_dropped},
      {"context_lines_trimmed", stats.context_lines_trimmed},
      {"largest_hunk_kept_lines", stats.largest_hunk_kept_lines},
      {"largest_hunk_dropped_lines", stats.largest_hunk_dropped_lines},
      {"parse_warnings", count(stats.parse_warnings.size())},
      {"processing_duration_us", stats.processing_duration_us},
      {"cache_key_emitted", stats.cache_key_emitted},
      {"file_mode_normalizations", count(stats.file_mode_normalizations.size())},
      {"binary_files_simplified", count(stats.binary_files_simplified.size())},
  };
}

DiffCompressionResult emit_span_and_return(const DiffCompressorConfig& config, DiffCompressionResult result,
                                           Clock::time_point started) {
  DiffCompressorStats& stats = result.stats;
  stats.processing_duration_us =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
  diagnostics::emit_event(config.event_sink, kEventTarget, diagnostics::Level::Info, kEventMessage,
                          [&stats] { return event_fields(stats); });
  return result;
}

}  // namespace

ContextTerms context_terms(std::string_view context) {
  const std::string lowered = text::to_lowercase(context);
  return ContextTerms{context_words(lowered), cjk_pairs(lowered)};
}

// Aho-Corasick automaton over the bytes of the context terms: one pass over
// a text finds every term in it, so a long context cannot make scoring
// quadratic. Root transitions are a table, since most bytes of a hunk start
// no term; deeper nodes keep their children in a sibling list.
class HunkScorer::TermMatcher {
 public:
  explicit TermMatcher(const ContextTerms& terms) {
    root_children_.fill(kNone);
    nodes_.emplace_back();
    for (const std::string& word : terms.words) insert(word);
    for (const std::string& pair : terms.cjk_pairs) insert(pair);
    link_failures();
  }

  // Sum of the weights (times given) of the distinct terms found in `text`.
  std::uint64_t found_weight(std::string_view text) {
    if (nodes_.size() == 1) return 0;
    ++text_stamp_;
    std::uint64_t found = 0;
    std::size_t node = kRoot;
    for (const char c : text) {
      node = step(node, static_cast<unsigned char>(c));
      // A term already found in this text had the shorter terms ending with
      // it found at the same time, so the walk stops there.
      for (std::size_t term = nodes_[node].weight > 0 ? node : nodes_[node].output;
           term != kNone && nodes_[term].found_in != text_stamp_; term = nodes_[term].output) {
        nodes_[term].found_in = text_stamp_;
        found += nodes_[term].weight;
      }
    }
    return found;
  }

 private:
  static constexpr std::size_t kRoot = 0;
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  struct Node {
    std::size_t first_child = kNone;
    std::size_t next_sibling = kNone;
    // Longest proper suffix of this node's text that is also a trie node.
    std::size_t fail = kRoot;
    // Nearest node on the fail chain that ends a term.
    std::size_t output = kNone;
    // How many times the term ending here was given; 0 when none ends here.
    std::uint64_t weight = 0;
    std::uint64_t found_in = 0;
    unsigned char byte = 0;
  };

  std::size_t child(std::size_t node, unsigned char byte) const {
    if (node == kRoot) return root_children_[byte];
    std::size_t next = nodes_[node].first_child;
    while (next != kNone && nodes_[next].byte != byte) next = nodes_[next].next_sibling;
    return next;
  }

  std::size_t add_child(std::size_t parent, unsigned char byte) {
    const std::size_t index = nodes_.size();
    Node& node = nodes_.emplace_back();
    node.byte = byte;
    if (parent == kRoot) {
      root_children_[byte] = index;
    } else {
      node.next_sibling = nodes_[parent].first_child;
      nodes_[parent].first_child = index;
    }
    return index;
  }

  void insert(std::string_view term) {
    std::size_t node = kRoot;
    for (const char c : term) {
      const auto byte = static_cast<unsigned char>(c);
      const std::size_t next = child(node, byte);
      node = next != kNone ? next : add_child(node, byte);
    }
    ++nodes_[node].weight;
  }

  std::size_t step(std::size_t node, unsigned char byte) const {
    while (true) {
      const std::size_t next = child(node, byte);
      if (next != kNone) return next;
      if (node == kRoot) return kRoot;
      node = nodes_[node].fail;
    }
  }

  // Breadth first, so that every fail target is linked before it is used;
  // first-level nodes keep the root as their fail target.
  void link_failures() {
    std::vector<std::size_t> queue;
    for (const std::size_t first_level : root_children_) {
      if (first_level != kNone) queue.push_back(first_level);
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::size_t parent = queue[head];
      for (std::size_t node = nodes_[parent].first_child; node != kNone; node = nodes_[node].next_sibling) {
        const std::size_t fail = step(nodes_[parent].fail, nodes_[node].byte);
        nodes_[node].fail = fail;
        nodes_[node].output = nodes_[fail].weight > 0 ? fail : nodes_[fail].output;
        queue.push_back(node);
      }
    }
  }

  std::vector<Node> nodes_;
  std::array<std::size_t, 256> root_children_;
  std::uint64_t text_stamp_ = 0;
};

HunkScorer::HunkScorer(const ContextTerms& terms) : matcher_(std::make_unique<TermMatcher>(terms)) {}

HunkScorer::~HunkScorer() = default;

double HunkScorer::score(const DiffHunk& hunk) {
  double score =
      std::min(kScorePerChangedLine * static_cast<double>(hunk.additions + hunk.deletions), kMaxSizeScore);
  // Lowercasing line by line gives the same text as lowercasing the joined
  // lines: a newline is neither cased nor case-ignorable, so no case context
  // reaches across it.
  lowered_.clear();
  for (std::size_t i = 0; i < hunk.lines.size(); ++i) {
    if (i > 0) lowered_ += '\n';
    text::append_lowercase(hunk.lines[i], lowered_);
  }
  // Once the score reaches the cap nothing more can change it.
  const std::uint64_t found = matcher_->found_weight(lowered_);
  for (std::uint64_t i = 0; i < found && score < kMaxScore; ++i) score += kScorePerTerm;
  if (score < kMaxScore && any_priority_pattern().is_match(lowered_)) score += kPriorityScore;
  return std::min(score, kMaxScore);
}

HunkSelection select_hunks(std::span<const DiffHunk> hunks, std::uint64_t max_hunks) {
  HunkSelection selection;
  if (hunks.empty()) return selection;
  // The first and the last hunk are always kept; the best of the others
  // fill the rest of the budget.
  const bool has_last = hunks.size() > 1;
  const std::size_t last = hunks.size() - 1;
  const std::uint64_t always_kept = has_last ? 2 : 1;
  const std::uint64_t budget = max_hunks > always_kept ? max_hunks - always_kept : 0;

  std::vector<std::size_t> middle;
  for (std::size_t i = 1; i < last; ++i) middle.push_back(i);
  std::stable_sort(middle.begin(), middle.end(),
                   [hunks](std::size_t a, std::size_t b) { return hunks[a].score > hunks[b].score; });
  const std::size_t chosen = static_cast<std::size_t>(std::min<std::uint64_t>(budget, middle.size()));

  std::vector<std::pair<std::uint64_t, std::size_t>> kept;
  kept.emplace_back(extract_line_number(hunks[0].header), 0);
  for (std::size_t i = 0; i < chosen; ++i) kept.emplace_back(extract_line_number(hunks[middle[i]].header), middle[i]);
  if (has_last) kept.emplace_back(extract_line_number(hunks[last].header), last);
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  for (const auto& [line_number, index] : kept) selection.kept.push_back(index);
  selection.dropped.assign(middle.begin() + static_cast<std::ptrdiff_t>(chosen), middle.end());
  std::sort(selection.dropped.begin(), selection.dropped.end());
  return selection;
}

DiffHunk reduce_context(const DiffHunk& hunk, std::uint64_t context_lines) {
  return trim_hunk(hunk, kept_lines(hunk, context_lines));
}

DiffCompressionResult DiffCompressor::compress_with_store(std::string_view content, std::string_view context) const {
  const Clock::time_point started = Clock::now();
  const std::vector<std::string_view> lines = text::newline_pieces(content);
  const std::uint64_t line_count = lines.size();
  if (line_count < config_.min_lines_for_ccr) {
    return emit_span_and_return(config_, pass_through(content, line_count, "input below min_lines_for_ccr"), started);
  }
  ParsedDiff diff = parse_diff(lines, DiffParseOptions{config_.plain_unified, config_.keep_lines_between_sections});
  if (diff.files.empty()) {
    return emit_span_and_return(config_, pass_through(content, line_count, "no diff sections parsed"), started);
  }

  DiffCompressionResult result;
  DiffCompressorStats& stats = result.stats;
  result.original_line_count = line_count;
  stats.input_lines = line_count;
  stats.files_total = diff.files.size();
  count_parsed_hunks(diff.files, stats);
  const FileLimit limit = limit_files(diff.files, config_.max_files, stats);
  if (!config_.verbatim_headers) record_normalizations(limit.kept, stats);
  HunkScorer scorer(context_terms(context));
  const std::vector<OutputFile> output = trim_files(limit.kept, config_, scorer, result);

  result.files_affected = output.size();
  stats.hunks_kept = result.hunks_kept;
  stats.hunks_dropped = result.hunks_removed;
  stats.context_lines_trimmed =
      stats.total_context_lines > stats.kept_context_lines ? stats.total_context_lines - stats.kept_context_lines : 0;
  render(content, RenderInput{diff.preamble, diff.trailing_lines, diff.files, limit.dropped, diff.unplaced_lines}, output, config_, result);
  stats.output_lines = result.compressed_line_count;
  add_retrieval_key(content, config_, result);
  stats.compression_ratio = static_cast<double>(stats.output_lines) / static_cast<double>(line_count);
  return emit_span_and_return(config_, std::move(result), started);
}

}  // namespace brevault_port::transforms::diff_compressor
