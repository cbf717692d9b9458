// Crushers of containers that are not arrays of objects: objects with many
// keys, arrays of numbers and arrays of strings. Each keeps an adaptive
// budget of items: what looks important (errors, outliers, the ends) plus
// evenly spaced others. Pure functions returning copies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/types.h"

namespace brevault_port::transforms::smart_crusher {

struct ObjectCrush {
  json::Object object;
  std::string strategy;  // "object:passthrough" or "object:adaptive(n->kept keys)"
};

struct NumberArrayCrush {
  json::Array items;
  std::string strategy;  // "number:passthrough", "number:no_finite" or "number:adaptive(...)"
};

struct StringArrayCrush {
  std::vector<std::string> strings;
  std::string strategy;  // "string:passthrough" or "string:adaptive(...)"
};

// The adaptive item budget of `texts`: `compute_optimal_k` with lower bound
// 3 and upper bound `max_kept_items` (none when it is 0).
std::uint64_t adaptive_budget(std::span<const std::string_view> texts, const SmartCrusherConfig& config, double bias);

// adaptive_budget for a caller that keeps every item once the budget reaches
// their count: the same below that count, at least the count otherwise (the
// sizer is bounded by the count as well, and stops sooner).
std::uint64_t adaptive_budget_below_count(std::span<const std::string_view> texts, const SmartCrusherConfig& config,
                                          double bias);

// max(1, round(fraction × budget)), saturating: how many items one end of a
// sequence contributes to a budget. Never 0, so the first and last items
// survive whatever the fractions.
std::uint64_t end_share(double fraction, std::uint64_t budget);

ObjectCrush crush_object(const json::Object& object, const SmartCrusherConfig& config, double bias);
// crush_object without the passthrough's copy: nothing when the object is
// kept whole.
std::optional<ObjectCrush> crush_object_if_reduced(const json::Object& object, const SmartCrusherConfig& config,
                                                   double bias);
NumberArrayCrush crush_number_array(std::span<const json::Value> items, const SmartCrusherConfig& config,
                                    double bias);
StringArrayCrush crush_string_array(std::span<const std::string_view> strings, const SmartCrusherConfig& config,
                                    double bias);

// The same crushers with the budget given by the caller instead of taken
// from `adaptive_budget`; the passthrough tests and everything after them
// are unchanged. A budget of 0 or beyond the item count is allowed.
ObjectCrush crush_object_with_budget(const json::Object& object, const SmartCrusherConfig& config,
                                     std::uint64_t budget);
NumberArrayCrush crush_number_array_with_budget(std::span<const json::Value> items, const SmartCrusherConfig& config,
                                                std::uint64_t budget);
StringArrayCrush crush_string_array_with_budget(std::span<const std::string_view> strings,
                                                const SmartCrusherConfig& config, std::uint64_t budget);

}  // namespace brevault_port::transforms::smart_crusher
