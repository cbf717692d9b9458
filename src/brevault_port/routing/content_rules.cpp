#include "brevault_port/routing/content_rules.h"

#include <algorithm>
#include <span>
#include <string>

#include "brevault_port/routing/diff_opening.h"
#include "brevault_port/routing/json_shape.h"
#include "brevault_port/routing/language_guess.h"
#include "brevault_port/routing/line_shapes.h"
#include "brevault_port/routing/text_sample.h"
#include "brevault_port/transforms/code_compressor/language.h"

namespace brevault_port::routing {

namespace {

namespace cc = transforms::code_compressor;

// The language guess reads at most this much of the head.
constexpr std::size_t kLanguageSampleBytes = 8 * 1024;

// The spread windows speak for the body of a file only when they hold this
// many non-blank lines.
constexpr std::size_t kMinimumSpreadLines = 20;

// Each rule reads only the lines it needs, in the order the rules apply:
// diff shapes where a hunk header is, search shapes on lines that may have
// one, then log and code shapes until the log rule is settled. A search
// result or a diff never takes the log patterns; a log stops being read once
// enough of its lines are log lines.
// The rules read each line as shown (SampledLine::shown).
struct SampleLines {
  std::span<const SampledLine> lines;  // the sample's lines, not copied
  std::size_t spread_start = 0;        // index of the first line of the spread windows
  std::size_t nonblank = 0;            // lines with something besides white space
};

struct DiffCounts {
  std::size_t compatible = 0;
  std::size_t hunks = 0;
  std::size_t headers = 0;
};

struct SearchCounts {
  std::size_t matches = 0;
  std::size_t context = 0;
  std::size_t separators = 0;
  std::size_t file_matches = 0;
  std::size_t heading_paths = 0;
  std::size_t heading_bodies = 0;
};

struct LogCodeCounts {
  std::size_t log = 0;
  std::size_t code = 0;
  // Code lines and non-blank lines of the spread windows alone: a file that
  // opens with a long comment or docstring is judged by its body there.
  std::size_t spread_code = 0;
  std::size_t spread_nonblank = 0;
};

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

SampleLines sample_lines(const TextSample& sample) {
  SampleLines sampled{sample.lines, sample.head_size, 0};
  for (const SampledLine& line : sample.lines) sampled.nonblank += is_blank(line.shown) ? 0 : 1;
  return sampled;
}

double share(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The fewest of `whole` lines that make a share of at least `wanted`.
std::size_t lines_for_share(double wanted, std::size_t whole) {
  std::size_t needed = 0;
  while (needed < whole && share(needed, whole) < wanted) ++needed;
  return needed;
}

bool has_hunk_header(const SampleLines& sampled) {
  return std::any_of(sampled.lines.begin(), sampled.lines.end(),
                     [](const SampledLine& line) { return is_hunk_header(line.shown); });
}

// Without a hunk header in the sample the text is no diff, and the other
// diff shapes are not looked at.
bool is_diff(const SampleLines& sampled, const RouterConfig& config) {
  if (!has_hunk_header(sampled)) return false;
  DiffCounts counts;
  for (const SampledLine& line : sampled.lines) {
    const DiffShape shape = diff_shape(line.shown);
    counts.hunks += shape == DiffShape::Hunk ? 1 : 0;
    counts.headers += shape == DiffShape::Header ? 1 : 0;
    counts.compatible += shape != DiffShape::Other ? 1 : 0;
  }
  return counts.hunks > 0 && counts.headers > 0 && share(counts.compatible, sampled.lines.size()) >= config.diff_line_share;
}

void count_search(std::string_view line, SearchCounts& counts) {
  switch (search_shape(line)) {
    case SearchShape::Match: ++counts.matches; break;
    case SearchShape::Context: ++counts.context; break;
    case SearchShape::Separator: ++counts.separators; break;
    case SearchShape::FileMatch: ++counts.file_matches; break;
    case SearchShape::HeadingPath: ++counts.heading_paths; break;
    case SearchShape::HeadingBody: ++counts.heading_bodies; break;
    case SearchShape::Diagnostic:
    case SearchShape::None: break;
  }
}

std::size_t shaped_lines(const SearchCounts& counts) {
  return counts.matches + counts.context + counts.separators + counts.file_matches + counts.heading_paths +
         counts.heading_bodies;
}

// Matches make search output; context lines, separators and ripgrep's
// heading lines count only beside them.
bool search_rule_holds(const SearchCounts& counts, std::size_t nonblank, const RouterConfig& config) {
  const std::size_t heading_bodies = counts.heading_paths > 0 ? counts.heading_bodies : 0;
  const std::size_t matches = counts.matches + heading_bodies;
  const std::size_t structure = counts.context + counts.separators + (heading_bodies > 0 ? counts.heading_paths : 0);
  const std::size_t minimum = std::min<std::size_t>(2, nonblank);
  if (matches >= minimum && matches > 0) {
    return share(matches + structure + counts.file_matches, nonblank) >= config.search_line_share;
  }
  // grep without -n: "path/file.ext:text" on (nearly) every line.
  return counts.file_matches >= minimum && counts.file_matches > 0 &&
         share(counts.file_matches, nonblank) >= config.file_match_share;
}

// Stops once so many lines have no search shape that neither share can be
// reached, or once matches and the lines beside them reach the share
// whatever the rest holds (heading lines can only add to them).
bool is_search(const SampleLines& sampled, const RouterConfig& config) {
  const std::size_t needed =
      lines_for_share(std::min(config.search_line_share, config.file_match_share), sampled.nonblank);
  const std::size_t may_miss = sampled.nonblank - needed;
  const std::size_t settling_matches = std::min<std::size_t>(2, sampled.nonblank);
  const std::size_t settling_lines = lines_for_share(config.search_line_share, sampled.nonblank);
  SearchCounts counts;
  std::size_t read = 0;
  for (const SampledLine& sampled_line : sampled.lines) {
    const std::string_view line = sampled_line.shown;
    if (is_blank(line)) continue;
    ++read;
    if (may_be_search_line(line)) count_search(line, counts);
    if (read - shaped_lines(counts) > may_miss) return false;
    if (counts.matches >= settling_matches &&
        counts.matches + counts.context + counts.separators + counts.file_matches >= settling_lines) {
      return true;
    }
  }
  return search_rule_holds(counts, sampled.nonblank, config);
}

// A line counts as a log line or as a code line, not both. Reading stops
// once the log rule holds: log lines that many rule code out.
LogCodeCounts count_log_and_code(const SampleLines& sampled, const RouterConfig& config) {
  const std::size_t enough_log = std::max<std::size_t>(1, lines_for_share(config.log_line_share, sampled.nonblank));
  LogCodeCounts counts;
  for (std::size_t i = 0; i < sampled.lines.size() && counts.log < enough_log; ++i) {
    const std::string_view line = sampled.lines[i].shown;
    if (is_blank(line)) continue;
    const bool log = is_log_line(line);
    const bool code = !log && is_code_line(line);
    counts.log += log ? 1 : 0;
    counts.code += code ? 1 : 0;
    if (i >= sampled.spread_start) {
      ++counts.spread_nonblank;
      counts.spread_code += code ? 1 : 0;
    }
  }
  return counts;
}

bool is_log(const LogCodeCounts& counts, std::size_t nonblank, const RouterConfig& config) {
  return share(counts.log, nonblank) >= config.log_line_share;
}

bool looks_like_code(const LogCodeCounts& counts, std::size_t nonblank, const RouterConfig& config) {
  const double code_share = std::max(share(counts.code, nonblank),
                                     counts.spread_nonblank >= kMinimumSpreadLines
                                         ? share(counts.spread_code, counts.spread_nonblank)
                                         : 0.0);
  return code_share >= config.code_line_share && !is_log(counts, nonblank, config);
}

std::optional<RouteDecision> route_code(std::string_view text) {
  const std::string_view head = prefix_at_char_boundary(text, kLanguageSampleBytes);
  if (!is_valid_utf8(head)) return std::nullopt;
  const cc::CodeLanguage language = guess_language(text);
  if (language == cc::CodeLanguage::Unknown) return std::nullopt;
  return RouteDecision{Kind::Code, RouteSource::Content, std::string(cc::language_name(language))};
}

RouteDecision decided(Kind kind) { return RouteDecision{kind, RouteSource::Content, {}}; }

}  // namespace

RouteDecision route_by_content(std::string_view text, const RouterConfig& config) {
  if (opens_as_diff(text)) return decided(Kind::Diff);
  const TextSample sample = sample_text(text);
  if (sample.binary_looking) return decided(Kind::Text);
  switch (json_shape(text, sample)) {
    case JsonShape::Document:
    case JsonShape::Lines: return decided(Kind::Json);
    case JsonShape::LogEventLines: return decided(Kind::Log);
    case JsonShape::None: break;
  }
  const SampleLines sampled = sample_lines(sample);
  if (sampled.nonblank == 0) return decided(Kind::Text);
  if (is_diff(sampled, config)) return decided(Kind::Diff);
  if (is_search(sampled, config)) return decided(Kind::Search);
  const LogCodeCounts counts = count_log_and_code(sampled, config);
  if (looks_like_code(counts, sampled.nonblank, config)) {
    if (auto code = route_code(text)) return *code;
  }
  if (is_log(counts, sampled.nonblank, config)) return decided(Kind::Log);
  return decided(Kind::Text);
}

}  // namespace brevault_port::routing
