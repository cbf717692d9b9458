#include "brevault_port/text/lines.h"

#include <algorithm>

#include "brevault_port/text/unicode.h"

namespace brevault_port::text {

namespace {

// Calls `visit` with every piece between "\n" characters, the last included.
template <typename Visit>
void for_each_newline_piece(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      visit(text.substr(start));
      return;
    }
    visit(text.substr(start, newline - start));
    start = newline + 1;
  }
}

}  // namespace

bool LineCursor::next(std::string_view& line) {
  if (rest_.empty()) return false;
  const std::size_t newline = rest_.find('\n');
  if (newline == std::string_view::npos) {
    line = rest_;
    rest_ = {};
    return true;
  }
  line = rest_.substr(0, newline);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  rest_.remove_prefix(newline + 1);
  return true;
}

std::vector<std::string_view> reader_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  LineCursor cursor(text);
  for (std::string_view line; cursor.next(line);) lines.push_back(line);
  return lines;
}

std::vector<std::string_view> newline_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  for_each_newline_piece(text, [&pieces](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

std::vector<std::string_view> trimmed_nonblank_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_newline_piece(text, [&lines](std::string_view piece) {
    const std::string_view trimmed = trim(piece);
    if (!trimmed.empty()) lines.push_back(trimmed);
  });
  return lines;
}

}  // namespace brevault_port::text
