/*
 * Tests the smart crusher's array analysis from the smallest pieces upward: array classification,
 * value texts, counting and entropy helpers, per-field statistics and change points, the
 * sequential, identifier, score and temporal detectors, and SmartAnalyzer::analyze_array choosing
 * a pattern, crushability verdict and strategy, plus very large and extreme inputs. Test data is
 * written as JSON text and parsed by parse_items, or built by objects from a per-index member
 * list. pointers turns an array into the pointer list that analyze_field and the detectors take.
 * Field-level tests go through stats_of, which names the field "f", and array-level tests go
 * through analyze, which uses a default SmartCrusherConfig. Each parameterized case carries a name
 * that becomes its test name, and no test shares state with another.
 */
#include "brevault_port/transforms/smart_crusher/analyzer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevault_port/json/reader.h"
#include "brevault_port/transforms/smart_crusher/classifier.h"
#include "brevault_port/transforms/smart_crusher/field_detect.h"
#include "brevault_port/transforms/smart_crusher/statistics.h"

namespace brevault_port::transforms::smart_crusher {
namespace {

using Members = std::vector<std::pair<std::string, json::Value>>;
using Positions = std::vector<std::size_t>;

// Parses a JSON text that must be an array. On anything else it records a non-fatal gtest failure
// and returns an empty array, so the calling test keeps running and fails on its own expectations.
json::Array parse_items(std::string_view json_array) {
  std::optional<json::Value> value = json::parse(json_array);
  if (!value || !value->is_array()) ADD_FAILURE() << "not a JSON array: " << json_array;
  // The check is repeated because ADD_FAILURE only records the failure and lets execution continue
  // past it.
  return value && value->is_array() ? std::move(value->as_array()) : json::Array{};
}

// Builds a JSON object whose members keep the order given. Later tests rely on this when they
// compare name-ordered results against insertion order, as with "b" before "a" or "z" before "a".
json::Value object(Members members) {
  json::Object result;
  // members is taken by value, so each key and value can be moved out of it into the object.
  for (auto& [key, value] : members) result.push_back_unchecked(std::move(key), std::move(value));
  return result;
}

// `n` object items, item i holding the members `make(i)`.
json::Array objects(std::size_t n, const std::function<Members(int)>& make) {
  // The index reaches make as an int. The largest array built here has a million items, well
  // inside that range.
  json::Array items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) items.push_back(object(make(static_cast<int>(i))));
  return items;
}

// The result points into values, so values must stay alive as long as the pointers are used.
// analyze_field and the detectors take a field as such a list.
std::vector<const json::Value*> pointers(const json::Array& values) {
  std::vector<const json::Value*> result;
  for (const json::Value& value : values) result.push_back(&value);
  return result;
}

// Statistics for one field named "f" over the items of a JSON array text. outlier_sigma defaults
// to 2.0, and only the change-point cases override it.
FieldStats stats_of(std::string_view values_json, double outlier_sigma = 2.0) {
  const json::Array values = parse_items(values_json);
  return analyze_field("f", pointers(values), outlier_sigma);
}

// Every array-level expectation below, including thresholds and confidences, refers to the default
// SmartCrusherConfig used here.
ArrayAnalysis analyze(const json::Array& items) { return SmartAnalyzer(SmartCrusherConfig{}).analyze_array(items); }

// ---------------------------------------------------------------------------
// classify_array

struct ClassifyCase {
  // Doubles as the generated test name, so it must be a valid identifier and unique within the
  // suite.
  std::string name;
  std::string items;
  ArrayKind expected;
  // Lets gtest print a failing case by its name instead of its raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const ClassifyCase& c) { return os << c.name; }
};

class AnalyzerClassify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(AnalyzerClassify, RoutesArraysByTheKindsOfTheirItems) {
  EXPECT_EQ(classify_array(parse_items(GetParam().items)), GetParam().expected);
}

// Empty has its own kind. Arrays mixing kinds are Mixed, and so are arrays of nulls alone, or of
// objects with a null, or of a number beside a numeric string. The largest unsigned 64-bit integer
// still counts among Numbers.
INSTANTIATE_TEST_SUITE_P(AnalyzerCases, AnalyzerClassify,
    ::testing::Values(ClassifyCase{"Empty", "[]", ArrayKind::Empty},
                      ClassifyCase{"Objects", R"([{}, {"a": 1}])", ArrayKind::Objects},
                      ClassifyCase{"Strings", R"(["a", ""])", ArrayKind::Strings},
                      // Integers and floats are one kind.
                      ClassifyCase{"IntegersAndFloats", "[1, 2.5, 18446744073709551615, -3]", ArrayKind::Numbers},
                      ClassifyCase{"Booleans", "[true, false]", ArrayKind::Booleans},
                      ClassifyCase{"Arrays", "[[], [1]]", ArrayKind::Arrays},
                      ClassifyCase{"AllNulls", "[null, null]", ArrayKind::Mixed},
                      ClassifyCase{"ObjectsWithANull", R"([{}, null])", ArrayKind::Mixed},
                      ClassifyCase{"NumberAndNumericString", R"([1, "1"])", ArrayKind::Mixed}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Value texts and counts

TEST(AnalyzerStatistics, PythonReprDistinguishesWhatTheWriterWritesDifferently) {
  const json::Array values = parse_items(R"([null, true, false, 1, 1.0, -0.0, "1", "a \"q\"", [1, {"k": "v"}], {"b": 1, "a": [] }])");
  // 1 and 1.0 keep their written forms and -0.0 keeps its sign. Strings lose their quotes, so "1"
  // yields the same text as the number 1. Nested arrays and objects become compact JSON that keeps
  // member order, so "b" stays before "a".
  const std::vector<std::string> expected = {"None", "True", "False", "1",   "1.0",
                                             "-0.0", "1",    "a \"q\"", R"([1,{"k":"v"}])", R"({"b":1,"a":[]})"};
  ASSERT_EQ(values.size(), expected.size());
  // Streaming the index names the failing element.
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(python_repr(values[i]), expected[i]) << i;
}

TEST(AnalyzerStatistics, TopNByCountKeepsFirstAppearanceAmongEqualCounts) {
  // "c" comes first but occurs once, so the count-2 texts "a" and "b" lead, with "a" ahead because
  // it first appears at index 1. The count-1 texts c, d and e follow in order of appearance, and f
  // and g fall beyond n = 5.
  const std::vector<std::string_view> texts = {"c", "a", "b", "a", "d", "e", "f", "b", "g"};
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {{"a", 2}, {"b", 2}, {"c", 1}, {"d", 1}, {"e", 1}};
  EXPECT_EQ(top_n_by_count(texts, 5), expected);
  // No texts give an empty result rather than a failure.
  EXPECT_TRUE(top_n_by_count({}, 5).empty());
}

TEST(AnalyzerStatistics, NormalizedEntropyCountsCharactersNotBytes) {
  // Texts with at most one distinct character score 0, while "abab", split evenly over two
  // characters, reaches 1.0.
  EXPECT_DOUBLE_EQ(normalized_entropy(""), 0.0);
  EXPECT_DOUBLE_EQ(normalized_entropy("a"), 0.0);
  EXPECT_DOUBLE_EQ(normalized_entropy("aaaa"), 0.0);
  EXPECT_DOUBLE_EQ(normalized_entropy("abab"), 1.0);
  // One two-byte character is a single character: no entropy at all.
  EXPECT_DOUBLE_EQ(normalized_entropy("éé"), 0.0);
  // "é" counts as one character beside "a", so the two shares are equal and the result is 1.0, the
  // same as for "ab".
  EXPECT_DOUBLE_EQ(normalized_entropy("éa"), 1.0);
  // Shares 3/4 and 1/4 over two distinct characters.
  EXPECT_NEAR(normalized_entropy("aaab"), 0.8112781244591328, 1e-12);
}

// ---------------------------------------------------------------------------
// analyze_field

TEST(AnalyzerField, AllNullFieldIsConstantWithoutValue) {
  // Three nulls give type "null" and count 3, but no distinct value texts and so a ratio of 0. The
  // field still counts as constant, yet it has no constant_value, and its numeric statistics stay
  // empty.
  const FieldStats stats = stats_of("[null, null, null]");
  EXPECT_EQ(stats.field_type, "null");
  EXPECT_EQ(stats.count, 3u);
  EXPECT_EQ(stats.unique_count, 0u);
  EXPECT_DOUBLE_EQ(stats.unique_ratio, 0.0);
  EXPECT_TRUE(stats.is_constant);
  EXPECT_FALSE(stats.constant_value.has_value());
  EXPECT_FALSE(stats.min.has_value());
}

TEST(AnalyzerField, DistinctValueTextsIncludeNullAndTellOneFromOnePointZero) {
  // 1 and 1.0 write differently, so the field has two distinct texts and is not constant.
  const FieldStats ones = stats_of("[1, 1.0, 1]");
  EXPECT_EQ(ones.unique_count, 2u);
  EXPECT_FALSE(ones.is_constant);

  // Unlike the all-null field, a null beside other values counts as a text: {null, 3} over three
  // items gives a ratio of 2/3.
  const FieldStats with_null = stats_of("[null, 3, 3]");
  EXPECT_EQ(with_null.field_type, "numeric");  // the first non-null value decides
  EXPECT_EQ(with_null.unique_count, 2u);
  EXPECT_DOUBLE_EQ(with_null.unique_ratio, 2.0 / 3.0);

  // The string "1" and the number 1 have the same text.
  EXPECT_EQ(stats_of(R"([1, "1"])").unique_count, 1u);

  const FieldStats constant = stats_of(R"([null, {"a": [1]}, {"a": [1]}])");
  EXPECT_EQ(constant.field_type, "object");
  EXPECT_FALSE(constant.is_constant);  // null is a second text
  // Without the null, the two equal objects make the field constant. Its constant_value is the
  // object itself, compared structurally with a fresh parse of the same text.
  const FieldStats constant_object = stats_of(R"([{"a": [1]}, {"a": [1]}])");
  EXPECT_TRUE(constant_object.is_constant);
  EXPECT_EQ(constant_object.constant_value, json::parse(R"({"a": [1]})"));
}

TEST(AnalyzerField, NumericStatisticsUseFiniteNumbersOnly) {
  // Only the finite numbers 1, 2, 3 and 4 feed min, max, mean and variance. The string, null and
  // true are skipped, while the field type is still numeric.
  const FieldStats stats = stats_of(R"([1, 2, "x", null, 3, 4, true])");
  EXPECT_EQ(stats.field_type, "numeric");
  EXPECT_EQ(stats.min, 1.0);
  EXPECT_EQ(stats.max, 4.0);
  EXPECT_EQ(stats.mean, 2.5);
  // The variance divides by n - 1: the squared deviations 2.25 + 0.25 + 0.25 + 2.25 = 5, divided
  // by 3.
  EXPECT_DOUBLE_EQ(*stats.variance, 5.0 / 3.0);
  // A numeric field gets no avg_length.
  EXPECT_FALSE(stats.avg_length.has_value());

  // A single value gives a variance of 0, not an empty one, although n - 1 is zero there.
  EXPECT_EQ(stats_of("[7]").variance, 0.0);
  // 64-bit extremes are converted to doubles, not dropped.
  const FieldStats extremes = stats_of("[18446744073709551615, -9223372036854775808]");
  // The exact comparison holds because 2^64 - 1 becomes 2^64 as a double, the value the literal
  // also denotes, and -2^63 is exact.
  EXPECT_EQ(extremes.max, 18446744073709551615.0);
  EXPECT_EQ(extremes.min, -9223372036854775808.0);
}

TEST(AnalyzerField, OverflowingStatisticsAreLeftOutTogether) {
  // The squared deviations overflow although every value is finite.
  const FieldStats stats = stats_of("[1e308, -1e308, 1e308, -1e308, 1e308, -1e308, 1e308, -1e308, 1e308, -1e308, 1e308]");
  // Once such an overflow happens, min, max, mean and variance are all left empty, though min and
  // max alone would be finite, and no change points are reported. In the next case, 1.7e308 +
  // 1.7e308 = 3.4e308 exceeds the largest double, about 1.8e308.
  EXPECT_EQ(stats.field_type, "numeric");
  EXPECT_FALSE(stats.min || stats.max || stats.mean || stats.variance);
  EXPECT_TRUE(stats.change_points.empty());
  // The sum itself overflows.
  EXPECT_FALSE(stats_of("[1.7e308, 1.7e308]").mean.has_value());
}

TEST(AnalyzerField, StringStatisticsCountCharactersAndTopValues) {
  // Eight strings, since the number 5 is not one of them. Length is counted in characters, so
  // "héllo" is 5 though it takes 6 bytes in UTF-8: (5 + 2 + 5 + 5 × 1) / 8 = 17/8.
  const FieldStats stats = stats_of(R"(["héllo", 5, "ab", "héllo", "c", "d", "e", "f", "g"])");
  EXPECT_EQ(stats.field_type, "string");
  EXPECT_DOUBLE_EQ(*stats.avg_length, (5.0 + 2 + 5 + 5) / 8.0);
  // Top values come from the strings only, so the number 5 is absent. After "héllo", equal counts
  // keep first appearance, and the list stops at five entries.
  const std::vector<std::pair<std::string, std::uint64_t>> top = {
      {"héllo", 2}, {"ab", 1}, {"c", 1}, {"d", 1}, {"e", 1}};
  EXPECT_EQ(stats.top_values, top);
  // A string field gets no mean.
  EXPECT_FALSE(stats.mean.has_value());
}

// ---------------------------------------------------------------------------
// Change points

struct ChangePointCase {
  std::string name;
  std::string values;
  double outlier_sigma;
  // Positions are indexes among the finite numbers of the field, not among all items.
  Positions expected;
  friend std::ostream& operator<<(std::ostream& os, const ChangePointCase& c) { return os << c.name; }
};

class AnalyzerChangePoints : public ::testing::TestWithParam<ChangePointCase> {};

TEST_P(AnalyzerChangePoints, KeepsLevelShiftsAtLeastAWindowApart) {
  const ChangePointCase& c = GetParam();
  // Only change_points is compared. With sigma 0.0 a constant series still yields none, and ten
  // values leave no position to test even at sigma 0.1.
  EXPECT_EQ(stats_of(c.values, c.outlier_sigma).change_points, c.expected);
}

// With a shift from 0 to 100, |after - before| is 100 where the shift is and
// 80 one position earlier; sigma 1.8 puts the threshold at about 94 for the
// eleven values below.
INSTANTIATE_TEST_SUITE_P(AnalyzerCases, AnalyzerChangePoints,
    ::testing::Values(
        ChangePointCase{"TenValuesNeverTested", "[0,0,0,0,0,100,100,100,100,100]", 0.1, {}},
        ChangePointCase{"ElevenValuesShiftAtFive", "[0,0,0,0,0,100,100,100,100,100,100]", 1.8, {5}},
        // The shift is at 6, but with eleven values only position 5 is tested.
        ChangePointCase{"ElevenValuesShiftAtSixUntested", "[0,0,0,0,0,0,100,100,100,100,100]", 1.8, {}},
        // Candidates 5, 8 and 12: 8 lies within five of 5 and is dropped.
        ChangePointCase{"CandidatesWithinAWindowDropped", "[0,0,0,0,0,20,0,-10,20,20,0,20,0,0,-10,0,0,0]", 1.0,
                        {5, 12}},
        ChangePointCase{"ConstantHasNone", "[3,3,3,3,3,3,3,3,3,3,3,3]", 0.0, {}},
        // Positions count among the finite numbers: the string is skipped,
        // so the shift at item 6 is reported at 5.
        ChangePointCase{"PositionsAmongNumbers", R"([0,"x",0,0,0,0,100,100,100,100,100,100])", 1.8, {5}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// detect_sequential_pattern

struct SequentialCase {
  std::string name;
  std::string values;
  bool expected;
  friend std::ostream& operator<<(std::ostream& os, const SequentialCase& c) { return os << c.name; }
};

class AnalyzerSequential : public ::testing::TestWithParam<SequentialCase> {};

TEST_P(AnalyzerSequential, RecognisesRunningNumbers) {
  const json::Array values = parse_items(GetParam().values);
  // The sequential detector takes the value pointers directly, without field statistics.
  EXPECT_EQ(detect_sequential_pattern(pointers(values)), GetParam().expected);
}

// The cases show the rules. A run needs at least five usable ascending values, and a descending or
// wide-stepped run fails. Numeric strings count only when at least one JSON number is present, and
// may be trimmed, signed or split by single underscores. Anything else is skipped, not fatal:
// floats or hex as text, non-ASCII digits, and 2^63, which exceeds the signed 64-bit range. Each
// skip in these cases leaves only four numbers, hence false.
INSTANTIATE_TEST_SUITE_P(AnalyzerCases, AnalyzerSequential,
    ::testing::Values(
        SequentialCase{"Counter", "[1, 2, 3, 4, 5]", true},
        SequentialCase{"TooShort", "[1, 2, 3, 4]", false},
        SequentialCase{"StringsAloneNeverSequential", R"(["1", "2", "3", "4", "5"])", false},
        SequentialCase{"StringsWithOneJsonNumber", R"(["1", "2", "3", "4", "5", 6])", true},
        SequentialCase{"Descending", "[5, 4, 3, 2, 1]", false},
        SequentialCase{"StepsTooWide", "[0, 10, 20, 30, 40]", false},
        SequentialCase{"HalfSteps", "[0.5, 1, 1.5, 2, 2.5]", true},
        SequentialCase{"NullsAndOtherKindsSkipped", R"([1, null, 2, true, 3, {}, 4, [], 5])", true},
        SequentialCase{"TrimmedAndSigned", R"([" 10 ", "+11", 12, "\t13\n", 14])", true},
        SequentialCase{"NegativeCounter", R"(["-3", -2, "-1", 0, "1"])", true},
        SequentialCase{"UnderscoreSeparator", R"(["1_000", 1001, 1002, 1003, 1004])", true},
        SequentialCase{"LeadingUnderscoreSkipped", R"(["_1000", 1001, 1002, 1003, 1004])", false},
        SequentialCase{"TrailingUnderscoreSkipped", R"(["1000_", 1001, 1002, 1003, 1004])", false},
        SequentialCase{"DoubleUnderscoreSkipped", R"(["1__000", 1001, 1002, 1003, 1004])", false},
        SequentialCase{"OverflowSkipped", R"(["9223372036854775808", 1, 2, 3, 4])", false},
        SequentialCase{"NotAnIntegerSkipped", R"(["1e1", "2.0", "0x3", "٤", 5, 6, 7, 8])", false},
        SequentialCase{"MostlyDescendingOrder", "[1, 2, 6, 5, 4, 3]", false}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// detect_id_field_statistically

struct IdCase {
  std::string name;
  // Returns JSON text, so strings must come already quoted, as quoted does.
  std::function<std::string(int)> value_json;  // the text of value i
  int count;
  FieldVerdict expected;
  friend std::ostream& operator<<(std::ostream& os, const IdCase& c) { return os << c.name; }
};

class AnalyzerIdField : public ::testing::TestWithParam<IdCase> {};

TEST_P(AnalyzerIdField, RatesHowWellAFieldIdentifiesItems) {
  const IdCase& c = GetParam();
  std::string text = "[";
  // Joins the per-index texts with commas into one array text.
  for (int i = 0; i < c.count; ++i) text += (i > 0 ? "," : "") + c.value_json(i);
  const json::Array values = parse_items(text + "]");
  const FieldStats stats = analyze_field("f", pointers(values), 2.0);
  // The verdict uses both the field's statistics and its raw values.
  const FieldVerdict verdict = detect_id_field_statistically(stats, pointers(values));
  EXPECT_EQ(verdict.detected, c.expected.detected);
  EXPECT_DOUBLE_EQ(verdict.confidence, c.expected.confidence);
}

// Adds quotes without escaping, so the text must contain no quote or backslash.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A valid UUID for i < uuids, another unique high-entropy string otherwise.
std::function<std::string(int)> uuids_then_names(int uuids) {
  // Indexes below uuids get the 8-4-4-4-12 layout, the last group a 4-digit number for i up to
  // 8999, with an upper-case "F" in the first group. Later indexes get "row-<i>", which is also
  // unique.
  return [uuids](int i) {
    if (i >= uuids) return quoted("row-" + std::to_string(i));
    return quoted("3F2504e0-4f89-11d3-9a0c-0305e82c" + std::to_string(1000 + i));
  };
}

// A running index rates 0.9, above unique multiples of 7 at 0.85. UUIDs in 17 of 20 (0.85) rate
// 0.95. At 16 of 20, or with a misplaced dash, making groups of 5 and 11, the texts fall back to
// 0.8 as unique varied strings. Twenty values of i % 10 give 10 distinct of 20 and no identifier.
INSTANTIATE_TEST_SUITE_P(AnalyzerCases, AnalyzerIdField,
    ::testing::Values(
        IdCase{"RunningIndex", [](int i) { return std::to_string(i); }, 20, {true, 0.9}},
        IdCase{"UniqueNumbers", [](int i) { return std::to_string(i * 7); }, 20, {true, 0.85}},
        IdCase{"UuidsInSeventeenOfTwenty", uuids_then_names(17), 20, {true, 0.95}},
        // 16 of 20 is not more than 80 %; the texts are still unique and varied.
        IdCase{"UuidsInSixteenOfTwenty", uuids_then_names(16), 20, {true, 0.8}},
        IdCase{"MalformedUuids", [](int i) { return quoted("3f2504e0-4f89-11d3-9a0c0-305e82c" + std::to_string(1000 + i)); },
               20, {true, 0.8}},
        // Unique but a single repeated character: no entropy, only the fallback.
        IdCase{"UniqueLowEntropyStrings", [](int i) { return quoted(std::string(i + 1, 'a')); }, 20, {true, 0.7}},
        // 24 of 25 unique (0.96): varied texts qualify, repeated characters do not.
        IdCase{"NearlyUniqueVariedStrings", [](int i) { return quoted("key-" + std::to_string(i % 24)); }, 25,
               {true, 0.8}},
        IdCase{"NearlyUniqueFlatStrings", [](int i) { return quoted(std::string(i % 24 + 1, 'a')); }, 25, {}},
        IdCase{"Repetitive", [](int i) { return std::to_string(i % 10); }, 20, {}},
        // Two values, each once: unique, so an identifier by the fallback.
        IdCase{"UniqueBooleans", [](int i) { return i == 0 ? "true" : "false"; }, 2, {true, 0.7}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// detect_score_field_statistically

struct ScoreCase {
  std::string name;
  // The value of the "score" field in item i, given as a json::Value so doubles and integers can
  // be mixed.
  std::function<json::Value(int)> value;  // the field's value in item i
  int count;
  FieldVerdict expected;
  friend std::ostream& operator<<(std::ostream& os, const ScoreCase& c) { return os << c.name; }
};

class AnalyzerScoreField : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(AnalyzerScoreField, RatesBoundedRankedNumbers) {
  const ScoreCase& c = GetParam();
  // Each item also gets an "other" field holding its index, so the analysis sees more than one
  // field.
  const json::Array items = objects(c.count, [&](int i) { return Members{{"score", c.value(i)}, {"other", i}}; });
  const ArrayAnalysis analysis = analyze(items);
  // The detector reads the field's statistics from the full array analysis together with the
  // items. at() throws if the analysis has no "score" field.
  const FieldVerdict verdict = detect_score_field_statistically(analysis.field_stats.at("score"), items);
  EXPECT_EQ(verdict.detected, c.expected.detected);
  EXPECT_DOUBLE_EQ(verdict.confidence, c.expected.confidence);
}

// Unranked fractions rate 0.4 + 0.1 = 0.5. Percentages 100, 91, …, 19 rate 0.55, of which 0.3 is
// ranking. Alternating ±0.5 rates 0.45, but whole ±1 rates only 0.35 and is not detected, nor is
// 0.3 for unranked ratings 0..9. The cases thus put the detection cut between 0.35 and 0.45.
INSTANTIATE_TEST_SUITE_P(AnalyzerCases, AnalyzerScoreField,
    ::testing::Values(
        // 0.4 for the unit range, 0.3 for the ranking, 0.1 for the fractions.
        ScoreCase{"RankedFractions", [](int i) { return json::Value(0.95 - 0.05 * i); }, 10, {true, 0.8}},
        ScoreCase{"UnrankedFractions", [](int i) { return json::Value(i % 2 == 0 ? 0.25 : 0.75); }, 10, {true, 0.5}},
        ScoreCase{"RankedPercentages", [](int i) { return json::Value(100 - 9 * i); }, 10, {true, 0.55}},
        ScoreCase{"UnrankedRatings", [](int i) { return json::Value(i * 7 % 10); }, 10, {false, 0.3}},
        ScoreCase{"SignedUnitRange", [](int i) { return json::Value(i % 2 == 0 ? -0.5 : 0.5); }, 10, {true, 0.45}},
        ScoreCase{"SignedUnitRangeWhole", [](int i) { return json::Value(i % 2 == 0 ? -1 : 1); }, 10, {false, 0.35}},
        ScoreCase{"Unbounded", [](int i) { return json::Value(1000 - i); }, 10, {}},
        // A running index in range is never a score.
        ScoreCase{"RunningIndex", [](int i) { return json::Value(i + 1); }, 10, {}}),
    [](const auto& info) { return info.param.name; });

TEST(AnalyzerScoreField, NonNumericFieldIsNoScore) {
  // The values are digit strings "0" to "9", which the score detector does not treat as numbers.
  const json::Array items = objects(10, [](int i) { return Members{{"score", std::to_string(i)}}; });
  const ArrayAnalysis analysis = analyze(items);
  EXPECT_FALSE(detect_score_field_statistically(analysis.field_stats.at("score"), items).detected);
}

// ---------------------------------------------------------------------------
// detect_temporal_field

struct TemporalCase {
  std::string name;
  std::string items;
  std::optional<std::string> expected;
  friend std::ostream& operator<<(std::ostream& os, const TemporalCase& c) { return os << c.name; }
};

class AnalyzerTemporal : public ::testing::TestWithParam<TemporalCase> {};

TEST_P(AnalyzerTemporal, FindsEpochTimesAndDates) {
  const json::Array items = parse_items(GetParam().items);
  // Returns the name of the temporal field, or nullopt when no field qualifies.
  EXPECT_EQ(detect_temporal_field(items, analyze(items).field_stats), GetParam().expected);
}

// Ten items {"t": <text>}, the first `dates` holding a date.
std::string dated_items(int dates, std::string_view date) {
  // The items past the first `dates` hold "soon", a string that is not a date, so they count
  // against the share of dates.
  std::string text = "[";
  for (int i = 0; i < 10; ++i) {
    text += (i > 0 ? "," : "");
    text += i < dates ? R"({"t": ")" + std::string(date) + "\"}" : R"({"t": "soon"})";
  }
  return text + "]";
}

// Epoch seconds from 1e9 to 2e9 inclusive qualify, and so do millisecond values such as 1.7e12,
// but 2.5e9 fits neither. A later smaller value such as 5 rejects the field. Fields are tried in
// name order, so "a" wins although "b" is listed first. Dates must be dash-separated, with an
// optional time in full seconds after "T" or a space. Six of ten strings qualify, five do not.
INSTANTIATE_TEST_SUITE_P(AnalyzerCases, AnalyzerTemporal,
    ::testing::Values(
        TemporalCase{"Seconds", R"([{"ts": 1700000000}, {"ts": 1700000060}])", "ts"},
        TemporalCase{"Milliseconds", R"([{"ts": 1700000000000}, {"ts": 1700000060000}])", "ts"},
        TemporalCase{"LowerBoundIncluded", R"([{"ts": 1000000000}])", "ts"},
        TemporalCase{"UpperBoundIncluded", R"([{"ts": 2000000000.0}])", "ts"},
        TemporalCase{"BetweenTheRanges", R"([{"ts": 2500000000}])", std::nullopt},
        // The smallest value decides.
        TemporalCase{"SmallestValueOutside", R"([{"ts": 1700000000}, {"ts": 5}])", std::nullopt},
        TemporalCase{"FirstFieldInNameOrder", R"([{"b": 1700000000, "a": "2024-01-05"}])", "a"},
        TemporalCase{"Date", dated_items(10, "2024-01-05"), "t"},
        TemporalCase{"DateTimeWithT", dated_items(10, "2024-01-05T10:00:00Z"), "t"},
        TemporalCase{"DateTimeWithSpace", dated_items(10, "2024-01-05 10:00:00"), "t"},
        TemporalCase{"DateTimeWithoutSeconds", dated_items(10, "2024-01-05 10:00"), std::nullopt},
        TemporalCase{"DateWithSuffix", dated_items(10, "2024-01-05Z"), std::nullopt},
        TemporalCase{"SlashedDate", dated_items(10, "2024/01/05"), std::nullopt},
        TemporalCase{"SixOfTenAreDates", dated_items(6, "2024-01-05"), "t"},
        TemporalCase{"HalfAreDates", dated_items(5, "2024-01-05"), std::nullopt},
        // Non-string values are not counted among the strings.
        TemporalCase{"OtherValuesNotCounted", R"([{"t": "2024-01-05"}, {"t": 1}, {"t": null}])", "t"},
        // Only the first ten items are looked at: 4 dates of 9 strings there.
        TemporalCase{"DatesAfterTenthItemIgnored",
                     R"([{"t":"2024-01-05"},{"t":"2024-01-05"},{"t":"2024-01-05"},{"t":"2024-01-05"},{"t":"a"},)"
                     R"({"t":"a"},{"t":"a"},{"t":"a"},{"t":"a"},{"x":1},)"
                     R"({"t":"2024-01-05"},{"t":"2024-01-05"},{"t":"2024-01-05"}])",
                     std::nullopt}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// analyze_array: pattern, verdict and strategy

struct AnalysisCase {
  std::string name;
  // A generator, so each case builds its items when the test runs rather than when the suite is
  // registered.
  std::function<json::Array()> items;
  std::string pattern;
  std::string reason;
  Strategy strategy;
  double confidence;
  std::vector<std::string> signals_present;
  friend std::ostream& operator<<(std::ostream& os, const AnalysisCase& c) { return os << c.name; }
};

class AnalyzerArrays : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(AnalyzerArrays, ChoosesPatternVerdictAndStrategy) {
  const AnalysisCase& c = GetParam();
  const ArrayAnalysis analysis = analyze(c.items());
  // ASSERT stops the test before crushability is dereferenced when it is absent.
  ASSERT_TRUE(analysis.crushability.has_value());
  EXPECT_EQ(analysis.pattern, c.pattern);
  EXPECT_EQ(analysis.crushability->reason, c.reason);
  // Streaming strategy_text prints the actual strategy readably on failure.
  EXPECT_EQ(analysis.strategy, c.strategy) << strategy_text(analysis.strategy);
  EXPECT_DOUBLE_EQ(analysis.confidence, c.confidence);
  // The present signals are compared as an ordered list of exact texts.
  EXPECT_EQ(analysis.crushability->signals_present, c.signals_present);
}

// Sixty log records: a level field of three values (50 "info", 7 "warn",
// 3 "debug": ratio 0.05) and a text of about 26 characters with 54 distinct
// values (ratio 0.9) under `text_field`. With `message_field`, also a
// message of ratio 0.3 under that name.
json::Array log_records(std::string text_field, std::optional<std::string> message_field) {
  // The text field's name is a parameter: one call puts the varied text under "message", the other
  // puts it under "text" beside a repeating "LogMessage".
  return objects(60, [=](int i) {
    // Items 0–49 are "info", 50–56 are "warn" and 57–59 are "debug".
    Members members = {{"level", i < 50 ? "info" : i < 57 ? "warn" : "debug"},
                       {text_field, "request handled for user " + std::to_string(i % 54)}};
    if (message_field) members.emplace_back(*message_field, "job step " + std::to_string(i % 18));
    return members;
  });
}

// Forty readings a minute apart whose value takes two levels.
json::Array readings(const std::function<int(int)>& value) {
  // ts starts at 1700000000 and steps by 60, staying inside the epoch-seconds range the temporal
  // tests accept.
  return objects(40, [&](int i) { return Members{{"ts", 1700000000 + 60 * i}, {"value", value(i)}}; });
}

// The absent signals are implied by the present ones; the present list pins
// the order and texts.
INSTANTIATE_TEST_SUITE_P(AnalyzerCases, AnalyzerArrays,
    ::testing::Values(
        AnalysisCase{"ObjectsWithoutKeys", [] { return objects(6, [](int) { return Members{}; }); }, "generic",
                     "low_uniqueness_safe_to_sample", Strategy::SmartSample, 0.0, {}},
        // Too short comes before not crushable.
        AnalysisCase{"TooFewItems",
                     [] { return objects(4, [](int i) { return Members{{"k", i % 2 == 0 ? "a" : "b"}}; }); },
                     "generic", "medium_uniqueness_no_signal", Strategy::None, 0.0, {}},
        // Fields: kind (ratio 0.2), source (constant), gone (all null, still
        // constant): 0.5 + 0.2 x 2/3.
        AnalysisCase{"LowUniquenessWithConstants",
                     [] {
                       // kind alternates "a" and "b", which is 2 distinct values over 10 items,
                       // giving a ratio of 0.2.
                       return objects(10, [](int i) {
                         // gone is null in every item, and like the all-null field above it still
                         // counts as constant.
                         return Members{{"kind", i % 2 == 0 ? "a" : "b"}, {"source", "api"}, {"gone", nullptr}};
                       });
                     },
                     "generic", "low_uniqueness_safe_to_sample", Strategy::SmartSample, 0.5 + 0.2 * 2 / 3, {}},
        AnalysisCase{"LogsMessageVaried", [] { return log_records("message", std::nullopt); }, "logs",
                     "medium_uniqueness_with_signal", Strategy::SmartSample, 0.5, {"structural_outliers:10"}},
        AnalysisCase{"LogsMessageRepeats", [] { return log_records("text", "LogMessage"); }, "logs",
                     "medium_uniqueness_with_signal", Strategy::Cluster, 0.8, {"structural_outliers:10"}},
        // ts identifies the readings; value (ratio 0.05) repeats.
        AnalysisCase{"TimeSeriesWithoutShift", [] { return readings([](int i) { return 1 + i % 2; }); },
                     "time_series", "repetitive_content_with_ids", Strategy::SmartSample, 0.5,
                     {"repetitive_content"}},
        // Runs of equal values count as ranked, so value also looks like a
        // score; the time pattern comes first.
        AnalysisCase{"TimeSeriesWithShift", [] { return readings([](int i) { return i < 30 ? 10 : 50; }); },
                     "time_series", "repetitive_content_with_ids", Strategy::TimeSeries, 0.7,
                     {"score_field:value(conf=0.55)", "change_points", "repetitive_content"}},
        AnalysisCase{"SearchResults",
                     [] {
                       // id runs 0–9, and score falls from 0.95 to 0.5 in steps of 0.05, the
                       // RankedFractions shape rated 0.80 by the score tests.
                       return objects(10, [](int i) {
                         return Members{{"id", i}, {"score", 0.95 - 0.05 * i}, {"title", "result " + std::to_string(i)}};
                       });
                     },
                     "search_results", "unique_entities_with_signal", Strategy::TopN, 0.6,
                     {"score_field:score(conf=0.80)"}},
        AnalysisCase{"UniqueEntitiesWithoutSignal",
                     [] {
                       // id and name are both unique, but there is no score, outlier or anomaly
                       // signal, so the strategy is Skip.
                       return objects(10, [](int i) { return Members{{"id", i}, {"name", "user-" + std::to_string(i)}}; });
                     },
                     "generic", "unique_entities_no_signal", Strategy::Skip, 0.0, {}},
        // Ratio 0.85 is above 0.8, but without an identifier it is only medium.
        AnalysisCase{"HighUniquenessWithoutIdentifier",
                     [] { return objects(20, [](int i) { return Members{{"name", "n" + std::to_string(i % 17)}}; }); },
                     "generic", "medium_uniqueness_no_signal", Strategy::Skip, 0.0, {}},
        AnalysisCase{"ErrorItemsWithoutStructuralOutliers",
                     [] {
                       // Ten city values repeat twice over twenty items, a ratio of 0.5. Items 3
                       // and 13 hold "failed", hence error_keywords:2.
                       return objects(20, [](int i) {
                         return Members{{"city", i % 10 == 3 ? "failed" : "c" + std::to_string(i % 10)}};
                       });
                     },
                     "generic", "medium_uniqueness_with_signal", Strategy::SmartSample, 0.5, {"error_keywords:2"}},
        // One reading far from the rest: an anomaly.
        AnalysisCase{"Anomaly",
                     [] {
                       // name repeats every ten items, and v cycles through 10–17 except item 7,
                       // which holds 1000.
                       return objects(20, [](int i) {
                         return Members{{"name", "n" + std::to_string(i % 10)}, {"v", i == 7 ? 1000 : 10 + i % 8}};
                       });
                     },
                     "generic", "medium_uniqueness_with_signal", Strategy::SmartSample, 0.5, {"anomalies:1"}}),
    [](const auto& info) { return info.param.name; });

TEST(AnalyzerArray, VerdictDetailsOfSearchResults) {
  // The same search results as the parameterized case.
  const json::Array items = objects(10, [](int i) {
    return Members{{"id", i}, {"score", 0.95 - 0.05 * i}, {"title", "result " + std::to_string(i)}};
  });
  const CrushabilityAnalysis verdict = *analyze(items).crushability;
  EXPECT_TRUE(verdict.crushable);
  // The verdict's confidence is 0.7, while the analysis confidence for these items is 0.6, so the
  // two are separate values.
  EXPECT_DOUBLE_EQ(verdict.confidence, 0.7);
  EXPECT_TRUE(verdict.has_id_field);
  EXPECT_TRUE(verdict.has_score_field);
  // Every id and every title is distinct, so both uniqueness measures are 1.0.
  EXPECT_DOUBLE_EQ(verdict.id_uniqueness, 1.0);
  EXPECT_DOUBLE_EQ(verdict.avg_string_uniqueness, 1.0);
  // The absent signals come in a fixed order.
  EXPECT_EQ(verdict.signals_absent, (std::vector<std::string>{"structural_outliers", "anomalies"}));
  EXPECT_EQ(verdict.outlier_count, 0u);
  EXPECT_EQ(verdict.anomaly_count, 0u);
}

TEST(AnalyzerArray, ErrorItemsAreNoSignalBesideStructuralOutliers) {
  // Items 1, 4 and 7 mention a panic; only item 9 differs in structure.
  const json::Array items = objects(10, [](int i) {
    // Items 1, 4 and 7 hold "panic <i>", and the others hold "m<i>".
    Members members = {{"msg", (i % 3 == 1 ? "panic " : "m") + std::to_string(i)}};
    if (i == 9) members.emplace_back("extra", "x");
    return members;
  });
  const CrushabilityAnalysis verdict = *analyze(items).crushability;
  // outlier_count is 3, the number of panic items, while the signals list only the one structural
  // outlier and no error keywords.
  EXPECT_EQ(verdict.outlier_count, 3u);
  EXPECT_EQ(verdict.signals_present, std::vector<std::string>{"structural_outliers:1"});
}

TEST(AnalyzerArray, FirstItemDecidesWhetherToAnalyse) {
  // Because the first item is a string, nothing is analysed, although the other five items are
  // objects: item_count is still 6, but there is no verdict and there are no field stats.
  const ArrayAnalysis not_objects = analyze(parse_items(R"(["a", {"x": 1}, {"x": 2}, {"x": 3}, {"x": 4}, {"x": 5}])"));
  EXPECT_EQ(not_objects.item_count, 6u);
  EXPECT_EQ(not_objects.pattern, "generic");
  EXPECT_FALSE(not_objects.crushability.has_value());
  EXPECT_TRUE(not_objects.field_stats.empty());
  EXPECT_EQ(not_objects.strategy, Strategy::None);

  EXPECT_FALSE(analyze({}).crushability.has_value());

  // Later non-objects are skipped but counted.
  const ArrayAnalysis mixed = analyze(parse_items(R"([{"x": 1}, "a", {"x": 2, "y": null}, 7, {"x": 3}])"));
  EXPECT_EQ(mixed.item_count, 5u);
  ASSERT_TRUE(mixed.crushability.has_value());
  // x occurs in the three objects. y occurs only in the one object that has it, and its null
  // counts toward count.
  EXPECT_EQ(mixed.field_stats.at("x").count, 3u);
  EXPECT_EQ(mixed.field_stats.at("y").count, 1u);
}

TEST(AnalyzerArray, ConstantFieldsHoldPresentValuesInNameOrder) {
  const json::Array items = objects(6, [](int i) {
    // z is the same string, gone is always null, id varies and a is the same array in every item.
    Members members = {{"z", "same"}, {"gone", nullptr}, {"id", i}, {"a", json::Array{1, 2}}};
    // only_first occurs in item 0 alone.
    if (i == 0) members.emplace_back("only_first", true);
    return members;
  });
  const ArrayAnalysis analysis = analyze(items);
  std::vector<std::string> names;
  for (const auto& [name, value] : analysis.constant_fields) names.push_back(name);
  // Constant fields come in name order and hold only fields with a value. gone is constant but has
  // no value, only_first qualifies from its single occurrence, and id varies.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "only_first", "z"}));
  EXPECT_EQ(analysis.constant_fields.at("a"), json::Value(json::Array{1, 2}));
  EXPECT_TRUE(analysis.field_stats.at("gone").is_constant);
}

// ---------------------------------------------------------------------------
// Large and hostile inputs

TEST(AnalyzerHostile, MillionObjectsAnalysedInOnePassPerField) {
  // A million items with unique ids and seven repeating values of v, checking that the analysis
  // completes at scale with the expected reason and strategy.
  const json::Array items = objects(1'000'000, [](int i) { return Members{{"id", i}, {"v", i % 7}}; });
  const ArrayAnalysis analysis = analyze(items);
  EXPECT_EQ(analysis.item_count, 1'000'000u);
  EXPECT_EQ(analysis.field_stats.at("id").unique_count, 1'000'000u);
  EXPECT_EQ(analysis.crushability->reason, "repetitive_content_with_ids");
  EXPECT_EQ(analysis.strategy, Strategy::SmartSample);
}

TEST(AnalyzerHostile, EveryItemWithItsOwnKey) {
  // As many fields as items: per-field work must not scan every item.
  const json::Array items = objects(200'000, [](int i) { return Members{{"k" + std::to_string(i), i}}; });
  const ArrayAnalysis analysis = analyze(items);
  EXPECT_EQ(analysis.field_stats.size(), 200'000u);
  EXPECT_EQ(analysis.crushability->outlier_count, 200'000u);
  EXPECT_TRUE(analysis.crushability->crushable);
}

TEST(AnalyzerHostile, OneObjectWithManyKeys) {
  Members members;
  // One object with 200000 keys, each holding a date string.
  for (int i = 0; i < 200'000; ++i) members.emplace_back("key" + std::to_string(i), "2024-01-05");
  const json::Array items = {object(std::move(members))};
  const ArrayAnalysis analysis = analyze(items);
  EXPECT_EQ(analysis.field_stats.size(), 200'000u);
  // A single item yields strategy None, despite its many fields.
  EXPECT_EQ(analysis.strategy, Strategy::None);
}

TEST(AnalyzerHostile, HugeValuesLeaveStatisticsOutInsteadOfInfinities) {
  const json::Array items = objects(12, [](int i) {
    // big alternates ±1e308 over twelve items, and u holds 2^64 − 1 in every item.
    return Members{{"big", i % 2 == 0 ? 1e308 : -1e308}, {"id", i}, {"u", std::uint64_t{18446744073709551615u}}};
  });
  const ArrayAnalysis analysis = analyze(items);
  const FieldStats& big = analysis.field_stats.at("big");
  // The squared deviations of big overflow, so its variance is absent. u's max becomes 2^64 as a
  // double, and the huge values report no anomalies.
  EXPECT_FALSE(big.variance.has_value());
  EXPECT_EQ(analysis.field_stats.at("u").max, 18446744073709551615.0);
  EXPECT_EQ(analysis.crushability->anomaly_count, 0u);
}

}  // namespace
}  // namespace brevault_port::transforms::smart_crusher
