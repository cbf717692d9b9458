#include "brevault_port/relevance/bm25.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "brevault_port/text/regex.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::relevance {

namespace {

// A lone document has no collection to derive term rarity from, so every
// term weighs the same.
constexpr double kTermWeight = std::numbers::ln2;

// Matched terms longer than this are identifiers or UUIDs rather than words,
// and a match on one is strong evidence by itself.
constexpr std::size_t kLongTermBytes = 7;
constexpr double kLongTermBonus = 0.3;

constexpr std::size_t kMaxTermsOfScore = 10;
constexpr std::size_t kMaxTermsOfBatch = 5;
constexpr std::size_t kTermsNamedInReason = 3;

// Leftmost-first: a UUID wins over its own hexadecimal pieces, a long number
// over the word-character run it is part of.
constexpr std::string_view TOKEN_PATTERN =
    "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}|\\b\\d{4,}\\b|[a-zA-Z0-9_]+";

const text::Regex& token_regex() {
  static const text::Regex regex = text::Regex::compile_or_fatal(TOKEN_PATTERN, "BM25 token regex must compile");
  return regex;
}

// Calls `visit` with every token of `text`, viewed in its lowercase form.
template <typename Visit>
void for_each_token(std::string_view text, Visit&& visit) {
  if (text.empty()) return;
  const std::string lowercase = text::to_lowercase(text);
  for (const text::Span& match : token_regex().find_all(lowercase)) visit(match.of(lowercase));
}

BM25Scorer::QueryCounts count_query_terms(std::string_view context) {
  BM25Scorer::QueryCounts counts;
  for_each_token(context, [&](std::string_view token) {
    auto it = counts.find(token);
    if (it == counts.end()) it = counts.emplace(std::string(token), 0).first;
    ++it->second;
  });
  return counts;
}

std::vector<std::string> first_terms(std::vector<std::string> terms, std::size_t limit) {
  if (terms.size() > limit) terms.resize(limit);
  return terms;
}

std::string join_terms(std::span<const std::string> terms) {
  std::string joined;
  for (const std::string& term : terms) {
    if (!joined.empty()) joined += ", ";
    joined += term;
  }
  return joined;
}

std::string score_reason(const std::vector<std::string>& matched) {
  if (matched.empty()) return "BM25: no term matches";
  if (matched.size() == 1) return "BM25: matched '" + matched.front() + "'";
  const std::size_t named = std::min(matched.size(), kTermsNamedInReason);
  return "BM25: matched " + std::to_string(matched.size()) + " terms (" +
         join_terms(std::span(matched).first(named)) + (matched.size() > kTermsNamedInReason ? "..." : "") + ")";
}

std::string batch_reason(const std::vector<std::string>& matched) {
  if (matched.empty()) return "BM25: no matches";
  return "BM25: " + std::to_string(matched.size()) + " terms";
}

bool has_long_term(const std::vector<std::string>& terms) {
  return std::any_of(terms.begin(), terms.end(), [](const std::string& term) { return term.size() > kLongTermBytes; });
}

// A NaN (only a scorer configured with `max_score` 0 produces one) scores as
// no relevance rather than leaking into the caller's threshold tests.
double clamp_unit(double score) {
  if (std::isnan(score)) return 0.0;
  return std::clamp(score, 0.0, 1.0);
}

}  // namespace

// A document as BM25 reads it: its token count and how often each query
// term occurs in it. Tokens that are not query terms contribute only to the
// length, so they are not stored; the keys view the query's own terms.
struct BM25Scorer::DocumentCounts {
  std::uint64_t length = 0;
  std::map<std::string_view, std::uint64_t> query_term_frequencies;

  void add(std::string_view token, const QueryCounts& query_counts) {
    ++length;
    const auto term = query_counts.find(token);
    if (term != query_counts.end()) ++query_term_frequencies[term->first];
  }
};

BM25Scorer::BM25Scorer(double k1, double b, double max_score, bool normalize)
    : k1_(k1), b_(b), max_score_(max_score), normalize_(normalize) {}

std::vector<std::string> BM25Scorer::tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  for_each_token(text, [&](std::string_view token) { tokens.emplace_back(token); });
  return tokens;
}

BM25Scorer::RawScore BM25Scorer::bm25_score(std::span<const std::string> document_tokens,
                                            const QueryCounts& query_counts, double average_length) const {
  DocumentCounts document;
  for (const std::string& token : document_tokens) document.add(token, query_counts);
  return raw_score(document, query_counts, average_length);
}

BM25Scorer::RawScore BM25Scorer::raw_score(const DocumentCounts& document, const QueryCounts& query_counts,
                                           double average_length) const {
  RawScore result;
  if (document.length == 0 || query_counts.empty()) return result;
  const auto length = static_cast<double>(document.length);
  const double average = average_length > 0.0 ? average_length : length;
  const double norm = k1_ * ((1.0 - b_) + (b_ * length) / average);
  // Both maps are in ascending byte order, so the matched terms are too, and
  // the sum is accumulated in a fixed order.
  for (const auto& [term, frequency] : document.query_term_frequencies) {
    const auto tf = static_cast<double>(frequency);
    const auto qf = static_cast<double>(query_counts.find(term)->second);
    result.score += ((k1_ + 1.0) * tf * kTermWeight) / (norm + tf) * qf;
    result.matched_terms.emplace_back(term);
  }
  return result;
}

double BM25Scorer::final_score(const RawScore& raw) const {
  double score = raw.score;
  if (normalize_) score = std::min(score / max_score_, 1.0);
  if (has_long_term(raw.matched_terms)) score = std::min(score + kLongTermBonus, 1.0);
  return clamp_unit(score);
}

RelevanceScore BM25Scorer::score(std::string_view item, std::string_view context) const {
  const QueryCounts query_counts = count_query_terms(context);
  DocumentCounts document;
  for_each_token(item, [&](std::string_view token) { document.add(token, query_counts); });
  RawScore raw = raw_score(document, query_counts, 0.0);
  RelevanceScore result;
  result.score = final_score(raw);
  result.reason = score_reason(raw.matched_terms);
  result.matched_terms = first_terms(std::move(raw.matched_terms), kMaxTermsOfScore);
  return result;
}

std::vector<RelevanceScore> BM25Scorer::score_batch(std::span<const std::string_view> items,
                                                    std::string_view context) const {
  const QueryCounts query_counts = count_query_terms(context);
  if (query_counts.empty()) {
    return std::vector<RelevanceScore>(items.size(), RelevanceScore{0.0, "BM25: empty context", {}});
  }
  std::vector<DocumentCounts> documents(items.size());
  std::uint64_t total_length = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    for_each_token(items[i], [&](std::string_view token) { documents[i].add(token, query_counts); });
    total_length += documents[i].length;
  }
  const double average_length =
      static_cast<double>(total_length) / static_cast<double>(std::max<std::size_t>(items.size(), 1));

  std::vector<RelevanceScore> results;
  results.reserve(items.size());
  for (const DocumentCounts& document : documents) {
    RawScore raw = raw_score(document, query_counts, average_length);
    RelevanceScore result;
    result.score = final_score(raw);
    result.reason = batch_reason(raw.matched_terms);
    result.matched_terms = first_terms(std::move(raw.matched_terms), kMaxTermsOfBatch);
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace brevault_port::relevance
