// libFuzzer target for search results: the match-line scanner in its three
// modes, the query's terms, and `compress_search`'s compressor.
//
// Checks, for any input: a scanned line's path, number and text are slices of
// the line in order; text without a single match comes back unchanged; no
// more matches are kept than were read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brevault_port/transforms/search_compressor/search_compressor.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace search = brevault_port::transforms::search_compressor;

namespace {

bool is_slice_of(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_scans(std::string_view text) {
  for (const std::string_view line : split_lines(text)) {
    for (const search::SeparatorMode mode :
         {search::SeparatorMode::Colon, search::SeparatorMode::Dash, search::SeparatorMode::Either}) {
      if (const auto match = search::scan_match_line(line, mode)) {
        require(is_slice_of(match->path, line) && is_slice_of(match->text, line));
        require(match->path.data() + match->path.size() < match->text.data());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kQueries[] = {"", "error refund", "数据 処理"};
  static constexpr std::uint64_t kLimits[] = {0, 1, 5, 1'000'000};
  const std::string_view text = as_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  check_scans(text);
  search::query_terms(text.substr(0, 256));

  search::SearchCompressorConfig config;
  config.max_files = pick(size, kLimits);
  config.max_matches_per_file = pick(size / 4, kLimits);
  config.max_total_matches = pick(size / 16, kLimits);
  const search::SearchCompressionResult result = search::SearchCompressor(config).compress(text, pick(size, kQueries), 1.0);
  require(result.kept_match_count <= result.input_match_count);
  if (result.input_match_count == 0) require(result.compressed == text);
  return 0;
}
