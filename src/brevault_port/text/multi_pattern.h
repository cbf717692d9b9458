// Multi-pattern substring search: an Aho–Corasick automaton built once over a
// fixed list of literal patterns and then run over many texts. It answers
// leftmost matches, the way a regular-expression alternation of the literals
// would, without the cost of one regex search per pattern:
//
// - LeftmostFirst: of the matches that start earliest, the one whose pattern
//   comes first in the list ("a|ab" finds "a" in "ab").
// - LeftmostLongest: of the matches that start earliest, the longest; equal
//   patterns resolve to the first listed ("FAILED" rather than "FAIL").
//
// Matching works on bytes. With `ascii_case_insensitive` the letters A-Z and
// a-z match either case; every other byte, UTF-8 included, matches only
// itself. Matches never overlap: iteration resumes where the last match ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brevault_port::text {

enum class MatchSemantics : std::uint8_t { LeftmostFirst, LeftmostLongest };

struct MultiPatternOptions {
  MatchSemantics semantics = MatchSemantics::LeftmostFirst;
  bool ascii_case_insensitive = false;
};

struct PatternMatch {
  std::size_t pattern = 0;  // index of the pattern in the list it was built from
  std::size_t start = 0;    // byte span in the searched text
  std::size_t end = 0;

  bool operator==(const PatternMatch&) const = default;
};

class MultiPatternMatcher {
 public:
  // Builds the automaton; nullopt when the list cannot form one: a pattern is
  // empty (it would match everywhere) or the automaton outgrows its 32-bit
  // state numbering. An empty list is valid and never matches.
  static std::optional<MultiPatternMatcher> build(std::span<const std::string_view> patterns,
                                                  MultiPatternOptions options);
  // Builds the automaton of a built-in table; a failure is a fatal internal
  // error carrying `fatal_message`.
  static MultiPatternMatcher build_or_fatal(std::span<const std::string_view> patterns, MultiPatternOptions options,
                                            std::string_view fatal_message);

  // The leftmost match that starts at or after `start`.
  std::optional<PatternMatch> find(std::string_view text, std::size_t start = 0) const;
  bool is_match(std::string_view text) const { return find(text).has_value(); }
  // The match that starts exactly at `start`: the first listed or the longest
  // of the patterns found there.
  std::optional<PatternMatch> match_at(std::string_view text, std::size_t start) const;

  // Non-overlapping matches from left to right, produced on demand so that a
  // caller looking for the first acceptable match stops paying there.
  class Matches {
   public:
    std::optional<PatternMatch> next();

   private:
    friend class MultiPatternMatcher;
    Matches(const MultiPatternMatcher& matcher, std::string_view text) : matcher_(&matcher), text_(text) {}
    const MultiPatternMatcher* matcher_;
    std::string_view text_;
    std::size_t position_ = 0;
  };
  Matches matches(std::string_view text) const { return Matches(*this, text); }
  std::vector<PatternMatch> find_all(std::string_view text) const;

 private:
  // States are numbered from 0 (the root) while the automaton is built; the
  // finished table holds row offsets (state << row_shift_) instead, so that
  // a step costs one addition, and states that end a pattern come last, so
  // that telling them apart costs one comparison.
  using StateId = std::uint32_t;
  static constexpr StateId kNoPattern = UINT32_MAX;

  MultiPatternMatcher() = default;

  void assign_byte_classes(std::span<const std::string_view> patterns, bool ascii_case_insensitive);
  StateId add_state(std::uint32_t depth);
  void insert_patterns(std::span<const std::string_view> patterns);
  void add_failure_transitions();
  void move_pattern_states_last();

  StateId& edge(StateId state, unsigned char byte) {
    return transitions_[(static_cast<std::size_t>(state) << row_shift_) + byte_class_[byte]];
  }
  StateId step(StateId row, char byte) const {
    return transitions_[row + byte_class_[static_cast<unsigned char>(byte)]];
  }
  bool ends_pattern(StateId row) const { return row >= first_pattern_row_; }
  PatternMatch match_ending_at(StateId row, std::size_t end) const;
  bool better_than(const PatternMatch& candidate, const PatternMatch& best) const;
  PatternMatch settle_leftmost(std::string_view text, std::size_t end, StateId row) const;

  MatchSemantics semantics_ = MatchSemantics::LeftmostFirst;
  // Bytes that no pattern uses share one class, so a state row holds one
  // entry per distinct pattern byte instead of 256 (rounded up to a power
  // of two).
  std::uint16_t byte_class_[256] = {};
  std::size_t class_count_ = 1;
  unsigned row_shift_ = 0;
  // Complete transition table, failure links folded in.
  std::vector<StateId> transitions_;
  StateId first_pattern_row_ = 0;
  // Per state: the length of the trie path to it, and the longest pattern
  // ending there (the earliest-starting match), first listed among equals.
  std::vector<std::uint32_t> depth_;
  std::vector<StateId> longest_pattern_;
  std::vector<std::size_t> pattern_lengths_;
};

}  // namespace brevault_port::text
