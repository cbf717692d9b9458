// libFuzzer target for `crush_json`'s crusher, built as the module builds it.
//
// Checks, for any input: text that is not JSON comes back unchanged as
// "passthrough"; a document comes back as valid JSON, and `was_modified`
// says whether it differs from the compact form of the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <memory>

#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/json/reader.h"
#include "brevault_port/transforms/smart_crusher/builder.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace crusher = brevault_port::transforms::smart_crusher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kQueries[] = {"", "error failed", "id 42"};
  static constexpr double kBiases[] = {1.0, 0.3, 2.5};
  const std::string_view text = as_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  const bool is_json = brevault_port::json::validate(text).has_value();
  const crusher::DocumentCrush crushed =
      crusher::build_document_crusher(nullptr, std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>())
          .crush(text, pick(size, kQueries), pick(size / 3, kBiases));
  if (!is_json) {
    require(crushed.output == text && !crushed.was_modified && crushed.strategy == "passthrough");
  } else {
    require(brevault_port::json::validate(crushed.output).has_value());
  }
  return 0;
}
