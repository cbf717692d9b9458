/*
 * Walks a parsed JSON document depth first and rewrites it in place. Strings holding JSON are
 * crushed recursively and re-embedded, opaque strings become store markers, large arrays go to the
 * crusher for their kind, and large objects go to the object crusher. Each step returns a label,
 * and the labels are joined with commas into the document's strategy. An array of objects passes a
 * fixed order of gates in crush_array: adaptive budget, lossless compaction, the lossless-only
 * switch, the analyzer's skip verdict, then the planner, whose positions execute_plan moves out.
 * Mixed arrays are split by kind, and each kind marks its survivors in one shared keep mask.
 */
#include "brevault_port/transforms/smart_crusher/crusher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>
#include <variant>

#include "brevault_port/json/reader.h"
#include "brevault_port/json/writer.h"
#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/smart_crusher/classifier.h"
#include "brevault_port/transforms/smart_crusher/compaction/classifier.h"
#include "brevault_port/transforms/smart_crusher/compaction/compactor.h"
#include "brevault_port/transforms/smart_crusher/compaction/formatter.h"
#include "brevault_port/transforms/smart_crusher/compaction/walker.h"
#include "brevault_port/transforms/smart_crusher/crushers.h"
#include "brevault_port/transforms/smart_crusher/planning.h"

namespace brevault_port::transforms::smart_crusher {

namespace {

// Long strings that no reader scans are filed in the store behind a marker.
// The thresholds are fixed: they decide what a document looks like, not how
// a caller wants it crushed.
constexpr std::uint64_t kMinOpaqueStringBytes = 256;
constexpr double kBase64Ratio = 0.95;
constexpr std::uint64_t kMinHtmlTags = 3;

// Arrays this short are never worth splitting into kinds.
constexpr std::size_t kMinMixedItems = 9;

// Only non-empty labels are joined with commas, so a value that produced no label leaves no stray
// separator.
void append_label(std::string& labels, std::string_view label) {
  if (label.empty()) return;
  if (!labels.empty()) labels += ',';
  labels += label;
}

// "(n->kept)", the item counts the walk appends to every array label.
std::string item_counts(std::size_t n, std::size_t kept) {
  return "(" + std::to_string(n) + "->" + std::to_string(kept) + ")";
}

// One compact JSON text per item, in item order. crush_array reuses them for budgeting, compaction
// savings, analysis and filing.
std::vector<std::string> compact_texts(std::span<const json::Value> items) {
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const json::Value& item : items) texts.push_back(json::to_compact(item));
  return texts;
}

// The views point into `texts`, which must outlive them.
std::vector<std::string_view> as_views(std::span<const std::string> texts) {
  return {texts.begin(), texts.end()};
}

// Removes the member at `index`; the last member takes its place.
void swap_remove(json::Object& object, std::size_t index) {
  // Member order is not kept: removing a from members a, b, c leaves c, b.
  auto& members = object.members();
  if (index + 1 != members.size()) members[index] = std::move(members.back());
  members.pop_back();
}

// Takes the fields whose value is the same in every item out of the kept
// objects and puts them once, in a header object, at the front.
void factor_constant_fields(json::Array& kept, const NameMap<json::Value>& constant_fields) {
  bool removed_any = false;
  for (json::Value& item : kept) {
    if (!item.is_object()) continue;
    json::Object& object = item.as_object();
    for (const auto& [name, constant] : constant_fields) {
      const auto& members = object.members();
      // Structured bindings are named in the capture for Clang before 16.
      const auto found =
          std::find_if(members.begin(), members.end(), [&name = name, &constant = constant](const json::Member& member) {
            // Name and value must both match, so an object holding the field with a different
            // value keeps it.
            return member.key == name && member.value == constant;
          });
      if (found == members.end()) continue;
      swap_remove(object, static_cast<std::size_t>(found - members.begin()));
      removed_any = true;
    }
  }
  // The header is added only when at least one field was actually taken out of some object.
  if (!removed_any) return;
  json::Object fields;
  for (const auto& [name, constant] : constant_fields) fields.push_back_unchecked(name, constant);
  json::Object header;
  header.push_back_unchecked("_constant_fields", json::Value(std::move(fields)));
  // The header becomes item 0, ahead of every kept object, for example
  // [{"_constant_fields":{"type":"log"}},{...},...].
  kept.insert(kept.begin(), json::Value(std::move(header)));
}

std::string_view mixed_kind_label(const json::Value& value) {
  // Ints, unsigned ints and doubles share one label, so a mixed array never splits numbers by
  // representation.
  switch (value.kind()) {
    case json::Value::Kind::Null:
      return "none";
    case json::Value::Kind::Bool:
      return "bool";
    case json::Value::Kind::Int:
    case json::Value::Kind::UInt:
    case json::Value::Kind::Double:
      return "number";
    case json::Value::Kind::String:
      return "str";
    case json::Value::Kind::Array:
      return "list";
    case json::Value::Kind::Object:
      return "dict";
  }
  return "none";
}

// The items of one kind in a mixed array, in the order the kind first occurs.
struct KindGroup {
  std::string_view label;
  std::vector<std::size_t> positions;  // ascending
};

// A linear search over groups is enough: mixed_kind_label yields at most six labels.
std::vector<KindGroup> group_by_kind(std::span<const json::Value> items) {
  std::vector<KindGroup> groups;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string_view label = mixed_kind_label(items[i]);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const KindGroup& g) { return g.label == label; });
    // A new label opens a group at the end, which keeps groups in first-occurrence order. For
    // example, [1,"a",2] gives number {0,2}, then str {1}.
    if (group == groups.end()) group = groups.insert(groups.end(), KindGroup{label, {}});
    group->positions.push_back(i);
  }
  return groups;
}

// Clamps at zero so the unsigned budget arithmetic in keep_mixed_numbers never wraps.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

// Sorted keys make {"b":1,"a":2} and {"a":2,"b":1} produce the same text, and ASCII escaping fixes
// one spelling for non-ASCII characters.
std::string canonical_json_for_match(const json::Value& value) {
  std::string text;
  json::write_python_json_inner(value, text, {.sort_keys = true, .compact = false, .ensure_ascii = true});
  return text;
}

SmartCrusher::SmartCrusher(anchor_selector::AnchorSelector anchor_selector,
                           std::vector<std::unique_ptr<Constraint>> constraints,
                           std::vector<std::unique_ptr<Observer>> observers, SmartCrusherConfig config,
                           std::optional<compaction::CompactionStage> compaction,
                           std::shared_ptr<const relevance::RelevanceScorer> scorer,
                           std::shared_ptr<ccr::CcrStore> store)
    : anchor_selector_(std::move(anchor_selector)),
      constraints_(std::move(constraints)),
      observers_(std::move(observers)),
      config_(config),
      analyzer_(config),
      compaction_(std::move(compaction)),
      scorer_(std::move(scorer)),
      store_(std::move(store)) {}

DocumentCrush SmartCrusher::crush(std::string_view text, std::string_view query, double bias) const {
  // The clock is only read for observers, the only ones who see the time.
  const bool timed = !observers_.empty();
  const auto started = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};

  DocumentCrush result;
  // Text that does not parse is returned as given, with was_modified left false.
  if (std::optional<json::Value> root = json::parse(text)) {
    std::string label = process_value_with_hook(*root, 0, query, bias);
    json::write_python_json_inner(*root, result.output, {.compact = true});
    // The comparison is against the trimmed input, so surrounding whitespace alone is not a
    // change. Any other difference from the re-serialised text, such as spacing or escaping,
    // counts as modified even when nothing was crushed.
    result.was_modified = result.output != text::trim(text);
    result.strategy = label.empty() ? "passthrough" : std::move(label);
  } else {
    result.output = text;
    result.strategy = "passthrough";
  }

  if (timed) {
    const auto elapsed = std::chrono::steady_clock::now() - started;
    notify_observers(result, text.size(),
                     static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
  }
  return result;
}

void SmartCrusher::notify_observers(const DocumentCrush& result, std::size_t input_bytes,
                                    std::uint64_t elapsed_ns) const {
  const CrushEvent event{result.strategy, input_bytes, result.output.size(), elapsed_ns, result.was_modified};
  for (const auto& observer : observers_) observer->on_event(event);
}

std::string SmartCrusher::process_value_with_hook(json::Value& value, std::size_t depth, std::string_view query,
                                                  double bias) const {
  // Past the depth cap, the value and everything beneath it stay as parsed and contribute no
  // label.
  if (depth >= kMaxWalkDepth) return {};
  switch (value.kind()) {
    case json::Value::Kind::String:
      return process_string_with_hook(value, depth, query, bias);
    case json::Value::Kind::Array:
      return process_array(value, depth, query, bias);
    case json::Value::Kind::Object:
      return process_object(value, depth, query, bias);
    default:
      return {};
  }
}

std::string SmartCrusher::process_string_with_hook(json::Value& value, std::size_t depth, std::string_view query,
                                                   double bias) const {
  const std::string& s = value.as_string();
  // Only a leading brace or bracket, after whitespace, triggers a parse attempt. Any other string
  // goes straight to the opaque check.
  const std::string_view start = text::trim_start(s);
  if (!start.empty() && (start.front() == '{' || start.front() == '[')) {
    std::optional<json::Value> parsed = json::parse(s);
    // Text that parses to a scalar falls through to the opaque check like any other string.
    if (parsed && (parsed->is_array() || parsed->is_object())) {
      // A copy is needed because the walk below rewrites `parsed` in place, and the result must be
      // compared with what was there before.
      const json::Value original = *parsed;
      // The inner walk runs one level deeper, so JSON nested inside strings also counts towards
      // kMaxWalkDepth.
      std::string inner = process_value_with_hook(*parsed, depth + 1, query, bias);
      // A crush that changed nothing leaves the string exactly as written;
      // being JSON, it is never opaque either.
      if (*parsed == original) return {};
      // When the inner walk turned the parsed root into a string, as a compacted table does, that
      // text is stored directly instead of being JSON-encoded a second time.
      std::string replacement = parsed->is_string() ? std::move(parsed->as_string()) : json::to_compact(*parsed);
      value = json::Value(std::move(replacement));
      return inner.empty() ? "string_json" : "string_json[" + inner + "]";
    }
  }

  // Filing is off when enable_ccr is false or lossless_only is set, because a marker replaces the
  // string's text in the output.
  const compaction::CellClassifierConfig classifier{
      .min_opaque_len = kMinOpaqueStringBytes,
      .base64_ratio = kBase64Ratio,
      .min_html_tags = kMinHtmlTags,
      .enabled = config_.enable_ccr && !config_.lossless_only,
  };
  const compaction::CellClassification cell = compaction::classify_cell(value, classifier);
  const auto* opaque = std::get_if<compaction::OpaqueText>(&cell);
  if (opaque == nullptr) return {};
  // The label is "string_ccr:" followed by the opaque kind's name. It is built before `value` is
  // overwritten.
  std::string label = "string_ccr:" + std::string(compaction::opaque_kind_str(opaque->kind));
  // The marker replaces the string even when there is no store to hold the text.
  value = json::Value(compaction::emit_opaque_ccr_marker(value.as_string(), opaque->kind, store_.get()));
  return label;
}

std::string SmartCrusher::process_array(json::Value& value, std::size_t depth, std::string_view query,
                                        double bias) const {
  json::Array& items = value.as_array();
  // Arrays shorter than min_items are never crushed as a whole, only walked item by item.
  if (items.size() >= config_.min_items) {
    const ArrayKind kind = classify_array(items);
    // Boolean arrays, arrays of arrays and empty arrays have no crusher and are walked instead.
    // Every other kind is handed over, and then its items are not walked at all.
    if (kind != ArrayKind::Booleans && kind != ArrayKind::Arrays && kind != ArrayKind::Empty) {
      return crush_large_array(value, kind, query, bias);
    }
  }
  std::string labels;
  for (json::Value& item : items) append_label(labels, process_value_with_hook(item, depth + 1, query, bias));
  return labels;
}

std::string SmartCrusher::crush_large_array(json::Value& value, ArrayKind kind, std::string_view query,
                                            double bias) const {
  json::Array& items = value.as_array();
  const std::size_t n = items.size();
  switch (kind) {
    case ArrayKind::Objects: {
      // The items are moved into the crush, so `items` must not be read after this.
      ArrayCrush crushed = crush_array(std::move(items), query, bias);
      if (crushed.compacted) {
        // Here the number after the arrow is the table text's length in bytes, not an item count,
        // for example "(40->len=812)".
        std::string label = crushed.label + "(" + std::to_string(n) + "->len=" +
                            std::to_string(crushed.compacted->size()) + ")";
        // The whole array becomes one string holding the table.
        value = json::Value(std::move(*crushed.compacted));
        return label;
      }
      // Counts are taken before the marker object is appended, so the marker is not counted as a
      // kept item.
      std::string label = crushed.label + item_counts(n, crushed.kept.size());
      if (!crushed.marker.empty()) {
        json::Object marker;
        marker.push_back_unchecked("_ccr_dropped", json::Value(std::move(crushed.marker)));
        // The marker goes last, as {"_ccr_dropped":"<<ccr:KEY N_rows_offloaded>>"}.
        crushed.kept.emplace_back(std::move(marker));
      }
      value = json::Value(std::move(crushed.kept));
      return label;
    }
    case ArrayKind::Strings: {
      std::vector<std::string_view> strings;
      strings.reserve(n);
      // These views into `items` only need to live through crush_string_array, which returns owned
      // strings.
      for (const json::Value& item : items) strings.push_back(item.as_string());
      StringArrayCrush crushed = crush_string_array(strings, config_, bias);
      json::Array kept;
      kept.reserve(crushed.strings.size());
      for (std::string& s : crushed.strings) kept.emplace_back(std::move(s));
      std::string label = crushed.strategy + item_counts(n, kept.size());
      value = json::Value(std::move(kept));
      return label;
    }
    case ArrayKind::Numbers: {
      NumberArrayCrush crushed = crush_number_array(items, config_, bias);
      std::string label = crushed.strategy + item_counts(n, crushed.items.size());
      value = json::Value(std::move(crushed.items));
      return label;
    }
    default: {
      // Every remaining kind, mixed arrays included, goes to the mixed crusher. That crusher
      // copies the items it keeps.
      auto [kept, mixed_label] = crush_mixed_array(items, query, bias);
      std::string label = mixed_label + item_counts(n, kept.size());
      value = json::Value(std::move(kept));
      return label;
    }
  }
}

std::string SmartCrusher::process_object(json::Value& value, std::size_t depth, std::string_view query,
                                         double bias) const {
  std::string labels;
  // Children are crushed first, so the object crusher below judges the object with its members
  // already reduced.
  for (json::Member& member : value.as_object()) {
    append_label(labels, process_value_with_hook(member.value, depth + 1, query, bias));
  }
  if (value.as_object().size() >= config_.min_items) {
    // The object is replaced only when the crusher reports a reduction. Otherwise the object and
    // the children's labels stay as they are.
    if (std::optional<ObjectCrush> crushed = crush_object_if_reduced(value.as_object(), config_, bias)) {
      append_label(labels, crushed->strategy);
      value = json::Value(std::move(crushed->object));
    }
  }
  return labels;
}

ArrayCrush SmartCrusher::crush_array(json::Array items, std::string_view query, double bias) const {
  const std::size_t n = items.size();
  const std::vector<std::string> texts = compact_texts(items);
  const std::vector<std::string_view> views = as_views(texts);
  // k is the item budget. When it reaches n nothing would be dropped, so the array is returned
  // whole.
  const std::uint64_t k = adaptive_budget_below_count(views, config_, bias);

  ArrayCrush result;
  if (k >= n) {
    result.kept = std::move(items);
    result.label = "none:adaptive_at_limit";
    return result;
  }
  // Compaction is tried before the lossless_only check, so a lossless-only crusher still turns
  // arrays into tables.
  if (auto compacted = try_compaction(items, texts)) {
    result.kept = std::move(items);
    result.label = "lossless:" + std::string(compacted->second);
    result.compacted = std::move(compacted->first);
    return result;
  }
  if (config_.lossless_only) {
    result.kept = std::move(items);
    result.label = "lossless_only:uncompacted";
    return result;
  }

  const ArrayAnalysis analysis = analyzer_.analyze_array(items, std::span<const std::string>(texts));
  if (analysis.strategy == Strategy::Skip) {
    result.kept = std::move(items);
    // The reason is empty when the analysis carries no crushability verdict.
    result.label = "skip:" + (analysis.crushability ? analysis.crushability->reason : std::string());
    return result;
  }

  const SmartCrusherPlanner planner(config_, anchor_selector_, scorer_.get(), analyzer_, constraints_);
  const CompressionPlan plan =
      planner.create_plan(analysis, items, query, std::nullopt, k, std::span<const std::string>(texts));
  result.kept = execute_plan(plan, items);
  // Constant fields are factored only when more than one item survived.
  if (config_.factor_constant_fields && !plan.constant_fields.empty() && result.kept.size() > 1) {
    factor_constant_fields(result.kept, plan.constant_fields);
  }
  // dropped is clamped at zero rather than allowed to wrap.
  const std::size_t dropped = n > result.kept.size() ? n - result.kept.size() : 0;
  // Dropped rows are filed only with enable_ccr set. Without it they are simply gone and no marker
  // is added.
  if (dropped > 0 && config_.enable_ccr) result.marker = file_dropped_items(texts, plan, dropped);
  result.label = strategy_text(analysis.strategy);
  return result;
}

std::optional<std::pair<std::string, std::string_view>> SmartCrusher::try_compaction(
    std::span<const json::Value> items, std::span<const std::string> texts) const {
  // Without a compaction stage, every array goes on to the lossy path.
  if (!compaction_) return std::nullopt;
  const compaction::Compaction compacted = compaction::compact_inner(items, compaction_->config(), store_.get());
  if (std::holds_alternative<compaction::Compaction::Passthrough>(compacted.value)) return std::nullopt;
  std::string formatted = compaction_->formatter().format(compacted);
  // The array's own compact JSON: the item texts, the commas and brackets.
  double original_bytes = 2.0 + static_cast<double>(texts.size() - 1);
  for (const std::string& text : texts) original_bytes += static_cast<double>(text.size());
  // For example, three items of 10 bytes each give 2 brackets + 2 commas + 30 = 34 bytes. A
  // 17-byte table then gives savings of 0.5.
  const double savings = 1.0 - static_cast<double>(formatted.size()) / original_bytes;
  // The test is written negated, so any savings value that fails the comparison, NaN included,
  // rejects the table.
  if (!(savings >= config_.min_compaction_savings)) return std::nullopt;
  return std::pair{std::move(formatted), compacted.kind_name()};
}

std::string SmartCrusher::file_dropped_items(std::span<const std::string> texts, const CompressionPlan& plan,
                                             std::size_t dropped) const {
  // Every item is filed unless file_dropped_only is set. In that case the planned positions, when
  // in range, are excluded and only the dropped items go in.
  std::vector<bool> filed_item(texts.size(), true);
  if (config_.file_dropped_only) {
    for (const std::size_t kept : plan.keep_indices) {
      if (kept < texts.size()) filed_item[kept] = false;
    }
  }
  // An upper bound on the filed text: brackets, at most one comma per item, and every item's text.
  std::size_t total = 2 + texts.size();
  for (const std::string& text : texts) total += text.size();
  std::string filed;
  filed.reserve(total);
  filed += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!filed_item[i]) continue;
    // A size above 1 means an item already follows the '[', so a comma is needed first.
    if (filed.size() > 1) filed += ',';
    filed += texts[i];
  }
  filed += ']';
  // The key is computed from the filed text alone.
  const std::string key = ccr::content_key(filed);
  if (store_) store_->put(key, filed);
  // For example, with 3 items, position 1 kept and file_dropped_only set, items 0 and 2 are filed
  // as [t0,t2]. The marker then reads "<<ccr:KEY 2_rows_offloaded>>", and it is returned even
  // without a store.
  return "<<ccr:" + key + " " + std::to_string(dropped) + "_rows_offloaded>>";
}

json::Array SmartCrusher::execute_plan(const CompressionPlan& plan, json::Array& items) {
  std::vector<std::size_t> positions = plan.keep_indices;
  // Sorting restores input order, whatever order the plan listed its positions in.
  std::sort(positions.begin(), positions.end());
  // Each item is moved out once, so a position listed twice is taken once.
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  json::Array kept;
  kept.reserve(positions.size());
  for (const std::size_t position : positions) {
    // Positions are sorted, so the first one out of range means every later one is out of range
    // too.
    if (position >= items.size()) break;
    // Moved-from slots stay behind in `items`; crush_array does not read them again.
    kept.push_back(std::move(items[position]));
  }
  return kept;
}

std::pair<json::Array, std::string> SmartCrusher::crush_mixed_array(std::span<const json::Value> items,
                                                                    std::string_view query, double bias) const {
  const std::size_t n = items.size();
  // Arrays with fewer than kMinMixedItems items are copied back whole.
  if (n < kMinMixedItems) return {json::Array(items.begin(), items.end()), "mixed:passthrough"};

  std::vector<bool> keep(n, false);
  std::vector<std::string> summaries;
  for (const KindGroup& group : group_by_kind(items)) {
    const std::vector<std::size_t>& positions = group.positions;
    const std::size_t m = positions.size();
    // Null, bool and list groups have no crusher of their own and are kept whole, as are groups
    // smaller than min_items.
    const bool has_crusher = group.label == "str" || group.label == "dict" || group.label == "number";
    if (m < config_.min_items || !has_crusher) {
      for (const std::size_t position : positions) keep[position] = true;
      continue;
    }
    if (group.label == "str") {
      summaries.push_back(keep_mixed_strings(items, positions, bias, keep));
    } else if (group.label == "dict") {
      summaries.push_back(keep_mixed_objects(items, positions, query, bias, keep));
    } else {
      summaries.push_back(keep_mixed_numbers(items, positions, bias, keep));
    }
  }

  json::Array kept;
  for (std::size_t i = 0; i < n; ++i) {
    // Survivors are copied in position order, so the array keeps its interleaving of kinds.
    if (keep[i]) kept.push_back(items[i]);
  }
  // For example, 5 strings, 4 numbers and 3 bools keeping 2, 3 and 3 give
  // "mixed:adaptive(12->8,str:5->2,num:4)".
  std::string label = "mixed:adaptive(" + std::to_string(n) + "->" + std::to_string(kept.size()) + ",";
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (i > 0) label += ',';
    label += summaries[i];
  }
  label += ')';
  return {std::move(kept), std::move(label)};
}

std::string SmartCrusher::keep_mixed_strings(std::span<const json::Value> items,
                                             std::span<const std::size_t> positions, double bias,
                                             std::vector<bool>& keep) const {
  std::vector<std::string_view> strings;
  strings.reserve(positions.size());
  for (const std::size_t position : positions) strings.push_back(items[position].as_string());
  const StringArrayCrush crushed = crush_string_array(strings, config_, bias);
  // Every copy of a kept text survives, not only the one the crusher chose.
  const std::unordered_set<std::string_view> kept_texts(crushed.strings.begin(), crushed.strings.end());
  // For example, strings ["a","b","a"] with the crusher keeping one "a" mark positions 0 and 2.
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (kept_texts.contains(strings[i])) keep[positions[i]] = true;
  }
  // The count after the arrow is the number of crusher outputs, which can be fewer than the
  // positions marked.
  return "str:" + std::to_string(positions.size()) + "->" + std::to_string(crushed.strings.size());
}

std::string SmartCrusher::keep_mixed_objects(std::span<const json::Value> items,
                                             std::span<const std::size_t> positions, std::string_view query,
                                             double bias, std::vector<bool>& keep) const {
  json::Array objects;
  objects.reserve(positions.size());
  // Copies are crushed because `items` is read again below for matching.
  for (const std::size_t position : positions) objects.push_back(items[position]);
  // Only the surviving items count here: no marker or table reaches a mixed
  // array, although whatever the crush filed stays filed.
  const ArrayCrush crushed = crush_array(std::move(objects), query, bias);
  std::unordered_set<std::string> kept_texts;
  // Matching is by canonical text, so every item equal to a survivor is kept, duplicates included.
  // When the crush compacted, `kept` holds every item and the whole group survives.
  for (const json::Value& item : crushed.kept) kept_texts.insert(canonical_json_for_match(item));
  for (const std::size_t position : positions) {
    if (kept_texts.contains(canonical_json_for_match(items[position]))) keep[position] = true;
  }
  return "dict:" + std::to_string(positions.size()) + "->" + std::to_string(crushed.kept.size());
}

std::string SmartCrusher::keep_mixed_numbers(std::span<const json::Value> items,
                                             std::span<const std::size_t> positions, double bias,
                                             std::vector<bool>& keep) const {
  const std::size_t m = positions.size();
  std::vector<std::string> texts;
  texts.reserve(m);
  for (const std::size_t position : positions) texts.push_back(json::to_compact(items[position]));
  // This uses adaptive_budget, not the below-count variant that crush_array uses.
  const std::uint64_t k = adaptive_budget(as_views(texts), config_, bias);

  // If k = 5 and end_share gives 3 for the head fraction and 2 for the tail fraction, head_share
  // is 3. With m = 4, head = 3 and tail = min(1, 2, 2) = 1, so all four positions survive.
  const std::uint64_t head_share = std::min<std::uint64_t>(k, end_share(config_.head_fraction, k));
  const std::uint64_t head = std::min<std::uint64_t>(m, head_share);
  // Tail is bounded by the items left after the head, the budget left after the head's share, and
  // the tail's own share, so head and tail never overlap.
  const std::uint64_t tail = std::min({saturating_sub(m, head), saturating_sub(k, head_share),
                                       end_share(config_.tail_fraction, k)});
  for (std::uint64_t i = 0; i < head; ++i) keep[positions[i]] = true;
  for (std::uint64_t i = m - tail; i < m; ++i) keep[positions[i]] = true;

  // Numbers far from the group's mean survive too.
  std::vector<double> finite;
  for (const std::size_t position : positions) {
    const double x = items[position].number_as_double();
    // NaN and infinities stay out of the statistics and can survive only through head or tail.
    if (std::isfinite(x)) finite.push_back(x);
  }
  if (finite.size() >= 2) {
    double sum = 0.0;
    for (const double x : finite) sum += x;
    const double mean = sum / static_cast<double>(finite.size());
    double squares = 0.0;
    for (const double x : finite) squares += (x - mean) * (x - mean);
    // This is the sample variance, dividing by count minus one, which is why at least two finite
    // values are required.
    const double variance = squares / static_cast<double>(finite.size() - 1);
    // All-equal values give zero variance and so no outliers.
    if (std::isfinite(mean) && std::isfinite(variance) && variance > 0.0) {
      // For example, {1,2,3,100} gives mean 26.5, variance 7205/3 ≈ 2401.7 and deviation ≈ 49.0.
      // With outlier_sigma 1, only 100, at 73.5 from the mean, exceeds the limit.
      const double limit = config_.outlier_sigma * std::sqrt(variance);
      for (const std::size_t position : positions) {
        const double x = items[position].number_as_double();
        if (std::isfinite(x) && std::abs(x - mean) > limit) keep[position] = true;
      }
    }
  }
  // The summary reports the group size only, not how many numbers survived.
  return "num:" + std::to_string(m);
}

}  // namespace brevault_port::transforms::smart_crusher
