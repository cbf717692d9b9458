/*
 * Checks the BM25 scorer: tokenize cuts text into lowercase tokens, bm25_score sums one
 * contribution per query term found in a token list, score turns that sum into a result between 0
 * and 1 with a reason and matched terms, and score_batch does so for many items sharing one
 * average length. Expected numbers come from term_contribution, so with the default scorer a term
 * found once in a document of average length gives ln 2, divided by 10 in score, plus 0.3 when the
 * matched term is eight bytes or longer.
 */
#include "brevault_port/relevance/bm25.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace brevault_port::relevance {
namespace {

using Terms = std::vector<std::string>;

// The weight of every term in the closed forms below.
constexpr double kLn2 = std::numbers::ln2;
// Sums of several terms may round differently from the closed forms below.
constexpr double kTolerance = 1e-12;
constexpr std::string_view kUuidLower = "123e4567-e89b-12d3-a456-426614174000";
constexpr std::string_view kUuidUpper = "123E4567-E89B-12D3-A456-426614174000";

// One query term found `tf` times in a document of `dl` tokens, BM25 with the
// crusher's k1 = 1.5 and b = 0.75 against the average length `avgdl`.
double term_contribution(double tf, double dl, double avgdl, double qf = 1.0) {
  // norm = k1 × (1 − b + b × dl / avgdl); at dl = avgdl it is 1.5, and one hit gives 2.5 × ln 2 /
  // 2.5 = ln 2.
  const double norm = 1.5 * (0.25 + 0.75 * dl / avgdl);
  // 2.5 is k1 + 1; qf scales the whole term, so a query term asked for three times counts three
  // times.
  return 2.5 * tf * kLn2 / (norm + tf) * qf;
}

// The views borrow the strings, so the vector must outlive the returned list, as it does in each
// batch test.
std::vector<std::string_view> views(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// Numbering from 100 keeps every term four bytes long, under the long-term bonus, and makes byte
// order the numeric order, so t100 to t109 come first.
std::string numbered_terms(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "t" + std::to_string(100 + i) + " ";
  return text;
}

// ---------------------------------------------------------------------------
// tokenize

struct TokenizeCase {
  std::string name;
  std::string text;
  Terms tokens;
  friend std::ostream& operator<<(std::ostream& os, const TokenizeCase& c) { return os << c.name; }
};

class Bm25Tokenize : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(Bm25Tokenize, SplitsLowercaseTextIntoUuidsNumbersAndWords) {
  EXPECT_EQ(BM25Scorer::tokenize(GetParam().text), GetParam().tokens);
}

// The cases show tokens as runs of ASCII letters, digits and underscores, a UUID kept whole with
// its hyphens, or four or more digits of any script, all found after Unicode lowercasing; other
// characters separate, and duplicates stay in text order.
INSTANTIATE_TEST_SUITE_P(Bm25Cases, Bm25Tokenize,
    ::testing::Values(
        TokenizeCase{"Empty", "", {}}, TokenizeCase{"OnlyPunctuation", "!? -- ...", {}},
        TokenizeCase{"LowercasesAndKeepsDuplicates", "ERROR in Foo, error", {"error", "in", "foo", "error"}},
        TokenizeCase{"UnderscoresJoinWords", "snake_case-id", {"snake_case", "id"}},
        // Only ASCII letters make words: é separates.
        TokenizeCase{"NonAsciiLetterSplits", "café olé", {"caf", "ol"}},
        // Lowercasing is Unicode's: the Kelvin sign becomes an ASCII k.
        TokenizeCase{"UnicodeLowercaseBeforeMatching", "\u212A9", {"k9"}},
        TokenizeCase{"UuidIsOneToken", std::string("id=") + std::string(kUuidUpper) + " ok",
                     {"id", std::string(kUuidLower), "ok"}},
        TokenizeCase{"DigitsRunOfAnyLength", "v 123 4567 abc12345", {"v", "123", "4567", "abc12345"}},
        // Four or more decimal digits of any script between word boundaries
        // are one token; three are not a token at all.
        TokenizeCase{"NonAsciiDigitRun", "x \u0661\u0662\u0663\u0664 \u0661\u0662\u0663 y",
                     {"x", "\u0661\u0662\u0663\u0664", "y"}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// bm25_score

struct RawScoreCase {
  std::string name;
  Terms document;
  BM25Scorer::QueryCounts query;
  // Zero or negative makes the document's own length the average.
  double average_length;
  double raw;
  Terms matched;
  friend std::ostream& operator<<(std::ostream& os, const RawScoreCase& c) { return os << c.name; }
};

class Bm25RawScore : public ::testing::TestWithParam<RawScoreCase> {};

TEST_P(Bm25RawScore, SumsSaturatedTermFrequenciesOfQueryTerms) {
  const RawScoreCase& c = GetParam();
  // bm25_score takes terms already tokenised, with a count per query term, so these cases skip
  // tokenize.
  const BM25Scorer::RawScore result = BM25Scorer().bm25_score(c.document, c.query, c.average_length);
  EXPECT_NEAR(result.score, c.raw, kTolerance);
  EXPECT_EQ(result.matched_terms, c.matched);
}

// In GivenAverageLength, dl 3 against avgdl 6 gives norm 1.5 × (0.25 + 0.375) = 0.9375, so two
// hits give 2.5 × 2 × ln 2 / 2.9375. In QueryCountMultiplies "a", asked three times, gives 3 × ln
// 2 and "b" ln 2; an absent query term such as "c" adds nothing and is not listed.
INSTANTIATE_TEST_SUITE_P(Bm25Cases, Bm25RawScore,
    ::testing::Values(
        RawScoreCase{"NoTokens", {}, {{"a", 1}}, 0.0, 0.0, {}},
        RawScoreCase{"NoQuery", {"a"}, {}, 0.0, 0.0, {}},
        RawScoreCase{"OwnLengthWhenAverageIsZero", {"a", "b", "a"}, {{"a", 1}, {"c", 1}}, 0.0,
                     term_contribution(2, 3, 3), {"a"}},
        RawScoreCase{"OwnLengthWhenAverageIsNegative", {"a", "b", "a"}, {{"a", 1}}, -4.0,
                     term_contribution(2, 3, 3), {"a"}},
        RawScoreCase{"GivenAverageLength", {"a", "b", "a"}, {{"a", 1}}, 6.0, term_contribution(2, 3, 6), {"a"}},
        RawScoreCase{"QueryCountMultiplies", {"a", "b"}, {{"a", 3}, {"b", 1}}, 0.0,
                     term_contribution(1, 2, 2, 3) + term_contribution(1, 2, 2), {"a", "b"}},
        // Byte order: uppercase sorts before lowercase, "ab" before "b".
        RawScoreCase{"MatchedTermsInByteOrder", {"b", "ab", "Z"}, {{"b", 1}, {"Z", 1}, {"ab", 1}}, 0.0,
                     3 * term_contribution(1, 3, 3), {"Z", "ab", "b"}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// score

struct ScoreCase {
  std::string name;
  std::string item;
  std::string context;
  double score;
  std::string reason;
  Terms matched;
  friend std::ostream& operator<<(std::ostream& os, const ScoreCase& c) { return os << c.name; }
};

class Bm25Score : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(Bm25Score, NormalisesAddsLongTermBonusAndExplains) {
  const ScoreCase& c = GetParam();
  const RelevanceScore result = BM25Scorer().score(c.item, c.context);
  // For "x x" against "x", tf = 2 and dl = avgdl = 2 give 5 × ln 2 / 3.5 ≈ 1.43 × ln 2, under
  // twice one hit, while "x" against "x x" counts the query term twice for exactly 2 × ln 2.
  EXPECT_NEAR(result.score, c.score, kTolerance);
  EXPECT_EQ(result.reason, c.reason);
  EXPECT_EQ(result.matched_terms, c.matched);
}

// Reasons: one match names the term in quotes; several give the count and the first three in byte
// order, with "..." after the third when there are more; none gives "no term matches". In
// CappedAtOne 20 × ln 2 / 10 ≈ 1.39 is cut to 1, while in MatchedListKeepsTen 12 × ln 2 / 10 ≈
// 0.83 stands and the list stops at ten.
INSTANTIATE_TEST_SUITE_P(Bm25Cases, Bm25Score,
    ::testing::Values(
        ScoreCase{"EmptyItem", "", "error", 0.0, "BM25: no term matches", {}},
        ScoreCase{"EmptyContext", "error", "", 0.0, "BM25: no term matches", {}},
        ScoreCase{"NoCommonTerm", "alpha", "beta", 0.0, "BM25: no term matches", {}},
        // One term once in a one-token item: raw ln 2, divided by 10.
        ScoreCase{"SingleTermExample", "x", "x", kLn2 / 10, "BM25: matched 'x'", {"x"}},
        ScoreCase{"RepeatedQueryTermCountsTwice", "x", "x x", 2 * kLn2 / 10, "BM25: matched 'x'", {"x"}},
        ScoreCase{"RepeatedItemTermSaturates", "x x", "x", term_contribution(2, 2, 2) / 10, "BM25: matched 'x'",
                  {"x"}},
        ScoreCase{"CaseDoesNotMatter", "ERROR in Foo", "error foo", 2 * term_contribution(1, 3, 3) / 10,
                  "BM25: matched 2 terms (error, foo)", {"error", "foo"}},
        ScoreCase{"NonAsciiLetterCutsTheWord", "café", "caf", kLn2 / 10, "BM25: matched 'caf'", {"caf"}},
        ScoreCase{"SevenByteTermHasNoBonus", "abcdefg", "abcdefg", kLn2 / 10, "BM25: matched 'abcdefg'",
                  {"abcdefg"}},
        ScoreCase{"EightByteTermEarnsBonus", "abcdefgh", "abcdefgh", kLn2 / 10 + 0.3, "BM25: matched 'abcdefgh'",
                  {"abcdefgh"}},
        ScoreCase{"UuidInOtherCaseEarnsBonus", "id=" + std::string(kUuidUpper), std::string(kUuidLower),
                  term_contribution(1, 2, 2) / 10 + 0.3, "BM25: matched '" + std::string(kUuidLower) + "'",
                  {std::string(kUuidLower)}},
        ScoreCase{"SortedWhateverTheOrder", "zeta alpha", "zeta alpha", 2 * kLn2 / 10,
                  "BM25: matched 2 terms (alpha, zeta)", {"alpha", "zeta"}},
        ScoreCase{"ThreeTermsAllNamed", "c b a", "a b c", 3 * kLn2 / 10, "BM25: matched 3 terms (a, b, c)",
                  {"a", "b", "c"}},
        ScoreCase{"FourTermsFirstThreeNamed", "a b c d", "d c b a", 4 * kLn2 / 10,
                  "BM25: matched 4 terms (a, b, c...)", {"a", "b", "c", "d"}},
        // Twelve matches: the reason counts all, the list keeps ten.
        ScoreCase{"MatchedListKeepsTen", numbered_terms(12), numbered_terms(12), 12 * kLn2 / 10,
                  "BM25: matched 12 terms (t100, t101, t102...)",
                  {"t100", "t101", "t102", "t103", "t104", "t105", "t106", "t107", "t108", "t109"}},
        ScoreCase{"CappedAtOne", numbered_terms(20), numbered_terms(20), 1.0,
                  "BM25: matched 20 terms (t100, t101, t102...)",
                  {"t100", "t101", "t102", "t103", "t104", "t105", "t106", "t107", "t108", "t109"}}),
    [](const auto& info) { return info.param.name; });

struct ConfiguredCase {
  std::string name;
  BM25Scorer scorer;
  std::string item;
  std::string context;
  double score;
  friend std::ostream& operator<<(std::ostream& os, const ConfiguredCase& c) { return os << c.name; }
};

class Bm25Configured : public ::testing::TestWithParam<ConfiguredCase> {};

TEST_P(Bm25Configured, ScoresStayWithinZeroAndOne) {
  const ConfiguredCase& c = GetParam();
  EXPECT_NEAR(c.scorer.score(c.item, c.context).score, c.score, kTolerance);
}

// With BM25Scorer(1.2, 0.0, 10.0, false), one hit gives 2.2 × ln 2 / 2.2 = ln 2 undivided, and two
// give ≈ 1.39, capped at 1. With −1.5 first and b = 0, "x x" against "x" gives −0.5 × 2 × ln 2 /
// 0.5 = −2 ln 2, clamped to 0. A third argument of 0 turns a match into 1 and leaves no match at
// 0.
INSTANTIATE_TEST_SUITE_P(Bm25Cases, Bm25Configured,
    ::testing::Values(
        // Without length normalisation norm is k1, and the raw sum is the score.
        ConfiguredCase{"RawWithoutNormalisation", BM25Scorer(1.2, 0.0, 10.0, false), "x", "x", kLn2},
        ConfiguredCase{"RawIsCappedAtOne", BM25Scorer(1.2, 0.0, 10.0, false), "x y", "x y", 1.0},
        ConfiguredCase{"ZeroMaxScoreWithMatch", BM25Scorer(1.5, 0.75, 0.0, true), "x", "x", 1.0},
        // 0 / 0 must not turn an unmatched item into a relevant one.
        ConfiguredCase{"ZeroMaxScoreWithoutMatch", BM25Scorer(1.5, 0.75, 0.0, true), "x", "y", 0.0},
        ConfiguredCase{"NegativeSumClampedToZero", BM25Scorer(-1.5, 0.0, 10.0, true), "x x", "x", 0.0}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// score_batch

TEST(Bm25Batch, SharesTheAverageLengthOfTheBatch) {
  const std::vector<std::string> items = {"alpha beta", "BETA", "gamma", ""};
  const std::vector<RelevanceScore> results = BM25Scorer().score_batch(views(items), "beta");
  ASSERT_EQ(results.size(), 4u);
  const double average = 4.0 / 4.0;  // tokens 2 + 1 + 1 + 0 over four items
  // "alpha beta" has dl = 2 against the batch average 1, so norm = 1.5 × (0.25 + 1.5) = 2.625 and
  // the term gives 2.5 × ln 2 / 3.625; "BETA" lowercases to a match with dl = 1, giving ln 2.
  EXPECT_NEAR(results[0].score, term_contribution(1, 2, average) / 10, kTolerance);
  EXPECT_NEAR(results[1].score, term_contribution(1, 1, average) / 10, kTolerance);
  for (std::size_t i : {0u, 1u}) {
    // Batch reasons give only the count, "BM25: N terms", with no names.
    EXPECT_EQ(results[i].reason, "BM25: 1 terms");
    EXPECT_EQ(results[i].matched_terms, Terms{"beta"});
  }
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(results[i].score, 0.0);
    EXPECT_EQ(results[i].reason, "BM25: no matches");
    EXPECT_TRUE(results[i].matched_terms.empty());
  }
  // The same item alone is judged against its own length.
  EXPECT_NE(results[0].score, BM25Scorer().score("alpha beta", "beta").score);
}

TEST(Bm25Batch, KeepsFiveMatchedTermsButCountsAll) {
  const std::vector<std::string> items = {numbered_terms(7)};
  const std::vector<RelevanceScore> results = BM25Scorer().score_batch(views(items), numbered_terms(7));
  ASSERT_EQ(results.size(), 1u);
  // The reason counts all seven matches, but the list keeps the first five in byte order; at dl =
  // average = 7 each term still adds ln 2.
  EXPECT_EQ(results[0].reason, "BM25: 7 terms");
  EXPECT_EQ(results[0].matched_terms, (Terms{"t100", "t101", "t102", "t103", "t104"}));
  EXPECT_NEAR(results[0].score, 7 * kLn2 / 10, kTolerance);
}

TEST(Bm25Batch, LongTermBonusAppliesPerItem) {
  // "abcdefg" matches only its own seven-byte term, so it gets no 0.3 though the query also holds
  // the eight-byte one.
  const std::vector<std::string> items = {"abcdefgh", "abcdefg"};
  const std::vector<RelevanceScore> results = BM25Scorer().score_batch(views(items), "abcdefgh abcdefg");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_NEAR(results[0].score, kLn2 / 10 + 0.3, kTolerance);
  EXPECT_NEAR(results[1].score, kLn2 / 10, kTolerance);
}

struct EmptyContextCase {
  std::string name;
  std::string context;
  friend std::ostream& operator<<(std::ostream& os, const EmptyContextCase& c) { return os << c.name; }
};

class Bm25BatchEmptyContext : public ::testing::TestWithParam<EmptyContextCase> {};

TEST_P(Bm25BatchEmptyContext, ScoresEveryItemZero) {
  const std::vector<std::string> items = {"error", "", "anything at all"};
  const std::vector<RelevanceScore> results = BM25Scorer().score_batch(views(items), GetParam().context);
  ASSERT_EQ(results.size(), items.size());
  for (const RelevanceScore& result : results) {
    EXPECT_EQ(result.score, 0.0);
    EXPECT_EQ(result.reason, "BM25: empty context");
    EXPECT_TRUE(result.matched_terms.empty());
  }
}

// A context with no tokens counts as empty, whether blank, punctuation or non-ASCII letters only,
// and gives the "empty context" reason to every item.
INSTANTIATE_TEST_SUITE_P(Bm25Cases, Bm25BatchEmptyContext,
                         ::testing::Values(EmptyContextCase{"Empty", ""}, EmptyContextCase{"NoTokens", " ;-) "},
                                           EmptyContextCase{"OnlyNonAsciiLetters", "éàü"}),
                         [](const auto& info) { return info.param.name; });

TEST(Bm25Batch, NoItemsGiveNoScores) {
  EXPECT_TRUE(BM25Scorer().score_batch({}, "error").empty());
  EXPECT_TRUE(BM25Scorer().score_batch({}, "").empty());
}

TEST(Bm25Interface, IsAvailableAndScoresThroughTheInterface) {
  const BM25Scorer bm25;
  const RelevanceScorer& scorer = bm25;
  // Through the RelevanceScorer reference the scorer reports itself available and scores as a
  // direct call does.
  EXPECT_TRUE(scorer.is_available());
  EXPECT_NEAR(scorer.score("x", "x").score, kLn2 / 10, kTolerance);
}

// ---------------------------------------------------------------------------
// Hostile input

TEST(Bm25Hostile, TenMegabyteTextsScore) {
  constexpr std::size_t kBytes = 10 * 1024 * 1024;
  // Filled with the five-byte "Word " until kBytes is reached, so size / 5 counts the words
  // exactly.
  std::string words;
  while (words.size() < kBytes) words += "Word ";
  const double tokens = static_cast<double>(words.size() / 5);
  // Every token is "word", so tf = dl = average = tokens and the contribution nears 2.5 × ln 2 as
  // tokens grow; the closed form must still agree within kTolerance.
  EXPECT_NEAR(BM25Scorer().score(words, "word").score, term_contribution(tokens, tokens, tokens) / 10, kTolerance);
  // A whole context of the same size.
  EXPECT_GT(BM25Scorer().score("word", words).score, 0.0);

  // One 10 MB token matched by a 10 MB query term.
  const std::string one_token(kBytes, 'a');
  EXPECT_NEAR(BM25Scorer().score(one_token, one_token).score, kLn2 / 10 + 0.3, kTolerance);

  // Non-ASCII text goes through the full Unicode lowercase mapping.
  std::string accented;
  while (accented.size() < kBytes) accented += "É";
  // "É" lowercases to a letter outside ASCII, so the text yields no tokens and scores 0.
  EXPECT_EQ(BM25Scorer().score(accented, "word").score, 0.0);

  const std::vector<std::string_view> items = {words, one_token, accented};
  const std::vector<RelevanceScore> batch = BM25Scorer().score_batch(items, "word " + one_token);
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_GT(batch[0].score, 0.0);
  EXPECT_GT(batch[1].score, 0.3);
  EXPECT_EQ(batch[2].score, 0.0);
}

}  // namespace
}  // namespace brevault_port::relevance
