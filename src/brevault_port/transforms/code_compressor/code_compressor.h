// Shortens source code for a language model while keeping it valid code in
// its language. The text is parsed with its language's tree-sitter grammar;
// the package line, imports, type declarations and class and function
// signatures are kept, grouped in that order, and every long function body
// keeps its first statements and ends in a comment saying how many lines
// were left out. The output is parsed again (unless it is the input itself,
// whose parse answers); when it is not clean code, when it would repeat
// code, or when it would be suspiciously small, the input is returned
// unchanged, as are texts too short to bother with and texts whose language
// is unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brevault_port/transforms/code_compressor/language.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"

namespace brevault_port::transforms::code_compressor {

inline constexpr std::uint8_t kDocstringWhole = 0;
inline constexpr std::uint8_t kDocstringFirstLine = 1;
// Any higher mode leaves docstrings out.

struct CodeCompressorConfig {
  // Language name used when the caller names none; detection when absent.
  std::optional<std::string> language;
  // Share of the input lines the output should keep; sets the line budget
  // of function bodies.
  double target_ratio = 0.2;
  // Most statement lines a shortened function keeps.
  std::uint64_t max_body_lines = 5;
  // Inputs with fewer estimated tokens pass through.
  std::uint64_t min_tokens = 100;
  // Shares the line budget by symbol importance; without it every function
  // keeps up to `max_body_lines`.
  bool analyze_symbols = true;
  // Python docstrings of shortened functions: kDocstringWhole,
  // kDocstringFirstLine, or left out.
  std::uint8_t docstring_mode = kDocstringFirstLine;
};

struct CodeCompressionResult {
  // The output, or the input itself on pass-through.
  std::string compressed;
  // The caller's content, not copied: valid while that text lives.
  std::string_view input_text;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  // output_tokens / input_tokens; 1.0 on pass-through.
  double compression_ratio = 1.0;
  CodeLanguage language = CodeLanguage::Unknown;
  // 1.0 for a named language, the detection's confidence otherwise, 0.0 for
  // `Unknown`.
  double language_confidence = 0.0;
  // Always true: the output is either re-parsed clean code or the input.
  bool syntax_valid = true;
  // Shortened bodies are not recorded one by one, so this stays 0.
  std::uint64_t compressed_bodies = 0;
};

class CodeAwareCompressor {
 public:
  explicit CodeAwareCompressor(CodeCompressorConfig config) : config_(std::move(config)) {}

  // `language` is the caller's language name, if any; `context` says what
  // the caller is looking for and gives the definitions it names a larger
  // share of the line budget.
  CodeCompressionResult compress_with(std::string_view content, std::optional<std::string_view> language,
                                      std::string_view context) const;

 private:
  CodeCompressorConfig config_;
};

// Characters / 4, at least 1 for a text that is not blank; 0 for a blank one.
std::uint64_t estimate_tokens(std::string_view text);

// The shortened text of `content`, whose parse is `tree`, or nullopt when
// the shortened text would hold some code twice.
std::optional<std::string> compress_with_ast(const CodeCompressorConfig& config, std::string_view content,
                                             const SyntaxTree& tree, CodeLanguage language, std::string_view context);
// The same for content not parsed yet; nullopt also when it cannot be parsed.
std::optional<std::string> compress_with_ast(const CodeCompressorConfig& config, std::string_view content,
                                             CodeLanguage language, std::string_view context);

}  // namespace brevault_port::transforms::code_compressor
