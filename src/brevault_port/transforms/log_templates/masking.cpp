#include "brevault_port/transforms/log_templates/masking.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace brevault_port::transforms::log_templates {

namespace {

// Quoted values longer than this are not looked for: an unmatched quote then
// costs a bounded look-ahead, not a scan of the rest of the word.
constexpr std::size_t kMaxQuotedBytes = 256;

// What the masking asks of a byte, looked up once per byte.
enum ByteClass : std::uint8_t {
  kSpace = 1,        // white space and control bytes
  kDelimiter = 2,    // ends a word without belonging to it
  kDigit = 4,
  kNumberLike = 8,   // may appear in a number-like word
  kPathSeparator = 16,
  kLetter = 32,
};

// Delimiters are copied as they are, so "f(x)" and "f(y)" keep their brackets.
constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c <= ' '; ++c) classes[c] |= kSpace;
  classes[0x7f] |= kSpace;
  for (const char c : std::string_view("()[]{}<>,;=\"'`")) classes[static_cast<unsigned char>(c)] |= kDelimiter;
  for (int c = '0'; c <= '9'; ++c) classes[c] |= kDigit | kNumberLike;
  for (int c = 'a'; c <= 'f'; ++c) classes[c] |= kNumberLike;
  for (int c = 'A'; c <= 'F'; ++c) classes[c] |= kNumberLike;
  for (const char c : std::string_view(".:-+_xXTZ")) classes[static_cast<unsigned char>(c)] |= kNumberLike;
  classes['/'] |= kPathSeparator;
  classes['\\'] |= kPathSeparator;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] |= kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= kLetter;
  return classes;
}();

std::uint8_t byte_class(char c) { return kByteClasses[static_cast<unsigned char>(c)]; }

bool is_space(char c) { return byte_class(c) & kSpace; }

bool is_digit(char c) { return byte_class(c) & kDigit; }

bool is_letter(char c) { return byte_class(c) & kLetter; }

bool is_delimiter(char c) { return byte_class(c) & kDelimiter; }

bool is_month_or_weekday(std::string_view word) {
  static constexpr std::array<std::string_view, 19> kNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                                              "Aug", "Sep", "Oct", "Nov", "Dec", "Mon", "Tue",
                                                              "Wed", "Thu", "Fri", "Sat", "Sun"};
  return word.size() == 3 && std::find(kNames.begin(), kNames.end(), word) != kNames.end();
}

void append_masked_word(std::string& out, std::string_view word) {
  // One pass gathers what the rules ask: any digit, any path separator, and
  // whether every byte may belong to a number.
  std::uint8_t any = 0;
  std::uint8_t all = 0xff;
  for (const char c : word) {
    any |= byte_class(c);
    all &= byte_class(c);
  }
  const bool has_digit = any & kDigit;
  if (word.size() > 1 && (any & kPathSeparator)) {
    out.append("<P>");
  } else if (has_digit && (all & kNumberLike)) {
    out.append("<N>");
  } else if (has_digit) {
    for (std::size_t i = 0; i < word.size();) {
      if (!is_digit(word[i])) {
        out.push_back(word[i++]);
        continue;
      }
      out.append("<N>");
      while (i < word.size() && is_digit(word[i])) ++i;
    }
  } else if (is_month_or_weekday(word)) {
    out.append("<T>");
  } else {
    out.append(word);
  }
}

// Where the quoted value opening at `open` ends (one past its closing
// quote), or npos. A value is one word: quoted text with white space is a
// message ("msg": "disk full on sda"), whose words are masked one by one. A
// quote directly after a letter or digit is an apostrophe ("don't"), not an
// opening.
std::size_t quoted_end(std::string_view line, std::size_t open) {
  if (open > 0 && (is_letter(line[open - 1]) || is_digit(line[open - 1]))) return std::string_view::npos;
  const char quote = line[open];
  const std::size_t limit = std::min(line.size(), open + 1 + kMaxQuotedBytes);
  for (std::size_t i = open + 1; i < limit && !is_space(line[i]); ++i) {
    if (line[i] == quote || (quote == '`' && line[i] == '\'')) return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string mask_line(std::string_view line) {
  line = line.substr(0, std::min(line.size(), kMaskedPrefixBytes));
  std::string out;
  out.reserve(line.size());
  bool pending_space = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (is_space(c)) {
      pending_space = !out.empty();
      ++i;
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    if (c == '"' || c == '\'' || c == '`') {
      if (const std::size_t end = quoted_end(line, i); end != std::string_view::npos) {
        out.append("<Q>");
        i = end;
        continue;
      }
    }
    if (is_delimiter(c)) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !is_space(line[end]) && !is_delimiter(line[end])) ++end;
    append_masked_word(out, line.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace brevault_port::transforms::log_templates
