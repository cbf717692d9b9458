// Value texts and counts that array analysis builds its field statistics on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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
// Appends the same text to `out`, for callers that reuse one buffer.
void append_python_repr(const json::Value& value, std::string& out);

// Each distinct text with its count, in order of first appearance, then
// sorted by count (highest first, stable), cut to the first `n`.
std::vector<std::pair<std::string, std::uint64_t>> top_n_by_count(std::span<const std::string_view> texts,
                                                                  std::size_t n);

// ASCII 0 to 9 only, whatever the C locale counts as a digit.
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A number as a double (integers converted to the nearest one), or nullopt
// for anything else and for infinities and not-a-number.
std::optional<double> finite_number(const json::Value& value);

// The Shannon entropy of the text's characters divided by its maximum for
// the number of distinct characters: 0 for texts of fewer than 2 characters
// or a single repeated character, up to 1 for evenly spread characters.
double normalized_entropy(std::string_view text);

// One field's values across an array of objects: for every object item that
// has the field, in item order, its position and its value (nulls included).
struct FieldColumn {
  std::vector<std::size_t> positions;
  std::vector<const json::Value*> values;
};

// Columns by field name in ascending byte order; names view the items' keys.
using FieldColumns = std::map<std::string_view, FieldColumn>;

// The columns of every field of the object items, gathered in one pass.
// Names and values view `items`, which must outlive the result. A key
// repeated within one object contributes its first value only.
FieldColumns collect_field_columns(std::span<const json::Value> items);

}  // namespace brevault_port::transforms::smart_crusher
