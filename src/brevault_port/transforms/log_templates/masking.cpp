#include "brevault_port/transforms/log_templates/masking.h"

#include <algorithm>
#include <array>

namespace brevault_port::transforms::log_templates {

namespace {

// Quoted values longer than this are not looked for: an unmatched quote then
// costs a bounded look-ahead, not a scan of the rest of the word.
constexpr std::size_t kMaxQuotedBytes = 256;

bool is_space(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes that end a word without belonging to it; they are copied as they
// are, so "f(x)" and "f(y)" keep their brackets.
bool is_delimiter(char c) {
  switch (c) {
    case '(': case ')': case '[': case ']': case '{': case '}': case '<': case '>':
    case ',': case ';': case '=': case '"': case '\'': case '`':
      return true;
    default:
      return false;
  }
}

bool is_number_like_byte(char c) {
  if (is_digit(c)) return true;
  const char lower = static_cast<char>(c | 0x20);
  if (lower >= 'a' && lower <= 'f') return true;
  switch (c) {
    case '.': case ':': case '-': case '+': case '_': case 'x': case 'X': case 'T': case 'Z':
      return true;
    default:
      return false;
  }
}

bool is_month_or_weekday(std::string_view word) {
  static constexpr std::array<std::string_view, 19> kNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                                              "Aug", "Sep", "Oct", "Nov", "Dec", "Mon", "Tue",
                                                              "Wed", "Thu", "Fri", "Sat", "Sun"};
  return word.size() == 3 && std::find(kNames.begin(), kNames.end(), word) != kNames.end();
}

void append_masked_word(std::string& out, std::string_view word) {
  const bool has_digit = std::any_of(word.begin(), word.end(), is_digit);
  if (word.size() > 1 && word.find_first_of("/\\") != std::string_view::npos) {
    out.append("<P>");
  } else if (has_digit && std::all_of(word.begin(), word.end(), is_number_like_byte)) {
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
