#include "brevault_port/json/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "brevault_port/text/ascii_bytes.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::json {
namespace {

// ---------------------------------------------------------------------------
// Numbers

template <class Integer>
void append_integer(Integer number, std::string& out) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

// The shortest round-trip digits of a positive finite double, without the
// point, and the decimal exponent of the first digit: 0.015 -> "15", -2.
struct ShortestDigits {
  char storage[17];  // a double never needs more than 17 significant digits
  std::size_t count = 0;
  int exponent = 0;

  std::string_view digits() const { return {storage, count}; }
};

ShortestDigits shortest_digits(double magnitude) {
  // The scientific form "d[.ddd]e±XX" carries exactly the shortest digits.
  char scientific[32];
  char* const end =
      std::to_chars(scientific, scientific + sizeof scientific, magnitude, std::chars_format::scientific).ptr;
  char* const e = std::find(scientific, end, 'e');
  ShortestDigits result;
  for (const char* p = scientific; p != e; ++p) {
    if (*p != '.') result.storage[result.count++] = *p;
  }
  const char* exponent_begin = e + 1;
  if (*exponent_begin == '+') ++exponent_begin;  // std::from_chars takes only '-'
  std::from_chars(exponent_begin, end, result.exponent);
  return result;
}

void append_positional(const ShortestDigits& number, std::string& out) {
  const std::string_view digits = number.digits();
  if (number.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-number.exponent - 1), '0');
    out += digits;
    return;
  }
  const auto integer_digits = static_cast<std::size_t>(number.exponent) + 1;
  if (digits.size() <= integer_digits) {
    out += digits;
    out.append(integer_digits - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, integer_digits);
    out += '.';
    out += digits.substr(integer_digits);
  }
}

void append_exponential(const ShortestDigits& number, std::string& out) {
  const std::string_view digits = number.digits();
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += number.exponent < 0 ? '-' : '+';
  append_integer(std::abs(number.exponent), out);
}

// ---------------------------------------------------------------------------
// Strings

void append_unicode_escape(char32_t unit, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

// Characters below U+0080 that cannot be written as themselves: quote,
// backslash, controls, and U+007F when escaping to ASCII.
void append_ascii_escape(char c, std::string& out) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: append_unicode_escape(static_cast<unsigned char>(c), out);
  }
}

// Above U+FFFF a code point becomes its UTF-16 surrogate pair, high first.
void append_non_ascii_escape(char32_t code_point, std::string& out) {
  if (code_point > 0xFFFF) {
    const char32_t offset = code_point - 0x10000;
    append_unicode_escape(0xD800 + (offset >> 10), out);
    append_unicode_escape(0xDC00 + (offset & 0x3FF), out);
  } else {
    append_unicode_escape(code_point, out);
  }
}

// Which bytes end a run of characters written as they are, one table per
// `ensure_ascii` setting: string writing is the hottest loop of every JSON
// output, and a table lookup beats the comparisons.
using EscapeTable = std::array<bool, 256>;

constexpr EscapeTable make_escape_table(bool ensure_ascii) {
  EscapeTable table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    table[byte] = byte < 0x20 || byte == '"' || byte == '\\' || (ensure_ascii && byte >= 0x7F);
  }
  return table;
}

constexpr EscapeTable kEscapesUtf8 = make_escape_table(false);
constexpr EscapeTable kEscapesAscii = make_escape_table(true);

bool needs_escape(char c, bool ensure_ascii) {
  const auto byte = static_cast<unsigned char>(c);
  return (ensure_ascii ? kEscapesAscii : kEscapesUtf8)[byte];
}

// The length of the run at the start of `text` that is written as it is:
// eight bytes per step, the rest through the table.
std::size_t plain_run_length(std::string_view text, bool ensure_ascii) {
  namespace bytes = text::ascii_bytes;
  std::size_t pos = 0;
  for (; pos + 8 <= text.size(); pos += 8) {
    const std::uint64_t word = bytes::load_le<std::uint64_t>(text.data() + pos);
    const std::uint64_t non_ascii = word & bytes::kHighBits;
    const std::uint64_t ascii = word & bytes::kLowBits;
    std::uint64_t escaped =
        bytes::in_range(ascii, 0, 0x1F) | bytes::equal_to(ascii, '"') | bytes::equal_to(ascii, '\\');
    if (ensure_ascii) escaped |= bytes::equal_to(ascii, 0x7F);
    // A byte at or above 0x80 matched above only by its low seven bits.
    escaped &= ~non_ascii;
    if (ensure_ascii) escaped |= non_ascii;
    if (escaped != 0) return pos + static_cast<std::size_t>(std::countr_zero(escaped)) / 8;
  }
  while (pos < text.size() && !needs_escape(text[pos], ensure_ascii)) ++pos;
  return pos;
}

// ---------------------------------------------------------------------------
// Values

class PythonStyleWriter {
 public:
  PythonStyleWriter(std::string& out, const WriteOptions& options)
      : out_(out),
        options_(options),
        item_separator_(options.compact ? "," : ", "),
        key_separator_(options.compact ? ":" : ": ") {}

  // Recursion depth follows the value's nesting, which the reader caps.
  void value(const Value& value) {
    switch (value.kind()) {
      case Value::Kind::Null: out_ += "null"; break;
      case Value::Kind::Bool: out_ += value.as_bool() ? "true" : "false"; break;
      case Value::Kind::Int: append_integer(value.as_int(), out_); break;
      case Value::Kind::UInt: append_integer(value.as_uint(), out_); break;
      case Value::Kind::Double: write_number(value.as_double(), out_); break;
      case Value::Kind::String: write_python_json_string(value.as_string(), out_, options_.ensure_ascii); break;
      case Value::Kind::Array: array(value.as_array()); break;
      case Value::Kind::Object: object(value.as_object()); break;
    }
  }

 private:
  void array(const Array& items) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i != 0) out_ += item_separator_;
      value(items[i]);
    }
    out_ += ']';
  }

  void object(const Object& object) {
    out_ += '{';
    if (options_.sort_keys) {
      const std::vector<const Member*> sorted = sorted_by_key(object);
      for (std::size_t i = 0; i < sorted.size(); ++i) member(*sorted[i], i == 0);
    } else {
      bool first = true;
      for (const Member& entry : object) {
        member(entry, first);
        first = false;
      }
    }
    out_ += '}';
  }

  void member(const Member& entry, bool first) {
    if (!first) out_ += item_separator_;
    write_python_json_string(entry.key, out_, options_.ensure_ascii);
    out_ += key_separator_;
    value(entry.value);
  }

  // std::string compares bytes as unsigned, which for UTF-8 is code point
  // order. Stable, so hand-built objects with a repeated key stay
  // deterministic.
  static std::vector<const Member*> sorted_by_key(const Object& object) {
    std::vector<const Member*> sorted;
    sorted.reserve(object.size());
    for (const Member& entry : object) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
    return sorted;
  }

  std::string& out_;
  const WriteOptions& options_;
  const std::string_view item_separator_;
  const std::string_view key_separator_;
};

}  // namespace

void write_number(double number, std::string& out) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  if (std::signbit(number)) out += '-';
  if (number == 0.0) {
    out += "0.0";
    return;
  }
  const ShortestDigits digits = shortest_digits(std::fabs(number));
  if (digits.exponent >= -5 && digits.exponent <= 15) {
    append_positional(digits, out);
  } else {
    append_exponential(digits, out);
  }
}

void write_python_json_string(std::string_view text, std::string& out, bool ensure_ascii) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t run = plain_run_length(text.substr(pos), ensure_ascii);
    out.append(text, pos, run);
    pos += run;
    if (pos == text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      append_ascii_escape(text[pos++], out);
    } else {
      // Malformed UTF-8 decodes to U+FFFD one byte at a time, so the output
      // stays ASCII whatever the input.
      append_non_ascii_escape(text::decode_utf8(text, pos), out);
    }
  }
  out += '"';
}

void write_python_json_inner(const Value& value, std::string& out, const WriteOptions& options) {
  PythonStyleWriter(out, options).value(value);
}

void write_compact(const Value& value, std::string& out) {
  write_python_json_inner(value, out, WriteOptions{.compact = true});
}

std::string to_compact(const Value& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

}  // namespace brevault_port::json
