// Shortens long function bodies where they stand. Every function, method,
// constructor, closure and lambda whose body is longer than its allowance,
// at any depth (in classes, namespaces, conditional-compilation blocks,
// modules, object literals, callbacks), keeps its signature, the first line
// of its docstring, its first statements within the allowance and its
// closing line; the rest becomes one comment line saying how many lines were
// left out and which definitions they call. Every other byte of the file
// stays where and as it was.
//
// It reads the code compressor's syntax trees, language tables and symbol
// analysis (allowances by importance: definitions the context names, and
// those called from many places, keep more). The output must parse without
// errors; bodies whose shortening breaks the parse are left whole, and when
// that does not help the input comes back unchanged, with a reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brevault_port/transforms/code_compressor/language.h"

namespace brevault_port::transforms::code_in_place {

using code_compressor::CodeLanguage;

struct BodyShortenerConfig {
  // Share of the input lines the output should keep; sets the allowances.
  double target_ratio = 0.2;
  // Most body lines a shortened function keeps.
  std::uint64_t max_body_lines = 5;
  // Shares the lines by symbol importance; without it every body keeps up
  // to `max_body_lines`.
  bool analyze_symbols = true;
};

struct BodyShortening {
  // The output: the input itself when nothing was shortened.
  std::string content;
  CodeLanguage language = CodeLanguage::Unknown;
  // 1.0 for a named language, the detection's confidence otherwise.
  double language_confidence = 0.0;
  // Bodies over their allowance, and how many of them were shortened.
  std::uint64_t bodies_over_allowance = 0;
  std::uint64_t bodies_shortened = 0;
  // Why the input came back unchanged; empty when it was shortened.
  std::string unchanged_reason;
};

class BodyShortener {
 public:
  explicit BodyShortener(BodyShortenerConfig config) : config_(config) {}

  // `language` is a language name (any case) or nullopt to detect it;
  // `context` says what the caller is looking for.
  BodyShortening shorten(std::string_view content, std::optional<std::string_view> language,
                         std::string_view context) const;

 private:
  BodyShortenerConfig config_;
};

}  // namespace brevault_port::transforms::code_in_place
