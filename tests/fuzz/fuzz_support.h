// Helpers shared by the libFuzzer targets of this folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace brevault_fuzz {

// A property every input must keep; a broken one is a finding, reported as a
// crash with the input that broke it.
inline void require(bool condition) {
  if (!condition) std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Whether `bytes` is UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF). The components take text from Python strings, which always is,
// and match it with PCRE2 in UTF mode without checking again; the targets
// of those components skip other inputs.
inline bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    std::uint32_t code_point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next >> 6 != 0x2) return false;
      code_point = code_point << 6 | (next & 0x3F);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The pieces between "\n", without them.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

inline std::size_t count_lines(std::string_view text) {
  std::size_t count = 1;
  for (const char c : text) count += c == '\n';
  return count;
}

// Settings picked by the input's length, so that a seed stays the text it
// is (a valid document, a real log) while the mutations still reach every
// setting.
template <typename T, std::size_t N>
const T& pick(std::size_t size, const T (&choices)[N]) {
  return choices[size % N];
}

}  // namespace brevault_fuzz
