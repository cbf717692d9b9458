#include "brevault_port/transforms/code_compressor/structure.h"

#include <algorithm>

#include "brevault_port/text/lines.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::transforms::code_compressor {

namespace {

constexpr std::string_view kDefaultIndent = "    ";
constexpr std::size_t kMaxListedCallees = 5;

constexpr std::string_view kTripleDouble = R"(""")";
constexpr std::string_view kTripleSingle = "'''";
constexpr std::string_view kRawTripleDouble = R"(r""")";
constexpr std::string_view kRawTripleSingle = "r'''";

// Builds a text line by line, "\n" between lines.
class LineWriter {
 public:
  void line(std::string_view text) {
    if (!first_) out_ += '\n';
    first_ = false;
    out_ += text;
  }
  void lines(std::span<const std::string_view> texts) {
    for (const std::string_view text : texts) line(text);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool first_ = true;
};

std::string join_lines(std::span<const std::string_view> lines) {
  LineWriter writer;
  writer.lines(lines);
  return writer.take();
}

std::string_view leading_white_space(std::string_view line) {
  return line.substr(0, line.size() - text::trim_start(line).size());
}

bool is_blank(std::string_view line) { return text::trim(line).empty(); }

// Drops closing triple quotes, double then single, from a trimmed docstring
// line.
std::string_view drop_closing_quotes(std::string_view text) {
  for (const std::string_view quotes : {kTripleDouble, kTripleSingle}) {
    if (text.size() > 2 && text.ends_with(quotes)) text = text::trim(text.substr(0, text.size() - quotes.size()));
  }
  return text;
}

// Where a shortened function's body lines start and what surrounds them.
struct BodyLayout {
  std::vector<std::string_view> header;
  std::optional<std::string_view> opening;
  std::span<const std::string_view> body_lines;
  // Row of the first body line.
  std::uint32_t body_row = 0;
  std::optional<std::string_view> closing;
  std::span<const std::string_view> trailing;
};

}  // namespace

CallIndex::CallIndex(const SymbolAnalysis& symbols) : symbols_(symbols) {
  for (std::size_t i = 0; i < symbols.calls.size(); ++i) {
    const std::string_view qualified = symbols.calls[i].first;
    by_qualified_name_.emplace(qualified, i);
    // A definition names no dots, so a qualified name ending in "." + name
    // is one whose last part is that name.
    if (const std::size_t dot = qualified.rfind('.'); dot != std::string_view::npos) {
      first_nested_by_name_.emplace(qualified.substr(dot + 1), i);
    }
  }
}

const std::vector<std::string_view>* CallIndex::callees_of(std::string_view name) const {
  for (const auto* index : {&by_qualified_name_, &first_nested_by_name_}) {
    if (const auto it = index->find(name); it != index->end()) return &symbols_.calls[it->second].second;
  }
  return nullptr;
}

std::string make_omitted_comment(std::string_view indent, std::string_view comment_prefix, std::uint64_t omitted,
                                 const std::vector<std::string_view>* callees) {
  std::string line;
  line.append(indent).append(comment_prefix).append(" [").append(std::to_string(omitted)).append(" lines omitted");
  if (callees != nullptr && !callees->empty()) {
    line += "; calls: ";
    const std::size_t listed = std::min(callees->size(), kMaxListedCallees);
    for (std::size_t i = 0; i < listed; ++i) {
      if (i > 0) line += ", ";
      line += (*callees)[i];
    }
    if (callees->size() > listed) line.append(" +").append(std::to_string(callees->size() - listed)).append(" more");
  }
  line += ']';
  return line;
}

std::string first_line_docstring(std::string_view line, std::span<const std::string_view> body_lines,
                                 std::size_t index) {
  const std::string_view indent = leading_white_space(line);
  const std::string_view trimmed = text::trim(line);
  std::string_view opening;
  std::string_view closing = kTripleDouble;
  if (trimmed.size() > 3 && (trimmed.starts_with(kRawTripleDouble) || trimmed.starts_with(kRawTripleSingle))) {
    opening = trimmed.substr(0, kRawTripleDouble.size());
    closing = opening.substr(1);
  } else if (trimmed.starts_with(kTripleDouble) || trimmed.starts_with(kTripleSingle)) {
    opening = trimmed.substr(0, kTripleDouble.size());
    closing = opening;
  }

  const std::string_view rest = drop_closing_quotes(text::trim(trimmed.substr(opening.size())));
  if (!rest.empty()) return std::string(indent).append(opening).append(rest).append(closing);
  // Only the quotes on this line: the summary is on the next one. A raw
  // prefix is not written again.
  if (index + 1 < body_lines.size()) {
    const std::string_view next = drop_closing_quotes(text::trim(body_lines[index + 1]));
    if (!next.empty()) return std::string(indent).append(closing).append(next).append(closing);
  }
  return std::string(line);
}

Ctx::Ctx(std::string_view content, CodeLanguage language, const CodeCompressorConfig& config,
         const SymbolAnalysis& symbols, Allowances allowances)
    : content_(content),
      lines_(text::newline_pieces(content)),
      spec_(language_spec(language)),
      language_(language),
      config_(config),
      allowances_(std::move(allowances)),
      calls_(symbols) {}

std::span<const std::string_view> Ctx::rows(std::uint32_t first, std::uint32_t last) const {
  return std::span<const std::string_view>(lines_).subspan(first, last - first + 1);
}

std::string Ctx::whole_lines(TSNode node) const { return join_lines(rows(start_row(node), end_row(node))); }

std::optional<TSNode> Ctx::first_child_of_kind(TSNode node, const KindList& kinds) {
  for (const TSNode child : reader_.children(node)) {
    if (contains_kind(kinds, kind(child))) return child;
  }
  return std::nullopt;
}

// Whether code stands before `node` on `row`, the line where `node` starts.
bool code_precedes(TSNode node, std::string_view row) {
  const std::uint32_t column = ts_node_start_point(node).column;
  return !is_blank(row.substr(0, std::min<std::size_t>(column, row.size())));
}

// The ";" that ends a C or C++ declaration whose specifier is written as a
// piece ("struct point { ... };"): the grammar makes it the specifier's next
// sibling, not part of it.
std::optional<TSNode> terminating_semicolon(TSNode node) {
  const TSNode next = ts_node_next_sibling(node);
  if (ts_node_is_null(next) || ts_node_is_named(next) || kind(next) != ";") return std::nullopt;
  return next;
}

void Ctx::visit(TSNode node, CodeStructure& structure, VisitedSet& visited) {
  // Depth-first in document order, on a stack of our own: nesting in the
  // input does not reach the C stack.
  std::vector<TSNode> pending{node};
  std::vector<TSNode> children;
  while (!pending.empty()) {
    const TSNode current = pending.back();
    pending.pop_back();
    if (write_piece(current, structure, visited)) {
      visited.emplace(ts_node_start_byte(current), ts_node_end_byte(current));
      continue;
    }
    children.clear();
    reader_.append_children(current, children);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

bool Ctx::write_piece(TSNode node, CodeStructure& structure, VisitedSet& visited) {
  const std::string_view node_kind = kind(node);
  const std::string_view text = node_text(node, content_);
  if (spec_.package_kind == node_kind) {
    structure.imports.emplace(structure.imports.begin(), text);
  } else if (contains_kind(spec_.import_kinds, node_kind)) {
    structure.imports.emplace_back(text);
  } else if (node_kind == kExportStatementKind) {
    write_export(node, structure);
  } else if (spec_.decorated_kind == node_kind) {
    write_decorated(node, structure);
  } else if (contains_kind(spec_.function_kinds, node_kind)) {
    structure.functions.push_back(compress_function_ast(node));
  } else if (contains_kind(spec_.class_kinds, node_kind)) {
    // A class is written in whole lines, so a ";" on its last line is
    // already in.
    structure.classes.push_back(compress_class_ast(node) + take_semicolon(node, line_end(node), visited));
  } else if (contains_kind(spec_.type_kinds, node_kind)) {
    structure.types.push_back(std::string(text) + take_semicolon(node, ts_node_end_byte(node), visited));
  } else {
    return false;
  }
  return true;
}

// The byte offset where the last line of `node` ends.
std::size_t Ctx::line_end(TSNode node) const {
  const std::string_view last = lines_[end_row(node)];
  return static_cast<std::size_t>(last.data() - content_.data()) + last.size();
}

// Marks the ";" that terminates `node` as written and returns the text from
// `written_end` (where what was written of the node ends) to the end of the
// ";"; empty when there is no such ";" or it is already written.
std::string Ctx::take_semicolon(TSNode node, std::size_t written_end, VisitedSet& visited) {
  const std::optional<TSNode> semicolon = terminating_semicolon(node);
  if (!semicolon) return {};
  const std::size_t end = ts_node_end_byte(*semicolon);
  visited.emplace(ts_node_start_byte(*semicolon), static_cast<std::uint32_t>(end));
  return end > written_end ? std::string(content_.substr(written_end, end - written_end)) : std::string();
}

// An exported function or class is shortened in place, so the export
// keyword is written once, on the declaration's own first line.
void Ctx::write_export(TSNode statement, CodeStructure& structure) {
  std::optional<TSNode> declaration;
  for (const TSNode child : reader_.children(statement)) {
    if (contains_kind(spec_.function_kinds, kind(child)) || contains_kind(spec_.class_kinds, kind(child))) {
      declaration = child;
      break;
    }
  }
  if (!declaration) {
    structure.imports.emplace_back(node_text(statement, content_));
    return;
  }
  const auto offset = [&](std::string_view line) { return static_cast<std::size_t>(line.data() - content_.data()); };
  const std::size_t statement_start = ts_node_start_byte(statement);
  const std::size_t statement_end = ts_node_end_byte(statement);
  const std::size_t first_line_start = offset(lines_[start_row(*declaration)]);
  const std::string_view last_line = lines_[end_row(*declaration)];
  const std::size_t last_line_end = offset(last_line) + last_line.size();

  std::string entry;
  if (statement_start < first_line_start) {
    entry.append(content_.substr(statement_start, first_line_start - statement_start));
  }
  entry += compress_function_ast(*declaration);
  if (last_line_end < statement_end) entry.append(content_.substr(last_line_end, statement_end - last_line_end));
  structure.functions.push_back(std::move(entry));
}

void Ctx::write_decorated(TSNode node, CodeStructure& structure) {
  std::vector<std::string_view> decorators;
  std::optional<std::string> definition;
  bool is_class = false;
  for (const TSNode child : reader_.children(node)) {
    const std::string_view child_kind = kind(child);
    if (child_kind == kDecoratorKind) {
      decorators.push_back(node_text(child, content_));
    } else if (contains_kind(spec_.function_kinds, child_kind)) {
      definition = compress_function_ast(child);
    } else if (contains_kind(spec_.class_kinds, child_kind)) {
      definition = compress_class_ast(child);
      is_class = true;
    }
  }
  if (!definition) return;
  if (decorators.empty()) {
    structure.functions.push_back(std::move(*definition));
    return;
  }
  std::string entry = join_lines(decorators);
  entry.append("\n").append(*definition);
  (is_class ? structure.classes : structure.functions).push_back(std::move(entry));
}

std::uint64_t Ctx::allowance_for(TSNode node) {
  return body_allowance(allowances_, get_definition_name(node, content_, reader_), config_.max_body_lines);
}

std::string Ctx::compress_function_ast(TSNode node) {
  const std::uint32_t first_row = start_row(node);
  const std::span<const std::string_view> lines = rows(first_row, end_row(node));
  const std::uint64_t allowance = allowance_for(node);
  // Written whole when the body fits the allowance: the node's lines less
  // its first and last.
  if (lines.size() <= 2 || lines.size() - 2 <= allowance) return join_lines(lines);
  const std::optional<TSNode> body = first_child_of_kind(node, spec_.body_kinds);
  if (!body) return join_lines(lines);

  const BodyLayout layout = [&] {
    BodyLayout result;
    const std::uint32_t body_start = start_row(*body) - first_row;
    const std::uint32_t body_end = end_row(*body) - first_row;
    if (body_start == 0 && spec_.indent_based) {
      // "def f(): first_statement" with more lines below: the header ends
      // where the body starts.
      const std::size_t start = ts_node_start_byte(node);
      result.header.push_back(text::trim_end(content_.substr(start, ts_node_start_byte(*body) - start)));
      result.body_lines = lines.subspan(0, body_end + 1);
      result.body_row = first_row;
    } else if (!spec_.indent_based && code_precedes(*body, lines[body_start])) {
      // The body opens at the end of a header line: "f() {", or the last
      // line of a signature spread over several lines. That line is header.
      result.header.assign(lines.begin(), lines.begin() + body_start);
      result.header.push_back(text::trim_end(lines[body_start]));
      result.body_lines = lines.subspan(body_start + 1, body_end - body_start);
      result.body_row = first_row + body_start + 1;
    } else {
      result.header.assign(lines.begin(), lines.begin() + body_start);
      result.body_lines = lines.subspan(body_start, body_end - body_start + 1);
      result.body_row = first_row + body_start;
      // A brace on a line of its own opens the body.
      if (!spec_.indent_based && !result.body_lines.empty() &&
          text::trim_start(result.body_lines.front()).starts_with('{')) {
        result.opening = result.body_lines.front();
        result.body_lines = result.body_lines.subspan(1);
        ++result.body_row;
      }
    }
    if (!spec_.indent_based && !result.body_lines.empty() && text::trim_end(result.body_lines.back()).ends_with('}')) {
      result.closing = result.body_lines.back();
      result.body_lines = result.body_lines.first(result.body_lines.size() - 1);
    }
    result.trailing = lines.subspan(body_end + 1);
    return result;
  }();

  const auto first_text = std::find_if(layout.body_lines.begin(), layout.body_lines.end(),
                                       [](std::string_view line) { return !is_blank(line); });
  const std::string_view indent =
      first_text == layout.body_lines.end() ? kDefaultIndent : leading_white_space(*first_text);

  const std::vector<TSNode> body_children = reader_.children(*body);
  std::optional<TSNode> docstring;
  if (language_ == CodeLanguage::Python && !body_children.empty()) {
    const TSNode first = body_children.front();
    if (kind(first) == kStringKind) {
      docstring = first;
    } else if (kind(first) == kExpressionStatementKind) {
      const std::vector<TSNode> parts = reader_.children(first);
      if (!parts.empty() && kind(parts.front()) == kStringKind) docstring = parts.front();
    }
  }
  std::optional<std::string> docstring_text;
  if (docstring && config_.docstring_mode == kDocstringWhole) {
    docstring_text = whole_lines(*docstring);
  } else if (docstring && config_.docstring_mode == kDocstringFirstLine) {
    const std::string_view line = lines_[start_row(*docstring)];
    docstring_text = start_row(*docstring) == end_row(*docstring)
                         ? std::string(line)
                         : first_line_docstring(line, layout.body_lines, start_row(*docstring) - layout.body_row);
  }

  // Statements are kept whole, in order, while they fit the allowance; the
  // first is kept however long it is. Comments and blank lines between them
  // are not.
  std::vector<std::string_view> kept;
  std::uint64_t kept_count = 0;
  std::uint64_t total = 0;
  bool full = false;
  for (const TSNode child : body_children) {
    if (!ts_node_is_named(child) || contains_kind(kCommentKinds, kind(child))) continue;
    if (docstring && start_row(child) <= end_row(*docstring)) continue;
    const std::uint64_t span = end_row(child) - start_row(child) + 1;
    total += span;
    full = full || (kept_count > 0 && kept_count + span > allowance);
    if (full) continue;
    const std::span<const std::string_view> statement_lines = rows(start_row(child), end_row(child));
    kept.insert(kept.end(), statement_lines.begin(), statement_lines.end());
    kept_count += span;
  }
  const std::uint64_t omitted = total - kept_count;

  LineWriter out;
  out.lines(layout.header);
  if (layout.opening) out.line(*layout.opening);
  if (docstring_text) out.line(*docstring_text);
  out.lines(kept);
  if (omitted > 0) {
    const std::optional<std::string_view> name = get_definition_name(node, content_, reader_);
    out.line(make_omitted_comment(indent, spec_.comment_prefix, omitted, name ? calls_.callees_of(*name) : nullptr));
    if (spec_.indent_based) out.line(std::string(indent) + "pass");
  }
  if (layout.closing) {
    out.line(*layout.closing);
  } else {
    out.lines(layout.trailing);
  }
  return out.take();
}

std::string Ctx::compress_class_ast(TSNode node) { return compress_class_at(node, 0); }

std::string Ctx::compress_class_at(TSNode node, std::size_t nesting) {
  const std::uint32_t first_row = start_row(node);
  const std::span<const std::string_view> lines = rows(first_row, end_row(node));
  const std::optional<TSNode> body = first_child_of_kind(node, spec_.body_kinds);
  // Classes nested past the bound are written whole: valid code, and no
  // recursion as deep as the input's nesting.
  if (!body || nesting >= kMaxDefinitionNesting) return join_lines(lines);

  const std::uint32_t body_start = start_row(*body) - first_row;
  LineWriter out;
  out.lines(lines.first(std::max<std::uint32_t>(body_start, 1)));
  for (const TSNode member : reader_.children(*body)) {
    std::string text = compress_class_member(member, nesting);
    if (!is_blank(text)) out.line(text);
  }
  out.lines(lines.subspan(end_row(*body) - first_row + 1));
  return out.take();
}

// A member's text: methods shortened, decorated methods with their
// decorator lines, nested classes shortened in turn, everything else whole.
std::string Ctx::compress_class_member(TSNode member, std::size_t nesting) {
  const std::string_view member_kind = kind(member);
  if (contains_kind(spec_.function_kinds, member_kind)) return compress_function_ast(member);
  if (contains_kind(spec_.class_kinds, member_kind)) return compress_class_at(member, nesting + 1);
  if (spec_.decorated_kind != member_kind) return whole_lines(member);

  std::vector<std::string> decorators;
  std::optional<TSNode> function;
  for (const TSNode child : reader_.children(member)) {
    if (kind(child) == kDecoratorKind) decorators.push_back(whole_lines(child));
    if (!function && contains_kind(spec_.function_kinds, kind(child))) function = child;
  }
  if (!function) return whole_lines(member);
  std::string text;
  for (const std::string& decorator : decorators) text.append(decorator).append("\n");
  return text + compress_function_ast(*function);
}

}  // namespace brevault_port::transforms::code_compressor
