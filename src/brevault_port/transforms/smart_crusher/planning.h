// Planning: which items of an array of objects survive, per strategy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/json/value.h"
#include "brevault_port/relevance/base.h"
#include "brevault_port/transforms/anchor_selector/anchor_selector.h"
#include "brevault_port/transforms/smart_crusher/analyzer.h"
#include "brevault_port/transforms/smart_crusher/orchestration.h"
#include "brevault_port/transforms/smart_crusher/traits.h"
#include "brevault_port/transforms/smart_crusher/types.h"

namespace brevault_port::transforms::smart_crusher {

// Borrows everything; lives for one array.
class SmartCrusherPlanner {
 public:
  SmartCrusherPlanner(const SmartCrusherConfig& config, const anchor_selector::AnchorSelector& anchor_selector,
                      const relevance::RelevanceScorer* scorer, const SmartAnalyzer& analyzer,
                      std::span<const std::unique_ptr<Constraint>> constraints);

  // The plan for `items` under `analysis`. The budget is
  // `max_items_override` when given, else `max_kept_items`. `item_texts`
  // (each item's compact JSON) saves writing the items again. An empty
  // `query` switches off every query-dependent step.
  CompressionPlan create_plan(const ArrayAnalysis& analysis, std::span<const json::Value> items,
                              std::string_view query,
                              std::optional<std::span<const std::string>> preserve_field_hashes,
                              std::optional<std::uint64_t> max_items_override,
                              std::optional<std::span<const std::string>> item_texts) const;

 private:
  const SmartCrusherConfig& config_;
  const anchor_selector::AnchorSelector& anchor_selector_;
  const relevance::RelevanceScorer* scorer_;
  const SmartAnalyzer& analyzer_;
  std::span<const std::unique_ptr<Constraint>> constraints_;
};

}  // namespace brevault_port::transforms::smart_crusher
