#include "brevault_port/json/writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "brevault_port/json/reader.h"

namespace brevault_port::json {
namespace {

using namespace std::string_literals;

Value object_value(std::vector<Member> members) {
  Object object;
  for (Member& member : members) object.push_back_unchecked(std::move(member.key), std::move(member.value));
  return Value(std::move(object));
}

std::string write_with(const Value& value, const WriteOptions& options) {
  std::string out;
  write_python_json_inner(value, out, options);
  return out;
}

// ---------------------------------------------------------------------------
// Number form

struct NumberFormCase {
  double number;
  const char* expected;
};

class JsonWriterNumberForm : public ::testing::TestWithParam<NumberFormCase> {};

TEST_P(JsonWriterNumberForm, WritesShortestDigitsInPositionalOrExponentForm) {
  const NumberFormCase& c = GetParam();
  std::string out = "prefix:";
  write_number(c.number, out);
  EXPECT_EQ(out, "prefix:"s + c.expected);
  // Every writer uses the same form for doubles.
  EXPECT_EQ(to_compact(Value(c.number)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonWriterNumberForm,
    ::testing::Values(
        NumberFormCase{0.0, "0.0"}, NumberFormCase{-0.0, "-0.0"}, NumberFormCase{0.5, "0.5"},
        NumberFormCase{1.0, "1.0"}, NumberFormCase{-1.5, "-1.5"}, NumberFormCase{100.0, "100.0"},
        NumberFormCase{12345678.0, "12345678.0"}, NumberFormCase{123456.789, "123456.789"},
        NumberFormCase{123456789012345.6, "123456789012345.6"}, NumberFormCase{1e15, "1000000000000000.0"},
        NumberFormCase{-1e15, "-1000000000000000.0"}, NumberFormCase{1e16, "1e+16"},
        NumberFormCase{1.5e16, "1.5e+16"}, NumberFormCase{1e21, "1e+21"}, NumberFormCase{1e100, "1e+100"},
        NumberFormCase{1.7976931348623157e308, "1.7976931348623157e+308"}, NumberFormCase{0.00012, "0.00012"},
        NumberFormCase{1e-5, "0.00001"}, NumberFormCase{-2.5e-5, "-0.000025"}, NumberFormCase{1e-6, "1e-6"},
        NumberFormCase{9.5e-6, "9.5e-6"}, NumberFormCase{1.5e-7, "1.5e-7"}, NumberFormCase{-1.5e-7, "-1.5e-7"},
        NumberFormCase{5e-324, "5e-324"}, NumberFormCase{0.1 + 0.2, "0.30000000000000004"},
        NumberFormCase{std::numeric_limits<double>::infinity(), "null"},
        NumberFormCase{-std::numeric_limits<double>::infinity(), "null"},
        NumberFormCase{std::numeric_limits<double>::quiet_NaN(), "null"}));

// ---------------------------------------------------------------------------
// Strings

struct StringCase {
  const char* name;
  std::string text;
  std::string plain;  // ensure_ascii off
  std::string ascii;  // ensure_ascii on
};

std::vector<StringCase> string_cases() {
  return {
      {"Empty", "", R"("")", R"("")"},
      {"PrintableAscii", "a b/~", R"("a b/~")", R"("a b/~")"},
      {"QuoteAndBackslash", "\"\\", R"("\"\\")", R"("\"\\")"},
      {"NamedControls", "\b\t\n\f\r", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
      {"OtherControls", "\0\x01\x0b\x1f"s, R"("\u0000\u0001\u000b\u001f")", R"("\u0000\u0001\u000b\u001f")"},
      {"Delete", "\x7f", "\"\x7f\"", R"("\u007f")"},
      {"TwoByte", "\xc3\xa9", "\"\xc3\xa9\"", R"("\u00e9")"},
      {"ThreeByte", "\xe2\x82\xac", "\"\xe2\x82\xac\"", R"("\u20ac")"},
      {"LastBmp", "\xef\xbf\xbf", "\"\xef\xbf\xbf\"", R"("\uffff")"},
      {"FirstSupplementary", "\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\"", R"("\ud800\udc00")"},
      {"Emoji", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", R"("\ud83d\ude00")"},
      {"LastCodePoint", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\"", R"("\udbff\udfff")"},
      {"MixedRun", "x\xc3\xa9\ty\xf0\x9f\x98\x80z", "\"x\xc3\xa9\\ty\xf0\x9f\x98\x80z\"",
       R"("x\u00e9\ty\ud83d\ude00z")"},
      // Malformed UTF-8 is kept as it is, or replaced so ASCII output stays ASCII.
      {"MalformedByte", "a\xff" "b", "\"a\xff" "b\"", R"("a\ufffdb")"},
      {"TruncatedSequence", "\xe2\x82", "\"\xe2\x82\"", R"("\ufffd\ufffd")"},
  };
}

class JsonWriterStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonWriterStrings, EscapesAsPythonDoes) {
  const StringCase& c = GetParam();
  std::string plain = "[";
  write_python_json_string(c.text, plain, false);
  EXPECT_EQ(plain, "[" + c.plain);
  std::string ascii = "[";
  write_python_json_string(c.text, ascii, true);
  EXPECT_EQ(ascii, "[" + c.ascii);
  // The compact text escapes like the writer with ensure_ascii off.
  EXPECT_EQ(to_compact(Value(c.text)), c.plain);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonWriterStrings, ::testing::ValuesIn(string_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Values

struct ValueCase {
  const char* name;
  Value value;
  WriteOptions options;
  std::string expected;
};

Value nested_sample() {
  return object_value({
      {"b", object_value({{"z", 1}, {"a", Array{2, object_value({{"y", nullptr}, {"x", false}})}}})},
      {"a", Array{}},
      {"\xc3\xa9", Object{}},
  });
}

std::vector<ValueCase> value_cases() {
  constexpr WriteOptions kDefault{};
  constexpr WriteOptions kCompact{.compact = true};
  constexpr WriteOptions kSorted{.sort_keys = true};
  constexpr WriteOptions kHashing{.sort_keys = true, .ensure_ascii = true};
  const Value example = object_value({{"x", Array{1, 2.5, nullptr}}});
  return {
      {"Null", nullptr, kDefault, "null"},
      {"True", true, kDefault, "true"},
      {"False", false, kDefault, "false"},
      {"Int64Min", std::numeric_limits<std::int64_t>::min(), kDefault, "-9223372036854775808"},
      {"UInt64Max", std::numeric_limits<std::uint64_t>::max(), kDefault, "18446744073709551615"},
      {"IntegerStaysInteger", 1, kDefault, "1"},
      {"DoubleKeepsPoint", 1.0, kDefault, "1.0"},
      {"EmptyArray", Array{}, kDefault, "[]"},
      {"EmptyObject", Object{}, kDefault, "{}"},
      {"ExampleCompact", example, kCompact, R"({"x":[1,2.5,null]})"},
      {"ExampleSpaced", example, kDefault, R"({"x": [1, 2.5, null]})"},
      {"InsertionOrder", nested_sample(), kDefault,
       "{\"b\": {\"z\": 1, \"a\": [2, {\"y\": null, \"x\": false}]}, \"a\": [], \"\xc3\xa9\": {}}"},
      {"SortedAtEveryLevel", nested_sample(), kSorted,
       "{\"a\": [], \"b\": {\"a\": [2, {\"x\": false, \"y\": null}], \"z\": 1}, \"\xc3\xa9\": {}}"},
      {"SortedAsciiKeysEscaped", nested_sample(), kHashing,
       R"({"a": [], "b": {"a": [2, {"x": false, "y": null}], "z": 1}, "\u00e9": {}})"},
      {"SortedCompact", nested_sample(), WriteOptions{.sort_keys = true, .compact = true},
       "{\"a\":[],\"b\":{\"a\":[2,{\"x\":false,\"y\":null}],\"z\":1},\"\xc3\xa9\":{}}"},
      {"SortByBytes", object_value({{"a", 1}, {"\x7f", 2}, {"B", 3}, {"", 4}, {"aa", 5}, {"\xc3\xa9", 6}, {"Z", 7}}),
       kHashing, R"({"": 4, "B": 3, "Z": 7, "a": 1, "aa": 5, "\u007f": 2, "\u00e9": 6})"},
      {"SortKeepsOrderOfRepeatedKey", object_value({{"b", 1}, {"a", 2}, {"b", 3}}), kSorted,
       R"({"a": 2, "b": 1, "b": 3})"},
  };
}

class JsonWriterValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(JsonWriterValues, WritesPythonStyleText) {
  const ValueCase& c = GetParam();
  std::string out = "kept ";
  write_python_json_inner(c.value, out, c.options);
  EXPECT_EQ(out, "kept " + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonWriterValues, ::testing::ValuesIn(value_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonWriterCompact, IsThePythonStyleWriterWithCompactSeparators) {
  const Value value = object_value({{"x", Array{1, 2.5, nullptr}}});
  EXPECT_EQ(to_compact(value).size(), 18u);
  EXPECT_EQ(write_with(value, {}).size(), 21u);

  const Value sample = nested_sample();
  EXPECT_EQ(to_compact(sample), write_with(sample, {.compact = true}));
  std::string appended = "[";
  write_compact(sample, appended);
  EXPECT_EQ(appended, "[" + to_compact(sample));
}

// ---------------------------------------------------------------------------
// Round trips

// Bit-exact comparison of a double and its reading after writing, so that the
// sign of zero and the last digit both count.
TEST(JsonWriterRoundTrip, DoublesReadBackBitForBit) {
  const double doubles[] = {0.0, -0.0, 0.1, 0.1 + 0.2, 1e15, 1e16, 1e-5, 1e-6, 5e-324, 2.2250738585072014e-308,
                            1.7976931348623157e308, -123456.789, 9007199254740993.0, 1.0 / 3.0};
  for (const double number : doubles) {
    const std::string text = to_compact(Value(number));
    SCOPED_TRACE(text);
    const std::optional<Value> read = parse(text);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->kind() == Value::Kind::Double);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read->as_double()), std::bit_cast<std::uint64_t>(number));
  }
}

std::filesystem::path corpus_directory() {
  if (const char* configured = std::getenv("BREVAULT_JSON_CORPUS_DIR")) return configured;
  // The shared folder sits beside the repository.
  return std::filesystem::path(__FILE__).parent_path() / "../../../shared/corpus-sample/json";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(JsonWriterRoundTrip, CorpusFilesReadBackEqual) {
  const std::filesystem::path directory = corpus_directory();
  if (!std::filesystem::is_directory(directory)) GTEST_SKIP() << "no corpus at " << directory;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    const std::optional<Value> original = parse(read_file(entry.path()));
    ASSERT_TRUE(original);
    for (const WriteOptions options : {WriteOptions{}, WriteOptions{.compact = true}, WriteOptions{.ensure_ascii = true}}) {
      const std::string text = write_with(*original, options);
      const std::optional<Value> reread = parse(text);
      ASSERT_TRUE(reread);
      EXPECT_EQ(*reread, *original);
      // Writing again gives the same text, which also pins the sign of zeros.
      EXPECT_EQ(write_with(*reread, options), text);
    }
    const std::string sorted = write_with(*original, {.sort_keys = true, .ensure_ascii = true});
    const std::optional<Value> reread_sorted = parse(sorted);
    ASSERT_TRUE(reread_sorted);
    EXPECT_EQ(write_with(*reread_sorted, {.sort_keys = true, .ensure_ascii = true}), sorted);
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace brevault_port::json
