// Syntax trees from the tree-sitter grammars of the supported languages, and
// the walks over them that the code compressor needs. Every walk here keeps
// its own stack on the heap (tree-sitter cursors), so a deeply nested tree
// cannot exhaust the C stack.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "brevault_port/transforms/code_compressor/language.h"

namespace brevault_port::transforms::code_compressor {

// The grammar of a language; nullptr for `Unknown`.
const TSLanguage* grammar(CodeLanguage language);

class SyntaxTree {
 public:
  explicit SyntaxTree(TSTree* tree) : tree_(tree) {}
  TSNode root() const { return ts_tree_root_node(tree_.get()); }

 private:
  struct Deleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
  };
  std::unique_ptr<TSTree, Deleter> tree_;
};

// Parses the whole text with a new parser for the language's grammar; nullopt
// for `Unknown`, when the grammar cannot be used, or when the parse runs far
// longer than any real source of this size needs (about 2 s plus 1 ms per
// KiB).
std::optional<SyntaxTree> parse_code(std::string_view text, CodeLanguage language);

// Nodes in the subtree of kind "ERROR" or inserted by the parser as missing.
std::uint64_t count_error_nodes(TSNode node);
// Whether the subtree holds such a node.
bool has_syntax_issues(TSNode node);

inline std::string_view kind(TSNode node) { return ts_node_type(node); }
inline std::string_view node_text(TSNode node, std::string_view content) {
  return content.substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node));
}
inline std::uint32_t start_row(TSNode node) { return ts_node_start_point(node).row; }
inline std::uint32_t end_row(TSNode node) { return ts_node_end_point(node).row; }

// Owns a cursor for the length of one walk.
class ScopedCursor {
 public:
  explicit ScopedCursor(TSNode root) : cursor_(ts_tree_cursor_new(root)) {}
  ~ScopedCursor() { ts_tree_cursor_delete(&cursor_); }
  ScopedCursor(const ScopedCursor&) = delete;
  ScopedCursor& operator=(const ScopedCursor&) = delete;
  TSTreeCursor* get() { return &cursor_; }

 private:
  TSTreeCursor cursor_;
};

// Reads the direct children of nodes. Asking a node for its i-th child costs
// time in i, so children are read through one cursor, reused from node to
// node.
class ChildReader {
 public:
  std::vector<TSNode> children(TSNode node);
  // Appends the children in order to `out`.
  void append_children(TSNode node, std::vector<TSNode>& out);

 private:
  std::optional<ScopedCursor> cursor_;
};

// Calls `visit` on `root` and then on its descendants in document order.
// `visit` returns whether to go on into the children of the node it was
// given.
template <typename Visit>
void walk_subtree(TSNode root, Visit&& visit) {
  ScopedCursor scoped(root);
  TSTreeCursor* cursor = scoped.get();
  bool descend = visit(root);
  for (;;) {
    if (descend && ts_tree_cursor_goto_first_child(cursor)) {
      descend = visit(ts_tree_cursor_current_node(cursor));
      continue;
    }
    // Next sibling of this node or of the nearest ancestor that has one; the
    // cursor never leaves `root`'s subtree.
    while (!ts_tree_cursor_goto_next_sibling(cursor)) {
      if (!ts_tree_cursor_goto_parent(cursor)) return;
    }
    descend = visit(ts_tree_cursor_current_node(cursor));
  }
}

}  // namespace brevault_port::transforms::code_compressor
