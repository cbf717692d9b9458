#include "brevault_port/routing/diff_opening.h"

#include <algorithm>
#include <array>

#include "brevault_port/text/lines.h"

namespace brevault_port::routing {

namespace {

// The hunk header comes at most this many lines after the first one (a git
// header holds at most "diff", "similarity", two "rename" or "copy" lines,
// "index", "---" and "+++").
constexpr std::size_t kOpeningLines = 10;
// The lines are looked for in this many bytes at most, so that one huge
// line costs no more than a short one.
constexpr std::size_t kOpeningBytes = 8 * 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// At `pos`, one or more digits, optionally followed by "," and more digits:
// returns the position after them, or npos.
std::size_t skip_range(std::string_view line, std::size_t pos) {
  const auto digits_from = [&](std::size_t at) {
    std::size_t end = at;
    while (end < line.size() && is_digit(line[end])) ++end;
    return end;
  };
  std::size_t end = digits_from(pos);
  if (end == pos) return std::string_view::npos;
  if (end < line.size() && line[end] == ',') {
    const std::size_t more = digits_from(end + 1);
    if (more == end + 1) return std::string_view::npos;
    end = more;
  }
  return end;
}

// "diff --git a/x b/x", "diff --cc x", "diff -ru old/x new/x", "Index: x".
bool opens_file_header(std::string_view line) {
  return line.starts_with("diff --git ") || line.starts_with("diff --cc ") || line.starts_with("diff --combined ") ||
         (line.starts_with("diff -") && line.size() > 6 && line[6] != ' ') ||
         (line.starts_with("Index: ") && line.size() > 7 && line[7] != ' ');
}

// The lines git and Subversion put between a file header and its first hunk.
bool is_extended_header(std::string_view line) {
  static constexpr std::array<std::string_view, 12> kPrefixes = {
      "index ",      "new file mode ",    "deleted file mode ", "old mode ",  "new mode ", "similarity index ",
      "rename from ", "rename to ",       "copy from ",         "copy to ",   "dissimilarity index ",
      "====="};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view prefix) { return line.starts_with(prefix); });
}

bool names_file(std::string_view line, std::string_view marker) {
  return line.size() > marker.size() && line.starts_with(marker) && line[marker.size()] != ' ' &&
         line[marker.size()] != '\t';
}

// git format-patch's first line: the commit and a fixed date that says the
// line is a mailbox separator.
bool is_patch_mail_line(std::string_view line) {
  constexpr std::string_view kFrom = "From ";
  constexpr std::size_t kShaDigits = 40;
  constexpr std::string_view kMagicDate = " Mon Sep 17 00:00:00 2001";
  if (line.size() != kFrom.size() + kShaDigits + kMagicDate.size() || !line.starts_with(kFrom)) return false;
  const std::string_view sha = line.substr(kFrom.size(), kShaDigits);
  return std::all_of(sha.begin(), sha.end(), is_hex_digit) && line.ends_with(kMagicDate);
}

}  // namespace

bool is_hunk_header(std::string_view line) {
  std::size_t pos = line.starts_with("@@@ -") ? 5 : line.starts_with("@@ -") ? 4 : std::string_view::npos;
  if (pos == std::string_view::npos) return false;
  pos = skip_range(line, pos);
  if (pos == std::string_view::npos || pos >= line.size() || line[pos] != ' ') return false;
  return line.find("@@", pos + 1) != std::string_view::npos;
}

bool opens_as_diff(std::string_view text) {
  // One look at the first bytes spares every other text the line reading.
  if (text.empty() || (text[0] != 'd' && text[0] != 'I' && text[0] != '-' && text[0] != 'F')) return false;
  text::LineCursor cursor(text.substr(0, kOpeningBytes));
  std::string_view line;
  if (!cursor.next(line)) return false;
  if (is_patch_mail_line(line)) return true;
  const bool file_header = opens_file_header(line);
  if (!file_header && !names_file(line, "--- ")) return false;
  bool old_name = !file_header;
  bool new_name = false;
  for (std::size_t read = 1; read < kOpeningLines && cursor.next(line); ++read) {
    if (is_hunk_header(line)) return old_name && new_name;
    if (!old_name && names_file(line, "--- ")) {
      old_name = true;
    } else if (old_name && !new_name && names_file(line, "+++ ")) {
      new_name = true;
    } else if (old_name || !is_extended_header(line)) {
      return false;
    }
  }
  return false;
}

}  // namespace brevault_port::routing
