// Array analysis: field statistics, the shape of the data, whether the array
// may lose items, and the planning strategy for it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/types.h"

namespace brevault_port::transforms::smart_crusher {

class SmartAnalyzer {
 public:
  explicit SmartAnalyzer(SmartCrusherConfig config) : config_(config) {}
  const SmartCrusherConfig& config() const { return config_; }

  // The analysis of `items`. Arrays that are empty or whose first item is
  // not an object get the "generic" analysis without crushability.
  // `item_texts`, each item's compact JSON when the caller has it, saves
  // writing the items again to look for error words.
  ArrayAnalysis analyze_array(std::span<const json::Value> items,
                              std::optional<std::span<const std::string>> item_texts = std::nullopt) const;

 private:
  SmartCrusherConfig config_;
};

// Statistics of the field `name` from its values in item order (nulls
// included); `outlier_sigma` scales the change-point threshold.
FieldStats analyze_field(std::string_view name, std::span<const json::Value* const> values, double outlier_sigma);

// The first field, in name order, holding timestamps (seconds or
// milliseconds since 1970) or date strings.
std::optional<std::string> detect_temporal_field(std::span<const json::Value> items,
                                                 const NameMap<FieldStats>& field_stats);

CrushabilityAnalysis analyze_crushability(std::span<const json::Value> items, const NameMap<FieldStats>& field_stats,
                                          double outlier_sigma,
                                          std::optional<std::span<const std::string>> item_texts = std::nullopt);

}  // namespace brevault_port::transforms::smart_crusher
