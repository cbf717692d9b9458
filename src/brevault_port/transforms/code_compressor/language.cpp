#include "brevault_port/transforms/code_compressor/language.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "brevault_port/text/regex.h"
#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"

namespace brevault_port::transforms::code_compressor {

namespace {

using text::Regex;

// Pattern counting and trial parsing look at the start of a text only, so
// detection costs the same for any length.
constexpr std::size_t kPatternSampleChars = 5000;
constexpr std::size_t kParseSampleChars = 10000;

// A language whose own signals match this often wins over the language it
// extends: TypeScript over JavaScript, C++ over C.
constexpr std::int64_t kSuppressingCount = 2;

constexpr double kMinConfidence = 0.3;
constexpr double kFallbackConfidenceBase = 0.3;
constexpr double kFallbackConfidencePerMatch = 0.1;

// The include pattern stands in the rows of both C and C++; the other
// patterns are a language's own signals.
struct PrefilterPattern {
  Regex regex;
  bool shared;
};

struct PrefilterRow {
  CodeLanguage language;
  std::vector<PrefilterPattern> patterns;
};

struct Candidate {
  CodeLanguage language;
  std::int64_t count;
  // Matches of the language's own patterns.
  std::int64_t own_count;
};

constexpr std::string_view kIncludePattern = R"re((?m)^\s*#include\s*[<"])re";

PrefilterRow prefilter_row(CodeLanguage language, std::initializer_list<std::string_view> patterns) {
  PrefilterRow row{language, {}};
  for (const std::string_view pattern : patterns) {
    row.patterns.push_back({Regex::compile_or_fatal(pattern, "static regex must compile"), pattern == kIncludePattern});
  }
  return row;
}

// Lines typical of each language; every match counts 1.
const std::vector<PrefilterRow>& prefilter_patterns() {
  static const std::vector<PrefilterRow> rows = [] {
    std::vector<PrefilterRow> built;
    built.push_back(prefilter_row(CodeLanguage::Python, {
        R"re((?m)^\s*(def|class|import|from|async def)\s+\w+)re",
        R"re((?m)^\s*@\w+)re",
        R"re((?m)^\s*""")re",
        R"re((?m)^\s*if __name__\s*==)re",
    }));
    built.push_back(prefilter_row(CodeLanguage::JavaScript, {
        R"re((?m)^\s*(function|const|let|var|class|export)\s+\w+)re",
        R"re((?m)^\s*async\s+(function|=>))re",
        R"re((?m)^\s*module\.exports)re",
        R"re((?m)^\s*(import|export)\s+.*\s+from\s+['"])re",
    }));
    built.push_back(prefilter_row(CodeLanguage::TypeScript, {
        R"re((?m)^\s*(interface|type|enum|namespace)\s+\w+)re",
        R"re((?m):\s*(string|number|boolean|any|void|Promise)\b)re",
    }));
    built.push_back(prefilter_row(CodeLanguage::Go, {
        R"re((?m)^\s*(func|type|package|import)\s+)re",
        R"re((?m)^\s*func\s+\([^)]+\)\s+\w+)re",
        R"re((?m)\bstruct\s*\{)re",
    }));
    built.push_back(prefilter_row(CodeLanguage::Rust, {
        R"re((?m)^\s*(fn|struct|enum|impl|mod|use|pub)\s+)re",
        R"re((?m)^\s*#\[)re",
    }));
    built.push_back(prefilter_row(CodeLanguage::Java, {
        R"re((?m)^\s*(public|private|protected)\s+(class|interface|enum))re",
        R"re((?m)^\s*package\s+[\w.]+;)re",
    }));
    built.push_back(prefilter_row(CodeLanguage::C, {
        kIncludePattern,
        R"re((?m)^\s*(int|void|char|float|double)\s+\w+\s*\()re",
        R"re((?m)^\s*typedef\s+)re",
    }));
    built.push_back(prefilter_row(CodeLanguage::Cpp, {
        kIncludePattern,
        R"re((?m)\bnamespace\s+\w+)re",
        R"re((?m)::\w+)re",
    }));
    return built;
  }();
  return rows;
}

// The first `chars` characters (code points) of `text`.
std::string_view prefix_chars(std::string_view text, std::size_t chars) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const bool starts_char = (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
    if (starts_char && chars-- == 0) return text.substr(0, pos);
  }
  return text;
}

// Languages with at least one pattern match, in table order.
std::vector<Candidate> count_candidates(std::string_view sample) {
  std::vector<Candidate> candidates;
  for (const PrefilterRow& row : prefilter_patterns()) {
    Candidate candidate{row.language, 0, 0};
    for (const PrefilterPattern& pattern : row.patterns) {
      const auto matches = static_cast<std::int64_t>(pattern.regex.find_all(sample).size());
      candidate.count += matches;
      if (!pattern.shared) candidate.own_count += matches;
    }
    if (candidate.count > 0) candidates.push_back(candidate);
  }
  return candidates;
}

Candidate* find_candidate(std::vector<Candidate>& candidates, CodeLanguage language) {
  const auto it = std::find_if(candidates.begin(), candidates.end(),
                               [&](const Candidate& candidate) { return candidate.language == language; });
  return it == candidates.end() ? nullptr : &*it;
}

// A file that shows enough signals of the extending language is not tried as
// the base language: valid TypeScript often parses as JavaScript too. Only
// the extending language's own signals count, so that include lines, which
// C and C++ share, do not turn every C file into C++.
void suppress_base_language(std::vector<Candidate>& candidates, CodeLanguage extending, CodeLanguage base) {
  const Candidate* extension = find_candidate(candidates, extending);
  if (extension == nullptr || extension->own_count < kSuppressingCount) return;
  if (Candidate* suppressed = find_candidate(candidates, base)) suppressed->count = 0;
}

struct TrialParse {
  CodeLanguage language;
  std::uint64_t errors;
  std::uint32_t root_children;
};

// Parses the sample as each candidate, most matches first, and keeps the
// parse with the fewest errors, then the most top-level nodes.
std::optional<TrialParse> best_trial_parse(std::vector<Candidate> candidates, std::string_view sample) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.count > b.count; });
  std::optional<TrialParse> best;
  for (const Candidate& candidate : candidates) {
    // Zero counts are the suppressed base languages.
    if (candidate.count == 0) continue;
    const std::optional<SyntaxTree> tree = parse_code(sample, candidate.language);
    if (!tree) continue;
    const TrialParse trial{candidate.language, count_error_nodes(tree->root()), ts_node_child_count(tree->root())};
    if (!best || trial.errors < best->errors ||
        (trial.errors == best->errors && trial.root_children > best->root_children)) {
      best = trial;
    }
  }
  return best;
}

// Used only when no candidate could be parsed: the pattern counts decide.
LanguageDetection detect_by_counts(const std::vector<Candidate>& candidates) {
  const auto most = std::max_element(candidates.begin(), candidates.end(),
                                     [](const Candidate& a, const Candidate& b) { return a.count < b.count; });
  if (most->count <= 0) return {};
  const double confidence = static_cast<double>(most->count) * kFallbackConfidencePerMatch + kFallbackConfidenceBase;
  return {most->language, std::min(confidence, 1.0)};
}

}  // namespace

std::optional<CodeLanguage> from_name(std::string_view name) {
  const auto it = std::find(kLanguageNames.begin(), kLanguageNames.end(), name);
  if (it == kLanguageNames.end()) return std::nullopt;
  return static_cast<CodeLanguage>(it - kLanguageNames.begin());
}

std::uint64_t trimmed_line_count(std::string_view content) {
  const std::string_view trimmed = text::trim(content);
  return static_cast<std::uint64_t>(std::count(trimmed.begin(), trimmed.end(), '\n')) + 1;
}

LanguageDetection detect_language(std::string_view content) {
  std::vector<Candidate> candidates = count_candidates(prefix_chars(content, kPatternSampleChars));
  suppress_base_language(candidates, CodeLanguage::TypeScript, CodeLanguage::JavaScript);
  suppress_base_language(candidates, CodeLanguage::Cpp, CodeLanguage::C);
  if (candidates.empty()) return {};

  const std::optional<TrialParse> best = best_trial_parse(candidates, prefix_chars(content, kParseSampleChars));
  if (!best) return detect_by_counts(candidates);
  // The errors come from the sample, the lines from the whole content.
  const double lines = static_cast<double>(std::max<std::uint64_t>(trimmed_line_count(content), 1));
  const double confidence = 1.0 - static_cast<double>(best->errors) / lines;
  return {best->language, std::clamp(confidence, kMinConfidence, 1.0)};
}

LanguageDetection resolve_language(std::string_view content, std::optional<std::string_view> name) {
  if (!name) return detect_language(content);
  const std::optional<CodeLanguage> named = from_name(text::to_lowercase(*name));
  if (!named || *named == CodeLanguage::Unknown) return {};
  return {*named, 1.0};
}

}  // namespace brevault_port::transforms::code_compressor
