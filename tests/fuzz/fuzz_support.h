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
