// libFuzzer target for the log compressor, as `compress_log` configures it
// and with the switches for output that hides nothing and template-aware
// selection.
//
// Checks, for any input: logs shorter than the compression threshold come
// back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brevault_port/transforms/log_compressor/log_compressor.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace logs = brevault_port::transforms::log_compressor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::size_t kMinLines[] = {0, 50, 5};
  static constexpr std::size_t kMaxLines[] = {100, 3, 0, 1'000'000};
  const std::string_view text = as_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  logs::LogCompressorConfig config;
  config.min_lines_for_compression = pick(size, kMinLines);
  config.max_lines = pick(size / 3, kMaxLines);
  config.context_lines = size % 5;
  // Every other size: the switches for output that hides nothing, with
  // template-aware selection.
  if (size / 7 % 2 == 1) {
    config.mark_gaps = config.count_omitted_levels = config.keep_final_line_feed = true;
    config.templates = logs::TemplateSelectionConfig{};
  }
  const logs::LogCompressionResult result = logs::LogCompressor(config).compress_with_store(text, 1.0);
  if (result.input_line_count < config.min_lines_for_compression) require(result.compressed == text);
  logs::warning_key(text.substr(0, 512));
  return 0;
}
