/*
 * Tests MultiPatternMatcher, which finds non-overlapping leftmost matches of a list of patterns
 * over bytes. At a single start it prefers either the first listed pattern or the longest, with
 * optional ASCII case folding. A parameterised table pins specific rules, and single tests cover
 * offset search, anchored matching, lazy iteration and rejection of an empty pattern. A randomised
 * test checks find_all and match_at against naive_find_all and naive_match_at, a direct reference
 * that tries every pattern at every position.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/diagnostics/fatal.h"
#include "brevault_port/text/multi_pattern.h"

namespace bt = brevault_port::text;

namespace {

using Patterns = std::vector<std::string_view>;
using Matches = std::vector<bt::PatternMatch>;

// The first field picks which match wins at one start; the second turns on ASCII-only case
// folding.
constexpr bt::MultiPatternOptions kFirst{bt::MatchSemantics::LeftmostFirst, false};
constexpr bt::MultiPatternOptions kLongest{bt::MatchSemantics::LeftmostLongest, false};
constexpr bt::MultiPatternOptions kLongestNoCase{bt::MatchSemantics::LeftmostLongest, true};

// build_or_fatal throws FatalError carrying the given message when building fails (see
// EmptyPatternIsRejected), so a bad list stops the test with that text.
bt::MultiPatternMatcher build(const Patterns& patterns, bt::MultiPatternOptions options) {
  return bt::MultiPatternMatcher::build_or_fatal(patterns, options, "test automaton must build");
}

struct MatchCase {
  const char* name;
  Patterns patterns;
  bt::MultiPatternOptions options;
  std::string_view text;
  Matches expected;  // {pattern, start, end} from left to right
};

class MultiPatternMatches : public testing::TestWithParam<MatchCase> {};

TEST_P(MultiPatternMatches, FindsNonOverlappingLeftmostMatches) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(build(c.patterns, c.options).find_all(c.text), c.expected);
}

// Each row's name becomes the test-name suffix through the generator below. Offsets are in bytes:
// the six-byte pattern in MultiByteCharacters starts at byte 3. The two-byte sequences in
// NonAsciiCaseNeverFolded differ outside ASCII, so only the second one matches.
const MatchCase kMatchCases[] = {
    {"FirstListedWinsAtSameStart", {"a", "ab"}, kFirst, "ab", {{0, 0, 1}}},
    {"LongestWinsAtSameStart", {"a", "ab"}, kLongest, "ab", {{1, 0, 2}}},
    {"LongestKeywordOverItsPrefix", {"FAIL", "FAILED"}, kLongest, "x FAILED", {{1, 2, 8}}},
    {"FirstKeywordOverItsExtension", {"FAIL", "FAILED"}, kFirst, "x FAILED", {{0, 2, 6}}},
    // A match that starts earlier wins even though another one ends first.
    {"EarlierStartBeatsEarlierEndFirst", {"bc", "abcd"}, kFirst, "abcd", {{1, 0, 4}}},
    {"EarlierStartBeatsEarlierEndLongest", {"bc", "abcd"}, kLongest, "abcd", {{1, 0, 4}}},
    {"FirstPrefersListOrderOverLength", {"abc", "abcd"}, kFirst, "abcd", {{0, 0, 3}}},
    // A longer pattern in progress must not hide a shorter match it failed past.
    {"ShortMatchInsideAbandonedLongPattern", {"abcdefgh", "cd"}, kFirst, "abcdefgX", {{1, 2, 4}}},
    {"FailureLinkToOtherPattern", {"abcx", "bcy"}, kLongest, "abcy", {{1, 1, 4}}},
    {"LongestAmongPrefixChain", {"a", "ab", "abc"}, kLongest, "abd ab", {{1, 0, 2}, {1, 4, 6}}},
    {"NonOverlappingRepeats", {"aa"}, kFirst, "aaaaa", {{0, 0, 2}, {0, 2, 4}}},
    {"OverlapResumesAfterMatch", {"abc", "cd"}, kLongest, "abcd", {{0, 0, 3}}},
    {"RepeatedPatternKeepsFirstIndex", {"x", "y", "x"}, kLongest, "x", {{0, 0, 1}}},
    {"AsciiCaseIgnored", {"error"}, kLongestNoCase, "ERROR Error", {{0, 0, 5}, {0, 6, 11}}},
    {"CaseKeptByDefault", {"error"}, kLongest, "ERROR Error", {}},
    {"NonAsciiCaseNeverFolded", {"\xC3\xA4"}, kLongestNoCase, "\xC3\x84 \xC3\xA4", {{0, 3, 5}}},
    {"MultiByteCharacters", {"名前"}, kFirst, "お名前です", {{0, 3, 9}}},
    {"NoMatch", {"abc"}, kFirst, "ababab", {}},
    {"EmptyText", {"abc"}, kFirst, "", {}},
    {"EmptyPatternListNeverMatches", {}, kFirst, "anything", {}},
    {"NulBytesAreOrdinary", {std::string_view("a\0b", 3)}, kFirst, std::string_view("xa\0b", 4), {{0, 1, 4}}},
};

INSTANTIATE_TEST_SUITE_P(MultiPattern, MultiPatternMatches, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(MultiPatternSearch, FindStartsAtTheGivenOffset) {
  // From offset 1 the match at 2 is found. From 3 only "a" remains, so there is none. An offset
  // past the end, 99, gives no match rather than an error.
  const bt::MultiPatternMatcher matcher = build({"xa"}, kFirst);
  EXPECT_EQ(matcher.find("xaxa", 1), (bt::PatternMatch{0, 2, 4}));
  EXPECT_FALSE(matcher.find("xaxa", 3));
  EXPECT_FALSE(matcher.find("xaxa", 99));
  EXPECT_TRUE(matcher.is_match("..xa"));
  EXPECT_FALSE(matcher.is_match("x a"));
}

TEST(MultiPatternSearch, MatchAtIsAnchoredToItsStart) {
  // Anchored at 0 in "abce", "abcd" cannot complete, so the longest complete pattern is "ab"
  // (index 1). At 1, "bc" wins. At 2 no pattern starts, and the end offset 4 gives nothing.
  const bt::MultiPatternMatcher longest = build({"a", "ab", "abcd", "bc"}, kLongest);
  EXPECT_EQ(longest.match_at("abce", 0), (bt::PatternMatch{1, 0, 2}));
  EXPECT_EQ(longest.match_at("abcd", 0), (bt::PatternMatch{2, 0, 4}));
  EXPECT_EQ(longest.match_at("abcd", 1), (bt::PatternMatch{3, 1, 3}));
  EXPECT_FALSE(longest.match_at("abcd", 2));
  EXPECT_FALSE(longest.match_at("abcd", 4));
  EXPECT_EQ(build({"a", "ab"}, kFirst).match_at("ab", 0), (bt::PatternMatch{0, 0, 1}));
}

TEST(MultiPatternSearch, MatchesAreProducedOnDemand) {
  const bt::MultiPatternMatcher matcher = build({"ab", "c"}, kLongest);
  // matches yields the same sequence as find_all, one per next call, and keeps returning an empty
  // result once exhausted.
  auto matches = matcher.matches("ab c ab");
  EXPECT_EQ(matches.next(), (bt::PatternMatch{0, 0, 2}));
  EXPECT_EQ(matches.next(), (bt::PatternMatch{1, 3, 4}));
  EXPECT_EQ(matches.next(), (bt::PatternMatch{0, 5, 7}));
  EXPECT_FALSE(matches.next());
  EXPECT_FALSE(matches.next());
}

TEST(MultiPatternBuild, EmptyPatternIsRejected) {
  // build reports failure through a result that tests false, while build_or_fatal throws
  // FatalError whose what() is exactly the message passed in.
  EXPECT_FALSE(bt::MultiPatternMatcher::build(Patterns{"a", ""}, kFirst));
  try {
    bt::MultiPatternMatcher::build_or_fatal(Patterns{""}, kLongest, "keyword automaton must build (static input)");
    FAIL() << "expected a fatal error";
  } catch (const brevault_port::diagnostics::FatalError& error) {
    EXPECT_STREQ(error.what(), "keyword automaton must build (static input)");
  }
}

// Matching spelled out directly. At one start position: the first listed or
// the longest of the patterns found there.
std::optional<bt::PatternMatch> naive_match_at(const Patterns& patterns, bt::MultiPatternOptions options,
                                               std::string_view text, std::size_t start) {
  // Only A to Z are lowered, mirroring the matcher's ASCII-only folding.
  const auto fold = [&](char c) {
    return options.ascii_case_insensitive && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const auto occurs_at_start = [&](std::string_view pattern) {
    // Callers keep start <= text.size(), so the unsigned subtraction cannot wrap.
    if (text.size() - start < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (fold(text[start + i]) != fold(pattern[i])) return false;
    }
    return true;
  };
  std::optional<bt::PatternMatch> best;
  for (std::size_t id = 0; id < patterns.size(); ++id) {
    if (!occurs_at_start(patterns[id])) continue;
    // "Longer" is strict, so an equal-length later pattern never replaces an earlier one. This
    // keeps the first index for duplicates, and under LeftmostFirst the first pattern found is
    // kept.
    const bool longer = best && patterns[id].size() > best->end - best->start;
    if (!best || (options.semantics == bt::MatchSemantics::LeftmostLongest && longer)) {
      best = bt::PatternMatch{id, start, start + patterns[id].size()};
    }
  }
  return best;
}

// Leftmost: the match at the first start position that has one.
std::optional<bt::PatternMatch> naive_find(const Patterns& patterns, bt::MultiPatternOptions options,
                                           std::string_view text, std::size_t from) {
  // No pattern is empty, so no match can begin at text.size() and the loop stops before it.
  for (std::size_t start = from; start < text.size(); ++start) {
    if (auto match = naive_match_at(patterns, options, text, start)) return match;
  }
  return std::nullopt;
}

Matches naive_find_all(const Patterns& patterns, bt::MultiPatternOptions options, std::string_view text) {
  Matches found;
  std::size_t from = 0;
  while (const std::optional<bt::PatternMatch> match = naive_find(patterns, options, text, from)) {
    found.push_back(*match);
    // Resuming at the end of the last match keeps matches non-overlapping, as in "aaaaa" giving
    // two "aa" matches and an unmatched last byte.
    from = match->end;
  }
  return found;
}

std::string random_text(std::mt19937& random, std::size_t max_length) {
  // Two letters in both cases make overlaps and case-folding cases common. Lengths start at 1
  // because an empty pattern would make the build fail.
  static constexpr std::string_view kAlphabet = "abAB";
  std::uniform_int_distribution<std::size_t> length(1, max_length);
  std::uniform_int_distribution<std::size_t> letter(0, kAlphabet.size() - 1);
  std::string text(length(random), ' ');
  for (char& c : text) c = kAlphabet[letter(random)];
  return text;
}

TEST(MultiPatternSearch, AgreesWithDirectMatchingOnRandomInput) {
  // A fixed seed makes every run, and so every failure, repeat exactly.
  std::mt19937 random(20240611);
  const bt::MultiPatternOptions all_options[] = {
      {bt::MatchSemantics::LeftmostFirst, false},
      {bt::MatchSemantics::LeftmostFirst, true},
      {bt::MatchSemantics::LeftmostLongest, false},
      {bt::MatchSemantics::LeftmostLongest, true},
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> owned;
    // Each round draws 1 to 6 patterns of 1 to 4 letters; duplicates are possible and exercise
    // first-index rules.
    for (std::size_t i = 0, count = 1 + random() % 6; i < count; ++i) owned.push_back(random_text(random, 4));
    // The string_views point into owned, which lives until the end of the round.
    const Patterns patterns(owned.begin(), owned.end());
    const std::string text = random_text(random, 40);
    for (const bt::MultiPatternOptions& options : all_options) {
      const bt::MultiPatternMatcher matcher = build(patterns, options);
      ASSERT_EQ(matcher.find_all(text), naive_find_all(patterns, options, text)) << "round " << round << ", " << text;
      // The loop includes text.size(), where both sides must report no match.
      for (std::size_t start = 0; start <= text.size(); ++start) {
        ASSERT_EQ(matcher.match_at(text, start), naive_match_at(patterns, options, text, start))
            << "round " << round << ", " << text << " at " << start;
      }
    }
  }
}

}  // namespace
