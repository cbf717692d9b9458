/*
 * Tests how arrays of JSON values are compacted into one table, into buckets keyed on a
 * discriminator, or into a passthrough copy, and how single cell values are classified into
 * scalars, nested compactions or CCR references. A local outline printer turns any compaction into
 * one line per schema and row, so most cases compare a whole expected text. Parameterized suites
 * cover layout, choice of discriminator, refusal of oversized tables, one-level flattening, cell
 * and long-string classification, type tags and the size text of opaque markers. Hostile-input
 * tests bound the work on wide, deep and very large inputs. Where a store is passed, opaque
 * strings must be filed in it under their content key; with nullptr, references are still made but
 * nothing is stored.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/json/reader.h"
#include "brevault_port/json/writer.h"
#include "brevault_port/transforms/smart_crusher/compaction/classifier.h"
#include "brevault_port/transforms/smart_crusher/compaction/compactor.h"
#include "brevault_port/transforms/smart_crusher/compaction/formatter.h"
#include "brevault_port/transforms/smart_crusher/compaction/ir.h"
#include "brevault_port/transforms/smart_crusher/compaction/walker.h"

namespace cmp = brevault_port::transforms::smart_crusher::compaction;
namespace json = brevault_port::json;
namespace ccr = brevault_port::ccr;
using brevault_port::ccr_in_memory::InMemoryCcrStore;

namespace {

// On unparsable text this records a non-fatal failure and returns a default Value, so the calling
// test goes on and fails at its own comparison.
json::Value parse_or_fail(std::string_view text) {
  std::optional<json::Value> value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

std::vector<json::Value> items_of(std::string_view array_text) {
  json::Value array = parse_or_fail(array_text);
  // Text that is not an array gives an empty vector.
  return array.is_array() ? std::move(array.as_array()) : std::vector<json::Value>{};
}

// With a single key there is no duplicate for the unchecked insert to miss.
json::Value object_with(std::string key, json::Value value) {
  json::Object object;
  object.push_back_unchecked(std::move(key), std::move(value));
  return object;
}

// ---------------------------------------------------------------------------
// A compaction as text, one line per schema and row, so that a whole model
// reads as one expected text below. Cells: a scalar as compact JSON, a
// missing cell as "-", a reference as "ccr:KIND:SIZE", a nested compaction
// in braces with its lines joined by "; ".

std::string outline(const cmp::Compaction& compaction);

// Tries the scalar, reference and nested alternatives in turn; any other alternative is a missing
// cell and prints "-".
std::string cell_outline(const cmp::CellValue& cell) {
  if (const auto* scalar = std::get_if<cmp::CellValue::Scalar>(&cell.value)) return json::to_compact(scalar->value);
  if (const auto* ccr_cell = std::get_if<cmp::CellValue::Ccr>(&cell.value)) {
    return "ccr:" + std::string(cmp::opaque_kind_str(ccr_cell->reference->kind)) + ":" +
           std::to_string(ccr_cell->reference->size);
  }
  if (const auto* nested = std::get_if<cmp::CellValue::Nested>(&cell.value)) {
    // The nested outline ends in a newline, which pop_back drops; each inner newline then becomes
    // "; ", so "table of 2\nfields: a:int\nrow: 1\nrow: 2\n" prints as "table of 2; fields: a:int;
    // row: 1; row: 2".
    std::string inner = outline(*nested->compaction);
    inner.pop_back();
    // The search resumes at the replaced position, which now holds "; " and no newline, so it
    // finds the next line break.
    for (std::size_t at = inner.find('\n'); at != std::string::npos; at = inner.find('\n', at)) {
      inner.replace(at, 1, "; ");
    }
    return "nested{" + inner + "}";
  }
  return "-";
}

// A field prints as name:type with "?" when nullable, and cells are joined by " | "; a schema with
// no fields prints a bare "fields:" and each row a bare "row:".
void outline_table(const cmp::Schema& schema, const std::vector<cmp::Row>& rows, std::string& out) {
  out += "fields:";
  for (const cmp::FieldSpec& field : schema.fields) {
    out += " " + field.name + ":" + field.type_tag + (field.nullable ? "?" : "");
  }
  out += "\n";
  for (const cmp::Row& row : rows) {
    out += "row:";
    for (std::size_t i = 0; i < row.size(); ++i) out += (i == 0 ? " " : " | ") + cell_outline(row[i]);
    out += "\n";
  }
}

// The final branch is the CCR-reference form of a compaction, printed as a bare "ccr".
std::string outline(const cmp::Compaction& compaction) {
  std::string out;
  if (const auto* table = std::get_if<cmp::Compaction::Table>(&compaction.value)) {
    out += "table of " + std::to_string(table->total) + "\n";
    outline_table(table->schema, table->rows, out);
  } else if (const auto* buckets = std::get_if<cmp::Compaction::Buckets>(&compaction.value)) {
    out += "buckets on " + buckets->discriminator + " of " + std::to_string(buckets->total) + "\n";
    for (const cmp::Bucket& bucket : buckets->buckets) {
      out += "key: " + json::to_compact(bucket.key) + "\n";
      outline_table(bucket.schema, bucket.rows, out);
    }
  } else if (const auto* passthrough = std::get_if<cmp::Compaction::Passthrough>(&compaction.value)) {
    out += "passthrough " + json::to_compact(passthrough->value) + "\n";
  } else {
    out += "ccr\n";
  }
  return out;
}

std::string outline_of(std::string_view array_text) {
  const std::vector<json::Value> items = items_of(array_text);
  // Compacts with the default configuration and no store.
  return outline(cmp::compact_inner(items, cmp::CompactionConfig{}, nullptr));
}

std::string cell_outline_of(std::string_view value_text) {
  return cell_outline(cmp::cell_from_value(parse_or_fail(value_text), cmp::CompactionConfig{}, nullptr));
}

// ---------------------------------------------------------------------------
// Whole compactions

struct LayoutCase {
  const char* name;
  std::string_view items;
  std::string_view expected;
};

class CompactionLayout : public testing::TestWithParam<LayoutCase> {};

// The expected texts below use the outline format, so a whole model is checked in one comparison.
TEST_P(CompactionLayout, BuildsTheExpectedModel) { EXPECT_EQ(outline_of(GetParam().items), GetParam().expected); }

// These cases show that fewer than two items, or any non-object item, leave the array as a
// passthrough; columns in a table put the most widely held key first; bucket schemas list their
// keys in byte order; and a bucket of one item, or one that would split again, keeps its items
// whole under one json column named value.
INSTANTIATE_TEST_SUITE_P(
    CompactionExamples, CompactionLayout,
    testing::Values(
        LayoutCase{"EmptyArrayIsBelowMinRows", "[]", "passthrough []\n"},
        LayoutCase{"OneItem", R"([{"a":1}])", "passthrough [{\"a\":1}]\n"},
        LayoutCase{"NonObjectItem", R"([{"a":1},2,{"a":3}])", "passthrough [{\"a\":1},2,{\"a\":3}]\n"},
        LayoutCase{"ArrayItem", R"([{"a":1},[{"a":2}]])", "passthrough [{\"a\":1},[{\"a\":2}]]\n"},
        // Key counts id 3, name 3, tags 2: two of three keys are common.
        LayoutCase{"ThreeObjectTable",
                   R"([{"id":1,"name":"alpha","tags":["x"]},{"id":2,"name":"beta","tags":[]},{"id":3,"name":null}])",
                   "table of 3\n"
                   "fields: id:int name:string? tags:json?\n"
                   "row: 1 | \"alpha\" | [\"x\"]\n"
                   "row: 2 | \"beta\" | []\n"
                   "row: 3 | null | -\n"},
        // Columns: the most widely held key first, ties in byte order.
        LayoutCase{"ColumnOrder", R"([{"b":1,"a":2,"c":3},{"c":4,"b":5},{"c":6,"b":7}])",
                   "table of 3\n"
                   "fields: b:int c:int a:int?\n"
                   "row: 1 | 3 | 2\n"
                   "row: 5 | 4 | -\n"
                   "row: 7 | 6 | -\n"},
        LayoutCase{"ObjectsWithoutKeys", "[{},{},{}]", "table of 3\nfields:\nrow:\nrow:\nrow:\n"},
        // Only "type" is common (1 of 4 keys); it takes 2 values over 4 items.
        LayoutCase{"ClickAndViewBuckets",
                   R"([{"type":"click","x":10,"y":20},{"type":"view","page":"home"},)"
                   R"({"type":"click","x":11,"y":21},{"type":"view","page":"about"}])",
                   "buckets on type of 4\n"
                   "key: \"click\"\n"
                   "fields: type:string x:int y:int\n"
                   "row: \"click\" | 10 | 20\n"
                   "row: \"click\" | 11 | 21\n"
                   "key: \"view\"\n"
                   "fields: page:string type:string\n"
                   "row: \"home\" | \"view\"\n"
                   "row: \"about\" | \"view\"\n"},
        LayoutCase{"OneItemBucketKeepsTheWholeItem",
                   R"([{"type":"a","x":1},{"type":"b","y":2},{"type":"b","z":3}])",
                   "buckets on type of 3\n"
                   "key: \"a\"\n"
                   "fields: value:json\n"
                   "row: {\"type\":\"a\",\"x\":1}\n"
                   "key: \"b\"\n"
                   "fields: type:string y:int? z:int?\n"
                   "row: \"b\" | 2 | -\n"
                   "row: \"b\" | - | 3\n"},
        // Group x would split again on "s": its items stay whole.
        LayoutCase{"BucketThatSplitsAgainKeepsWholeItems",
                   R"([{"k":"x","s":"p","u1":1},{"k":"x","s":"q","u2":1},{"k":"x","s":"p","u3":1},)"
                   R"({"k":"y","s":"p","u4":1},{"k":"y","s":"p","u5":1}])",
                   "buckets on k of 5\n"
                   "key: \"x\"\n"
                   "fields: value:json\n"
                   "row: {\"k\":\"x\",\"s\":\"p\",\"u1\":1}\n"
                   "row: {\"k\":\"x\",\"s\":\"q\",\"u2\":1}\n"
                   "row: {\"k\":\"x\",\"s\":\"p\",\"u3\":1}\n"
                   "key: \"y\"\n"
                   "fields: k:string s:string u4:int? u5:int?\n"
                   "row: \"y\" | \"p\" | 1 | -\n"
                   "row: \"y\" | \"p\" | - | 1\n"},
        // Types come from the input values, before cells are classified.
        LayoutCase{"TypesComeBeforeClassification",
                   R"([{"n":1,"j":"{\"a\":1}"},{"n":2.5,"j":"[1]"},{"n":null,"j":"plain"}])",
                   "table of 3\n"
                   "fields: j:string n:json?\n"
                   "row: {\"a\":1} | 1\n"
                   "row: [1] | 2.5\n"
                   "row: \"plain\" | null\n"},
        // Objects sharing no key: 132 empty cells, more than the 113 bytes of
        // the items' JSON, so no table could be shorter than the items.
        LayoutCase{"TableLongerThanItsItems",
                   R"([{"k0":0},{"k1":1},{"k2":2},{"k3":3},{"k4":4},{"k5":5},{"k6":6},{"k7":7},{"k8":8},)"
                   R"({"k9":9},{"k10":10},{"k11":11}])",
                   "passthrough [{\"k0\":0},{\"k1\":1},{\"k2\":2},{\"k3\":3},{\"k4\":4},{\"k5\":5},{\"k6\":6},"
                   "{\"k7\":7},{\"k8\":8},{\"k9\":9},{\"k10\":10},{\"k11\":11}]\n"},
        // Ten such objects: 90 empty cells, 91 bytes of JSON.
        LayoutCase{"SparseTableNoLongerThanItsItems",
                   R"([{"k0":0},{"k1":1},{"k2":2},{"k3":3},{"k4":4},{"k5":5},{"k6":6},{"k7":7},{"k8":8},{"k9":9}])",
                   "table of 10\n"
                   "fields: k0:int? k1:int? k2:int? k3:int? k4:int? k5:int? k6:int? k7:int? k8:int? k9:int?\n"
                   "row: 0 | - | - | - | - | - | - | - | - | -\n"
                   "row: - | 1 | - | - | - | - | - | - | - | -\n"
                   "row: - | - | 2 | - | - | - | - | - | - | -\n"
                   "row: - | - | - | 3 | - | - | - | - | - | -\n"
                   "row: - | - | - | - | 4 | - | - | - | - | -\n"
                   "row: - | - | - | - | - | 5 | - | - | - | -\n"
                   "row: - | - | - | - | - | - | 6 | - | - | -\n"
                   "row: - | - | - | - | - | - | - | 7 | - | -\n"
                   "row: - | - | - | - | - | - | - | - | 8 | -\n"
                   "row: - | - | - | - | - | - | - | - | - | 9\n"}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Even with a non-object item, the passthrough must hold an array equal to every input item, in
// order.
TEST(CompactionLayoutTotals, PassthroughHoldsACopyOfTheArray) {
  const std::vector<json::Value> items = items_of(R"([{"a":1},"x"])");
  const cmp::Compaction compaction = cmp::compact_inner(items, cmp::CompactionConfig{}, nullptr);
  ASSERT_EQ(compaction.kind_name(), "passthrough");
  EXPECT_EQ(std::get<cmp::Compaction::Passthrough>(compaction.value).value, json::Value(json::Array(items)));
}

TEST(CompactionLayoutTotals, KindNamesMatchTheVariants) {
  const cmp::CompactionConfig config;
  // One item gives passthrough and two give a table, even with no keys at all.
  EXPECT_EQ(cmp::compact_inner(items_of("[{}]"), config, nullptr).kind_name(), "passthrough");
  EXPECT_EQ(cmp::compact_inner(items_of("[{},{}]"), config, nullptr).kind_name(), "table");
  // Only "t" is held by every item, and it takes two values over three items, so the items split
  // into buckets.
  EXPECT_EQ(cmp::compact_inner(items_of(R"([{"t":"a","x":1},{"t":"b","y":1},{"t":"a","z":1}])"), config, nullptr)
                .kind_name(),
            "buckets");
  // Built directly from a reference rather than by compaction, to reach the fourth variant.
  const cmp::Compaction reference{cmp::CcrReference{"0123456789ab", cmp::OpaqueKind::html(), 5}};
  EXPECT_EQ(reference.kind_name(), "ccr");
}

// ---------------------------------------------------------------------------
// Discriminators

// Items holding `values` under "type" and one private key each, so that only
// "type" is common and the search for a discriminator always runs.
std::vector<json::Value> typed_items(const std::vector<std::string>& values) {
  std::vector<json::Value> items;
  for (std::size_t i = 0; i < values.size(); ++i) {
    json::Object item;
    item.push_back_unchecked("type", values[i]);
    item.push_back_unchecked("p" + std::to_string(i), static_cast<std::int64_t>(i));
    items.emplace_back(std::move(item));
  }
  return items;
}

// Repeats the letters in turn, so cycle("abc", 5) gives a, b, c, a, b.
std::vector<std::string> cycle(std::string_view letters, std::size_t count) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < count; ++i) values.emplace_back(1, letters[i % letters.size()]);
  return values;
}

struct DiscriminatorCase {
  const char* name;
  std::vector<json::Value> items;
  // Items are built when the cases are instantiated, before any test runs.
  std::string expected;  // the discriminator, or "" for a single table
};

class CompactionDiscriminator : public testing::TestWithParam<DiscriminatorCase> {};

TEST_P(CompactionDiscriminator, SplitsOnlyOnASuitableKey) {
  const cmp::Compaction compaction = cmp::compact_inner(GetParam().items, cmp::CompactionConfig{}, nullptr);
  // An empty expectation means the items must stay in one table.
  if (GetParam().expected.empty()) {
    EXPECT_EQ(compaction.kind_name(), "table");
  } else {
    ASSERT_EQ(compaction.kind_name(), "buckets");
    EXPECT_EQ(std::get<cmp::Compaction::Buckets>(compaction.value).discriminator, GetParam().expected);
  }
}

// Cases show at most eight distinct values may split (sixteen items on eight values do, eighteen
// on nine do not); distinct values may be at most 70% of the items (7 of 10 split, 3 of 4 do not);
// one value, a non-string value or a missing value rules a key out; the key with more values wins;
// equal counts go to the key first in byte order, although "b" comes first in each item; and items
// that all share the same keys never split.
INSTANTIATE_TEST_SUITE_P(
    CompactionCandidates, CompactionDiscriminator,
    testing::Values(
        DiscriminatorCase{"EightValuesSplit", typed_items(cycle("abcdefgh", 16)), "type"},
        DiscriminatorCase{"NineValuesDoNot", typed_items(cycle("abcdefghi", 18)), ""},
        DiscriminatorCase{"SeventyPercentDistinctSplits", typed_items(cycle("abcdefg", 10)), "type"},
        DiscriminatorCase{"SeventyFivePercentDistinctDoesNot", typed_items({"a", "b", "c", "a"}), ""},
        DiscriminatorCase{"OneValueDoesNot", typed_items({"a", "a", "a", "a"}), ""},
        DiscriminatorCase{"NonStringValueDisqualifies",
                          items_of(R"([{"type":"a","p0":0},{"type":"b","p1":1},{"type":1,"p2":2},)"
                                   R"({"type":"a","p3":3}])"),
                          ""},
        DiscriminatorCase{"MissingValueDisqualifies",
                          items_of(R"([{"type":"a","p0":0},{"type":"b","p1":1},{"p2":2},{"type":"a","p3":3}])"), ""},
        DiscriminatorCase{"MostValuesWin",
                          items_of(R"([{"a":"x","b":"p","p0":0},{"a":"y","b":"q","p1":1},{"a":"x","b":"r","p2":2},)"
                                   R"({"a":"y","b":"p","p3":3},{"a":"x","b":"q","p4":4},{"a":"y","b":"r","p5":5}])"),
                          "b"},
        DiscriminatorCase{"EqualValuesTakeTheFirstKey",
                          items_of(R"([{"b":"p","a":"x","p0":0},{"b":"q","a":"y","p1":1},{"b":"p","a":"x","p2":2},)"
                                   R"({"b":"q","a":"y","p3":3}])"),
                          "a"},
        DiscriminatorCase{"UniformItemsNeverSplit",
                          items_of(R"([{"type":"a","v":1},{"type":"b","v":2},{"type":"a","v":3}])"), ""}),
    [](const testing::TestParamInfo<DiscriminatorCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Tables longer than their items

// Ten objects, each holding one of ten one-letter keys: 90 empty cells.
std::vector<json::Value> one_key_each(const json::Value& value) {
  std::vector<json::Value> items;
  for (char key = 'a'; key <= 'j'; ++key) items.push_back(object_with(std::string(1, key), value));
  return items;
}

struct TableSizeCase {
  const char* name;
  std::vector<json::Value> items;
  std::string_view expected_kind;
};

class CompactionTableSize : public testing::TestWithParam<TableSizeCase> {};

// A table is refused when its empty cells outnumber the bytes of the items' JSON.
TEST_P(CompactionTableSize, RefusesOnlyTablesLongerThanTheItems) {
  EXPECT_EQ(cmp::compact_inner(GetParam().items, cmp::CompactionConfig{}, nullptr).kind_name(),
            GetParam().expected_kind);
}

// Ten {"a":1} items are 70 bytes plus 9 commas and 2 brackets, 81 bytes, fewer than 90 empty
// cells, so they pass through; ten {"a":"v"} items are 101 bytes, so the table is kept, as it is
// for long values.
INSTANTIATE_TEST_SUITE_P(
    CompactionGrids, CompactionTableSize,
    testing::Values(
        // {"a":1} and so on: 81 bytes of JSON.
        TableSizeCase{"ShortValues", one_key_each(json::Value(1)), "passthrough"},
        // {"a":"v"} and so on: 101 bytes.
        TableSizeCase{"LongerValues", one_key_each(json::Value("v")), "table"},
        TableSizeCase{"LongOpaqueValues", one_key_each(json::Value(std::string(300, 'x'))), "table"}),
    [](const testing::TestParamInfo<TableSizeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Flattening

class CompactionFlatten : public testing::TestWithParam<LayoutCase> {};

TEST_P(CompactionFlatten, FlattensOnlyUniformSmallObjects) {
  // The cases show a child object is flattened into dotted columns only when every present value
  // is a non-empty object with the same keys in the same order and at most six of them; a null, a
  // dotted parent name, a differing key order or set, or seven keys keep the column as json.
  EXPECT_EQ(outline_of(GetParam().items), GetParam().expected);
}

// Flattening goes one level deep, and child values keep their own type tags without being
// classified again; children that are only null get a nullable string tag.
INSTANTIATE_TEST_SUITE_P(
    CompactionColumns, CompactionFlatten,
    testing::Values(
        LayoutCase{"SameKeysInOrder", R"([{"id":1,"pos":{"a":1,"b":2}},{"id":2,"pos":{"a":3,"b":null}}])",
                   "table of 2\nfields: id:int pos.a:int pos.b:int?\nrow: 1 | 1 | 2\nrow: 2 | 3 | null\n"},
        LayoutCase{"MissingCellsStayMissing", R"([{"id":1,"pos":{"a":1}},{"id":2}])",
                   "table of 2\nfields: id:int pos.a:int?\nrow: 1 | 1\nrow: 2 | -\n"},
        LayoutCase{"SixKeys",
                   R"([{"o":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6}},)"
                   R"({"o":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6}}])",
                   "table of 2\nfields: o.a:int o.b:int o.c:int o.d:int o.e:int o.f:int\n"
                   "row: 1 | 2 | 3 | 4 | 5 | 6\nrow: 1 | 2 | 3 | 4 | 5 | 6\n"},
        LayoutCase{"SevenKeys",
                   R"([{"o":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7}},)"
                   R"({"o":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7}}])",
                   "table of 2\nfields: o:json\n"
                   "row: {\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7}\n"
                   "row: {\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7}\n"},
        LayoutCase{"DifferentKeyOrder", R"([{"o":{"a":1,"b":2}},{"o":{"b":2,"a":1}}])",
                   "table of 2\nfields: o:json\nrow: {\"a\":1,\"b\":2}\nrow: {\"b\":2,\"a\":1}\n"},
        LayoutCase{"DifferentKeys", R"([{"o":{"a":1}},{"o":{"b":1}}])",
                   "table of 2\nfields: o:json\nrow: {\"a\":1}\nrow: {\"b\":1}\n"},
        LayoutCase{"NullCell", R"([{"o":{"a":1}},{"o":null}])",
                   "table of 2\nfields: o:json?\nrow: {\"a\":1}\nrow: null\n"},
        LayoutCase{"EmptyObjects", R"([{"o":{}},{"o":{}}])", "table of 2\nfields: o:json\nrow: {}\nrow: {}\n"},
        LayoutCase{"DottedName", R"([{"x.y":{"a":1}},{"x.y":{"a":2}}])",
                   "table of 2\nfields: x.y:json\nrow: {\"a\":1}\nrow: {\"a\":2}\n"},
        LayoutCase{"ChildTypesDisagree", R"([{"o":{"a":1,"b":null}},{"o":{"a":1.5,"b":null}}])",
                   "table of 2\nfields: o.a:json o.b:string?\nrow: 1 | null\nrow: 1.5 | null\n"},
        LayoutCase{"OneLevelOnly", R"([{"o":{"a":{"b":1}}},{"o":{"a":{"b":2}}}])",
                   "table of 2\nfields: o.a:json\nrow: {\"b\":1}\nrow: {\"b\":2}\n"},
        // Child values are taken as they are, not classified again.
        LayoutCase{"ChildValuesAreNotReclassified",
                   R"([{"o":{"a":"[{\"k\":1},{\"k\":2}]"}},{"o":{"a":"x"}}])",
                   "table of 2\nfields: o.a:string\nrow: \"[{\\\"k\\\":1},{\\\"k\\\":2}]\"\nrow: \"x\"\n"},
        LayoutCase{"SeveralColumns",
                   R"([{"p":{"x":1},"q":5,"r":{"y":"a","z":true}},{"p":{"x":2},"q":6,"r":{"y":"b","z":false}}])",
                   "table of 2\nfields: p.x:int q:int r.y:string r.z:bool\n"
                   "row: 1 | 5 | \"a\" | true\nrow: 2 | 6 | \"b\" | false\n"}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Cells

struct CellCase {
  const char* name;
  // The item value is given as JSON text and parsed before it is classified.
  std::string_view value;  // JSON text of the item value
  std::string_view expected;
};

class CompactionCell : public testing::TestWithParam<CellCase> {};

TEST_P(CompactionCell, ClassifiesTheValue) { EXPECT_EQ(cell_outline_of(GetParam().value), GetParam().expected); }

// Cases show an array of two or more objects becomes a nested compaction, while one object, a
// non-object or only scalars keep the value. A string holding JSON text, after leading ASCII
// spaces, is parsed and then treated the same way; unterminated text, trailing text, a JSON
// string, a no-break space in front or the empty string leave it a plain string.
INSTANTIATE_TEST_SUITE_P(
    CompactionValues, CompactionCell,
    testing::Values(
        CellCase{"Number", "12", "12"}, CellCase{"Null", "null", "null"}, CellCase{"Boolean", "false", "false"},
        CellCase{"ShortString", R"("plain")", R"("plain")"}, CellCase{"Object", R"({"a":[1]})", R"({"a":[1]})"},
        CellCase{"ArrayOfTwoObjects", R"([{"a":1},{"a":2}])", "nested{table of 2; fields: a:int; row: 1; row: 2}"},
        CellCase{"ArrayOfOneObject", R"([{"a":1}])", R"([{"a":1}])"},
        CellCase{"ArrayWithANonObject", R"([{"a":1},2])", R"([{"a":1},2])"},
        CellCase{"ArrayOfScalars", "[1,2]", "[1,2]"},
        CellCase{"StringOfTwoObjects", R"("[{\"qty\":2,\"sku\":\"a\"},{\"qty\":1,\"sku\":\"b\"}]")",
                 R"(nested{table of 2; fields: qty:int sku:string; row: 2 | "a"; row: 1 | "b"})"},
        CellCase{"StringOfOneObject", R"("{\"a\":1}")", R"({"a":1})"},
        CellCase{"StringOfScalars", R"("  [1, 2]")", "[1,2]"},
        CellCase{"UnterminatedArrayString", R"("[{\"a\":1}")", R"("[{\"a\":1}")"},
        CellCase{"TextAfterTheJson", R"("[1,2] and more")", R"("[1,2] and more")"},
        CellCase{"JsonStringInAString", R"("\"[1]\"")", R"("\"[1]\"")"},
        // No-break space is Unicode white space, but the JSON reader refuses it.
        CellCase{"NoBreakSpaceBeforeTheJson", "\"\xC2\xA0[1]\"", "\"\xC2\xA0[1]\""},
        CellCase{"EmptyString", R"("")", R"("")"}),
    [](const testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

// Repeats the unit and then cuts to exactly `bytes`, so repeat_to("ab", 5) is "ababa"; the reserve
// covers the overshoot of less than one unit before the cut.
std::string repeat_to(std::string_view unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

const std::string kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct OpaqueCase {
  const char* name;
  std::string text;
  // "parsed" is a third possible outcome, for strings that hold JSON text.
  std::string expected;  // kind text, or "plain"
};

// Opaque text prints its kind text; otherwise the result is either parsed JSON or plain.
std::string classification_text(const cmp::CellClassification& classification) {
  if (const auto* opaque = std::get_if<cmp::OpaqueText>(&classification)) {
    return std::string(cmp::opaque_kind_str(opaque->kind));
  }
  return std::holds_alternative<cmp::ParsedJson>(classification) ? "parsed" : "plain";
}

class CompactionOpaque : public testing::TestWithParam<OpaqueCase> {};

TEST_P(CompactionOpaque, ClassifiesLongStrings) {
  EXPECT_EQ(classification_text(cmp::classify_cell(json::Value(GetParam().text), cmp::CellClassifierConfig{})),
            GetParam().expected);
}

// Cases show strings of 256 bytes stay plain and those of 257 are classified. Base64 needs at
// least sixteen distinct characters and 95% alphabet bytes, URL-safe characters and padding
// included; one ASCII or ideographic space or one angle bracket makes it a string. HTML needs
// three tags: two tags with comparison signs do not suffice. Long JSON text is parsed rather than
// made opaque.
INSTANTIATE_TEST_SUITE_P(
    CompactionStrings, CompactionOpaque,
    testing::Values(
        OpaqueCase{"Base64", repeat_to(kBase64Alphabet, 300), "base64"},
        OpaqueCase{"UrlSafeBase64WithPadding", repeat_to("Zm9vYmFyLWJhei1xdXV4XzEyMw-_", 298) + "==", "base64"},
        OpaqueCase{"Prose", repeat_to("the quick brown fox jumps over the lazy dog. ", 300), "string"},
        OpaqueCase{"Html", repeat_to("<p>para</p><br/><!-- c --> text ", 300), "html"},
        OpaqueCase{"ExactlyAtTheLimit", repeat_to(kBase64Alphabet, 256), "plain"},
        OpaqueCase{"OneByteOverTheLimit", repeat_to("word ", 257), "string"},
        OpaqueCase{"FifteenDistinctCharacters", repeat_to("ABCDEFGHIJKLMNO", 300), "string"},
        OpaqueCase{"SixteenDistinctCharacters", repeat_to("ABCDEFGHIJKLMNOP", 300), "base64"},
        OpaqueCase{"Base64WithOneSpace", repeat_to(kBase64Alphabet, 150) + " " + repeat_to(kBase64Alphabet, 149),
                   "string"},
        OpaqueCase{"Base64WithAnIdeographicSpace",
                   repeat_to(kBase64Alphabet, 150) + "\xE3\x80\x80" + repeat_to(kBase64Alphabet, 147), "string"},
        OpaqueCase{"Base64WithAnAngleBracket", repeat_to(kBase64Alphabet, 299) + ">", "string"},
        // The share of alphabet characters is taken over bytes: 285 of 300
        // is enough, 284 is not.
        OpaqueCase{"JustEnoughAlphabet", repeat_to(kBase64Alphabet, 285) + repeat_to(".", 15), "base64"},
        OpaqueCase{"JustTooLittleAlphabet", repeat_to(kBase64Alphabet, 284) + repeat_to(".", 16), "string"},
        // 280 of 290 characters, but of 300 bytes.
        OpaqueCase{"MultiByteCharactersCountTheirBytes",
                   repeat_to(kBase64Alphabet, 280) + repeat_to("\xC3\xA9", 20), "string"},
        OpaqueCase{"NonAsciiLettersAreOtherBytes", repeat_to("\xC3\xA9\xC3\xB6", 300), "string"},
        OpaqueCase{"TwoTagsAndComparisons", "<p></p>" + repeat_to("a < b ", 293), "string"},
        OpaqueCase{"ThreeTags", "<b>" + repeat_to("x", 290) + "</b><i>", "html"},
        OpaqueCase{"LongJsonIsParsedNotOpaque",
                   "{\"blob\":\"" + repeat_to(kBase64Alphabet, 400) + "\"}", "parsed"}),
    [](const testing::TestParamInfo<OpaqueCase>& info) { return std::string(info.param.name); });

TEST(CompactionOpaqueConfig, DisabledClassifierKeepsLongStringsPlain) {
  cmp::CellClassifierConfig classifier;
  classifier.enabled = false;
  // With the classifier disabled a 300-byte base64 string stays plain.
  EXPECT_EQ(classification_text(cmp::classify_cell(json::Value(repeat_to(kBase64Alphabet, 300)), classifier)),
            "plain");
  // JSON text is still parsed.
  EXPECT_EQ(classification_text(cmp::classify_cell(json::Value("[1]"), classifier)), "parsed");
}

TEST(CompactionOpaqueConfig, NonStringsArePlain) {
  // classify_cell only looks at strings: arrays of objects and objects holding JSON text are plain
  // here, since nesting of arrays is done by cell_from_value.
  for (const char* text : {"1", "null", "true", R"([{"a":1},{"a":2}])", R"({"a":"[1]"})"}) {
    EXPECT_EQ(classification_text(cmp::classify_cell(parse_or_fail(text), cmp::CellClassifierConfig{})), "plain")
        << text;
  }
}

TEST(CompactionOpaqueCell, FilesTheStringUnderItsContentKey) {
  const std::string text = repeat_to(kBase64Alphabet, 300);
  InMemoryCcrStore store;
  // With a store, the long string becomes a reference whose key is the content key of the text,
  // with its kind and byte size, and the store holds the full text under that key.
  const cmp::CellValue cell = cmp::cell_from_value(json::Value(text), cmp::CompactionConfig{}, &store);
  const auto* ccr_cell = std::get_if<cmp::CellValue::Ccr>(&cell.value);
  ASSERT_NE(ccr_cell, nullptr);
  EXPECT_EQ(ccr_cell->reference->hash, ccr::content_key(text));
  EXPECT_EQ(ccr_cell->reference->kind, cmp::OpaqueKind::base64());
  EXPECT_EQ(ccr_cell->reference->size, 300u);
  EXPECT_EQ(store.get(ccr_cell->reference->hash), text);
}

TEST(CompactionOpaqueCell, WithoutAStoreTheKeyIsStillQuoted) {
  const std::string text = repeat_to("lorem ipsum dolor ", 400);
  // Without a store the reference keeps the same content key; only the filing is skipped.
  const cmp::CellValue cell = cmp::cell_from_value(json::Value(text), cmp::CompactionConfig{}, nullptr);
  const auto* ccr_cell = std::get_if<cmp::CellValue::Ccr>(&cell.value);
  ASSERT_NE(ccr_cell, nullptr);
  EXPECT_EQ(ccr_cell->reference->hash, ccr::content_key(text));
  EXPECT_EQ(ccr_cell->reference->kind, cmp::OpaqueKind::string());
}

TEST(CompactionOpaqueCell, TableCellsFileEveryOpaqueString) {
  const std::string first = repeat_to(kBase64Alphabet, 300);
  const std::string second = repeat_to("<div>cell</div>", 400);
  json::Array items;
  items.push_back(object_with("blob", first));
  items.push_back(object_with("blob", second));
  InMemoryCcrStore store;
  // The column's type tag comes from the input strings, while each cell becomes a reference of its
  // own kind, and both texts end up in the store.
  const cmp::Compaction compaction = cmp::compact_inner(items, cmp::CompactionConfig{}, &store);
  EXPECT_EQ(outline(compaction), "table of 2\nfields: blob:string\nrow: ccr:base64:300\nrow: ccr:html:400\n");
  EXPECT_EQ(store.len(), 2u);
  EXPECT_EQ(store.get(ccr::content_key(second)), second);
}

// ---------------------------------------------------------------------------
// Type tags

struct TypeTagCase {
  const char* name;
  std::string_view items;
  std::string_view expected;
};

class CompactionTypeTag : public testing::TestWithParam<TypeTagCase> {};

TEST_P(CompactionTypeTag, AgreesOnNonNullValues) {
  // Infers one tag for the key "v" over all items.
  EXPECT_EQ(cmp::infer_type_tag(items_of(GetParam().items), "v"), GetParam().expected);
}

// Cases show every integer up to the largest unsigned 64-bit value is int and 1e300 is float;
// mixed integers and floats, containers, or one disagreement anywhere give json; nulls and
// non-object items are skipped, and with no non-null value at all the tag is string.
INSTANTIATE_TEST_SUITE_P(
    CompactionValues, CompactionTypeTag,
    testing::Values(TypeTagCase{"Integers", R"([{"v":1},{"v":-2},{"v":18446744073709551615}])", "int"},
                    TypeTagCase{"Floats", R"([{"v":1.5},{"v":1e300}])", "float"},
                    TypeTagCase{"IntegersAndFloats", R"([{"v":1},{"v":1.5}])", "json"},
                    TypeTagCase{"Booleans", R"([{"v":true},{"v":false}])", "bool"},
                    TypeTagCase{"Strings", R"([{"v":"a"},{"v":"[1]"}])", "string"},
                    TypeTagCase{"Containers", R"([{"v":[1]},{"v":{"a":1}}])", "json"},
                    TypeTagCase{"NullsAreSkipped", R"([{"v":null},{"v":true},{"v":null}])", "bool"},
                    TypeTagCase{"OnlyNulls", R"([{"v":null}])", "string"},
                    TypeTagCase{"NoValues", R"([{"w":1},{}])", "string"},
                    TypeTagCase{"NonObjectItemsAreSkipped", R"([[1],"v",{"v":2}])", "int"},
                    TypeTagCase{"DisagreementAfterAgreement", R"([{"v":1},{"v":2},{"v":"3"},{"v":4}])", "json"}),
    [](const testing::TestParamInfo<TypeTagCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Markers for single opaque strings

struct MarkerCase {
  const char* name;
  // Length of the base64 text the marker is made for.
  std::size_t bytes;
  // The size part the marker must carry for that length.
  std::string_view size_text;
};

class CompactionMarker : public testing::TestWithParam<MarkerCase> {};

TEST_P(CompactionMarker, QuotesKeyKindAndSize) {
  const std::string text = repeat_to(kBase64Alphabet, GetParam().bytes);
  InMemoryCcrStore store;
  const std::string marker = cmp::emit_opaque_ccr_marker(text, cmp::OpaqueKind::base64(), &store);
  // The marker has the form <<ccr:KEY,KIND,SIZE>>, and the text is filed under the same key.
  EXPECT_EQ(marker, "<<ccr:" + ccr::content_key(text) + ",base64," + std::string(GetParam().size_text) + ">>");
  EXPECT_EQ(store.get(ccr::content_key(text)), text);
}

// Below 1024 bytes the size is a whole count with "B"; from 1024 it is KiB and from 1048576 MiB,
// each with one decimal. The unit is chosen before rounding, so 1048575 bytes, 1023.999 KiB,
// prints as 1024.0KB rather than moving up to MB.
INSTANTIATE_TEST_SUITE_P(
    CompactionSizes, CompactionMarker,
    testing::Values(MarkerCase{"Empty", 0, "0B"}, MarkerCase{"Thousand", 1000, "1000B"},
                    MarkerCase{"LastInBytes", 1023, "1023B"}, MarkerCase{"OneKibibyte", 1024, "1.0KB"},
                    // 1.25 and 1.75 KiB are exact binary ties: to even.
                    MarkerCase{"TieRoundsDown", 1280, "1.2KB"}, MarkerCase{"OneAndAHalf", 1536, "1.5KB"},
                    MarkerCase{"TieRoundsUp", 1792, "1.8KB"},
                    MarkerCase{"LastInKibibytesRoundsUp", 1048575, "1024.0KB"},
                    MarkerCase{"OneMebibyte", 1048576, "1.0MB"}, MarkerCase{"ThreeMebibytes", 3145728, "3.0MB"}),
    [](const testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

TEST(CompactionMarkerKinds, WithoutAStoreTheMarkerIsTheSame) {
  const std::string text = repeat_to("<p>x</p>", 2000);
  // 2000 bytes is about 1.95 KiB, which rounds to 2.0KB; the store only affects filing, not the
  // marker text.
  EXPECT_EQ(cmp::emit_opaque_ccr_marker(text, cmp::OpaqueKind::html(), nullptr),
            "<<ccr:" + ccr::content_key(text) + ",html,2.0KB>>");
  // A kind made with other prints its own text in the marker.
  EXPECT_EQ(cmp::emit_opaque_ccr_marker("abc", cmp::OpaqueKind::other("pdf"), nullptr),
            "<<ccr:" + ccr::content_key("abc") + ",pdf,3B>>");
}

// ---------------------------------------------------------------------------
// Hostile input

// A deterministic key picker, so that the same objects come out every run.
std::uint64_t next_random(std::uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return state >> 33;
}

// `count` objects, each holding `keys_per_item` of `distinct_keys` keys.
std::vector<json::Value> scattered_key_items(std::size_t count, std::size_t distinct_keys, std::size_t keys_per_item) {
  std::vector<json::Value> items;
  items.reserve(count);
  std::uint64_t state = 42;
  for (std::size_t i = 0; i < count; ++i) {
    json::Object item;
    for (std::size_t k = 0; k < keys_per_item; ++k) {
      // Keys are drawn with replacement and set overwrites, so an item may hold fewer than
      // keys_per_item distinct keys; each value is the item's index.
      item.set("key_" + std::to_string(next_random(state) % distinct_keys), static_cast<std::int64_t>(i));
    }
    items.emplace_back(std::move(item));
  }
  return items;
}

std::size_t cell_count(const std::vector<cmp::Row>& rows) {
  std::size_t cells = 0;
  for (const cmp::Row& row : rows) cells += row.size();
  return cells;
}

// 100 000 items over 1 000 keys with no key common to all; a full grid would hold up to 100
// million cells, and the compaction must pass the array through whole instead.
TEST(CompactionHostile, ManyRowsOverManyKeysBuildNoGrid) {
  const std::vector<json::Value> items = scattered_key_items(100'000, 1'000, 5);
  const cmp::Compaction compaction = cmp::compact_inner(items, cmp::CompactionConfig{}, nullptr);
  ASSERT_EQ(compaction.kind_name(), "passthrough");
  EXPECT_EQ(std::get<cmp::Compaction::Passthrough>(compaction.value).value.as_array().size(), 100'000u);
}

TEST(CompactionHostile, ManyKeysInsideBucketsBuildNoGrid) {
  std::vector<json::Value> items = scattered_key_items(100'000, 1'000, 5);
  static constexpr std::string_view kKinds[] = {"create", "delete", "read", "update"};
  // "kind" cycles through four values and is the only key every item holds, so the items split
  // into four buckets of 25 000.
  for (std::size_t i = 0; i < items.size(); ++i) items[i].as_object().set("kind", kKinds[i % 4]);
  const cmp::Compaction compaction = cmp::compact_inner(items, cmp::CompactionConfig{}, nullptr);
  ASSERT_EQ(compaction.kind_name(), "buckets");
  const auto& buckets = std::get<cmp::Compaction::Buckets>(compaction.value);
  ASSERT_EQ(buckets.buckets.size(), 4u);
  for (const cmp::Bucket& bucket : buckets.buckets) {
    // Within each bucket the scattered keys give way to one json column, so each row holds a
    // single cell.
    ASSERT_EQ(bucket.schema.fields.size(), 1u);
    EXPECT_EQ(bucket.schema.fields[0].name, "value");
    EXPECT_EQ(cell_count(bucket.rows), 25'000u);
  }
}

TEST(CompactionHostile, ManyRowsOfFewKeysMakeOneCellPerValue) {
  // With three keys there can be at most three columns, so the cells stay within three per row.
  const std::vector<json::Value> items = scattered_key_items(100'000, 3, 3);
  const cmp::Compaction compaction = cmp::compact_inner(items, cmp::CompactionConfig{}, nullptr);
  ASSERT_EQ(compaction.kind_name(), "table");
  const auto& table = std::get<cmp::Compaction::Table>(compaction.value);
  EXPECT_EQ(table.rows.size(), 100'000u);
  EXPECT_LE(cell_count(table.rows), 300'000u);
}

// [{"c": [{"c": ... [{}, {}] ...}, {}]}, {}] with `levels` arrays of two objects.
json::Value nested_chain(std::size_t levels) {
  json::Value value = json::Array{json::Object{}, json::Object{}};
  for (std::size_t i = 1; i < levels; ++i) value = json::Array{object_with("c", std::move(value)), json::Object{}};
  return value;
}

// The number of compactions along the first cell of each table.
std::size_t nesting_depth(const cmp::Compaction& compaction, const cmp::CellValue** innermost) {
  const auto& table = std::get<cmp::Compaction::Table>(compaction.value);
  if (table.schema.fields.empty()) return 1;
  *innermost = &table.rows.front().front();
  const auto* nested = std::get_if<cmp::CellValue::Nested>(&(*innermost)->value);
  return nested == nullptr ? 1 : 1 + nesting_depth(*nested->compaction, innermost);
}

TEST(CompactionHostile, NestingStopsAtTheLimit) {
  const json::Value chain = nested_chain(200);
  // 200 levels are more than the nesting limit allows.
  const cmp::Compaction compaction = cmp::compact_inner(chain.as_array(), cmp::CompactionConfig{}, nullptr);
  const cmp::CellValue* innermost = nullptr;
  EXPECT_EQ(nesting_depth(compaction, &innermost), cmp::kMaxCompactionNesting);
  ASSERT_NE(innermost, nullptr);
  const auto* scalar = std::get_if<cmp::CellValue::Scalar>(&innermost->value);
  ASSERT_NE(scalar, nullptr);
  // After the limit, the innermost cell keeps the rest of the chain as a plain value: 200 levels
  // minus one per compaction.
  EXPECT_EQ(scalar->value, nested_chain(200 - cmp::kMaxCompactionNesting));
  // A model nested to the limit must still format to some text.
  EXPECT_FALSE(cmp::CsvSchemaFormatter().format(compaction).empty());
}

TEST(CompactionHostile, NestingBelowTheLimitIsKept) {
  const json::Value chain = nested_chain(10);
  const cmp::Compaction compaction = cmp::compact_inner(chain.as_array(), cmp::CompactionConfig{}, nullptr);
  const cmp::CellValue* innermost = nullptr;
  // Ten levels all nest, down to the innermost [{},{}], whose table has no fields.
  EXPECT_EQ(nesting_depth(compaction, &innermost), 10u);
}

// JSON text of two objects whose "s" holds, as a string, the text one level
// further in; escaping doubles with every level.
std::string string_nested_json(std::size_t levels) {
  // One level is [{"v":1},{"v":2}]; each further level stores the previous text as the string "s"
  // of the first object.
  std::string text = R"([{"v":1},{"v":2}])";
  for (std::size_t i = 1; i < levels; ++i) {
    text = json::to_compact(json::Array{object_with("s", text), object_with("s", "x")});
  }
  return text;
}

TEST(CompactionHostile, JsonInsideStringsNestsLevelByLevel) {
  // Each string is parsed and nested in turn; the outer strings are long, but JSON text is parsed
  // rather than made opaque.
  const cmp::CellValue cell =
      cmp::cell_from_value(json::Value(string_nested_json(12)), cmp::CompactionConfig{}, nullptr);
  std::size_t depth = 0;
  const cmp::CellValue* current = &cell;
  // The walk ends at the innermost table's first cell, the scalar 1, after twelve nested
  // compactions.
  while (const auto* nested = std::get_if<cmp::CellValue::Nested>(&current->value)) {
    ++depth;
    const auto& table = std::get<cmp::Compaction::Table>(nested->compaction->value);
    current = &table.rows.front().front();
  }
  EXPECT_EQ(depth, 12u);
}

TEST(CompactionHostile, DeeplyNestedJsonStrings) {
  const std::string deepest_accepted = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  const std::string much_too_deep = std::string(100'000, '[') + std::string(100'000, ']');
  // 127 levels of brackets parse, and an array of arrays holds no objects, so the cell keeps the
  // parsed value, whose compact text equals the input.
  EXPECT_EQ(cell_outline(cmp::cell_from_value(json::Value(deepest_accepted), cmp::CompactionConfig{}, nullptr)),
            deepest_accepted);
  // 256 bytes are not yet opaque; 200 000 bytes are.
  EXPECT_EQ(cell_outline(cmp::cell_from_value(json::Value(too_deep), cmp::CompactionConfig{}, nullptr)),
            json::to_compact(json::Value(too_deep)));
  // 100 000 levels do not parse either, and 200 000 bytes are over the opaque limit, so the string
  // becomes a string-kind reference.
  EXPECT_EQ(cell_outline(cmp::cell_from_value(json::Value(much_too_deep), cmp::CompactionConfig{}, nullptr)),
            "ccr:string:200000");
}

TEST(CompactionHostile, TenMegabyteStrings) {
  constexpr std::size_t kBytes = 10 * 1024 * 1024;
  struct Case {
    std::string text;
    std::string expected;
  };
  // The third text opens a JSON array with a string that never ends: two bytes of prefix plus
  // kBytes - 2 make exactly 10 MiB.
  const Case cases[] = {
      {repeat_to(kBase64Alphabet, kBytes), "ccr:base64:10485760"},
      {repeat_to("some words and more ", kBytes), "ccr:string:10485760"},
      {"[\"" + repeat_to("unterminated ", kBytes - 2), "ccr:string:10485760"},
      {repeat_to("<li>x</li>", kBytes), "ccr:html:10485760"},
  };
  for (const Case& c : cases) {
    InMemoryCcrStore store;
    json::Array items;
    items.push_back(object_with("blob", c.text));
    // The short second item gives the array two objects, enough to build a table.
    items.push_back(object_with("blob", "short"));
    const cmp::Compaction compaction = cmp::compact_inner(items, cmp::CompactionConfig{}, &store);
    const auto& table = std::get<cmp::Compaction::Table>(compaction.value);
    EXPECT_EQ(cell_outline(table.rows[0][0]), c.expected);
    EXPECT_EQ(store.get(ccr::content_key(c.text)), c.text);
    // With the big text replaced by a reference, the formatter's estimate for the whole table
    // stays below 100 bytes.
    EXPECT_LT(cmp::CsvSchemaFormatter().estimate_bytes(compaction), 100u);
  }
}

TEST(CompactionHostile, TenMegabyteJsonTextInAString) {
  const std::string blob = repeat_to(kBase64Alphabet, 10 * 1024 * 1024);
  // Both objects hold the same 10 MiB base64 blob, and the whole array is encoded as JSON text
  // inside one string.
  const std::string text = json::to_compact(json::Array{object_with("b", blob), object_with("b", blob)});
  InMemoryCcrStore store;
  // The string parses into two objects, which nest as a table whose cells are both base64
  // references.
  const cmp::CellValue cell = cmp::cell_from_value(json::Value(text), cmp::CompactionConfig{}, &store);
  EXPECT_EQ(cell_outline(cell),
            "nested{table of 2; fields: b:string; row: ccr:base64:10485760; row: ccr:base64:10485760}");
  // The two blobs have the same content key, so the store holds a single entry.
  EXPECT_EQ(store.len(), 1u);
}

}  // namespace
