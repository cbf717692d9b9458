// libFuzzer target for `compress()`: routing and every transformer behind
// it, with the router deciding (the input's first line is the file name)
// or each kind given in turn by the input's length.
//
// Checks, for any input: the result is never longer than the content, and
// ends with a line feed exactly when the content does; plain text and text
// the transformers could not shorten come back as the content itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "brevault_port/compress/compress.h"
#include "brevault_port/routing/router.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace compress = brevault_port::compress;
namespace routing = brevault_port::routing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::optional<routing::Kind> kKinds[] = {
      std::nullopt,         routing::Kind::Json, routing::Kind::Log,  routing::Kind::Search,
      routing::Kind::Diff,  routing::Kind::Code, routing::Kind::Text, std::nullopt};
  static constexpr std::string_view kQueries[] = {"", "error refund", "handler"};
  const std::string_view input = as_text(data, size);
  if (!is_valid_utf8(input)) return 0;
  const std::size_t newline = input.find('\n');
  compress::CompressConfig config;
  config.kind = pick(size, kKinds);
  config.filename = newline == std::string_view::npos ? std::string_view() : input.substr(0, std::min<std::size_t>(newline, 64));
  config.query = config.context = pick(size / 8, kQueries);
  const compress::CompressResult result = compress::compress(input, config);
  const std::string_view text = result.text(input);
  require(text.size() <= input.size());
  require(text.ends_with('\n') == input.ends_with('\n'));
  if (result.kind == routing::Kind::Text) require(result.returns_input);
  return 0;
}
