// JSON reader: RFC 8259 text to `Value`.
//
// Accepts exactly one value with optional white space (space, tab, LF, CR)
// around it. Nesting of `kMaxNestingDepth` or more arrays/objects is refused,
// which keeps both the reader and the recursive writers far from the end of
// the C stack. Integers without fraction or exponent stay integers when they
// fit in 64 bits; every other number is a double, and a number too large for
// a double makes the document invalid.
#pragma once

#include <optional>
#include <string_view>

#include "brevault_port/json/value.h"

namespace brevault_port::json {

// The shallowest nesting that is refused: 127 levels are accepted.
inline constexpr unsigned kMaxNestingDepth = 128;

// The value of `text`, or nullopt when `text` is not one valid JSON document.
std::optional<Value> parse(std::string_view text);

// Same acceptance as `parse` without building anything: the kind of the
// top-level value, or nullopt when `text` is not one valid JSON document.
std::optional<Value::Kind> validate(std::string_view text);

}  // namespace brevault_port::json
