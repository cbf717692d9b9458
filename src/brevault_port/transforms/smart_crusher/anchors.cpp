/*
 * Finds literal anchors in a query and tests JSON items against them. extract_query_anchors runs
 * five patterns over the query. Each pattern is compiled once, on its first use. Each match goes
 * through a converter that lowercases it, keeps it as it is, or rejects it, and the results go
 * into one sorted set. item_matches_anchors renders an item as Python-repr text, lowercases it and
 * reports whether any anchor occurs in it as a substring. Numeric anchors are kept verbatim, but
 * digits have no case, so they still match the lowercased text.
 */
#include "brevault_port/transforms/smart_crusher/anchors.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "brevault_port/json/writer.h"
#include "brevault_port/text/regex.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::transforms::smart_crusher {

namespace {

// Each pattern's fatal message is its name, so that a broken one is easy to
// find.
const text::Regex& uuid_pattern() {
  // The pattern matches hyphenated 8-4-4-4-12 hex groups. The caller lowercases the match, so an
  // uppercase UUID in the query still matches the lowercased item text.
  static const text::Regex regex = text::Regex::compile_or_fatal(
      R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)", "UUID_PATTERN");
  return regex;
}

const text::Regex& numeric_id_pattern() {
  // Only runs of four or more digits qualify: "12345" becomes an anchor, "123" does not.
  static const text::Regex regex = text::Regex::compile_or_fatal(R"(\b\d{4,}\b)", "NUMERIC_ID_PATTERN");
  return regex;
}

const text::Regex& hostname_pattern() {
  // The pattern needs two labels joined by a dot, with an optional third label of two or more
  // letters. So "api.example.com" and "v1.2" match, and so do "e.g" and "i.e", which host_name
  // then rejects.
  static const text::Regex regex = text::Regex::compile_or_fatal(
      R"(\b[a-zA-Z0-9][-a-zA-Z0-9]*\.[a-zA-Z0-9][-a-zA-Z0-9]*(?:\.[a-zA-Z]{2,})?\b)", "HOSTNAME_PATTERN");
  return regex;
}

const text::Regex& quoted_string_pattern() {
  static const text::Regex regex =
      text::Regex::compile_or_fatal(R"(['"]([^'"]{1,50})['"])", "QUOTED_STRING_PATTERN");
  return regex;
}

const text::Regex& email_pattern() {
  static const text::Regex regex =
      text::Regex::compile_or_fatal(R"(\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Z|a-z]{2,}\b)", "EMAIL_PATTERN");
  return regex;
}

// Abbreviations that the host-name pattern would take for names.
constexpr std::array<std::string_view, 3> kAbbreviations = {"etc.", "e.g", "i.e"};

// Adds `to_anchor(match)` for every match of `pattern` in `query`, unless it
// gives nothing.
template <typename ToAnchor>
void add_matches(const text::Regex& pattern, std::string_view query, ToAnchor&& to_anchor, QueryAnchors& anchors) {
  for (const text::Span& match : pattern.find_all(query)) {
    // Inserting into the set drops duplicates, so a text that two patterns both find is stored
    // once.
    if (std::optional<std::string> anchor = to_anchor(match.of(query))) anchors.insert(std::move(*anchor));
  }
}

std::optional<std::string> lowercase(std::string_view match) { return text::to_lowercase(match); }

std::optional<std::string> verbatim(std::string_view match) { return std::string(match); }

std::optional<std::string> host_name(std::string_view match) {
  std::string host = text::to_lowercase(match);
  // The lowercased match is compared with the list, so "E.G" and "I.E" are rejected as well.
  if (std::find(kAbbreviations.begin(), kAbbreviations.end(), host) != kAbbreviations.end()) return std::nullopt;
  return host;
}

// The text between the quotes (each one byte), when more than one
// character of it is not white space.
std::optional<std::string> quoted_word(std::string_view match) {
  // This strips the one-byte quote at each end; the pattern guarantees at least three bytes, so
  // the substring is in range. For example, "'db'" gives "db", which trims to two characters and
  // is kept, while "' x '" trims to "x" and is dropped.
  const std::string_view inner = match.substr(1, match.size() - 2);
  if (text::trim(inner).size() <= 1) return std::nullopt;
  return text::to_lowercase(inner);
}

// The text as it is, between single quotes: nothing is escaped.
void write_single_quoted(std::string_view text, std::string& out) {
  out += '\'';
  out += text;
  out += '\'';
}

// `open`, the elements written by `write_element` with ", " between them,
// then `close`.
template <typename Elements, typename WriteElement>
void write_sequence(char open, const Elements& elements, char close, std::string& out,
                    WriteElement&& write_element) {
  out += open;
  // The separator is empty before the first element, so ", " appears only between elements and
  // never after the last.
  const char* separator = "";
  for (const auto& element : elements) {
    out += separator;
    write_element(element);
    separator = ", ";
  }
  out += close;
}

}  // namespace

QueryAnchors extract_query_anchors(std::string_view query) {
  QueryAnchors anchors;
  if (query.empty()) return anchors;
  // The set is sorted and unique, so the order of these passes does not change the result.
  add_matches(uuid_pattern(), query, lowercase, anchors);
  add_matches(numeric_id_pattern(), query, verbatim, anchors);
  add_matches(hostname_pattern(), query, host_name, anchors);
  add_matches(quoted_string_pattern(), query, quoted_word, anchors);
  add_matches(email_pattern(), query, lowercase, anchors);
  return anchors;
}

bool item_matches_anchors(const json::Value& item, const QueryAnchors& anchors) {
  // An empty anchor set never matches, instead of matching every item.
  if (anchors.empty()) return false;
  std::string repr;
  // Strings are written unescaped, so an anchor is compared with the raw characters of the item's
  // values and keys.
  write_python_repr(item, repr);
  const std::string text = text::to_lowercase(repr);
  return std::any_of(anchors.begin(), anchors.end(),
                     [&](const std::string& anchor) { return text.find(anchor) != std::string::npos; });
}

void write_python_repr(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Value::Kind::Null: out += "None"; return;
    case json::Value::Kind::Bool: out += value.as_bool() ? "True" : "False"; return;
    case json::Value::Kind::String: write_single_quoted(value.as_string(), out); return;
    case json::Value::Kind::Array:
      write_sequence('[', value.as_array(), ']', out,
                     [&](const json::Value& element) { write_python_repr(element, out); });
      return;
    case json::Value::Kind::Object:
      // Members are written in the object's stored order, with each key single-quoted like a
      // string value.
      write_sequence('{', value.as_object(), '}', out, [&](const json::Member& member) {
        write_single_quoted(member.key, out);
        out += ": ";
        write_python_repr(member.value, out);
      });
      return;
    case json::Value::Kind::Int:
    case json::Value::Kind::UInt:
    // Numbers use the compact JSON form, so an integer such as 12345 appears as plain digits and
    // can match a numeric anchor.
    case json::Value::Kind::Double: json::write_compact(value, out); return;
  }
}

}  // namespace brevault_port::transforms::smart_crusher
