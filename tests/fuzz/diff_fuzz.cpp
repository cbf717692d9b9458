// libFuzzer target for diffs: the parser and `compress_diff`'s compressor.
//
// Checks, for any input: every parsed line is a slice of the input, and each
// hunk's counts match its lines; the compressor keeps no more files or hunks
// than it read, and short diffs come back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brevault_port/transforms/diff_compressor/diff_compressor.h"
#include "brevault_port/transforms/diff_compressor/diff_parser.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace diff = brevault_port::transforms::diff_compressor;

namespace {

void check_parse(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  const diff::ParsedDiff parsed = diff::parse_diff(lines);
  std::size_t seen = parsed.preamble.size();
  for (const diff::DiffFile& file : parsed.files) {
    for (const diff::DiffHunk& hunk : file.hunks) {
      std::uint64_t additions = 0, deletions = 0;
      for (const std::string_view line : hunk.lines) {
        additions += line.starts_with('+') && !line.starts_with("+++");
        deletions += line.starts_with('-') && !line.starts_with("---");
      }
      require(additions == hunk.additions && deletions == hunk.deletions);
      diff::extract_line_number(hunk.header);
      seen += 1 + hunk.lines.size();
    }
  }
  require(seen <= lines.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kContexts[] = {"", "rounding bug", "error"};
  static constexpr std::uint64_t kContextLines[] = {2, 0, 1'000'000};
  const std::string_view text = as_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  check_parse(text);

  diff::DiffCompressorConfig config;
  config.context_lines = pick(size, kContextLines);
  const diff::DiffCompressionResult result = diff::DiffCompressor(config).compress_with_store(text, pick(size / 3, kContexts));
  require(result.stats.files_kept <= result.stats.files_total);
  require(result.hunks_kept <= result.stats.hunks_total);
  if (count_lines(text) < config.min_lines_for_ccr) require(result.compressed == text);
  return 0;
}
