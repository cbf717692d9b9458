// Anchor selection: the array positions the JSON crusher keeps for their
// place alone, so that a shortened array still shows how it begins, how it
// ends and what its middle looks like. A fixed share of the items to keep is
// spent on anchors and divided between the front, the back and the middle
// according to a pattern; a query that asks for recent or for early items
// shifts the division towards the end or the start; an object whose content
// was already taken is refused (its neighbours are tried instead); middle
// candidates are ranked by how much information they carry.
//
// Item content is identified by `compute_item_hash`, the digest of the
// item's Python-style JSON text with sorted keys, so that key order does not
// make two equal objects differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brevault_port/json/value.h"

namespace brevault_port::transforms::anchor_selector {

struct AnchorConfig {
  // Query words (matched as lowercase substrings) that move anchors towards
  // the end, or towards the start.
  std::vector<std::string> recency_keywords = {"latest", "recent", "last", "newest", "current", "now"};
  std::vector<std::string> historical_keywords = {"first", "oldest", "earliest", "original", "initial", "beginning"};
  // Share of the items to keep that is spent on anchors, and its bounds.
  double anchor_budget_pct = 0.25;
  std::uint64_t min_anchors = 3;
  std::uint64_t max_anchors = 12;
  // Front, back and middle shares of the `General` pattern.
  double default_front_weight = 0.5;
  double default_back_weight = 0.4;
  double default_middle_weight = 0.1;
  // Front and back shares of the `TailWeighted` pattern; the middle gets the rest.
  double tail_front_weight = 0.15;
  double tail_back_weight = 0.75;
  // Middle candidates examined per wanted middle anchor.
  std::uint64_t candidate_multiplier = 3;
  // Rank middle candidates by information score instead of spacing them evenly.
  bool use_information_density = true;
  // Refuse an object whose content was already taken.
  bool dedup_identical_items = true;
};

enum class AnchorPattern : std::uint8_t {
  // Mostly the end: clustered data where the newest entries matter.
  TailWeighted = 1,
  // Start and end alike: time series.
  Balanced = 2,
  // Mostly the start, a good part of the end.
  General = 3,
};

// Content hashes of the objects taken so far by one selection.
using SeenHashes = std::unordered_set<std::string>;

class AnchorSelector {
 public:
  explicit AnchorSelector(AnchorConfig config = {});

  const AnchorConfig& config() const { return config_; }

  // Ascending positions of the anchors among `items` when `target` items are
  // to be kept. Every position when `target` covers the whole array.
  std::set<std::size_t> select_anchors(std::span<const json::Value> items, std::uint64_t target,
                                       AnchorPattern pattern, std::optional<std::string_view> query) const;

 private:
  AnchorConfig config_;
};

// Up to `wanted` positions in [start, end): evenly spaced (a refused position
// gives way to the nearest acceptable neighbour within two places, after
// before before), or with `use_density` the best by information score among
// `candidate_multiplier` × `wanted` evenly spaced candidates. Taken objects
// are recorded in `seen`.
std::set<std::size_t> select_region(std::uint64_t candidate_multiplier, bool dedup, std::span<const json::Value> items,
                                    std::size_t start, std::size_t end, std::uint64_t wanted, SeenHashes& seen,
                                    bool use_density);

// Whether item `index` may be taken: with `dedup`, an object whose hash is in
// `seen` may not, and unless `check_only` an accepted object's hash is
// recorded. Items that are not objects are never refused; positions beyond
// the items always are.
bool should_include(bool dedup, std::span<const json::Value> items, std::size_t index, SeenHashes& seen,
                    bool check_only);

// How much information `candidate` carries among the items of its region,
// 0.0 ..= 1.0: field values few other objects share, a long text relative to
// the region's objects, and a shape that departs from the common one (rare
// keys present, common keys missing) score high. Not an object: 0.5.
double calculate_information_score(const json::Value& candidate, std::span<const json::Value> region);

// The first 16 lowercase hexadecimal digits of the MD5 digest of the value's
// Python-style JSON text with sorted keys and ASCII escapes.
std::string compute_item_hash(const json::Value& value);

}  // namespace brevault_port::transforms::anchor_selector
