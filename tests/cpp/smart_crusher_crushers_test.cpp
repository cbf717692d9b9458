#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/json/reader.h"
#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/crushers.h"
#include "brevault_port/transforms/smart_crusher/stats_math.h"

namespace brevault_port::transforms::smart_crusher {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kHugeBudget = std::numeric_limits<std::uint64_t>::max();

json::Array parse_items(std::string_view json_array) {
  std::optional<json::Value> value = json::parse(json_array);
  if (!value || !value->is_array()) ADD_FAILURE() << "not a JSON array: " << json_array;
  return value && value->is_array() ? std::move(value->as_array()) : json::Array{};
}

json::Object parse_object(std::string_view json_object) {
  std::optional<json::Value> value = json::parse(json_object);
  if (!value || !value->is_object()) ADD_FAILURE() << "not a JSON object: " << json_object;
  return value && value->is_object() ? std::move(value->as_object()) : json::Object{};
}

json::Array numbers(const std::vector<double>& values) {
  json::Array items;
  for (double value : values) items.emplace_back(value);
  return items;
}

// The items at `positions`, for comparing what a crusher kept.
template <typename T>
std::vector<T> at(const std::vector<T>& items, const std::vector<std::size_t>& positions) {
  std::vector<T> picked;
  for (std::size_t position : positions) picked.push_back(items[position]);
  return picked;
}

std::vector<std::string_view> views(const std::vector<std::string>& strings) {
  return std::vector<std::string_view>(strings.begin(), strings.end());
}

std::vector<std::string> keys_of(const json::Object& object) {
  std::vector<std::string> keys;
  for (const json::Member& member : object) keys.push_back(member.key);
  return keys;
}

// ---------------------------------------------------------------------------
// Rounding and number formatting

struct NumberTextCase {
  double x;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const NumberTextCase& c) {
    return os << c.x << " -> " << c.expected;
  }
};

TEST(CrusherRoundHalfEven, TiesGoToTheEvenNeighbour) {
  const struct {
    double x;
    double expected;
  } cases[] = {
      {0.5, 0.0},   {1.5, 2.0},   {2.5, 2.0},   {-0.5, -0.0}, {-1.5, -2.0}, {-2.5, -2.0}, {0.45, 0.0},
      {2.6, 3.0},   {-2.6, -3.0}, {3.5, 4.0},   {0.49999999999999994, 0.0},
      // Beyond 2^52 every double is integral.
      {4503599627370497.0, 4503599627370497.0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_even(c.x), c.expected) << c.x;
  EXPECT_TRUE(std::isnan(round_half_even(kNan)));
  EXPECT_EQ(round_half_even(-kInf), -kInf);
}

class CrusherFormatG : public ::testing::TestWithParam<NumberTextCase> {};

TEST_P(CrusherFormatG, WritesFourSignificantDigits) { EXPECT_EQ(format_g(GetParam().x), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(CrusherStatsMath, CrusherFormatG,
    ::testing::Values(
        NumberTextCase{3.14159, "3.142"}, NumberTextCase{2.5, "2.5"}, NumberTextCase{100, "100"},
        NumberTextCase{-2, "-2"}, NumberTextCase{0.0001234, "0.0001234"}, NumberTextCase{0.00001234, "1.234e-05"},
        NumberTextCase{12345.678, "1.235e+04"}, NumberTextCase{-12345.678, "-1.235e+04"},
        NumberTextCase{99999.9, "1e+05"}, NumberTextCase{1e100, "1e+100"}, NumberTextCase{0.5, "0.5"},
        NumberTextCase{1.0 / 3.0, "0.3333"}, NumberTextCase{1000, "1000"}, NumberTextCase{10000, "1e+04"},
        NumberTextCase{0.0001, "0.0001"}, NumberTextCase{0.00001, "1e-05"},
        // The form follows the unrounded value; the digits round to even
        // on the exact binary value.
        NumberTextCase{1234.5, "1234"}, NumberTextCase{1235.5, "1236"}, NumberTextCase{9999.6, "10000"},
        NumberTextCase{12345, "1.234e+04"}, NumberTextCase{12355, "1.236e+04"},
        // 1.0005 is stored just below the tie.
        NumberTextCase{1.0005, "1"}, NumberTextCase{5e-324, "4.941e-324"},
        NumberTextCase{std::numeric_limits<double>::max(), "1.798e+308"}, NumberTextCase{0.0, "0"},
        NumberTextCase{-0.0, "0"}, NumberTextCase{kNan, "nan"}, NumberTextCase{kInf, "inf"},
        NumberTextCase{-kInf, "-inf"}));

class CrusherFormatNumberRepr : public ::testing::TestWithParam<NumberTextCase> {};

TEST_P(CrusherFormatNumberRepr, WritesRoundTripDigitsWithoutExponent) {
  EXPECT_EQ(format_number_repr(GetParam().x), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(CrusherStatsMath, CrusherFormatNumberRepr,
    ::testing::Values(
        NumberTextCase{kNan, "nan"}, NumberTextCase{kInf, "inf"}, NumberTextCase{-kInf, "-inf"},
        NumberTextCase{-0.0, "0"}, NumberTextCase{3.0, "3"}, NumberTextCase{-42.0, "-42"},
        NumberTextCase{9999999999999998.0, "9999999999999998"}, NumberTextCase{2.5, "2.5"},
        NumberTextCase{-2.5, "-2.5"}, NumberTextCase{0.1, "0.1"}, NumberTextCase{123.456, "123.456"},
        NumberTextCase{0.30000000000000004, "0.30000000000000004"}, NumberTextCase{1e16, "10000000000000000"},
        NumberTextCase{1e16 + 2, "10000000000000002"}, NumberTextCase{1e22, "10000000000000000000000"},
        NumberTextCase{1.5e17, "150000000000000000"}, NumberTextCase{1e-7, "0.0000001"},
        NumberTextCase{-1.25e-7, "-0.000000125"},
        NumberTextCase{5e-324, "0." + std::string(323, '0') + "5"},
        NumberTextCase{1e308, "1" + std::string(308, '0')}));

// ---------------------------------------------------------------------------
// Number arrays

const std::vector<double> kWorkedExample = {10, 12, 11, 13, 12, 11, 95, 12, 10, 11, 12, 13};

TEST(CrusherNumberArray, WorkedExampleWithBudgetFive) {
  const json::Array items = numbers(kWorkedExample);
  const NumberArrayCrush crush = crush_number_array_with_budget(items, SmartCrusherConfig{}, 5);
  // Head 0, 1; the outlier 6; tail 11; then the fill adds 5 and 10.
  EXPECT_EQ(crush.items, at(items, {0, 1, 5, 6, 10, 11}));
  EXPECT_EQ(crush.strategy,
            "number:adaptive(12->6,min=10,max=95,mean=18.5,median=12,stddev=24.11,p25=11,p75=12.25,outliers=1)");
}

struct NumberBudgetCase {
  std::string name;
  std::uint64_t budget;
  std::vector<std::size_t> kept;
  friend std::ostream& operator<<(std::ostream& os, const NumberBudgetCase& c) { return os << c.name; }
};

class CrusherNumberArrayBudget : public ::testing::TestWithParam<NumberBudgetCase> {};

// Outliers survive any budget; the ends and the fill never reach past the
// items.
TEST_P(CrusherNumberArrayBudget, KeepsOutliersAndStaysWithinTheItems) {
  const json::Array items = numbers(kWorkedExample);
  const NumberArrayCrush crush = crush_number_array_with_budget(items, SmartCrusherConfig{}, GetParam().budget);
  EXPECT_EQ(crush.items, at(items, GetParam().kept));
  EXPECT_TRUE(crush.strategy.starts_with("number:adaptive(12->" + std::to_string(GetParam().kept.size()) + ","))
      << crush.strategy;
}

INSTANTIATE_TEST_SUITE_P(CrusherNumberArray, CrusherNumberArrayBudget,
    ::testing::Values(NumberBudgetCase{"Zero", 0, {6}},
                      // Head 1, tail 1, outlier 6 fill the budget.
                      NumberBudgetCase{"Three", 3, {0, 6, 11}},
                      NumberBudgetCase{"ItemCount", 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
                      NumberBudgetCase{"LargestCount", kHugeBudget, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}),
    [](const auto& info) { return info.param.name; });

struct NumberPassthroughCase {
  std::string name;
  std::string items;
  std::string strategy;
  friend std::ostream& operator<<(std::ostream& os, const NumberPassthroughCase& c) { return os << c.name; }
};

class CrusherNumberArrayPassthrough : public ::testing::TestWithParam<NumberPassthroughCase> {};

TEST_P(CrusherNumberArrayPassthrough, ReturnsEveryItemUnchanged) {
  const json::Array items = parse_items(GetParam().items);
  const NumberArrayCrush crush = crush_number_array(items, SmartCrusherConfig{}, 1.0);
  EXPECT_EQ(crush.items, items);
  EXPECT_EQ(crush.strategy, GetParam().strategy);
}

INSTANTIATE_TEST_SUITE_P(CrusherNumberArray, CrusherNumberArrayPassthrough,
    ::testing::Values(NumberPassthroughCase{"EightItems", "[1,2,3,4,5,6,7,100]", "number:passthrough"},
                      NumberPassthroughCase{"NoNumbers", R"([null,"1","2",true,false,[3],{"a":4},null,"x"])",
                                            "number:no_finite"}),
    [](const auto& info) { return info.param.name; });

TEST(CrusherNumberArray, NineItemsAreCrushed) {
  const json::Array items = parse_items("[1,2,3,4,5,6,7,8,9]");
  EXPECT_TRUE(crush_number_array(items, SmartCrusherConfig{}, 1.0).strategy.starts_with("number:adaptive(9->"));
}

TEST(CrusherNumberArray, NonFiniteValuesAreNoNumbers) {
  const json::Array items = numbers({kNan, kInf, -kInf, kNan, kInf, -kInf, kNan, kInf, -kInf});
  const NumberArrayCrush crush = crush_number_array(items, SmartCrusherConfig{}, 1.0);
  EXPECT_EQ(crush.strategy, "number:no_finite");
  EXPECT_EQ(crush.items.size(), items.size());
}

TEST(CrusherNumberArray, EqualValuesHaveNoOutliersNorChangePoints) {
  // Twenty equal items are sized to 3: ends 0 and 19, the fill adds 9.
  const json::Array items = numbers(std::vector<double>(20, 7.0));
  const NumberArrayCrush crush = crush_number_array(items, SmartCrusherConfig{}, 1.0);
  EXPECT_EQ(crush.strategy, "number:adaptive(20->3,min=7,max=7,mean=7,median=7,stddev=0,p25=7,p75=7)");
}

// Ten zeros then ten hundreds: no value strays from the mean of 50 by more
// than one deviation (51.3), but five windows around the step do.
class CrusherNumberArrayLevelShift : public ::testing::Test {
 protected:
  CrusherNumberArrayLevelShift() {
    std::vector<double> values(10, 0.0);
    values.resize(20, 100.0);
    items = numbers(values);
    config.outlier_sigma = 1.0;
  }
  json::Array items;
  SmartCrusherConfig config;
};

TEST_F(CrusherNumberArrayLevelShift, KeepsTheChangePointsBeyondTheBudget) {
  const NumberArrayCrush crush = crush_number_array_with_budget(items, config, 3);
  EXPECT_EQ(crush.items, at(items, {0, 8, 9, 10, 11, 12, 19}));
  EXPECT_TRUE(crush.strategy.ends_with(",change_points=5)")) << crush.strategy;
}

TEST_F(CrusherNumberArrayLevelShift, IgnoresChangePointsWhenSwitchedOff) {
  config.detect_change_points = false;
  const NumberArrayCrush crush = crush_number_array_with_budget(items, config, 3);
  EXPECT_EQ(crush.items, at(items, {0, 9, 19}));
  EXPECT_EQ(crush.strategy.find("change_points"), std::string::npos) << crush.strategy;
}

TEST(CrusherNumberArray, StatisticsSkipEverythingButFiniteNumbers) {
  json::Array items = parse_items(R"([null,"99999",true,{"a":5},[7]])");
  for (double value : {kNan, kInf, -kInf}) items.emplace_back(value);
  for (int value = 1; value <= 9; ++value) items.emplace_back(value);
  const NumberArrayCrush crush = crush_number_array_with_budget(items, SmartCrusherConfig{}, 4);
  EXPECT_TRUE(crush.strategy.starts_with("number:adaptive(17->4,min=1,max=9,mean=5,median=5,stddev=2.739,"))
      << crush.strategy;
}

TEST(CrusherNumberArray, HugeValuesDoNotOverflowIntoTheText) {
  // The sum overflows: the mean is reported as 0 and, the variance being
  // infinite, the deviation as 0. The median of an even count is still the
  // value itself, not the overflowing sum of two neighbours.
  const double huge = 1.5e308;
  const NumberArrayCrush crush = crush_number_array(numbers(std::vector<double>(10, huge)), SmartCrusherConfig{}, 1.0);
  const std::string huge_repr = "15" + std::string(307, '0');
  EXPECT_TRUE(crush.strategy.find(",min=" + huge_repr + ",max=" + huge_repr +
                                  ",mean=0,median=1.5e+308,stddev=0,p25=1.5e+308,p75=1.5e+308)") !=
              std::string::npos)
      << crush.strategy;
}

TEST(CrusherNumberArray, LargeIntegersConvertToTheNearestDouble) {
  json::Array items;
  for (int i = 0; i < 9; ++i) items.emplace_back(std::numeric_limits<std::uint64_t>::max());
  items.emplace_back(std::numeric_limits<std::int64_t>::min());
  const NumberArrayCrush crush = crush_number_array_with_budget(items, SmartCrusherConfig{}, 3);
  // Both lie beyond 10^16 and print as their shortest round-trip digits;
  // the lone negative one is an outlier kept on top of the budget.
  EXPECT_TRUE(crush.strategy.starts_with("number:adaptive(10->4,min=-9223372036854776000,max=18446744073709552000,"))
      << crush.strategy;
}

TEST(CrusherNumberArray, MillionNumbersKeepABoundedSample) {
  json::Array items;
  items.reserve(1'000'000);
  for (int i = 0; i < 1'000'000; ++i) items.emplace_back(i % 1000 == 0 ? 1e9 : static_cast<double>(i % 97));
  SmartCrusherConfig config;
  config.detect_change_points = false;
  const NumberArrayCrush crush = crush_number_array(items, config, 1.0);
  // The 1000 spikes are outliers and all survive on top of at most 15 items.
  EXPECT_GE(crush.items.size(), 1000u);
  EXPECT_LE(crush.items.size(), 1015u);
  EXPECT_NE(crush.strategy.find(",outliers=1000)"), std::string::npos) << crush.strategy;
}

TEST(CrusherNumberArray, MillionNumbersKeepEverySpikeWithItsChangePoints) {
  json::Array items;
  items.reserve(1'000'000);
  for (int i = 0; i < 1'000'000; ++i) items.emplace_back(i % 1000 == 500 ? 1e9 : 1.0);
  const NumberArrayCrush crush = crush_number_array(items, SmartCrusherConfig{}, 1.0);
  // Each spike lifts the window means on either side of it: the ten
  // positions from 4 before it to 5 after it are change points.
  EXPECT_NE(crush.strategy.find(",outliers=1000,change_points=10000)"), std::string::npos) << crush.strategy;
  EXPECT_GE(crush.items.size(), 10'000u);
  EXPECT_LE(crush.items.size(), 10'015u);
}

TEST(CrusherNumberArray, MillionNumbersWithABudgetOfHalf) {
  json::Array items;
  items.reserve(1'000'000);
  for (int i = 0; i < 1'000'000; ++i) items.emplace_back(i);
  const NumberArrayCrush crush = crush_number_array_with_budget(items, SmartCrusherConfig{}, 500'000);
  // Head 150,000 and tail 75,000; step 3 over the middle adds 258,334 more
  // before the visits run into the tail, which holds nothing new.
  EXPECT_EQ(crush.items.size(), 483'334u);
  EXPECT_EQ(crush.items[150'000], items[150'000]);
  EXPECT_EQ(crush.items[150'001], items[150'003]);
}

// ---------------------------------------------------------------------------
// String arrays

TEST(CrusherStringArray, IdenticalStringsKeepOnlyTheirTwoEnds) {
  // Sized to 3: the first and the last item are always kept, equal or not,
  // so that the reader sees where the array starts and ends; the fill visits
  // 0, 9 and 18, finds only repeats of a kept text and adds no third copy.
  const std::vector<std::string> strings(20, "the same line");
  const StringArrayCrush crush = crush_string_array(views(strings), SmartCrusherConfig{}, 1.0);
  EXPECT_EQ(crush.strings, at(strings, {0, 19}));
  EXPECT_EQ(crush.strategy, "string:adaptive(20->2,dedup=2)");
}

TEST(CrusherStringArray, EightStringsPassThroughAndNineAreCrushed) {
  std::vector<std::string> strings(8, "same");
  const StringArrayCrush eight = crush_string_array(views(strings), SmartCrusherConfig{}, 1.0);
  EXPECT_EQ(eight.strings, strings);
  EXPECT_EQ(eight.strategy, "string:passthrough");

  strings.push_back("same");
  EXPECT_TRUE(crush_string_array(views(strings), SmartCrusherConfig{}, 1.0).strategy.starts_with("string:adaptive(9->"));
}

struct StringCase {
  std::string name;
  std::vector<std::string> strings;
  std::vector<std::size_t> kept;
  std::string strategy;
  friend std::ostream& operator<<(std::ostream& os, const StringCase& c) { return os << c.name; }
};

// Twenty distinct strings of ten characters with `replacement` at 10.
std::vector<std::string> ten_character_strings(std::string replacement) {
  std::vector<std::string> strings;
  for (int i = 0; i < 20; ++i) strings.push_back("string-" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
  strings[10] = std::move(replacement);
  return strings;
}

std::string repeat_text(std::string_view text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

class CrusherStringArrayBudgetFour : public ::testing::TestWithParam<StringCase> {};

TEST_P(CrusherStringArrayBudgetFour, KeepsEndsErrorsOutliersAndSamples) {
  const StringCase& c = GetParam();
  const StringArrayCrush crush = crush_string_array_with_budget(views(c.strings), SmartCrusherConfig{}, 4);
  EXPECT_EQ(crush.strings, at(c.strings, c.kept));
  EXPECT_EQ(crush.strategy, c.strategy);
}

INSTANTIATE_TEST_SUITE_P(CrusherStringArray, CrusherStringArrayBudgetFour,
    ::testing::Values(
        // Ends 0 and 19; the fill visits 0, 6 and 12 with step 19 div 3.
        StringCase{"PlainSample", ten_character_strings("string-010"), {0, 6, 12, 19}, "string:adaptive(20->4)"},
        // The error extends the target by one; step 19 div 2: the fill adds 9 and 18.
        StringCase{"CapitalKeywordIsAnError", ten_character_strings("a TIMEOUT!"), {0, 9, 10, 18, 19},
                   "string:adaptive(20->5,errors=1)"},
        // Ten two-byte characters are ten characters long, like the rest.
        StringCase{"LengthCountsCharacters", ten_character_strings(repeat_text("é", 10)), {0, 6, 12, 19},
                   "string:adaptive(20->4)"},
        StringCase{"LongStringIsAnOutlier", ten_character_strings(repeat_text("é", 60)), {0, 9, 10, 18, 19},
                   "string:adaptive(20->5)"}),
    [](const auto& info) { return info.param.name; });

TEST(CrusherStringArray, ExtremeBudgetsStayWithinTheStrings) {
  const std::vector<std::string> strings = ten_character_strings("string-010");
  EXPECT_EQ(crush_string_array_with_budget(views(strings), SmartCrusherConfig{}, kHugeBudget).strings, strings);
  // No budget still keeps what matters: here nothing.
  EXPECT_EQ(crush_string_array_with_budget(views(strings), SmartCrusherConfig{}, 0).strategy,
            "string:adaptive(20->0)");
}

TEST(CrusherStringArray, MillionStringsKeepABoundedSample) {
  std::vector<std::string> strings;
  strings.reserve(1'000'000);
  for (int i = 0; i < 1'000'000; ++i) strings.push_back("log line " + std::to_string(10'000 + i % 5000));
  // An error, and by its length an outlier too: it widens the target by two.
  strings[500'000] = "connection refused: fatal";
  const StringArrayCrush crush = crush_string_array(views(strings), SmartCrusherConfig{}, 1.0);
  EXPECT_LE(crush.strings.size(), 17u);
  EXPECT_NE(std::find(crush.strings.begin(), crush.strings.end(), strings[500'000]), crush.strings.end());
}

// ---------------------------------------------------------------------------
// Objects

// An object of `count` keys "key-<i>", each holding a string of `value_bytes` bytes.
json::Object object_of(int count, std::size_t value_bytes) {
  json::Object object;
  for (int i = 0; i < count; ++i) object.set("key-" + std::to_string(i), std::string(value_bytes, 'v'));
  return object;
}

struct ObjectPassthroughCase {
  std::string name;
  json::Object object;
  std::optional<std::uint64_t> budget;  // the adaptive one when absent
  friend std::ostream& operator<<(std::ostream& os, const ObjectPassthroughCase& c) { return os << c.name; }
};

class CrusherObjectPassthrough : public ::testing::TestWithParam<ObjectPassthroughCase> {};

TEST_P(CrusherObjectPassthrough, ReturnsACopy) {
  const ObjectPassthroughCase& c = GetParam();
  const ObjectCrush crush = c.budget ? crush_object_with_budget(c.object, SmartCrusherConfig{}, *c.budget)
                                     : crush_object(c.object, SmartCrusherConfig{}, 1.0);
  EXPECT_EQ(json::Value(crush.object), json::Value(c.object));
  EXPECT_EQ(crush.strategy, "object:passthrough");
}

INSTANTIATE_TEST_SUITE_P(CrusherObject, CrusherObjectPassthrough,
    ::testing::Values(
        ObjectPassthroughCase{"EightKeys", object_of(8, 400), std::nullopt},
        // Each entry: (20 + 2) / 4 + 5 / 4 + 2 = 8 tokens; 24 of them make 192.
        ObjectPassthroughCase{"BelowMinCrushTokens", object_of(24, 20), std::nullopt},
        ObjectPassthroughCase{"BudgetIsKeyCount", object_of(20, 400), 20},
        ObjectPassthroughCase{"BudgetAboveKeyCount", object_of(20, 400), kHugeBudget}),
    [](const auto& info) { return info.param.name; });

TEST(CrusherObject, ShortEntriesAreAllKept) {
  // 25 entries of 8 tokens make 200: crushed, yet every entry is small.
  const json::Object object = object_of(25, 20);
  const ObjectCrush crush = crush_object(object, SmartCrusherConfig{}, 1.0);
  EXPECT_EQ(json::Value(crush.object), json::Value(object));
  EXPECT_EQ(crush.strategy, "object:adaptive(25->25 keys)");
}

// Thirty large entries whose keys do not sort in their order, a value
// naming an error at 25 and a key naming one (with a plain value) at 20.
class CrusherObjectSelection : public ::testing::Test {
 protected:
  CrusherObjectSelection() {
    for (int i = 0; i < 30; ++i) keys.push_back(std::to_string(1000 - i));
    keys[20] = "error_log";
    for (int i = 0; i < 30; ++i) {
      object.set(keys[i], i == 25 ? "upload failed: " + std::string(80, 'x') : std::string(80, 'v'));
    }
  }
  std::vector<std::string> keys;
  json::Object object;
};

TEST_F(CrusherObjectSelection, KeepsEndsErrorValuesAndSamplesInInputOrder) {
  // Head 0, 1; tail 29; error 25; the fill, to 5 + 1 keys, adds 14 and 28.
  const ObjectCrush crush = crush_object_with_budget(object, SmartCrusherConfig{}, 5);
  EXPECT_EQ(keys_of(crush.object), at(keys, {0, 1, 14, 25, 28, 29}));
  EXPECT_EQ(*crush.object.find(keys[25]), *object.find(keys[25]));
  EXPECT_EQ(crush.strategy, "object:adaptive(30->6 keys)");
}

TEST_F(CrusherObjectSelection, NoBudgetStillKeepsTheEndsAndErrors) {
  const ObjectCrush crush = crush_object_with_budget(object, SmartCrusherConfig{}, 0);
  EXPECT_EQ(keys_of(crush.object), at(keys, {0, 25, 29}));
}

TEST(CrusherObject, NestedValuesAreMatchedAsCompactJson) {
  json::Object object = object_of(20, 100);
  // Long enough not to be kept as a small entry.
  object.set("key-7", parse_object(R"({"inner": ["ok", "PANIC: the disk is full and the log cannot rotate"]})"));
  const ObjectCrush crush = crush_object_with_budget(object, SmartCrusherConfig{}, 3);
  EXPECT_NE(crush.object.find("key-7"), nullptr);
}

// ---------------------------------------------------------------------------
// Configuration out of range

TEST(CrusherConfiguration, UnusableFractionsKeepTheEnds) {
  for (double fraction : {kNan, -1.0, 0.0, 1e300, kInf}) {
    SmartCrusherConfig config;
    config.head_fraction = fraction;
    config.tail_fraction = fraction;
    const json::Array items = numbers(kWorkedExample);
    const NumberArrayCrush crush = crush_number_array_with_budget(items, config, 5);
    // A head that takes the whole budget leaves no tail.
    ASSERT_FALSE(crush.items.empty()) << fraction;
    EXPECT_EQ(crush.items.front(), items.front()) << fraction;

    const json::Object object = object_of(30, 80);
    const std::vector<std::string> keys = keys_of(crush_object_with_budget(object, config, 5).object);
    ASSERT_FALSE(keys.empty()) << fraction;
    EXPECT_EQ(keys.front(), "key-0") << fraction;
    EXPECT_EQ(keys.back(), "key-29") << fraction;
  }
}

}  // namespace
}  // namespace brevault_port::transforms::smart_crusher
