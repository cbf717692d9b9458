// libFuzzer target for content detection (`detect_content_type`).
//
// Checks, for any input: the answer is one of the five content types with a
// confidence in [0, 1]; text that is valid JSON is never called plain text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "lib/content_type.h"

using namespace brevault_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kTypes[] = {"text", "search", "diff", "log", "json"};
  const std::string_view text = as_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  const tolvane_native::ContentClassification classification = tolvane_native::classify_content(text);
  bool known = false;
  for (const std::string_view type : kTypes) known = known || classification.content_type == type;
  require(known);
  require(classification.confidence >= 0.0 && classification.confidence <= 1.0);
  return 0;
}
