// Value texts and counts that array analysis builds its field statistics on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevault_port/json/value.h"

namespace brevault_port::transforms::smart_crusher {

// The text two field values are compared by: "None", "True", "False", a
// number as the JSON writer writes it (1 and 1.0 differ), a string as itself
// (no quotes), arrays and objects as compact JSON.
std::string python_repr(const json::Value& value);

// Each distinct text with its count, in order of first appearance, then
// sorted by count (highest first, stable), cut to the first `n`.
std::vector<std::pair<std::string, std::uint64_t>> top_n_by_count(std::span<const std::string_view> texts,
                                                                  std::size_t n);

}  // namespace brevault_port::transforms::smart_crusher
