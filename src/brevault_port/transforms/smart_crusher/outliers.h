// Detectors of the items an array of objects must not lose when it is
// crushed: items that mention an error, items whose shape differs from the
// rest (a field few others have), and items whose status-like field holds a
// rare value. Both detectors return ascending item positions, each once.
// Only object items are ever reported; other items still count towards the
// array's size where a share of it is a threshold.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/json/value.h"

namespace brevault_port::transforms::smart_crusher {

// Object items whose compact JSON text (keys included) contains an error
// keyword, case-insensitively. `item_texts`, when given, holds the caller's
// compact JSON of each item and is searched instead of writing the item
// again; items beyond its end are written as usual.
std::vector<std::size_t> detect_error_items_for_preservation(
    std::span<const json::Value> items, std::optional<std::span<const std::string>> item_texts = std::nullopt);

// Object items that carry a rare field (one fewer than a fifth of the items
// have) or a rare value in a status-like common field (see
// `detect_rare_status_values`). Arrays of fewer than 5 items have no
// outliers.
std::vector<std::size_t> detect_structural_outliers(std::span<const json::Value> items);

// Object items whose value of one of `common_fields` lies outside that
// field's dominant values: the most frequent values that together make up
// 80% of its occurrences (null counted as the text "__none__"). Only fields
// that look like a status are considered: 2 to 50 distinct non-null values,
// at most 5 of them dominant. Values compare by text: a string by its
// characters, anything else by its compact JSON (so 1 and 1.0 differ, and
// the string "1" equals the number 1).
std::vector<std::size_t> detect_rare_status_values(std::span<const json::Value> items,
                                                   std::span<const std::string_view> common_fields);

}  // namespace brevault_port::transforms::smart_crusher
