#include "brevault_port/transforms/smart_crusher/orchestration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brevault_port/transforms/smart_crusher/hashing.h"
#include "brevault_port/transforms/smart_crusher/outliers.h"

namespace brevault_port::transforms::smart_crusher {

namespace {

// Content hashes as the numbers their 16 hexadecimal digits spell: a set of
// them needs no allocation per item, where the texts would each need one.
using ContentHashes = std::unordered_set<std::uint64_t>;

std::uint64_t content_hash(std::span<const json::Value> items, std::size_t position) {
  const std::string digits = item_content_hash(items[position], position);
  std::uint64_t hash = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), hash, 16);
  return hash;
}

// The lowest position of every distinct content, recording the contents in
// `seen`. Positions past the end are dropped.
KeepSet drop_duplicates(const KeepSet& keep, std::span<const json::Value> items, ContentHashes& seen) {
  KeepSet kept;
  for (std::size_t position : keep) {
    if (position >= items.size()) break;  // ascending: all that follow are past the end too
    if (seen.insert(content_hash(items, position)).second) kept.insert(kept.end(), position);
  }
  return kept;
}

ContentHashes content_hashes(const KeepSet& kept, std::span<const json::Value> items) {
  ContentHashes hashes;
  for (std::size_t position : kept) {
    if (position < items.size()) hashes.insert(content_hash(items, position));
  }
  return hashes;
}

// Ascending positions of `items` that `kept` lacks.
std::vector<std::size_t> unkept_positions(const KeepSet& kept, std::size_t n) {
  std::vector<std::size_t> positions;
  auto next_kept = kept.begin();
  for (std::size_t position = 0; position < n; ++position) {
    while (next_kept != kept.end() && *next_kept < position) ++next_kept;
    if (next_kept == kept.end() || *next_kept != position) positions.push_back(position);
  }
  return positions;
}

// Adds items of contents not yet kept until `kept` holds `budget` positions,
// spread evenly over the unkept ones: a first pass visits every step-th
// candidate; further passes, each shifted by one, only make up for
// candidates skipped as duplicates.
void fill_remaining_slots(KeepSet& kept, std::span<const json::Value> items, std::uint64_t budget,
                          ContentHashes& seen) {
  const std::vector<std::size_t> candidates = unkept_positions(kept, items.size());
  const std::size_t count = candidates.size();
  if (count == 0) return;
  // More slots than candidates changes neither the spacing (zero either way)
  // nor what can be added, and keeps `remaining + 1` from overflowing.
  std::uint64_t remaining = std::min<std::uint64_t>(budget - kept.size(), count);
  const std::size_t spacing = count / (remaining + 1);
  const std::size_t step = std::max<std::size_t>(1, spacing);
  for (std::size_t offset = 0;; ++offset) {
    for (std::size_t i = offset; i < count; i += step) {
      if (remaining == 0) return;
      const std::size_t position = candidates[i];
      if (!seen.insert(content_hash(items, position)).second) continue;
      kept.insert(position);
      --remaining;
    }
    if (offset + 1 >= spacing) return;
  }
}

// Errors, structural outliers and numeric outliers: what no trim may drop.
KeepSet items_that_must_survive(std::span<const json::Value> items, const ArrayAnalysis& analysis, double sigma,
                                std::optional<std::span<const std::string>> item_texts) {
  KeepSet must;
  for (std::size_t position : detect_error_items_for_preservation(items, item_texts)) must.insert(position);
  for (std::size_t position : detect_structural_outliers(items)) must.insert(position);
  add_numeric_outliers(analysis, items, sigma, must);
  return must;
}

// The items that must survive, then, while the budget allows, the array's
// first three and last two items and the lowest other kept positions. The
// result exceeds the budget only when the must-keep items alone do.
KeepSet trim_to_budget(const KeepSet& kept, std::span<const json::Value> items, const ArrayAnalysis& analysis,
                       std::uint64_t budget, double sigma, std::optional<std::span<const std::string>> item_texts) {
  KeepSet result = items_that_must_survive(items, analysis, sigma, item_texts);
  const auto add_within_budget = [&](std::size_t position) {
    if (result.size() < budget) result.insert(position);
  };
  const std::size_t n = items.size();
  for (std::size_t position = 0; position < std::min<std::size_t>(n, 3); ++position) add_within_budget(position);
  for (std::size_t position = n < 2 ? 0 : n - 2; position < n; ++position) add_within_budget(position);
  for (std::size_t position : kept) {
    if (result.size() >= budget) break;
    result.insert(position);
  }
  return result;
}

}  // namespace

KeepSet prioritize_indices(bool dedup, const KeepSet& keep, std::span<const json::Value> items,
                           const ArrayAnalysis& analysis, std::uint64_t budget, double sigma,
                           std::optional<std::span<const std::string>> item_texts) {
  ContentHashes seen;
  KeepSet kept = dedup ? drop_duplicates(keep, items, seen) : keep;
  if (kept.size() < budget && kept.size() < items.size()) {
    if (!dedup) seen = content_hashes(kept, items);
    fill_remaining_slots(kept, items, budget, seen);
    return kept;
  }
  if (kept.size() > budget) return trim_to_budget(kept, items, analysis, budget, sigma, item_texts);
  return kept;
}

void add_numeric_outliers(const ArrayAnalysis& analysis, std::span<const json::Value> items, double sigma,
                          KeepSet& keep) {
  struct NormalBand {
    double mean;
    double half_width;
  };
  std::map<std::string_view, NormalBand> bands;
  for (const auto& [name, stats] : analysis.field_stats) {
    if (stats.field_type != "numeric" || !stats.mean || !stats.variance || !(*stats.variance > 0.0)) continue;
    bands.emplace(name, NormalBand{*stats.mean, sigma * std::sqrt(*stats.variance)});
  }
  if (bands.empty()) return;
  // One pass over the members of every item, rather than one lookup per
  // field and item in objects whose lookups are linear.
  for (std::size_t position = 0; position < items.size(); ++position) {
    if (!items[position].is_object()) continue;
    for (const json::Member& member : items[position].as_object()) {
      const auto band = bands.find(member.key);
      if (band == bands.end() || !member.value.is_number()) continue;
      const double x = member.value.number_as_double();
      if (!std::isnan(x) && std::abs(x - band->second.mean) > band->second.half_width) {
        keep.insert(position);
        break;
      }
    }
  }
}

}  // namespace brevault_port::transforms::smart_crusher
