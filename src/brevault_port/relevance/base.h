// Relevance scoring: how well a piece of text (one array item written out as
// text) matches the caller's query. The JSON crusher keeps the items whose
// score reaches its threshold; any scorer with this interface can stand in.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevault_port::relevance {

struct RelevanceScore {
  // Within 0.0 ..= 1.0.
  double score = 0.0;
  // One line saying why, for whoever inspects a decision.
  std::string reason;
  // Query terms found in the item, ascending byte order, possibly truncated.
  std::vector<std::string> matched_terms;
};

// Implementations are immutable after construction and safe to call from
// several threads at once.
class RelevanceScorer {
 public:
  virtual ~RelevanceScorer();

  // Relevance of one item text to `context` (the query).
  virtual RelevanceScore score(std::string_view item, std::string_view context) const = 0;

  // One score per item, in item order. Items of one batch are judged against
  // each other (for instance by a shared average length), so a batch score
  // may differ from `score` of the same item.
  virtual std::vector<RelevanceScore> score_batch(std::span<const std::string_view> items,
                                                  std::string_view context) const = 0;

  // Whether the scorer can be used at all.
  virtual bool is_available() const = 0;
};

}  // namespace brevault_port::relevance
