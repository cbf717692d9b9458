// Content-type detection: tells which transformer suits a text by looking
// at its first lines and, as a last resort, parsing it as JSON.
#pragma once

#include <string_view>

namespace tolvane_native {

struct ContentClassification {
  std::string_view content_type;  // "text", "search", "diff", "log" or "json"
  double confidence;
};

ContentClassification classify_content(std::string_view text);

}  // namespace tolvane_native
