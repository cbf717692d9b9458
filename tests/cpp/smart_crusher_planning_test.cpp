/*
 * Exercises the smart-crusher planning layer with gtest: the fill, duplicate removal and trim of
 * prioritize_indices, item and field-name hashes, query-anchor extraction and matching, and whole
 * plans built for each strategy. Helpers build JSON arrays and ArrayAnalysis values with hand-set
 * FieldStats, so each case controls exactly which statistics the planner sees. The Planner struct
 * holds the config, anchor selector, constraints and optional scorer that a SmartCrusherPlanner
 * borrows, and builds a new analyzer and planner on every plan call. FixedScorer and
 * FixedPositions return fixed relevance scores and fixed must-keep positions, so each expected
 * keep list can be traced by hand.
 */
#include "brevault_port/transforms/smart_crusher/planning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevault_port/json/reader.h"
#include "brevault_port/json/writer.h"
#include "brevault_port/transforms/smart_crusher/anchors.h"
#include "brevault_port/transforms/smart_crusher/hashing.h"
#include "brevault_port/transforms/smart_crusher/orchestration.h"

namespace brevault_port::transforms::smart_crusher {
namespace {

using Positions = std::vector<std::size_t>;

// A parse error is recorded as a non-fatal failure and a default-constructed json::Value is
// returned, so a bad literal fails the test without aborting its body.
json::Value parse_value(std::string_view text) {
  std::optional<json::Value> value = json::parse(text);
  if (!value) ADD_FAILURE() << "not JSON: " << text;
  return value ? std::move(*value) : json::Value();
}

// Follows parse_value: anything but an array is recorded as a failure and yields an empty array.
// Moving out of as_array() is fine because value is a local.
json::Array parse_items(std::string_view json_array) {
  json::Value value = parse_value(json_array);
  if (!value.is_array()) ADD_FAILURE() << "not a JSON array: " << json_array;
  return value.is_array() ? std::move(value.as_array()) : json::Array{};
}

// With a single key there is nothing to clash with, so the unchecked insert is enough.
json::Value object_of(std::string_view key, json::Value value) {
  json::Object object;
  object.push_back_unchecked(std::string(key), std::move(value));
  return json::Value(std::move(object));
}

// {"id": 0}, {"id": 1}, ...: every item of its own content.
json::Array id_objects(std::size_t count) {
  json::Array items;
  // Ids are stored as unsigned 64-bit integers, so no two items share content and content
  // deduplication never drops one of them.
  for (std::size_t i = 0; i < count; ++i) items.push_back(object_of("id", json::Value(std::uint64_t{i})));
  return items;
}

// Copies of one object. With `dedup_by_content` off, the fill can add none of
// them (each equals a kept one) and anchor selection takes only the first
// it looks at, so a plan over them shows exactly what a strategy step added.
json::Array identical_objects(std::size_t count) { return json::Array(count, parse_value(R"({"kind":"same"})")); }

// The returned vector takes the KeepSet's iteration order. The expected lists in the tests are
// sorted, so they depend on that order being ascending.
KeepSet keep_set(const Positions& positions) { return {positions.begin(), positions.end()}; }

Positions ascending(const KeepSet& keep) { return {keep.begin(), keep.end()}; }

// field_stats is keyed by each field's name.
ArrayAnalysis analysis_of(Strategy strategy, std::vector<FieldStats> fields = {}) {
  ArrayAnalysis analysis;
  analysis.strategy = strategy;
  for (FieldStats& field : fields) {
    // The name is copied before the move because the two arguments of emplace may be evaluated in
    // either order, and the moved-from field.name could otherwise be read.
    std::string name = field.name;
    analysis.field_stats.emplace(std::move(name), std::move(field));
  }
  return analysis;
}

FieldStats numeric_field(std::string name, double mean, double variance) {
  return FieldStats{.name = std::move(name), .field_type = "numeric", .mean = mean, .variance = variance};
}

// Only the name, type and change points are set. Every other statistic keeps its default member
// value.
FieldStats change_point_field(std::string name, Positions change_points) {
  return FieldStats{.name = std::move(name), .field_type = "numeric", .change_points = std::move(change_points)};
}

FieldStats string_field(std::string name, double unique_ratio) {
  return FieldStats{.name = std::move(name), .field_type = "string", .unique_ratio = unique_ratio};
}

// Bounded between 0 and 1, hence recognised as a relevance score.
FieldStats score_field() {
  return FieldStats{.name = "score", .field_type = "numeric", .min = 0.0, .max = 1.0};
}

// A scorer that gives item j the j-th of its scores (0 past them) and
// remembers what it was asked.
class FixedScorer final : public relevance::RelevanceScorer {
 public:
  explicit FixedScorer(std::vector<double> scores) : scores_(std::move(scores)) {}

  // Single-item scoring returns a default score. The assertions here read only what score_batch
  // recorded.
  relevance::RelevanceScore score(std::string_view, std::string_view) const override { return {}; }

  std::vector<relevance::RelevanceScore> score_batch(std::span<const std::string_view> items,
                                                     std::string_view context) const override {
    // The counters and recordings are mutable because score_batch is const. calls lets
    // EmptyQueryAsksNoScorer confirm that no batch was requested.
    ++calls;
    // texts is overwritten rather than appended to, so it holds only the most recent batch.
    texts.assign(items.begin(), items.end());
    query = context;
    std::vector<relevance::RelevanceScore> results(items.size());
    // Items past the end of scores_ keep the default score. With kRelevance, item 5 of eight gets
    // 0.95, and FixedScorer({}) leaves every result at its default.
    for (std::size_t i = 0; i < items.size() && i < scores_.size(); ++i) results[i].score = scores_[i];
    return results;
  }

  bool is_available() const override { return true; }

  mutable int calls = 0;
  mutable std::vector<std::string> texts;
  mutable std::string query;

 private:
  std::vector<double> scores_;
};

// Ignores the items and field hashes and returns the same positions on every call.
// Planner::keep_always installs it as a must-keep constraint.
class FixedPositions final : public Constraint {
 public:
  explicit FixedPositions(Positions positions) : positions_(std::move(positions)) {}
  std::string name() const override { return "fixed"; }
  std::vector<std::size_t> must_keep(std::span<const json::Value>,
                                     std::optional<std::span<const std::string>>) const override {
    return positions_;
  }

 private:
  Positions positions_;
};

// Everything a planner borrows, with the defaults of `crush_json` and no
// constraints or scorer until a test adds them.
struct Planner {
  SmartCrusherConfig config;
  anchor_selector::AnchorSelector anchor_selector{};
  std::vector<std::unique_ptr<Constraint>> constraints;
  // Null unless a test points it at a FixedScorer. That scorer must outlive every plan call.
  const relevance::RelevanceScorer* scorer = nullptr;

  void keep_always(Positions positions) {
    constraints.push_back(std::make_unique<FixedPositions>(std::move(positions)));
  }

  CompressionPlan plan(const ArrayAnalysis& analysis, std::span<const json::Value> items, std::string_view query,
                       std::uint64_t budget,
                       std::optional<std::span<const std::string>> preserve_field_hashes = std::nullopt,
                       std::optional<std::span<const std::string>> item_texts = std::nullopt) const {
    // The analyzer and planner are rebuilt on each call, so a config change made between calls (as
    // in ConstantFieldsCopiedOnlyWhenFactored) takes effect on the next plan.
    const SmartAnalyzer analyzer(config);
    const SmartCrusherPlanner planner(config, anchor_selector, scorer, analyzer, constraints);
    // create_plan takes preserve_field_hashes before budget, unlike this wrapper's parameter
    // order.
    return planner.create_plan(analysis, items, query, preserve_field_hashes, budget, item_texts);
  }
};

// ---------------------------------------------------------------------------
// prioritize_indices: the fill

struct FillCase {
  std::string name;
  std::size_t item_count;
  // Positions already kept before the fill runs.
  Positions keep;
  Positions copies_of_first;  // positions whose content equals item 0's
  // Upper limit on the size of the returned set.
  std::uint64_t budget;
  Positions expected;
  friend std::ostream& operator<<(std::ostream& os, const FillCase& c) { return os << c.name; }
};

class PlanningFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(PlanningFill, AddsEvenlySpacedItemsOfNewContentUpToTheBudget) {
  const FillCase& c = GetParam();
  json::Array items = id_objects(c.item_count);
  // Overwriting with item 0 after id_objects makes these positions equal in content to item 0, so
  // the fill must pass them over.
  for (std::size_t position : c.copies_of_first) items[position] = items[0];
  // true turns on content deduplication. Strategy::None with no field statistics leaves only the
  // fill to act. The final 2.0 is the standard-deviation multiple that NumericOutlierSurvives
  // relies on.
  const KeepSet result =
      prioritize_indices(true, keep_set(c.keep), items, analysis_of(Strategy::None), c.budget, 2.0);
  EXPECT_EQ(ascending(result), c.expected);
}

// In BudgetReached the two kept positions already fill the budget of 2, so nothing is added. In
// NothingNewToAdd every other item copies item 0, so the one kept item stays alone even though
// four slots are free.
INSTANTIATE_TEST_SUITE_P(PlanningCases, PlanningFill,
    ::testing::Values(
        // 60 candidates for 6 slots: every eighth, and no more once six are in.
        FillCase{"OnePassEveryEighth", 64, {0, 1, 2, 3}, {}, 10, {0, 1, 2, 3, 4, 12, 20, 28, 36, 44}},
        // The copy at 12 is passed over; the pass goes on to the next step.
        FillCase{"CopyPassedOver", 64, {0, 1, 2, 3}, {12}, 10, {0, 1, 2, 3, 4, 20, 28, 36, 44, 52}},
        // Step 4 over candidates 1..19: the first pass finds only 1; the
        // second, shifted by one, adds 2 and 6.
        FillCase{"SecondPassMakesUpForCopies", 20, {0}, {5, 9, 13, 17}, 4, {0, 1, 2, 6}},
        FillCase{"NothingNewToAdd", 6, {0}, {1, 2, 3, 4, 5}, 5, {0}},
        // More slots than candidates: all of them, the spacing being 1.
        FillCase{"HugeBudgetTakesAll", 5, {}, {}, UINT64_MAX, {0, 1, 2, 3, 4}},
        FillCase{"BudgetReached", 10, {2, 7}, {}, 2, {2, 7}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// prioritize_indices: duplicates

TEST(PlanningDedup, KeepsTheLowestPositionOfEachContent) {
  // Items 0 and 2 differ only in key order, which is the same content.
  const json::Array items = parse_items(R"([{"a":1,"b":2}, {"a":2}, {"b":2,"a":1}])");
  const ArrayAnalysis analysis = analysis_of(Strategy::None);
  // Item 2 is a later copy of item 0 and is dropped, leaving 0 and 1 under a budget of 3.
  EXPECT_EQ(ascending(prioritize_indices(true, {0, 1, 2}, items, analysis, 3, 2.0)), (Positions{0, 1}));
  // With 0 absent, 2 is the lowest position holding its content and stays.
  EXPECT_EQ(ascending(prioritize_indices(true, {1, 2}, items, analysis, 2, 2.0)), (Positions{1, 2}));
  // Without duplicate removal both stay.
  EXPECT_EQ(ascending(prioritize_indices(false, {0, 1, 2}, items, analysis, 3, 2.0)), (Positions{0, 1, 2}));
  // Positions past the end are dropped, not read.
  EXPECT_EQ(ascending(prioritize_indices(true, {1, 99}, items, analysis, 1, 2.0)), (Positions{1}));
}

// ---------------------------------------------------------------------------
// prioritize_indices: the trim

struct TrimCase {
  std::string name;
  // JSON array text, parsed separately in each test.
  std::string items;
  Positions keep;
  std::uint64_t budget;
  std::vector<FieldStats> fields;
  // Passed straight through as the deduplication switch of prioritize_indices.
  bool dedup;
  Positions expected;
  friend std::ostream& operator<<(std::ostream& os, const TrimCase& c) { return os << c.name; }
};

class PlanningTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(PlanningTrim, KeepsMustKeepItemsThenEdgesThenLowestKept) {
  const TrimCase& c = GetParam();
  const json::Array items = parse_items(c.items);
  // From the cases, the trim order is: error items and numeric outliers first, then positions 0,
  // 1, 2 and the last two, then the lowest other kept positions. The edge positions are added even
  // when they were not in keep.
  const KeepSet result =
      prioritize_indices(c.dedup, keep_set(c.keep), items, analysis_of(Strategy::None, c.fields), c.budget, 2.0);
  EXPECT_EQ(ascending(result), c.expected);
}

// Twenty objects {"v": i} for i = 0..19, except {"v": 1000} at position 10.
std::string values_with_outlier_at_10() {
  std::string text = "[";
  for (int i = 0; i < 20; ++i) {
    // Every value equals its position except 1000 at position 10, which is the one outlier against
    // the stated mean of 10.
    text += (i ? "," : "") + std::string(R"({"v":)") + (i == 10 ? "1000" : std::to_string(i)) + "}";
  }
  return text + "]";
}

// Objects {"msg": "ok <i>"}, with "error <i>" at the given positions.
std::string messages_with_errors(int count, std::vector<int> errors) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    const bool error = std::find(errors.begin(), errors.end(), i) != errors.end();
    // Error items differ from ok items only by the "error " prefix. That prefix is what lets
    // MustKeepAloneExceedBudget and ErrorThenEdges keep them ahead of everything else.
    text += (i ? "," : "") + std::string(R"({"msg":")") + (error ? "error " : "ok ") + std::to_string(i) + "\"}";
  }
  return text + "]";
}

// Half-open range: range(5, 16) is 5 through 15.
Positions range(std::size_t first, std::size_t end) {
  Positions positions;
  for (std::size_t i = first; i < end; ++i) positions.push_back(i);
  return positions;
}

// Tracing EdgesBeforeOtherKept: budget 7 holds the five edges 0, 1, 2, 18 and 19, plus the two
// lowest kept positions 5 and 6. In ErrorThenEdges, budget 4 takes 9 and then 0, 1 and 2, leaving
// no room for 18 and 19.
INSTANTIATE_TEST_SUITE_P(PlanningCases, PlanningTrim,
    ::testing::Values(
        // Error items alone exceed the budget: exactly they remain.
        TrimCase{"MustKeepAloneExceedBudget", messages_with_errors(10, {2, 5, 8}), range(0, 10), 2, {}, true,
                 {2, 5, 8}},
        // 0, 1, 2 and the last two come before the kept 5 and 6.
        TrimCase{"EdgesBeforeOtherKept", messages_with_errors(20, {}), range(5, 16), 7, {}, true,
                 {0, 1, 2, 5, 6, 18, 19}},
        TrimCase{"ErrorThenEdges", messages_with_errors(20, {9}), range(0, 20), 4, {}, true, {0, 1, 2, 9}},
        // 1000 lies beyond 2 standard deviations (6) of the mean 10.
        TrimCase{"NumericOutlierSurvives", values_with_outlier_at_10(), range(3, 16), 6,
                 {numeric_field("v", 10.0, 36.0)}, true, {0, 1, 2, 10, 18, 19}},
        // One item: its only edge is 0.
        TrimCase{"SingleItem", R"([{"a":1}])", {0, 7}, 1, {}, false, {0}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Hashes

TEST(PlanningHashes, ItemContentHashDigestsTheScalarTextOrTheSortedContainer) {
  // MD5 of "abc", "1", "None", "true" and "1.0", first 16 digits.
  EXPECT_EQ(item_content_hash(json::Value("abc"), 0), "900150983cd24fb0");
  EXPECT_EQ(item_content_hash(json::Value(1), 0), "c4ca4238a0b92382");
  EXPECT_EQ(item_content_hash(json::Value(), 0), "6adf97f83acf6453");
  EXPECT_EQ(item_content_hash(json::Value(true), 0), "b326b5062b2f0e69");
  EXPECT_EQ(item_content_hash(json::Value(1.0), 0), "e4c2e8edac362aca");
  // A string is hashed without quotes, so "1" and 1 agree; the position
  // plays no part.
  EXPECT_EQ(item_content_hash(json::Value("1"), 5), item_content_hash(json::Value(1), 0));
  const json::Value object = parse_value(R"({"a":1,"b":[2]})");
  // Position 3 is passed here as well: for containers the digest equals the anchor selector's own
  // item hash, whatever the position.
  EXPECT_EQ(item_content_hash(object, 3), anchor_selector::compute_item_hash(object));
  // Reordering keys leaves the container hash unchanged.
  EXPECT_EQ(item_content_hash(parse_value(R"({"b":[2],"a":1})"), 0), item_content_hash(object, 0));
}

TEST(PlanningHashes, FieldNameHashIsTheSha256Prefix) {
  // Eight hex digits per name. The preserved-field tests pass these hashes to the planner instead
  // of the field names.
  EXPECT_EQ(hash_field_name("id"), "a5614527");
  EXPECT_EQ(hash_field_name("abc"), "ba7816bf");
}

// ---------------------------------------------------------------------------
// Query anchors

struct AnchorCase {
  std::string name;
  std::string query;
  std::vector<std::string> expected;
  friend std::ostream& operator<<(std::ostream& os, const AnchorCase& c) { return os << c.name; }
};

class PlanningQueryAnchors : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(PlanningQueryAnchors, ExtractsIdentifiersNumbersHostsQuotedWordsAndEmails) {
  const AnchorCase& c = GetParam();
  const QueryAnchors anchors = extract_query_anchors(c.query);
  // Anchors are compared after copying them in iteration order. Every expected list is in sorted
  // order, for example "ok" before "timeout" and "123456" before "a1.b2".
  EXPECT_EQ(std::vector<std::string>(anchors.begin(), anchors.end()), c.expected);
}

// QuotedSingleCharacter shows that single characters are not anchors, even when padded with spaces
// inside the quotes. ShortNumberIsNoId shows that 123 yields no anchor where 123456 does.
INSTANTIATE_TEST_SUITE_P(PlanningCases, PlanningQueryAnchors,
    ::testing::Values(
        AnchorCase{"Empty", "", {}},
        AnchorCase{"NumberAndHost", "order 123456 on node a1.b2", {"123456", "a1.b2"}},
        AnchorCase{"ShortNumberIsNoId", "page 123", {}},
        AnchorCase{"Abbreviations", "logs, e.g. errors, i.e. failures", {}},
        AnchorCase{"QuotedSingleCharacter", "status 'x' or \" y \"", {}},
        AnchorCase{"QuotedWordLowercased", "status 'Timeout' or \"OK\"", {"ok", "timeout"}},
        // The UUID's last group also stands alone as a number.
        AnchorCase{"UuidLowercased", "trace 123E4567-E89B-12D3-A456-426614174000",
                   {"123e4567-e89b-12d3-a456-426614174000", "426614174000"}},
        // The address's two halves are host names as well.
        AnchorCase{"Email", "mail Alice.Smith@Example.COM", {"alice.smith", "alice.smith@example.com", "example.com"}},
        AnchorCase{"HostWithDomain", "ping API-1.internal.Corp now", {"api-1.internal.corp"}}),
    [](const auto& info) { return info.param.name; });

TEST(PlanningAnchorMatching, ItemMatchesWhenItsLowercaseReprContainsAnAnchor) {
  const json::Value item = parse_value(R"({"Host": "Node-A1.B2", "order": 123456, "ok": true})");
  // "Node-A1.B2" lowercases to contain "a1.b2".
  EXPECT_TRUE(item_matches_anchors(item, {"a1.b2"}));
  EXPECT_TRUE(item_matches_anchors(item, {"nothing", "123456"}));
  // Keys count, and so does the repr's own spelling of true.
  EXPECT_TRUE(item_matches_anchors(item, {"host"}));
  // The repr writes True, which lowercases to true, so this lowercase anchor matches.
  EXPECT_TRUE(item_matches_anchors(item, {"'ok': true"}));
  // A number with one more digit than the item holds is not a substring of it.
  EXPECT_FALSE(item_matches_anchors(item, {"1234567"}));
  // An empty anchor set matches nothing.
  EXPECT_FALSE(item_matches_anchors(item, {}));
}

TEST(PlanningAnchorMatching, PythonReprQuotesNothingButWithSingleQuotes) {
  const json::Value value = parse_value(R"({"a": [1, 2.5, 1e16, null, true, false], "b": {"c": "it's\n"}, "d": []})");
  std::string out = "prefix:";
  // write_python_repr appends to out rather than replacing it, as the kept prefix shows.
  write_python_repr(value, out);
  // 1e16 is written as 1e+16, null as None, and booleans capitalised. The apostrophe and the
  // newline are copied raw inside the single quotes.
  EXPECT_EQ(out, "prefix:{'a': [1, 2.5, 1e+16, None, True, False], 'b': {'c': 'it's\n'}, 'd': []}");
}

// ---------------------------------------------------------------------------
// Strategy plans

TEST(PlanningStrategies, SkipKeepsEveryItemWhateverTheBudget) {
  const json::Array items = id_objects(30);
  // A budget of 3 against 30 items still keeps all 30.
  const CompressionPlan plan = Planner{}.plan(analysis_of(Strategy::Skip), items, "", 3);
  EXPECT_EQ(plan.keep_indices, range(0, 30));
  EXPECT_EQ(plan.strategy, Strategy::Skip);
}

TEST(PlanningStrategies, ConstantFieldsCopiedOnlyWhenFactored) {
  ArrayAnalysis analysis = analysis_of(Strategy::Skip);
  analysis.constant_fields.emplace("kind", json::Value("same"));
  Planner planner;
  // Without factoring, the plan's constant_fields stays empty even though the analysis has one.
  // The item list may be empty here.
  EXPECT_TRUE(planner.plan(analysis, {}, "", 3).constant_fields.empty());
  planner.config.factor_constant_fields = true;
  EXPECT_EQ(planner.plan(analysis, {}, "", 3).constant_fields, analysis.constant_fields);
}

struct ChangePointCase {
  std::string name;
  Strategy strategy;
  Positions change_points;
  bool detect_change_points;
  Positions expected;
  friend std::ostream& operator<<(std::ostream& os, const ChangePointCase& c) { return os << c.name; }
};

class PlanningChangePoints : public ::testing::TestWithParam<ChangePointCase> {};

TEST_P(PlanningChangePoints, KeepWindowsAroundChangePoints) {
  const ChangePointCase& c = GetParam();
  Planner planner;
  // Deduplication is off so the twenty identical items are not collapsed. The plan then shows only
  // anchor position 1 plus the change-point windows.
  planner.config.dedup_by_content = false;
  planner.config.detect_change_points = c.detect_change_points;
  const json::Array items = identical_objects(20);
  const CompressionPlan plan =
      planner.plan(analysis_of(c.strategy, {change_point_field("v", c.change_points)}), items, "", 15);
  // Worked from the cases: a time-series change point at 10 keeps 8..12, two on each side, while
  // SmartSample and None keep 9..11, one on each side. At 21 the time-series window 19..23 leaves
  // only 19 inside the twenty items, and the sampling window 20..22 leaves none.
  EXPECT_EQ(plan.keep_indices, c.expected);
}

// Anchor selection contributes position 1 in every case.
INSTANTIATE_TEST_SUITE_P(PlanningCases, PlanningChangePoints,
    ::testing::Values(
        ChangePointCase{"TimeSeriesAtStart", Strategy::TimeSeries, {0}, true, {0, 1, 2}},
        ChangePointCase{"SampleAtStart", Strategy::SmartSample, {0}, true, {0, 1}},
        ChangePointCase{"TimeSeriesInside", Strategy::TimeSeries, {10}, true, {1, 8, 9, 10, 11, 12}},
        ChangePointCase{"SampleInside", Strategy::None, {10}, true, {1, 9, 10, 11}},
        ChangePointCase{"TimeSeriesAtEnd", Strategy::TimeSeries, {19}, true, {1, 17, 18, 19}},
        // Only the part of a window inside the array counts.
        ChangePointCase{"TimeSeriesPastEnd", Strategy::TimeSeries, {21}, true, {1, 19}},
        ChangePointCase{"SamplePastEnd", Strategy::SmartSample, {21}, true, {1}},
        // Time series keep change points even with detection off.
        ChangePointCase{"TimeSeriesIgnoresSwitch", Strategy::TimeSeries, {10}, false, {1, 8, 9, 10, 11, 12}},
        ChangePointCase{"SampleHonoursSwitch", Strategy::SmartSample, {10}, false, {1}}),
    [](const auto& info) { return info.param.name; });

TEST(PlanningStrategies, SmartSampleKeepsNumericOutliers) {
  Planner planner;
  planner.config.dedup_by_content = false;
  json::Array items = identical_objects(20);
  items[7] = object_of("v", json::Value(50));
  items[9] = object_of("v", json::Value(-50));
  items[12] = object_of("v", json::Value(11.9));  // within 2 x 1 of the mean 10
  // With mean 10 and variance 1, the values 50 and -50 lie far outside 2 standard deviations.
  // Their positions 7 and 9, together with anchor 1, fill the budget of 3 exactly.
  const CompressionPlan plan = planner.plan(analysis_of(Strategy::SmartSample, {numeric_field("v", 10.0, 1.0)}),
                                            items, "", 3);
  EXPECT_EQ(plan.keep_indices, (Positions{1, 7, 9}));
}

// ---------------------------------------------------------------------------
// Clusters

// Items {"msg": ...}: single words at 0, 1, 7, 8 and 9, and at 2..6 five
// messages that share their first characters and differ after them.
json::Array messages_around(std::string_view shared_start, std::string_view tail) {
  json::Array items;
  // Entries 2..6 are empty placeholders that the loop replaces.
  const char* words[] = {"alpha", "beta", "", "", "", "", "", "gamma", "delta", "epsilon"};
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string message =
        i >= 2 && i <= 6 ? std::string(shared_start) + std::string(tail) + std::to_string(i) : words[i];
    items.push_back(object_of("msg", json::Value(message)));
  }
  return items;
}

std::string repeated(std::string_view text, int count) {
  std::string joined;
  for (int i = 0; i < count; ++i) joined += text;
  return joined;
}

struct ClusterCase {
  std::string name;
  std::string shared_start;
  std::string tail;
  Positions expected;
  friend std::ostream& operator<<(std::ostream& os, const ClusterCase& c) { return os << c.name; }
};

class PlanningClusters : public ::testing::TestWithParam<ClusterCase> {};

// With budget 7 anchor selection takes 1, 7 and 8, all among what the
// clusters keep.
TEST_P(PlanningClusters, EachGroupOfSimilarMessagesKeepsItsFirstTwo) {
  const ClusterCase& c = GetParam();
  const json::Array items = messages_around(c.shared_start, c.tail);
  // A unique ratio of 0.8 is above 0.3, so msg becomes the cluster field.
  const CompressionPlan plan = Planner{}.plan(analysis_of(Strategy::Cluster, {string_field("msg", 0.8)}), items, "", 7);
  EXPECT_EQ(plan.cluster_field, "msg");
  EXPECT_EQ(plan.keep_indices, c.expected);
}

// In SameFirstFiftyCharacters, 2..6 share their first fifty characters and form one group, which
// keeps 2 and 3. The five single words each keep themselves, giving 0, 1, 2, 3, 7, 8 and 9 within
// the budget of 7.
INSTANTIATE_TEST_SUITE_P(PlanningCases, PlanningClusters,
    ::testing::Values(
        ClusterCase{"SameFirstFiftyCharacters", std::string(50, 'm'), " then ", {0, 1, 2, 3, 7, 8, 9}},
        // Differing at the 50th character: ten groups, ten items, trimmed to
        // the first three, the last two and the lowest others.
        ClusterCase{"DifferWithinFifty", std::string(49, 'm'), "", {0, 1, 2, 3, 4, 8, 9}},
        // Fifty characters, not bytes: 25 two-byte letters leave room for the
        // differing digit.
        ClusterCase{"CharactersNotBytes", repeated("\xC3\xA9", 25), "", {0, 1, 2, 3, 4, 8, 9}}),
    [](const auto& info) { return info.param.name; });

struct ClusterFieldCase {
  std::string name;
  std::vector<FieldStats> fields;
  std::optional<std::string> expected;
  friend std::ostream& operator<<(std::ostream& os, const ClusterFieldCase& c) { return os << c.name; }
};

class PlanningClusterField : public ::testing::TestWithParam<ClusterFieldCase> {};

TEST_P(PlanningClusterField, IsTheMostVariedStringFieldAboveThreeTenths) {
  const ClusterFieldCase& c = GetParam();
  const json::Array items = id_objects(10);
  // Ten items with only an id field. The choice of cluster field here depends on the supplied
  // statistics alone.
  EXPECT_EQ(Planner{}.plan(analysis_of(Strategy::Cluster, c.fields), items, "", 5).cluster_field, c.expected);
}

// The cases require a ratio strictly above 0.3, consider only string fields, prefer the larger
// ratio, and break a tie by the alphabetically first name even when it is listed second.
INSTANTIATE_TEST_SUITE_P(PlanningCases, PlanningClusterField,
    ::testing::Values(
        ClusterFieldCase{"ExactlyThreeTenthsNever", {string_field("msg", 0.3)}, std::nullopt},
        ClusterFieldCase{"JustAbove", {string_field("msg", 0.31)}, "msg"},
        ClusterFieldCase{"OnlyStrings", {numeric_field("n", 0.0, 1.0), string_field("s", 0.2)}, std::nullopt},
        ClusterFieldCase{"LargestRatio", {string_field("a", 0.5), string_field("b", 0.9)}, "b"},
        ClusterFieldCase{"FirstNameAmongEquals", {string_field("b", 0.7), string_field("a", 0.7)}, "a"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Top-N

// Objects {"score": s} for the given scores; null leaves the field out.
json::Array scored_items(const std::vector<std::optional<double>>& scores) {
  json::Array items;
  for (const std::optional<double>& score : scores) {
    // A missing score becomes an object with another key, so the item has no score field at all.
    items.push_back(score ? object_of("score", json::Value(*score)) : object_of("other", json::Value(1)));
  }
  return items;
}

struct TopNCase {
  std::string name;
  std::vector<std::optional<double>> scores;
  std::uint64_t budget;
  Positions expected;
  friend std::ostream& operator<<(std::ostream& os, const TopNCase& c) { return os << c.name; }
};

class PlanningTopN : public ::testing::TestWithParam<TopNCase> {};

TEST_P(PlanningTopN, KeepsTheBudgetLessThreeHighestScores) {
  const TopNCase& c = GetParam();
  const json::Array items = scored_items(c.scores);
  // The test name's rule: the budget less three gives the number of highest scores added, so
  // budget 10 yields seven.
  const CompressionPlan plan = Planner{}.plan(analysis_of(Strategy::TopN, {score_field()}), items, "", c.budget);
  EXPECT_EQ(plan.sort_field, "score");
  EXPECT_EQ(plan.keep_indices, c.expected);
}

const std::vector<std::optional<double>> kTwelveScores = {0.15, 0.9, 0.35, 0.8, 0.05, 0.55,
                                                          0.95, 0.25, 0.7,  0.45, 0.6, 0.1};

// MissingScoresAreZero: budget 7 leaves four slots. 0.5 at 2 and 0.25 at 3 come first, then the
// zeros in position order, 0 and 1, ahead of 4 and 5. -0.5 at 6 is never reached.
// BudgetThreeAddsNone leaves zero slots.
INSTANTIATE_TEST_SUITE_P(PlanningCases, PlanningTopN,
    ::testing::Values(
        TopNCase{"BudgetThreeAddsNone", kTwelveScores, 3, {}},
        // 0.95, 0.9, 0.8, 0.7, 0.6, 0.55, 0.45.
        TopNCase{"BudgetTenAddsSevenHighest", kTwelveScores, 10, {1, 3, 5, 6, 8, 9, 10}},
        // Missing scores count as 0 and keep their order among the zeros:
        // 0 and 1 come before 4 and before the 0.0 at 5.
        TopNCase{"MissingScoresAreZero", {std::nullopt, std::nullopt, 0.5, 0.25, std::nullopt, 0.0, -0.5}, 7,
                 {0, 1, 2, 3}},
        // Not trimmed to the budget, and never more than there are.
        TopNCase{"FewerItemsThanSlots", {0.5, 0.25}, 100, {0, 1}}),
    [](const auto& info) { return info.param.name; });

TEST(PlanningTopNFallback, WithoutScoreFieldSamplesButStaysTopN) {
  Planner planner;
  planner.config.dedup_by_content = false;
  const json::Array items = identical_objects(20);
  // The string field's ratio of 0.05 gives no score field, so there is nothing to sort by and the
  // plan falls back to sampling with its single anchor.
  const CompressionPlan plan = planner.plan(analysis_of(Strategy::TopN, {string_field("kind", 0.05)}), items, "", 10);
  EXPECT_EQ(plan.strategy, Strategy::TopN);
  EXPECT_FALSE(plan.sort_field);
  EXPECT_EQ(plan.keep_indices, (Positions{1}));  // the sampling's one anchor
}

// ---------------------------------------------------------------------------
// Query signals

//                                          0    1     2    3    4    5     6    7
const std::vector<double> kRelevance = {0.9, 0.59, 0.6, 0.7, 0.8, 0.95, 0.3, 0.29};

TEST(PlanningQuerySignals, TopNAddsAtMostThreeClearMatchesNotYetKept) {
  const json::Array items = scored_items(std::vector<std::optional<double>>(8, 0.5));
  const FixedScorer scorer(kRelevance);
  Planner planner;
  planner.scorer = &scorer;
  const ArrayAnalysis analysis = analysis_of(Strategy::TopN, {score_field()});
  // At least max(2 x 0.3, 0.5) = 0.6, in position order: 0, 2, 3.
  EXPECT_EQ(planner.plan(analysis, items, "query", 3).keep_indices, (Positions{0, 2, 3}));
  // A kept item uses up no addition.
  planner.keep_always({0});
  // 0 is now kept by the constraint, so the three additions become 2, 3 and 4. Item 5 at 0.95 is
  // passed over because additions go in position order, not score order.
  EXPECT_EQ(planner.plan(analysis, items, "query", 3).keep_indices, (Positions{0, 2, 3, 4}));
}

TEST(PlanningQuerySignals, SamplingAddsEveryItemReachingTheThreshold) {
  const json::Array items = identical_objects(8);
  const FixedScorer scorer(kRelevance);
  Planner planner;
  planner.config.dedup_by_content = false;
  planner.scorer = &scorer;
  // Item 1 is the anchor and scores 0.59; item 7 scores 0.29.
  const CompressionPlan plan = planner.plan(analysis_of(Strategy::SmartSample), items, "query", 7);
  // Every score from 0.3 up is added: 6 at exactly 0.3 is in and 7 at 0.29 is out. Sampling
  // therefore admits items that top-N's 0.6 threshold would refuse.
  EXPECT_EQ(plan.keep_indices, (Positions{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(scorer.query, "query");
  // Each item reaches the scorer as its compact JSON text, along with the query unchanged.
  EXPECT_EQ(scorer.texts, std::vector<std::string>(8, R"({"kind":"same"})"));
}

TEST(PlanningQuerySignals, EmptyQueryAsksNoScorer) {
  const json::Array items = identical_objects(8);
  const FixedScorer scorer(kRelevance);
  Planner planner;
  planner.config.dedup_by_content = false;
  planner.scorer = &scorer;
  // With no query, only anchor 1 is kept and the scorer is never called.
  EXPECT_EQ(planner.plan(analysis_of(Strategy::SmartSample), items, "", 7).keep_indices, (Positions{1}));
  EXPECT_EQ(scorer.calls, 0);
}

TEST(PlanningQuerySignals, GivenItemTextsAreScoredAndMissingOnesWritten) {
  const json::Array items = parse_items(R"([{"a":1},{"a":2},{"a":3}])");
  const std::vector<std::string> texts = {"first", "second"};
  const FixedScorer scorer({});
  Planner planner;
  planner.scorer = &scorer;
  planner.plan(analysis_of(Strategy::SmartSample), items, "query", 10, std::nullopt, texts);
  // The two given texts are scored for items 0 and 1, and item 2, having none, is written as
  // compact JSON. The empty score list leaves all three at the default score.
  EXPECT_EQ(scorer.texts, (std::vector<std::string>{"first", "second", R"({"a":3})"}));
}

TEST(PlanningQuerySignals, LiteralAnchorsMatchWithoutAScorer) {
  Planner planner;
  planner.config.dedup_by_content = false;
  json::Array items = identical_objects(20);
  items[7] = object_of("order", json::Value(123456));
  items[11] = object_of("host", json::Value("A1.B2.example"));
  const CompressionPlan plan =
      planner.plan(analysis_of(Strategy::SmartSample), items, "order 123456 on a1.b2.example", 15);
  // The anchor 123456 matches item 7, and "a1.b2.example" matches item 11's value after
  // lowercasing. Anchor 1 is the only other position kept.
  EXPECT_EQ(plan.keep_indices, (Positions{1, 7, 11}));
}

// ---------------------------------------------------------------------------
// Preserved fields

struct PreserveCase {
  std::string name;
  std::string query;
  std::vector<std::string> preserved_fields;
  Positions expected;
  friend std::ostream& operator<<(std::ostream& os, const PreserveCase& c) { return os << c.name; }
};

class PlanningPreserveFields : public ::testing::TestWithParam<PreserveCase> {};

// Top-N with budget 3 keeps only what the query brings in, so the plan shows
// the preserved-field matches alone.
TEST_P(PlanningPreserveFields, KeepItemsWhosePreservedValueAndQueryContainOneAnother) {
  const PreserveCase& c = GetParam();
  const json::Array items = parse_items(R"([
      {"score": 0.5, "name": "Beta"},
      {"score": 0.5, "name": "gamma ray burst"},
      {"score": 0.5, "name": null, "note": "beta"},
      {"score": 0.5, "name": "delta", "code": 42},
      {"score": 0.5, "name": "omega", "tags": [1, 2]},
      {"score": 0.5, "name": "zeta"}])");
  std::vector<std::string> hashes;
  // Preserved fields reach the planner as hash_field_name digests, not as names.
  for (const std::string& field : c.preserved_fields) hashes.push_back(hash_field_name(field));
  const CompressionPlan plan = Planner{}.plan(analysis_of(Strategy::TopN, {score_field()}), items, c.query, 3,
                                              std::span<const std::string>(hashes));
  EXPECT_EQ(plan.keep_indices, c.expected);
}

// In OtherFieldsDoNotCount, item 2's note "beta" is ignored because only score is preserved, and
// 0.5 does not occur in the query. In NullValuesPassedOver, a null name is not compared with the
// query, even though the query contains "null".
INSTANTIATE_TEST_SUITE_P(PlanningCases, PlanningPreserveFields,
    ::testing::Values(
        // The value within the query, either case; the null name is passed over.
        PreserveCase{"ValueInQuery", "find BETA please", {"name"}, {0}},
        PreserveCase{"QueryInValue", "Ray", {"name"}, {1}},
        PreserveCase{"OtherFieldsDoNotCount", "find beta", {"score"}, {}},
        PreserveCase{"NonStringsAsCompactJson", "code 42 or [1,2]", {"code", "tags"}, {3, 4}},
        PreserveCase{"NullValuesPassedOver", "is null", {"name"}, {}},
        PreserveCase{"NoFieldsNoMatches", "beta", {}, {}},
        PreserveCase{"EmptyQueryNoMatches", "", {"name"}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brevault_port::transforms::smart_crusher
