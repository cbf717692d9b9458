// JSON recognition at bounded cost: one JSON document (object or array),
// JSON lines, or JSON lines of log events (go test -json, structured
// application logs), judged from the start of a document and from sampled
// lines, never from a parse of more than kFullParseBytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "brevault_port/routing/text_sample.h"

namespace brevault_port::routing {

enum class JsonShape { None, Document, Lines, LogEventLines };

// Documents up to this size are validated whole; a larger one is judged by
// its first kPrefixBytes (closed where a value ends) and its last byte.
inline constexpr std::size_t kFullParseBytes = 1024 * 1024;
inline constexpr std::size_t kPrefixBytes = 64 * 1024;

JsonShape json_shape(std::string_view text, const TextSample& sample);

// True when `prefix` is the start of a JSON object or array: cut after its
// last complete value and closed, it is valid JSON. Exposed for its tests.
bool is_json_container_prefix(std::string_view prefix);

}  // namespace brevault_port::routing
