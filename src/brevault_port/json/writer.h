// JSON writers.
//
// `write_python_json_inner` imitates the text of Python's `json.dumps` with
// the matching options; the compact text used for item texts, sizes and
// hashes is that writer with compact separators and nothing else.
// Floating values use one number form everywhere (`write_number`).
#pragma once

#include <string>
#include <string_view>

#include "brevault_port/json/value.h"

namespace brevault_port::json {

struct WriteOptions {
  bool sort_keys = false;     // object keys in ascending byte order at every level
  bool compact = false;       // "," and ":" instead of ", " and ": "
  bool ensure_ascii = false;  // U+007F and above as \uXXXX escapes
};

// Appends the text of `value`.
void write_python_json_inner(const Value& value, std::string& out, const WriteOptions& options);

// Appends `text` (UTF-8) as one quoted JSON string.
void write_python_json_string(std::string_view text, std::string& out, bool ensure_ascii);

// Appends the compact text: no white space, keys in insertion order, non-ASCII
// characters as themselves.
void write_compact(const Value& value, std::string& out);
std::string to_compact(const Value& value);

// Appends the number form of a double: the shortest digits that read back to
// the same value; zero as "0.0" or "-0.0"; positional when the decimal
// exponent of the first digit is within -5..15 ("0.00001", "0.5",
// "1000000000000000.0"), else exponent form with a signed, unpadded exponent
// ("1e+16", "1.5e-7"). Non-finite values, which the reader never produces,
// as "null".
void write_number(double number, std::string& out);

}  // namespace brevault_port::json
