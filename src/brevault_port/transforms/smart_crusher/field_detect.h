// Statistical detectors of a field's role in an array of objects: an
// identifier (unique per item), a relevance score (a bounded number the items
// are sorted by), or a running sequence.
#pragma once

#include <span>

#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/statistics.h"
#include "brevault_port/transforms/smart_crusher/types.h"

namespace brevault_port::transforms::smart_crusher {

struct FieldVerdict {
  bool detected = false;
  double confidence = 0.0;
};

// Whether the field, with statistics `stats` and its values in item order
// (nulls included), identifies items.
FieldVerdict detect_id_field_statistically(const FieldStats& stats, std::span<const json::Value* const> values);

// Whether the numeric field `stats.name` holds scores; `items` are all the
// array's items.
FieldVerdict detect_score_field_statistically(const FieldStats& stats, std::span<const json::Value> items);

// The same verdict from the field's column, already gathered from the items;
// lets the analysis judge every field without scanning all items per field.
FieldVerdict detect_score_field_in_column(const FieldStats& stats, const FieldColumn& column);

// Whether the values form a running number (1, 2, 3, ...); numeric strings
// count, but at least one value must be a JSON number.
bool detect_sequential_pattern(std::span<const json::Value* const> values);

}  // namespace brevault_port::transforms::smart_crusher
