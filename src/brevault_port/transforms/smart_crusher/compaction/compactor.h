// The compactor: turns an array of JSON objects into a table (one schema,
// one row per item) or, when the items have visibly different shapes, into
// one table per value of a discriminator field. No item is ever lost; input
// that does not suit a table comes back as `Passthrough`.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/compaction/ir.h"

namespace brevault_port::transforms::smart_crusher::compaction {

// How many compactions may nest inside each other, the outermost included.
// Arrays of objects in a document the JSON reader accepts nest at most about
// 63 deep; only JSON text inside strings goes deeper, and there the innermost
// arrays stay plain values, which keeps the recursion of compaction and of its
// renderings shallow whatever the input.
inline constexpr std::size_t kMaxCompactionNesting = 64;

// The compaction of `items`, n of them:
// - `Passthrough` (a copy of the array) when n < `min_rows` or some item is
//   not an object;
// - `Buckets` when fewer than `uniform_threshold` of the keys are common (held
//   by at least ceil(`common_key_ratio` x n) items) and some key, held as a
//   string by every item, takes between `min_buckets` and `max_buckets`
//   distinct values, at most 70% of n; the one with the most values wins,
//   the first in byte order on a tie. Each bucket is the table of its items,
//   or a single "value" column of whole items when its items do not make one
//   table;
// - otherwise `Table`, columns ordered by how many items hold the key (most
//   first, then by key), with uniform small object columns flattened into
//   one column per child key ("parent.child").
// A table that would have more empty cells than the items have bytes of
// compact JSON text is not built: every cell of a rendered table costs at
// least a separator, so it could never be shorter than the items, and for
// objects sharing few of many keys its grid would dwarf the input. Such items
// come back as `Passthrough` (inside buckets, as a "value" column).
// Opaque strings in cells are filed in `store` when there is one. `depth` is
// the number of compactions enclosing this one (see `cell_from_value`).
Compaction compact_inner(std::span<const json::Value> items, const CompactionConfig& config, ccr::CcrStore* store,
                         std::size_t depth = 0);

// The type of the column `name`, from the non-null values the object items
// hold under it: "bool", "float", "int", "string" or "json" (arrays and
// objects) when they all agree, "json" when they do not, and "string" when
// there are none. Strings count as "string" even when they hold JSON text.
std::string infer_type_tag(std::span<const json::Value> items, std::string_view name);

}  // namespace brevault_port::transforms::smart_crusher::compaction
