/*
 * Exercises the anchor selector through parameterised GoogleTest suites covering whole-array
 * targets, the split of a budget between front, middle and back, exact positions for small arrays,
 * region selection with neighbour probing, the information score, the item hash and the
 * Python-style text it digests, and hostile inputs. Helpers at the top build arrays of numbers, id
 * objects or identical copies, and each case compares the std::set of indices that select_anchors
 * or select_region returns. select_region and should_include share a SeenHashes set of accepted
 * items' hashes, which is how duplicates are refused across regions. Each case struct's name is
 * both its streamed form and its instantiation suffix.
 */
#include "brevault_port/transforms/anchor_selector/anchor_selector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/json/reader.h"
#include "brevault_port/json/writer.h"

namespace brevault_port::transforms::anchor_selector {
namespace {

using Indices = std::set<std::size_t>;

// A typo in a case's JSON records a non-fatal failure and yields a default Value, so only that
// case fails instead of the run dereferencing an empty optional.
json::Value parse_value(std::string_view text) {
  std::optional<json::Value> value = json::parse(text);
  if (!value) ADD_FAILURE() << "not JSON: " << text;
  return value ? std::move(*value) : json::Value();
}

// Unsigned numbers 0 to count − 1: non-objects are never refused as duplicates, so these arrays
// show placement free of dedup effects.
json::Array numbers(std::size_t count) {
  json::Array items;
  for (std::size_t i = 0; i < count; ++i) items.emplace_back(static_cast<std::uint64_t>(i));
  return items;
}

// Distinct ids give every object different content, so no two hash alike.
json::Value id_object(std::size_t id) {
  json::Object object;
  object.push_back_unchecked("id", json::Value(static_cast<std::uint64_t>(id)));
  return json::Value(std::move(object));
}

json::Array id_objects(std::size_t count) {
  json::Array items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(id_object(i));
  return items;
}

// Identical items, used to trigger object deduplication or to show strings escape it.
json::Array copies(const json::Value& item, std::size_t count) { return json::Array(count, item); }

// The expected result whenever the target covers the whole array.
Indices all_indices(std::size_t count) {
  Indices indices;
  for (std::size_t i = 0; i < count; ++i) indices.insert(i);
  return indices;
}

// Goes through the same Python-style writer whose text the item hash digests, so the text cases
// pin down what is hashed.
std::string write_with(const json::Value& value, json::WriteOptions options) {
  std::string out;
  json::write_python_json_inner(value, out, options);
  return out;
}

// ---------------------------------------------------------------------------
// Whole arrays

struct WholeArrayCase {
  std::string name;
  std::size_t items;
  std::uint64_t target;
  // Printing only the name makes a failing parameter show up by its case name rather than as raw
  // bytes.
  friend std::ostream& operator<<(std::ostream& os, const WholeArrayCase& c) { return os << c.name; }
};

class AnchorWholeArray : public ::testing::TestWithParam<WholeArrayCase> {};

// Even identical objects are all kept when the target covers the array.
TEST_P(AnchorWholeArray, TargetCoveringTheArrayKeepsEveryIndex) {
  // Identical objects make the expectation strict: any deduplication on this path would drop
  // indices.
  const json::Array items = copies(parse_value(R"({"same": 1})"), GetParam().items);
  EXPECT_EQ(AnchorSelector().select_anchors(items, GetParam().target, AnchorPattern::General, std::nullopt),
            all_indices(GetParam().items));
}

// Target 0 and 5 on an empty array, and targets equal to and above ten items; each expects every
// index.
INSTANTIATE_TEST_SUITE_P(AnchorCases, AnchorWholeArray,
                         ::testing::Values(WholeArrayCase{"Empty", 0, 0}, WholeArrayCase{"EmptyWithTarget", 0, 5},
                                           WholeArrayCase{"TargetEqualsCount", 10, 10},
                                           WholeArrayCase{"TargetAboveCount", 10, 15}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Budgets and their split

struct SplitCase {
  std::string name;
  AnchorPattern pattern;
  std::optional<std::string> query;
  std::size_t front;
  std::size_t middle;
  std::size_t back;
  friend std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }
};

class AnchorSplit : public ::testing::TestWithParam<SplitCase> {};

// 1,000 numbers (never duplicates) and a target of 48: the budget is the
// maximum of 12. The ends' regions are at most twice their share wide, so
// an index tells which region chose it.
TEST_P(AnchorSplit, DividesTheBudgetBetweenFrontMiddleAndBack) {
  const SplitCase& c = GetParam();
  constexpr std::size_t kItems = 1000;
  const Indices anchors = AnchorSelector().select_anchors(numbers(kItems), 48, c.pattern, c.query);
  std::size_t front = 0, middle = 0, back = 0;
  for (std::size_t index : anchors) {
    // 24 is wider than twice any end share here (the largest is 9, so 18 wide), so the front
    // region [0, 24) and back region [976, 1000) never overlap the middle's picks.
    if (index < 24) {
      ++front;
    } else if (index >= kItems - 24) {
      ++back;
    } else {
      ++middle;
    }
  }
  EXPECT_EQ(front, c.front);
  EXPECT_EQ(middle, c.middle);
  EXPECT_EQ(back, c.back);
}

// Middle stays 2 in every case, so only the ends' fractions move; e.g. 0.35 × 12 = 4.2 → 4 front,
// 0.55 × 12 = 6.6 → 6 back, and 4 + 2 + 6 = 12.
INSTANTIATE_TEST_SUITE_P(AnchorCases, AnchorSplit,
    ::testing::Values(
        SplitCase{"General", AnchorPattern::General, std::nullopt, 6, 2, 4},
        SplitCase{"TailWeighted", AnchorPattern::TailWeighted, std::nullopt, 1, 2, 9},
        SplitCase{"Balanced", AnchorPattern::Balanced, std::nullopt, 5, 2, 5},
        SplitCase{"EmptyQueryChangesNothing", AnchorPattern::General, "", 6, 2, 4},
        // Front 0.35, back 0.55 of 12.
        SplitCase{"RecentQueryMovesToBack", AnchorPattern::General, "show the latest errors", 4, 2, 6},
        SplitCase{"QueryIsLowercased", AnchorPattern::General, "SHOW THE LATEST", 4, 2, 6},
        // "know" holds "now".
        SplitCase{"SubstringCounts", AnchorPattern::General, "do you know", 4, 2, 6},
        // Front 0.65, back 0.25 of 12.
        SplitCase{"HistoricalQueryMovesToFront", AnchorPattern::General, "the first entries", 7, 2, 3},
        SplitCase{"BothKindsChangeNothing", AnchorPattern::General, "latest and first", 6, 2, 4},
        // Front 0.3, back 0.6.
        SplitCase{"TailWeightedHistorical", AnchorPattern::TailWeighted, "oldest", 3, 2, 7},
        // The back is capped at 0.8, the front floored at 0.1.
        SplitCase{"TailWeightedRecent", AnchorPattern::TailWeighted, "newest", 1, 2, 9}),
    [](const auto& info) { return info.param.name; });

struct ExactCase {
  std::string name;
  json::Array items;
  std::uint64_t target;
  // A {} config takes AnchorConfig's defaults, which the cases below show to be a minimum of 3
  // anchors with density and dedup on.
  AnchorConfig config;
  Indices expected;
  friend std::ostream& operator<<(std::ostream& os, const ExactCase& c) { return os << c.name; }
};

class AnchorExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(AnchorExact, SelectsThesePositions) {
  const ExactCase& c = GetParam();
  // General with no query, so only config, target and items shape the result.
  EXPECT_EQ(AnchorSelector(c.config).select_anchors(c.items, c.target, AnchorPattern::General, std::nullopt),
            c.expected);
}

// Equal bounds fix the budget whatever the target: (1, 1) with target 2 gives a budget of 1.
AnchorConfig with_bounds(std::uint64_t min_anchors, std::uint64_t max_anchors) {
  AnchorConfig config;
  config.min_anchors = min_anchors;
  config.max_anchors = max_anchors;
  return config;
}

// Middle anchors are then taken at evenly spaced slots instead of by information score.
AnchorConfig without_density() {
  AnchorConfig config;
  config.use_information_density = false;
  return config;
}

// With dedup off, identical objects no longer block each other's slots.
AnchorConfig without_dedup() {
  AnchorConfig config;
  config.dedup_identical_items = false;
  return config;
}

// Every object shares {"id", "kind"} except one with an extra "note", giving the density scorer a
// single rare shape to find.
json::Array with_extra_field_at(std::size_t position) {
  json::Array items;
  for (std::size_t i = 0; i < 100; ++i) {
    json::Object object;
    object.push_back_unchecked("id", json::Value(static_cast<std::uint64_t>(i)));
    object.push_back_unchecked("kind", json::Value("a"));
    if (i == position) object.push_back_unchecked("note", json::Value("x"));
    items.emplace_back(std::move(object));
  }
  return items;
}

// Same keys and values in two orders; since the hash sorts keys, the later one is a duplicate of
// the earlier.
json::Array with_twins_at(std::size_t first, std::size_t second) {
  json::Array items = id_objects(100);
  items[first] = parse_value(R"({"twin": true, "n": 1})");
  items[second] = parse_value(R"({"n": 1, "twin": true})");
  return items;
}

// In these cases the k-th of w slots lands at start + k × width / (w + 1), truncated: [0, 4) with
// 2 slots gives 1 and 2, [96, 100) gives 97 and 98, and density draws 3w candidates the same way,
// e.g. 2 + 96/4 = 26.
INSTANTIATE_TEST_SUITE_P(AnchorCases, AnchorExact,
    ::testing::Values(
        // Budget max(3, trunc(0.25 × 20)) = 5: front 2 in [0, 4), back 2 in
        // [96, 100), one middle anchor among 26, 50 and 74 in [2, 98).
        ExactCase{"HundredObjects", id_objects(100), 20, {}, {1, 2, 26, 97, 98}},
        ExactCase{"HundredNumbers", numbers(100), 20, {}, {1, 2, 26, 97, 98}},
        // Identical strings are not duplicates.
        ExactCase{"IdenticalStringsAllKept", copies(json::Value("same"), 100), 20, {}, {1, 2, 26, 97, 98}},
        // Identical objects: only the first taken survives.
        ExactCase{"IdenticalObjectsOnce", copies(parse_value(R"({"a": 1})"), 100), 20, {}, {1}},
        ExactCase{"IdenticalObjectsWithoutDedup", copies(parse_value(R"({"a": 1})"), 100), 20, without_dedup(),
                  {1, 2, 26, 97, 98}},
        // The back's first slot (97) holds the front's object in another key
        // order: 98 stands in, and the next slot moves on to 99.
        ExactCase{"FrontAndBackShareSeenObjects", with_twins_at(1, 97), 20, {}, {1, 2, 26, 98, 99}},
        // The candidate with a field no other object has carries the most
        // information; spaced evenly, the middle anchor is 50.
        ExactCase{"DensityPrefersRareShape", with_extra_field_at(74), 20, {}, {1, 2, 74, 97, 98}},
        ExactCase{"WithoutDensityEvenlySpaced", with_extra_field_at(74), 20, without_density(), {1, 2, 50, 97, 98}},
        // Budget 3 split 1, 1, 1.
        ExactCase{"SmallBudget", numbers(10), 5, {}, {1, 3, 9}},
        // Two items: the front region [0, 0) is empty.
        ExactCase{"TwoItems", numbers(2), 1, {}, {1}},
        ExactCase{"ThreeItems", numbers(3), 2, {}, {0, 1, 2}},
        // A budget of one still gets one anchor at each end.
        ExactCase{"EndsExceedTheBudget", numbers(10), 2, with_bounds(1, 1), {1, 9}},
        ExactCase{"ZeroBudget", numbers(10), 2, with_bounds(0, 0), {}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// select_region and should_include

struct ProbeCase {
  std::string name;
  std::size_t start;
  std::size_t end;
  Indices already_seen;
  Indices expected;
  friend std::ostream& operator<<(std::ostream& os, const ProbeCase& c) { return os << c.name; }
};

class AnchorNeighbourProbe : public ::testing::TestWithParam<ProbeCase> {};

// One slot in the region; a refused position tries p + 1, p − 1, p + 2,
// p − 2 within the region.
TEST_P(AnchorNeighbourProbe, RefusedSlotTriesNearestNeighbours) {
  const ProbeCase& c = GetParam();
  const json::Array items = id_objects(10);
  SeenHashes seen;
  // Pre-seeding the hashes of these indices makes those positions refused as duplicates, steering
  // where the probe lands.
  for (std::size_t index : c.already_seen) seen.insert(compute_item_hash(items[index]));
  // One wanted slot with density off puts the first try at the region's midpoint, start + width /
  // 2: 5 for [0, 10) and [4, 6), 1 for [0, 2).
  const Indices chosen = select_region(3, true, items, c.start, c.end, 1, seen, false);
  EXPECT_EQ(chosen, c.expected);
  // Whatever is accepted has its hash recorded, so a later region refuses it.
  for (std::size_t index : chosen) EXPECT_TRUE(seen.contains(compute_item_hash(items[index])));
}

// Probing stops at distance two: with 3 to 7 all seen nothing is chosen, though 0 to 2 and 8 to 9
// are free.
INSTANTIATE_TEST_SUITE_P(AnchorCases, AnchorNeighbourProbe,
    ::testing::Values(ProbeCase{"Free", 0, 10, {}, {5}}, ProbeCase{"After", 0, 10, {5}, {6}},
                      ProbeCase{"Before", 0, 10, {5, 6}, {4}}, ProbeCase{"TwoAfter", 0, 10, {4, 5, 6}, {7}},
                      ProbeCase{"TwoBefore", 0, 10, {4, 5, 6, 7}, {3}},
                      ProbeCase{"NothingNear", 0, 10, {3, 4, 5, 6, 7}, {}},
                      // Region [4, 6): position 5, neighbours beyond the region are not tried.
                      ProbeCase{"InsideRegionOnly", 4, 6, {5}, {4}},
                      ProbeCase{"RegionExhausted", 4, 6, {4, 5}, {}},
                      ProbeCase{"AtRegionStart", 0, 2, {1}, {0}}),
    [](const auto& info) { return info.param.name; });

struct RegionCase {
  std::string name;
  json::Array items;
  std::size_t start;
  std::size_t end;
  std::uint64_t wanted;
  bool density;
  Indices expected;
  friend std::ostream& operator<<(std::ostream& os, const RegionCase& c) { return os << c.name; }
};

class AnchorRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(AnchorRegion, StaysWithinTheRegionAndTheItems) {
  const RegionCase& c = GetParam();
  SeenHashes seen;
  // A fresh seen set per case, so only duplicates inside the region can be refused.
  EXPECT_EQ(select_region(3, true, c.items, c.start, c.end, c.wanted, seen, c.density), c.expected);
}

// An empty or reversed region yields nothing; an end past the items is cut to their count, so [2,
// 100) over four items gives 2 and 3; when wanted covers the width every position is tried in
// order.
INSTANTIATE_TEST_SUITE_P(AnchorCases, AnchorRegion,
    ::testing::Values(RegionCase{"EmptyRegion", numbers(10), 4, 4, 2, false, {}},
                      RegionCase{"ReversedRegion", numbers(10), 6, 4, 2, true, {}},
                      RegionCase{"NothingWanted", numbers(10), 0, 10, 0, true, {}},
                      RegionCase{"WantedCoversRegion", numbers(10), 3, 6, 5, false, {3, 4, 5}},
                      RegionCase{"DuplicatesInCoveredRegion",
                                 copies(parse_value(R"({"a": 1})"), 10), 3, 6, 5, false, {3}},
                      RegionCase{"EndBeyondItems", numbers(4), 2, 100, 50, false, {2, 3}},
                      RegionCase{"DensityEndBeyondItems", numbers(4), 2, 100, 50, true, {2, 3}},
                      // Candidates 1, 2, 4, 5, 7, 8 all score alike: the first two.
                      RegionCase{"DensityTiesKeepPositionOrder", numbers(10), 0, 10, 2, true, {1, 2}},
                      // Candidates 2, 5, 8, 11, 14, 17 tie; the two places go to
                      // 2 and to 5, a duplicate of 2 that leaves its place empty.
                      RegionCase{"DensityRefusedCandidateUsesAPlace",
                                 copies(parse_value(R"({"a": 1})"), 20), 0, 20, 2, true, {2}}),
    [](const auto& info) { return info.param.name; });

TEST(AnchorShouldInclude, RecordsOnlyWhenAskedAndNeverRefusesNonObjects) {
  const json::Array items = {parse_value(R"({"a": 1})"), parse_value(R"({"a": 1})"), json::Value("s"),
                             json::Value("s")};
  SeenHashes seen;
  // With the last flag true the item is accepted but its hash is not recorded.
  EXPECT_TRUE(should_include(true, items, 0, seen, true));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(should_include(true, items, 0, seen, false));
  // Item 0 was recorded at the call before, and item 1 is an identical object, so it is refused.
  EXPECT_FALSE(should_include(true, items, 1, seen, false));
  // With the first flag false the same duplicate is accepted.
  EXPECT_TRUE(should_include(false, items, 1, seen, false));
  EXPECT_TRUE(should_include(true, items, 2, seen, false));
  EXPECT_TRUE(should_include(true, items, 3, seen, false));
  // The two strings were accepted without being recorded; only item 0's hash is held.
  EXPECT_EQ(seen.size(), 1u);
  // Index 4 lies past the four items and is refused whichever way dedup is set.
  EXPECT_FALSE(should_include(true, items, 4, seen, false));
  EXPECT_FALSE(should_include(false, items, 4, seen, false));
}

// ---------------------------------------------------------------------------
// Information score

struct InformationCase {
  std::string name;
  std::string candidate;
  std::string region;
  double score;
  friend std::ostream& operator<<(std::ostream& os, const InformationCase& c) { return os << c.name; }
};

class AnchorInformationScore : public ::testing::TestWithParam<InformationCase> {};

TEST_P(AnchorInformationScore, WeighsValueLengthAndShapeUniqueness) {
  const InformationCase& c = GetParam();
  const json::Value region = parse_value(c.region);
  // The tolerance absorbs floating rounding in weighted sums such as 0.4 × 9/10 + 0.3.
  EXPECT_NEAR(calculate_information_score(parse_value(c.candidate), region.as_array()), c.score, 1e-12);
}

// The cases bear out weights of 0.4 for values, 0.3 for length and 0.3 for shape: RareShape is
// 0.36 + 0 + 0.3 = 0.66, CommonShape 0.2 + 0.3 + 0 = 0.5.
INSTANTIATE_TEST_SUITE_P(AnchorCases, AnchorInformationScore,
    ::testing::Values(
        InformationCase{"NotAnObject", "7", R"([7, {"a": 1}])", 0.5},
        // 0.35 + 0.3 × 0.5.
        InformationCase{"AloneInRegion", R"({"a": 1})", R"([{"a": 1}])", 0.5},
        // Values: 0.4 × (1 − 1/2); equal lengths: 0.3 × 0.5; shape as usual.
        InformationCase{"TwoEqualShapes", R"({"a": 1})", R"([{"a": 1}, {"a": 2}])", 0.35},
        // The string "1" and the number 1 are one value; the shorter object
        // scores length 0, the longer 1.
        InformationCase{"StringAndNumberAreOneValue", R"({"a": 1})", R"([{"a": "1"}, {"a": 1}])", 0.0},
        InformationCase{"LongerObjectScoresLength", R"({"a": "1"})", R"([{"a": "1"}, {"a": 1}])", 0.3},
        // Values over four items: 0.4 × 3/4; one object: length and shape 0.5.
        InformationCase{"NonObjectsCountInRegionSize", R"({"a": 1})", R"([{"a": 1}, 5, 6, 7])", 0.6},
        // No fields: 0.2; shortest: 0; neither common nor rare keys: 0.
        InformationCase{"EmptyObject", "{}", R"([{}, {"a": 1}])", 0.2},
        // Rare key c present, common a and b missing: shape 1.0; value
        // 0.4 × 9/10; shortest.
        InformationCase{"RareShape", R"({"c": 1})",
                        R"([{"a":0,"b":"x"},{"a":1,"b":"x"},{"a":2,"b":"x"},{"a":3,"b":"x"},{"a":4,"b":"x"},
                            {"a":5,"b":"x"},{"a":6,"b":"x"},{"a":7,"b":"x"},{"a":8,"b":"x"},{"c":1}])",
                        0.66},
        // Values 0.4 × (9/10 + 1/10) / 2; longest; usual shape.
        InformationCase{"CommonShape", R"({"a":0,"b":"x"})",
                        R"([{"a":0,"b":"x"},{"a":1,"b":"x"},{"a":2,"b":"x"},{"a":3,"b":"x"},{"a":4,"b":"x"},
                            {"a":5,"b":"x"},{"a":6,"b":"x"},{"a":7,"b":"x"},{"a":8,"b":"x"},{"c":1}])",
                        0.5}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Item hash and the Python-style text it digests

struct HashCase {
  std::string name;
  std::string value;
  std::string hash;
  friend std::ostream& operator<<(std::ostream& os, const HashCase& c) { return os << c.name; }
};

class AnchorItemHash : public ::testing::TestWithParam<HashCase> {};

// Expected digests are those of the Python-style text with sorted keys and
// ASCII escapes, e.g. {"k": "\u00e9"} for the first case.
TEST_P(AnchorItemHash, DigestsSortedAsciiText) {
  // The expected digests are fixed strings; any change to key sorting, separators or escaping in
  // the hashed text changes them.
  EXPECT_EQ(compute_item_hash(parse_value(GetParam().value)), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(AnchorCases, AnchorItemHash,
    ::testing::Values(HashCase{"NonAsciiEscaped", R"({"k": "é"})", "2942ef53bb075210"},
                      HashCase{"SpacesAfterSeparators", R"({"a":1})", "42b7b4f2921788ea"},
                      HashCase{"KeysSortedAtEveryLevel", R"({"z": {"b": 1, "a": [1, 2.5, null]}})",
                               "929b32ff98479867"},
                      HashCase{"AstralCharacterAsSurrogates", "\"tab\\t😀\"", "f4663db7df7fe41a"},
                      HashCase{"Array", R"([1, "x", null])", "6acd2c0197349d77"},
                      HashCase{"Number", "3", "eccbc87e4b5ce2fe"}),
    [](const auto& info) { return info.param.name; });

TEST(AnchorItemHash, KeyOrderDoesNotMatterButContentDoes) {
  const std::string hash = compute_item_hash(parse_value(R"({"b": 1, "a": {"y": 2, "x": 3}})"));
  EXPECT_EQ(compute_item_hash(parse_value(R"({"a": {"x": 3, "y": 2}, "b": 1})")), hash);
  EXPECT_NE(compute_item_hash(parse_value(R"({"a": {"x": 3, "y": 2}, "b": 2})")), hash);
  // An integer and a float of equal value hash differently.
  EXPECT_NE(compute_item_hash(parse_value(R"({"a": {"x": 3, "y": 2}, "b": 1.0})")), hash);
}

struct PythonTextCase {
  std::string name;
  std::string value;
  json::WriteOptions options;
  std::string text;
  friend std::ostream& operator<<(std::ostream& os, const PythonTextCase& c) { return os << c.name; }
};

class AnchorPythonText : public ::testing::TestWithParam<PythonTextCase> {};

TEST_P(AnchorPythonText, WritesPythonStyleJson) {
  EXPECT_EQ(write_with(parse_value(GetParam().value), GetParam().options), GetParam().text);
}

// Compact drops the space after each separator, ensure_ascii escapes non-ASCII text with astral
// characters as surrogate pairs, and sort_keys orders keys so "a" comes before "é".
INSTANTIATE_TEST_SUITE_P(AnchorCases, AnchorPythonText,
    ::testing::Values(
        // 18 bytes compact, 21 with a space after each comma and colon.
        PythonTextCase{"Compact", R"({"x": [1, 2.5, null]})", {.compact = true}, R"({"x":[1,2.5,null]})"},
        PythonTextCase{"Spaced", R"({"x": [1, 2.5, null]})", {}, R"({"x": [1, 2.5, null]})"},
        PythonTextCase{"TabAndEmojiEscaped", "\"\\t😀\"", {.ensure_ascii = true}, R"("\t\ud83d\ude00")"},
        PythonTextCase{"SortedAndEscaped", R"({"é": 1, "a": "é"})", {.sort_keys = true, .ensure_ascii = true},
                       R"({"a": "\u00e9", "\u00e9": 1})"}),
    [](const auto& info) { return info.param.name; });

TEST(AnchorPythonText, ByteLengthsOfTheListExample) {
  const json::Value value = parse_value(R"({"x": [1, 2.5, null]})");
  EXPECT_EQ(write_with(value, {.compact = true}).size(), 18u);
  // The three extra bytes are the spaces after the colon and the two commas.
  EXPECT_EQ(write_with(value, {}).size(), 21u);
}

// ---------------------------------------------------------------------------
// Hostile input

TEST(AnchorHostile, HundredThousandObjectsWithThousandDistinctKeys) {
  // Keys cycle over a thousand names and values over seven, so shapes repeat every thousand items
  // while ids keep every object distinct.
  constexpr std::size_t kItems = 100'000;
  json::Array items;
  items.reserve(kItems);
  for (std::size_t i = 0; i < kItems; ++i) {
    json::Object object;
    object.push_back_unchecked("k" + std::to_string(i % 1'000), json::Value(static_cast<std::uint64_t>(i % 7)));
    object.push_back_unchecked("id", json::Value(static_cast<std::uint64_t>(i)));
    items.emplace_back(std::move(object));
  }
  for (AnchorPattern pattern : {AnchorPattern::General, AnchorPattern::TailWeighted, AnchorPattern::Balanced}) {
    // 0.25 × 60 = 15 exceeds the default cap, so every pattern, even with a recent-leaning query,
    // yields exactly 12 anchors.
    const Indices anchors = AnchorSelector().select_anchors(items, 60, pattern, "latest");
    EXPECT_EQ(anchors.size(), 12u);
    EXPECT_LT(*anchors.rbegin(), kItems);
  }
}

TEST(AnchorHostile, DeepNestingAndLongStrings) {
  // Each item is 127 levels deep, the most a parsed document holds.
  const std::string deep = std::string(125, '[') + R"({"x": 1})" + std::string(125, ']');
  // A 10 MiB string, so scoring and hashing must cope with very long values.
  const std::string big(10 * 1024 * 1024, 'z');
  json::Array items;
  for (std::size_t i = 0; i < 30; ++i) {
    json::Object object;
    object.push_back_unchecked("deep", parse_value(deep));
    // Long strings at both ends and among the middle candidates.
    object.push_back_unchecked("text", json::Value(i % 7 == 1 ? big + std::to_string(i) : std::string(100'000, '[')));
    object.push_back_unchecked("i", json::Value(static_cast<std::uint64_t>(i)));
    items.emplace_back(std::move(object));
  }
  const Indices anchors = AnchorSelector().select_anchors(items, 12, AnchorPattern::General, std::nullopt);
  EXPECT_FALSE(anchors.empty());
  EXPECT_LT(*anchors.rbegin(), items.size());
  // The digest stays 16 characters however large or deep the item.
  EXPECT_EQ(compute_item_hash(items[0]).size(), 16u);
}

}  // namespace
}  // namespace brevault_port::transforms::anchor_selector
