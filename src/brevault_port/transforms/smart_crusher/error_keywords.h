// The words that mark a JSON item as reporting a failure. Items that mention
// one survive crushing: the outlier detectors report them, and the crushers
// keep strings and keys that carry them.
#pragma once

#include <array>
#include <string_view>

namespace brevault_port::transforms::smart_crusher {

inline constexpr std::array<std::string_view, 12> ERROR_KEYWORDS = {
    "error", "exception", "failed", "failure", "critical", "fatal",
    "crash", "panic",     "abort",  "timeout", "denied",   "rejected"};

// Whether the text's full Unicode lowercase form contains one of
// `ERROR_KEYWORDS` anywhere, inside longer words included ("errors",
// "error_code").
bool contains_error_keyword(std::string_view text);

}  // namespace brevault_port::transforms::smart_crusher
