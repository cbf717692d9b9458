/*
 * Analyses an array of JSON objects field by field and decides how it may be reduced.
 * `analyze_array` drives the path: it splits the items into per-field columns, computes each
 * field's statistics with `analyze_field`, and bundles statistics, column and score detection into
 * `FieldFacts`. Those facts are read three times: by `detect_pattern` (time_series, logs,
 * search_results or generic), by `crushability_of` (signals plus a uniqueness verdict) and by
 * `choose_strategy`, which needs the crushability result already set. `FieldFacts` hold pointers
 * into the statistics map and the column map, so both must outlive every facts vector built from
 * them.
 */
#include "brevault_port/transforms/smart_crusher/analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/smart_crusher/field_detect.h"
#include "brevault_port/transforms/smart_crusher/outliers.h"
#include "brevault_port/transforms/smart_crusher/statistics.h"

namespace brevault_port::transforms::smart_crusher {

namespace {

// ---------------------------------------------------------------------------
// Field statistics

constexpr std::size_t kTopValueCount = 5;
// Level shifts are judged between the means of the five values before and
// the five values from a position on.
constexpr std::size_t kChangePointWindow = 5;

// Integers of either sign and doubles all count as "numeric"; the Null case leaves the switch and
// ends at the final "null".
std::string field_type_of(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::Bool: return "boolean";
    case json::Value::Kind::Int:
    case json::Value::Kind::UInt:
    case json::Value::Kind::Double: return "numeric";
    case json::Value::Kind::String: return "string";
    case json::Value::Kind::Array: return "array";
    case json::Value::Kind::Object: return "object";
    case json::Value::Kind::Null: break;
  }
  return "null";
}

// Counts distinct `python_repr` texts. Strings are viewed where they lie;
// only the texts of other values, written on the fly, are stored.
class DistinctTexts {
 public:
  // Strings go in as views of the values themselves, so those values must outlive this object;
  // they are compared by their raw content, not written out.
  void add(const json::Value& value) {
    if (value.is_string()) {
      seen_.insert(value.as_string());
      return;
    }
    scratch_.clear();
    append_python_repr(value, scratch_);
    // The new text is copied into `written_` only when unseen, and a deque never moves its
    // elements on `emplace_back`, so the views already stored in `seen_` stay valid.
    if (!seen_.contains(scratch_)) seen_.insert(written_.emplace_back(scratch_));
  }

  std::size_t size() const { return seen_.size(); }

 private:
  std::unordered_set<std::string_view> seen_;
  std::deque<std::string> written_;  // a deque keeps the viewed texts in place
  std::string scratch_;
};

// Nothing when the span is empty or every value is null.
const json::Value* first_non_null(std::span<const json::Value* const> values) {
  const auto found = std::find_if(values.begin(), values.end(), [](const json::Value* v) { return !v->is_null(); });
  return found == values.end() ? nullptr : *found;
}

// Mean of `kChangePointWindow` values from `start`; an overflowing sum
// counts as 0.
double window_mean(std::span<const double> x, std::size_t start) {
  // The caller must keep `start + kChangePointWindow` within `x.size()`, since `subspan` reads
  // exactly five values from `start`.
  double sum = 0.0;
  for (double value : x.subspan(start, kChangePointWindow)) sum += value;
  const double mean = sum / static_cast<double>(kChangePointWindow);
  return std::isfinite(mean) ? mean : 0.0;
}

// Positions where the mean of the next five values differs from the mean of
// the previous five by more than `threshold`. A shift shows up at several
// neighbouring positions, so positions within a window of the last kept one
// are dropped.
std::vector<std::size_t> find_change_points(std::span<const double> x, double threshold) {
  std::vector<std::size_t> kept;
  // The loop runs while `i + 6 <= x.size()`, so no position is tested below 11 values; with 12
  // values, positions 5 and 6 are tested.
  for (std::size_t i = kChangePointWindow; i + kChangePointWindow + 1 <= x.size(); ++i) {
    const double before = window_mean(x, i - kChangePointWindow);
    const double after = window_mean(x, i);
    // A difference equal to the threshold is not a shift.
    if (std::abs(after - before) <= threshold) continue;
    // Example: with 7 kept, positions 8 to 12 are skipped even if they exceed the threshold, and
    // 13 may be kept.
    if (kept.empty() || i > kept.back() + kChangePointWindow) kept.push_back(i);
  }
  return kept;
}

// Only values that `finite_number` accepts are used, so nulls and other kinds in a numeric column
// are skipped; a column with none of them leaves every numeric statistic unset.
void add_numeric_statistics(FieldStats& stats, std::span<const json::Value* const> values, double outlier_sigma) {
  std::vector<double> x;
  x.reserve(values.size());
  for (const json::Value* value : values) {
    if (const std::optional<double> number = finite_number(*value)) x.push_back(*number);
  }
  if (x.empty()) return;

  const auto [min, max] = std::minmax_element(x.begin(), x.end());
  double sum = 0.0;
  for (double value : x) sum += value;
  const double count = static_cast<double>(x.size());
  const double mean = sum / count;
  double squares = 0.0;
  for (double value : x) squares += (value - mean) * (value - mean);
  // Sample variance, dividing by n - 1; a single value gets variance 0 instead of a division by
  // zero.
  const double variance = x.size() == 1 ? 0.0 : squares / (count - 1.0);
  // Huge magnitudes overflow the sums; such statistics would mislead every
  // test that reads them, so they are left out together.
  if (!std::isfinite(mean) || !std::isfinite(variance)) return;

  stats.min = *min;
  stats.max = *max;
  stats.mean = mean;
  stats.variance = variance;
  // The threshold is sigma times the standard deviation: with `outlier_sigma` 2 and variance 4, a
  // shift of the five-value means above 4 marks a change point.
  if (variance > 0.0) stats.change_points = find_change_points(x, outlier_sigma * std::sqrt(variance));
}

// Non-string values are skipped; lengths are counted in characters with `char_count`, not bytes,
// and at most `kTopValueCount` most frequent strings are kept.
void add_string_statistics(FieldStats& stats, std::span<const json::Value* const> values) {
  std::vector<std::string_view> strings;
  strings.reserve(values.size());
  double total_length = 0.0;
  for (const json::Value* value : values) {
    if (!value->is_string()) continue;
    strings.push_back(value->as_string());
    total_length += static_cast<double>(text::char_count(strings.back()));
  }
  if (strings.empty()) return;
  stats.avg_length = total_length / static_cast<double>(strings.size());
  stats.top_values = top_n_by_count(strings, kTopValueCount);
}

// ---------------------------------------------------------------------------
// What the pattern, verdict and strategy read about one field, computed once.

struct FieldFacts {
  // Points into the statistics map and column map the facts were gathered from.
  const FieldStats* stats;
  const FieldColumn* column;
  FieldVerdict score;
};

bool is_type(const FieldFacts& field, std::string_view type) { return field.stats->field_type == type; }

// A field with no column gets a shared empty column, so callers can read `values` and `positions`
// without checking.
const FieldColumn& column_of(const FieldColumns& columns, std::string_view name) {
  static const FieldColumn kNoValues;
  const auto found = columns.find(name);
  return found == columns.end() ? kNoValues : found->second;
}

// One entry per field in the map's order, with score detection run once per field here so later
// tests reuse it.
std::vector<FieldFacts> gather_facts(const NameMap<FieldStats>& field_stats, const FieldColumns& columns) {
  std::vector<FieldFacts> fields;
  fields.reserve(field_stats.size());
  for (const auto& [name, stats] : field_stats) {
    const FieldColumn& column = column_of(columns, name);
    fields.push_back({&stats, &column, detect_score_field_in_column(stats, column)});
  }
  return fields;
}

template <typename Predicate>
bool any_field(const std::vector<FieldFacts>& fields, Predicate&& predicate) {
  return std::any_of(fields.begin(), fields.end(), predicate);
}

// `variance` is set only when `add_numeric_statistics` found a finite mean and variance, so a
// field with overflowing numbers never varies.
bool varies(const FieldFacts& field) {
  return is_type(field, "numeric") && field.stats->variance && *field.stats->variance > 0.0;
}

bool has_change_points(const FieldFacts& field) {
  return is_type(field, "numeric") && !field.stats->change_points.empty();
}

// ---------------------------------------------------------------------------
// Time fields

// Dates are looked for among the first items only.
constexpr std::size_t kDateSampleItems = 10;
// The share of date strings must be strictly above this: 2 dates out of 4 strings is not enough, 3
// out of 4 is.
constexpr double kMinDateShare = 0.5;

// Seconds or milliseconds since 1970, from 2001 to 2033.
constexpr double kMinEpochSeconds = 1e9;
constexpr double kMaxEpochSeconds = 2e9;
constexpr double kMinEpochMillis = 1e12;
constexpr double kMaxEpochMillis = 2e12;

// Whether `text` matches `shape`, where "9" stands for an ASCII digit and
// "T" for "T" or a space; every other character stands for itself.
bool matches_shape(std::string_view text, std::string_view shape) {
  // A prefix match: text longer than the shape still matches.
  if (text.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    const bool ok = shape[i] == '9' ? is_ascii_digit(c) : shape[i] == 'T' ? (c == 'T' || c == ' ') : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

// "2024-01-05" exactly, or "2024-01-05T10:00:00" (or with a space) followed
// by anything.
bool looks_like_date(std::string_view text) {
  // The plain date must be the whole text, while the date-time form may carry any suffix such as a
  // fraction or zone.
  constexpr std::string_view kDate = "9999-99-99";
  constexpr std::string_view kDateTime = "9999-99-99T99:99:99";
  return (text.size() == kDate.size() && matches_shape(text, kDate)) || matches_shape(text, kDateTime);
}

// Only the minimum is tested: a field whose minimum is 1.7e9 counts as epoch seconds whatever its
// maximum.
bool holds_epoch_times(const FieldStats& stats) {
  if (stats.field_type != "numeric" || !stats.min || !stats.max) return false;
  const double min = *stats.min;
  return (min >= kMinEpochSeconds && min <= kMaxEpochSeconds) || (min >= kMinEpochMillis && min <= kMaxEpochMillis);
}

// The loop stops at the first value from an item at position 10 or later; values that are not
// strings count neither as strings nor as dates.
bool holds_date_strings(const FieldStats& stats, const FieldColumn& column) {
  if (stats.field_type != "string") return false;
  std::size_t strings = 0;
  std::size_t dates = 0;
  for (std::size_t i = 0; i < column.values.size() && column.positions[i] < kDateSampleItems; ++i) {
    if (!column.values[i]->is_string()) continue;
    ++strings;
    if (looks_like_date(column.values[i]->as_string())) ++dates;
  }
  return strings > 0 && static_cast<double>(dates) / static_cast<double>(strings) > kMinDateShare;
}

// A varying numeric field of epoch times passes both this test and `varies`, so it makes a time
// series on its own.
bool is_temporal(const FieldFacts& field) {
  return holds_epoch_times(*field.stats) || holds_date_strings(*field.stats, *field.column);
}

// ---------------------------------------------------------------------------
// Pattern

// Log records: a long, mostly unique text beside a field of a few levels.
constexpr double kMinMessageUniqueRatio = 0.5;
constexpr double kMinMessageLength = 20.0;
constexpr double kMaxLevelUniqueRatio = 0.1;
constexpr std::uint64_t kMinLevelCount = 2;
constexpr std::uint64_t kMaxLevelCount = 10;
constexpr double kMinSearchScoreConfidence = 0.5;

// `avg_length` is set only for string fields holding at least one string, so other fields never
// look like messages.
bool is_message_like(const FieldFacts& field) {
  const FieldStats& stats = *field.stats;
  return is_type(field, "string") && stats.unique_ratio > kMinMessageUniqueRatio && stats.avg_length &&
         *stats.avg_length > kMinMessageLength;
}

// Example: 100 items with 3 distinct levels give ratio 0.03 and count 3, a level field; 11
// distinct levels never are, whatever the ratio.
bool is_level_like(const FieldFacts& field) {
  const FieldStats& stats = *field.stats;
  return is_type(field, "string") && stats.unique_ratio < kMaxLevelUniqueRatio &&
         stats.unique_count >= kMinLevelCount && stats.unique_count <= kMaxLevelCount;
}

// The order of checks gives priority: a list that looks both like a time series and like logs is
// reported as a time series.
std::string detect_pattern(const std::vector<FieldFacts>& fields) {
  if (fields.empty()) return "generic";
  if (any_field(fields, is_temporal) && any_field(fields, varies)) return "time_series";
  if (any_field(fields, is_message_like) && any_field(fields, is_level_like)) return "logs";
  const auto ranks_results = [](const FieldFacts& field) {
    return field.score.detected && field.score.confidence >= kMinSearchScoreConfidence;
  };
  if (any_field(fields, ranks_results)) return "search_results";
  return "generic";
}

// ---------------------------------------------------------------------------
// Crushability

// Below this mean unique ratio the non-identifier content repeats.
constexpr double kRepetitiveRatio = 0.1;
constexpr double kLowUniquenessRatio = 0.3;
constexpr double kHighUniquenessRatio = 0.8;
constexpr double kMinIdConfidence = 0.7;

struct Verdict {
  std::string_view reason;
  double confidence;
  bool crushable;
};

constexpr Verdict kRepetitiveWithIds{"repetitive_content_with_ids", 0.85, true};
constexpr Verdict kLowUniqueness{"low_uniqueness_safe_to_sample", 0.9, true};
constexpr Verdict kUniqueWithSignal{"unique_entities_with_signal", 0.7, true};
constexpr Verdict kUniqueNoSignal{"unique_entities_no_signal", 0.85, false};
constexpr Verdict kMediumNoSignal{"medium_uniqueness_no_signal", 0.6, false};
constexpr Verdict kMediumWithSignal{"medium_uniqueness_with_signal", 0.5, true};

// The identifier field of highest confidence; the earliest wins a tie.
const FieldFacts* choose_id_field(const std::vector<FieldFacts>& fields) {
  // Identifier detection is rerun for every field on each call; the strict comparison keeps the
  // earliest field on a tie, so confidences 0.6, 0.9, 0.9 choose the second field.
  const FieldFacts* chosen = nullptr;
  double best = 0.0;
  for (const FieldFacts& field : fields) {
    const FieldVerdict verdict = detect_id_field_statistically(*field.stats, field.column->values);
    if (verdict.detected && (chosen == nullptr || verdict.confidence > best)) {
      chosen = &field;
      best = verdict.confidence;
    }
  }
  // A detected identifier below 0.7 confidence counts as no identifier at all.
  return best >= kMinIdConfidence ? chosen : nullptr;
}

void add_signal(CrushabilityAnalysis& analysis, bool present, std::string present_text, std::string absent_text) {
  if (present) {
    analysis.signals_present.push_back(std::move(present_text));
  } else {
    analysis.signals_absent.push_back(std::move(absent_text));
  }
}

// Confidence is written with two decimals, so 0.8 on a field "rank" gives
// "score_field:rank(conf=0.80)".
std::string score_signal_text(const FieldFacts& field) {
  char confidence[32];
  std::snprintf(confidence, sizeof confidence, "%.2f", field.score.confidence);
  return "score_field:" + field.stats->name + "(conf=" + confidence + ")";
}

// Only the first detected score field in map order is reported, even when several are detected.
void add_score_signal(CrushabilityAnalysis& analysis, const std::vector<FieldFacts>& fields) {
  const auto score = std::find_if(fields.begin(), fields.end(), [](const FieldFacts& f) { return f.score.detected; });
  if (score == fields.end()) {
    analysis.signals_absent.push_back("score_field");
    return;
  }
  analysis.has_score_field = true;
  analysis.signals_present.push_back(score_signal_text(*score));
}

// Items holding, in some varying numeric field, a number outside the field's
// sigma band.
std::uint64_t count_anomalies(std::size_t item_count, const std::vector<FieldFacts>& fields, double outlier_sigma) {
  // Flags are indexed by item position, so an item out of band in several fields is counted once.
  std::vector<bool> anomalous(item_count, false);
  for (const FieldFacts& field : fields) {
    if (!varies(field) || !field.stats->mean) continue;
    const double mean = *field.stats->mean;
    // Example: mean 10, variance 4 and `outlier_sigma` 2 give a band of 4; a value of 15 is
    // anomalous, 14 is not.
    const double band = outlier_sigma * std::sqrt(*field.stats->variance);
    const FieldColumn& column = *field.column;
    for (std::size_t i = 0; i < column.values.size(); ++i) {
      const json::Value& value = *column.values[i];
      if (!value.is_number()) continue;
      const double x = value.number_as_double();
      // NaN is skipped because every comparison with it is false anyway; infinite values are
      // outside any finite band and do count.
      if (!std::isnan(x) && std::abs(x - mean) > band) anomalous[column.positions[i]] = true;
    }
  }
  return static_cast<std::uint64_t>(std::count(anomalous.begin(), anomalous.end(), true));
}

// Mean unique ratio of the fields of one type other than `excluded`; 0
// without such fields.
double mean_unique_ratio(const std::vector<FieldFacts>& fields, std::string_view type, const FieldFacts* excluded) {
  // The identifier field is excluded by address, so only the `FieldFacts` element from the same
  // vector is left out.
  double sum = 0.0;
  std::size_t count = 0;
  for (const FieldFacts& field : fields) {
    if (&field == excluded || !is_type(field, type)) continue;
    sum += field.stats->unique_ratio;
    ++count;
  }
  const double mean = count == 0 ? 0.0 : sum / static_cast<double>(count);
  return std::isfinite(mean) ? mean : 0.0;
}

// `has_signal` reads `signals_present`, so every signal must be added before this call.
Verdict choose_verdict(const CrushabilityAnalysis& analysis, double string_uniqueness, double numeric_uniqueness) {
  const bool has_signal = !analysis.signals_present.empty();
  if (std::max(string_uniqueness, numeric_uniqueness) < kRepetitiveRatio && analysis.has_id_field) {
    return kRepetitiveWithIds;
  }
  // Numeric uniqueness only takes part in the repetitive test above; here the string mean and the
  // identifier's ratio decide. Example: string mean 0.9 with no signal and no identifier gives
  // `kMediumNoSignal`, not crushable.
  const double uniqueness = std::max({string_uniqueness, analysis.id_uniqueness, 0.0});
  if (uniqueness < kLowUniquenessRatio) return kLowUniqueness;
  if (uniqueness > kHighUniquenessRatio) {
    if (has_signal) return kUniqueWithSignal;
    // Unique entities without an identifier may be anything; only with one
    // is the verdict sure of it.
    return analysis.has_id_field ? kUniqueNoSignal : kMediumNoSignal;
  }
  return has_signal ? kMediumWithSignal : kMediumNoSignal;
}

CrushabilityAnalysis crushability_of(std::span<const json::Value> items, const std::vector<FieldFacts>& fields,
                                     double outlier_sigma, std::optional<std::span<const std::string>> item_texts) {
  CrushabilityAnalysis analysis;
  const FieldFacts* id_field = choose_id_field(fields);
  analysis.has_id_field = id_field != nullptr;
  analysis.id_uniqueness = id_field ? id_field->stats->unique_ratio : 0.0;

  add_score_signal(analysis, fields);
  // Structural outliers and error items are detected on the whole item list, not on the field
  // columns.
  const std::uint64_t structural = detect_structural_outliers(items).size();
  add_signal(analysis, structural > 0, "structural_outliers:" + std::to_string(structural), "structural_outliers");
  const std::uint64_t errors = detect_error_items_for_preservation(items, item_texts).size();
  // Error items usually are the structural outliers; they count as a signal
  // of their own only when the structure shows none.
  if (errors > 0 && structural == 0) analysis.signals_present.push_back("error_keywords:" + std::to_string(errors));
  const std::uint64_t anomalies = count_anomalies(items.size(), fields, outlier_sigma);
  add_signal(analysis, anomalies > 0, "anomalies:" + std::to_string(anomalies), "anomalies");
  if (any_field(fields, has_change_points)) analysis.signals_present.push_back("change_points");
  // Error items are mostly the structural outliers, so the larger count is taken instead of their
  // sum.
  analysis.outlier_count = std::max(structural, errors);
  analysis.anomaly_count = anomalies;

  const double string_uniqueness = mean_unique_ratio(fields, "string", id_field);
  const double numeric_uniqueness = mean_unique_ratio(fields, "numeric", id_field);
  analysis.avg_string_uniqueness = string_uniqueness;
  const Verdict verdict = choose_verdict(analysis, string_uniqueness, numeric_uniqueness);
  analysis.reason = verdict.reason;
  analysis.confidence = verdict.confidence;
  analysis.crushable = verdict.crushable;
  // Added after the verdict so that it does not act as a signal inside `choose_verdict`.
  if (verdict.reason == kRepetitiveWithIds.reason) analysis.signals_present.push_back("repetitive_content");
  return analysis;
}

// ---------------------------------------------------------------------------
// Strategy

constexpr double kMaxClusterUniqueRatio = 0.5;
constexpr double kConstantFieldsBonus = 0.2;
constexpr double kMaxStrategyConfidence = 0.95;

// `SmartSample` and every other strategy start at 0.5.
double base_confidence(Strategy strategy) {
  switch (strategy) {
    case Strategy::TimeSeries: return 0.7;
    case Strategy::Cluster: return 0.8;
    case Strategy::TopN: return 0.6;
    default: return 0.5;
  }
}

// Log records cluster by their message when messages repeat.
Strategy logs_strategy(const std::vector<FieldFacts>& fields) {
  // The first field in map order whose lowercased name contains "message", such as
  // "error_message"; without one, the result is `SmartSample`.
  const auto message = std::find_if(fields.begin(), fields.end(), [](const FieldFacts& field) {
    return text::to_lowercase(field.stats->name).find("message") != std::string::npos;
  });
  const bool repeats = message != fields.end() && message->stats->unique_ratio < kMaxClusterUniqueRatio;
  return repeats ? Strategy::Cluster : Strategy::SmartSample;
}

Strategy strategy_for_pattern(std::string_view pattern, const std::vector<FieldFacts>& fields) {
  if (pattern == "time_series") {
    return any_field(fields, has_change_points) ? Strategy::TimeSeries : Strategy::SmartSample;
  }
  if (pattern == "logs") return logs_strategy(fields);
  if (pattern == "search_results") return Strategy::TopN;
  return Strategy::SmartSample;
}

// Constant fields make the remaining content easier to summarise.
double strategy_confidence(Strategy strategy, const std::vector<FieldFacts>& fields) {
  // Example: `TopN` with 2 constant fields out of 4 gives 0.6 + 0.2 × 0.5 = 0.7; `Cluster` with
  // all fields constant would reach 1.0 and is capped at 0.95.
  if (fields.empty()) return 0.0;
  const auto constant = std::count_if(fields.begin(), fields.end(), [](const FieldFacts& f) {
    return f.stats->is_constant;
  });
  const double bonus = kConstantFieldsBonus * static_cast<double>(constant) / static_cast<double>(fields.size());
  return std::min(base_confidence(strategy) + bonus, kMaxStrategyConfidence);
}

// `crushability` is dereferenced, so `crushability_of` must have filled it first; for None and
// Skip the confidence keeps its default.
void choose_strategy(ArrayAnalysis& analysis, const std::vector<FieldFacts>& fields, std::uint64_t min_items) {
  // Too short to reduce, or not to lose items: no confidence to report.
  if (analysis.item_count < min_items) {
    analysis.strategy = Strategy::None;
    return;
  }
  if (!analysis.crushability->crushable) {
    analysis.strategy = Strategy::Skip;
    return;
  }
  analysis.strategy = strategy_for_pattern(analysis.pattern, fields);
  analysis.confidence = strategy_confidence(analysis.strategy, fields);
}

// Fields of nothing but nulls are constant but have no `constant_value`, so they are left out; the
// hint at the end works because both maps iterate in the same name order.
NameMap<json::Value> constant_fields_of(const NameMap<FieldStats>& field_stats) {
  NameMap<json::Value> constants;
  for (const auto& [name, stats] : field_stats) {
    if (stats.is_constant && stats.constant_value) constants.emplace_hint(constants.end(), name, *stats.constant_value);
  }
  return constants;
}

}  // namespace

// `count` includes nulls, and nulls are added to the distinct texts too, so [null, 3, 3] gives
// type "numeric", 2 distinct values, ratio 2/3 and no constant.
FieldStats analyze_field(std::string_view name, std::span<const json::Value* const> values, double outlier_sigma) {
  FieldStats stats;
  stats.name = std::string(name);
  stats.count = values.size();
  const json::Value* first = first_non_null(values);
  if (first == nullptr) {
    stats.field_type = "null";
    stats.is_constant = true;
    return stats;
  }
  // The type comes from the first non-null value alone; later values of other kinds only affect
  // the distinct count.
  stats.field_type = field_type_of(*first);

  DistinctTexts distinct;
  for (const json::Value* value : values) distinct.add(*value);
  stats.unique_count = distinct.size();
  // `count` is at least 1 here, since a non-null value was found.
  stats.unique_ratio = static_cast<double>(stats.unique_count) / static_cast<double>(stats.count);
  stats.is_constant = stats.unique_count == 1;
  if (stats.is_constant) stats.constant_value = *first;

  if (stats.field_type == "numeric") add_numeric_statistics(stats, values, outlier_sigma);
  if (stats.field_type == "string") add_string_statistics(stats, values);
  return stats;
}

// The first field in map order that looks temporal; epoch times are judged on statistics of all
// items, date strings on the first ten items only.
std::optional<std::string> detect_temporal_field(std::span<const json::Value> items,
                                                 const NameMap<FieldStats>& field_stats) {
  // Date strings are judged on the first items alone.
  const FieldColumns columns = collect_field_columns(items.first(std::min(items.size(), kDateSampleItems)));
  for (const auto& [name, stats] : field_stats) {
    if (holds_epoch_times(stats) || holds_date_strings(stats, column_of(columns, name))) return name;
  }
  return std::nullopt;
}

// Columns and facts are rebuilt from `items`, so `field_stats` must describe these same items.
CrushabilityAnalysis analyze_crushability(std::span<const json::Value> items, const NameMap<FieldStats>& field_stats,
                                          double outlier_sigma, std::optional<std::span<const std::string>> item_texts) {
  const FieldColumns columns = collect_field_columns(items);
  return crushability_of(items, gather_facts(field_stats, columns), outlier_sigma, item_texts);
}

// Only the first item is checked for being an object; an empty list or a first non-object leaves
// pattern, statistics and strategy at their defaults.
ArrayAnalysis SmartAnalyzer::analyze_array(std::span<const json::Value> items, std::optional<std::span<const std::string>> item_texts) const {
  ArrayAnalysis analysis;
  analysis.item_count = items.size();
  if (items.empty() || !items.front().is_object()) return analysis;

  const FieldColumns columns = collect_field_columns(items);
  // Columns iterate in name order like `field_stats`, so each new entry is placed at the end.
  for (const auto& [name, column] : columns) {
    analysis.field_stats.emplace_hint(analysis.field_stats.end(), std::string(name),
                                      analyze_field(name, column.values, config_.outlier_sigma));
  }
  // These facts point into `analysis.field_stats` and the local `columns`, and are used only
  // before `analysis` is returned.
  const std::vector<FieldFacts> fields = gather_facts(analysis.field_stats, columns);
  analysis.pattern = detect_pattern(fields);
  analysis.crushability = crushability_of(items, fields, config_.outlier_sigma, item_texts);
  choose_strategy(analysis, fields, config_.min_items);
  analysis.constant_fields = constant_fields_of(analysis.field_stats);
  return analysis;
}

}  // namespace brevault_port::transforms::smart_crusher
