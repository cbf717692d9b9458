#include "brevault_port/transforms/log_compressor/log_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <vector>

#include "brevault_port/text/ascii_bytes.h"
#include "brevault_port/text/unicode.h"

namespace brevault_port::transforms::log_compressor {

namespace {

using text::MatchSemantics;
using text::MultiPatternMatcher;

struct LevelKeyword {
  std::string_view keyword;
  LogLevel level;
};

// Case-sensitive on purpose: the spellings tools actually print, not every
// mix of cases ("eRRor" is noise, not a level).
constexpr std::array<LevelKeyword, 29> kLevelKeywords = {{
    {"ERROR", LogLevel::Error},   {"error", LogLevel::Error},   {"Error", LogLevel::Error},
    {"FATAL", LogLevel::Error},   {"fatal", LogLevel::Error},   {"Fatal", LogLevel::Error},
    {"CRITICAL", LogLevel::Error}, {"critical", LogLevel::Error}, {"FAIL", LogLevel::Fail},
    {"FAILED", LogLevel::Fail},   {"fail", LogLevel::Fail},     {"failed", LogLevel::Fail},
    {"Fail", LogLevel::Fail},     {"Failed", LogLevel::Fail},   {"WARN", LogLevel::Warn},
    {"WARNING", LogLevel::Warn},  {"warn", LogLevel::Warn},     {"warning", LogLevel::Warn},
    {"Warn", LogLevel::Warn},     {"Warning", LogLevel::Warn},  {"INFO", LogLevel::Info},
    {"info", LogLevel::Info},     {"Info", LogLevel::Info},     {"DEBUG", LogLevel::Debug},
    {"debug", LogLevel::Debug},   {"Debug", LogLevel::Debug},   {"TRACE", LogLevel::Trace},
    {"trace", LogLevel::Trace},   {"Trace", LogLevel::Trace},
}};

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// LevelClassifier::classify looks for keywords at word starts only, which is
// sound only while every keyword is made of letters.
static_assert(std::all_of(kLevelKeywords.begin(), kLevelKeywords.end(), [](const LevelKeyword& entry) {
  return std::all_of(entry.keyword.begin(), entry.keyword.end(), is_ascii_letter);
}));

// Every keyword has at least two letters, and few words start with the
// first two of one: a bit per pair of bytes, set for those that begin a
// keyword, spares most word starts a walk of the automaton.
static_assert(std::all_of(kLevelKeywords.begin(), kLevelKeywords.end(),
                          [](const LevelKeyword& entry) { return entry.keyword.size() >= 2; }));

constexpr std::size_t leading_pair(unsigned char first, unsigned char second) {
  return std::size_t{first} << 8 | second;
}

constexpr std::array<std::uint64_t, 1024> kKeywordLeadingPairs = [] {
  std::array<std::uint64_t, 1024> pairs{};
  for (const LevelKeyword& entry : kLevelKeywords) {
    const std::size_t pair =
        leading_pair(static_cast<unsigned char>(entry.keyword[0]), static_cast<unsigned char>(entry.keyword[1]));
    pairs[pair / 64] |= std::uint64_t{1} << (pair % 64);
  }
  return pairs;
}();

bool may_start_keyword(std::string_view line, std::size_t start) {
  if (start + 1 >= line.size()) return false;
  const std::size_t pair =
      leading_pair(static_cast<unsigned char>(line[start]), static_cast<unsigned char>(line[start + 1]));
  return (kKeywordLeadingPairs[pair / 64] >> (pair % 64)) & 1;
}

// Bit 7 of each of eight bytes set where the byte is an ASCII letter, digit
// or '_'.
std::uint64_t ascii_word_bytes(std::uint64_t bytes) {
  namespace ab = text::ascii_bytes;
  const std::uint64_t ascii = bytes & ab::kLowBits;
  const std::uint64_t folded = ascii | (ab::kEachByte * 0x20);  // capitals to small letters, digits unchanged
  const std::uint64_t word =
      ab::in_range(folded, 'a', 'z') | ab::in_range(ascii, '0', '9') | ab::equal_to(ascii, '_');
  return word & ~bytes;  // bytes from 0x80 on belong to no word
}

struct FormatMarker {
  std::string_view marker;
  LogFormat format;
};

// Markers of the formats Pytest to Make.
constexpr std::array<FormatMarker, 26> kFormatMarkers = {{
    {"=== FAILURES", LogFormat::Pytest}, {"=== ERRORS", LogFormat::Pytest},
    {"=== test session", LogFormat::Pytest}, {"=== short test summary", LogFormat::Pytest},
    {"PASSED [", LogFormat::Pytest}, {"FAILED [", LogFormat::Pytest},
    {"ERROR [", LogFormat::Pytest}, {"SKIPPED [", LogFormat::Pytest},
    {"collected ", LogFormat::Pytest}, {"npm ERR!", LogFormat::Npm},
    {"npm WARN", LogFormat::Npm}, {"npm info", LogFormat::Npm},
    {"npm http", LogFormat::Npm}, {"Compiling ", LogFormat::Cargo},
    {"Finished ", LogFormat::Cargo}, {"Running ", LogFormat::Cargo},
    {"warning: ", LogFormat::Cargo}, {"error[E", LogFormat::Cargo},
    {"PASS ", LogFormat::Jest}, {"FAIL ", LogFormat::Jest},
    {"Test Suites:", LogFormat::Jest}, {"make[", LogFormat::Make},
    {"make:", LogFormat::Make}, {"gcc ", LogFormat::Make},
    {"g++ ", LogFormat::Make}, {"clang ", LogFormat::Make},
}};

constexpr std::size_t kMarkedFormats = static_cast<std::size_t>(LogFormat::Generic);

// FormatDetector finds every marker on a line in one pass of one automaton by
// searching again one byte after each match's start. That finds all of them
// only while two markers never match at one position, that is while no marker
// begins another.
static_assert(std::none_of(kFormatMarkers.begin(), kFormatMarkers.end(), [](const FormatMarker& a) {
  return std::any_of(kFormatMarkers.begin(), kFormatMarkers.end(), [&a](const FormatMarker& b) {
    return a.marker != b.marker && b.marker.starts_with(a.marker);
  });
}));

constexpr std::size_t kFormatSampleLines = 100;

const MultiPatternMatcher& level_keyword_automaton() {
  static const MultiPatternMatcher automaton = [] {
    std::vector<std::string_view> keywords;
    for (const LevelKeyword& entry : kLevelKeywords) keywords.push_back(entry.keyword);
    return MultiPatternMatcher::build_or_fatal(keywords, {MatchSemantics::LeftmostLongest, false},
                                               "level-classifier automaton must build (static input)");
  }();
  return automaton;
}

const MultiPatternMatcher& format_marker_automaton() {
  static const MultiPatternMatcher automaton = [] {
    std::vector<std::string_view> markers;
    for (const FormatMarker& entry : kFormatMarkers) markers.push_back(entry.marker);
    return MultiPatternMatcher::build_or_fatal(markers, {MatchSemantics::LeftmostFirst, false},
                                               "format-detector automaton must build (static input)");
  }();
  return automaton;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_word_byte(char c) { return is_ascii_digit(c) || is_ascii_letter(c) || c == '_'; }

bool ends_word(std::string_view line, const text::PatternMatch& match) {
  return match.end == line.size() || !is_ascii_word_byte(line[match.end]);
}

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [text](std::string_view prefix) { return text.starts_with(prefix); });
}

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [text](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// "3 passed in 0.02s", "12 failed, 3 passed": a count, one space, an outcome.
bool is_count_summary(std::string_view line) {
  static constexpr std::array<std::string_view, 5> kOutcomes = {"passed", "failed", "skipped", "error", "warning"};
  const std::size_t digits = line.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || line[digits] != ' ') return false;
  return starts_with_any(line.substr(digits + 1), kOutcomes);
}

// The prefix of a "Tests: 4 passed"-style line, if the line has one.
std::optional<std::string_view> test_tally_prefix(std::string_view line) {
  static constexpr std::array<std::string_view, 8> kPrefixes = {"Test ",   "Test:",   "Tests ",   "Tests:",
                                                                "Suite ",  "Suite:",  "Suites ",  "Suites:"};
  for (const std::string_view prefix : kPrefixes) {
    if (line.starts_with(prefix)) return prefix;
  }
  return std::nullopt;
}

bool tally_starts_with_count(std::string_view after_prefix) {
  const std::string_view tally = text::trim_start(after_prefix);
  return !tally.empty() && is_ascii_digit(tally.front());
}

}  // namespace

float base_score(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
    case LogLevel::Fail:
      return 1.0f;
    case LogLevel::Warn:
      return 0.5f;
    case LogLevel::Info:
    case LogLevel::Unclassified:
      return 0.1f;
    case LogLevel::Debug:
      return 0.05f;
    case LogLevel::Trace:
      return 0.02f;
  }
  return 0.1f;
}

std::string_view format_name(LogFormat format) {
  static constexpr std::array<std::string_view, 6> kNames = {"pytest", "npm", "cargo", "jest", "make", "generic"};
  return kNames[static_cast<std::size_t>(format)];
}

std::string_view classified_text(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

LevelClassifier::LevelClassifier() : keywords_(level_keyword_automaton()) {}

// Scanning the non-overlapping leftmost-longest matches for the first whole
// word is the same as trying the longest keyword at each start of a word:
// keywords consist of letters, so a match that starts inside a word, or
// inside a rejected match, is itself rejected. Word starts are found eight
// bytes at a time, and only those whose first two bytes begin a keyword are
// tried.
LogLevel LevelClassifier::classify(std::string_view line) const {
  std::uint64_t previous_word_bytes = 0;  // the chunk before; the line's start is no word
  for (std::size_t chunk = 0; chunk < line.size(); chunk += 8) {
    const std::uint64_t word_bytes = ascii_word_bytes(text::ascii_bytes::load(line, chunk, ' '));
    std::uint64_t word_starts = word_bytes & ~(word_bytes << 8 | previous_word_bytes >> 56);
    previous_word_bytes = word_bytes;
    for (; word_starts != 0; word_starts &= word_starts - 1) {
      const std::size_t start = chunk + static_cast<std::size_t>(std::countr_zero(word_starts)) / 8;
      if (!may_start_keyword(line, start)) continue;
      const std::optional<text::PatternMatch> match = keywords_.match_at(line, start);
      if (match && ends_word(line, *match)) return kLevelKeywords[match->pattern].level;
    }
  }
  return LogLevel::Unclassified;
}

FormatDetector::FormatDetector() : markers_(format_marker_automaton()) {}

// One pass over each sampled line finds which formats mark it.
LogFormat FormatDetector::detect(std::span<const std::string_view> lines) const {
  const std::span<const std::string_view> sample = lines.first(std::min(lines.size(), kFormatSampleLines));
  std::array<std::size_t, kMarkedFormats> marked_lines{};
  for (const std::string_view line : sample) {
    std::array<bool, kMarkedFormats> marks{};
    for (auto match = markers_.find(line); match; match = markers_.find(line, match->start + 1)) {
      marks[static_cast<std::size_t>(kFormatMarkers[match->pattern].format)] = true;
    }
    for (std::size_t format = 0; format < kMarkedFormats; ++format) marked_lines[format] += marks[format];
  }
  LogFormat best = LogFormat::Generic;
  std::size_t best_count = 0;
  for (std::size_t format = 0; format < kMarkedFormats; ++format) {
    // Strictly greater: a tie keeps the earlier format.
    if (marked_lines[format] > best_count) {
      best = static_cast<LogFormat>(format);
      best_count = marked_lines[format];
    }
  }
  return best;
}

bool is_summary_line(std::string_view line) {
  // Each rule below asks for one of these first bytes; most lines fail here.
  static constexpr std::string_view kInitials = "=-0123456789TSBC";
  if (line.empty() || kInitials.find(line.front()) == std::string_view::npos) return false;
  if (line.size() >= 3 && (line.starts_with("===") || line.starts_with("---"))) return true;
  if (is_count_summary(line)) return true;
  // A tally prefix settles the question either way: "Test Suites: 1 failed"
  // is the heading of a tally, not its count.
  if (const std::optional<std::string_view> prefix = test_tally_prefix(line)) {
    return tally_starts_with_count(line.substr(prefix->size()));
  }
  static constexpr std::array<std::string_view, 3> kTotals = {"TOTAL", "Total", "Summary"};
  if (starts_with_any(line, kTotals)) return true;
  static constexpr std::array<std::string_view, 3> kPhases = {"Build", "Compile", "Test"};
  static constexpr std::array<std::string_view, 3> kOutcomes = {"succeeded", "failed", "complete"};
  return starts_with_any(line, kPhases) && contains_any(line, kOutcomes);
}

float line_score(LogLevel level, bool is_stack_trace, bool is_summary) {
  const float trace_bonus = is_stack_trace ? 0.3f : 0.0f;
  const float summary_bonus = is_summary ? 0.4f : 0.0f;
  const float score = (trace_bonus + base_score(level)) + summary_bonus;
  return std::min(1.0f, score);
}

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_ascii_hex_digit(char c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

std::size_t end_of_run(std::string_view text, std::size_t pos, bool (*in_run)(char)) {
  while (pos < text.size() && in_run(text[pos])) ++pos;
  return pos;
}

// "\d+"
MatchSpan next_ascii_digits(std::string_view text, std::size_t from) {
  const auto digit = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), is_ascii_digit);
  if (digit == text.end()) return {kNone, kNone};
  const auto begin = static_cast<std::size_t>(digit - text.begin());
  return {begin, end_of_run(text, begin + 1, is_ascii_digit)};
}

// "0x[0-9a-fA-F]+"
MatchSpan next_ascii_hex(std::string_view text, std::size_t from) {
  for (std::size_t begin = text.find("0x", from); begin != kNone; begin = text.find("0x", begin + 1)) {
    if (begin + 2 < text.size() && is_ascii_hex_digit(text[begin + 2])) {
      return {begin, end_of_run(text, begin + 3, is_ascii_hex_digit)};
    }
  }
  return {kNone, kNone};
}

// "/[\w/]+/": the greedy run gives characters back until a "/" follows it,
// so a match ends at the run's last "/" that has a character between it and
// the first.
MatchSpan next_ascii_path(std::string_view text, std::size_t from) {
  for (std::size_t begin = text.find('/', from); begin != kNone; begin = text.find('/', begin + 1)) {
    std::size_t end = kNone;
    for (std::size_t i = begin + 1; i < text.size() && (is_ascii_word_byte(text[i]) || text[i] == '/'); ++i) {
      if (text[i] == '/' && i >= begin + 2) end = i + 1;
    }
    if (end != kNone) return {begin, end};
  }
  return {kNone, kNone};
}

}  // namespace

std::string Normalisation::apply(std::string_view text) const {
  if (!text::is_ascii(text)) return apply_regex(text);
  std::string normalised;
  normalised.reserve(text.size());
  std::size_t pos = 0;
  for (MatchSpan match = next_ascii_match(text, 0); match.begin != kNone; match = next_ascii_match(text, pos)) {
    normalised.append(text.substr(pos, match.begin - pos)).append(replacement);
    pos = match.end;
  }
  return normalised.append(text.substr(pos));
}

const Normalisation& digit_normalisation() {
  static const Normalisation normalisation{text::Regex::compile_or_fatal(R"(\d+)", "static regex must compile"),
                                           "N", next_ascii_digits};
  return normalisation;
}

const Normalisation& hex_normalisation() {
  static const Normalisation normalisation{
      text::Regex::compile_or_fatal("0x[0-9a-fA-F]+", "static regex must compile"), "ADDR", next_ascii_hex};
  return normalisation;
}

const Normalisation& path_normalisation() {
  static const Normalisation normalisation{text::Regex::compile_or_fatal(R"(/[\w/]+/)", "static regex must compile"),
                                           "/PATH/", next_ascii_path};
  return normalisation;
}

}  // namespace brevault_port::transforms::log_compressor
