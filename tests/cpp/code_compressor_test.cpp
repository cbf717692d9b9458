/*
 * Tests the code-aware compressor from its helpers up to the full compress_with path. The helpers
 * are the token estimate, the omitted-lines comment, docstring shortening, symbol importance and
 * per-definition line allowances. Parameterised cases pin exact outputs, while pass-through cases
 * pin when the input comes back unchanged and which language and confidence are then reported.
 * Sample files from the data folder must compress into code that parses, and compress_with_ast
 * must agree with compress. Deeply nested inputs check that parsing and rewriting finish,
 * returning either the input or code without syntax issues.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/code_compressor/code_compressor.h"
#include "brevault_port/transforms/code_compressor/structure.h"
#include "brevault_port/transforms/code_compressor/symbols.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"

namespace cc = brevault_port::transforms::code_compressor;

namespace {

using cc::CodeLanguage;

// Concatenates text times times after reserving the full size; zero times gives an empty string.
std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Enough copies of a statement to make a function worth shortening.
std::string padded_statements(std::string_view statement, std::size_t copies = 12) {
  return repeat(statement, copies);
}

// A Python function of `statements` one-line statements after its def line.
std::string python_function(std::string_view name, int statements) {
  std::string source = "def " + std::string(name) + "(records):\n";
  for (int i = 1; i <= statements; ++i) {
    source += "    value_" + std::to_string(i) + " = compute_" + std::to_string(i) + "(records, " +
              std::to_string(i) + ")\n";
  }
  return source;
}

// Uses the default config on every call; the context is empty by default, so no name gains from
// matching it.
cc::CodeCompressionResult compress(std::string_view content, std::optional<std::string_view> language,
                                   std::string_view context = "") {
  return cc::CodeAwareCompressor(cc::CodeCompressorConfig{}).compress_with(content, language, context);
}

// ---------------------------------------------------------------- token estimate

struct TokenCase {
  // tokens is the estimate expected for text.
  const char* name;
  std::string text;
  std::uint64_t tokens;
};

class CodeTokenEstimate : public testing::TestWithParam<TokenCase> {};

// The cases show characters divided by four and rounded down, counting characters rather than
// bytes. Nine two-byte characters give 9 / 4 = 2, not 18 / 4 = 4. Text that is all white space
// gives 0, although "  abcd  ", at eight characters, gives 2.
TEST_P(CodeTokenEstimate, IsCharactersOverFour) { EXPECT_EQ(cc::estimate_tokens(GetParam().text), GetParam().tokens); }

INSTANTIATE_TEST_SUITE_P(
    CodeTokenCases, CodeTokenEstimate,
    testing::Values(TokenCase{"empty", "", 0}, TokenCase{"white_space", " \n\t ", 0}, TokenCase{"three", "abc", 1},
                    TokenCase{"seven", "abcdefg", 1}, TokenCase{"eight", "abcdefgh", 2},
                    // Leading and trailing white space counts as characters.
                    TokenCase{"padded", "  abcd  ", 2},
                    // Nine two-byte characters are nine characters.
                    TokenCase{"multibyte", repeat("\xC3\xA9", 9), 2}, TokenCase{"long", std::string(399, 'x'), 99}),
    [](const testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- omitted comment

struct CommentCase {
  // callees is nullopt when the function's calls are unknown; the test then passes a null pointer.
  const char* name;
  std::string_view indent;
  std::string_view prefix;
  std::uint64_t omitted;
  std::optional<std::vector<std::string_view>> callees;
  std::string_view expected;
};

class CodeOmittedComment : public testing::TestWithParam<CommentCase> {};

TEST_P(CodeOmittedComment, SaysHowManyLinesAndWhichCallees) {
  const CommentCase& c = GetParam();
  // Passes the address of the vector when callees exist and nullptr otherwise, matching the
  // pointer parameter.
  EXPECT_EQ(cc::make_omitted_comment(c.indent, c.prefix, c.omitted, c.callees ? &*c.callees : nullptr), c.expected);
}

// Five callees are listed in full. With eight, the first five are written followed by "+3 more",
// which is 8 - 5. An empty list and a null pointer both leave out the calls part, and the count is
// written as "1 lines" without singular handling.
INSTANTIATE_TEST_SUITE_P(
    CodeCommentCases, CodeOmittedComment,
    testing::Values(
        CommentCase{"python", "    ", "#", 14, std::vector<std::string_view>{"load", "parse", "save"},
                    "    # [14 lines omitted; calls: load, parse, save]"},
        CommentCase{"more_than_five", "    ", "//", 40,
                    std::vector<std::string_view>{"alpha", "beta", "delta", "gamma", "omega", "sigma", "tau", "zeta"},
                    "    // [40 lines omitted; calls: alpha, beta, delta, gamma, omega +3 more]"},
        CommentCase{"exactly_five", "\t", "//", 2, std::vector<std::string_view>{"a", "b", "c", "d", "e"},
                    "\t// [2 lines omitted; calls: a, b, c, d, e]"},
        CommentCase{"no_callees", "  ", "//", 3, std::vector<std::string_view>{}, "  // [3 lines omitted]"},
        CommentCase{"unknown_function", "", "#", 1, std::nullopt, "# [1 lines omitted]"}),
    [](const testing::TestParamInfo<CommentCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- first docstring line

struct DocstringCase {
  // body_lines holds the lines from the docstring's opening line onward.
  const char* name;
  std::vector<std::string_view> body_lines;
  std::string_view expected;
};

class CodeFirstLineDocstring : public testing::TestWithParam<DocstringCase> {};

TEST_P(CodeFirstLineDocstring, ClosesTheDocstringOnItsFirstLine) {
  // Hands over the first body line together with the whole body and index 0, so the function can
  // look one line ahead for a summary.
  EXPECT_EQ(cc::first_line_docstring(GetParam().body_lines[0], GetParam().body_lines, 0), GetParam().expected);
}

// The summary is closed with the same quote style that opens it. A raw prefix is kept when the
// summary shares the opening line but dropped when the summary comes from the next line. A blank
// next line, or none at all, returns the opening line unchanged, and text without opening quotes
// gets a closing """ appended.
INSTANTIATE_TEST_SUITE_P(
    CodeDocstringCases, CodeFirstLineDocstring,
    testing::Values(
        DocstringCase{"double_quotes", {R"(    """Load the file.)", "    More."}, R"(    """Load the file.""")"},
        DocstringCase{"single_quotes", {"  '''Load it.", "  '''"}, "  '''Load it.'''"},
        DocstringCase{"raw", {R"(    r"""Match \d+ digits.)", "    \"\"\""}, R"(    r"""Match \d+ digits.""")"},
        DocstringCase{"summary_on_next_line", {R"(    """)", "    Fetch the rows.", "    \"\"\""},
                      R"(    """Fetch the rows.""")"},
        // A raw docstring's prefix is not written again when the summary
        // comes from the next line.
        DocstringCase{"raw_summary_on_next_line", {"    r'''", "    Fetch.'''"}, "    '''Fetch.'''"},
        DocstringCase{"nothing_to_summarize", {R"(    """)", "", "    \"\"\""}, R"(    """)"},
        DocstringCase{"last_line", {R"(    """)"}, R"(    """)"},
        DocstringCase{"no_opening_quotes", {"    Loose text"}, R"(    Loose text""")"}),
    [](const testing::TestParamInfo<DocstringCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- symbol analysis

cc::SymbolAnalysis analyze(std::string_view source, CodeLanguage language, std::string_view context = "") {
  const std::optional<cc::SyntaxTree> tree = cc::parse_code(source, language);
  return cc::analyze_symbol_importance(tree->root(), source, language, context);
}

// Converts the ordered pairs to a map so that scores compare without regard to order.
std::map<std::string, double> importance_by_name(const cc::SymbolAnalysis& analysis) {
  return {analysis.importance.begin(), analysis.importance.end()};
}

// Names are qualified with their enclosing class and listed in source order. Callee lists hold
// short names sorted alphabetically, so self.finish() appears as "finish". The class's list also
// contains "run", the name of one of its own methods.
TEST(CodeSymbolAnalysis, QualifiesNestedDefinitionsAndCollectsTheirCalls) {
  const std::string source =
      "class Job:\n"
      "    def run(self):\n"
      "        prepare()\n"
      "        self.finish()\n"
      "\n"
      "    def finish(self):\n"
      "        pass\n"
      "\n"
      "\n"
      "def prepare():\n"
      "    return 1\n";
  const cc::SymbolAnalysis analysis = analyze(source, CodeLanguage::Python);
  std::vector<std::string> names;
  for (const auto& [name, importance] : analysis.importance) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Job", "Job.run", "Job.finish", "prepare"}));
  ASSERT_EQ(analysis.calls.size(), 4u);
  EXPECT_EQ(analysis.calls[0].second, (std::vector<std::string_view>{"finish", "prepare", "run"}));
  EXPECT_EQ(analysis.calls[1].second, (std::vector<std::string_view>{"finish", "prepare"}));
  EXPECT_EQ(analysis.short_names.at("Job.run"), "run");
  EXPECT_EQ(analysis.body_lines.at("Job"), 5u);
  EXPECT_EQ(analysis.body_lines.at("Job.finish"), 1u);
}

// With only one definition there is nothing to rank it against, and its importance is 0.5.
TEST(CodeSymbolAnalysis, ALoneDefinitionHasMiddleImportance) {
  const cc::SymbolAnalysis analysis = analyze(python_function("process", 3), CodeLanguage::Python);
  ASSERT_EQ(analysis.importance.size(), 1u);
  EXPECT_EQ(analysis.importance[0].second, 0.5);
}

// A C function's name sits inside its declarator, so no name is found here and the analysis comes
// back empty.
TEST(CodeSymbolAnalysis, DefinitionsWithoutNamesAreNotAnalysed) {
  // C functions are named inside their declarator.
  EXPECT_TRUE(analyze("int main(void) {\n  return 0;\n}\n", CodeLanguage::C).importance.empty());
}

struct ScoreCase {
  const char* name;
  CodeLanguage language;
  std::string source;
  std::string context;
  std::map<std::string, double> importance;
};

class CodeSymbolScores : public testing::TestWithParam<ScoreCase> {};

// Checks the full name-to-score map for each case, including definitions that score 0.
TEST_P(CodeSymbolScores, RankTheDefinitions) {
  EXPECT_EQ(importance_by_name(analyze(GetParam().source, GetParam().language, GetParam().context)),
            GetParam().importance);
}

// Raw scores are scaled so the lowest becomes 0 and the highest 1, then rounded to three places.
// In "callees" the raw values are main 2 × 0.5 = 1, helper 0.5 + 1 = 1.5 and other 2, so helper
// lands at (1.5 - 1) / (2 - 1) = 0.5. In "rounded", b sits a third of the way from _c to a.
// Context matching needs four characters: "load" is found inside "preload", but "run" is not
// matched in "rerun".
INSTANTIATE_TEST_SUITE_P(
    CodeScoreCases, CodeSymbolScores,
    testing::Values(
        ScoreCase{"context_word", CodeLanguage::Python, "def load_config():\n    pass\n\ndef save():\n    pass\n",
                  "Why does load_config fail?", {{"load_config", 1.0}, {"save", 0.0}}},
        // Four characters or more match anywhere in the context.
        ScoreCase{"context_substring", CodeLanguage::Python, "def load():\n    pass\n\ndef run():\n    pass\n",
                  "preload and rerun", {{"load", 1.0}, {"run", 0.0}}},
        // References from elsewhere count, one per mention.
        ScoreCase{"references", CodeLanguage::Python,
                  "def a():\n    pass\n\ndef b():\n    pass\n\nx = a\ny = a\nz = b\n", "",
                  {{"a", 1.0}, {"b", 0.0}}},
        // 0.5 per callee, 1 per reference: main 2 callees; helper 1 callee
        // and 1 reference; other 2 references.
        ScoreCase{"callees", CodeLanguage::Python,
                  "def main():\n    helper()\n    other()\n\ndef helper():\n    other()\n\n"
                  "def other():\n    pass\n",
                  "",
                  {{"main", 0.0}, {"helper", 0.5}, {"other", 1.0}}},
        ScoreCase{"private", CodeLanguage::Python, "def public():\n    pass\n\ndef _private():\n    pass\n", "",
                  {{"public", 1.0}, {"_private", 0.0}}},
        // A dunder method scores 2 although it starts with "_"; the class
        // scores 1 for its two callees and 1 for its name.
        ScoreCase{"dunder", CodeLanguage::Python,
                  "class A:\n    def __init__(self):\n        pass\n\n    def _hidden(self):\n        pass\n", "",
                  {{"A", 1.0}, {"A.__init__", 1.0}, {"A._hidden", 0.0}}},
        ScoreCase{"go_exported", CodeLanguage::Go,
                  "package p\n\nfunc Open() {\n}\n\nfunc close() {\n}\n\nfunc _x() {\n}\n", "",
                  {{"Open", 1.0}, {"close", 0.0}, {"_x", 0.0}}},
        ScoreCase{"rounded", CodeLanguage::Python,
                  "def a():\n    pass\n\ndef b():\n    pass\n\ndef _c():\n    pass\n\nx = a\nx = a\n", "",
                  {{"a", 1.0}, {"b", 0.333}, {"_c", 0.0}}}),
    [](const testing::TestParamInfo<ScoreCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- allowances

TEST(CodeAllowances, ShareTheBudgetLeftAfterTheLinesOutsideBodies) {
  // 20 lines, 18 of them body lines: 0.2 * 20 - 2 = 2 lines for the one
  // function.
  const std::string source = python_function("process", 19);
  // The first parse only feeds the analysis; the allowances are computed from the analysis and the
  // source.
  const std::optional<cc::SyntaxTree> tree = cc::parse_code(source, CodeLanguage::Python);
  const cc::SymbolAnalysis analysis = cc::analyze_symbol_importance(tree->root(), source, CodeLanguage::Python, "");
  // 0.2 is the share of the source's lines to keep; the result maps each definition name to the
  // body lines it may keep.
  const cc::Allowances allowances = cc::compute_allowances(analysis, source, 0.2);
  EXPECT_EQ(allowances, (cc::Allowances{{"process", 2}}));
}

TEST(CodeAllowances, GoByImportanceAndReachShortNames) {
  // A class of 3 body lines and a method with 1, next to a long function
  // the context names.
  std::string source = "class Job:\n    def run(self):\n        return 1\n\n\n";
  source += python_function("load", 40);
  const std::optional<cc::SyntaxTree> tree = cc::parse_code(source, CodeLanguage::Python);
  const cc::SymbolAnalysis analysis =
      cc::analyze_symbol_importance(tree->root(), source, CodeLanguage::Python, "load");
  // The analysis gets the context "load", which makes load the most important definition.
  const cc::Allowances allowances = cc::compute_allowances(analysis, source, 0.2);
  // T = 46, B = 1 + 1 + 39: budget 0.2 * 46 - 5 = 4.2. Importance 0.167,
  // 0 and 1 give weights 0.167 * 1, 0.05 * 1 (the floor) and 1 * 39.
  EXPECT_EQ(allowances.at("load"), 4);
  EXPECT_EQ(allowances.at("Job"), 0);
  EXPECT_EQ(allowances.at("Job.run"), 0);
  // The short name "run" has its own entry beside "Job.run", so lookups by either form find an
  // allowance.
  EXPECT_EQ(allowances.at("run"), 0);
}

TEST(CodeAllowances, NoneWithoutDefinitions) {
  // An empty analysis has no definitions to share a budget among, whatever the source holds.
  EXPECT_TRUE(cc::compute_allowances(cc::SymbolAnalysis{}, "x = 1\n", 0.2).empty());
}

// ---------------------------------------------------------------- compress_with

TEST(CodeCompressWith, ShortensALongFunctionToItsAllowance) {
  // The allowance of 2 from the matching allowance test keeps value_1 and value_2. The other 17
  // lines become one comment, followed by a pass that keeps the body valid, and the output ends
  // without a newline.
  const std::string source = python_function("process", 19);
  const cc::CodeCompressionResult result = compress(source, "python");
  EXPECT_EQ(result.compressed,
            "def process(records):\n"
            "    value_1 = compute_1(records, 1)\n"
            "    value_2 = compute_2(records, 2)\n"
            "    # [17 lines omitted]\n"
            "    pass");
  EXPECT_EQ(result.language, CodeLanguage::Python);
  EXPECT_EQ(result.language_confidence, 1.0);
  EXPECT_EQ(result.input_tokens, cc::estimate_tokens(source));
  EXPECT_EQ(result.output_tokens, cc::estimate_tokens(result.compressed));
  // The ratio is output tokens over input tokens, both taken from estimate_tokens.
  EXPECT_DOUBLE_EQ(result.compression_ratio,
                   static_cast<double>(result.output_tokens) / static_cast<double>(result.input_tokens));
  EXPECT_TRUE(result.syntax_valid);
  EXPECT_EQ(result.compressed_bodies, 0u);
}

// With analysis off, the large function keeps five statements and omits 14. The six-statement
// function is left whole.
TEST(CodeCompressWith, WithoutSymbolAnalysisEveryFunctionKeepsTheMaximum) {
  cc::CodeCompressorConfig config;
  config.analyze_symbols = false;
  const std::string short_function = python_function("small", 6);
  const std::string source = short_function + "\n\n" + python_function("large", 19);
  const cc::CodeCompressionResult result = cc::CodeAwareCompressor(config).compress_with(source, "python", "");
  EXPECT_EQ(result.compressed, short_function +
                                   "def large(records):\n"
                                   "    value_1 = compute_1(records, 1)\n"
                                   "    value_2 = compute_2(records, 2)\n"
                                   "    value_3 = compute_3(records, 3)\n"
                                   "    value_4 = compute_4(records, 4)\n"
                                   "    value_5 = compute_5(records, 5)\n"
                                   "    # [14 lines omitted]\n"
                                   "    pass");
}

TEST(CodeCompressWith, TheConfiguredLanguageServesWhenTheCallerNamesNone) {
  cc::CodeCompressorConfig config;
  // A capitalised name is accepted here; this setting only serves when compress_with receives no
  // language.
  config.language = "Python";
  const cc::CodeCompressionResult result =
      cc::CodeAwareCompressor(config).compress_with(python_function("process", 19), std::nullopt, "");
  EXPECT_EQ(result.language, CodeLanguage::Python);
  EXPECT_EQ(result.language_confidence, 1.0);
}

TEST(CodeCompressWith, DetectionGivesItsConfidence) {
  // With neither the caller nor the config naming a language, detection picks Python with full
  // confidence and the body is shortened.
  const cc::CodeCompressionResult result = compress(python_function("process", 19), std::nullopt);
  EXPECT_EQ(result.language, CodeLanguage::Python);
  EXPECT_EQ(result.language_confidence, 1.0);
  EXPECT_NE(result.compressed, python_function("process", 19));
}

struct PassCase {
  // reported and confidence are the language and confidence expected in the pass-through result.
  const char* name;
  std::string content;
  std::optional<std::string_view> language;
  CodeLanguage reported;
  double confidence;
};

class CodePassThrough : public testing::TestWithParam<PassCase> {};

// A pass-through result echoes the input, keeps equal token counts and reports a ratio of exactly
// 1.
TEST_P(CodePassThrough, ReturnsTheInputUnchanged) {
  const cc::CodeCompressionResult result = compress(GetParam().content, GetParam().language);
  EXPECT_EQ(result.compressed, GetParam().content);
  EXPECT_EQ(result.input_text, GetParam().content);
  EXPECT_EQ(result.language, GetParam().reported);
  EXPECT_EQ(result.language_confidence, GetParam().confidence);
  EXPECT_EQ(result.compression_ratio, 1.0);
  EXPECT_EQ(result.output_tokens, result.input_tokens);
  EXPECT_TRUE(result.syntax_valid);
}

// Thirty statements of six lines after a one-line first statement: the
// shortened function keeps under 5 % of the tokens.
std::string mostly_omitted_function() {
  // The first statement is one line, and each of the thirty register calls spans six lines of long
  // arguments.
  std::string source = "def build(rows):\n    total = 0\n";
  for (int i = 0; i < 30; ++i) {
    source += "    register(\n        rows,\n        'a rather long argument text number " + std::to_string(i) +
              "',\n        'another long argument that pads the statement',\n        'and one more',\n    )\n";
  }
  return source;
}

// "too_few_tokens" is 6 + 393 = 399 characters, 99 tokens by the estimate. "py" and "unknown" do
// not resolve to a language, so they report Unknown with 0 confidence, as do blank and undetected
// input. The last two cases resolve Python first and are rejected only afterwards, so they report
// Python with confidence 1.
INSTANTIATE_TEST_SUITE_P(
    CodePassThroughCases, CodePassThrough,
    testing::Values(
        PassCase{"blank", " \n\t\n", "python", CodeLanguage::Unknown, 0.0},
        PassCase{"too_few_tokens", "x = 1\n" + std::string(393, '#'), "python", CodeLanguage::Unknown, 0.0},
        PassCase{"abbreviated_name", python_function("process", 19), "py", CodeLanguage::Unknown, 0.0},
        PassCase{"named_unknown", python_function("process", 19), "unknown", CodeLanguage::Unknown, 0.0},
        PassCase{"undetected", repeat("Nothing here looks like code at all.\n", 20), std::nullopt,
                 CodeLanguage::Unknown, 0.0},
        PassCase{"output_below_five_percent", mostly_omitted_function(), "python", CodeLanguage::Python, 1.0},
        // The function is written into the functions group with its
        // indentation, which does not parse.
        PassCase{"nested_indentation",
                 "if FEATURE:\n    def handler(event):\n" + padded_statements("        event = enrich(event)\n", 30) +
                     "    register(handler)\n",
                 "python", CodeLanguage::Python, 1.0}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- written twice

struct TwiceCase {
  const char* name;
  CodeLanguage language;
  std::string source;
};

class CodeWrittenTwice : public testing::TestWithParam<TwiceCase> {};

// A top-level node that is not a definition but holds one would be written
// whole after its definitions were written into their groups.
TEST_P(CodeWrittenTwice, PassesThroughWithTheResolvedLanguage) {
  EXPECT_EQ(cc::compress_with_ast(cc::CodeCompressorConfig{}, GetParam().source, GetParam().language, ""),
            std::nullopt);
  const cc::CodeCompressionResult result = compress(GetParam().source, cc::language_name(GetParam().language));
  EXPECT_EQ(result.compressed, GetParam().source);
  EXPECT_EQ(result.language, GetParam().language);
  EXPECT_EQ(result.language_confidence, 1.0);
}

// A 15-line C++ function: the header, 12 assignments, the return and the closing brace.
std::string long_cpp_function(std::string_view name) {
  std::string body = "int " + std::string(name) + "(int x) {\n";
  for (int i = 0; i < 12; ++i) body += "  x = x * 3 + " + std::to_string(i) + ";\n";
  return body + "  return x;\n}\n";
}

// Each case wraps definitions inside a top-level construct that is not itself a definition: a
// namespace, a try/except, or an object literal.
INSTANTIATE_TEST_SUITE_P(
    CodeWrittenTwiceCases, CodeWrittenTwice,
    testing::Values(
        // Without the check this output parses: both copies are valid C++.
        TwiceCase{"cpp_namespace", CodeLanguage::Cpp,
                  "#include <cstdio>\n\nnamespace util {\n\n" + long_cpp_function("scale") + "\n" +
                      long_cpp_function("shift") + "\n}  // namespace util\n"},
        TwiceCase{"python_guarded_import", CodeLanguage::Python,
                  "try:\n    import ujson as json\nexcept ImportError:\n    import json\n\n\n" +
                      python_function("encode", 19)},
        TwiceCase{"javascript_object_methods", CodeLanguage::JavaScript, [] {
                    std::string source = "const api = {\n  fetchAll(url) {\n";
                    source += padded_statements("    url = rewrite(url);\n", 30);
                    return source + "  },\n};\n\nmodule.exports = api;\n";
                  }()}),
    [](const testing::TestParamInfo<TwiceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- sample files

const std::filesystem::path& samples_folder() {
  static const std::filesystem::path folder =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "code_samples";
  return folder;
}

// at throws for any other extension, so every file in the samples folder needs one of these eight.
CodeLanguage language_of(const std::filesystem::path& file) {
  static const std::map<std::string, CodeLanguage> by_extension = {
      {".py", CodeLanguage::Python}, {".js", CodeLanguage::JavaScript}, {".ts", CodeLanguage::TypeScript},
      {".go", CodeLanguage::Go},     {".rs", CodeLanguage::Rust},       {".java", CodeLanguage::Java},
      {".c", CodeLanguage::C},       {".cpp", CodeLanguage::Cpp}};
  return by_extension.at(file.extension().string());
}

// directory_iterator yields entries in no fixed order, so the names are sorted to keep test
// parameters stable from run to run.
std::vector<std::string> sample_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(samples_folder())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode keeps every byte, line endings included, so the compressor sees the file exactly as
// stored.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

class CodeSampleFile : public testing::TestWithParam<std::string> {};

// The compressed text must differ from the source, parse without syntax issues, and equal what
// compress returns when given the language by name.
TEST_P(CodeSampleFile, ShortensIntoCodeThatParsesCleanly) {
  const std::filesystem::path file = samples_folder() / GetParam();
  const std::string source = read_file(file);
  const CodeLanguage language = language_of(file);
  const std::optional<std::string> compressed = cc::compress_with_ast(cc::CodeCompressorConfig{}, source, language, "");
  ASSERT_TRUE(compressed.has_value());
  EXPECT_NE(*compressed, source);
  const std::optional<cc::SyntaxTree> tree = cc::parse_code(*compressed, language);
  ASSERT_TRUE(tree.has_value());
  EXPECT_FALSE(cc::has_syntax_issues(tree->root())) << *compressed;
  EXPECT_EQ(compress(source, cc::language_name(language)).compressed, *compressed);
}

TEST_P(CodeSampleFile, IsDetected) {
  const std::filesystem::path file = samples_folder() / GetParam();
  EXPECT_EQ(cc::detect_language(read_file(file)).language, language_of(file));
}

// Dots are replaced because parameter names in test output may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(CodeSamples, CodeSampleFile, testing::ValuesIn(sample_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// ---------------------------------------------------------------- hostile input

struct HostileCase {
  const char* name;
  CodeLanguage language;
  std::string source;
};

class CodeHostileInput : public testing::TestWithParam<HostileCase> {};

// Deep nesting must not reach the C stack; the result is the input or code
// that parses.
TEST_P(CodeHostileInput, IsCompressedOrPassedThrough) {
  const cc::CodeCompressionResult result = compress(GetParam().source, cc::language_name(GetParam().language));
  if (result.compressed != GetParam().source) {
    const std::optional<cc::SyntaxTree> tree = cc::parse_code(result.compressed, GetParam().language);
    EXPECT_FALSE(cc::has_syntax_issues(tree->root()));
  }
}

// 100,000 levels of nesting in each hostile case.
constexpr std::size_t kDepth = 100'000;

// The cases nest parentheses, blocks, whole functions and brackets. The Rust case opens its
// parentheses and never closes them.
INSTANTIATE_TEST_SUITE_P(
    CodeHostileCases, CodeHostileInput,
    testing::Values(
        HostileCase{"python_parentheses", CodeLanguage::Python,
                    "def f():\n    x = " + repeat("(", kDepth) + "1" + repeat(")", kDepth) + "\n" +
                        padded_statements("    y = 1\n")},
        HostileCase{"javascript_blocks", CodeLanguage::JavaScript,
                    "function f() {\n" + repeat("{", kDepth) + repeat("}", kDepth) + "\n" +
                        padded_statements("  g();\n") + "}\n"},
        HostileCase{"javascript_nested_functions", CodeLanguage::JavaScript,
                    repeat("function a() {\n", kDepth) + repeat("}\n", kDepth)},
        HostileCase{"c_brackets", CodeLanguage::C,
                    "int f(void) {\n  return a" + repeat("[", kDepth) + "0" + repeat("]", kDepth) + ";\n" +
                        padded_statements("  g();\n") + "}\n"},
        HostileCase{"rust_unbalanced", CodeLanguage::Rust, "fn f() {\n" + repeat("(", kDepth) + "\n}\n"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
