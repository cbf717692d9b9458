/*
 * Tests the JSON reader's two entry points and requires them to agree on every document. parse
 * builds a Value tree, while validate returns only the top-level kind. Each document is copied
 * into an exactly sized heap buffer so that reads past the end show up under sanitizers.
 * Table-driven suites cover grammar acceptance, how numbers choose int64, uint64 or double,
 * escapes and surrogate pairs, duplicate keys, and the nesting limit. Standalone tests probe the
 * block-wise string scan and check that only the given view is read.
 */
#include "brevault_port/json/reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevault_port::json {
namespace {

using namespace std::string_literals;

// Parsing from a heap buffer of exactly the text's size lets AddressSanitizer
// catch any read past the end (a std::string would hide it behind its NUL).
struct ExactBuffer {
  // make_unique<char[]>(0) is still a valid allocation. The copy is skipped for empty text so
  // memcpy never receives a possibly null data().
  explicit ExactBuffer(std::string_view text) : bytes(std::make_unique<char[]>(text.size())), size(text.size()) {
    if (!text.empty()) std::memcpy(bytes.get(), text.data(), text.size());
  }
  std::string_view view() const { return {bytes.get(), size}; }

  std::unique_ptr<char[]> bytes;
  std::size_t size;
};

// The temporary buffer dies at the end of this full expression, so the returned Value must own its
// contents and must not keep views into the text.
std::optional<Value> parse_exact(std::string_view text) { return parse(ExactBuffer(text).view()); }
std::optional<Value::Kind> validate_exact(std::string_view text) { return validate(ExactBuffer(text).view()); }

// Both entry points must agree on acceptance and on the top-level kind.
void expect_same_verdict(std::string_view text, const std::optional<Value>& parsed) {
  const std::optional<Value::Kind> kind = validate_exact(text);
  // ASSERT here returns only from this helper, and the calling test carries on with its own
  // checks.
  ASSERT_EQ(kind.has_value(), parsed.has_value());
  if (kind) {
    EXPECT_EQ(*kind, parsed->kind());
  }
}

// Exact equality for numbers: kind and, for doubles, the bit pattern, so that
// 0.0 and -0.0 differ.
bool same_number(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.kind() == Value::Kind::Double) {
    // Compares raw bits so that 0.0 and -0.0 differ, which operator== on doubles would treat as
    // equal.
    return std::bit_cast<std::uint64_t>(a.as_double()) == std::bit_cast<std::uint64_t>(b.as_double());
  }
  // int64 and uint64 values are already kept apart by the kind check above, so plain equality is
  // enough here.
  return a == b;
}

// A depth of 3 gives "[[[]]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A depth of 2 gives {"k":{"k":0}}. The innermost value is a number, so the depth counts only
// objects.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
  text += "0";
  text.append(depth, '}');
  return text;
}

// ---------------------------------------------------------------------------
// Acceptance

struct DocumentCase {
  const char* name;
  std::string text;
  bool valid;
};

// The only whitespace allowed is space, tab, LF and CR, so a BOM, form feed, vertical tab and
// no-break space are rejected. Texts with a NUL byte use the s suffix, because a plain literal
// would end the std::string at the NUL.
std::vector<DocumentCase> document_cases() {
  return {
      // Accepted
      {"EmptyObject", "{}", true},
      {"EmptyArray", "[]", true},
      {"MixedContainer", R"({"a" : [1, -2.5e3, true, false, null, "s", {}, []]})", true},
      {"BareNumber", "42", true},
      {"BareString", R"("text")", true},
      {"BareTrue", "true", true},
      {"BareFalse", "false", true},
      {"BareNull", "null", true},
      {"AllFourWhiteSpaces", " \t\n\r[ \t\n\r1 \t\n\r, \t\n\r{ \"a\" \t\n\r: 2 } ] \r\n\t ", true},
      {"RawDeleteCharacter", "\"\x7f\"", true},
      {"RawMultibyteUtf8", "\"\xc3\xa9\xf0\x9f\x98\x80\"", true},
      {"EscapedSlash", R"("\/")", true},
      {"NestedEmptyContainers", R"([[],[{}],{"a":{"b":[]}}])", true},
      // Structure
      {"Empty", "", false},
      {"OnlyWhiteSpace", " \n\t ", false},
      {"TrailingCommaInArray", "[1,]", false},
      {"TrailingCommaInObject", R"({"a":1,})", false},
      {"LeadingComma", "[,1]", false},
      {"DoubleComma", "[1,,2]", false},
      {"MissingComma", "[1 2]", false},
      {"MissingColon", R"({"a" 1})", false},
      {"MissingValue", R"({"a":})", false},
      {"NumberKey", "{1:2}", false},
      {"UnquotedKey", "{a:1}", false},
      {"SingleQuotedString", "'a'", false},
      {"SingleQuotedKey", "{'a':1}", false},
      {"MismatchedBrackets", "[}", false},
      {"MismatchedBraces", "{]", false},
      {"UnclosedArray", "[1", false},
      {"UnclosedObject", R"({"a":1)", false},
      {"UnclosedKey", R"({"a)", false},
      {"OnlyOpenBracket", "[", false},
      {"OnlyCloseBracket", "]", false},
      {"TrailingGarbage", "[1] x", false},
      {"TwoValues", "1 2", false},
      {"TwoObjects", "{}{}", false},
      {"LineComment", "[1] // note", false},
      {"BlockComment", "/* note */ [1]", false},
      // White space that JSON does not allow
      {"ByteOrderMark", "\xef\xbb\xbf{}", false},
      {"FormFeed", "\f[]", false},
      {"VerticalTab", "[\v1]", false},
      {"NoBreakSpace", "\xc2\xa0" "1", false},
      // Literals
      {"TruncatedTrue", "tru", false},
      {"CapitalTrue", "True", false},
      {"TruncatedNull", "nul", false},
      {"LongerNull", "nulll", false},
      {"NaN", "NaN", false},
      {"NaNInArray", "[NaN]", false},
      {"Infinity", "Infinity", false},
      {"NegativeInfinity", "-Infinity", false},
      // Number grammar
      {"LeadingZero", "01", false},
      {"NegativeLeadingZero", "-01", false},
      {"DoubleZero", "00", false},
      {"LeadingZeroInArray", "[01]", false},
      {"LeadingPlus", "+1", false},
      {"LeadingPoint", ".5", false},
      {"TrailingPoint", "1.", false},
      {"PointBeforeExponent", "1.e3", false},
      {"EmptyExponent", "1e", false},
      {"SignOnlyExponent", "1e+", false},
      {"LoneMinus", "-", false},
      {"DoubleMinus", "--1", false},
      {"Hexadecimal", "0x10", false},
      {"MinusSpaceDigit", "- 1", false},
      // Strings
      {"UnterminatedString", "\"abc", false},
      {"BackslashAtEnd", "\"\\", false},
      {"TruncatedUnicodeEscape", "\"\\u12", false},
      {"UnknownEscape", R"("\x41")", false},
      {"CapitalUEscape", R"("\U0041")", false},
      {"NonHexUnicodeEscape", R"("\u00g0")", false},
      {"EscapedApostrophe", R"("\'")", false},
      {"RawLineFeed", "\"a\nb\"", false},
      {"RawTab", "\"\t\"", false},
      {"RawUnitSeparator", "\"\x1f\"", false},
      {"NulInsideString", "\"a\0b\""s, false},
      {"NulAfterValue", "[1]\0"s, false},
      {"NulBeforeValue", "\0[1]"s, false},
      {"NulAlone", "\0"s, false},
      {"TruncatedMultibyteAtEnd", "\"\xe2", false},
  };
}

class JsonReaderDocuments : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(JsonReaderDocuments, AcceptsExactlyValidJson) {
  const DocumentCase& c = GetParam();
  const std::optional<Value> parsed = parse_exact(c.text);
  EXPECT_EQ(parsed.has_value(), c.valid);
  expect_same_verdict(c.text, parsed);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonReaderDocuments, ::testing::ValuesIn(document_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Numbers

struct NumberCase {
  const char* name;
  std::string text;
  std::optional<Value> expected;  // nullopt: the document is invalid
};

// Integers without a fraction or exponent stay int64 while they fit, then become uint64 up to
// 18446744073709551615, then double. "-0" stays the integer 0, while "-0.0" keeps its sign bit.
// Underflow to zero is accepted and keeps the sign. Results beyond the double range are rejected,
// including by rounding (…159e308) and 400-digit integers.
std::vector<NumberCase> number_cases() {
  using I = std::int64_t;
  using U = std::uint64_t;
  constexpr I kIntMax = std::numeric_limits<I>::max();
  constexpr I kIntMin = std::numeric_limits<I>::min();
  constexpr U kUIntMax = std::numeric_limits<U>::max();
  // Four hundred zeros, used to push values below or past the double range.
  const std::string zeros_400(400, '0');
  return {
      {"Zero", "0", Value(I{0})},
      {"MinusZeroIsInteger", "-0", Value(I{0})},
      {"SmallNegative", "-17", Value(I{-17})},
      {"Int64Max", "9223372036854775807", Value(kIntMax)},
      {"Int64Min", "-9223372036854775808", Value(kIntMin)},
      {"Int64MaxPlusOneIsUnsigned", "9223372036854775808", Value(U{9223372036854775808u})},
      {"UInt64Max", "18446744073709551615", Value(kUIntMax)},
      {"UInt64MaxPlusOneIsDouble", "18446744073709551616", Value(18446744073709551616.0)},
      {"BelowInt64MinIsDouble", "-9223372036854775809", Value(-9223372036854775809.0)},
      {"ThirtyDigitInteger", "123456789012345678901234567890", Value(1.2345678901234568e29)},
      {"NegativeThirtyDigitInteger", "-123456789012345678901234567890", Value(-1.2345678901234568e29)},
      {"ExponentMakesDouble", "1e2", Value(100.0)},
      {"CapitalExponentWithPlus", "1E+2", Value(100.0)},
      {"NegativeExponent", "25e-1", Value(2.5)},
      {"FractionMakesDouble", "1.0", Value(1.0)},
      {"OneTenth", "0.1", Value(0.1)},
      {"MinusZeroPointZero", "-0.0", Value(-0.0)},
      {"MinusZeroWithExponent", "-0e5", Value(-0.0)},
      {"SmallestSubnormal", "5e-324", Value(std::numeric_limits<double>::denorm_min())},
      {"LargestDouble", "1.7976931348623157e308", Value(std::numeric_limits<double>::max())},
      {"UnderflowIsZero", "1e-400", Value(0.0)},
      {"NegativeUnderflowKeepsSign", "-1e-400", Value(-0.0)},
      {"UnderflowThroughLongFraction", "0." + zeros_400 + "1", Value(0.0)},
      {"UnderflowThroughLargeMantissa", "1000e-500", Value(0.0)},
      {"HugeNegativeExponent", "1e-99999999999999999999999", Value(0.0)},
      {"ZeroWithHugeExponent", "0e99999999999999999999", Value(0.0)},
      {"Overflow", "1e400", std::nullopt},
      {"NegativeOverflow", "-1e400", std::nullopt},
      {"OverflowByRounding", "1.7976931348623159e308", std::nullopt},
      {"OverflowAfterLeadingZeros", "0.001e312", std::nullopt},
      {"HugeExponent", "1e99999999999999999999999", std::nullopt},
      {"FourHundredDigitInteger", "1" + zeros_400.substr(1), std::nullopt},
      {"FourHundredDigitNegativeInteger", "-1" + zeros_400.substr(1), std::nullopt},
      {"FourHundredDigitIntegerWithFraction", "1" + zeros_400 + ".5", std::nullopt},
  };
}

class JsonReaderNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonReaderNumbers, ReadsKindAndValue) {
  const NumberCase& c = GetParam();
  // Inside an array as well as bare, so the number's end is found both at the
  // end of the text and before a delimiter.
  for (const std::string& text : {c.text, "[" + c.text + "]"}) {
    SCOPED_TRACE(text);
    const std::optional<Value> parsed = parse_exact(text);
    expect_same_verdict(text, parsed);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (!parsed) continue;
    // In the bracketed form the number is the array's first element.
    const Value& number = parsed->is_array() ? parsed->as_array().at(0) : *parsed;
    EXPECT_TRUE(same_number(number, *c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, JsonReaderNumbers, ::testing::ValuesIn(number_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Strings

struct StringCase {
  const char* name;
  std::string json;
  std::optional<std::string> expected;  // nullopt: the document is invalid
};

std::vector<StringCase> string_cases() {
  return {
      {"Plain", R"("hello")", "hello"},
      {"Empty", R"("")", ""},
      {"SimpleEscapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"AsciiEscape", R"("\u0041")", "A"},
      {"EscapedNul", R"("a\u0000b")", "a\0b"s},
      {"TwoByteEscapeLowerHex", R"("\u00e9")", "\xc3\xa9"},
      {"TwoByteEscapeUpperHex", R"("\u00E9")", "\xc3\xa9"},
      {"ThreeByteEscape", R"("\u20ac")", "\xe2\x82\xac"},
      {"LastBmpCharacter", R"("\uffff")", "\xef\xbf\xbf"},
      {"SurrogatePair", R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"SurrogatePairUpperHex", R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      {"HighestCodePoint", R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},
      {"EscapesBetweenText", R"("x\ty\u00e9z")", "x\ty\xc3\xa9z"},
      {"LoneHighSurrogate", R"("\ud83d")", std::nullopt},
      {"LoneHighSurrogateThenText", R"("\ud83dabc")", std::nullopt},
      {"LoneHighSurrogateAtEnd", "\"\\ud83d", std::nullopt},
      {"LoneLowSurrogate", R"("\ude00")", std::nullopt},
      {"HighThenNonSurrogateEscape", R"("\ud83d\u0041")", std::nullopt},
      {"HighThenHigh", R"("\ud83d\ud83d")", std::nullopt},
      {"HighThenNewlineEscape", R"("\ud83d\n")", std::nullopt},
      {"LowThenHigh", R"("\ude00\ud83d")", std::nullopt},
  };
}

class JsonReaderStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonReaderStrings, DecodesEscapes) {
  const StringCase& c = GetParam();
  const std::optional<Value> parsed = parse_exact(c.json);
  expect_same_verdict(c.json, parsed);
  ASSERT_EQ(parsed.has_value(), c.expected.has_value());
  if (parsed) {
    EXPECT_EQ(parsed->as_string(), *c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, JsonReaderStrings, ::testing::ValuesIn(string_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain runs are scanned several bytes at a time, so every special byte is
// tried at every offset within and across those blocks, among high bytes that
// differ from the specials only in their top bit (0xa2 = '"' | 0x80,
// 0xdc = '\\' | 0x80, 0x9f = 0x1f | 0x80).
TEST(JsonReaderStringScan, FindsSpecialBytesAtEveryOffset) {
  const std::string filler = "a\xa2\xdc\x9f\x80\xff";
  // Tries 24 offsets while the filler cycles through six bytes, so each special byte lands after
  // many different prefixes.
  for (std::size_t offset = 0; offset < 24; ++offset) {
    std::string before;
    for (std::size_t i = 0; i < offset; ++i) before += filler[i % filler.size()];
    // The tail also holds high bytes, so the scan after the special byte is exercised as well.
    const std::string after = "tail\xa2\xdc";
    SCOPED_TRACE(offset);

    const std::optional<Value> plain = parse_exact("\"" + before + after + "\"");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->as_string(), before + after);

    const std::optional<Value> escaped = parse_exact("\"" + before + "\\\"" + after + "\"");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->as_string(), before + "\"" + after);

    // The closing quote placed at the offset must end the first string, and the rest becomes a
    // second element.
    const std::optional<Value> closed_early = parse_exact("[\"" + before + "\"," + "\"" + after + "\"]");
    ASSERT_TRUE(closed_early);
    EXPECT_EQ(closed_early->as_array().at(0).as_string(), before);

    // Raw control bytes, including NUL, are invalid inside a string, and both entry points must
    // reject them at every offset.
    for (char control : {'\0', '\x01', '\n', '\x1f'}) {
      const std::string text = "\"" + before + control + after + "\"";
      EXPECT_FALSE(parse_exact(text)) << int(control);
      EXPECT_FALSE(validate_exact(text)) << int(control);
    }
  }
}

TEST(JsonReaderStringScan, ReadsHugeStrings) {
  // The 16 MiB case uses plain parse on a std::string. The two failing cases use the exact buffer:
  // an unterminated string, and a raw newline just before the closing quote.
  const std::string content(16 << 20, 'x');
  const std::optional<Value> parsed = parse("\"" + content + "\"");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->as_string(), content);
  EXPECT_FALSE(parse_exact("\"" + content));
  EXPECT_FALSE(parse_exact("\"" + content + "\n\""));
}

// ---------------------------------------------------------------------------
// Objects

struct Entry {
  std::string key;
  Value value;
};

// Keeps entries in the order given and never merges keys, so it can express exactly the object a
// parse should produce.
Value object_value(const std::vector<Entry>& entries) {
  Object object;
  for (const Entry& entry : entries) object.push_back_unchecked(entry.key, entry.value);
  return Value(std::move(object));
}

// An object with `count` keys "k0", "k1", ... whose values are their indices,
// followed by the given extra members.
std::string numbered_object(std::size_t count, const std::string& extra_members) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    // No comma is added before `extra_members`, so any extra members must begin with one.
    if (i != 0) text += ",";
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + extra_members + "}";
}

std::vector<Entry> numbered_entries(std::size_t count) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) entries.push_back({"k" + std::to_string(i), Value(static_cast<int>(i))});
  return entries;
}

struct DuplicateKeyCase {
  const char* name;
  std::string text;
  std::vector<Entry> expected;
};

std::vector<DuplicateKeyCase> duplicate_key_cases() {
  // In the expected result, k5 keeps its first position (index 5) but takes its last value "last",
  // and k50 becomes true. No members are added.
  std::vector<Entry> large_with_repeats = numbered_entries(100);
  large_with_repeats[5].value = Value("last");
  large_with_repeats[50].value = Value(true);
  return {
      {"KeepsInsertionOrder", R"({"b":1,"a":2,"c":3})", {{"b", 1}, {"a", 2}, {"c", 3}}},
      {"FirstPositionLastValue", R"({"a":1,"b":2,"a":3})", {{"a", 3}, {"b", 2}}},
      {"ThreeOccurrences", R"({"a":1,"a":2,"a":3})", {{"a", 3}}},
      {"SeveralRepeatedKeys", R"({"x":1,"y":2,"x":3,"z":4,"y":5,"x":6})", {{"x", 6}, {"y", 5}, {"z", 4}}},
      {"RepeatedKeyWithContainerValue", R"({"a":[1],"b":0,"a":{"c":null}})",
       {{"a", object_value({{"c", nullptr}})}, {"b", 0}}},
      {"EqualPrefixesAreDistinct", R"({"a":1,"ab":2,"a\u0000":3})", {{"a", 1}, {"ab", 2}, {"a\0"s, 3}}},
      {"EscapedSpellingOfSameKey", R"({"A":1,"\u0041":2})", {{"A", 2}}},
      {"LargeWithoutRepeats", numbered_object(100, ""), numbered_entries(100)},
      {"LargeWithRepeats", numbered_object(100, R"(,"k5":"x","k50":true,"k5":"last")"), large_with_repeats},
  };
}

class JsonReaderDuplicateKeys : public ::testing::TestWithParam<DuplicateKeyCase> {};

TEST_P(JsonReaderDuplicateKeys, CollapsesToFirstPositionAndLastValue) {
  const DuplicateKeyCase& c = GetParam();
  const Value expected = object_value(c.expected);
  const std::optional<Value> parsed = parse_exact(c.text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, expected);

  // The same rule applies inside nested containers.
  const std::optional<Value> nested = parse_exact("[{\"outer\":" + c.text + "}]");
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested->as_array().at(0).as_object().find("outer"), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonReaderDuplicateKeys, ::testing::ValuesIn(duplicate_key_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Nesting

struct DepthCase {
  const char* name;
  std::string text;
  bool valid;
};

// Depth counts the open arrays and objects along one path: 127 is accepted and 128 rejected. "["
// wrapped around 126 objects is 127 levels. The million-level inputs, some unclosed, must be
// refused without crashing.
std::vector<DepthCase> depth_cases() {
  return {
      {"Arrays127", nested_arrays(127), true},
      {"Arrays128", nested_arrays(128), false},
      {"Objects127", nested_objects(127), true},
      {"Objects128", nested_objects(128), false},
      {"Mixed127", "[" + nested_objects(126) + "]", true},
      {"Mixed128", "{\"a\":" + nested_arrays(127) + "}", false},
      // Depth is counted along one path, not summed over siblings.
      {"ManyDeepSiblings", "[" + nested_arrays(126) + "," + nested_arrays(126) + "," + nested_objects(126) + "]",
       true},
      {"Arrays10000", nested_arrays(10'000), false},
      {"Arrays1000000", nested_arrays(1'000'000), false},
      {"UnclosedArrays1000000", std::string(1'000'000, '['), false},
      {"Objects1000000", nested_objects(1'000'000), false},
  };
}

class JsonReaderDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(JsonReaderDepth, RefusesNestingOf128AndMore) {
  const DepthCase& c = GetParam();
  const std::optional<Value> parsed = parse_exact(c.text);
  EXPECT_EQ(parsed.has_value(), c.valid);
  expect_same_verdict(c.text, parsed);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonReaderDepth, ::testing::ValuesIn(depth_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Whole values

TEST(JsonReaderValues, BuildsTheTree) {
  // The spaces around the object check leading and trailing whitespace on a whole document.
  const std::optional<Value> parsed = parse_exact(R"( {"name":"x","tags":["a",1,2.5,true,null],"n":{"m":-3}} )");
  ASSERT_TRUE(parsed);
  const Value expected = object_value({
      {"name", "x"},
      {"tags", Array{"a", 1, 2.5, true, nullptr}},
      {"n", object_value({{"m", -3}})},
  });
  EXPECT_EQ(*parsed, expected);
}

TEST(JsonReaderValues, ReadsOnlyTheGivenView) {
  // The view "[1]" cut from "[1]]" must parse, so the bracket beyond the view is never seen. The
  // view "tru" cut from "true" must fail, so matching a literal must not read past the view's end.
  const std::string buffer = "[1]]";
  EXPECT_TRUE(parse(std::string_view(buffer).substr(0, 3)));
  const std::string literal = "true";
  EXPECT_FALSE(parse(std::string_view(literal).substr(0, 3)));
  EXPECT_FALSE(validate(std::string_view(literal).substr(0, 3)));
}

}  // namespace
}  // namespace brevault_port::json
