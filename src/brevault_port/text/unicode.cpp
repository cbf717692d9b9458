#include "brevault_port/text/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "brevault_port/text/ascii_bytes.h"

namespace brevault_port::text {

namespace {

bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ICU counts lengths in int32_t; longer texts are mapped in slices that end
// on a code point boundary.
constexpr std::size_t kIcuSliceBytes = std::size_t{1} << 30;

std::size_t slice_end(std::string_view text, std::size_t start) {
  std::size_t end = std::min(text.size(), start + kIcuSliceBytes);
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

void append_icu_lowercase(std::string_view text, std::string& out) {
  icu::StringByteSink<std::string> sink(&out);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = slice_end(text, start);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0,
                              icu::StringPiece(text.data() + start, static_cast<int32_t>(end - start)),
                              sink, nullptr, status);
    start = end;
  }
}

// Whether the full lowercase form of `text` is the text with only its ASCII
// capitals lowered: it is well-formed UTF-8 and no character beyond ASCII
// has a lowercase mapping. Capital sigma has one, whose form depends on its
// neighbours, and in the root locale no other mapping depends on them, so a
// text that passes lowers character by character. Logs and search results
// hold such characters (check marks, typographic quotes, box drawing) on
// many lines, where ICU's case mapping costs far more than this scan.
bool lowercases_as_ascii(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto size = static_cast<std::int64_t>(text.size());
  for (std::int64_t pos = 0; pos < size;) {
    if (bytes[pos] < 0x80) {
      ++pos;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, pos, size, c);
    if (c < 0 || u_tolower(c) != c) return false;
  }
  return true;
}

}  // namespace

// Eight bytes at a time: every item of the sizer and many lines pass here.
void append_ascii_lowercase(std::string_view text, std::string& out) {
  namespace ab = ascii_bytes;
  const std::size_t begin = out.size();
  out.append(text);
  std::size_t pos = begin;
  for (; pos + 8 <= out.size(); pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, out.data() + pos, 8);
    // Bytes beyond ASCII are left out of the test and stay as they are.
    const std::uint64_t capitals = ab::in_range(word & ab::kLowBits, 'A', 'Z') & ~word;
    word |= capitals >> 2;  // 0x20 on the capitals
    std::memcpy(out.data() + pos, &word, 8);
  }
  for (; pos < out.size(); ++pos) {
    if (out[pos] >= 'A' && out[pos] <= 'Z') out[pos] = static_cast<char>(out[pos] + ('a' - 'A'));
  }
}

// Eight bytes at a time and without an early exit, so that it vectorises:
// the hot paths ask it of every line and item.
bool is_ascii(std::string_view text) {
  std::uint64_t any_bits = 0;
  std::size_t pos = 0;
  for (; pos + 8 <= text.size(); pos += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data() + pos, 8);
    any_bits |= bytes;
  }
  for (; pos < text.size(); ++pos) any_bits |= static_cast<unsigned char>(text[pos]);
  return (any_bits & ascii_bytes::kHighBits) == 0;
}

std::size_t first_invalid_utf8(std::string_view bytes) {
  // ICU reads lengths as int32_t: a longer text is checked in slices, which
  // may split a sequence only where the text itself is ill-formed.
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = slice_end(bytes, start);
    if (end == start) return start;  // a slice's worth of continuation bytes
    const char* data = bytes.data() + start;
    const auto length = static_cast<std::int32_t>(end - start);
    for (std::int32_t i = 0; i < length;) {
      // Most output is ASCII: eight bytes at a time.
      if (i + 8 <= length) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if ((word & ascii_bytes::kHighBits) == 0) {
          i += 8;
          continue;
        }
      }
      const std::int32_t at = i;
      UChar32 c;
      U8_NEXT(data, i, length, c);
      if (c < 0) return start + static_cast<std::size_t>(at);
    }
    start = end;
  }
  return std::string_view::npos;
}

void append_lowercase(std::string_view text, std::string& out) {
  if (is_ascii(text) || lowercases_as_ascii(text)) {
    append_ascii_lowercase(text, out);
  } else {
    append_icu_lowercase(text, out);
  }
}

std::string to_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lowercase(text, out);
  return out;
}

bool is_white_space(char32_t code_point) {
  if (code_point < 0x80) return is_ascii_white_space(static_cast<unsigned char>(code_point));
  return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

bool is_uppercase(char32_t code_point) {
  if (code_point < 0x80) return code_point >= 'A' && code_point <= 'Z';
  return u_isUUppercase(static_cast<UChar32>(code_point));
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(decode_utf8(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t pos = start;
    const char32_t code_point = decode_utf8(text, pos);
    if (pos != end || !is_white_space(code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t char_count(std::string_view text) {
  // Every code point has exactly one byte that is not a continuation byte.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length;
  char32_t code_point;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    ++pos;
    return kReplacementCharacter;
  }
  if (pos + length > text.size()) {
    ++pos;
    return kReplacementCharacter;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char continuation = byte(pos + i);
    if ((continuation & 0xC0) != 0x80) {
      ++pos;
      return kReplacementCharacter;
    }
    code_point = (code_point << 6) | (continuation & 0x3F);
  }
  static constexpr char32_t kMinimumForLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kMinimumForLength[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    ++pos;
    return kReplacementCharacter;
  }
  pos += length;
  return code_point;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace brevault_port::text
