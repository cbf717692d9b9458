#include "brevault_port/transforms/code_compressor/syntax_tree.h"

extern "C" {
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
}

namespace brevault_port::transforms::code_compressor {

namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

bool is_syntax_issue(TSNode node) { return ts_node_is_error(node) || ts_node_is_missing(node); }

// Grammars parse real code of their language at several MB/s, but text of
// another language can send error recovery into superlinear time (seconds
// per thousand lines). A parse that outlasts a generous allowance for its
// size is abandoned; the callers then treat the text as unparseable, which
// hands it back unchanged.
// A ThreadSanitizer build parses about ten times slower, and its thread
// tests compare results with those of the same calls made one by one: it
// gets a budget as many times larger, so that no parse is abandoned there
// that the real build finishes.
#if defined(__SANITIZE_THREAD__)  // GCC
constexpr std::uint64_t kParseBudgetFactor = 20;
#elif defined(__has_feature)      // Clang
#if __has_feature(thread_sanitizer)
constexpr std::uint64_t kParseBudgetFactor = 20;
#else
constexpr std::uint64_t kParseBudgetFactor = 1;
#endif
#else
constexpr std::uint64_t kParseBudgetFactor = 1;
#endif
constexpr std::uint64_t kParseBudgetBaseMicros = 2'000'000 * kParseBudgetFactor;
constexpr std::uint64_t kParseBudgetMicrosPerKiB = 1'000 * kParseBudgetFactor;

std::uint64_t parse_budget_micros(std::size_t bytes) {
  return kParseBudgetBaseMicros + (static_cast<std::uint64_t>(bytes) / 1024) * kParseBudgetMicrosPerKiB;
}

}  // namespace

const TSLanguage* grammar(CodeLanguage language) {
  switch (language) {
    case CodeLanguage::Python: return tree_sitter_python();
    case CodeLanguage::JavaScript: return tree_sitter_javascript();
    case CodeLanguage::TypeScript: return tree_sitter_typescript();
    case CodeLanguage::Go: return tree_sitter_go();
    case CodeLanguage::Rust: return tree_sitter_rust();
    case CodeLanguage::Java: return tree_sitter_java();
    case CodeLanguage::C: return tree_sitter_c();
    case CodeLanguage::Cpp: return tree_sitter_cpp();
    case CodeLanguage::Unknown: break;
  }
  return nullptr;
}

std::optional<SyntaxTree> parse_code(std::string_view text, CodeLanguage language) {
  const TSLanguage* language_grammar = grammar(language);
  if (language_grammar == nullptr) return std::nullopt;
  const std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), language_grammar)) return std::nullopt;
  ts_parser_set_timeout_micros(parser.get(), parse_budget_micros(text.size()));
  TSTree* tree = ts_parser_parse_string(parser.get(), nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
  if (tree == nullptr) return std::nullopt;
  return SyntaxTree(tree);
}

// Both walks go only into subtrees that tree-sitter flags as holding an
// error, which is also true of subtrees holding a missing node.
std::uint64_t count_error_nodes(TSNode node) {
  std::uint64_t count = 0;
  walk_subtree(node, [&](TSNode current) {
    if (is_syntax_issue(current)) ++count;
    return ts_node_has_error(current);
  });
  return count;
}

bool has_syntax_issues(TSNode node) {
  bool found = false;
  walk_subtree(node, [&](TSNode current) {
    found = found || is_syntax_issue(current);
    return !found && ts_node_has_error(current);
  });
  return found;
}

std::vector<TSNode> ChildReader::children(TSNode node) {
  std::vector<TSNode> out;
  append_children(node, out);
  return out;
}

void ChildReader::append_children(TSNode node, std::vector<TSNode>& out) {
  if (cursor_) {
    ts_tree_cursor_reset(cursor_->get(), node);
  } else {
    cursor_.emplace(node);
  }
  TSTreeCursor* cursor = cursor_->get();
  if (!ts_tree_cursor_goto_first_child(cursor)) return;
  do {
    out.push_back(ts_tree_cursor_current_node(cursor));
  } while (ts_tree_cursor_goto_next_sibling(cursor));
}

}  // namespace brevault_port::transforms::code_compressor
