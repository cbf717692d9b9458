#include "brevault_port/transforms/smart_crusher/outliers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "brevault_port/json/writer.h"
#include "brevault_port/transforms/smart_crusher/error_keywords.h"

namespace brevault_port::transforms::smart_crusher {

namespace {

// Below this many items no field is rare enough to single an item out.
constexpr std::size_t kMinItemsForStructure = 5;
constexpr double kCommonFieldShare = 0.8;
constexpr double kRareFieldShare = 0.2;

// A field with more distinct values holds identifiers or measurements, not
// a status.
constexpr std::size_t kMaxStatusValues = 50;
// Values that together make up this share of a field's occurrences are its
// normal states; the rest are the rare ones worth keeping.
constexpr double kDominantShare = 0.8;
// Needing more normal states than this means the values are spread too
// evenly for any of them to be rare.
constexpr std::size_t kMaxDominantValues = 5;

constexpr std::string_view kNullValueText = "__none__";

// The text a field value is compared by: a string's own characters, null as
// "__none__", anything else its compact JSON (written into `scratch`).
std::string_view value_text(const json::Value& value, std::string& scratch) {
  if (value.is_null()) return kNullValueText;
  if (value.is_string()) return value.as_string();
  scratch.clear();
  json::write_compact(value, scratch);
  return scratch;
}

std::vector<std::size_t> marked_positions(const std::vector<bool>& marked) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (marked[i]) positions.push_back(i);
  }
  return positions;
}

// Calls `visit(position, member)` for every member of every object item.
template <typename Visit>
void for_each_member(std::span<const json::Value> items, Visit&& visit) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_object()) continue;
    for (const json::Member& member : items[i].as_object()) visit(i, member);
  }
}

// How many object items have each key, keys viewing the items' own.
using FieldCounts = std::map<std::string_view, std::size_t>;

FieldCounts count_fields(std::span<const json::Value> items) {
  FieldCounts counts;
  for_each_member(items, [&](std::size_t, const json::Member& member) { ++counts[member.key]; });
  return counts;
}

// The values one common field takes, gathered in one pass over all items.
// Counting stops for good once the field has shown too many distinct values
// to be a status, so its memory stays bounded whatever the array holds.
class StatusFieldTally {
 public:
  void add(const json::Value& value, std::string& scratch) {
    ++occurrences_;
    if (too_many_values_) return;
    if (value.is_null()) {
      ++nulls_;
      return;
    }
    const std::string_view text = value_text(value, scratch);
    auto it = value_counts_.find(text);
    if (it == value_counts_.end()) it = value_counts_.emplace(std::string(text), 0).first;
    ++it->second;
    if (value_counts_.size() > kMaxStatusValues) {
      too_many_values_ = true;
      value_counts_.clear();
    }
  }

  // Decides, once every value is in, whether the field is status-like and
  // which of its value texts are normal states.
  void settle() {
    if (too_many_values_ || value_counts_.size() < 2) return;
    if (nulls_ > 0) value_counts_[std::string(kNullValueText)] += nulls_;
    std::vector<std::pair<std::string_view, std::size_t>> ordered(value_counts_.begin(), value_counts_.end());
    // Most frequent first; ties in byte order of the text, for a stable answer.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    const double needed = std::ceil(kDominantShare * static_cast<double>(occurrences_));
    std::size_t covered = 0;
    std::vector<std::string_view> dominant;
    for (const auto& [text, count] : ordered) {
      dominant.push_back(text);
      covered += count;
      if (static_cast<double>(covered) >= needed) break;
    }
    if (dominant.size() <= kMaxDominantValues) dominant_ = std::move(dominant);
  }

  bool is_status_like() const { return !dominant_.empty(); }

  bool is_rare(std::string_view text) const {
    return std::find(dominant_.begin(), dominant_.end(), text) == dominant_.end();
  }

 private:
  std::size_t occurrences_ = 0;
  std::size_t nulls_ = 0;
  // Non-null value texts until `settle`, which adds the nulls' count.
  std::map<std::string, std::size_t, std::less<>> value_counts_;
  bool too_many_values_ = false;
  std::vector<std::string_view> dominant_;
};

}  // namespace

std::vector<std::size_t> detect_error_items_for_preservation(std::span<const json::Value> items,
                                                             std::optional<std::span<const std::string>> item_texts) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_object()) continue;
    const bool mentions_error = item_texts && i < item_texts->size()
                                    ? contains_error_keyword((*item_texts)[i])
                                    : contains_error_keyword(json::to_compact(items[i]));
    if (mentions_error) positions.push_back(i);
  }
  return positions;
}

std::vector<std::size_t> detect_rare_status_values(std::span<const json::Value> items,
                                                   std::span<const std::string_view> common_fields) {
  std::map<std::string_view, StatusFieldTally> tallies;
  for (std::string_view field : common_fields) tallies[field];

  std::string scratch;
  for_each_member(items, [&](std::size_t, const json::Member& member) {
    const auto tally = tallies.find(member.key);
    if (tally != tallies.end()) tally->second.add(member.value, scratch);
  });
  for (auto& [field, tally] : tallies) tally.settle();

  std::vector<bool> rare(items.size(), false);
  for_each_member(items, [&](std::size_t position, const json::Member& member) {
    const auto tally = tallies.find(member.key);
    if (tally == tallies.end() || !tally->second.is_status_like()) return;
    if (tally->second.is_rare(value_text(member.value, scratch))) rare[position] = true;
  });
  return marked_positions(rare);
}

std::vector<std::size_t> detect_structural_outliers(std::span<const json::Value> items) {
  const std::size_t n = items.size();
  if (n < kMinItemsForStructure) return {};
  const FieldCounts field_counts = count_fields(items);
  const double common_threshold = kCommonFieldShare * static_cast<double>(n);
  const double rare_threshold = kRareFieldShare * static_cast<double>(n);

  std::vector<bool> outlier(n, false);
  for_each_member(items, [&](std::size_t position, const json::Member& member) {
    if (static_cast<double>(field_counts.at(member.key)) < rare_threshold) outlier[position] = true;
  });

  std::vector<std::string_view> common_fields;
  for (const auto& [field, count] : field_counts) {
    if (static_cast<double>(count) >= common_threshold) common_fields.push_back(field);
  }
  for (std::size_t position : detect_rare_status_values(items, common_fields)) outlier[position] = true;
  return marked_positions(outlier);
}

}  // namespace brevault_port::transforms::smart_crusher
