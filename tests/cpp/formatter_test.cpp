/*
 * Tests the CSV-schema formatter for compacted arrays. A JSON array is parsed, compacted with
 * compact_inner, rendered as text, and compared with exact expected output. Some tests build
 * Compaction values by hand when they need a shape compaction would not produce, such as tables or
 * bucket sets with dropped rows. Further suites cover single cells and CSV quoting, CCR reference
 * markers, estimate_bytes matching the rendered length, and compaction_to_json, whose member
 * layout matches what nested table cells show.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/json/reader.h"
#include "brevault_port/json/writer.h"
#include "brevault_port/transforms/smart_crusher/compaction/compactor.h"
#include "brevault_port/transforms/smart_crusher/compaction/formatter.h"
#include "brevault_port/transforms/smart_crusher/compaction/ir.h"

namespace cmp = brevault_port::transforms::smart_crusher::compaction;
namespace json = brevault_port::json;
namespace ccr = brevault_port::ccr;

namespace {

// Uses EXPECT so the failure message names the bad text. It then returns a default Value so the
// helper still has something to return.
json::Value parse_or_fail(std::string_view text) {
  std::optional<json::Value> value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

cmp::Compaction compact(std::string_view array_text, const cmp::CompactionConfig& config = {}) {
  const json::Value array = parse_or_fail(array_text);
  // The config defaults to a value-initialised CompactionConfig unless the caller overrides it,
  // and the third argument is left null.
  return cmp::compact_inner(array.as_array(), config, nullptr);
}

std::string render(std::string_view array_text) { return cmp::CsvSchemaFormatter().format(compact(array_text)); }

// Repeats `unit` and then truncates to exactly `bytes` bytes. For example, unit "abc" with 7 bytes
// gives "abcabca". `unit` must be non-empty when `bytes` is above zero, or the loop never ends.
std::string repeat_to(std::string_view unit, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

// Builds the two plain CellValue variants the tests need: a scalar wrapping a JSON value, and a
// missing cell.
cmp::CellValue scalar(json::Value value) { return {cmp::CellValue::Scalar{std::move(value)}}; }
cmp::CellValue missing() { return {cmp::CellValue::Missing{}}; }

cmp::Row row_of(std::int64_t value) {
  cmp::Row row;
  row.push_back(scalar(value));
  return row;
}

// A one-column table of `rows` rows out of `total` items.
cmp::Compaction::Table partial_table(std::size_t rows, std::uint64_t total) {
  // Uses a schema with one int field "a". The last member is the table's item count before any
  // rows were dropped, so total minus rows is the drop count a header can show.
  cmp::Compaction::Table table{cmp::Schema{{cmp::FieldSpec{"a", "int", false}}}, {}, total};
  for (std::size_t i = 0; i < rows; ++i) table.rows.push_back(row_of(static_cast<std::int64_t>(i)));
  return table;
}

// ---------------------------------------------------------------------------
// Renderings of compacted arrays

struct RenderCase {
  // Becomes the test name suffix through the lambda passed to the instantiation.
  const char* name;
  std::string_view items;
  std::string_view expected;
};

class FormatterRender : public testing::TestWithParam<RenderCase> {};

// Passthrough output has no header and no trailing newline, while every table line ends in a
// newline. This includes the empty rows of a field-less table, so three items give "[3]{}"
// followed by three empty lines.
TEST_P(FormatterRender, WritesTheExactText) { EXPECT_EQ(render(GetParam().items), GetParam().expected); }

// The expected texts show the format: a header [count]{field:type,...} with "?" on nullable
// fields, then one CSV line per row. Columns are in sorted name order ("page" before "type",
// "lines" before "order"), and absent or null cells are empty. JSON cells are quoted with their
// quotes doubled. In these cases a bucket of a single item becomes a value:json column holding the
// whole item.
INSTANTIATE_TEST_SUITE_P(
    FormatterExamples, FormatterRender,
    testing::Values(
        RenderCase{"ThreeObjectTable",
                   R"([{"id":1,"name":"alpha","tags":["x"]},{"id":2,"name":"beta, two","tags":[]},)"
                   R"({"id":3,"name":null}])",
                   "[3]{id:int,name:string?,tags:json?}\n"
                   "1,alpha,\"[\"\"x\"\"]\"\n"
                   "2,\"beta, two\",\"[]\"\n"
                   "3,,\n"},
        RenderCase{"ClickAndViewBuckets",
                   R"([{"type":"click","x":10,"y":20},{"type":"view","page":"home"},)"
                   R"({"type":"click","x":11,"y":21},{"type":"view","page":"about"}])",
                   "__buckets:type\n"
                   "__key:click\n"
                   "[2]{type:string,x:int,y:int}\n"
                   "click,10,20\n"
                   "click,11,21\n"
                   "__key:view\n"
                   "[2]{page:string,type:string}\n"
                   "home,view\n"
                   "about,view\n"},
        RenderCase{"OneItemBucket", R"([{"type":"a","x":1},{"type":"b","y":2},{"type":"b","z":3}])",
                   "__buckets:type\n"
                   "__key:a\n"
                   "[1]{value:json}\n"
                   "\"{\"\"type\"\":\"\"a\"\",\"\"x\"\":1}\"\n"
                   "__key:b\n"
                   "[2]{type:string,y:int?,z:int?}\n"
                   "b,2,\n"
                   "b,,3\n"},
        RenderCase{"BucketKeyNeedingQuotes",
                   R"([{"t":"a,b","x":1},{"t":"c","y":2},{"t":"a,b","z":3}])",
                   "__buckets:t\n"
                   "__key:\"a,b\"\n"
                   "[2]{t:string,x:int?,z:int?}\n"
                   "\"a,b\",1,\n"
                   "\"a,b\",,3\n"
                   "__key:c\n"
                   "[1]{value:json}\n"
                   "\"{\"\"t\"\":\"\"c\"\",\"\"y\"\":2}\"\n"},
        RenderCase{"NestedTableCell",
                   R"([{"order":1,"lines":[{"qty":2,"sku":"a"},{"qty":1,"sku":"b"}]},{"order":2,"lines":[]}])",
                   "[2]{lines:json,order:int}\n"
                   "\"{\"\"_compaction\"\":\"\"table\"\",\"\"_schema\"\":[{\"\"name\"\":\"\"qty\"\",\"\"type\"\":"
                   "\"\"int\"\"},{\"\"name\"\":\"\"sku\"\",\"\"type\"\":\"\"string\"\"}],\"\"_kept\"\":2,"
                   "\"\"_total\"\":2,\"\"_rows\"\":[[2,\"\"a\"\"],[1,\"\"b\"\"]]}\",1\n"
                   "\"[]\",2\n"},
        RenderCase{"FlattenedColumns", R"([{"id":1,"pos":{"x":1.5,"y":-2}},{"id":2,"pos":{"x":0.0,"y":3}}])",
                   "[2]{id:int,pos.x:float,pos.y:int}\n1,1.5,-2\n2,0.0,3\n"},
        RenderCase{"TableWithoutFields", "[{},{},{}]", "[3]{}\n\n\n\n"},
        RenderCase{"NonAsciiTextAsItself", R"([{"n":"\u00e9\u4e2d"},{"n":"\ud83d\ude00"}])",
                   "[2]{n:string}\n\xC3\xA9\xE4\xB8\xAD\n\xF0\x9F\x98\x80\n"},
        RenderCase{"PassthroughIsCompactJson", R"([{"a": 1}, [2, "x"]])", R"([{"a":1},[2,"x"]])"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(FormatterRenderReferences, OpaqueCellShowsKeyKindAndSize) {
  // 1536 bytes of base64 alphabet, long enough to be replaced by a reference while "short" stays
  // inline. 1536 / 1024 = 1.5, which is why the marker reads 1.5KB.
  const std::string blob = repeat_to("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 1536);
  json::Array items;
  for (const std::string& text : {blob, std::string("short")}) {
    json::Object item;
    item.push_back_unchecked("blob", text);
    items.emplace_back(std::move(item));
  }
  const cmp::Compaction compaction = cmp::compact_inner(items, cmp::CompactionConfig{}, nullptr);
  EXPECT_EQ(cmp::CsvSchemaFormatter().format(compaction),
            "[2]{blob:string}\n<<ccr:" + ccr::content_key(blob) + ",base64,1.5KB>>\nshort\n");
}

TEST(FormatterRenderReferences, CcrCompactionIsItsMarkerAlone) {
  // 3'145'728 = 3 × 1024 × 1024, shown as 3.0MB. A CCR compaction renders as its marker alone,
  // with no newline.
  const cmp::Compaction compaction{cmp::CcrReference{"0123456789ab", cmp::OpaqueKind::html(), 3'145'728}};
  EXPECT_EQ(cmp::CsvSchemaFormatter().format(compaction), "<<ccr:0123456789ab,html,3.0MB>>");
}

TEST(FormatterRenderReferences, OtherKindsShowTheirLabel) {
  std::string marker;
  // 2048 bytes gives 2.0KB, and a kind built with other() shows its own label in the kind
  // position.
  cmp::format_ccr_marker("abcdefabcdef", cmp::OpaqueKind::other("pdf"), 2048, marker);
  EXPECT_EQ(marker, "<<ccr:abcdefabcdef,pdf,2.0KB>>");
}

TEST(FormatterRenderReferences, NestedPassthroughIsTheArrayItself) {
  cmp::CompactionConfig config;
  // The inner array has only two items, below min_rows = 3, so it stays an array. Its cell holds
  // the array as JSON rather than a nested table object, while the three outer items still form a
  // table.
  config.min_rows = 3;
  const cmp::Compaction compaction =
      compact(R"([{"a":[{"b":1},{"b":2}]},{"a":1},{"a":2}])", config);
  EXPECT_EQ(cmp::CsvSchemaFormatter().format(compaction), "[3]{a:json}\n\"[{\"\"b\"\":1},{\"\"b\"\":2}]\"\n1\n2\n");
}

TEST(FormatterName, IsCsvSchema) { EXPECT_EQ(cmp::CsvSchemaFormatter().name(), "csv-schema"); }

// ---------------------------------------------------------------------------
// Dropped rows

struct DroppedCase {
  const char* name;
  bool show_dropped;
  std::size_t rows;
  std::uint64_t total;
  std::string_view expected_header;
};

class FormatterDropped : public testing::TestWithParam<DroppedCase> {};

TEST_P(FormatterDropped, TableHeaderSaysHowManyRowsAreMissing) {
  const cmp::Compaction compaction{partial_table(GetParam().rows, GetParam().total)};
  const std::string text = cmp::CsvSchemaFormatter(GetParam().show_dropped).format(compaction);
  // Only the header line, up to the first newline, is compared.
  EXPECT_EQ(text.substr(0, text.find('\n')), GetParam().expected_header);
}

// The __dropped:N suffix appears only when show_dropped is on and total exceeds the row count,
// with N = total − rows (5 − 3 = 2). With 3 rows and a total of 1, nothing is shown rather than a
// negative or wrapped count.
INSTANTIATE_TEST_SUITE_P(
    FormatterTables, FormatterDropped,
    testing::Values(DroppedCase{"OffHidesDrops", false, 3, 5, "[3]{a:int}"},
                    DroppedCase{"OnShowsDrops", true, 3, 5, "[3]{a:int} __dropped:2"},
                    DroppedCase{"OnWithNothingDropped", true, 3, 3, "[3]{a:int}"},
                    DroppedCase{"OnWithMoreRowsThanTotal", true, 3, 1, "[3]{a:int}"},
                    DroppedCase{"OnWithEveryRowDropped", true, 0, 4, "[0]{a:int} __dropped:4"}),
    [](const testing::TestParamInfo<DroppedCase>& info) { return std::string(info.param.name); });

// Builds two buckets of 2 and 1 rows (3 in all) under discriminator "t", with the overall total
// supplied separately. Each bucket takes only its table's schema and rows, and the tables' own
// totals are discarded.
cmp::Compaction partial_buckets(std::uint64_t total) {
  cmp::Compaction::Table first = partial_table(2, 2);
  cmp::Compaction::Table second = partial_table(1, 1);
  cmp::Compaction::Buckets buckets{"t", {}, total};
  buckets.buckets.push_back(cmp::Bucket{"x", std::move(first.schema), std::move(first.rows)});
  buckets.buckets.push_back(cmp::Bucket{"y", std::move(second.schema), std::move(second.rows)});
  return {std::move(buckets)};
}

TEST(FormatterDroppedBuckets, ReportedOnceOnTheBucketsLine) {
  // A total of 5 over 3 rows gives __dropped:2 once, on the __buckets line, and the per-bucket
  // headers never show drops. A total of 3, or show_dropped off, gives no suffix.
  EXPECT_EQ(cmp::CsvSchemaFormatter(true).format(partial_buckets(5)),
            "__buckets:t __dropped:2\n__key:x\n[2]{a:int}\n0\n1\n__key:y\n[1]{a:int}\n0\n");
  EXPECT_EQ(cmp::CsvSchemaFormatter(true).format(partial_buckets(3)),
            "__buckets:t\n__key:x\n[2]{a:int}\n0\n1\n__key:y\n[1]{a:int}\n0\n");
  EXPECT_EQ(cmp::CsvSchemaFormatter(false).format(partial_buckets(5)),
            "__buckets:t\n__key:x\n[2]{a:int}\n0\n1\n__key:y\n[1]{a:int}\n0\n");
}

// ---------------------------------------------------------------------------
// Cells

struct ScalarCase {
  const char* name;
  json::Value value;
  std::string_view expected;
};

class FormatterScalar : public testing::TestWithParam<ScalarCase> {};

TEST_P(FormatterScalar, WritesTheCellText) {
  std::string out;
  // The direct scalar converter and format_cell on a Scalar cell must produce the same text.
  cmp::json_scalar_to_csv(GetParam().value, out);
  EXPECT_EQ(out, GetParam().expected);
  std::string cell;
  cmp::format_cell(scalar(GetParam().value), cell);
  EXPECT_EQ(cell, GetParam().expected);
}

// Whole doubles keep a decimal point (2.0, -0.0), and 1e16 switches to exponent form. Strings are
// quoted only for a comma, double quote, LF or CR, so tab, semicolon, control bytes and
// apostrophes stay bare. The array and object here are written as compact JSON and quoted, and
// null is empty.
INSTANTIATE_TEST_SUITE_P(
    FormatterValues, FormatterScalar,
    testing::Values(ScalarCase{"Null", json::Value(), ""}, ScalarCase{"True", true, "true"},
                    ScalarCase{"False", false, "false"}, ScalarCase{"Negative", std::int64_t{-5}, "-5"},
                    ScalarCase{"LargestUnsigned", std::uint64_t{18446744073709551615ULL}, "18446744073709551615"},
                    ScalarCase{"Fraction", 1.5, "1.5"}, ScalarCase{"WholeDouble", 2.0, "2.0"},
                    ScalarCase{"NegativeZero", -0.0, "-0.0"}, ScalarCase{"LargeDouble", 1e16, "1e+16"},
                    ScalarCase{"PlainString", "plain text", "plain text"}, ScalarCase{"EmptyString", "", ""},
                    ScalarCase{"Comma", "a,b", "\"a,b\""},
                    ScalarCase{"DoubleQuote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                    ScalarCase{"LineFeed", "two\nlines", "\"two\nlines\""},
                    ScalarCase{"CarriageReturn", "cr\rhere", "\"cr\rhere\""},
                    ScalarCase{"TabStaysBare", "tab\there", "tab\there"},
                    ScalarCase{"SemicolonStaysBare", "semi;colon", "semi;colon"},
                    ScalarCase{"ControlCharacterStaysBare", "bell\x07", "bell\x07"},
                    ScalarCase{"ApostropheStaysBare", "it's", "it's"},
                    ScalarCase{"Array", json::Array{1, "a"}, "\"[1,\"\"a\"\"]\""},
                    ScalarCase{"EmptyObject", json::Object{}, "\"{}\""}),
    [](const testing::TestParamInfo<ScalarCase>& info) { return std::string(info.param.name); });

TEST(FormatterCells, MissingIsEmptyAndReferencesAreMarkers) {
  std::string out;
  // A missing cell renders as nothing. In the reference case below, 1023 bytes is under 1KB and so
  // is shown in bytes as 1023B.
  cmp::format_cell(missing(), out);
  EXPECT_EQ(out, "");
  const cmp::CellValue reference{cmp::CellValue::Ccr{
      std::make_unique<cmp::CcrReference>(cmp::CcrReference{"00ff00ff00ff", cmp::OpaqueKind::string(), 1023})}};
  cmp::format_cell(reference, out);
  EXPECT_EQ(out, "<<ccr:00ff00ff00ff,string,1023B>>");
}

struct QuoteCase {
  std::string_view text;
  std::string_view expected;
};

class FormatterQuote : public testing::TestWithParam<QuoteCase> {};

// csv_quote wraps even empty or plain text in quotes and doubles each double quote. Backslashes
// and newlines pass through unchanged.
TEST_P(FormatterQuote, DoublesQuotesOnly) {
  std::string out;
  cmp::csv_quote(GetParam().text, out);
  EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(FormatterTexts, FormatterQuote,
                         testing::Values(QuoteCase{"", "\"\""}, QuoteCase{"a", "\"a\""},
                                         QuoteCase{"\"", "\"\"\"\""}, QuoteCase{"a\"\"b", "\"a\"\"\"\"b\""},
                                         QuoteCase{"back\\slash\n", "\"back\\slash\n\""}));

// ---------------------------------------------------------------------------
// Sizes

TEST(FormatterEstimate, CountsBytesNotCharacters) {
  const cmp::Compaction compaction = compact(R"([{"n":"\u00e9"},{"n":"\u00fc"}])");
  // "[2]{n:string}\n" and two lines of one two-byte character.
  EXPECT_EQ(cmp::CsvSchemaFormatter().estimate_bytes(compaction), 14u + 3u + 3u);
}

TEST(FormatterEstimate, EqualsTheLengthOfTheText) {
  const cmp::CsvSchemaFormatter formatter(true);
  // The inputs cover a quoted comma cell, buckets, a passthrough scalar array, and a nested table
  // holding non-ASCII text and null.
  for (const char* items : {R"([{"a":1},{"a":"x,y"}])", R"([{"t":"a","x":1},{"t":"b","y":1},{"t":"a","z":1}])",
                            R"([1,2])", R"([{"a":[{"b":"\u4e2d"},{"b":null}]},{"a":[]}])"}) {
    const cmp::Compaction compaction = compact(items);
    EXPECT_EQ(formatter.estimate_bytes(compaction), formatter.format(compaction).size()) << items;
  }
}

// ---------------------------------------------------------------------------
// JSON form of nested compactions

struct JsonFormCase {
  const char* name;
  std::string_view items;
  std::string_view expected;
};

class FormatterJsonForm : public testing::TestWithParam<JsonFormCase> {};

TEST_P(FormatterJsonForm, KeepsTheKeyOrder) {
  // Compared as compact text, so member order matters. A table puts _compaction first, then
  // _schema, _kept, _total and _rows.
  EXPECT_EQ(json::to_compact(cmp::compaction_to_json(compact(GetParam().items))), GetParam().expected);
}

// Schema entries carry "nullable":true only when the field is nullable, and fields absent from an
// item appear as null in _rows. A bucket set has _discriminator and _total but no _kept, and each
// bucket has _key, _schema and _rows. Empty inner arrays stay as [].
INSTANTIATE_TEST_SUITE_P(
    FormatterCompactions, FormatterJsonForm,
    testing::Values(
        JsonFormCase{"TableWithNullableFields",
                     R"([{"id":1,"name":"alpha","tags":["x"]},{"id":2,"name":"beta","tags":[]},{"id":3,"name":null}])",
                     R"({"_compaction":"table","_schema":[{"name":"id","type":"int"},)"
                     R"({"name":"name","type":"string","nullable":true},)"
                     R"({"name":"tags","type":"json","nullable":true}],)"
                     R"("_kept":3,"_total":3,"_rows":[[1,"alpha",["x"]],[2,"beta",[]],[3,null,null]]})"},
        JsonFormCase{"Buckets",
                     R"([{"type":"click","x":10,"y":20},{"type":"view","page":"home"},)"
                     R"({"type":"click","x":11,"y":21},{"type":"view","page":"about"}])",
                     R"({"_compaction":"buckets","_discriminator":"type","_total":4,"_buckets":[)"
                     R"({"_key":"click","_schema":[{"name":"type","type":"string"},{"name":"x","type":"int"},)"
                     R"({"name":"y","type":"int"}],"_rows":[["click",10,20],["click",11,21]]},)"
                     R"({"_key":"view","_schema":[{"name":"page","type":"string"},{"name":"type","type":"string"}],)"
                     R"("_rows":[["home","view"],["about","view"]]}]})"},
        JsonFormCase{"NestedInsideNested", R"([{"a":[{"b":[{"c":1},{"c":2}]},{"b":[]}]},{"a":[]}])",
                     R"({"_compaction":"table","_schema":[{"name":"a","type":"json"}],"_kept":2,"_total":2,"_rows":[)"
                     R"([{"_compaction":"table","_schema":[{"name":"b","type":"json"}],"_kept":2,"_total":2,"_rows":[)"
                     R"([{"_compaction":"table","_schema":[{"name":"c","type":"int"}],"_kept":2,"_total":2,)"
                     R"("_rows":[[1],[2]]}],[[]]]}],[[]]]})"},
        JsonFormCase{"Passthrough", R"([{"a":1},"b"])", R"([{"a":1},"b"])"}),
    [](const testing::TestParamInfo<JsonFormCase>& info) { return std::string(info.param.name); });

TEST(FormatterJsonFormReferences, CcrCompactionAndCell) {
  // A CCR compaction carries _hash, _size and _kind, while a CCR cell names its key _ccr. A
  // missing cell becomes JSON null.
  const cmp::Compaction compaction{cmp::CcrReference{"0123456789ab", cmp::OpaqueKind::html(), 5}};
  EXPECT_EQ(json::to_compact(cmp::compaction_to_json(compaction)),
            R"({"_compaction":"ccr","_hash":"0123456789ab","_size":5,"_kind":"html"})");
  const cmp::CellValue cell{cmp::CellValue::Ccr{
      std::make_unique<cmp::CcrReference>(cmp::CcrReference{"0123456789ab", cmp::OpaqueKind::other("bin"), 7})}};
  EXPECT_EQ(json::to_compact(cmp::cell_to_json(cell)), R"({"_ccr":"0123456789ab","_size":7,"_kind":"bin"})");
  EXPECT_EQ(cmp::cell_to_json(missing()), json::Value());
}

}  // namespace
