/*
 * Splits text at newlines in three ways and shortens overlong lines. for_each_newline reports each
 * newline position, and for_each_newline_piece turns those positions into pieces, the last one
 * included. newline_pieces and trimmed_nonblank_lines are built on those pieces. LineCursor reads
 * lazily with its own search and drops a "\r" before "\n". append_cut_line cuts a line on a UTF-8
 * boundary and notes how many bytes were left out.
 */
#include "brevault_port/text/lines.h"

#include <algorithm>
#include <bit>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brevault_port/text/unicode.h"

namespace brevault_port::text {

namespace {

// Calls `on_newline(position)` for every "\n" of `text`, in order.
template <typename OnNewline>
void for_each_newline(std::string_view text, OnNewline&& on_newline) {
  std::size_t pos = 0;
#if defined(__SSE2__)
  // Sixteen bytes compared at once; a line of a log is a few dozen bytes, so
  // this beats a library search call per line.
  const __m128i newlines = _mm_set1_epi8('\n');
  // Runs only while 16 whole bytes remain; pos is left at the first byte not yet scanned.
  for (; pos + 16 <= text.size(); pos += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    // Bit i is set when byte i is "\n"; clearing the lowest bit each time reports positions in
    // order. Example: newlines at bytes 2 and 9 give 0x204, reporting pos + 2 and then pos + 9.
    for (unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newlines))); found != 0;
         found &= found - 1) {
      on_newline(pos + static_cast<std::size_t>(std::countr_zero(found)));
    }
  }
#endif
  // Picks up where the 16-byte loop stopped. For example, for 20 bytes, bytes 16 to 19 are
  // searched here.
  for (std::size_t newline; (newline = text.find('\n', pos)) != std::string_view::npos; pos = newline + 1) {
    on_newline(newline);
  }
}

// Calls `visit` with every piece between "\n" characters, the last included.
template <typename Visit>
void for_each_newline_piece(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  for_each_newline(text, [&](std::size_t newline) {
    visit(text.substr(start, newline - start));
    start = newline + 1;
  });
  // Empty when the text ends in "\n", which gives n newlines n + 1 pieces.
  visit(text.substr(start));
}

}  // namespace

bool LineCursor::next(std::string_view& line) {
  // After a final "\n", rest_ is empty, so no empty last line is produced.
  if (rest_.empty()) return false;
  const std::size_t newline = rest_.find('\n');
  if (newline == std::string_view::npos) {
    line = rest_;
    rest_ = {};
    return true;
  }
  line = rest_.substr(0, newline);
  // Only a "\r" directly before "\n" is removed.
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

void append_cut_line(std::string& out, std::string_view line, std::size_t limit) {
  if (limit == 0 || line.size() <= limit) {
    out.append(line);
    return;
  }
  std::size_t kept = limit;
  while (kept > 0 && (static_cast<unsigned char>(line[kept]) & 0xC0) == 0x80) --kept;
  char digits[20];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, line.size() - kept);
  std::string note = "[... ";
  note.append(digits, end).append(" more bytes]");
  // Example: with 105 bytes and a limit of 100, the note "[... 5 more bytes]" is 18 bytes, longer
  // than the 5 bytes it replaces, so the whole line is kept.
  if (note.size() >= line.size() - kept) {
    out.append(line);
    return;
  }
  out.append(line.substr(0, kept)).append(note);
}

}  // namespace brevault_port::text
