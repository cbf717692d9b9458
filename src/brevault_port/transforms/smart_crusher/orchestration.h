// The last step of planning: duplicates out, then the choice filled up to
// the budget or trimmed down to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/types.h"

namespace brevault_port::transforms::smart_crusher {

using KeepSet = std::set<std::size_t>;

// With `dedup`, one position per distinct content (the lowest) and none past
// the end; then evenly spaced items of other content until `budget` is
// reached, or, above the budget, the items that must survive (errors,
// structural and numeric outliers) plus the array's edges and the lowest
// other kept positions up to the budget. `item_texts`, each item's compact
// JSON when the caller has it, saves writing the items again.
KeepSet prioritize_indices(bool dedup, const KeepSet& keep, std::span<const json::Value> items,
                           const ArrayAnalysis& analysis, std::uint64_t budget, double sigma,
                           std::optional<std::span<const std::string>> item_texts = std::nullopt);

// Adds the object items holding, in a "numeric" field of `analysis` whose
// mean and (positive) variance are known, a number farther than `sigma`
// standard deviations from that mean.
void add_numeric_outliers(const ArrayAnalysis& analysis, std::span<const json::Value> items, double sigma,
                          KeepSet& keep);

}  // namespace brevault_port::transforms::smart_crusher
