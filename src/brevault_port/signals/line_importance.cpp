/*
 * Turns an importance category into a signal: each category has a fixed importance, every keyword
 * hit carries the same confidence, and no category yields the all-zero default signal.
 */
#include "brevault_port/signals/line_importance.h"

namespace brevault_port::signals {

namespace {

// Every keyword match is equally trustworthy; the category alone ranks it.
constexpr float kKeywordConfidence = 0.7f;

}  // namespace

float category_importance(ImportanceCategory category) {
  switch (category) {
    case ImportanceCategory::Error:
      return 0.95f;
    case ImportanceCategory::Warning:
      return 0.75f;
    case ImportanceCategory::Notable:
      return 0.6f;
    case ImportanceCategory::Security:
      return 0.85f;
    case ImportanceCategory::Markdown:
      return 0.45f;
  }
  // Reached only for a value outside the five named categories, which then ranks as unimportant.
  return 0.0f;
}

ImportanceSignal ImportanceSignal::of(std::optional<ImportanceCategory> category) {
  if (!category) return ImportanceSignal{};
  return ImportanceSignal{category_importance(*category), kKeywordConfidence, category};
}

LineImportanceDetector::~LineImportanceDetector() = default;

}  // namespace brevault_port::signals
