// Line shapes: what one line of tool output looks like, judged from the line
// alone (at most its first few hundred bytes). The content rules count these
// shapes over a sample of lines to decide a text's kind.
#pragma once

#include <string_view>

namespace brevault_port::routing {

// Shapes of grep, ripgrep and git grep output.
enum class SearchShape {
  None,
  Match,         // "path:12:text"
  Context,       // "path-12-text", the -A/-B/-C context lines
  Separator,     // "--" between context groups
  FileMatch,     // "path/to/file.ext:text", grep without -n (weaker)
  HeadingPath,   // a path alone on its line, ripgrep's --heading
  HeadingBody,   // "12:text" or "12-text" under a heading path
  Diagnostic,    // "path:12:5: error: ...", a compiler or linter line
};

SearchShape search_shape(std::string_view line);

// False for lines that cannot have any search shape but None (the first
// word holds neither ":" nor "-", and the line is not a lone path or a
// numbered line): a cheap test that spares the patterns.
bool may_be_search_line(std::string_view line);

// Shapes of unified and combined diffs, git log -p, git show and
// git format-patch output.
enum class DiffShape {
  Other,
  Hunk,      // "@@ -1,3 +1,4 @@", "@@@ ... @@@"
  Header,    // "diff --git", "--- a", "+++ b", "index ...", modes, renames
  Meta,      // commit, Author, Date, From/Subject of a patch mail, stat lines
             // (those opening with a space read as Body: counted alike)
  Body,      // context, added, removed lines, or blank
};

DiffShape diff_shape(std::string_view line);

// A line carrying a mark of a log: a leading timestamp, a level word near
// the start, or a line that build tools, test runners, CI consoles and
// runtimes print (compiler diagnostics, test verdicts, stack frames, ...).
// Tries the hand-read common forms of log_line_forms.h first.
bool is_log_line(std::string_view line);

// is_log_line read by the patterns alone, without the common forms: those
// must never accept a line this rejects.
bool has_log_mark(std::string_view line);

// A line shaped like source code: a declaration or statement keyword at the
// start, a preprocessor directive, a comment opener, or a line ending in
// "{", "}" or ";".
bool is_code_line(std::string_view line);

}  // namespace brevault_port::routing
