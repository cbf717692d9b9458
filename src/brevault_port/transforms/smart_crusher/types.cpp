/*
 * Maps each strategy to its text by indexing a fixed table with the enum's numeric value.
 */
#include "brevault_port/transforms/smart_crusher/types.h"

#include <array>

namespace brevault_port::transforms::smart_crusher {

std::string_view strategy_text(Strategy strategy) {
  static constexpr std::array<std::string_view, 6> kTexts = {"none",    "skip",  "time_series",
                                                             "cluster", "top_n", "smart_sample"};
  // The table order follows the values 0 to 5, so TopN (4) reads "top_n".
  return kTexts[static_cast<std::size_t>(strategy)];
}

}  // namespace brevault_port::transforms::smart_crusher
