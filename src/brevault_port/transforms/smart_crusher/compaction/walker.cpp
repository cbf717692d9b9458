/*
 * Turns one field value into a table cell. The value is classified first: parsed JSON text or a
 * real array of objects may become a nested compaction, opaque strings are filed in the store and
 * replaced by a reference, and everything else is kept as a scalar. `depth` is passed from
 * `compact_inner` and grows by one with each nested compaction, which caps how deep the recursion
 * goes.
 */
#include "brevault_port/transforms/smart_crusher/compaction/walker.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "brevault_port/transforms/smart_crusher/compaction/classifier.h"
#include "brevault_port/transforms/smart_crusher/compaction/compactor.h"
#include "brevault_port/transforms/smart_crusher/compaction/formatter.h"

namespace brevault_port::transforms::smart_crusher::compaction {
namespace {

// Fewer than two items never nests, whatever `min_rows` says; an empty or one-item array stays a
// scalar.
bool is_array_of_objects(const json::Value& value) {
  if (!value.is_array()) return false;
  const json::Array& items = value.as_array();
  return items.size() >= 2 && std::all_of(items.begin(), items.end(), [](const json::Value& item) {
           return item.is_object();
         });
}

CellValue scalar_cell(json::Value value) { return {CellValue::Scalar{std::move(value)}}; }

std::optional<CellValue> nested_cell(const json::Value& value, const CompactionConfig& config,
                                     ccr::CcrStore* store, std::size_t depth) {
  // The outermost compaction has depth 0. At depth 63, 63 + 1 reaches 64, so that array stays
  // plain, giving at most 64 nested levels.
  if (!is_array_of_objects(value) || depth + 1 >= kMaxCompactionNesting) return std::nullopt;
  Compaction inner = compact_inner(value.as_array(), config, store, depth + 1);
  return CellValue{CellValue::Nested{std::make_unique<Compaction>(std::move(inner))}};
}

// The key the text is filed under; with no store the key is still what the
// marker quotes.
std::string file_opaque_text(std::string_view text, ccr::CcrStore* store) {
  // The key is computed even without a store, so markers stay the same whether or not anything is
  // filed.
  std::string key = ccr::content_key(text);
  if (store != nullptr) store->put(key, text);
  return key;
}

CellValue opaque_cell(std::string_view text, OpaqueKind kind, ccr::CcrStore* store) {
  auto reference = std::make_unique<CcrReference>(
      CcrReference{file_opaque_text(text, store), std::move(kind), static_cast<std::uint64_t>(text.size())});
  return {CellValue::Ccr{std::move(reference)}};
}

}  // namespace

CellValue cell_from_value(const json::Value& value, const CompactionConfig& config, ccr::CcrStore* store,
                          std::size_t depth) {
  CellClassification classification = classify_cell(value, config.classifier);
  if (auto* parsed = std::get_if<ParsedJson>(&classification)) {
    if (std::optional<CellValue> nested = nested_cell(parsed->value, config, store, depth)) return std::move(*nested);
    // JSON text that is not an array of objects is kept as its parsed value, not as the string.
    // For example, the string "[1,2]" becomes an array cell, rendered as quoted JSON.
    return scalar_cell(std::move(parsed->value));
  }
  if (auto* opaque = std::get_if<OpaqueText>(&classification)) {
    return opaque_cell(value.as_string(), std::move(opaque->kind), store);
  }
  // A plain value: only an array of objects given as such is compacted.
  if (std::optional<CellValue> nested = nested_cell(value, config, store, depth)) return std::move(*nested);
  return scalar_cell(value);
}

// Files the text and returns only its marker, as a `Ccr` cell would render it.
std::string emit_opaque_ccr_marker(std::string_view text, const OpaqueKind& kind, ccr::CcrStore* store) {
  std::string marker;
  format_ccr_marker(file_opaque_text(text, store), kind, text.size(), marker);
  return marker;
}

}  // namespace brevault_port::transforms::smart_crusher::compaction
