/*
 * Tells JSON text apart at bounded cost. json_shape first requires the text, after a BOM and white
 * space, to open with "{" or "[". It then tries the text as one document: it is validated whole up
 * to kFullParseBytes, and beyond that by its first kPrefixBytes, closed where a value ends.
 * Failing that, it counts sampled non-blank lines that are JSON containers. If enough of them are,
 * the keys of the first few head lines decide between log-event lines and plain lines.
 */
#include "brevault_port/routing/json_shape.h"

#include <string>

#include "brevault_port/json/reader.h"
#include "brevault_port/text/regex.h"

namespace brevault_port::routing {

namespace {

using json::Value;

// Share of sampled non-blank lines that must be JSON containers for the text
// to be JSON lines.
constexpr double kJsonLinesShare = 0.9;
// Keeps a single JSON line among prose from passing the share test.
constexpr std::size_t kJsonLinesMinimum = 2;
// How many of the first lines are read for the keys of a log event.
constexpr std::size_t kEventProbeLines = 3;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view skip_leading_space(std::string_view text) {
  // The UTF-8 BOM is dropped. At most kPrefixBytes of white space are skipped, so longer leading
  // space leaves a view that opens with white space and fails every bracket test.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t start = 0;
  while (start < text.size() && start < kPrefixBytes && is_space(text[start])) ++start;
  return text.substr(start);
}

// The text without trailing white space, looking back a bounded distance;
// empty when that distance is all white space.
std::string_view trim_trailing_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text.size() - end < kPrefixBytes && is_space(text[end - 1])) --end;
  // True white space left at `end` means the bound was reached, and the result is then empty.
  return end > 0 && is_space(text[end - 1]) ? std::string_view{} : text.substr(0, end);
}

bool is_container(std::string_view text) {
  const auto kind = json::validate(text);
  return kind && (*kind == Value::Kind::Object || *kind == Value::Kind::Array);
}

bool is_json_document(std::string_view text) {
  const std::string_view trimmed = trim_trailing_space(skip_leading_space(text));
  if (trimmed.size() < 2) return false;
  const char first = trimmed.front();
  const char last = trimmed.back();
  // A cheap rejection before any parse: first and last bytes must pair, so "{...]" fails here.
  if (!((first == '{' && last == '}') || (first == '[' && last == ']'))) return false;
  if (trimmed.size() <= kFullParseBytes) return is_container(trimmed);
  // For a large document, the last byte was already checked above and only its first 64 KiB are
  // read.
  return is_json_container_prefix(trimmed.substr(0, kPrefixBytes));
}

bool is_json_line(const SampledLine& line) {
  const std::string_view trimmed = trim_trailing_space(skip_leading_space(line.full));
  if (trimmed.empty() || (trimmed.front() != '{' && trimmed.front() != '[')) return false;
  // A line flagged unterminated, or longer than 64 KiB, is judged by its prefix only.
  if (line.unterminated || trimmed.size() > kPrefixBytes) return is_json_container_prefix(trimmed.substr(0, kPrefixBytes));
  return is_container(trimmed);
}

const text::Regex& event_keys() {
  // Needs both a level key and a message key anywhere in the line, or both "Action" and "Package".
  static const text::Regex regex = text::Regex::compile_or_fatal(
      R"re(^(?:(?=.*"(?:level|severity|lvl|levelname|log\.level|@l)"\s*:)(?=.*"(?:msg|message|@m|@mt)"\s*:)|(?=.*"Action"\s*:)(?=.*"Package"\s*:)))re",
      "valid log event keys regex");
  return regex;
}

bool holds_log_events(const TextSample& sample) {
  std::size_t probed = 0;
  for (const SampledLine& line : sample.head()) {
    if (line.full.empty()) continue;
    // Every probed line must match; a single miss among the first three non-empty head lines means
    // plain lines. A head with no non-empty line gives false.
    if (!event_keys().is_match(line.shown)) return false;
    if (++probed == kEventProbeLines) break;
  }
  return probed > 0;
}

}  // namespace

// Tracks open brackets outside strings, where a backslash skips the next byte. Each comma records
// a cut point and the stack open there. For example, `{"a":[1,2` cuts after 1 and appends "]}",
// giving `{"a":[1]}`, which is valid.
bool is_json_container_prefix(std::string_view prefix) {
  std::string open;  // the brackets open at the current position
  std::string open_at_cut;
  std::size_t cut = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = prefix[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        // Rejects nesting before it reaches the depth the JSON reader allows.
        if (open.size() + 1 >= json::kMaxNestingDepth) return false;
        open.push_back(c);
        break;
      case '}':
      case ']':
        if (open.empty()) return false;
        open.pop_back();
        // Closing the outermost bracket ends the scan: only that value is validated, and whatever
        // follows it is not read.
        if (open.empty()) return is_container(prefix.substr(0, i + 1));
        break;
      case ',':
        cut = i;
        open_at_cut = open;
        break;
      default:
        break;
    }
  }
  // Without a comma there is no complete value to close at, so an unclosed prefix is rejected.
  if (cut == 0) return false;
  std::string closed(prefix.substr(0, cut));
  for (auto it = open_at_cut.rbegin(); it != open_at_cut.rend(); ++it) closed.push_back(*it == '{' ? '}' : ']');
  return is_container(closed);
}

JsonShape json_shape(std::string_view text, const TextSample& sample) {
  const std::string_view start = skip_leading_space(text);
  if (start.empty() || (start.front() != '{' && start.front() != '[')) return JsonShape::None;
  if (is_json_document(text)) return JsonShape::Document;

  std::size_t lines = 0;
  std::size_t json_lines = 0;
  for (const SampledLine& line : sample.lines) {
    if (trim_trailing_space(skip_leading_space(line.full)).empty()) continue;
    ++lines;
    json_lines += is_json_line(line) ? 1 : 0;
  }
  // With 10 non-blank sampled lines, 9 JSON lines pass (9 ≥ 9.0) and 8 fail.
  if (json_lines < kJsonLinesMinimum || static_cast<double>(json_lines) < kJsonLinesShare * static_cast<double>(lines)) {
    return JsonShape::None;
  }
  return holds_log_events(sample) ? JsonShape::LogEventLines : JsonShape::Lines;
}

}  // namespace brevault_port::routing
