/*
 * Picks the lines a template-aware compression keeps. These are one exemplar per error or failure
 * template with its repeat count, the closing status lines, pytest assertion runs with their
 * context, one trace per distinct frame sequence, and a small template sample. Lines are grouped
 * by masking their variable parts and adding the masked text to a `TemplateTree`; the code treats
 * a returned id as new when it equals the number of templates seen so far. Each function reads
 * only the lines it is given and returns copies or spans of them.
 */
#include "brevault_port/transforms/log_compressor/template_selection.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/log_templates/masking.h"
#include "brevault_port/transforms/log_templates/template_tree.h"

namespace brevault_port::transforms::log_compressor {

namespace {

using log_severity::Severity;
using log_templates::mask_line;
using log_templates::TemplateTree;

bool is_blank(std::string_view line) { return text::trim_start(line).empty(); }

bool is_error_or_failure(LogLevel level) { return level == LogLevel::Error || level == LogLevel::Fail; }

// The lines of templates numbered [first, last) in order of appearance.
void keep_templates(const std::vector<LogLine>& firsts, const std::vector<std::size_t>& counts, std::size_t first,
                    std::size_t last, ErrorTemplates& kept) {
  // `firsts[id]` is each template's first line. `counts[id]` is at least 1, since it is
  // incremented whenever an id is returned, so the subtraction cannot wrap.
  for (std::size_t id = first; id < last; ++id) {
    kept.exemplars.push_back(firsts[id]);
    kept.repeats.push_back(counts[id] - 1);
  }
}

bool reports_outcome(const LogLine& line) {
  static constexpr std::array<std::string_view, 22> kOutcomes = {
      "BUILD SUCCESS", "BUILD FAIL",  "Finished: ", "passed",     "failed",   "PASS",        "FAIL",     "ok ",
      "succeeded",     "SUCCESS",     "FAILURE",    "Tests:",     "Done",     "completed",   "Completed", "exit code",
      "exit status",   "could not compile", "make: ***", "error(s)", "Error(s)", "test result:"};
  // Outcomes are case-sensitive substrings anywhere in the raw line, so "passed" also matches
  // inside longer words. A line flagged as a summary qualifies without any of them.
  if (line.is_summary) return true;
  return std::any_of(kOutcomes.begin(), kOutcomes.end(),
                     [&line](std::string_view outcome) { return line.text.find(outcome) != std::string_view::npos; });
}

bool is_assertion_line(std::string_view line) {
  // The first non-space byte after "E" must not sit at index 2. So "E   assert x" and "E "
  // qualify, while "E x" and "Ex" do not.
  return line.size() >= 2 && line[0] == 'E' && line[1] == ' ' && line.find_first_not_of(' ', 1) != 2;
}

// A bare "E" continues a run but cannot start one.
bool is_assertion_line_or_blank_e(std::string_view line) { return line == "E" || is_assertion_line(line); }

// "____ test_refund[EUR] ____"
bool is_failure_header(std::string_view line) {
  // A header needs more than 8 bytes, three underscores at each end and at least one other byte,
  // so an all-underscore separator is not one.
  return line.size() > 8 && line.starts_with("___") && line.ends_with("___") &&
         line.find_first_not_of('_') != std::string_view::npos;
}

// "tests/test_refund.py:12: AssertionError"
bool is_failure_location(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos || line.substr(0, colon).find(' ') != std::string_view::npos) {
    return false;
  }
  std::size_t digits = colon + 1;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  return digits > colon + 1 && digits < line.size() && line[digits] == ':';
}

constexpr std::size_t kHeaderSearchLines = 200;
constexpr std::size_t kLocationSearchLines = 6;

void add_failure_context(std::span<const LogLine> lines, std::size_t run_first, std::size_t run_end,
                         std::vector<LogLine>& kept) {
  // Context is appended after the run's own lines, so `kept` is not in line order: first the ">"
  // line directly above the run, then the nearest header, then the first location.
  if (run_first > 0 && classified_text(lines[run_first - 1].text).starts_with(">")) {
    kept.push_back(lines[run_first - 1]);
  }
  // The header search walks upward from the line above the run, nearest first, over at most 200
  // lines. The location search covers the 6 lines starting right after the run.
  const std::size_t search_from = run_first > kHeaderSearchLines ? run_first - kHeaderSearchLines : 0;
  for (std::size_t i = run_first; i-- > search_from;) {
    if (is_failure_header(classified_text(lines[i].text))) {
      kept.push_back(lines[i]);
      break;
    }
  }
  const std::size_t search_to = std::min(lines.size(), run_end + kLocationSearchLines);
  for (std::size_t i = run_end; i < search_to; ++i) {
    if (is_failure_location(classified_text(lines[i].text))) {
      kept.push_back(lines[i]);
      break;
    }
  }
}

std::string masked_frames(std::span<const LogLine> trace) {
  std::string key;
  // Requires a trace of at least one line. The first line is left out of the key, so traces with
  // the same frames under different first lines count as one. Each masked frame ends in a newline,
  // which keeps frame boundaries apart.
  for (const LogLine& line : trace.subspan(1)) key.append(mask_line(classified_text(line.text))).push_back('\n');
  return key;
}

}  // namespace

LogLevel whole_line_level(LogLevel keyword_level, Severity severity) {
  if (keyword_level == LogLevel::Warn) return keyword_level;
  // For example, keyword Error with severity None ("0 Error(s)") gives Info. Keyword Info with
  // severity Failure gives Fail, and keyword Fail with severity Error stays Fail.
  switch (severity) {
    case Severity::Error:
      return keyword_level == LogLevel::Fail ? LogLevel::Fail : LogLevel::Error;
    case Severity::Failure:
      return keyword_level == LogLevel::Error ? LogLevel::Error : LogLevel::Fail;
    case Severity::Warning:
      return LogLevel::Warn;
    case Severity::None:
      break;
  }
  return is_error_or_failure(keyword_level) ? LogLevel::Info : keyword_level;
}

ErrorTemplates error_templates(std::span<const LogLine> lines, const TemplateSelectionConfig& config) {
  TemplateTree tree({config.min_similarity});
  std::vector<LogLine> firsts;
  std::vector<std::size_t> counts;
  for (const LogLine& line : lines) {
    if (!is_error_or_failure(line.level)) continue;
    const std::size_t id = tree.add(mask_line(classified_text(line.text)));
    // An id equal to the number of templates so far starts a new template, and this line becomes
    // its exemplar.
    if (id == firsts.size()) {
      firsts.push_back(line);
      counts.push_back(0);
    }
    ++counts[id];
  }
  ErrorTemplates kept;
  kept.found = firsts.size();
  const std::size_t shown = std::min(firsts.size(), config.max_error_templates);
  // Example: 300 templates with a limit of 250 give shown 250 and head 250 - 62 = 188 from the
  // start. Then come the last 62 (ids 238 to 299), with left_out 50. Without truncation head
  // equals shown, and the tail range is empty.
  const std::size_t head = firsts.size() > shown ? shown - shown / 4 : shown;
  keep_templates(firsts, counts, 0, head, kept);
  keep_templates(firsts, counts, firsts.size() - (shown - head), firsts.size(), kept);
  kept.left_out = firsts.size() - shown;
  return kept;
}

std::vector<LogLine> final_status_lines(std::span<const LogLine> lines, const TemplateSelectionConfig& config) {
  std::vector<LogLine> status;
  std::size_t searched = 0;
  // Walks backward, skipping blank lines without counting them, until `final_lines_searched`
  // non-blank lines are seen. The first one met, the log's last non-blank line, is always kept.
  for (std::size_t i = lines.size(); i-- > 0 && searched < config.final_lines_searched;) {
    if (is_blank(lines[i].text)) continue;
    if (searched++ == 0 || reports_outcome(lines[i])) status.push_back(lines[i]);
  }
  // Collected last-first, so reversing restores line order.
  std::reverse(status.begin(), status.end());
  return status;
}

std::vector<LogLine> test_failure_lines(std::span<const LogLine> lines, const TemplateSelectionConfig& config) {
  std::vector<LogLine> kept;
  std::size_t failures = 0;
  for (std::size_t i = 0; i < lines.size() && failures < config.max_test_failures;) {
    if (!is_assertion_line(classified_text(lines[i].text))) {
      ++i;
      continue;
    }
    const std::size_t run_first = i;
    while (i < lines.size() && is_assertion_line_or_blank_e(classified_text(lines[i].text))) ++i;
    // At most `max_assertion_lines` of a run are kept, but the context search uses the whole run,
    // and `i` already points past it, so scanning resumes there.
    const std::size_t shown = std::min(i - run_first, config.max_assertion_lines);
    kept.insert(kept.end(), lines.begin() + static_cast<std::ptrdiff_t>(run_first),
                lines.begin() + static_cast<std::ptrdiff_t>(run_first + shown));
    add_failure_context(lines, run_first, i, kept);
    ++failures;
  }
  return kept;
}

std::vector<std::span<const LogLine>> distinct_traces(std::span<const std::span<const LogLine>> traces,
                                                      std::size_t max_traces) {
  std::vector<std::span<const LogLine>> distinct;
  std::unordered_set<std::string> seen;
  for (const std::span<const LogLine> trace : traces) {
    // The cap counts distinct traces kept, not traces examined. For a repeated key the first trace
    // wins and later ones are dropped.
    if (distinct.size() == max_traces) break;
    if (seen.insert(masked_frames(trace)).second) distinct.push_back(trace);
  }
  return distinct;
}

std::vector<LogLine> template_sample(std::span<const LogLine> lines, const TemplateSelectionConfig& config) {
  TemplateTree tree({config.min_similarity});
  std::vector<LogLine> sample;
  for (const LogLine& line : lines) {
    if (sample.size() == config.info_sample_templates) break;
    if (is_blank(line.text)) continue;
    // Only non-blank lines reach the tree, and they are taken whatever their level. A repeat of an
    // earlier template gets an id below `sample.size()` and is skipped.
    if (tree.add(mask_line(classified_text(line.text))) == sample.size()) sample.push_back(line);
  }
  return sample;
}

}  // namespace brevault_port::transforms::log_compressor
