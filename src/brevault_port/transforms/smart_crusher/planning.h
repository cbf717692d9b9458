// Planning: which items of an array of objects survive, per strategy.
#pragma once

#include <cstddef>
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
  // One call's inputs, with the budget resolved.
  struct PlanInputs;

  // The strategy bodies; each sets the plan's kept positions (and its
  // cluster or sort field).
  void plan_time_series(const PlanInputs& in, CompressionPlan& plan) const;
  void plan_cluster(const PlanInputs& in, CompressionPlan& plan) const;
  void plan_top_n(const PlanInputs& in, CompressionPlan& plan) const;
  void plan_smart_sample(const PlanInputs& in, CompressionPlan& plan) const;

  void add_anchors(const PlanInputs& in, anchor_selector::AnchorPattern pattern, KeepSet& keep) const;
  void add_constraint_positions(const PlanInputs& in, KeepSet& keep) const;
  // Items naming a literal anchor of the query, and items whose relevance
  // to it reaches `relevance_threshold`.
  void apply_query_signals(std::span<const json::Value> items, std::string_view query,
                           std::optional<std::span<const std::string>> item_texts, KeepSet& keep) const;
  // Items naming a literal anchor of the query, then, in position order, at
  // most `limit` more whose relevance reaches `threshold`.
  void add_query_matches(std::span<const json::Value> items, std::string_view query,
                         std::optional<std::span<const std::string>> item_texts, double threshold,
                         std::size_t limit, KeepSet& keep) const;
  // With a scorer and a query, one relevance score per item; else none.
  std::vector<relevance::RelevanceScore> relevance_scores(
      std::span<const json::Value> items, std::string_view query,
      std::optional<std::span<const std::string>> item_texts) const;
  KeepSet prioritize(const PlanInputs& in, const KeepSet& keep) const;

  const SmartCrusherConfig& config_;
  const anchor_selector::AnchorSelector& anchor_selector_;
  const relevance::RelevanceScorer* scorer_;
  const SmartAnalyzer& analyzer_;
  std::span<const std::unique_ptr<Constraint>> constraints_;
};

}  // namespace brevault_port::transforms::smart_crusher
