/*
 * Files each masked line by its token count and first token, then joins it to the best-scoring
 * template in that leaf or starts a new one. An exact repeat is answered from by_text_. Otherwise
 * similarity scores the leaf's templates, and widen turns the chosen template's disagreeing
 * positions into wildcards.
 */
#include "brevault_port/transforms/log_templates/template_tree.h"

#include <algorithm>

namespace brevault_port::transforms::log_templates {

namespace {

constexpr std::string_view kWildcard = "<*>";

std::vector<std::string_view> split_tokens(std::string_view masked_line) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (start < masked_line.size()) {
    const std::size_t end = std::min(masked_line.find(' ', start), masked_line.size());
    if (end > start) tokens.push_back(masked_line.substr(start, end - start));
    start = end + 1;
  }
  return tokens;
}

std::string leaf_key(const std::vector<std::string_view>& tokens) {
  // The key is the count plus the first token: for example "3 foo" for "foo <N> bar", and "0 " for
  // a line with no tokens.
  std::string key = std::to_string(tokens.size());
  key.push_back(' ');
  if (!tokens.empty()) key.append(tokens.front());
  return key;
}

}  // namespace

std::size_t TemplateTree::add(std::string_view masked_line) {
  if (const auto seen = by_text_.find(std::string(masked_line)); seen != by_text_.end()) return seen->second;
  const std::vector<std::string_view> tokens = split_tokens(masked_line);
  std::vector<std::size_t>& leaf = leaves_[leaf_key(tokens)];

  // templates_.size() means that no template was found, and it is also the id a new template
  // receives when pushed.
  std::size_t best = templates_.size();
  double best_similarity = options_.min_similarity;
  for (const std::size_t id : leaf) {
    const double score = similarity(templates_[id], tokens);
    // Ties keep the first template compared; a later one must score strictly higher.
    if (score >= best_similarity && (best == templates_.size() || score > best_similarity)) {
      best = id;
      best_similarity = score;
    }
  }
  if (best < templates_.size()) {
    widen(templates_[best], tokens);
  } else {
    Template fresh;
    fresh.tokens.assign(tokens.begin(), tokens.end());
    templates_.push_back(std::move(fresh));
    // Once a leaf is full, new templates are never compared again, though their own text still
    // reaches them through by_text_.
    if (leaf.size() < options_.max_compared_per_leaf) leaf.push_back(best);
  }
  by_text_.emplace(masked_line, best);
  return best;
}

// Tokens agree where they are equal or the template holds a wildcard; a line
// without tokens agrees with the empty template only.
double TemplateTree::similarity(const Template& known, const std::vector<std::string_view>& tokens) const {
  // Indexing known.tokens by i stays in range because the leaf key fixes the token count, and
  // widen keeps it.
  if (tokens.empty()) return 1.0;
  std::size_t agreeing = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (known.tokens[i] == kWildcard || known.tokens[i] == tokens[i]) ++agreeing;
  }
  return static_cast<double>(agreeing) / static_cast<double>(tokens.size());
}

void TemplateTree::widen(Template& known, const std::vector<std::string_view>& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (known.tokens[i] != tokens[i]) known.tokens[i] = kWildcard;
  }
}

}  // namespace brevault_port::transforms::log_templates
