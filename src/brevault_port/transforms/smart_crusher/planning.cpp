#include "brevault_port/transforms/smart_crusher/planning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "brevault_port/digest/digest.h"
#include "brevault_port/json/writer.h"
#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/smart_crusher/anchors.h"
#include "brevault_port/transforms/smart_crusher/field_detect.h"
#include "brevault_port/transforms/smart_crusher/hashing.h"

namespace brevault_port::transforms::smart_crusher {

using anchor_selector::AnchorPattern;

struct SmartCrusherPlanner::PlanInputs {
  const ArrayAnalysis& analysis;
  std::span<const json::Value> items;
  std::string_view query;
  std::optional<std::span<const std::string>> preserve_field_hashes;
  std::uint64_t budget;
  std::optional<std::span<const std::string>> item_texts;
};

namespace {

// Items kept on either side of a change point: a time series is read for its
// shape, so it gets the wider window.
constexpr std::size_t kTimeSeriesChangeRadius = 2;
constexpr std::size_t kSampleChangeRadius = 1;

// A string field groups items only when its values differ more often than
// this; below, a few values cover most items and the groups say little.
constexpr double kMinClusterUniqueRatio = 0.3;
// Messages that agree on this many leading characters form one group.
constexpr std::size_t kClusterPrefixCharacters = 50;
constexpr std::size_t kItemsPerCluster = 2;

// Top-N spends all but this many slots of the budget on the best scores.
constexpr std::uint64_t kTopNReservedSlots = 3;
// The best-scored items are kept already: the query may add only a few
// items, and only clear matches.
constexpr std::size_t kTopNMaxRelevanceAdditions = 3;
constexpr double kTopNRelevanceThresholdFactor = 2.0;
constexpr double kTopNMinRelevanceThreshold = 0.5;

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

std::vector<std::size_t> ascending(const KeepSet& keep) { return {keep.begin(), keep.end()}; }

std::vector<std::size_t> all_positions(std::size_t n) {
  std::vector<std::size_t> positions(n);
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  return positions;
}

// Adds the positions within `radius` of every change point of every field
// that lie inside the array.
void add_change_point_windows(const ArrayAnalysis& analysis, std::size_t n, std::size_t radius, KeepSet& keep) {
  for (const auto& [name, stats] : analysis.field_stats) {
    for (std::size_t point : stats.change_points) {
      const std::size_t first = point > radius ? point - radius : 0;
      const std::size_t end = point < n ? std::min(n, point + radius + 1) : n;
      for (std::size_t position = first; position < end; ++position) keep.insert(position);
    }
  }
}

// ---------------------------------------------------------------------------
// Clusters of similar messages

// The string field whose values differ most often, above the minimum ratio;
// the first in name order among equals.
const std::string* choose_cluster_field(const NameMap<FieldStats>& field_stats) {
  const std::string* chosen = nullptr;
  double best_ratio = kMinClusterUniqueRatio;
  for (const auto& [name, stats] : field_stats) {
    if (stats.field_type == "string" && stats.unique_ratio > best_ratio) {
      chosen = &name;
      best_ratio = stats.unique_ratio;
    }
  }
  return chosen;
}

std::string_view leading_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) text::decode_utf8(text, end);
  return text.substr(0, end);
}

// Items whose texts in `field` (empty when absent or not a string) share
// their leading characters get the same key: the first four bytes (eight
// hexadecimal digits) of the MD5 digest of those characters.
std::uint32_t cluster_key(const json::Value& item, std::string_view field) {
  const json::Value* value = item.is_object() ? item.as_object().find(field) : nullptr;
  const std::string_view text = value != nullptr && value->is_string() ? value->as_string() : std::string_view();
  const std::string_view prefix = leading_characters(text, kClusterPrefixCharacters);
  const digest::Md5Digest md5 = prefix.size() <= digest::kMd5SingleBlockMaxBytes ? digest::md5_single_block(prefix)
                                                                                  : digest::md5(prefix);
  std::uint32_t key = 0;
  std::memcpy(&key, md5.data(), sizeof key);
  return key;
}

// The first two items of every group of similar messages.
void add_cluster_representatives(std::span<const json::Value> items, std::string_view field, KeepSet& keep) {
  std::unordered_map<std::uint32_t, std::size_t> taken_per_cluster;
  for (std::size_t position = 0; position < items.size(); ++position) {
    std::size_t& taken = taken_per_cluster[cluster_key(items[position], field)];
    if (taken < kItemsPerCluster) {
      keep.insert(position);
      ++taken;
    }
  }
}

// ---------------------------------------------------------------------------
// Top-N by a score field

// The field the analysis statistics mark as a score with the highest
// (positive) confidence; the first in name order among equals.
const std::string* choose_score_field(const ArrayAnalysis& analysis, std::span<const json::Value> items) {
  const std::string* chosen = nullptr;
  double best_confidence = 0.0;
  for (const auto& [name, stats] : analysis.field_stats) {
    const FieldVerdict verdict = detect_score_field_statistically(stats, items);
    if (verdict.detected && verdict.confidence > best_confidence) {
      chosen = &name;
      best_confidence = verdict.confidence;
    }
  }
  return chosen;
}

// The item's number in `field`, 0 when it has none. NaN also counts as none,
// so that the ranking below stays a strict order.
double score_of(const json::Value& item, std::string_view field) {
  const json::Value* value = item.is_object() ? item.as_object().find(field) : nullptr;
  if (value == nullptr || !value->is_number()) return 0.0;
  const double score = value->number_as_double();
  return std::isnan(score) ? 0.0 : score;
}

// The `count` items with the highest scores in `field`, equal scores in
// ascending position order.
void add_highest_scored(std::span<const json::Value> items, std::string_view field, std::uint64_t count,
                        KeepSet& keep) {
  struct Ranked {
    double score;
    std::size_t position;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(items.size());
  for (std::size_t position = 0; position < items.size(); ++position) {
    ranked.push_back({score_of(items[position], field), position});
  }
  // Ties broken by position make the order total, so a partial sort picks
  // exactly what a stable sort by score would put first.
  const auto higher_first = [](const Ranked& a, const Ranked& b) {
    return a.score > b.score || (a.score == b.score && a.position < b.position);
  };
  const auto taken = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(count, ranked.size()));
  std::partial_sort(ranked.begin(), ranked.begin() + taken, ranked.end(), higher_first);
  for (auto it = ranked.begin(); it != ranked.begin() + taken; ++it) keep.insert(it->position);
}

// ---------------------------------------------------------------------------
// Query signals

void add_anchor_matches(std::span<const json::Value> items, std::string_view query, KeepSet& keep) {
  const QueryAnchors anchors = extract_query_anchors(query);
  if (anchors.empty()) return;
  for (std::size_t position = 0; position < items.size(); ++position) {
    if (!keep.contains(position) && item_matches_anchors(items[position], anchors)) keep.insert(position);
  }
}

// In position order, at most `limit` items not yet kept whose score reaches
// `threshold`.
void add_relevance_hits(std::span<const relevance::RelevanceScore> scores, std::size_t n, double threshold,
                        std::size_t limit, KeepSet& keep) {
  std::size_t added = 0;
  for (std::size_t position = 0; position < std::min(n, scores.size()) && added < limit; ++position) {
    if (scores[position].score >= threshold && keep.insert(position).second) ++added;
  }
}

std::string lowercase_value_text(const json::Value& value) {
  if (value.is_string()) return text::to_lowercase(value.as_string());
  return text::to_lowercase(json::to_compact(value));
}

// Items with a preserved field (named by `hash_field_name`) whose non-null
// value contains the query or lies within it, ignoring case.
void apply_preserve_field_matches(std::span<const json::Value> items, std::string_view query,
                                  std::optional<std::span<const std::string>> preserve_field_hashes, KeepSet& keep) {
  if (query.empty() || !preserve_field_hashes || preserve_field_hashes->empty() || items.empty()) return;
  const std::string lowered_query = text::to_lowercase(query);
  // Digests each distinct key once rather than once per item.
  std::unordered_map<std::string_view, bool> preserved_keys;
  const auto is_preserved = [&](std::string_view key) {
    const auto [entry, inserted] = preserved_keys.try_emplace(key, false);
    if (inserted) {
      const std::string hash = hash_field_name(key);
      entry->second = std::find(preserve_field_hashes->begin(), preserve_field_hashes->end(), hash) !=
                      preserve_field_hashes->end();
    }
    return entry->second;
  };
  for (std::size_t position = 0; position < items.size(); ++position) {
    if (!items[position].is_object()) continue;
    for (const json::Member& member : items[position].as_object()) {
      if (member.value.is_null() || !is_preserved(member.key)) continue;
      const std::string value = lowercase_value_text(member.value);
      if (lowered_query.find(value) != std::string::npos || value.find(lowered_query) != std::string::npos) {
        keep.insert(position);
        break;
      }
    }
  }
}

}  // namespace

SmartCrusherPlanner::SmartCrusherPlanner(const SmartCrusherConfig& config,
                                         const anchor_selector::AnchorSelector& anchor_selector,
                                         const relevance::RelevanceScorer* scorer, const SmartAnalyzer& analyzer,
                                         std::span<const std::unique_ptr<Constraint>> constraints)
    : config_(config),
      anchor_selector_(anchor_selector),
      scorer_(scorer),
      analyzer_(analyzer),
      constraints_(constraints) {}

CompressionPlan SmartCrusherPlanner::create_plan(const ArrayAnalysis& analysis, std::span<const json::Value> items,
                                                 std::string_view query,
                                                 std::optional<std::span<const std::string>> preserve_field_hashes,
                                                 std::optional<std::uint64_t> max_items_override,
                                                 std::optional<std::span<const std::string>> item_texts) const {
  const PlanInputs in{analysis, items, query, preserve_field_hashes,
                      max_items_override.value_or(config_.max_kept_items), item_texts};
  CompressionPlan plan;
  plan.strategy = analysis.strategy;
  if (config_.factor_constant_fields) plan.constant_fields = analysis.constant_fields;
  switch (analysis.strategy) {
    case Strategy::Skip: plan.keep_indices = all_positions(items.size()); break;
    case Strategy::TimeSeries: plan_time_series(in, plan); break;
    case Strategy::Cluster: plan_cluster(in, plan); break;
    case Strategy::TopN: plan_top_n(in, plan); break;
    case Strategy::None:
    case Strategy::SmartSample:
    default: plan_smart_sample(in, plan); break;
  }
  return plan;
}

void SmartCrusherPlanner::plan_time_series(const PlanInputs& in, CompressionPlan& plan) const {
  KeepSet keep;
  add_anchors(in, AnchorPattern::Balanced, keep);
  // Regardless of `detect_change_points`: a time series is read for where
  // its level shifts.
  add_change_point_windows(in.analysis, in.items.size(), kTimeSeriesChangeRadius, keep);
  add_constraint_positions(in, keep);
  apply_query_signals(in.items, in.query, in.item_texts, keep);
  apply_preserve_field_matches(in.items, in.query, in.preserve_field_hashes, keep);
  plan.keep_indices = ascending(prioritize(in, keep));
}

void SmartCrusherPlanner::plan_cluster(const PlanInputs& in, CompressionPlan& plan) const {
  KeepSet keep;
  add_anchors(in, AnchorPattern::TailWeighted, keep);
  add_constraint_positions(in, keep);
  if (const std::string* field = choose_cluster_field(in.analysis.field_stats)) {
    plan.cluster_field = *field;
    add_cluster_representatives(in.items, *field, keep);
  }
  apply_query_signals(in.items, in.query, in.item_texts, keep);
  apply_preserve_field_matches(in.items, in.query, in.preserve_field_hashes, keep);
  plan.keep_indices = ascending(prioritize(in, keep));
}

// Not trimmed to the budget: the best scores, the constraints' items and the
// query's few clear matches all stay.
void SmartCrusherPlanner::plan_top_n(const PlanInputs& in, CompressionPlan& plan) const {
  const std::string* score_field = choose_score_field(in.analysis, in.items);
  if (score_field == nullptr) {
    plan_smart_sample(in, plan);
    return;
  }
  plan.sort_field = *score_field;
  KeepSet keep;
  if (in.budget > kTopNReservedSlots) add_highest_scored(in.items, *score_field, in.budget - kTopNReservedSlots, keep);
  add_constraint_positions(in, keep);
  const double threshold =
      std::max(kTopNRelevanceThresholdFactor * config_.relevance_threshold, kTopNMinRelevanceThreshold);
  add_query_matches(in.items, in.query, in.item_texts, threshold, kTopNMaxRelevanceAdditions, keep);
  apply_preserve_field_matches(in.items, in.query, in.preserve_field_hashes, keep);
  plan.keep_indices = ascending(keep);
}

void SmartCrusherPlanner::plan_smart_sample(const PlanInputs& in, CompressionPlan& plan) const {
  KeepSet keep;
  add_anchors(in, AnchorPattern::General, keep);
  add_constraint_positions(in, keep);
  add_numeric_outliers(in.analysis, in.items, config_.outlier_sigma, keep);
  if (config_.detect_change_points) add_change_point_windows(in.analysis, in.items.size(), kSampleChangeRadius, keep);
  apply_query_signals(in.items, in.query, in.item_texts, keep);
  apply_preserve_field_matches(in.items, in.query, in.preserve_field_hashes, keep);
  plan.keep_indices = ascending(prioritize(in, keep));
}

void SmartCrusherPlanner::add_anchors(const PlanInputs& in, AnchorPattern pattern, KeepSet& keep) const {
  const std::optional<std::string_view> query = in.query.empty() ? std::nullopt : std::optional(in.query);
  const std::set<std::size_t> anchors = anchor_selector_.select_anchors(in.items, in.budget, pattern, query);
  keep.insert(anchors.begin(), anchors.end());
}

void SmartCrusherPlanner::add_constraint_positions(const PlanInputs& in, KeepSet& keep) const {
  for (const std::unique_ptr<Constraint>& constraint : constraints_) {
    const std::vector<std::size_t> positions = constraint->must_keep(in.items, in.item_texts);
    keep.insert(positions.begin(), positions.end());
  }
}

void SmartCrusherPlanner::apply_query_signals(std::span<const json::Value> items, std::string_view query,
                                              std::optional<std::span<const std::string>> item_texts,
                                              KeepSet& keep) const {
  add_query_matches(items, query, item_texts, config_.relevance_threshold, kNoLimit, keep);
}

void SmartCrusherPlanner::add_query_matches(std::span<const json::Value> items, std::string_view query,
                                            std::optional<std::span<const std::string>> item_texts,
                                            double threshold, std::size_t limit, KeepSet& keep) const {
  if (query.empty()) return;
  add_anchor_matches(items, query, keep);
  add_relevance_hits(relevance_scores(items, query, item_texts), items.size(), threshold, limit, keep);
}

std::vector<relevance::RelevanceScore> SmartCrusherPlanner::relevance_scores(
    std::span<const json::Value> items, std::string_view query,
    std::optional<std::span<const std::string>> item_texts) const {
  if (scorer_ == nullptr || query.empty()) return {};
  // The caller's texts where it has them; the rest written here. Reserved
  // up front so that the views below stay valid.
  const std::size_t given = item_texts ? std::min(item_texts->size(), items.size()) : 0;
  std::vector<std::string> written;
  written.reserve(items.size() - given);
  std::vector<std::string_view> texts;
  texts.reserve(items.size());
  for (std::size_t position = 0; position < items.size(); ++position) {
    if (position < given) {
      texts.push_back((*item_texts)[position]);
    } else {
      texts.push_back(written.emplace_back(json::to_compact(items[position])));
    }
  }
  return scorer_->score_batch(texts, query);
}

KeepSet SmartCrusherPlanner::prioritize(const PlanInputs& in, const KeepSet& keep) const {
  return prioritize_indices(config_.dedup_by_content, keep, in.items, in.analysis, in.budget, config_.outlier_sigma,
                            in.item_texts);
}

}  // namespace brevault_port::transforms::smart_crusher
