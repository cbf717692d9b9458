#include "brevault_port/routing/content_rules.h"

#include <algorithm>
#include <string>

#include "brevault_port/routing/json_shape.h"
#include "brevault_port/routing/line_shapes.h"
#include "brevault_port/routing/text_sample.h"
#include "brevault_port/text/regex.h"
#include "brevault_port/transforms/code_compressor/language.h"

namespace brevault_port::routing {

namespace {

namespace cc = transforms::code_compressor;

// The language guess reads this much of the head (it parses it with each
// candidate grammar, so it is the costliest step of routing code).
constexpr std::size_t kLanguageSampleBytes = 10 * 1024;

// The spread windows speak for the body of a file only when they hold this
// many non-blank lines.
constexpr std::size_t kMinimumSpreadLines = 20;

struct ShapeCounts {
  std::size_t lines = 0;     // every sampled line
  std::size_t nonblank = 0;  // lines with something besides white space
  std::size_t log = 0;
  std::size_t code = 0;
  std::size_t diff_compatible = 0;
  std::size_t hunks = 0;
  std::size_t diff_headers = 0;
  std::size_t search_matches = 0;
  std::size_t search_context = 0;
  std::size_t search_separators = 0;
  std::size_t search_file_matches = 0;
  std::size_t heading_paths = 0;
  std::size_t heading_bodies = 0;
  // Code lines and non-blank lines of the spread windows alone: a file that
  // opens with a long comment or docstring is judged by its body there.
  std::size_t spread_code = 0;
  std::size_t spread_nonblank = 0;
};

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

void count_search(std::string_view line, ShapeCounts& counts) {
  switch (search_shape(line)) {
    case SearchShape::Match: ++counts.search_matches; break;
    case SearchShape::Context: ++counts.search_context; break;
    case SearchShape::Separator: ++counts.search_separators; break;
    case SearchShape::FileMatch: ++counts.search_file_matches; break;
    case SearchShape::HeadingPath: ++counts.heading_paths; break;
    case SearchShape::HeadingBody: ++counts.heading_bodies; break;
    case SearchShape::Diagnostic:
    case SearchShape::None: break;
  }
}

void count_diff(std::string_view line, ShapeCounts& counts) {
  const DiffShape shape = diff_shape(line);
  counts.hunks += shape == DiffShape::Hunk ? 1 : 0;
  counts.diff_headers += shape == DiffShape::Header ? 1 : 0;
  counts.diff_compatible += shape != DiffShape::Other ? 1 : 0;
}

// Without a hunk header in the sample no rule asks for the diff shapes, so
// the other diff patterns run only where one is.
bool has_hunk_header(const TextSample& sample) {
  for (const std::vector<SampledLine>* part : {&sample.head, &sample.spread}) {
    for (const SampledLine& sampled : *part) {
      if (sampled.shown.starts_with("@@") && diff_shape(sampled.shown) == DiffShape::Hunk) return true;
    }
  }
  return false;
}

ShapeCounts count_shapes(const TextSample& sample) {
  ShapeCounts counts;
  const bool diff_possible = has_hunk_header(sample);
  for (const std::vector<SampledLine>* part : {&sample.head, &sample.spread}) {
    for (const SampledLine& sampled : *part) {
      const std::string_view line = sampled.shown;
      ++counts.lines;
      if (diff_possible) count_diff(line, counts);
      if (is_blank(line)) continue;
      ++counts.nonblank;
      if (may_be_search_line(line)) count_search(line, counts);
      // A line counts as a log line or as a code line, not both; the code
      // rule only applies where log lines are few.
      const bool log = is_log_line(line);
      const bool code = !log && is_code_line(line);
      counts.log += log ? 1 : 0;
      counts.code += code ? 1 : 0;
      if (part == &sample.spread) {
        ++counts.spread_nonblank;
        counts.spread_code += code ? 1 : 0;
      }
    }
  }
  return counts;
}

double share(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

bool is_diff(const ShapeCounts& counts, const RouterConfig& config) {
  return counts.hunks > 0 && counts.diff_headers > 0 &&
         share(counts.diff_compatible, counts.lines) >= config.diff_line_share;
}

// Matches make search output; context lines, separators and ripgrep's
// heading lines count only beside them.
bool is_search(const ShapeCounts& counts, const RouterConfig& config) {
  const std::size_t heading_bodies = counts.heading_paths > 0 ? counts.heading_bodies : 0;
  const std::size_t matches = counts.search_matches + heading_bodies;
  const std::size_t structure = counts.search_context + counts.search_separators +
                                (heading_bodies > 0 ? counts.heading_paths : 0);
  const std::size_t minimum = std::min<std::size_t>(2, counts.nonblank);
  if (matches >= minimum && matches > 0) {
    return share(matches + structure + counts.search_file_matches, counts.nonblank) >= config.search_line_share;
  }
  // grep without -n: "path/file.ext:text" on (nearly) every line.
  return counts.search_file_matches >= minimum && counts.search_file_matches > 0 &&
         share(counts.search_file_matches, counts.nonblank) >= config.file_match_share;
}

bool is_log(const ShapeCounts& counts, const RouterConfig& config) {
  return share(counts.log, counts.nonblank) >= config.log_line_share;
}

bool looks_like_code(const ShapeCounts& counts, const RouterConfig& config) {
  const double code_share = std::max(share(counts.code, counts.nonblank),
                                     counts.spread_nonblank >= kMinimumSpreadLines
                                         ? share(counts.spread_code, counts.spread_nonblank)
                                         : 0.0);
  return code_share >= config.code_line_share && share(counts.log, counts.nonblank) < config.log_line_share;
}

// The head's first kLanguageSampleBytes, cut at a line end when one is near.
std::string_view language_sample(std::string_view text) {
  if (text.size() <= kLanguageSampleBytes) return text;
  const std::string_view head = text.substr(0, kLanguageSampleBytes);
  const auto line_end = head.rfind('\n');
  return line_end == std::string_view::npos ? head : head.substr(0, line_end + 1);
}

// Constructs C++ has and C lacks.
const text::Regex& cpp_only_construct() {
  static const text::Regex regex = text::Regex::compile_or_fatal(
      R"(\b(?:namespace\s+\w|template\s*<|class\s+\w+\s*[:{]|public:|private:|protected:|std::|nullptr|constexpr|)"
      R"(typename|virtual|operator\b|static_cast|dynamic_cast|reinterpret_cast)|#include\s*<(?:iostream|vector|string|)"
      R"(map|memory|algorithm|utility)>)",
      "valid C++ construct regex");
  return regex;
}

// Preprocessor lines: a C family file however the trial parses went.
const text::Regex& preprocessor_line() {
  static const text::Regex regex = text::Regex::compile_or_fatal(
      R"((?m)^\s*#\s*(?:include\s*[<"]|define\s+\w|ifndef\s+\w|ifdef\s+\w|endif\b))", "valid preprocessor regex");
  return regex;
}
constexpr std::size_t kPreprocessorLines = 3;

// "package a.b;" opens Java files only (Go's package line has no dot and no
// semicolon); a file of comments and that line parses as anything.
const text::Regex& java_package_line() {
  static const text::Regex regex =
      text::Regex::compile_or_fatal(R"((?m)^package\s+\w+(?:\.\w+)*\s*;)", "valid Java package regex");
  return regex;
}

// The code compressor's guess, settled where its trial parses cannot tell:
// a Java package line makes Java; its C++ grammar parses most C as well, so
// a file without one C++-only construct is C; a file full of preprocessor
// lines is C or C++ whatever else parsed it.
cc::CodeLanguage settle_language(cc::CodeLanguage guess, std::string_view head) {
  if (java_package_line().is_match(head)) return cc::CodeLanguage::Java;
  const bool c_family = guess == cc::CodeLanguage::C || guess == cc::CodeLanguage::Cpp ||
                        preprocessor_line().find_all(head).size() >= kPreprocessorLines;
  if (!c_family) return guess;
  return cpp_only_construct().is_match(head) ? cc::CodeLanguage::Cpp : cc::CodeLanguage::C;
}

std::optional<RouteDecision> route_code(std::string_view text) {
  const std::string_view head = language_sample(text);
  if (!is_valid_utf8(head)) return std::nullopt;
  const cc::LanguageDetection detection = cc::detect_language(head);
  if (detection.language == cc::CodeLanguage::Unknown) return std::nullopt;
  const cc::CodeLanguage language = settle_language(detection.language, head);
  return RouteDecision{Kind::Code, RouteSource::Content, std::string(cc::language_name(language))};
}

RouteDecision decided(Kind kind) { return RouteDecision{kind, RouteSource::Content, {}}; }

}  // namespace

RouteDecision route_by_content(std::string_view text, const RouterConfig& config) {
  const TextSample sample = sample_text(text);
  if (sample.binary_looking) return decided(Kind::Text);
  switch (json_shape(text, sample)) {
    case JsonShape::Document:
    case JsonShape::Lines: return decided(Kind::Json);
    case JsonShape::LogEventLines: return decided(Kind::Log);
    case JsonShape::None: break;
  }
  const ShapeCounts counts = count_shapes(sample);
  if (counts.nonblank == 0) return decided(Kind::Text);
  if (is_diff(counts, config)) return decided(Kind::Diff);
  if (is_search(counts, config)) return decided(Kind::Search);
  if (looks_like_code(counts, config)) {
    if (auto code = route_code(text)) return *code;
  }
  if (is_log(counts, config)) return decided(Kind::Log);
  return decided(Kind::Text);
}

}  // namespace brevault_port::routing
