// BM25 relevance: a single-document variant of Okapi BM25 over a simple
// tokeniser. Every term gets the same inverse-document-frequency weight
// (ln 2), since a lone item has no collection to weigh terms against; what
// counts is how often each query term occurs in the item, damped by `k1`
// and normalised for the item's length by `b`. Long matched terms (UUIDs,
// identifiers) earn a fixed bonus because they rarely match by accident.
// Texts are UTF-8, like every text the regular expressions here see.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/relevance/base.h"

namespace brevault_port::relevance {

class BM25Scorer final : public RelevanceScorer {
 public:
  // Distinct query terms and how often each occurs in the query, in
  // ascending byte order (the order in which terms are scored).
  using QueryCounts = std::map<std::string, std::uint64_t, std::less<>>;

  struct RawScore {
    double score = 0.0;
    // Every query term found in the document, ascending byte order.
    std::vector<std::string> matched_terms;
  };

  // The defaults are the values the JSON crusher uses.
  explicit BM25Scorer(double k1 = 1.5, double b = 0.75, double max_score = 10.0, bool normalize = true);

  double k1() const { return k1_; }
  double b() const { return b_; }
  double max_score() const { return max_score_; }
  bool normalize() const { return normalize_; }

  // The tokens of the text's full Unicode lowercase form, left to right,
  // duplicates kept: UUIDs (8-4-4-4-12 hexadecimal digits) as one token, runs
  // of four or more decimal digits (any script) between word boundaries, and
  // runs of ASCII letters, digits and underscores. Other characters, non-ASCII
  // letters included, only separate tokens.
  static std::vector<std::string> tokenize(std::string_view text);

  // The raw BM25 sum of a tokenised document against the query counts.
  // `average_length` of 0.0 or less stands for the document's own length.
  RawScore bm25_score(std::span<const std::string> document_tokens, const QueryCounts& query_counts,
                      double average_length) const;

  // Reason "BM25: no term matches", "BM25: matched 'term'" or
  // "BM25: matched N terms (a, b, c...)"; at most 10 matched terms.
  RelevanceScore score(std::string_view item, std::string_view context) const override;

  // The items share their average token count as BM25's average length.
  // Reason "BM25: empty context", "BM25: no matches" or "BM25: N terms"; at
  // most 5 matched terms.
  std::vector<RelevanceScore> score_batch(std::span<const std::string_view> items,
                                          std::string_view context) const override;

  bool is_available() const override { return true; }

 private:
  struct DocumentCounts;

  RawScore raw_score(const DocumentCounts& document, const QueryCounts& query_counts, double average_length) const;
  // Raw sum to 0.0 ..= 1.0: normalised, long-term bonus, clamped.
  double final_score(const RawScore& raw) const;

  double k1_;
  double b_;
  double max_score_;
  bool normalize_;
};

}  // namespace brevault_port::relevance
