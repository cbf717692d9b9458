#include "brevault_port/text/multi_pattern.h"

#include <algorithm>
#include <string>

#include "brevault_port/diagnostics/fatal.h"

namespace brevault_port::text {

namespace {

constexpr std::uint32_t kRoot = 0;

unsigned char ascii_lowercase(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool any_empty(std::span<const std::string_view> patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [](std::string_view pattern) { return pattern.empty(); });
}

std::size_t total_length(std::span<const std::string_view> patterns) {
  std::size_t total = 0;
  for (const std::string_view pattern : patterns) total += pattern.size();
  return total;
}

}  // namespace

std::optional<MultiPatternMatcher> MultiPatternMatcher::build(std::span<const std::string_view> patterns,
                                                              MultiPatternOptions options) {
  if (any_empty(patterns)) return std::nullopt;
  MultiPatternMatcher matcher;
  matcher.semantics_ = options.semantics;
  matcher.assign_byte_classes(patterns, options.ascii_case_insensitive);
  // The trie has at most one state per pattern byte plus the root, and the
  // row offset of every state must fit in 32 bits.
  if (total_length(patterns) >= (std::size_t{UINT32_MAX} >> matcher.row_shift_)) return std::nullopt;
  matcher.insert_patterns(patterns);
  matcher.add_failure_transitions();
  matcher.move_pattern_states_last();
  return matcher;
}

MultiPatternMatcher MultiPatternMatcher::build_or_fatal(std::span<const std::string_view> patterns,
                                                        MultiPatternOptions options, std::string_view fatal_message) {
  std::optional<MultiPatternMatcher> matcher = build(patterns, options);
  if (!matcher) diagnostics::fatal(std::string(fatal_message));
  return std::move(*matcher);
}

// Class 0 holds the bytes no pattern uses; every distinct pattern byte gets a
// class of its own, shared by both cases of a letter when case is ignored.
void MultiPatternMatcher::assign_byte_classes(std::span<const std::string_view> patterns,
                                              bool ascii_case_insensitive) {
  const auto fold = [ascii_case_insensitive](unsigned char byte) {
    return ascii_case_insensitive ? ascii_lowercase(byte) : byte;
  };
  std::uint16_t class_of_folded[256] = {};
  std::size_t count = 1;
  for (const std::string_view pattern : patterns) {
    for (const char c : pattern) {
      std::uint16_t& byte_class = class_of_folded[fold(static_cast<unsigned char>(c))];
      if (byte_class == 0) byte_class = static_cast<std::uint16_t>(count++);
    }
  }
  for (std::size_t byte = 0; byte < 256; ++byte) {
    byte_class_[byte] = class_of_folded[fold(static_cast<unsigned char>(byte))];
  }
  class_count_ = count;
  while ((std::size_t{1} << row_shift_) < class_count_) ++row_shift_;
}

MultiPatternMatcher::StateId MultiPatternMatcher::add_state(std::uint32_t depth) {
  transitions_.resize(transitions_.size() + (std::size_t{1} << row_shift_), kRoot);
  depth_.push_back(depth);
  longest_pattern_.push_back(kNoPattern);
  return static_cast<StateId>(depth_.size() - 1);
}

// The trie of the patterns. While it is built an edge to the root means "no
// child", which is unambiguous because no trie edge leads back to the root.
void MultiPatternMatcher::insert_patterns(std::span<const std::string_view> patterns) {
  add_state(0);
  for (std::size_t id = 0; id < patterns.size(); ++id) {
    StateId state = kRoot;
    for (const char c : patterns[id]) {
      const auto byte = static_cast<unsigned char>(c);
      if (edge(state, byte) == kRoot) {
        const StateId child = add_state(depth_[state] + 1);
        edge(state, byte) = child;  // looked up afresh: adding a state grows the table
      }
      state = edge(state, byte);
    }
    // A repeated pattern keeps the first index it was listed under.
    if (longest_pattern_[state] == kNoPattern) longest_pattern_[state] = static_cast<StateId>(id);
    pattern_lengths_.push_back(patterns[id].size());
  }
}

// Failure links, breadth first, folded straight into the transition table: a
// missing edge of a state becomes the edge of its failure state, whose row is
// already complete because that state is shallower. A state that ends no
// pattern itself inherits the longest pattern of its failure state.
void MultiPatternMatcher::add_failure_transitions() {
  std::vector<StateId> failure(depth_.size(), kRoot);
  std::vector<StateId> queue{kRoot};
  queue.reserve(depth_.size());
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const StateId state = queue[head];
    const std::size_t row = static_cast<std::size_t>(state) << row_shift_;
    const std::size_t failure_row = static_cast<std::size_t>(failure[state]) << row_shift_;
    for (std::size_t byte_class = 0; byte_class < class_count_; ++byte_class) {
      const StateId child = transitions_[row + byte_class];
      const StateId fallback = state == kRoot ? kRoot : transitions_[failure_row + byte_class];
      if (child == kRoot) {
        transitions_[row + byte_class] = fallback;
        continue;
      }
      failure[child] = fallback;
      if (longest_pattern_[child] == kNoPattern) longest_pattern_[child] = longest_pattern_[fallback];
      queue.push_back(child);
    }
  }
}

// Renumbers the states, those that end no pattern first (the root stays 0),
// and turns every transition into the row offset of its target.
void MultiPatternMatcher::move_pattern_states_last() {
  const std::size_t state_count = depth_.size();
  std::vector<StateId> renumbered(state_count);
  std::vector<StateId> order;
  order.reserve(state_count);
  for (const bool ends_a_pattern : {false, true}) {
    for (StateId state = 0; state < state_count; ++state) {
      if ((longest_pattern_[state] != kNoPattern) != ends_a_pattern) continue;
      renumbered[state] = static_cast<StateId>(order.size());
      order.push_back(state);
    }
    if (!ends_a_pattern) first_pattern_row_ = static_cast<StateId>(order.size() << row_shift_);
  }
  std::vector<StateId> transitions(transitions_.size(), kRoot);
  std::vector<std::uint32_t> depth(state_count);
  std::vector<StateId> longest_pattern(state_count);
  for (StateId state = 0; state < state_count; ++state) {
    const std::size_t old_row = static_cast<std::size_t>(state) << row_shift_;
    const std::size_t new_row = static_cast<std::size_t>(renumbered[state]) << row_shift_;
    for (std::size_t byte_class = 0; byte_class < class_count_; ++byte_class) {
      transitions[new_row + byte_class] = renumbered[transitions_[old_row + byte_class]] << row_shift_;
    }
    depth[renumbered[state]] = depth_[state];
    longest_pattern[renumbered[state]] = longest_pattern_[state];
  }
  transitions_ = std::move(transitions);
  depth_ = std::move(depth);
  longest_pattern_ = std::move(longest_pattern);
}

PatternMatch MultiPatternMatcher::match_ending_at(StateId row, std::size_t end) const {
  const StateId pattern = longest_pattern_[row >> row_shift_];
  return PatternMatch{pattern, end - pattern_lengths_[pattern], end};
}

bool MultiPatternMatcher::better_than(const PatternMatch& candidate, const PatternMatch& best) const {
  if (candidate.start != best.start) return candidate.start < best.start;
  if (semantics_ == MatchSemantics::LeftmostLongest) return candidate.end > best.end;
  return candidate.pattern < best.pattern;
}

std::optional<PatternMatch> MultiPatternMatcher::find(std::string_view text, std::size_t start) const {
  // Most text matches nothing: walk it one table step per byte until a state
  // that ends a pattern. The table lives in locals here: read through the
  // members, GCC reloads it on every byte.
  const StateId* const transitions = transitions_.data();
  const std::uint16_t* const byte_class = byte_class_;
  const StateId first_pattern_row = first_pattern_row_;
  StateId row = kRoot;
  for (std::size_t i = start; i < text.size();) {
    row = transitions[row + byte_class[static_cast<unsigned char>(text[i++])]];
    if (row >= first_pattern_row) return settle_leftmost(text, i, row);
  }
  return std::nullopt;
}

// Given the first match found, ending at `end`, reads on while a match that
// starts no later could still complete. The longest pattern ending at a
// position starts earliest there, so it is the only candidate of that
// position.
PatternMatch MultiPatternMatcher::settle_leftmost(std::string_view text, std::size_t end, StateId row) const {
  PatternMatch best = match_ending_at(row, end);
  while (true) {
    // A later match extends the text the current state stands for, so it
    // starts at end - depth or later.
    if (end - depth_[row >> row_shift_] > best.start || end == text.size()) return best;
    row = step(row, text[end++]);
    if (!ends_pattern(row)) continue;
    const PatternMatch candidate = match_ending_at(row, end);
    if (better_than(candidate, best)) best = candidate;
  }
}

std::optional<PatternMatch> MultiPatternMatcher::match_at(std::string_view text, std::size_t start) const {
  std::optional<PatternMatch> best;
  StateId row = kRoot;
  // A step that does not deepen the state by one leaves the trie path of the
  // text from `start`, and with it every pattern that starts there.
  for (std::size_t end = start + 1, depth = 1; end <= text.size(); ++end, ++depth) {
    row = step(row, text[end - 1]);
    if (depth_[row >> row_shift_] != depth) break;
    if (!ends_pattern(row)) continue;
    // The longest pattern ending here starts at `start` exactly when it
    // spans the whole path.
    const PatternMatch candidate = match_ending_at(row, end);
    if (candidate.start == start && (!best || better_than(candidate, *best))) best = candidate;
  }
  return best;
}

std::optional<PatternMatch> MultiPatternMatcher::Matches::next() {
  std::optional<PatternMatch> match = matcher_->find(text_, position_);
  // Patterns are never empty, so every match moves the position on.
  position_ = match ? match->end : text_.size();
  return match;
}

std::vector<PatternMatch> MultiPatternMatcher::find_all(std::string_view text) const {
  std::vector<PatternMatch> found;
  Matches all = matches(text);
  while (std::optional<PatternMatch> match = all.next()) found.push_back(*match);
  return found;
}

}  // namespace brevault_port::text
