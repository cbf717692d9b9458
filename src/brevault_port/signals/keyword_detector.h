// The keyword detector: a line's importance is the category of the first
// keyword that stands in it as a whole word (ASCII case ignored), or of the
// markdown prefix it starts with.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brevault_port/signals/line_importance.h"
#include "brevault_port/text/multi_pattern.h"

namespace brevault_port::signals {

// The fixed keyword tables.
struct KeywordRegistry {
  std::span<const std::string_view> error_words;
  std::span<const std::string_view> warning_words;
  std::span<const std::string_view> notable_words;
  std::span<const std::string_view> security_words;
  // Compared byte for byte at the start of a line, in this order.
  std::span<const std::string_view> markdown_prefixes;

  static KeywordRegistry builtin();
};

struct KeywordGroup {
  ImportanceCategory category;
  std::span<const std::string_view> keywords;
};

// One automaton over the keywords of several categories, which remembers the
// category of each keyword.
class CategoryAutomaton {
 public:
  // Leftmost-longest and ASCII case-insensitive over the keywords of all
  // groups, in group order. Only built-in tables are passed in, so a failure
  // is a fatal internal error.
  static CategoryAutomaton build(std::span<const KeywordGroup> groups);

  // The category of the leftmost keyword that stands as a whole word: the
  // bytes around it are not ASCII letters, digits or underscores (bytes
  // outside ASCII count as boundaries). Where keywords start at the same
  // place the longest is tried, and a rejected one is skipped whole.
  std::optional<ImportanceCategory> first_word_match(std::string_view line) const;

 private:
  CategoryAutomaton(text::MultiPatternMatcher matcher, std::vector<ImportanceCategory> categories,
                    std::optional<char> shared_initial)
      : matcher_(std::move(matcher)), categories_(std::move(categories)), shared_initial_(shared_initial) {}

  text::MultiPatternMatcher matcher_;
  std::vector<ImportanceCategory> categories_;  // by pattern index
  // The lowercase letter every keyword starts with, if they share one: a
  // line without it in either case is passed over without running the
  // automaton.
  std::optional<char> shared_initial_;
};

// Error and notable words share one automaton, so the leftmost of them
// decides and either beats a warning or security word anywhere in the line.
// The automata are built once per process and shared by every detector.
class KeywordDetector final : public LineImportanceDetector {
 public:
  KeywordDetector();

  ImportanceSignal score(std::string_view line, ImportanceContext context) const override;

 private:
  KeywordRegistry registry_;
  const CategoryAutomaton& error_and_notable_;
  const CategoryAutomaton& warning_;
  const CategoryAutomaton& security_;
};

}  // namespace brevault_port::signals
