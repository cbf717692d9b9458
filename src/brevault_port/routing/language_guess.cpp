#include "brevault_port/routing/language_guess.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "brevault_port/routing/text_sample.h"
#include "brevault_port/text/regex.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"

namespace brevault_port::routing {

namespace {

namespace cc = transforms::code_compressor;
using cc::CodeLanguage;

// The scorer reads this much of the head; a trial parse reads less.
constexpr std::size_t kScoredBytes = 8 * 1024;
constexpr std::size_t kParsedBytes = 4 * 1024;
// The leader decides alone with this many points and this lead over the
// runner-up (a multiple of its points).
constexpr int kDecisivePoints = 6;
// Fewer points than this are stray words in prose, not code.
constexpr int kMinimumPoints = 5;
constexpr int kDecisiveLead = 2;

enum class Where {
  Opens,            // the line, less its indentation, opens with the token
  OpensEndsColon,   // ... and ends with ":"
  OpensEndsSemi,    // ... and ends with ";"
  OpensNoSemi,      // ... and does not end with ";"
  Holds,            // the token is anywhere in the line
};

struct Clue {
  CodeLanguage language;
  int points;
  Where where;
  std::string_view token;
};

using L = CodeLanguage;

// Clues of each language. TypeScript's own clues add to its share of the
// JavaScript ones (it is JavaScript with types); C and C++ are told apart
// afterwards by settle_language.
constexpr std::array kClues = {
    // Python
    Clue{L::Python, 3, Where::OpensEndsColon, "def "},
    Clue{L::Python, 3, Where::OpensEndsColon, "class "},
    Clue{L::Python, 3, Where::OpensEndsColon, "async def "},
    Clue{L::Python, 2, Where::OpensEndsColon, "elif "},
    Clue{L::Python, 2, Where::OpensEndsColon, "except"},
    Clue{L::Python, 2, Where::OpensEndsColon, "try"},
    Clue{L::Python, 1, Where::OpensEndsColon, "else"},
    Clue{L::Python, 1, Where::OpensEndsColon, "if "},
    Clue{L::Python, 1, Where::OpensEndsColon, "for "},
    Clue{L::Python, 1, Where::OpensEndsColon, "with "},
    Clue{L::Python, 3, Where::Opens, "from "},
    Clue{L::Python, 3, Where::Opens, "if __name__"},
    Clue{L::Python, 1, Where::Opens, "\"\"\""},
    Clue{L::Python, 1, Where::Holds, "self."},
    Clue{L::Python, 1, Where::Opens, "raise "},
    // Go
    Clue{L::Go, 4, Where::OpensNoSemi, "package "},
    Clue{L::Go, 3, Where::Opens, "func "},
    Clue{L::Go, 3, Where::Opens, "import ("},
    Clue{L::Go, 2, Where::Holds, ":= "},
    Clue{L::Go, 3, Where::Holds, "err != nil"},
    Clue{L::Go, 1, Where::Holds, "fmt."},
    // Rust
    Clue{L::Rust, 3, Where::Opens, "fn "},
    Clue{L::Rust, 3, Where::Opens, "pub fn "},
    Clue{L::Rust, 3, Where::Opens, "pub(crate) "},
    Clue{L::Rust, 3, Where::Opens, "impl"},
    Clue{L::Rust, 3, Where::Opens, "let mut "},
    Clue{L::Rust, 3, Where::Opens, "use std::"},
    Clue{L::Rust, 2, Where::Opens, "use "},
    Clue{L::Rust, 2, Where::Opens, "#["},
    Clue{L::Rust, 2, Where::Opens, "#!["},
    Clue{L::Rust, 2, Where::Opens, "pub struct "},
    Clue{L::Rust, 2, Where::Opens, "pub enum "},
    Clue{L::Rust, 2, Where::Opens, "mod "},
    Clue{L::Rust, 2, Where::Holds, "&self"},
    Clue{L::Rust, 2, Where::Holds, "&mut "},
    Clue{L::Rust, 1, Where::Opens, "///"},
    Clue{L::Rust, 1, Where::Opens, "//!"},
    // Java
    Clue{L::Java, 5, Where::OpensEndsSemi, "package "},
    Clue{L::Java, 4, Where::Opens, "import java."},
    Clue{L::Java, 4, Where::Opens, "import javax."},
    Clue{L::Java, 3, Where::Opens, "public class "},
    Clue{L::Java, 3, Where::Opens, "public final class "},
    Clue{L::Java, 3, Where::Opens, "public abstract class "},
    Clue{L::Java, 3, Where::Opens, "public interface "},
    Clue{L::Java, 3, Where::Opens, "@Override"},
    Clue{L::Java, 3, Where::Holds, "System.out."},
    Clue{L::Java, 2, Where::Holds, ") throws "},
    Clue{L::Java, 1, Where::Opens, "private final "},
    Clue{L::Java, 1, Where::Opens, "public static "},
    // C and C++ (settle_language tells them apart)
    Clue{L::C, 2, Where::Opens, "#include"},
    Clue{L::C, 2, Where::Opens, "#define "},
    Clue{L::C, 1, Where::Opens, "#if"},
    Clue{L::C, 1, Where::Opens, "#endif"},
    Clue{L::C, 2, Where::Opens, "typedef "},
    Clue{L::C, 1, Where::Opens, "static "},
    Clue{L::C, 1, Where::Opens, "extern "},
    Clue{L::C, 1, Where::Holds, "NULL"},
    Clue{L::C, 1, Where::Opens, "int "},
    Clue{L::C, 1, Where::Opens, "void "},
    Clue{L::C, 1, Where::Opens, "unsigned "},
    Clue{L::C, 1, Where::Opens, "const char "},
    Clue{L::C, 1, Where::Holds, "printf("},
    Clue{L::C, 1, Where::Holds, "sizeof("},
    Clue{L::C, 3, Where::Holds, "std::"},
    Clue{L::C, 3, Where::Opens, "namespace "},
    Clue{L::C, 3, Where::Opens, "template <"},
    Clue{L::C, 3, Where::Opens, "template<"},
    Clue{L::C, 3, Where::Opens, "public:"},
    Clue{L::C, 3, Where::Opens, "private:"},
    Clue{L::C, 2, Where::Holds, "nullptr"},
    // JavaScript (and TypeScript)
    Clue{L::JavaScript, 2, Where::Opens, "function "},
    Clue{L::JavaScript, 2, Where::Opens, "async function "},
    Clue{L::JavaScript, 2, Where::Opens, "export "},
    Clue{L::JavaScript, 1, Where::Opens, "const "},
    Clue{L::JavaScript, 1, Where::Opens, "let "},
    Clue{L::JavaScript, 2, Where::Opens, "var "},
    Clue{L::JavaScript, 3, Where::Holds, "require("},
    Clue{L::JavaScript, 3, Where::Opens, "module.exports"},
    Clue{L::JavaScript, 1, Where::Holds, "=> "},
    Clue{L::JavaScript, 1, Where::Holds, "console."},
    Clue{L::JavaScript, 1, Where::Holds, "===" },
    Clue{L::JavaScript, 2, Where::Opens, "'use strict'"},
    Clue{L::JavaScript, 2, Where::Opens, "\"use strict\""},
    // TypeScript's own
    Clue{L::TypeScript, 3, Where::Opens, "interface "},
    Clue{L::TypeScript, 3, Where::Opens, "export interface "},
    Clue{L::TypeScript, 3, Where::Opens, "type "},
    Clue{L::TypeScript, 3, Where::Opens, "export type "},
    Clue{L::TypeScript, 2, Where::Holds, ": string"},
    Clue{L::TypeScript, 2, Where::Holds, ": number"},
    Clue{L::TypeScript, 2, Where::Holds, ": boolean"},
    Clue{L::TypeScript, 2, Where::Holds, "): void"},
    Clue{L::TypeScript, 2, Where::Holds, "Promise<"},
    Clue{L::TypeScript, 2, Where::Holds, "readonly "},
    Clue{L::TypeScript, 2, Where::Holds, " as const"},
    Clue{L::TypeScript, 1, Where::Holds, ": any"},
};

constexpr std::size_t kLanguages = static_cast<std::size_t>(CodeLanguage::Unknown);
using Scores = std::array<int, kLanguages>;

// TypeScript needs this many points of its own clues to be more than
// JavaScript.
constexpr int kTypeScriptOwnPoints = 4;

std::string_view trimmed(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::size_t end = line.find_last_not_of(" \t\r");
  return line.substr(start, end - start + 1);
}

bool clue_fits(const Clue& clue, std::string_view line) {
  switch (clue.where) {
    case Where::Opens: return line.starts_with(clue.token);
    case Where::OpensEndsColon: return line.starts_with(clue.token) && line.ends_with(':');
    case Where::OpensEndsSemi: return line.starts_with(clue.token) && line.ends_with(';');
    case Where::OpensNoSemi: return line.starts_with(clue.token) && !line.ends_with(';');
    case Where::Holds: return line.find(clue.token) != std::string_view::npos;
  }
  return false;
}

// "#!/usr/bin/env python3", "#!/usr/bin/node", ...
std::optional<CodeLanguage> shebang_language(std::string_view first_line) {
  if (!first_line.starts_with("#!")) return std::nullopt;
  if (first_line.find("python") != std::string_view::npos) return CodeLanguage::Python;
  if (first_line.find("node") != std::string_view::npos) return CodeLanguage::JavaScript;
  if (first_line.find("ts-node") != std::string_view::npos || first_line.find("deno") != std::string_view::npos) {
    return CodeLanguage::TypeScript;
  }
  return std::nullopt;
}

Scores score_lines(std::string_view head) {
  Scores scores{};
  int typescript_own = 0;
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = trimmed(head.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    for (const Clue& clue : kClues) {
      if (!clue_fits(clue, line)) continue;
      scores[static_cast<std::size_t>(clue.language)] += clue.points;
      if (clue.language == CodeLanguage::TypeScript) typescript_own += clue.points;
    }
  }
  // TypeScript is scored as JavaScript plus its own clues, and only when it
  // has enough of those.
  const auto js = static_cast<std::size_t>(CodeLanguage::JavaScript);
  const auto ts = static_cast<std::size_t>(CodeLanguage::TypeScript);
  scores[ts] = typescript_own >= kTypeScriptOwnPoints ? scores[js] + typescript_own : 0;
  return scores;
}

// The head cut at a line end within `limit` bytes.
std::string_view head_lines(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  const std::string_view head = prefix_at_char_boundary(text, limit);
  const std::size_t line_end = head.rfind('\n');
  return line_end == std::string_view::npos ? head : head.substr(0, line_end + 1);
}

// Of two languages, the one whose grammar finds fewer errors in `prefix`
// (the first on a tie).
CodeLanguage fewer_parse_errors(CodeLanguage first, CodeLanguage second, std::string_view prefix) {
  const auto errors = [&](CodeLanguage language) {
    // The C++ grammar reads C as well; settle_language tells them apart.
    const CodeLanguage grammar = language == CodeLanguage::C ? CodeLanguage::Cpp : language;
    const std::optional<cc::SyntaxTree> tree = cc::parse_code(prefix, grammar);
    return tree ? cc::count_error_nodes(tree->root()) : UINT64_MAX;
  };
  return errors(second) < errors(first) ? second : first;
}

// Constructs C++ has and C lacks.
const text::Regex& cpp_only_construct() {
  static const text::Regex regex = text::Regex::compile_or_fatal(
      R"(\b(?:namespace\s+\w|template\s*<|class\s+\w+\s*[:{]|public:|private:|protected:|std::|nullptr|constexpr|)"
      R"(typename|virtual|operator\b|static_cast|dynamic_cast|reinterpret_cast)|#include\s*<(?:iostream|vector|string|)"
      R"(map|memory|algorithm|utility)>)",
      "valid C++ construct regex");
  return regex;
}

// "package a.b;" opens Java files only (Go's package line has no dot and no
// semicolon).
const text::Regex& java_package_line() {
  static const text::Regex regex =
      text::Regex::compile_or_fatal(R"((?m)^package\s+\w+(?:\.\w+)*\s*;)", "valid Java package regex");
  return regex;
}

// A Java package line makes Java; the C family is C++ with one C++-only
// construct, C without.
CodeLanguage settle_language(CodeLanguage guess, std::string_view head) {
  if (java_package_line().is_match(head)) return CodeLanguage::Java;
  if (guess != CodeLanguage::C && guess != CodeLanguage::Cpp) return guess;
  return cpp_only_construct().is_match(head) ? CodeLanguage::Cpp : CodeLanguage::C;
}

}  // namespace

CodeLanguage guess_language(std::string_view text) {
  const std::string_view head = head_lines(text, kScoredBytes);
  if (auto language = shebang_language(head.substr(0, head.find('\n')))) return *language;
  const Scores scores = score_lines(head);
  std::array<std::size_t, kLanguages> order{};
  for (std::size_t i = 0; i < kLanguages; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  const int best = scores[order[0]];
  const int runner_up = scores[order[1]];
  if (best < kMinimumPoints) return CodeLanguage::Unknown;
  CodeLanguage guess = static_cast<CodeLanguage>(order[0]);
  if (runner_up > 0 && (best < kDecisivePoints || best < kDecisiveLead * runner_up)) {
    guess = fewer_parse_errors(guess, static_cast<CodeLanguage>(order[1]), head_lines(head, kParsedBytes));
  }
  return settle_language(guess, head);
}

}  // namespace brevault_port::routing
