// The model of one log line and the detectors that fill it in: the level a
// line reports by keyword, the tool that wrote the log, whether a line is a
// test or build summary, and the score that ranks lines for selection. Also
// the normalisations that make near-identical warnings compare equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brevault_port/text/multi_pattern.h"
#include "brevault_port/text/regex.h"

namespace brevault_port::transforms::log_compressor {

enum class LogLevel : std::uint8_t { Error, Fail, Warn, Info, Debug, Trace, Unclassified };

float base_score(LogLevel level);

enum class LogFormat : std::uint8_t { Pytest, Npm, Cargo, Jest, Make, Generic };

// "pytest", "npm", "cargo", "jest", "make" or "generic".
std::string_view format_name(LogFormat format);

// One classified input line. `text` is the line exactly as split from the
// input (a carriage return kept) and views text that outlives the
// compression: the input itself, or a collapse marker kept by the compressor.
struct LogLine {
  std::string_view text;
  std::size_t line_number = 0;
  float score = 0.0f;
  bool is_stack_trace = false;
  bool is_summary = false;
  LogLevel level = LogLevel::Unclassified;
};

// What the detectors look at: the line without one trailing carriage return,
// so that a CRLF log is classified exactly like the same log with LF endings.
std::string_view classified_text(std::string_view line);

class LevelClassifier {
 public:
  LevelClassifier();
  // The level of the first keyword that stands as a whole word (bounded by
  // anything but an ASCII letter, digit or underscore); `Unclassified` when
  // there is none.
  LogLevel classify(std::string_view line) const;

 private:
  const text::MultiPatternMatcher& keywords_;
};

class FormatDetector {
 public:
  FormatDetector();
  // The format whose markers occur on the most of the first 100 lines; ties
  // go to the earlier format, and `Generic` when no marker occurs at all.
  LogFormat detect(std::span<const std::string_view> lines) const;

 private:
  const text::MultiPatternMatcher& markers_;
};

bool is_summary_line(std::string_view line);

float line_score(LogLevel level, bool is_stack_trace, bool is_summary);

// Where a match of a normalisation's pattern lies: [begin, end), begin npos
// when there is none.
struct MatchSpan {
  std::size_t begin;
  std::size_t end;
};

// A normalisation of warning texts: every match of `regex` becomes
// `replacement`. On ASCII text, where the regex's Unicode classes mean their
// ASCII ranges, the matches are found by `next_ascii_match` instead (the
// leftmost match starting at or after a position), which costs far less than
// a regex call for the short texts of warnings.
struct Normalisation {
  text::Regex regex;
  std::string_view replacement;
  MatchSpan (*next_ascii_match)(std::string_view text, std::size_t from);

  std::string apply(std::string_view text) const;
  std::string apply_regex(std::string_view text) const { return regex.replace_all(text, replacement); }
};

const Normalisation& digit_normalisation();  // "\d+" -> "N"
const Normalisation& hex_normalisation();    // "0x[0-9a-fA-F]+" -> "ADDR"
const Normalisation& path_normalisation();   // "/[\w/]+/" -> "/PATH/"

}  // namespace brevault_port::transforms::log_compressor
