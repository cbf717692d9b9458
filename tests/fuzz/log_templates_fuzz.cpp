// libFuzzer target for the log template components: line masking, the
// template tree and the severity classifier, over the input's lines.
//
// Checks, for any input: masking is a function of the line; a line's
// template id is below the number of templates and the same line gets the
// same id again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/log_severity/severity.h"
#include "brevault_port/transforms/log_templates/masking.h"
#include "brevault_port/transforms/log_templates/template_tree.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace templates = brevault_port::transforms::log_templates;
namespace severity = brevault_port::transforms::log_severity;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr double kSimilarities[] = {1.0, 0.5, 0.0};
  static const severity::SeverityClassifier classifier;
  templates::TemplateTree tree(templates::TemplateTreeOptions{.min_similarity = pick(size, kSimilarities),
                                                              .max_compared_per_leaf = 1 + size % 64});
  std::vector<std::pair<std::string, std::size_t>> filed;
  const std::string_view text = as_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  for (const std::string_view line : split_lines(text)) {
    std::string masked = templates::mask_line(line);
    require(templates::mask_line(line) == masked);
    const std::size_t id = tree.add(masked);
    require(id < tree.template_count());
    filed.emplace_back(std::move(masked), id);
    classifier.classify(line);
  }
  for (const auto& [masked, id] : filed) require(tree.add(masked) == id);
  return 0;
}
