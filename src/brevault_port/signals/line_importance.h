// Line-importance signals: how important one line of text is likely to be,
// judged by the first keyword it holds. Errors and failures rank highest,
// then security words, warnings, notes and to-do markers, then markdown
// structure. Transformers hold a detector through `LineImportanceDetector`
// so that another way of judging lines can stand in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevault_port::signals {

enum class ImportanceCategory : std::uint8_t { Error, Warning, Notable, Security, Markdown };

// Error 0.95, Warning 0.75, Notable 0.6, Security 0.85, Markdown 0.45.
float category_importance(ImportanceCategory category);

struct ImportanceSignal {
  float importance = 0.0f;
  float confidence = 0.0f;
  std::optional<ImportanceCategory> category;

  // The signal of a line whose first keyword belongs to `category`, or of a
  // line without keyword (all zero) when there is none.
  static ImportanceSignal of(std::optional<ImportanceCategory> category);
};

// Which tables are consulted after the error and notable words.
enum class ImportanceContext : std::uint8_t {
  MarkdownAware,  // warning words, then markdown prefixes
  Plain,          // warning words
  SecurityAware,  // security words
};

// Implementations are immutable after construction and safe to share
// between threads.
class LineImportanceDetector {
 public:
  virtual ~LineImportanceDetector();

  // Never fails: any line, the empty one included, yields a signal.
  virtual ImportanceSignal score(std::string_view line, ImportanceContext context) const = 0;
};

}  // namespace brevault_port::signals
