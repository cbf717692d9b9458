#include "brevault_port/transforms/smart_crusher/crushers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <unordered_set>
#include <utility>

#include "brevault_port/json/writer.h"
#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/adaptive_sizer/adaptive_sizer.h"
#include "brevault_port/transforms/smart_crusher/error_keywords.h"
#include "brevault_port/transforms/smart_crusher/stats_math.h"

namespace brevault_port::transforms::smart_crusher {

namespace {

// Containers this small are cheaper to show whole than to summarise.
constexpr std::size_t kPassthroughMaxItems = 8;
// Even the most repetitive container keeps this many items.
constexpr std::uint64_t kMinBudget = 3;
// A change point compares the mean of this many items before a position
// with the mean of this many from it on.
constexpr std::size_t kChangePointWindow = 5;
// Object entries this small (in estimated tokens) cost less to keep than
// they save when dropped.
constexpr std::uint64_t kSmallEntryTokens = 12;

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxCount - b ? kMaxCount : a + b; }

// A float as a count, truncated toward zero; not-a-number and negative
// values give 0, values past the range the largest count.
std::uint64_t saturating_count(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 0x1p64) return kMaxCount;
  return static_cast<std::uint64_t>(x);
}


// Positions of the n items (or keys) a crusher keeps, as a bitmap with a
// running count: inserting, testing and listing in order stay linear
// however many items there are.
class KeepSet {
 public:
  explicit KeepSet(std::size_t n) : kept_(n, false) {}

  std::size_t universe() const { return kept_.size(); }
  std::size_t size() const { return count_; }
  bool contains(std::size_t position) const { return kept_[position]; }

  void insert(std::size_t position) {
    if (kept_[position]) return;
    kept_[position] = true;
    ++count_;
  }

  void insert_all(std::span<const std::size_t> positions) {
    for (std::size_t position : positions) insert(position);
  }

  // Positions first .. last - 1.
  void insert_range(std::size_t first, std::size_t last) {
    for (std::size_t position = first; position < last; ++position) insert(position);
  }

  // Calls `visit(position)` for every kept position, in increasing order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (std::size_t position = 0; position < kept_.size(); ++position) {
      if (kept_[position]) visit(position);
    }
  }

 private:
  std::vector<bool> kept_;
  std::size_t count_ = 0;
};

// Keeps the first `head` and the last `tail` positions (all of them when
// either exceeds the item count).
void keep_ends(KeepSet& keep, std::uint64_t head, std::uint64_t tail) {
  const std::size_t n = keep.universe();
  keep.insert_range(0, static_cast<std::size_t>(std::min<std::uint64_t>(n, head)));
  keep.insert_range(n - static_cast<std::size_t>(std::min<std::uint64_t>(n, tail)), n);
}

// The array crushers' ends: shares of the budget, the tail capped by what
// the head leaves of it.
void keep_array_ends(KeepSet& keep, std::uint64_t budget, const SmartCrusherConfig& config) {
  const std::uint64_t head = std::min(budget, end_share(config.head_fraction, budget));
  const std::uint64_t tail = std::min(budget - head, end_share(config.tail_fraction, budget));
  keep_ends(keep, head, tail);
}

// Spends what the budget has left on items spread evenly over the whole
// sequence, so that the reader sees samples from every stretch of it. The
// step leaves room for one more gap than free slots; visits start at 0 and
// stop at the end or once `target` positions are kept. `admit(position)`
// decides whether a visited position not yet kept joins the set.
template <typename Admit>
void fill_evenly(KeepSet& keep, std::uint64_t budget, std::uint64_t target, Admit&& admit) {
  const std::size_t n = keep.universe();
  if (n == 0 || keep.size() >= budget) return;
  // Free slots beyond n give the same step as n itself, and capping them
  // keeps the divisor from overflowing for a budget near the largest count.
  const std::uint64_t free_slots = std::min<std::uint64_t>(budget - keep.size(), n);
  const std::size_t step = static_cast<std::size_t>(std::max<std::uint64_t>(1, (n - 1) / (free_slots + 1)));
  for (std::size_t position = 0; position < n && keep.size() < target; position += step) {
    if (!keep.contains(position) && admit(position)) keep.insert(position);
  }
}

void fill_evenly(KeepSet& keep, std::uint64_t budget, std::uint64_t target) {
  fill_evenly(keep, budget, target, [](std::size_t) { return true; });
}

// Many texts written end to end into one buffer and viewed one per item:
// one growing allocation however many items there are.
class TextTable {
 public:
  std::string& buffer() { return buffer_; }
  // Ends the text written into `buffer()` since the previous call.
  void close_text() { ends_.push_back(buffer_.size()); }

  std::vector<std::string_view> views() const {
    std::vector<std::string_view> texts;
    texts.reserve(ends_.size());
    std::size_t start = 0;
    for (std::size_t end : ends_) {
      texts.emplace_back(buffer_.data() + start, end - start);
      start = end;
    }
    return texts;
  }

 private:
  std::string buffer_;
  std::vector<std::size_t> ends_;
};

// "<kind>:adaptive(<n>-><kept>": the start every crushed container's
// strategy text shares; the caller appends its details and the ")".
std::string adaptive_strategy_start(std::string_view kind, std::size_t n, std::size_t kept) {
  std::string text(kind);
  text += ":adaptive(" + std::to_string(n) + "->" + std::to_string(kept);
  return text;
}

// Appends ",<name>=<count>"; counts of nothing are left out.
void append_nonzero_count(std::string& text, std::string_view name, std::size_t count) {
  if (count == 0) return;
  text += ',';
  text += name;
  text += '=' + std::to_string(count);
}

std::vector<std::size_t> error_positions(std::span<const std::string_view> texts) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (contains_error_keyword(texts[i])) positions.push_back(i);
  }
  return positions;
}

// ---------------------------------------------------------------------------
// Statistics

double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }

// Summed in order; an overflowing mean is reported as 0 rather than as an
// infinity that would poison every later comparison.
double mean_or_zero(std::span<const double> values) {
  const double sum = std::accumulate(values.begin(), values.end(), 0.0);
  return finite_or_zero(sum / static_cast<double>(values.size()));
}

// Sample standard deviation (divisor m - 1); 0 for fewer than two values
// and when the variance overflows, which switches the outlier tests off.
double sample_stddev(std::span<const double> values, double mean) {
  if (values.size() < 2) return 0.0;
  double squares = 0.0;
  for (double value : values) squares += (value - mean) * (value - mean);
  const double variance = squares / static_cast<double>(values.size() - 1);
  return std::isfinite(variance) ? std::sqrt(variance) : 0.0;
}

double median_of_sorted(std::span<const double> sorted) {
  const std::size_t middle = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[middle];
  // std::midpoint is (a + b) / 2 unless that sum would overflow.
  return std::midpoint(sorted[middle - 1], sorted[middle]);
}

// Linear interpolation between the two closest ranks.
double percentile_of_sorted(std::span<const double> sorted, double fraction) {
  const std::size_t last = sorted.size() - 1;
  const double rank = static_cast<double>(last) * fraction;
  const std::size_t lo = std::min(static_cast<std::size_t>(rank), last);
  const std::size_t hi = lo < last ? lo + 1 : lo;
  const double f = rank - static_cast<double>(lo);
  return (1.0 - f) * sorted[lo] + f * sorted[hi];
}

struct NumberSummary {
  double min = 0.0;
  double max = 0.0;
  double mean = 0.0;
  double median = 0.0;
  double stddev = 0.0;
  double p25 = 0.0;
  double p75 = 0.0;
};

// `values` (at least one, all finite) arrive in item order, which the sums
// follow, and are sorted here for the order statistics.
NumberSummary summarize(std::vector<double> values) {
  NumberSummary summary;
  summary.mean = mean_or_zero(values);
  summary.stddev = sample_stddev(values, summary.mean);
  std::sort(values.begin(), values.end());
  summary.min = values.front();
  summary.max = values.back();
  summary.median = median_of_sorted(values);
  summary.p25 = percentile_of_sorted(values, 0.25);
  summary.p75 = percentile_of_sorted(values, 0.75);
  return summary;
}

// ---------------------------------------------------------------------------
// Number arrays

// The item's value when it is a JSON number with a finite value (integers
// converted to the nearest double); nothing for any other item.
std::optional<double> finite_number(const json::Value& item) {
  if (!item.is_number()) return std::nullopt;
  const double value = item.number_as_double();
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Mean of the finite numbers among `window`; nothing when it has none.
std::optional<double> window_mean(std::span<const std::optional<double>> window) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const std::optional<double>& value : window) {
    if (!value) continue;
    sum += *value;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return finite_or_zero(sum / static_cast<double>(count));
}

std::vector<std::size_t> number_outliers(std::span<const std::optional<double>> by_position, double mean,
                                         double threshold) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < by_position.size(); ++i) {
    if (by_position[i] && std::fabs(*by_position[i] - mean) > threshold) positions.push_back(i);
  }
  return positions;
}

// Positions where the level of the sequence shifts: the means of the
// windows just before and from there on differ by more than `threshold`.
// Only positions with a full window on both sides qualify, so sequences
// shorter than two windows and one item have none.
std::vector<std::size_t> change_points(std::span<const std::optional<double>> by_position, double threshold) {
  std::vector<std::size_t> positions;
  for (std::size_t i = kChangePointWindow; i + kChangePointWindow < by_position.size(); ++i) {
    const auto before = window_mean(by_position.subspan(i - kChangePointWindow, kChangePointWindow));
    const auto after = window_mean(by_position.subspan(i, kChangePointWindow));
    if (before && after && std::fabs(*after - *before) > threshold) positions.push_back(i);
  }
  return positions;
}

std::string number_strategy(std::size_t n, std::size_t kept, const NumberSummary& summary, std::size_t outliers,
                            std::size_t shifts) {
  std::string text = adaptive_strategy_start("number", n, kept);
  text += ",min=" + format_number_repr(summary.min);
  text += ",max=" + format_number_repr(summary.max);
  text += ",mean=" + format_g(summary.mean);
  text += ",median=" + format_g(summary.median);
  text += ",stddev=" + format_g(summary.stddev);
  text += ",p25=" + format_g(summary.p25);
  text += ",p75=" + format_g(summary.p75);
  append_nonzero_count(text, "outliers", outliers);
  append_nonzero_count(text, "change_points", shifts);
  text += ")";
  return text;
}

// `size_by()` gives the budget; it is called only once the array is known
// to be worth crushing.
template <typename SizeBy>
NumberArrayCrush crush_numbers(std::span<const json::Value> items, const SmartCrusherConfig& config,
                               SizeBy&& size_by) {
  const std::size_t n = items.size();
  if (n <= kPassthroughMaxItems) return {json::Array(items.begin(), items.end()), "number:passthrough"};

  std::vector<std::optional<double>> by_position;
  by_position.reserve(n);
  std::vector<double> values;
  for (const json::Value& item : items) {
    by_position.push_back(finite_number(item));
    if (by_position.back()) values.push_back(*by_position.back());
  }
  if (values.empty()) return {json::Array(items.begin(), items.end()), "number:no_finite"};

  const std::uint64_t budget = size_by();
  const NumberSummary summary = summarize(std::move(values));
  const double threshold = summary.stddev * config.outlier_sigma;
  const bool spread = summary.stddev > 0.0;
  const std::vector<std::size_t> outliers =
      spread ? number_outliers(by_position, summary.mean, threshold) : std::vector<std::size_t>{};
  const std::vector<std::size_t> shifts =
      spread && config.detect_change_points ? change_points(by_position, threshold) : std::vector<std::size_t>{};

  KeepSet keep(n);
  keep.insert_all(outliers);
  keep.insert_all(shifts);
  keep_array_ends(keep, budget, config);
  fill_evenly(keep, budget, saturating_add(budget, outliers.size()));

  NumberArrayCrush crush;
  crush.items.reserve(keep.size());
  keep.for_each([&](std::size_t position) { crush.items.push_back(items[position]); });
  crush.strategy = number_strategy(n, keep.size(), summary, outliers.size(), shifts.size());
  return crush;
}

TextTable compact_texts(std::span<const json::Value> items) {
  TextTable texts;
  for (const json::Value& item : items) {
    json::write_compact(item, texts.buffer());
    texts.close_text();
  }
  return texts;
}

// ---------------------------------------------------------------------------
// String arrays

// Strings whose length in characters lies more than `sigma` sample standard
// deviations from the mean length.
std::vector<std::size_t> length_outliers(std::span<const std::string_view> strings, double sigma) {
  std::vector<double> lengths;
  lengths.reserve(strings.size());
  for (std::string_view text : strings) lengths.push_back(static_cast<double>(text::char_count(text)));
  const double mean = mean_or_zero(lengths);
  const double stddev = sample_stddev(lengths, mean);
  std::vector<std::size_t> positions;
  if (stddev <= 0.0) return positions;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (stddev * sigma < std::fabs(lengths[i] - mean)) positions.push_back(i);
  }
  return positions;
}

std::vector<std::string> copy_strings(std::span<const std::string_view> strings) {
  return std::vector<std::string>(strings.begin(), strings.end());
}

std::string string_strategy(std::size_t n, std::size_t kept, std::size_t duplicates, std::size_t errors) {
  std::string text = adaptive_strategy_start("string", n, kept);
  append_nonzero_count(text, "dedup", duplicates);
  append_nonzero_count(text, "errors", errors);
  text += ")";
  return text;
}

template <typename SizeBy>
StringArrayCrush crush_strings(std::span<const std::string_view> strings, const SmartCrusherConfig& config,
                               SizeBy&& size_by) {
  const std::size_t n = strings.size();
  if (n <= kPassthroughMaxItems) return {copy_strings(strings), "string:passthrough"};

  const std::uint64_t budget = size_by();
  const std::vector<std::size_t> errors = error_positions(strings);
  const std::vector<std::size_t> long_or_short = length_outliers(strings, config.outlier_sigma);

  KeepSet keep(n);
  keep.insert_all(errors);
  keep.insert_all(long_or_short);
  keep_array_ends(keep, budget, config);

  // The fill skips strings equal to one already kept: a repeat shows the
  // reader nothing new.
  std::unordered_set<std::string_view> seen;
  keep.for_each([&](std::size_t position) { seen.insert(strings[position]); });
  std::size_t duplicates = 0;
  const std::uint64_t target = saturating_add(budget, saturating_add(errors.size(), long_or_short.size()));
  fill_evenly(keep, budget, target, [&](std::size_t position) {
    if (!seen.insert(strings[position]).second) {
      ++duplicates;
      return false;
    }
    return true;
  });

  StringArrayCrush crush;
  crush.strings.reserve(keep.size());
  keep.for_each([&](std::size_t position) { crush.strings.emplace_back(strings[position]); });
  crush.strategy = string_strategy(n, keep.size(), duplicates, errors.size());
  return crush;
}

// ---------------------------------------------------------------------------
// Objects

// One text per entry, "key: value" with the value as compact JSON; the
// value's part of it is what the size estimate and the error test read.
struct EntryTexts {
  TextTable table;
  std::vector<std::string_view> entries;
  std::vector<std::string_view> values;
};

constexpr std::string_view kEntrySeparator = ": ";

EntryTexts entry_texts(const json::Object& object) {
  EntryTexts texts;
  for (const json::Member& member : object) {
    std::string& buffer = texts.table.buffer();
    buffer += member.key;
    buffer += kEntrySeparator;
    json::write_compact(member.value, buffer);
    texts.table.close_text();
  }
  texts.entries = texts.table.views();
  texts.values.reserve(texts.entries.size());
  std::size_t i = 0;
  for (const json::Member& member : object) {
    texts.values.push_back(texts.entries[i++].substr(member.key.size() + kEntrySeparator.size()));
  }
  return texts;
}

// Rough token count of one entry: a token per four bytes of key and of
// value, plus two for the punctuation around them.
std::uint64_t entry_tokens(std::string_view key, std::string_view value) { return value.size() / 4 + key.size() / 4 + 2; }

std::string object_strategy(std::size_t n, std::size_t kept) {
  return adaptive_strategy_start("object", n, kept) + " keys)";
}

// `size_by(entry_texts)` gives the budget. Keys of a json::Object are
// unique, so the keep set holds key positions. Nothing when the object is
// kept whole, so that the walk, which asks about every object, copies none.
template <typename SizeBy>
std::optional<ObjectCrush> crush_entries(const json::Object& object, const SmartCrusherConfig& config,
                                         SizeBy&& size_by) {
  const std::size_t n = object.size();
  if (n <= kPassthroughMaxItems) return std::nullopt;

  const EntryTexts texts = entry_texts(object);
  std::vector<std::uint64_t> tokens;
  tokens.reserve(n);
  std::uint64_t total_tokens = 0;
  for (std::size_t i = 0; i < n; ++i) {
    tokens.push_back(entry_tokens(object.members()[i].key, texts.values[i]));
    total_tokens = saturating_add(total_tokens, tokens.back());
  }
  if (total_tokens < config.min_crush_tokens) return std::nullopt;

  const std::uint64_t budget = size_by(std::span<const std::string_view>(texts.entries));
  if (budget >= n) return std::nullopt;

  KeepSet keep(n);
  const std::vector<std::size_t> errors = error_positions(texts.values);
  keep.insert_all(errors);
  for (std::size_t i = 0; i < n; ++i) {
    if (tokens[i] <= kSmallEntryTokens) keep.insert(i);
  }
  keep_ends(keep, end_share(config.head_fraction, budget), end_share(config.tail_fraction, budget));
  fill_evenly(keep, budget, saturating_add(budget, errors.size()));

  ObjectCrush crush;
  keep.for_each([&](std::size_t position) {
    const json::Member& member = object.members()[position];
    crush.object.push_back_unchecked(member.key, member.value);
  });
  crush.strategy = object_strategy(n, keep.size());
  return crush;
}

ObjectCrush or_passthrough(std::optional<ObjectCrush> crush, const json::Object& object) {
  if (crush) return std::move(*crush);
  return ObjectCrush{object, "object:passthrough"};
}

}  // namespace

std::uint64_t end_share(double fraction, std::uint64_t budget) {
  return std::max<std::uint64_t>(1, saturating_count(round_half_even(fraction * static_cast<double>(budget))));
}

std::uint64_t adaptive_budget(std::span<const std::string_view> texts, const SmartCrusherConfig& config,
                              double bias) {
  const std::optional<std::uint64_t> upper =
      config.max_kept_items == 0 ? std::nullopt : std::optional<std::uint64_t>(config.max_kept_items);
  return adaptive_sizer::compute_optimal_k(texts, bias, kMinBudget, upper);
}

std::uint64_t adaptive_budget_below_count(std::span<const std::string_view> texts, const SmartCrusherConfig& config,
                                          double bias) {
  const std::uint64_t count = texts.size();
  const std::uint64_t upper = config.max_kept_items == 0 ? count : std::min<std::uint64_t>(config.max_kept_items, count);
  return adaptive_sizer::compute_optimal_k(texts, bias, kMinBudget, upper);
}

std::optional<ObjectCrush> crush_object_if_reduced(const json::Object& object, const SmartCrusherConfig& config,
                                                   double bias) {
  return crush_entries(object, config, [&](std::span<const std::string_view> entries) {
    return adaptive_budget_below_count(entries, config, bias);
  });
}

ObjectCrush crush_object(const json::Object& object, const SmartCrusherConfig& config, double bias) {
  return or_passthrough(crush_object_if_reduced(object, config, bias), object);
}

ObjectCrush crush_object_with_budget(const json::Object& object, const SmartCrusherConfig& config,
                                     std::uint64_t budget) {
  return or_passthrough(
      crush_entries(object, config, [budget](std::span<const std::string_view>) { return budget; }), object);
}

NumberArrayCrush crush_number_array(std::span<const json::Value> items, const SmartCrusherConfig& config,
                                    double bias) {
  return crush_numbers(items, config, [&] { return adaptive_budget(compact_texts(items).views(), config, bias); });
}

NumberArrayCrush crush_number_array_with_budget(std::span<const json::Value> items, const SmartCrusherConfig& config,
                                                std::uint64_t budget) {
  return crush_numbers(items, config, [budget] { return budget; });
}

StringArrayCrush crush_string_array(std::span<const std::string_view> strings, const SmartCrusherConfig& config,
                                    double bias) {
  return crush_strings(strings, config, [&] { return adaptive_budget(strings, config, bias); });
}

StringArrayCrush crush_string_array_with_budget(std::span<const std::string_view> strings,
                                                const SmartCrusherConfig& config, std::uint64_t budget) {
  return crush_strings(strings, config, [budget] { return budget; });
}

}  // namespace brevault_port::transforms::smart_crusher
