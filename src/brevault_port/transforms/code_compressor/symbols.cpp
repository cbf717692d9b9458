#include "brevault_port/transforms/code_compressor/symbols.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_set>

#include "brevault_port/text/regex.h"
#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/code_compressor/language_spec.h"

namespace brevault_port::transforms::code_compressor {

namespace {

constexpr double kScorePerCallee = 0.5;
constexpr double kPublicScore = 1.0;
// Go makes a name public by its capital letter, a stronger signal than the
// other languages' missing underscore.
constexpr double kGoExportedScore = 2.0;
constexpr double kPythonDunderScore = 2.0;
constexpr double kContextScore = 3.0;
// Substrings shorter than this match too many unrelated context words.
constexpr std::size_t kMinContextSubstringChars = 4;
constexpr double kEqualImportance = 0.5;
// Even the least important definition keeps a small share of the budget.
constexpr double kMinBudgetWeight = 0.05;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Definition {
  std::string qualified;
  std::string_view short_name;
  TSNode node;
  // The occurrence (see Survey) of `node`.
  std::size_t occurrence;
};

// The definitions of a tree in document order, unique by qualified name: a
// later definition of the same name takes the earlier one's place.
class DefinitionList {
 public:
  void put(std::string qualified, std::string_view short_name, TSNode node, std::size_t occurrence) {
    const auto [it, inserted] = index_.emplace(qualified, definitions_.size());
    if (inserted) {
      definitions_.push_back({std::move(qualified), short_name, node, occurrence});
    } else {
      definitions_[it->second].node = node;
      definitions_[it->second].occurrence = occurrence;
    }
  }
  const std::vector<Definition>& definitions() const { return definitions_; }

 private:
  std::vector<Definition> definitions_;
  std::unordered_map<std::string, std::size_t> index_;
};

// A definition where it stands in the tree. Its references are the
// identifiers directly inside it, not inside a definition nested in it.
struct Occurrence {
  std::string qualified;
  std::size_t parent;
  std::vector<std::string_view> references;
};

// What one walk over the whole tree learns: the definitions (function and
// class kinds with a name, and the named function or class inside a
// decorated definition, nested ones qualified by the enclosing ones), the
// identifiers inside each, and how often each identifier text occurs.
struct Survey {
  DefinitionList definitions;
  std::vector<Occurrence> occurrences;
  std::unordered_map<std::string_view, std::uint64_t> identifier_counts;
};

class Surveyor {
 public:
  Surveyor(std::string_view content, const LanguageSpec& spec) : content_(content), spec_(spec) {}

  Survey survey(TSNode root) {
    stack_.push_back({root, kNone, 0});
    while (!stack_.empty()) {
      const Pending current = stack_.back();
      stack_.pop_back();
      visit(current);
    }
    return std::move(survey_);
  }

 private:
  // A node still to visit, with its innermost enclosing occurrence and how
  // many definitions enclose it.
  struct Pending {
    TSNode node;
    std::size_t parent;
    std::size_t nesting;
  };

  void visit(const Pending& current) {
    const std::string_view node_kind = kind(current.node);
    if (contains_kind(kIdentifierKinds, node_kind)) count_identifier(current, node_kind);
    if (current.nesting < kMaxDefinitionNesting) {
      if (is_definition_kind(node_kind) && record(current.node, current)) return;
      if (spec_.decorated_kind == node_kind && record_decorated(current)) return;
    }
    push_children(current.node, current.parent, current.nesting);
  }

  void count_identifier(const Pending& current, std::string_view node_kind) {
    const std::string_view text = node_text(current.node, content_);
    ++survey_.identifier_counts[text];
    if (current.parent != kNone && contains_kind(kReferenceKinds, node_kind)) {
      survey_.occurrences[current.parent].references.push_back(text);
    }
  }

  bool is_definition_kind(std::string_view node_kind) const {
    return contains_kind(spec_.function_kinds, node_kind) || contains_kind(spec_.class_kinds, node_kind);
  }

  // Records `definition` when it has a name and queues its children inside
  // it; false for a definition without a name.
  bool record(TSNode definition, const Pending& current) {
    const std::optional<std::string_view> name = get_definition_name(definition, content_, reader_);
    if (!name) return false;
    std::string qualified = current.parent == kNone
                                ? std::string(*name)
                                : survey_.occurrences[current.parent].qualified + "." + std::string(*name);
    const std::size_t occurrence = survey_.occurrences.size();
    survey_.occurrences.push_back({qualified, current.parent, {}});
    survey_.definitions.put(std::move(qualified), *name, definition, occurrence);
    push_children(definition, occurrence, current.nesting + 1);
    return true;
  }

  // The first named function or class among the children is the
  // definition; the decorators beside it belong to the enclosing one.
  bool record_decorated(const Pending& current) {
    const std::vector<TSNode> children = reader_.children(current.node);
    for (const TSNode child : children) {
      if (!is_definition_kind(kind(child)) || !record(child, current)) continue;
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!ts_node_eq(*it, child)) stack_.push_back({*it, current.parent, current.nesting});
      }
      return true;
    }
    return false;
  }

  // Children go on the stack last first, so they are visited in order.
  void push_children(TSNode node, std::size_t parent, std::size_t nesting) {
    children_.clear();
    reader_.append_children(node, children_);
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stack_.push_back({*it, parent, nesting});
  }

  std::string_view content_;
  const LanguageSpec& spec_;
  ChildReader reader_;
  std::vector<Pending> stack_;
  std::vector<TSNode> children_;
  Survey survey_;
};

// For every occurrence, the definition names its subtree mentions: its own
// references and those of the occurrences nested in it. Nested occurrences
// come after their parents, so one backward pass folds each into its parent.
std::vector<std::set<std::string_view>> mentioned_names(const std::vector<Occurrence>& occurrences,
                                                        const std::unordered_set<std::string_view>& names) {
  std::vector<std::set<std::string_view>> mentioned(occurrences.size());
  for (std::size_t i = occurrences.size(); i-- > 0;) {
    for (const std::string_view reference : occurrences[i].references) {
      if (names.contains(reference)) mentioned[i].insert(reference);
    }
    const std::size_t parent = occurrences[i].parent;
    if (parent != kNone) mentioned[parent].insert(mentioned[i].begin(), mentioned[i].end());
  }
  return mentioned;
}

// Lines of a definition's body: all its lines but the first and last, or 1
// for a definition of fewer than four lines.
std::uint64_t body_line_count(TSNode node) {
  const std::uint64_t lines = end_row(node) - start_row(node) + 1;
  return lines >= 4 ? lines - 2 : 1;
}

const text::Regex& context_separator() {
  static const text::Regex regex =
      text::Regex::compile_or_fatal(R"re([\s,;:.()\[\]{}"']+)re", "static regex must compile");
  return regex;
}

// The caller's context, lowercased, and its words.
struct ContextWords {
  std::string lowered;
  std::unordered_set<std::string> words;

  explicit ContextWords(std::string_view context) : lowered(text::to_lowercase(context)) {
    if (context.empty()) return;
    for (const std::string_view word : context_separator().split(lowered)) {
      if (!word.empty()) words.emplace(word);
    }
  }

  // Whether the context names a definition: as one of its words, or, for a
  // name long enough to be telling, anywhere in it.
  bool names(std::string_view short_name) const {
    if (words.empty()) return false;
    const std::string name = text::to_lowercase(short_name);
    return words.contains(name) ||
           (text::char_count(name) >= kMinContextSubstringChars && lowered.find(name) != std::string::npos);
  }
};

double visibility_score(std::string_view short_name, CodeLanguage language) {
  if (language == CodeLanguage::Go) {
    std::size_t pos = 0;
    return !short_name.empty() && text::is_uppercase(text::decode_utf8(short_name, pos)) ? kGoExportedScore : 0.0;
  }
  return !short_name.empty() && !short_name.starts_with('_') ? kPublicScore : 0.0;
}

bool is_python_dunder(std::string_view short_name) {
  return short_name.size() >= 2 && short_name.starts_with("__") && short_name.ends_with("__");
}

// Scores are kept to three decimal places.
double round_to_thousandths(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  double rounded = value;
  std::from_chars(buffer, written.ptr, rounded);
  return rounded;
}

// Maps the scores onto [0, 1]; all equal scores become 0.5.
std::vector<double> normalize(const std::vector<double>& scores) {
  const auto [lo, hi] = std::minmax_element(scores.begin(), scores.end());
  const double range = *hi - *lo;
  std::vector<double> normalized;
  normalized.reserve(scores.size());
  for (const double score : scores) {
    normalized.push_back(range > 0 ? round_to_thousandths((score - *lo) / range) : kEqualImportance);
  }
  return normalized;
}

}  // namespace

std::optional<std::string_view> get_definition_name(TSNode node, std::string_view content, ChildReader& reader) {
  for (const TSNode child : reader.children(node)) {
    if (contains_kind(kNameKinds, kind(child))) return node_text(child, content);
  }
  return std::nullopt;
}

SymbolAnalysis analyze_symbol_importance(TSNode root, std::string_view content, CodeLanguage language,
                                         std::string_view context) {
  const Survey survey = Surveyor(content, language_spec(language)).survey(root);
  const std::vector<Definition>& definitions = survey.definitions.definitions();
  SymbolAnalysis analysis;
  if (definitions.empty()) return analysis;

  std::unordered_set<std::string_view> definition_names;
  std::unordered_map<std::string_view, std::uint64_t> definitions_per_name;
  for (const Definition& definition : definitions) {
    analysis.short_names.emplace(definition.qualified, definition.short_name);
    definition_names.insert(definition.short_name);
    ++definitions_per_name[definition.short_name];
  }
  const std::vector<std::set<std::string_view>> mentioned = mentioned_names(survey.occurrences, definition_names);
  const ContextWords context_words(context);

  std::vector<double> scores;
  for (const Definition& definition : definitions) {
    const std::string_view short_name = definition.short_name;
    std::vector<std::string_view> callees;
    for (const std::string_view name : mentioned[definition.occurrence]) {
      if (name != short_name) callees.push_back(name);
    }
    analysis.body_lines.emplace(definition.qualified, body_line_count(definition.node));

    // References from elsewhere: the name's occurrences less the
    // definitions' own names.
    const auto occurrences = survey.identifier_counts.find(short_name);
    const std::uint64_t count = occurrences == survey.identifier_counts.end() ? 0 : occurrences->second;
    const std::uint64_t own = definitions_per_name.at(short_name);
    double score = kScorePerCallee * static_cast<double>(callees.size());
    score += count > own ? static_cast<double>(count - own) : 0.0;
    score += visibility_score(short_name, language);
    if (language == CodeLanguage::Python && is_python_dunder(short_name)) score += kPythonDunderScore;
    if (context_words.names(short_name)) score += kContextScore;
    scores.push_back(score);
    analysis.calls.emplace_back(definition.qualified, std::move(callees));
  }

  const std::vector<double> importance = normalize(scores);
  for (std::size_t i = 0; i < importance.size(); ++i) {
    analysis.importance.emplace_back(definitions[i].qualified, importance[i]);
  }
  return analysis;
}

Allowances compute_allowances(const SymbolAnalysis& symbols, std::string_view content, double target_ratio) {
  Allowances allowances;
  if (symbols.importance.empty() || symbols.body_lines.empty()) return allowances;
  const std::uint64_t total_lines = trimmed_line_count(content);
  std::uint64_t body_lines = 0;
  for (const auto& [qualified, lines] : symbols.body_lines) body_lines += lines;
  if (body_lines == 0) return allowances;

  // Lines outside function bodies are written anyway; only what remains of
  // the target is shared among the bodies.
  const double outside_bodies = total_lines > body_lines ? static_cast<double>(total_lines - body_lines) : 0.0;
  const double budget = std::max(target_ratio * static_cast<double>(total_lines) - outside_bodies, 0.0);

  // Every weight is positive (a definition has at least one body line and
  // the weight floor), so the total is too.
  std::vector<double> weights;
  double total_weight = 0;
  for (const auto& [qualified, importance] : symbols.importance) {
    weights.push_back(std::max(importance, kMinBudgetWeight) * static_cast<double>(symbols.body_lines.at(qualified)));
    total_weight += weights.back();
  }
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const std::string& qualified = symbols.importance[i].first;
    // Halves round to even.
    const auto share = static_cast<std::int64_t>(std::nearbyint(budget * weights[i] / total_weight));
    const std::int64_t allowance = std::min(static_cast<std::int64_t>(symbols.body_lines.at(qualified)), share);
    allowances[qualified] = allowance;
    const auto short_name = symbols.short_names.find(qualified);
    const std::string key = short_name == symbols.short_names.end() ? qualified : std::string(short_name->second);
    const auto [it, inserted] = allowances.emplace(key, allowance);
    if (!inserted && it->second < allowance) it->second = allowance;
  }
  return allowances;
}

std::uint64_t body_allowance(const Allowances& allowances, std::optional<std::string_view> name,
                             std::uint64_t max_body_lines) {
  if (!name) return max_body_lines;
  const auto it = allowances.find(std::string(*name));
  if (it == allowances.end()) return max_body_lines;
  return std::min(max_body_lines, static_cast<std::uint64_t>(std::max<std::int64_t>(it->second, 0)));
}

}  // namespace brevault_port::transforms::code_compressor
