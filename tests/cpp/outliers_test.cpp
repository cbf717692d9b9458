/*
 * Tests the outlier finders on arrays of JSON items: whole-word error keywords in any case,
 * objects whose keys or text mention an error, and structural outliers, which are objects with a
 * rare key or a rare value in a status-like field. Small cases are JSON text built by the helpers
 * and parsed by parse_items, while the large ones build json::Object values directly. Expected
 * positions are written in ascending order and compared exactly, so order matters as much as
 * membership.
 */
#include "brevault_port/transforms/smart_crusher/outliers.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/json/reader.h"
#include "brevault_port/transforms/smart_crusher/error_keywords.h"

namespace brevault_port::transforms::smart_crusher {
namespace {

using Positions = std::vector<std::size_t>;

// On bad text or a non-array it records a non-fatal failure and returns an empty array, so the
// test goes on and then fails again on its own expectation.
json::Array parse_items(std::string_view json_array) {
  std::optional<json::Value> value = json::parse(json_array);
  if (!value || !value->is_array()) ADD_FAILURE() << "not a JSON array: " << json_array;
  return value && value->is_array() ? std::move(value->as_array()) : json::Array{};
}

// `count` copies of an object text, joined as array items.
std::string repeat(std::string_view object, int count) {
  std::string joined;
  for (int i = 0; i < count; ++i) {
    // Commas go only between copies: repeat(x, 3) is "x,x,x" and a count of 0 is empty, so callers
    // add the brackets and any comma that joins the result to more items.
    if (i > 0) joined += ",";
    joined += object;
  }
  return joined;
}

// Objects {"status": <value i>} for the given value texts, as array items.
std::string status_objects(const std::vector<std::string>& values) {
  std::string joined;
  for (const std::string& value : values) {
    if (!joined.empty()) joined += ",";
    // Values are pasted in unquoted, so strings are passed with their quotes, as R"("ok")", and
    // {"1", "2"} gives {"status":1},{"status":2}.
    joined += R"({"status":)" + value + "}";
  }
  return joined;
}

std::vector<std::string> repeated(std::string value, int count) { return std::vector<std::string>(count, value); }

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  // Parts keep their order, so array positions follow it: concat({{"a"}, repeated("b", 2)}) puts
  // "a" at position 0 and the two "b" at 1 and 2.
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ---------------------------------------------------------------------------
// Error keywords

std::string uppercase(std::string_view text) {
  std::string upper(text);
  // Adds 'A' − 'a' to every byte, which capitalises a lowercase ASCII letter; only the keywords
  // pass through it here.
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

TEST(OutlierErrorKeywords, MatchAnywhereInAnyCaseButOnlyWhole) {
  for (std::string_view keyword : ERROR_KEYWORDS) {
    // A keyword "abc" is searched for as "preABCpost": other letters around it and another case
    // must not stop the match.
    EXPECT_TRUE(contains_error_keyword("pre" + uppercase(keyword) + "post")) << keyword;
    // A keyword broken in two is no keyword.
    const std::string broken = std::string(keyword.substr(0, 2)) + " " + std::string(keyword.substr(2));
    EXPECT_FALSE(contains_error_keyword(broken)) << broken;
  }
  EXPECT_FALSE(contains_error_keyword("all good"));
  EXPECT_FALSE(contains_error_keyword(""));
}

// ---------------------------------------------------------------------------
// detect_error_items_for_preservation

struct ErrorItemsCase {
  std::string name;
  std::string items;
  // When set, these strings are searched in place of the items' own text, matched by position;
  // when absent the finder writes each item itself.
  std::optional<std::vector<std::string>> texts;
  Positions expected;
  friend std::ostream& operator<<(std::ostream& os, const ErrorItemsCase& c) { return os << c.name; }
};

class OutlierErrorItems : public ::testing::TestWithParam<ErrorItemsCase> {};

TEST_P(OutlierErrorItems, ReportsObjectsWhoseTextMentionsAnError) {
  const ErrorItemsCase& c = GetParam();
  const json::Array items = parse_items(c.items);
  // The span borrows c.texts, which lives in the test parameter for the whole call.
  const std::optional<std::span<const std::string>> texts =
      c.texts ? std::optional<std::span<const std::string>>(*c.texts) : std::nullopt;
  EXPECT_EQ(detect_error_items_for_preservation(items, texts), c.expected);
}

// Each test is named after its case's name field, which gtest requires to be a valid identifier.
INSTANTIATE_TEST_SUITE_P(OutlierCases, OutlierErrorItems,
    ::testing::Values(
        ErrorItemsCase{"Empty", "[]", std::nullopt, {}},
        // The key alone matches, whatever the value.
        ErrorItemsCase{"KeyNamedError", R"([{"error": null}])", std::nullopt, {0}},
        ErrorItemsCase{"KeyBeginningWithError", R"([{"ok": 1}, {"errorCode": 5}])", std::nullopt, {1}},
        ErrorItemsCase{"ValuesInAnyCase", R"([{"msg": "ok"}, {"msg": "Request FAILED"}, {"Timeout": 1}])",
                       std::nullopt, {1, 2}},
        ErrorItemsCase{"NestedValues", R"([{"a": {"b": ["fine", "kernel panic"]}}, {"a": {"b": []}}])",
                       std::nullopt, {0}},
        ErrorItemsCase{"OnlyObjectsTakePart", R"(["fatal", ["error"], {"state": "crash"}, 7])", std::nullopt, {2}},
        ErrorItemsCase{"NoKeyword", R"([{"status": "ok"}, {"status": "done"}])", std::nullopt, {}},
        // Given texts are searched instead of the items.
        ErrorItemsCase{"GivenTextsReplaceItems", R"([{"a": 1}, {"a": "error"}])",
                       std::vector<std::string>{R"({"a":"DENIED"})", R"({"a":"fine"})"}, {0}},
        // Items beyond the given texts are written and searched as usual.
        ErrorItemsCase{"ShortTextsFallBackToItems", R"([{"a": 1}, {"a": "panic"}])",
                       std::vector<std::string>{R"({"a":1})"}, {1}},
        ErrorItemsCase{"GivenTextOfNonObjectIgnored", R"(["x", {"a": 1}])",
                       std::vector<std::string>{"error", "error"}, {1}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// detect_structural_outliers

struct StructuralCase {
  std::string name;
  std::string items;
  Positions expected;
  friend std::ostream& operator<<(std::ostream& os, const StructuralCase& c) { return os << c.name; }
};

class OutlierStructural : public ::testing::TestWithParam<StructuralCase> {};

TEST_P(OutlierStructural, ReportsRareFieldsAndRareStatusValues) {
  // Here the finder picks the status-like fields from the items itself, and judges a key rare
  // against n, the count of all items, objects or not.
  EXPECT_EQ(detect_structural_outliers(parse_items(GetParam().items)), GetParam().expected);
}

// With ten items ceil(0.8 × 10) = 8: in RareStatusValues "ok" reaches it alone, so "error" and
// "timeout" at 8 and 9 are rare; in StringAndNumberShareText five "1" strings and four numbers 1
// make 9, leaving 2 at position 9. In UncommonFieldIsNotStatus "status" is on 7 of 10 items, under
// 80%, and "a" is on 3, not below 2, so nothing is reported.
INSTANTIATE_TEST_SUITE_P(OutlierCases, OutlierStructural,
    ::testing::Values(
        StructuralCase{"Empty", "[]", {}},
        StructuralCase{"FewerThanFiveItems", "[" + repeat(R"({"a":1})", 3) + R"(,{"a":1,"extra":2}])", {}},
        // Count 1 is below 0.2 × 10 = 2.
        StructuralCase{"ExtraKeyOnceInTen", "[" + repeat(R"({"a":1})", 9) + R"(,{"a":1,"extra":2}])", {9}},
        // Count 2 is not below 2.
        StructuralCase{"ExtraKeyTwiceInTen",
                       "[" + repeat(R"({"a":1})", 8) + R"(,{"a":1,"extra":2},{"a":1,"extra":3}])", {}},
        // Items that are not objects count in n but are never reported.
        // 15 items: 2 is below 0.2 × 15, though not below 0.2 × the 10 objects.
        StructuralCase{"NonObjectsCountInSize",
                       R"([1, "x", null, true, [], )" + repeat(R"({"a":1})", 8) + "," +
                           repeat(R"({"a":1,"extra":2})", 2) + "]",
                       {13, 14}},
        // ok 8, error 1, timeout 1: "ok" alone reaches ceil(0.8 × 10).
        StructuralCase{"RareStatusValues",
                       "[" + status_objects(concat({repeated(R"("ok")", 8), {R"("error")", R"("timeout")"}})) + "]",
                       {8, 9}},
        StructuralCase{"RareValueAnywhereInOrder",
                       "[" + status_objects(concat({{R"("error")"}, repeated(R"("ok")", 8), {R"("timeout")"}})) + "]",
                       {0, 9}},
        StructuralCase{"SingleDistinctValue", "[" + status_objects(repeated(R"("ok")", 10)) + "]", {}},
        // Frequent nulls make "__none__" dominant.
        StructuralCase{"FrequentNullsAreNormal",
                       "[" + status_objects(concat({repeated("null", 8), {R"("ok")", R"("error")"}})) + "]", {8, 9}},
        StructuralCase{"RareNullIsReported",
                       "[" + status_objects(concat({repeated(R"("ok")", 8), {"null", R"("error")"}})) + "]", {8, 9}},
        // Seven values ten times each: the walk needs six of them to reach 56.
        StructuralCase{"EvenlySpreadValues",
                       "[" +
                           status_objects(concat({repeated("1", 10), repeated("2", 10), repeated("3", 10),
                                                  repeated("4", 10), repeated("5", 10), repeated("6", 10),
                                                  repeated("7", 10)})) +
                           "]",
                       {}},
        // The string "1" and the number 1 are one value; 1.0 is another.
        StructuralCase{"StringAndNumberShareText",
                       "[" + status_objects(concat({repeated(R"("1")", 5), repeated("1", 4), {"2"}})) + "]", {9}},
        StructuralCase{"IntegerAndFloatDiffer",
                       "[" + status_objects(concat({repeated("1", 8), {"1.0", "1.0"}})) + "]", {8, 9}},
        StructuralCase{"CompoundValuesCompareByCompactText",
                       "[" + status_objects(concat({repeated(R"(["a", {"b": 1}])", 9), {R"(["a", {"b": 2}])"}})) +
                           "]",
                       {9}},
        // A rare key and a rare value on one item report it once.
        StructuralCase{"ReportedOnce",
                       "[" + status_objects(repeated(R"("ok")", 9)) + R"(,{"status":"error","extra":1}])", {9}},
        // Only fields at least 80% of the items have are status-like.
        StructuralCase{"UncommonFieldIsNotStatus",
                       "[" + repeat(R"({"a":1})", 3) + "," +
                           status_objects(concat({repeated(R"("ok")", 6), {R"("error")"}})) + "]",
                       {}}),
    [](const auto& info) { return info.param.name; });

// The first array holds "A" and rare0 to rare48, 50 distinct values, and reports the 49 rare
// items; adding rare49 makes 51 and reports nothing, though "A" still reaches ceil(0.8 × 260) =
// 208.
TEST(OutlierStructural, FiftyDistinctValuesAtMost) {
  // 210 × "A" among 259 values reaches ceil(0.8 × 259) = 208 alone.
  std::vector<std::string> values = repeated(R"("A")", 210);
  for (int i = 0; i < 49; ++i) values.push_back("\"rare" + std::to_string(i) + "\"");
  Positions rare_positions;
  for (std::size_t i = 210; i < values.size(); ++i) rare_positions.push_back(i);
  EXPECT_EQ(detect_structural_outliers(parse_items("[" + status_objects(values) + "]")), rare_positions);

  // One more distinct value (51) and the field is not a status.
  values.push_back(R"("rare49")");
  EXPECT_EQ(detect_structural_outliers(parse_items("[" + status_objects(values) + "]")), Positions{});
}

TEST(OutlierRareStatus, ConsidersOnlyTheGivenFields) {
  // Ten items: "s" is "ok" nine times and "bad" once, at 8; "t" is "up" nine times and "down"
  // once, at 9.
  const json::Array items = parse_items(
      "[" + repeat(R"({"s":"ok","t":"up"})", 8) + R"(,{"s":"bad","t":"up"},{"s":"ok","t":"down"}])");
  const std::vector<std::string_view> s_only = {"s"};
  const std::vector<std::string_view> both = {"s", "t"};
  EXPECT_EQ(detect_rare_status_values(items, s_only), Positions{8});
  EXPECT_EQ(detect_rare_status_values(items, both), (Positions{8, 9}));
  // No fields given, no reports, though both fields hold a rare value.
  EXPECT_EQ(detect_rare_status_values(items, {}), Positions{});
}

// ---------------------------------------------------------------------------
// Hostile input

// 100,000 objects: an identifier and a status each, and the first 1,000 one
// key of their own.
TEST(OutlierHostile, HundredThousandObjectsWithThousandDistinctKeys) {
  constexpr std::size_t kItems = 100'000;
  json::Array items;
  items.reserve(kItems);
  Positions expected;
  // At n = 100,000 a key is rare below 20,000, so each of key0 to key999, present once, is rare;
  // "id" has 100,000 distinct values, far over 50, so it is not status-like.
  for (std::size_t i = 0; i < kItems; ++i) {
    json::Object object;
    object.push_back_unchecked("id", json::Value(static_cast<std::uint64_t>(i)));
    // True for 5,000, 15,000 and so on up to 95,000: ten "error" values beside 99,990 "ok", which
    // alone reaches ceil(0.8 × 100,000) = 80,000.
    const bool failing = i % 10'000 == 5'000;
    object.push_back_unchecked("status", json::Value(failing ? "error" : "ok"));
    if (i < 1'000) object.push_back_unchecked("key" + std::to_string(i), json::Value(true));
    // Positions are pushed in ascending order and the failing ones all lie above 999, so each
    // appears once and in order.
    if (i < 1'000 || failing) expected.push_back(i);
    items.emplace_back(std::move(object));
  }
  EXPECT_EQ(detect_structural_outliers(items), expected);
  const Positions errors = detect_error_items_for_preservation(items);
  EXPECT_EQ(errors.size(), 10u);
  EXPECT_EQ(errors.front(), 5'000u);
}

TEST(OutlierHostile, DeeplyNestedValuesAndStrings) {
  // 127 levels, the deepest the reader accepts: the array, the object and
  // a status value 125 levels deep.
  const std::string nested = std::string(124, '[') + R"({"error": 1})" + std::string(124, ']');
  // One string of a million '[': it nests nothing, so it tests length, not depth.
  const std::string bracket_string = "\"" + std::string(1'000'000, '[') + "\"";
  std::vector<std::string> values = repeated(nested, 8);
  // Eight nested values share one compact text and reach ceil(0.8 × 10) = 8, leaving the two
  // bracket strings at 8 and 9 rare.
  values.push_back(bracket_string);
  values.push_back(bracket_string);
  const json::Array items = parse_items("[" + status_objects(values) + "]");
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(detect_structural_outliers(items), (Positions{8, 9}));
  EXPECT_EQ(detect_error_items_for_preservation(items).size(), 8u);
}

TEST(OutlierHostile, TenMegabyteStrings) {
  const std::string big(10 * 1024 * 1024, 'x');
  json::Array items;
  for (int i = 0; i < 6; ++i) {
    json::Object object;
    // With six items, five equal values reach ceil(0.8 × 6) = 5, so item 5, differing only by "
    // CRASH" after ten MiB of text, is rare and also holds the keyword.
    object.push_back_unchecked("log", json::Value(i == 5 ? big + " CRASH" : big));
    items.emplace_back(std::move(object));
  }
  EXPECT_EQ(detect_error_items_for_preservation(items), Positions{5});
  EXPECT_EQ(detect_structural_outliers(items), Positions{5});
}

}  // namespace
}  // namespace brevault_port::transforms::smart_crusher
