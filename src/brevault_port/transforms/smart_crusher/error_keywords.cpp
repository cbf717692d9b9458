/*
 * Reports whether text contains any error keyword by lowercasing it and running it through one
 * matcher built from the whole keyword list.
 */
#include "brevault_port/transforms/smart_crusher/error_keywords.h"

#include <string>

#include "brevault_port/text/multi_pattern.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::transforms::smart_crusher {

namespace {

// One pass over the text finds any of the keywords.
const text::MultiPatternMatcher& error_keyword_matcher() {
  // Built once, on the first call, and shared by every later call.
  static const text::MultiPatternMatcher matcher = text::MultiPatternMatcher::build_or_fatal(
      ERROR_KEYWORDS, text::MultiPatternOptions{}, "error-keyword automaton must build (static input)");
  return matcher;
}

}  // namespace

bool contains_error_keyword(std::string_view text) {
  // Lowercasing first lets the all-lowercase keywords match text in any case, such as "ERROR" or
  // "Fatal".
  return error_keyword_matcher().is_match(text::to_lowercase(text));
}

}  // namespace brevault_port::transforms::smart_crusher
