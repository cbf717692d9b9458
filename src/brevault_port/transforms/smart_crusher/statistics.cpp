/*
 * Builds the value texts, counts, entropy and per-field columns that array analysis compares and
 * measures items by. Every value text comes from one routine, and `python_repr` only wraps the
 * appending form, so both always give the same text. Counting keeps first-appearance order so that
 * the stable ranking breaks ties by it. Entropy is taken over decoded code points, not bytes.
 * Columns are gathered in one pass over the object items and hold views into them, never copies.
 */
#include "brevault_port/transforms/smart_crusher/statistics.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "brevault_port/json/writer.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::transforms::smart_crusher {

std::string python_repr(const json::Value& value) {
  std::string text;
  append_python_repr(value, text);
  return text;
}

// Strings go in raw, without quotes, so the string "None" and a null give the same text; numbers,
// arrays and objects all use the compact JSON writer.
void append_python_repr(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Value::Kind::Null: out += "None"; break;
    case json::Value::Kind::Bool: out += value.as_bool() ? "True" : "False"; break;
    case json::Value::Kind::String: out += value.as_string(); break;
    default: json::write_compact(value, out); break;
  }
}

std::vector<std::pair<std::string, std::uint64_t>> top_n_by_count(std::span<const std::string_view> texts,
                                                                  std::size_t n) {
  // Distinct texts in order of first appearance, each with its count.
  std::vector<std::pair<std::string_view, std::uint64_t>> counted;
  // Maps each text to its slot in `counted`, so each distinct text is counted in one place and
  // first-appearance order is kept.
  std::unordered_map<std::string_view, std::size_t> slot_of;
  for (std::string_view text : texts) {
    // try_emplace inserts only on first sight, and the new slot is `counted.size()` just before
    // the push, so the map and the vector stay aligned: texts a, b, a, c, b, a give a:3, b:2, c:1.
    const auto [slot, inserted] = slot_of.try_emplace(text, counted.size());
    if (inserted) counted.emplace_back(text, 0);
    ++counted[slot->second].second;
  }
  // Stable, so equal counts keep first-appearance order: x, y, y, x ranks x before y, with 2 each.
  std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // An `n` above the number of distinct texts keeps them all, and `n` of 0 leaves nothing.
  counted.resize(std::min(n, counted.size()));

  std::vector<std::pair<std::string, std::uint64_t>> top;
  top.reserve(counted.size());
  // Copies the text out, because the views point into the caller's texts.
  for (const auto& [text, count] : counted) top.emplace_back(std::string(text), count);
  return top;
}

std::optional<double> finite_number(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.number_as_double();
  // Infinities and NaN are refused even though they are numbers.
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

double normalized_entropy(std::string_view text) {
  std::vector<char32_t> characters;
  // decode_utf8 advances `pos` itself, so a multi-byte character counts once.
  for (std::size_t pos = 0; pos < text.size();) characters.push_back(text::decode_utf8(text, pos));
  // Empty and one-character texts return 0 before any division.
  if (characters.size() < 2) return 0.0;

  // Sorting groups equal characters, so each run is one distinct character.
  std::sort(characters.begin(), characters.end());
  const double total = static_cast<double>(characters.size());
  double entropy = 0.0;
  std::size_t distinct = 0;
  for (auto run = characters.begin(); run != characters.end();) {
    // In the sorted vector, upper_bound finds the end of the current run of equal characters.
    const auto run_end = std::upper_bound(run, characters.end(), *run);
    const double share = static_cast<double>(run_end - run) / total;
    entropy -= share * std::log2(share);
    ++distinct;
    run = run_end;
  }
  // One distinct character would mean dividing by log2(1) = 0.
  if (distinct == 1) return 0.0;
  // "aab": shares 2/3 and 1/3 give about 0.918 bits; 2 distinct characters give a maximum of
  // log2(2) = 1, so the result is about 0.918. "abcd" gives 2 / 2 = 1.
  return entropy / std::log2(static_cast<double>(distinct));
}

FieldColumns collect_field_columns(std::span<const json::Value> items) {
  // Hashing beats ordered lookups on the hot path; the order is set once at
  // the end.
  std::unordered_map<std::string_view, FieldColumn> by_name;
  for (std::size_t position = 0; position < items.size(); ++position) {
    // Non-object items are skipped, but `position` still counts them, so positions index the whole
    // array.
    if (!items[position].is_object()) continue;
    for (const json::Member& member : items[position].as_object()) {
      // operator[] creates an empty column the first time a name is seen.
      FieldColumn& column = by_name[member.key];
      // A key repeated within one object: lookups by key see its first value.
      if (!column.positions.empty() && column.positions.back() == position) continue;
      column.positions.push_back(position);
      column.values.push_back(&member.value);
    }
  }
  FieldColumns columns;
  // The ordered map sorts the names by byte; moving keeps the vectors from being copied.
  for (auto& [name, column] : by_name) columns.emplace(name, std::move(column));
  return columns;
}

}  // namespace brevault_port::transforms::smart_crusher
