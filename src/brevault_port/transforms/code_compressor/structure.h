// The walk that sorts a file's top-level pieces into groups (imports, types,
// classes, functions, other statements) and shortens function bodies on the
// way: a shortened body keeps its first statements up to an allowance and
// ends in one comment line that says how many lines were left out and which
// other definitions the body calls.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brevault_port/transforms/code_compressor/code_compressor.h"
#include "brevault_port/transforms/code_compressor/language_spec.h"
#include "brevault_port/transforms/code_compressor/symbols.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"

namespace brevault_port::transforms::code_compressor {

struct CodeStructure {
  // The package line first, then imports and export statements that export
  // no function or class.
  std::vector<std::string> imports;
  std::vector<std::string> types;
  std::vector<std::string> classes;
  std::vector<std::string> functions;
  // Other top-level code: statements, comments, module docstrings.
  std::vector<std::string> statements;
};

// (start byte, end byte) of every node the walk wrote out.
using VisitedSet = std::set<std::pair<std::uint32_t, std::uint32_t>>;

// The callees a shortened function's comment lists: those of the definition
// whose qualified name is the function's name, else those of the first
// nested definition of that name.
class CallIndex {
 public:
  explicit CallIndex(const SymbolAnalysis& symbols);
  // nullptr when no definition matches.
  const std::vector<std::string_view>* callees_of(std::string_view name) const;

 private:
  const SymbolAnalysis& symbols_;
  std::unordered_map<std::string_view, std::size_t> by_qualified_name_;
  std::unordered_map<std::string_view, std::size_t> first_nested_by_name_;
};

// The line that stands for the left-out statements, for example
// "    # [14 lines omitted; calls: load, parse, save]". At most five callees
// are named.
std::string make_omitted_comment(std::string_view indent, std::string_view comment_prefix, std::uint64_t omitted,
                                 const std::vector<std::string_view>* callees);

// The first line of a multi-line Python docstring closed on that line, e.g.
// '    """Load the file.' becomes '    """Load the file."""'. A docstring
// whose first line holds only the quotes takes its text from the next body
// line; `index` is the line's place in `body_lines`.
std::string first_line_docstring(std::string_view line, std::span<const std::string_view> body_lines,
                                 std::size_t index);

class Ctx {
 public:
  Ctx(std::string_view content, CodeLanguage language, const CodeCompressorConfig& config,
      const SymbolAnalysis& symbols, Allowances allowances);

  // Writes the definitions, imports and types found from `node` down into
  // their groups and marks each node written; other nodes are walked
  // through, unmarked.
  void visit(TSNode node, CodeStructure& structure, VisitedSet& visited);
  std::string compress_function_ast(TSNode node);
  std::string compress_class_ast(TSNode node);

 private:
  // The whole lines a node spans (anything before it on its first line
  // included), joined with "\n".
  std::string whole_lines(TSNode node) const;
  // Writes `node` into its group and returns true, or returns false when it
  // is not a piece the walk writes.
  bool write_piece(TSNode node, CodeStructure& structure, VisitedSet& visited);
  std::size_t line_end(TSNode node) const;
  std::string take_semicolon(TSNode node, std::size_t written_end, VisitedSet& visited);
  void write_export(TSNode statement, CodeStructure& structure);
  void write_decorated(TSNode node, CodeStructure& structure);
  std::string compress_class_at(TSNode node, std::size_t nesting);
  std::string compress_class_member(TSNode member, std::size_t nesting);
  std::optional<TSNode> first_child_of_kind(TSNode node, const KindList& kinds);
  std::uint64_t allowance_for(TSNode node);
  std::span<const std::string_view> rows(std::uint32_t first, std::uint32_t last) const;

  std::string_view content_;
  std::vector<std::string_view> lines_;
  const LanguageSpec& spec_;
  CodeLanguage language_;
  const CodeCompressorConfig& config_;
  Allowances allowances_;
  CallIndex calls_;
  ChildReader reader_;
};

}  // namespace brevault_port::transforms::code_compressor
