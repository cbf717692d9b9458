/*
 * Checks the language layer of the code compressor: names map back to languages, each parsed
 * language's grammar loads and knows every node kind its tables name, syntax errors are counted,
 * and language detection gives a language and a confidence. Detection is tested from outside only,
 * by its results on clean code, broken code, prose and a long prefix of non-ASCII text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/code_compressor/language.h"
#include "brevault_port/transforms/code_compressor/language_spec.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"

namespace cc = brevault_port::transforms::code_compressor;

namespace {

// The languages that have a grammar to check; Unknown is not among them, so the grammar suite
// never runs on it.
constexpr cc::CodeLanguage kParsedLanguages[] = {
    cc::CodeLanguage::Python, cc::CodeLanguage::JavaScript, cc::CodeLanguage::TypeScript, cc::CodeLanguage::Go,
    cc::CodeLanguage::Rust,   cc::CodeLanguage::Java,       cc::CodeLanguage::C,          cc::CodeLanguage::Cpp};

// Gives each instantiated grammar test the language's own name as its label.
std::string language_label(const testing::TestParamInfo<cc::CodeLanguage>& info) {
  return std::string(cc::language_name(info.param));
}

// ---------------------------------------------------------------- names

TEST(CodeLanguageNames, EveryNameResolvesToItsLanguage) {
  // Walks every enum value from 0 up to Unknown, so it relies on the values being contiguous from
  // 0 with Unknown last; each name must round-trip to its own language.
  for (int value = 0; value <= static_cast<int>(cc::CodeLanguage::Unknown); ++value) {
    const auto language = static_cast<cc::CodeLanguage>(value);
    EXPECT_EQ(cc::from_name(cc::language_name(language)), language) << cc::language_name(language);
  }
}

TEST(CodeLanguageNames, OnlyExactLowercaseNamesResolve) {
  // Case changes, common abbreviations, a leading space and the empty text must all fail to
  // resolve; only the exact lowercase name counts.
  for (const std::string_view name : {"Python", "PYTHON", "py", "js", "ts", "c++", "C", "golang", " python", ""}) {
    EXPECT_EQ(cc::from_name(name), std::nullopt) << name;
  }
}

// ---------------------------------------------------------------- grammars

class CodeGrammar : public testing::TestWithParam<cc::CodeLanguage> {};

TEST_P(CodeGrammar, IsAcceptedByTheRuntime) {
  // Parsing empty source is enough to show the runtime accepted the grammar; a refused grammar
  // gives no tree.
  const std::optional<cc::SyntaxTree> tree = cc::parse_code("", GetParam());
  EXPECT_TRUE(tree.has_value());
}

// The tables name grammar node kinds as texts; a kind the pinned grammar does
// not have would silently never match.
TEST_P(CodeGrammar, KnowsEveryKindTheTablesName) {
  // ts_language_symbol_for_name returns 0 for a name the grammar lacks, so each kind gathered
  // below must give a non-zero symbol.
  const TSLanguage* grammar = cc::grammar(GetParam());
  const cc::LanguageSpec& table = cc::language_spec(GetParam());
  std::vector<std::string_view> kinds;
  for (const cc::KindList* list :
       {&table.import_kinds, &table.function_kinds, &table.class_kinds, &table.type_kinds, &table.body_kinds}) {
    kinds.insert(kinds.end(), list->begin(), list->end());
  }
  // These two kinds are optional per language; only those present are checked.
  for (const auto& optional_kind : {table.decorated_kind, table.package_kind}) {
    if (optional_kind) kinds.push_back(*optional_kind);
  }
  // Kinds named outside the tables are added only for the languages that use them.
  if (GetParam() == cc::CodeLanguage::Python) {
    kinds.insert(kinds.end(), {cc::kDecoratorKind, cc::kStringKind, cc::kExpressionStatementKind});
  }
  if (GetParam() == cc::CodeLanguage::JavaScript || GetParam() == cc::CodeLanguage::TypeScript) {
    kinds.push_back(cc::kExportStatementKind);
  }
  kinds.push_back("identifier");
  for (const std::string_view kind : kinds) {
    // The length is passed explicitly because a string_view need not end in a null byte; the final
    // true looks the name up among named nodes.
    EXPECT_NE(ts_language_symbol_for_name(grammar, kind.data(), static_cast<std::uint32_t>(kind.size()), true), 0)
        << "the " << cc::language_name(GetParam()) << " grammar has no node kind \"" << kind << "\"";
  }
}

TEST_P(CodeGrammar, KnowsOneOfTheCommentKinds) {
  const TSLanguage* grammar = cc::grammar(GetParam());
  int known = 0;
  // The comment kinds are shared by every language, and each grammar only needs to know at least
  // one of them.
  for (const std::string_view kind : cc::kCommentKinds) {
    known += ts_language_symbol_for_name(grammar, kind.data(), static_cast<std::uint32_t>(kind.size()), true) != 0;
  }
  EXPECT_GE(known, 1) << cc::language_name(GetParam());
}

INSTANTIATE_TEST_SUITE_P(CodeLanguages, CodeGrammar, testing::ValuesIn(kParsedLanguages), language_label);

// ---------------------------------------------------------------- syntax issues

struct IssueCase {
  const char* name;
  cc::CodeLanguage language;
  std::string_view source;
  // Expected number of error and missing nodes in the tree.
  std::uint64_t errors;
};

class CodeSyntaxIssues : public testing::TestWithParam<IssueCase> {};

TEST_P(CodeSyntaxIssues, CountsErrorAndMissingNodes) {
  const std::optional<cc::SyntaxTree> tree = cc::parse_code(GetParam().source, GetParam().language);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(cc::count_error_nodes(tree->root()), GetParam().errors);
  // has_syntax_issues must agree with the count being non-zero.
  EXPECT_EQ(cc::has_syntax_issues(tree->root()), GetParam().errors > 0);
}

INSTANTIATE_TEST_SUITE_P(
    CodeSyntaxIssueCases, CodeSyntaxIssues,
    testing::Values(IssueCase{"clean", cc::CodeLanguage::Python, "def f(x):\n    return x\n", 0},
                    // The parser inserts the closing parenthesis as a
                    // missing node.
                    IssueCase{"missing_token", cc::CodeLanguage::C, "int f(void) { return g(1; }\n", 1},
                    IssueCase{"stray_token", cc::CodeLanguage::Go, "package p\n\nfunc f() { ) }\n", 1}),
    [](const testing::TestParamInfo<IssueCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- detection

TEST(CodeDetection, CleanCodeIsCertain) {
  const cc::LanguageDetection detection =
      cc::detect_language("package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfmt.Println(\"hi\")\n}\n");
  EXPECT_EQ(detection.language, cc::CodeLanguage::Go);
  // Clean code with no errors gets the full confidence of 1.0.
  EXPECT_DOUBLE_EQ(detection.confidence, 1.0);
}

TEST(CodeDetection, ErrorsLowerTheConfidenceDownToAFloor) {
  // Python signals, but two lines of code full of syntax errors.
  const cc::LanguageDetection detection = cc::detect_language("def broken(:\n    ]] ) = = (( ]]\n");
  EXPECT_EQ(detection.language, cc::CodeLanguage::Python);
  // The errors here would push the confidence lower, but it stops at the floor of 0.3.
  EXPECT_DOUBLE_EQ(detection.confidence, 0.3);
}

TEST(CodeDetection, ConfidenceIsOneLessErrorsPerLine) {
  // Six lines of code plus 94 filler lines make 100 lines, so the expected confidence is 1 minus
  // errors/100.
  std::string source = "def ok(x):\n    return x\n\n\ndef broken(:\n    pass\n";
  for (int i = 0; i < 94; ++i) source += "# filler comment line\n";
  const std::optional<cc::SyntaxTree> tree = cc::parse_code(source, cc::CodeLanguage::Python);
  // The error count comes from the same parser rather than being hard-coded; the assert keeps the
  // formula check from passing trivially at zero errors.
  const double errors = static_cast<double>(cc::count_error_nodes(tree->root()));
  ASSERT_GT(errors, 0);
  const cc::LanguageDetection detection = cc::detect_language(source);
  EXPECT_EQ(detection.language, cc::CodeLanguage::Python);
  EXPECT_DOUBLE_EQ(detection.confidence, 1.0 - errors / 100.0);
}

TEST(CodeDetection, TextWithoutSignalsIsUnknown) {
  const cc::LanguageDetection detection =
      cc::detect_language("The meeting moved to Thursday.\nPlease bring the quarterly figures.\n");
  EXPECT_EQ(detection.language, cc::CodeLanguage::Unknown);
  // Text with no code signals gets Unknown with confidence 0.
  EXPECT_DOUBLE_EQ(detection.confidence, 0.0);
}

TEST(CodeDetection, OnlyTheFirstFiveThousandCharactersAreSearchedForSignals) {
  // Multi-byte characters: the limit counts characters, not bytes.
  std::string source;
  // Each repeat is "é" and a space, 2 characters in 3 bytes; 2500 repeats make 5000 characters, so
  // "def f" begins only after the first 5000.
  for (int i = 0; i < 2500; ++i) source += "\xC3\xA9 ";
  source += "\ndef f(x):\n    return x\n";
  EXPECT_EQ(cc::detect_language(source).language, cc::CodeLanguage::Unknown);
  // Ten characters fewer in front bring "def f" into the first 5000.
  EXPECT_EQ(cc::detect_language(source.substr(15)).language, cc::CodeLanguage::Python);
}

}  // namespace
