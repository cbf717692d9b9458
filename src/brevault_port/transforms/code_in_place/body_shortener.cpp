#include "brevault_port/transforms/code_in_place/body_shortener.h"

#include <algorithm>
#include <span>
#include <tuple>
#include <vector>

#include "brevault_port/text/lines.h"
#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/code_compressor/language_spec.h"
#include "brevault_port/transforms/code_compressor/structure.h"
#include "brevault_port/transforms/code_compressor/symbols.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"

namespace brevault_port::transforms::code_in_place {

namespace cc = code_compressor;

namespace {

// Every body keeps at least its first line of code, as the code compressor's
// bodies keep their first statement.
constexpr std::uint64_t kMinAllowance = 1;
// Replacing fewer lines than this with a comment line saves nothing.
constexpr std::uint32_t kMinOmittedRows = 2;
// Rounds of leaving whole the bodies near a syntax error before giving up.
constexpr int kMaxRepairRounds = 4;
// The Java grammar names a constructor's body apart from other blocks.
constexpr std::string_view kConstructorBodyKind = "constructor_body";

// Rows `first` to `last` (inclusive) of the input are written as `text`.
struct Replacement {
  std::uint32_t first_row = 0;
  std::uint32_t last_row = 0;
  std::string text;
};

// The shortening of one body: the omitted rows become a comment line, and a
// multi-line Python docstring its first line.
struct BodyCut {
  std::vector<Replacement> parts;
};

std::string_view leading_white_space(std::string_view line) {
  return line.substr(0, line.size() - text::trim_start(line).size());
}

bool is_comment(TSNode node) { return cc::contains_kind(cc::kCommentKinds, cc::kind(node)); }

// The rows of the input, and where each starts and ends (with its line feed).
class RowIndex {
 public:
  explicit RowIndex(std::string_view content) : content_(content), rows_(text::newline_pieces(content)) {}

  std::size_t size() const { return rows_.size(); }
  std::string_view row(std::uint32_t index) const { return rows_[index]; }
  std::span<const std::string_view> rows(std::uint32_t first, std::uint32_t last) const {
    return std::span<const std::string_view>(rows_).subspan(first, last - first + 1);
  }
  std::size_t start(std::uint32_t index) const { return static_cast<std::size_t>(rows_[index].data() - content_.data()); }
  // The end of the row's bytes, past its line feed if it has one.
  std::size_t end(std::uint32_t index) const {
    const std::size_t after = start(index) + rows_[index].size();
    return after < content_.size() ? after + 1 : after;
  }
  // The row's line ending as written: "\r\n", "\n" or none (the last row).
  std::string_view ending(std::uint32_t index) const {
    const std::size_t after = start(index) + rows_[index].size();
    if (after >= content_.size()) return {};
    return rows_[index].ends_with('\r') ? std::string_view("\r\n") : std::string_view("\n");
  }

 private:
  std::string_view content_;
  std::vector<std::string_view> rows_;
};

// Finds the bodies over their allowance and plans how each is shortened.
class CutPlanner {
 public:
  CutPlanner(std::string_view content, CodeLanguage language, const RowIndex& rows, const cc::SymbolAnalysis& symbols,
             const cc::Allowances& allowances, std::uint64_t max_body_lines)
      : content_(content),
        language_(language),
        spec_(cc::language_spec(language)),
        rows_(rows),
        calls_(symbols),
        allowances_(allowances),
        max_body_lines_(max_body_lines) {}

  // Cuts in document order, outer bodies before the bodies inside them.
  std::vector<BodyCut> plan(TSNode root) {
    std::vector<BodyCut> cuts;
    // The enclosing named definitions of the node visited: (end byte,
    // qualified name), innermost last, as deep as the symbol analysis goes.
    std::vector<std::pair<std::uint32_t, std::string>> scopes;
    cc::walk_subtree(root, [&](TSNode node) {
      while (!scopes.empty() && scopes.back().first <= ts_node_start_byte(node)) scopes.pop_back();
      if (!is_definition(node)) return true;
      const std::string_view node_kind = cc::kind(node);
      // A closure's first identifier is a parameter, not a name.
      const bool closure = cc::contains_kind(spec_.closure_kinds, node_kind);
      std::optional<std::string> name;
      const std::optional<std::string_view> own =
          closure ? std::nullopt : cc::get_definition_name(node, content_, reader_);
      if (own) {
        std::string qualified = scopes.empty() ? std::string(*own) : scopes.back().second + "." + std::string(*own);
        name = analysed_name(*own, qualified);
        if (scopes.size() < cc::kMaxDefinitionNesting) scopes.emplace_back(ts_node_end_byte(node), std::move(qualified));
      }
      if (!cc::contains_kind(spec_.class_kinds, node_kind)) {
        if (std::optional<BodyCut> cut = plan_function(node, name)) cuts.push_back(std::move(*cut));
      }
      return true;
    });
    return cuts;
  }

  std::uint64_t over_allowance() const { return over_allowance_; }

 private:
  std::optional<TSNode> body_of(TSNode function) const {
    const TSNode body = ts_node_child_by_field_name(function, "body", 4);
    if (ts_node_is_null(body)) return std::nullopt;
    const std::string_view body_kind = cc::kind(body);
    if (!cc::contains_kind(spec_.body_kinds, body_kind) && body_kind != kConstructorBodyKind) return std::nullopt;
    return body;
  }

  // A Python body's leading string.
  std::optional<TSNode> docstring_of(const std::vector<TSNode>& statements) {
    if (language_ != CodeLanguage::Python || statements.empty()) return std::nullopt;
    const TSNode first = statements.front();
    if (cc::kind(first) != cc::kExpressionStatementKind) return std::nullopt;
    const TSNode inner = ts_node_named_child(first, 0);
    if (ts_node_is_null(inner) || cc::kind(inner) != cc::kStringKind) return std::nullopt;
    return first;
  }

  bool is_definition(TSNode node) const {
    const std::string_view node_kind = cc::kind(node);
    return cc::contains_kind(spec_.function_kinds, node_kind) || cc::contains_kind(spec_.closure_kinds, node_kind) ||
           cc::contains_kind(spec_.class_kinds, node_kind);
  }

  // The name the symbol analysis knows a definition by: its qualified name
  // when the analysis has it, else its own name.
  std::string analysed_name(std::string_view own, const std::string& qualified) const {
    if (allowances_.contains(qualified) || calls_.callees_of(qualified) != nullptr) return qualified;
    return std::string(own);
  }

  std::optional<BodyCut> plan_function(TSNode function, const std::optional<std::string>& name) {
    const std::optional<TSNode> body = body_of(function);
    if (!body) return std::nullopt;
    const std::uint64_t allowance =
        std::max(kMinAllowance, cc::body_allowance(allowances_, name, max_body_lines_));

    // Rows that belong to the body and may be left out: between the rows of
    // the braces, or the whole indented block.
    const bool braces = !spec_.indent_based;
    const std::uint32_t opening_row = cc::start_row(*body);
    if (!braces && opening_row == cc::start_row(function)) return std::nullopt;
    std::uint32_t first_row = braces ? opening_row + 1 : opening_row;
    const std::uint32_t last_row = braces ? cc::end_row(*body) - 1 : cc::end_row(*body);
    if (braces && cc::end_row(*body) <= opening_row + 1) return std::nullopt;

    std::vector<TSNode> statements;
    for (const TSNode child : reader_.children(*body)) {
      if (ts_node_is_named(child) && !is_comment(child)) statements.push_back(child);
    }
    BodyCut cut;
    std::uint64_t dropped = 0;
    std::uint32_t kept_end = first_row - 1;
    const std::optional<TSNode> docstring = docstring_of(statements);
    if (docstring) {
      const std::uint32_t doc_first = cc::start_row(*docstring);
      const std::uint32_t doc_last = cc::end_row(*docstring);
      if (doc_last > doc_first) {
        cut.parts.push_back({doc_first, doc_last,
                             cc::first_line_docstring(rows_.row(doc_first), rows_.rows(doc_first, doc_last), 0)});
        dropped = doc_last - doc_first;
      }
      first_row = doc_last + 1;
      kept_end = doc_last;
      statements.erase(statements.begin());
    }
    if (last_row < first_row || last_row - first_row + 1 < allowance + kMinOmittedRows) return std::nullopt;
    ++over_allowance_;

    // Whole statements while they fit the allowance; a statement that shares
    // a row with kept code is kept with it.
    const std::uint64_t budget_end = first_row - 1 + allowance;
    std::size_t next = 0;
    for (; next < statements.size(); ++next) {
      const TSNode statement = statements[next];
      if (cc::start_row(statement) > kept_end && cc::end_row(statement) > budget_end) break;
      kept_end = std::max(kept_end, cc::end_row(statement));
    }
    std::uint32_t omit_last = last_row;
    // A statement that ends on the closing row stays whole, with that row.
    for (std::size_t i = next; i < statements.size(); ++i) {
      if (cc::end_row(statements[i]) > last_row) omit_last = std::min(omit_last, cc::start_row(statements[i]) - 1);
    }
    const std::uint32_t omit_first = kept_end + 1;
    if (omit_last < omit_first || omit_last - omit_first + 1 < kMinOmittedRows) return std::nullopt;

    const std::string_view indent = next < statements.size()
                                        ? leading_white_space(rows_.row(cc::start_row(statements[next])))
                                        : leading_white_space(rows_.row(omit_first));
    std::string comment = cc::make_omitted_comment(indent, spec_.comment_prefix, omit_last - omit_first + 1 + dropped,
                                                   name ? calls_.callees_of(*name) : nullptr);
    // An indented block needs a statement: when none is kept, "..." stands
    // before the comment.
    const bool nothing_kept = !docstring && next == 0;
    if (!braces && nothing_kept) comment.insert(indent.size(), "...  ");
    cut.parts.push_back({omit_first, omit_last, std::move(comment)});
    return cut;
  }

  std::string_view content_;
  CodeLanguage language_;
  const cc::LanguageSpec& spec_;
  const RowIndex& rows_;
  cc::CallIndex calls_;
  const cc::Allowances& allowances_;
  std::uint64_t max_body_lines_;
  cc::ChildReader reader_;
  std::uint64_t over_allowance_ = 0;
};

// Cuts whose rows do not overlap a cut taken before them, in document order:
// a body inside the omitted rows of another goes with them.
std::vector<const BodyCut*> disjoint_cuts(const std::vector<BodyCut>& cuts) {
  std::vector<const BodyCut*> taken;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> used;
  for (const BodyCut& cut : cuts) {
    const bool overlaps = std::any_of(cut.parts.begin(), cut.parts.end(), [&](const Replacement& part) {
      return std::any_of(used.begin(), used.end(), [&](const auto& range) {
        return part.first_row <= range.second && range.first <= part.last_row;
      });
    });
    if (overlaps) continue;
    for (const Replacement& part : cut.parts) used.emplace_back(part.first_row, part.last_row);
    taken.push_back(&cut);
  }
  return taken;
}

// The input with the cuts applied, and where each cut's text landed in it.
struct Applied {
  std::string text;
  // (cut index, output start, output end) per replacement.
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> spans;
};

Applied apply_cuts(std::string_view content, const RowIndex& rows, const std::vector<const BodyCut*>& cuts) {
  std::vector<std::pair<const Replacement*, std::size_t>> parts;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    for (const Replacement& part : cuts[i]->parts) parts.emplace_back(&part, i);
  }
  std::sort(parts.begin(), parts.end(),
            [](const auto& a, const auto& b) { return a.first->first_row < b.first->first_row; });
  Applied applied;
  applied.text.reserve(content.size());
  std::size_t cursor = 0;
  for (const auto& [part, cut] : parts) {
    applied.text.append(content.substr(cursor, rows.start(part->first_row) - cursor));
    const std::size_t start = applied.text.size();
    applied.text.append(part->text).append(rows.ending(part->last_row));
    applied.spans.emplace_back(cut, start, applied.text.size());
    cursor = rows.end(part->last_row);
  }
  applied.text.append(content.substr(cursor));
  return applied;
}

// Byte ranges of the error and missing nodes of a tree.
std::vector<std::pair<std::size_t, std::size_t>> error_ranges(TSNode root) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  cc::walk_subtree(root, [&](TSNode node) {
    if (!ts_node_has_error(node)) return false;
    if (ts_node_is_error(node) || ts_node_is_missing(node)) {
      ranges.emplace_back(ts_node_start_byte(node), ts_node_end_byte(node));
      return false;
    }
    return true;
  });
  return ranges;
}

// The cuts to leave whole after a failed parse: those whose text touches an
// error, else the last one before the first error.
std::vector<std::size_t> cuts_near_errors(const Applied& applied,
                                          const std::vector<std::pair<std::size_t, std::size_t>>& errors) {
  std::vector<std::size_t> blamed;
  for (const auto& [cut, start, end] : applied.spans) {
    for (const auto& [error_start, error_end] : errors) {
      if (start <= error_end && error_start <= end) blamed.push_back(cut);
    }
  }
  if (blamed.empty() && !errors.empty()) {
    for (const auto& [cut, start, end] : applied.spans) {
      if (start <= errors.front().first) blamed.assign(1, cut);
    }
  }
  if (blamed.empty() && !applied.spans.empty()) blamed.push_back(std::get<0>(applied.spans.back()));
  return blamed;
}

BodyShortening unchanged(std::string_view content, BodyShortening result, std::string_view reason) {
  result.content = std::string(content);
  result.bodies_shortened = 0;
  result.unchanged_reason = reason;
  return result;
}

}  // namespace

BodyShortening BodyShortener::shorten(std::string_view content, std::optional<std::string_view> language,
                                      std::string_view context) const {
  BodyShortening result;
  if (text::trim(content).empty()) return unchanged(content, std::move(result), "no code");
  const cc::LanguageDetection resolved = cc::resolve_language(content, language);
  result.language = resolved.language;
  result.language_confidence = resolved.confidence;
  if (resolved.language == CodeLanguage::Unknown) return unchanged(content, std::move(result), "unknown language");

  const std::optional<cc::SyntaxTree> tree = cc::parse_code(content, resolved.language);
  if (!tree) return unchanged(content, std::move(result), "the parse did not finish");
  if (cc::has_syntax_issues(tree->root())) {
    return unchanged(content, std::move(result), "the input does not parse without errors");
  }
  cc::SymbolAnalysis symbols;
  cc::Allowances allowances;
  if (config_.analyze_symbols) {
    symbols = cc::analyze_symbol_importance(tree->root(), content, resolved.language, context);
    allowances = cc::compute_allowances(symbols, content, config_.target_ratio);
  }
  const RowIndex rows(content);
  CutPlanner planner(content, resolved.language, rows, symbols, allowances, config_.max_body_lines);
  const std::vector<BodyCut> cuts = planner.plan(tree->root());
  result.bodies_over_allowance = planner.over_allowance();
  std::vector<const BodyCut*> taken = disjoint_cuts(cuts);
  if (taken.empty()) return unchanged(content, std::move(result), "no body is over its allowance");

  for (int round = 0; round <= kMaxRepairRounds && !taken.empty(); ++round) {
    Applied applied = apply_cuts(content, rows, taken);
    const std::optional<cc::SyntaxTree> reparsed = cc::parse_code(applied.text, resolved.language);
    if (!reparsed) break;
    if (!cc::has_syntax_issues(reparsed->root())) {
      result.content = std::move(applied.text);
      result.bodies_shortened = taken.size();
      return result;
    }
    std::vector<std::size_t> blamed = cuts_near_errors(applied, error_ranges(reparsed->root()));
    std::sort(blamed.begin(), blamed.end());
    blamed.erase(std::unique(blamed.begin(), blamed.end()), blamed.end());
    for (auto it = blamed.rbegin(); it != blamed.rend(); ++it) taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  return unchanged(content, std::move(result), "the shortened code did not parse without errors");
}

}  // namespace brevault_port::transforms::code_in_place
