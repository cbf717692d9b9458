#include "brevault_port/transforms/code_compressor/code_compressor.h"

#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/code_compressor/structure.h"

namespace brevault_port::transforms::code_compressor {

namespace {

constexpr std::uint64_t kCharsPerToken = 4;
constexpr std::uint64_t kMinCharsForEstimate = 8;
// An output this much smaller than the input has most likely lost code
// rather than shortened it.
constexpr double kMinOutputShare = 0.05;

CodeCompressionResult passthrough_result(std::string_view content, std::uint64_t input_tokens,
                                         LanguageDetection resolved = {}) {
  CodeCompressionResult result;
  result.compressed = std::string(content);
  result.input_text = content;
  result.input_tokens = input_tokens;
  result.output_tokens = input_tokens;
  result.language = resolved.language;
  result.language_confidence = resolved.confidence;
  return result;
}

// A top-level node the walk went through without writing it (an if-block
// holding a function, a C++ namespace, an object literal holding methods)
// has had its definitions, imports or types written into their groups
// already, so writing it whole as well would repeat them.
bool holds_written_node(TSNode node, const VisitedSet& visited) {
  const auto first_inside = visited.lower_bound({ts_node_start_byte(node), 0});
  return first_inside != visited.end() && first_inside->first < ts_node_end_byte(node);
}

// The groups in order, one blank line after each that is not empty, no
// blank lines at the end.
std::string assemble(const CodeStructure& structure) {
  std::vector<std::string_view> entries;
  for (const auto* group :
       {&structure.imports, &structure.types, &structure.classes, &structure.functions, &structure.statements}) {
    if (group->empty()) continue;
    entries.insert(entries.end(), group->begin(), group->end());
    entries.emplace_back();
  }
  while (!entries.empty() && text::trim(entries.back()).empty()) entries.pop_back();
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += '\n';
    out += entries[i];
  }
  return out;
}

// Whether `output` parses without syntax issues in `language`. An output
// that is the input itself would parse to the input's tree again, so that
// tree answers without a second parse.
bool is_clean_code(std::string_view output, std::string_view input, const SyntaxTree& input_tree,
                   CodeLanguage language) {
  if (output == input) return !has_syntax_issues(input_tree.root());
  const std::optional<SyntaxTree> reparsed = parse_code(output, language);
  return reparsed && !has_syntax_issues(reparsed->root());
}

}  // namespace

std::uint64_t estimate_tokens(std::string_view text) {
  if (text::trim(text).empty()) return 0;
  const std::uint64_t chars = text::char_count(text);
  return chars < kMinCharsForEstimate ? 1 : chars / kCharsPerToken;
}

std::optional<std::string> compress_with_ast(const CodeCompressorConfig& config, std::string_view content,
                                             const SyntaxTree& tree, CodeLanguage language, std::string_view context) {
  const TSNode root = tree.root();

  SymbolAnalysis symbols;
  Allowances allowances;
  if (config.analyze_symbols) {
    symbols = analyze_symbol_importance(root, content, language, context);
    allowances = compute_allowances(symbols, content, config.target_ratio);
  }
  Ctx ctx(content, language, config, symbols, std::move(allowances));
  CodeStructure structure;
  VisitedSet visited;
  ctx.visit(root, structure, visited);

  // Whatever the walk did not write goes into the statements whole.
  ChildReader reader;
  for (const TSNode child : reader.children(root)) {
    if (visited.contains({ts_node_start_byte(child), ts_node_end_byte(child)})) continue;
    const std::string_view text = text::trim(node_text(child, content));
    if (text.empty()) continue;
    if (holds_written_node(child, visited)) return std::nullopt;
    structure.statements.emplace_back(text);
  }
  return assemble(structure);
}

std::optional<std::string> compress_with_ast(const CodeCompressorConfig& config, std::string_view content,
                                             CodeLanguage language, std::string_view context) {
  const std::optional<SyntaxTree> tree = parse_code(content, language);
  if (!tree) return std::nullopt;
  return compress_with_ast(config, content, *tree, language, context);
}

CodeCompressionResult CodeAwareCompressor::compress_with(std::string_view content,
                                                         std::optional<std::string_view> language,
                                                         std::string_view context) const {
  if (text::trim(content).empty()) return passthrough_result(content, 0);
  const std::uint64_t input_tokens = estimate_tokens(content);
  if (input_tokens < config_.min_tokens) return passthrough_result(content, input_tokens);

  const std::optional<std::string_view> name =
      language ? language : config_.language ? std::optional<std::string_view>(*config_.language) : std::nullopt;
  const LanguageDetection resolved = resolve_language(content, name);
  if (resolved.language == CodeLanguage::Unknown) return passthrough_result(content, input_tokens);

  const std::optional<SyntaxTree> tree = parse_code(content, resolved.language);
  if (!tree) return passthrough_result(content, input_tokens, resolved);
  std::optional<std::string> compressed = compress_with_ast(config_, content, *tree, resolved.language, context);
  if (!compressed || !is_clean_code(*compressed, content, *tree, resolved.language)) {
    return passthrough_result(content, input_tokens, resolved);
  }
  const std::uint64_t output_tokens = estimate_tokens(*compressed);
  const double share = static_cast<double>(output_tokens) / static_cast<double>(input_tokens);
  if (share < kMinOutputShare) return passthrough_result(content, input_tokens, resolved);

  CodeCompressionResult result;
  result.compressed = std::move(*compressed);
  result.input_text = content;
  result.input_tokens = input_tokens;
  result.output_tokens = output_tokens;
  result.compression_ratio = share;
  result.language = resolved.language;
  result.language_confidence = resolved.confidence;
  return result;
}

}  // namespace brevault_port::transforms::code_compressor
