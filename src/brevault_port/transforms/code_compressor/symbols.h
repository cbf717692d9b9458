// How much each definition of a file matters, and how many body lines each
// may keep. A definition matters more when the rest of the file refers to
// it, when it calls other definitions, when it is public and when the
// caller's context names it; a line budget for the whole file is then
// shared out by those scores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brevault_port/transforms/code_compressor/language.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"

namespace brevault_port::transforms::code_compressor {

// Definitions nested deeper than this inside other definitions are read as
// part of the enclosing one. Real code stays far below; the bound keeps
// qualified names and the per-definition walks from growing with the square
// of a pathological nesting depth.
inline constexpr std::size_t kMaxDefinitionNesting = 32;

struct SymbolAnalysis {
  // Definitions are known by their qualified names: the enclosing
  // definitions' names and their own, joined with "." (method run of class
  // Job: "Job.run"). Both lists are in definition order.
  std::vector<std::pair<std::string, double>> importance;
  // The other definitions' short names each definition mentions, in byte
  // order without repeats.
  std::vector<std::pair<std::string, std::vector<std::string_view>>> calls;
  std::unordered_map<std::string, std::string_view> short_names;
  std::unordered_map<std::string, std::uint64_t> body_lines;
};

// Body lines each definition may keep, by qualified name and by short name
// (the largest allowance among definitions of that short name).
using Allowances = std::unordered_map<std::string, std::int64_t>;

// The text of the node's first direct child that carries a name. C and C++
// functions (named inside a declarator) and Go methods (named by a field
// identifier) have none.
std::optional<std::string_view> get_definition_name(TSNode node, std::string_view content, ChildReader& reader);

SymbolAnalysis analyze_symbol_importance(TSNode root, std::string_view content, CodeLanguage language,
                                         std::string_view context);

// Shares `target_ratio` of the content's lines, less the lines outside
// function bodies, among the definitions by importance; empty when the
// analysis found no definitions.
Allowances compute_allowances(const SymbolAnalysis& symbols, std::string_view content, double target_ratio);

// Body lines the definition called `name` keeps: `max_body_lines`, or less
// when its allowance is smaller.
std::uint64_t body_allowance(const Allowances& allowances, std::optional<std::string_view> name,
                             std::uint64_t max_body_lines);

}  // namespace brevault_port::transforms::code_compressor
