#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>

#include "brevault_port/signals/keyword_detector.h"

namespace signals = brevault_port::signals;

namespace {

using signals::ImportanceCategory;
using signals::ImportanceContext;

constexpr std::optional<ImportanceCategory> kNone = std::nullopt;
constexpr ImportanceCategory kError = ImportanceCategory::Error;
constexpr ImportanceCategory kWarning = ImportanceCategory::Warning;
constexpr ImportanceCategory kNotable = ImportanceCategory::Notable;
constexpr ImportanceCategory kSecurity = ImportanceCategory::Security;
constexpr ImportanceCategory kMarkdown = ImportanceCategory::Markdown;

struct CategoryCase {
  std::string_view line;
  std::optional<ImportanceCategory> markdown_aware;
  std::optional<ImportanceCategory> plain;
  std::optional<ImportanceCategory> security_aware;
};

void expect_categories(const CategoryCase& c) {
  const signals::KeywordDetector detector;
  EXPECT_EQ(detector.score(c.line, ImportanceContext::MarkdownAware).category, c.markdown_aware)
      << '"' << c.line << "\" markdown-aware";
  EXPECT_EQ(detector.score(c.line, ImportanceContext::Plain).category, c.plain) << '"' << c.line << "\" plain";
  EXPECT_EQ(detector.score(c.line, ImportanceContext::SecurityAware).category, c.security_aware)
      << '"' << c.line << "\" security-aware";
}

TEST(KeywordDetector, ContextsChooseWhichTablesFollowTheErrorAndNotableWords) {
  const CategoryCase cases[] = {
      {"ERROR: x", kError, kError, kError},
      {"note: fix later", kNotable, kNotable, kNotable},
      // The error words are consulted before the warning and security words,
      // wherever they stand in the line.
      {"warning: auth failed", kError, kError, kError},
      {"warning then timeout", kError, kError, kError},
      // Error and notable words share one automaton: the leftmost decides.
      {"note the error", kNotable, kNotable, kNotable},
      {"error in the note", kError, kError, kError},
      {"WARN config missing", kWarning, kWarning, kNone},
      {"password reset", kNone, kNone, kSecurity},
      {"the auth-token expired", kNone, kNone, kSecurity},
      // Warning words come before markdown prefixes.
      {"## warning signs", kWarning, kWarning, kNone},
      {"## auth", kMarkdown, kNone, kSecurity},
      {"# Title", kMarkdown, kNone, kNone},
      {"### Section", kMarkdown, kNone, kNone},
      {"#### Section", kMarkdown, kNone, kNone},
      {"**bold** start", kMarkdown, kNone, kNone},
      {"> quoted", kMarkdown, kNone, kNone},
      // Prefixes are exact and only count at the start of the line.
      {"#Title", kNone, kNone, kNone},
      {"##### Deep", kNone, kNone, kNone},
      {" # indented", kNone, kNone, kNone},
      {"*single", kNone, kNone, kNone},
      {"", kNone, kNone, kNone},
      {"all good here", kNone, kNone, kNone},
  };
  for (const CategoryCase& c : cases) expect_categories(c);
}

TEST(KeywordDetector, KeywordsCountOnlyAsWholeWords) {
  const CategoryCase cases[] = {
      {"Errors: 3", kNone, kNone, kNone},
      {"prefix_error", kNone, kNone, kNone},
      {"TypeError: bad", kNone, kNone, kNone},
      {"error2", kNone, kNone, kNone},
      {"5error", kNone, kNone, kNone},
      {"todo_list", kNone, kNone, kNone},
      {"authority", kNone, kNone, kNone},
      {"warnings", kNone, kNone, kNone},
      // Punctuation and bytes outside ASCII are boundaries.
      {"bug-fix", kNotable, kNotable, kNotable},
      {"(fatal)", kError, kError, kError},
      {"\xC3\xA9"
       "error\xC3\xA9",
       kError, kError, kError},
      // A rejected keyword does not end the search.
      {"TypeError: request timeout", kError, kError, kError},
      {"warnings and one warning", kWarning, kWarning, kNone},
      // ASCII letters in any case.
      {"FaTaL", kError, kError, kError},
      {"XXX marks it", kNotable, kNotable, kNotable},
  };
  for (const CategoryCase& c : cases) expect_categories(c);
}

TEST(KeywordDetector, LongestKeywordAtAPositionIsTheOneJudged) {
  const CategoryCase cases[] = {
      // "fail" would be followed by a letter; "failed" and "failure" stand.
      {"failed!", kError, kError, kError},
      {"Failure", kError, kError, kError},
      {"fixme: later", kNotable, kNotable, kNotable},
      {"warning: unused", kWarning, kWarning, kNone},
      // The longest keyword is rejected whole, not shortened to a shorter one.
      {"failures", kNone, kNone, kNone},
      {"failedly", kNone, kNone, kNone},
  };
  for (const CategoryCase& c : cases) expect_categories(c);
}

TEST(KeywordDetector, SignalCarriesTheCategoryImportanceAndFixedConfidence) {
  struct Case {
    std::string_view line;
    ImportanceContext context;
    float importance;
  };
  const Case cases[] = {
      {"fatal", ImportanceContext::Plain, 0.95f},
      {"warn", ImportanceContext::Plain, 0.75f},
      {"todo", ImportanceContext::Plain, 0.6f},
      {"secret", ImportanceContext::SecurityAware, 0.85f},
      {"# h", ImportanceContext::MarkdownAware, 0.45f},
  };
  // Held through the interface, the way transformers hold it.
  const std::unique_ptr<signals::LineImportanceDetector> detector = std::make_unique<signals::KeywordDetector>();
  for (const Case& c : cases) {
    const signals::ImportanceSignal signal = detector->score(c.line, c.context);
    EXPECT_EQ(signal.importance, c.importance) << c.line;
    EXPECT_EQ(signal.confidence, 0.7f) << c.line;
    ASSERT_TRUE(signal.category.has_value()) << c.line;
    EXPECT_EQ(signals::category_importance(*signal.category), c.importance) << c.line;
  }
  const signals::ImportanceSignal nothing = detector->score("plain words", ImportanceContext::MarkdownAware);
  EXPECT_EQ(nothing.importance, 0.0f);
  EXPECT_EQ(nothing.confidence, 0.0f);
  EXPECT_FALSE(nothing.category.has_value());
}

TEST(KeywordCategoryAutomaton, RecordsTheCategoryOfEachKeywordInGroupOrder) {
  constexpr std::string_view kRed[] = {"red", "crimson"};
  constexpr std::string_view kBlue[] = {"blue", "red"};  // "red" again: the first group keeps it
  const signals::KeywordGroup groups[] = {{ImportanceCategory::Security, kRed}, {ImportanceCategory::Notable, kBlue}};
  const signals::CategoryAutomaton automaton = signals::CategoryAutomaton::build(groups);
  EXPECT_EQ(automaton.first_word_match("deep BLUE sea"), kNotable);
  EXPECT_EQ(automaton.first_word_match("Crimson and blue"), kSecurity);
  EXPECT_EQ(automaton.first_word_match("red"), kSecurity);
  EXPECT_EQ(automaton.first_word_match("redblue"), kNone);
}

}  // namespace
