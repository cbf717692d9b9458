// The JSON crusher: parses a document, walks it, hands every container large
// enough to the crusher for its kind, and writes the result back as JSON
// text. Arrays of objects are compacted into a table when that loses nothing
// and saves enough, otherwise analysed, planned and reduced, the dropped
// items filed in the compressed-content store behind a marker object.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/json/value.h"
#include "brevault_port/relevance/base.h"
#include "brevault_port/transforms/anchor_selector/anchor_selector.h"
#include "brevault_port/transforms/smart_crusher/analyzer.h"
#include "brevault_port/transforms/smart_crusher/classifier.h"
#include "brevault_port/transforms/smart_crusher/compaction/ir.h"
#include "brevault_port/transforms/smart_crusher/traits.h"
#include "brevault_port/transforms/smart_crusher/types.h"

namespace brevault_port::transforms::smart_crusher {

// Values nested this deep (the root at 0) are left as they are.
inline constexpr std::size_t kMaxWalkDepth = 50;

struct DocumentCrush {
  std::string output;  // the input unchanged when it is not valid JSON
  bool was_modified = false;
  std::string strategy;  // the walk's labels joined with ","; "passthrough" when none
};

// What became of one array of objects.
struct ArrayCrush {
  json::Array kept;    // the surviving items, in input order
  std::string label;   // without the item counts the walk appends
  std::string marker;  // "<<ccr:KEY N_rows_offloaded>>", empty when nothing was filed
  // The table text that replaces the whole array, with the compaction's kind.
  std::optional<std::string> compacted;
};

// The text objects of a mixed array are matched by: sorted keys, ASCII
// escapes, so that key order does not matter.
std::string canonical_json_for_match(const json::Value& value);

class SmartCrusher {
 public:
  DocumentCrush crush(std::string_view text, std::string_view query, double bias) const;

  // The walk rewrites `value` in place and returns its label (possibly
  // empty). `depth` is the value's nesting depth.
  std::string process_value_with_hook(json::Value& value, std::size_t depth, std::string_view query,
                                      double bias) const;
  // `value` holds a string: JSON text inside it is crushed, an opaque string
  // is replaced by a store marker.
  std::string process_string_with_hook(json::Value& value, std::size_t depth, std::string_view query,
                                       double bias) const;

  ArrayCrush crush_array(json::Array items, std::string_view query, double bias) const;
  // The planned items of `items`, moved out in ascending position order.
  static json::Array execute_plan(const CompressionPlan& plan, json::Array& items);
  // An array holding items of several kinds; returns the kept items and the
  // label without the item counts the walk appends.
  std::pair<json::Array, std::string> crush_mixed_array(std::span<const json::Value> items, std::string_view query,
                                                        double bias) const;

  const SmartCrusherConfig& config() const { return config_; }

 private:
  friend class SmartCrusherBuilder;
  SmartCrusher(anchor_selector::AnchorSelector anchor_selector, std::vector<std::unique_ptr<Constraint>> constraints,
               std::vector<std::unique_ptr<Observer>> observers, SmartCrusherConfig config,
               std::optional<compaction::CompactionStage> compaction,
               std::shared_ptr<const relevance::RelevanceScorer> scorer, std::shared_ptr<ccr::CcrStore> store);

  std::string process_array(json::Value& value, std::size_t depth, std::string_view query, double bias) const;
  std::string crush_large_array(json::Value& value, ArrayKind kind, std::string_view query, double bias) const;
  std::string process_object(json::Value& value, std::size_t depth, std::string_view query, double bias) const;
  // The compacted text of `items` and its kind, when the stage compacts them
  // and saves at least `min_compaction_savings` of their compact JSON.
  std::optional<std::pair<std::string, std::string_view>> try_compaction(std::span<const json::Value> items,
                                                                         std::span<const std::string> texts) const;
  // Files the whole array's compact JSON; returns the marker quoting it.
  std::string file_dropped_items(std::span<const std::string> texts, const CompressionPlan& plan,
                                 std::size_t dropped) const;
  // The mixed-array groups with a crusher of their own: each marks its
  // survivors in `keep` and returns its summary.
  std::string keep_mixed_strings(std::span<const json::Value> items, std::span<const std::size_t> positions,
                                 double bias, std::vector<bool>& keep) const;
  std::string keep_mixed_objects(std::span<const json::Value> items, std::span<const std::size_t> positions,
                                 std::string_view query, double bias, std::vector<bool>& keep) const;
  std::string keep_mixed_numbers(std::span<const json::Value> items, std::span<const std::size_t> positions,
                                 double bias, std::vector<bool>& keep) const;
  void notify_observers(const DocumentCrush& result, std::size_t input_bytes, std::uint64_t elapsed_ns) const;

  anchor_selector::AnchorSelector anchor_selector_;
  std::vector<std::unique_ptr<Constraint>> constraints_;
  std::vector<std::unique_ptr<Observer>> observers_;
  SmartCrusherConfig config_;
  SmartAnalyzer analyzer_;
  std::optional<compaction::CompactionStage> compaction_;
  std::shared_ptr<const relevance::RelevanceScorer> scorer_;
  std::shared_ptr<ccr::CcrStore> store_;
};

}  // namespace brevault_port::transforms::smart_crusher
