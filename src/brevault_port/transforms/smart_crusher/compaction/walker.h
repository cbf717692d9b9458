// From item values to table cells: JSON text inside strings is parsed,
// arrays of objects become nested compactions, and opaque strings are filed
// in the compressed-content store behind a reference.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/compaction/ir.h"

namespace brevault_port::transforms::smart_crusher::compaction {

// The cell of one item value, after `classify_cell`:
// - an array of at least 2 items that are all objects, given as such or as
//   JSON text in a string, is compacted into a `Nested` cell;
// - any other parsed JSON text becomes a `Scalar` of the parsed value;
// - an opaque string is filed in `store` (when there is one) under its
//   content key and becomes a `Ccr` cell;
// - everything else is a `Scalar` of the value.
// `depth` is the number of compactions enclosing the cell's own table; from
// `kMaxCompactionNesting` on, arrays of objects stay `Scalar` values.
CellValue cell_from_value(const json::Value& value, const CompactionConfig& config, ccr::CcrStore* store,
                          std::size_t depth = 0);

// Files `text` in `store` (when there is one) under its content key and
// returns the reference marker that stands for it, for example
// "<<ccr:0123456789ab,base64,1.5KB>>".
std::string emit_opaque_ccr_marker(std::string_view text, const OpaqueKind& kind, ccr::CcrStore* store);

}  // namespace brevault_port::transforms::smart_crusher::compaction
