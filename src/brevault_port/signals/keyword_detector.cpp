/*
 * Decides a line's importance category from whole-word keyword hits. The built-in tables are
 * compiled once per process into three case-insensitive automata (error plus notable, warning,
 * security), each mapping a pattern index to its category. Detectors only hold references to these
 * shared automata. score runs error-and-notable first, then security or warning by context, then
 * markdown prefixes.
 */
#include "brevault_port/signals/keyword_detector.h"

#include <array>
#include <span>

namespace brevault_port::signals {

namespace {

constexpr std::array<std::string_view, 13> kErrorWords = {
    "error", "exception", "fail",  "failed", "failure", "fatal",   "critical",
    "crash", "panic",     "abort", "timeout", "denied", "rejected"};
constexpr std::array<std::string_view, 2> kWarningWords = {"warn", "warning"};
constexpr std::array<std::string_view, 8> kNotableWords = {"important", "note", "todo", "fixme",
                                                           "hack",      "xxx",  "bug",  "fix"};
constexpr std::array<std::string_view, 4> kSecurityWords = {"security", "auth", "password", "secret"};
constexpr std::array<std::string_view, 6> kMarkdownPrefixes = {"# ", "## ", "### ", "#### ", "**", "> "};

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char ascii_lowercase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_uppercase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Gives a letter only when every keyword starts with the same ASCII letter; a non-letter first
// byte, two initials or an empty list give none. Of the built-in groups only warning qualifies
// ('w'), since "security" and "auth" differ.
std::optional<char> shared_initial_letter(std::span<const std::string_view> keywords) {
  std::optional<char> initial;
  for (const std::string_view keyword : keywords) {
    const char first = ascii_lowercase(keyword.front());
    if (first < 'a' || first > 'z' || (initial && *initial != first)) return std::nullopt;
    initial = first;
  }
  return initial;
}

bool holds_letter(std::string_view line, char lowercase) {
  return line.find(lowercase) != std::string_view::npos ||
         line.find(ascii_uppercase(lowercase)) != std::string_view::npos;
}

// The byte before start and the byte at end (exclusive) are read only when they lie inside the
// line.
bool stands_alone(std::string_view line, const text::PatternMatch& match) {
  const bool bounded_before = match.start == 0 || !is_word_byte(line[match.start - 1]);
  const bool bounded_after = match.end == line.size() || !is_word_byte(line[match.end]);
  return bounded_before && bounded_after;
}

struct BuiltinAutomata {
  CategoryAutomaton error_and_notable;
  CategoryAutomaton warning;
  CategoryAutomaton security;
};

// A function-local static is initialized once, even under concurrent first calls, and lives for
// the whole process, so detectors' references to it stay valid.
const BuiltinAutomata& builtin_automata() {
  static const BuiltinAutomata automata = [] {
    const KeywordRegistry registry = KeywordRegistry::builtin();
    const std::array<KeywordGroup, 2> error_and_notable = {
        KeywordGroup{ImportanceCategory::Error, registry.error_words},
        KeywordGroup{ImportanceCategory::Notable, registry.notable_words}};
    const std::array<KeywordGroup, 1> warning = {KeywordGroup{ImportanceCategory::Warning, registry.warning_words}};
    const std::array<KeywordGroup, 1> security = {
        KeywordGroup{ImportanceCategory::Security, registry.security_words}};
    return BuiltinAutomata{CategoryAutomaton::build(error_and_notable), CategoryAutomaton::build(warning),
                           CategoryAutomaton::build(security)};
  }();
  return automata;
}

}  // namespace

// The spans point at the namespace-scope arrays above, which outlive every registry.
KeywordRegistry KeywordRegistry::builtin() {
  return KeywordRegistry{kErrorWords, kWarningWords, kNotableWords, kSecurityWords, kMarkdownPrefixes};
}

CategoryAutomaton CategoryAutomaton::build(std::span<const KeywordGroup> groups) {
  std::vector<std::string_view> keywords;
  std::vector<ImportanceCategory> categories;
  // Keywords and categories are pushed in step, so categories[i] is the category of pattern i.
  for (const KeywordGroup& group : groups) {
    for (const std::string_view keyword : group.keywords) {
      keywords.push_back(keyword);
      categories.push_back(group.category);
    }
  }
  text::MultiPatternMatcher matcher = text::MultiPatternMatcher::build_or_fatal(
      keywords, {text::MatchSemantics::LeftmostLongest, true}, "keyword automaton must build (static input)");
  // An empty keyword fails the build above, so every keyword has a first byte.
  const std::optional<char> initial = shared_initial_letter(keywords);
  return CategoryAutomaton(std::move(matcher), std::move(categories), initial);
}

std::optional<ImportanceCategory> CategoryAutomaton::first_word_match(std::string_view line) const {
  if (shared_initial_ && !holds_letter(line, *shared_initial_)) return std::nullopt;
  auto matches = matcher_.matches(line);
  // The loop goes on past a hit glued to word bytes. In "fixed, then failed", "fix" is rejected
  // because 'e' follows, and "failed" returns Error.
  while (const std::optional<text::PatternMatch> match = matches.next()) {
    if (stands_alone(line, *match)) return categories_[match->pattern];
  }
  return std::nullopt;
}

KeywordDetector::KeywordDetector()
    : registry_(KeywordRegistry::builtin()),
      error_and_notable_(builtin_automata().error_and_notable),
      warning_(builtin_automata().warning),
      security_(builtin_automata().security) {}

// Error and notable words are searched across the whole line first, so "warning: build failed"
// scores Error. SecurityAware never consults warning words, and prefixes are checked only when no
// keyword matched.
ImportanceSignal KeywordDetector::score(std::string_view line, ImportanceContext context) const {
  std::optional<ImportanceCategory> category = error_and_notable_.first_word_match(line);
  if (!category) {
    category = context == ImportanceContext::SecurityAware ? security_.first_word_match(line)
                                                           : warning_.first_word_match(line);
  }
  if (!category && context == ImportanceContext::MarkdownAware) {
    // Every prefix gives the same category, so the first hit ends the search.
    for (const std::string_view prefix : registry_.markdown_prefixes) {
      if (line.starts_with(prefix)) {
        category = ImportanceCategory::Markdown;
        break;
      }
    }
  }
  return ImportanceSignal::of(category);
}

}  // namespace brevault_port::signals
