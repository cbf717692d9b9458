// The three ways this system cuts text into lines. They differ on purpose:
// classification wants the lines a person sees, the line-oriented
// transformers want pieces that join back to the exact input, and search
// results want only the non-blank lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevault_port::text {

// Lines as a reader sees them: a line ends at "\n", a "\r" directly before
// that "\n" goes with it, and text after the last "\n" is a line only when it
// is not empty (so "" has no lines and a final "\n" adds no empty line).
// Reads lazily, so a caller that needs the first lines only pays for those.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}
  // Stores the next line in `line`; false when there is none.
  bool next(std::string_view& line);

 private:
  std::string_view rest_;
};

std::vector<std::string_view> reader_lines(std::string_view text);

// Pieces between "\n" characters: n newlines give n + 1 pieces (a final "\n"
// leaves an empty last piece) and a "\r" stays in its piece, so joining the
// pieces with "\n" gives the text back byte for byte.
std::vector<std::string_view> newline_pieces(std::string_view text);

// Pieces between "\n" characters with white space trimmed at both ends;
// pieces left empty are skipped.
std::vector<std::string_view> trimmed_nonblank_lines(std::string_view text);

// Appends `line`, or when it is longer than `limit` bytes (and `limit` is not
// 0) its first bytes up to a character boundary and a note of the rest,
// "[... N more bytes]", unless the note would be as long as the rest: a
// match or a changed line in minified or generated text.
void append_cut_line(std::string& out, std::string_view line, std::size_t limit);

}  // namespace brevault_port::text
