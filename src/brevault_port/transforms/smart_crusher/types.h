// The vocabulary of the JSON crusher: its configuration, the records that
// pass from array analysis to planning to the driver, the strategy values and
// the event handed to observers once per document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevault_port/json/value.h"

namespace brevault_port::transforms::smart_crusher {

// Copied into the crusher at construction; never changes afterwards. The
// defaults are the values `crush_json` uses.
struct SmartCrusherConfig {
  // Arrays need this many items, objects this many keys, to be crushed.
  std::uint64_t min_items = 5;
  // Objects whose estimated token size is below this are left alone.
  std::uint64_t min_crush_tokens = 200;
  // Multiplier of the standard deviation in every outlier, anomaly and
  // change-point test.
  double outlier_sigma = 2.0;
  // Upper bound of every adaptive budget; 0 means no bound.
  std::uint64_t max_kept_items = 15;
  // Shares of the budget kept from the start and from the end of a sequence.
  double head_fraction = 0.3;
  double tail_fraction = 0.15;
  // Relevance score at or above which an item matches the query.
  double relevance_threshold = 0.3;
  // Smallest saving (share of the array's compact JSON length) for which a
  // lossless compaction replaces the array.
  double min_compaction_savings = 0.15;
  bool detect_change_points = true;
  // Move fields equal in every kept item into one "_constant_fields" header.
  bool factor_constant_fields = false;
  // Drop kept items whose content equals an earlier kept item.
  bool dedup_by_content = true;
  // File dropped items (and long opaque strings) in the store behind a marker.
  bool enable_ccr = true;
  // What the key of a dropped-items marker leads to: the whole array, or
  // (when set) exactly the items left out, in their order.
  bool file_dropped_only = false;
  // Never drop items: arrays of objects either compact losslessly or stay whole.
  bool lossless_only = false;
};

// How the planner reduces an array of objects. The numeric values are stable.
enum class Strategy : std::uint8_t {
  None = 0,
  Skip = 1,
  TimeSeries = 2,
  Cluster = 3,
  TopN = 4,
  SmartSample = 5,
};

// "none", "skip", "time_series", "cluster", "top_n" or "smart_sample".
std::string_view strategy_text(Strategy strategy);

// Names in ascending byte order (std::string compares bytes as unsigned).
template <typename V>
using NameMap = std::map<std::string, V, std::less<>>;

struct FieldStats {
  std::string name;
  // "numeric", "string", "boolean", "array", "object" (the kind of the first
  // non-null value) or "null" when every value is null.
  std::string field_type;
  // Object items holding the field, null values included.
  std::uint64_t count = 0;
  // Distinct value texts (`python_repr`) among those values.
  std::uint64_t unique_count = 0;
  double unique_ratio = 0.0;  // unique_count / count; 0 for an all-null field
  bool is_constant = false;   // one value text, or all null
  // The first non-null value when there is exactly one value text.
  std::optional<json::Value> constant_value;
  // Numeric fields only, and only when all four are finite.
  std::optional<double> min, max, mean, variance;
  // String fields only: mean length in characters.
  std::optional<double> avg_length;
  // String fields only: up to 5 most frequent values with their counts.
  std::vector<std::pair<std::string, std::uint64_t>> top_values;
  // Numeric fields only: positions (among the field's finite numbers) where
  // the level of the sequence shifts.
  std::vector<std::size_t> change_points;
};

// Whether an array of objects may lose items, and why.
struct CrushabilityAnalysis {
  bool crushable = false;
  double confidence = 0.0;
  std::string reason;
  std::vector<std::string> signals_present;
  std::vector<std::string> signals_absent;
  bool has_id_field = false;
  bool has_score_field = false;
  double id_uniqueness = 0.0;
  double avg_string_uniqueness = 0.0;
  std::uint64_t outlier_count = 0;
  std::uint64_t anomaly_count = 0;
};

struct ArrayAnalysis {
  std::uint64_t item_count = 0;
  NameMap<FieldStats> field_stats;
  // "time_series", "logs", "search_results" or "generic".
  std::string pattern = "generic";
  // Absent for an empty array and when the first item is not an object.
  std::optional<CrushabilityAnalysis> crushability;
  // Fields with one value in every item that has them, with that value.
  NameMap<json::Value> constant_fields;
  Strategy strategy = Strategy::None;
  double confidence = 0.0;  // 0 ..= 0.95
};

struct CompressionPlan {
  // Item positions to keep; the driver sorts them and ignores positions past
  // the end.
  std::vector<std::size_t> keep_indices;
  Strategy strategy = Strategy::None;
  std::optional<std::string> cluster_field;
  std::optional<std::string> sort_field;
  // Filled only when `factor_constant_fields` is set.
  NameMap<json::Value> constant_fields;
};

// What observers are told once per document.
struct CrushEvent {
  std::string strategy;  // never empty; "passthrough" when nothing was done
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
  std::uint64_t elapsed_ns = 0;
  bool was_modified = false;
};

}  // namespace brevault_port::transforms::smart_crusher
