#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevault_port/digest/digest.h"
#include "brevault_port/text/unicode.h"
#include "brevault_port/transforms/adaptive_sizer/adaptive_sizer.h"

namespace bas = brevault_port::transforms::adaptive_sizer;
namespace bdg = brevault_port::digest;
namespace bt = brevault_port::text;

namespace {

using Items = std::vector<std::string>;

std::uint64_t optimal_k(const Items& items, double bias, std::uint64_t min_k, std::optional<std::uint64_t> max_k) {
  const std::vector<std::string_view> views(items.begin(), items.end());
  return bas::compute_optimal_k(views, bias, min_k, max_k);
}

std::uint64_t md5_prefix(std::string_view bytes) {
  const bdg::Md5Digest digest = bdg::md5(bytes);
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) prefix = prefix << 8 | digest[i];
  return prefix;
}

std::uint64_t majority(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return (a & b) | (a & c) | (b & c); }

bool near_duplicates(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b) <= 3; }

// ---------------------------------------------------------------------------
// simhash

struct ShortTextCase {
  std::string text;
  std::string lowercase;
};

class AdaptiveSizerSimhashShortText : public ::testing::TestWithParam<ShortTextCase> {};

// Up to four characters make one shingle, which decides every bit.
TEST_P(AdaptiveSizerSimhashShortText, IsTheMd5PrefixOfTheLowercaseText) {
  EXPECT_EQ(bas::simhash(GetParam().text), md5_prefix(GetParam().lowercase));
}

INSTANTIATE_TEST_SUITE_P(AdaptiveSizerShortTexts, AdaptiveSizerSimhashShortText,
                         ::testing::Values(ShortTextCase{"", ""}, ShortTextCase{"A", "a"}, ShortTextCase{"Ab", "ab"},
                                           ShortTextCase{"XYZ!", "xyz!"}, ShortTextCase{"ÄÖ", "äö"},
                                           ShortTextCase{"中文", "中文"},
                                           // Final sigma at the end of the word.
                                           ShortTextCase{"ΟΔΟΣ", "οδος"},
                                           // One character that lowercases to two.
                                           ShortTextCase{"İ", "i\xCC\x87"}));

TEST(AdaptiveSizerSimhash, LongerTextsTakeTheMajorityOfTheirShingles) {
  // Two shingles: a tie (counter 0) clears the bit, so only bits set in both remain.
  EXPECT_EQ(bas::simhash("Hello"), md5_prefix("hell") & md5_prefix("ello"));
  EXPECT_EQ(bas::simhash("abcdef"), majority(md5_prefix("abcd"), md5_prefix("bcde"), md5_prefix("cdef")));
  // Shingles are characters, not bytes.
  EXPECT_EQ(bas::simhash("äöüßé"), md5_prefix("äöüß") & md5_prefix("öüßé"));
}

TEST(AdaptiveSizerSimhash, IgnoresLetterCaseWithFullUnicodeMapping) {
  const std::uint64_t lower = bas::simhash("the quick brown fox jumps over the lazy dog");
  EXPECT_EQ(bas::simhash("The Quick Brown Fox Jumps Over The Lazy Dog"), lower);
  EXPECT_EQ(bas::simhash("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"), lower);
  // Capital sigma lowercases to final sigma at the end of a word only.
  EXPECT_EQ(bas::simhash("ΟΔΟΣ ΚΑΙ ΣΟΦΙΑ"), bas::simhash("οδος και σοφια"));
  EXPECT_NE(bas::simhash("ΟΔΟΣ ΚΑΙ ΣΟΦΙΑ"), bas::simhash("οδοσ και σοφια"));
}

TEST(AdaptiveSizerSimhash, AnIllFormedByteCountsAsAReplacementCharacter) {
  EXPECT_EQ(bas::simhash("ab\xFF" "cd"), bas::simhash("ab\xEF\xBF\xBD" "cd"));
  EXPECT_EQ(bas::simhash("\xC3"), md5_prefix("\xEF\xBF\xBD"));
}

// ---------------------------------------------------------------------------
// zlib_compressed_len

std::uint64_t compress2_level1_len(std::string_view bytes) {
  std::vector<Bytef> out(compressBound(bytes.size()));
  uLongf out_len = out.size();
  EXPECT_EQ(compress2(out.data(), &out_len, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 1), Z_OK);
  return out_len;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(AdaptiveSizerZlib, EmptyInputIsACompleteStream) {
  // Header, an empty final block, Adler-32.
  EXPECT_EQ(bas::zlib_compressed_len(""), 8u);
}

TEST(AdaptiveSizerZlib, MatchesOneShotCompressionAtLevelOne) {
  std::string log_like;
  for (int i = 0; i < 5000; ++i) {
    log_like += "2024-06-11 12:00:" + std::to_string(i % 60) + " INFO request " + std::to_string(i * 7919 % 1000) +
                " served\n";
  }
  // Random bytes outgrow their input and several output buffers.
  for (const std::string& input : {std::string("a"), std::string(1000, 'a'), log_like, random_bytes(200000, 7)}) {
    EXPECT_EQ(bas::zlib_compressed_len(input), compress2_level1_len(input)) << input.size();
  }
}

// ---------------------------------------------------------------------------
// compute_optimal_k: shapes worked out by hand

std::size_t distinct_groups(const Items& items) {
  std::vector<std::uint64_t> representatives;
  for (const std::string& item : items) {
    const std::uint64_t fingerprint = bas::simhash(item);
    if (std::none_of(representatives.begin(), representatives.end(),
                     [&](std::uint64_t r) { return near_duplicates(r, fingerprint); })) {
      representatives.push_back(fingerprint);
    }
  }
  return representatives.size();
}

// "a0 b0", "a1 b1", ...: each item adds one new word pair.
Items numbered(int count) {
  Items items;
  for (int i = 0; i < count; ++i) {
    items.push_back("a" + std::to_string(i) + " b" + std::to_string(i));
  }
  return items;
}

// `distinct_items` followed by repeats of them, `n` items in all.
Items cycled(const Items& distinct_items, std::size_t n) {
  Items items;
  for (std::size_t i = 0; i < n; ++i) items.push_back(distinct_items[i % distinct_items.size()]);
  return items;
}

TEST(AdaptiveSizerSmallInputs, UpToEightItemsAreKeptWhole) {
  const Items eight = numbered(8);
  EXPECT_EQ(optimal_k(eight, 1.0, 0, 3), 8u);
  EXPECT_EQ(optimal_k(eight, 1.0, 20, std::nullopt), 8u);
  EXPECT_EQ(optimal_k(eight, 0.0, 0, 0), 8u);
  EXPECT_EQ(optimal_k({}, 1.0, 5, 3), 0u);
  // Nine are sized.
  EXPECT_EQ(optimal_k(numbered(9), 1.0, 0, 3), 3u);
}

struct BoundsCase {
  std::uint64_t min_k;
  std::optional<std::uint64_t> max_k;
  std::uint64_t expected;
};

class AdaptiveSizerNineIdenticalLines : public ::testing::TestWithParam<BoundsCase> {};

// One group: min(upper, max(min_k, 1)).
TEST_P(AdaptiveSizerNineIdenticalLines, ClampOneGroupToTheBounds) {
  const Items lines(9, "ERROR connection refused by upstream 10.0.0.7");
  EXPECT_EQ(optimal_k(lines, 1.0, GetParam().min_k, GetParam().max_k), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(AdaptiveSizerBounds, AdaptiveSizerNineIdenticalLines,
                         ::testing::Values(BoundsCase{0, std::nullopt, 1}, BoundsCase{5, std::nullopt, 5},
                                           BoundsCase{5, 3, 3}, BoundsCase{20, std::nullopt, 9},
                                           BoundsCase{0, 0, 0}));

// Twelve items that each add one new word pair: a straight curve, no knee, so
// the count is the diversity base, floor(12 * (0.7 * 12 / 12 + 0.3)) = 11 in
// floating point. Joined they are under 200 bytes: no compressibility check.
class AdaptiveSizerStraightCurve : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(distinct_groups(items), items.size()); }
  const Items items = numbered(12);
};

TEST_F(AdaptiveSizerStraightCurve, KeepsTheDiversityBaseScaledByBias) {
  EXPECT_EQ(optimal_k(items, 1.0, 0, std::nullopt), 11u);
  EXPECT_EQ(optimal_k(items, 0.5, 0, std::nullopt), 5u);
  EXPECT_EQ(optimal_k(items, 0.5, 7, std::nullopt), 7u);
  EXPECT_EQ(optimal_k(items, 1.0, 0, 4), 4u);
  EXPECT_EQ(optimal_k(items, 2.0, 0, std::nullopt), 12u);
}

TEST_F(AdaptiveSizerStraightCurve, BiasZeroNegativeOrNanLeavesMinK) {
  for (const double bias : {0.0, -0.0, -2.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(optimal_k(items, bias, 4, std::nullopt), 4u) << bias;
    EXPECT_EQ(optimal_k(items, bias, 0, std::nullopt), 0u) << bias;
  }
  // An infinite product saturates to the upper bound.
  EXPECT_EQ(optimal_k(items, std::numeric_limits<double>::infinity(), 0, 7), 7u);
  EXPECT_EQ(optimal_k(items, std::numeric_limits<double>::infinity(), 0, std::nullopt), 12u);
}

// Four distinct items repeated to twenty (d = 4, so d / n = 0.2 and the
// diversity rule does not apply). Whatever the compressibility check finds,
// 1.2 times the counts below truncates back to them.
class AdaptiveSizerRepeatedGroups : public ::testing::Test {
 protected:
  static void expect_four_groups(const Items& distinct_items) {
    ASSERT_EQ(distinct_groups(distinct_items), 4u);
  }
};

TEST_F(AdaptiveSizerRepeatedGroups, AFlatCurveKeepsOne) {
  // Every later item only repeats word pairs of the first.
  const Items distinct_items = {"alpha beta gamma delta epsilon zeta eta theta", "beta gamma delta",
                                "epsilon zeta eta", "gamma delta epsilon zeta"};
  expect_four_groups(distinct_items);
  const Items items = cycled(distinct_items, 20);
  EXPECT_EQ(optimal_k(items, 1.0, 0, std::nullopt), 1u);
  EXPECT_EQ(optimal_k(items, 3.0, 0, std::nullopt), 3u);
  EXPECT_EQ(optimal_k(items, 1.0, 2, std::nullopt), 2u);
}

TEST_F(AdaptiveSizerRepeatedGroups, AKneeKeepsTheItemsUpToIt) {
  // Curve 7, 14, 21, 28, 28, ...: the knee is at index 3.
  const Items distinct_items = {"a0 b0 c0 d0 e0 f0 g0 h0", "a1 b1 c1 d1 e1 f1 g1 h1", "a2 b2 c2 d2 e2 f2 g2 h2",
                                "a3 b3 c3 d3 e3 f3 g3 h3"};
  expect_four_groups(distinct_items);
  EXPECT_EQ(optimal_k(cycled(distinct_items, 20), 1.0, 0, std::nullopt), 4u);
}

TEST_F(AdaptiveSizerRepeatedGroups, AFlatCurveStaysFlatWhenTheWordTablesGrowFarPastTheirFirstSize) {
  // 30,000 distinct words of 10 bytes, too long for inline codes: the tables
  // that intern them and hold their pairs start with room for an entry per
  // item and grow many times while the first item is read. The later items
  // are its thirds, whose pairs it already holds; a word that growth lost
  // would be interned anew and make its pairs new, and the curve would rise.
  constexpr std::size_t kWords = 30000;
  const auto words = [](std::size_t first, std::size_t end) {
    std::string text;
    for (std::size_t w = first; w < end; ++w) text += "word" + std::to_string(100000 + w) + " ";
    return text;
  };
  const Items distinct_items = {words(0, kWords), words(0, kWords / 3), words(kWords / 3, 2 * kWords / 3),
                                words(2 * kWords / 3, kWords)};
  expect_four_groups(distinct_items);
  EXPECT_EQ(optimal_k(cycled(distinct_items, 20), 1.0, 0, std::nullopt), 1u);
}

TEST_F(AdaptiveSizerRepeatedGroups, ASingleCjkWordIsSplitIntoCharacterPairs) {
  // Each later word is a run of characters of the first: with character
  // pairs the curve is flat; as whole words it would bend at index 3.
  const Items distinct_items = {"東京大阪名古屋福岡札幌", "京大阪", "名古屋福", "福岡札幌"};
  expect_four_groups(distinct_items);
  EXPECT_EQ(optimal_k(cycled(distinct_items, 20), 1.0, 0, std::nullopt), 1u);
  // The same shape in Latin letters is four separate words.
  const Items latin = {"tokyoosakanagoyafukuoka", "kyoosaka", "nagoyafu", "fukuoka"};
  expect_four_groups(latin);
  EXPECT_EQ(optimal_k(cycled(latin, 20), 1.0, 0, std::nullopt), 4u);
}

// "word<first>" to "word<last>", each followed by the next of `separators`
// in turn (chosen by its number), after a leading separator.
std::string separated_words(std::size_t first, std::size_t last, const std::vector<std::string>& separators) {
  std::string text = separators.front();
  for (std::size_t w = first; w <= last; ++w) text += "word" + std::to_string(w) + separators[w % separators.size()];
  return text;
}

TEST_F(AdaptiveSizerRepeatedGroups, EveryAsciiWhiteSpaceSeparatesWordsAnywhereInALongItem) {
  // The later items only repeat word pairs of the first, each with other
  // separators and so with words at other byte offsets: the curve is flat.
  const Items distinct_items = {separated_words(0, 29, {" ", "\t", "\n", "\v", "\f", "\r", "  \t\r\n "}),
                                separated_words(3, 20, {" "}), separated_words(10, 29, {"\r\n", "\t\t\t"}),
                                separated_words(0, 12, {"\f\v", "      "})};
  expect_four_groups(distinct_items);
  EXPECT_EQ(optimal_k(cycled(distinct_items, 20), 1.0, 0, std::nullopt), 1u);
  // A control character that is not white space joins two words into one.
  const Items joined_words = {"word1\x1cword2 word3", "word2 word3", "word1 word2", "word1\x1cword2"};
  expect_four_groups(joined_words);
  EXPECT_NE(optimal_k(cycled(joined_words, 20), 1.0, 0, std::nullopt), 1u);
}

// Five distinct short items then four runs of "a": the head compresses far
// worse than the whole, so a count of 5 grows to 6 -- once the joined text
// reaches 200 bytes.
TEST(AdaptiveSizerCompressibility, StartsAtTwoHundredJoinedBytes) {
  const auto items_joining_to = [](std::size_t last_run) {
    return Items{"q7Zx1Lp0", "Mv9#kT2w", "pR4$yB8n", "Wd3&hJ6s", "xF5*cN1g", std::string(38, 'a'),
                 std::string(38, 'a'), std::string(38, 'a'), std::string(last_run, 'a')};
  };
  const auto joined_size = [](const Items& items) {
    std::size_t size = items.size() - 1;
    for (const std::string& item : items) size += item.size();
    return size;
  };
  const Items short_of_it = items_joining_to(37);
  const Items at_it = items_joining_to(38);
  ASSERT_EQ(joined_size(short_of_it), 199u);
  ASSERT_EQ(joined_size(at_it), 200u);
  EXPECT_EQ(optimal_k(short_of_it, 0.0, 5, std::nullopt), 5u);
  EXPECT_EQ(optimal_k(at_it, 0.0, 5, std::nullopt), 6u);
}

// ---------------------------------------------------------------------------
// compute_optimal_k against a direct transcription of the rules, on
// generated inputs: repeats, near-duplicates, CJK runs, blank items, mixed
// white space, case variants and texts long enough for wide counters.

// Ill-formed bytes read as U+FFFD, then the full lowercase form.
std::string lowercase(std::string_view text) {
  std::string repaired;
  for (std::size_t pos = 0; pos < text.size();) bt::append_utf8(repaired, bt::decode_utf8(text, pos));
  return bt::to_lowercase(repaired);
}

std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    std::string c;
    bt::append_utf8(c, bt::decode_utf8(text, pos));
    chars.push_back(std::move(c));
  }
  return chars;
}

std::uint64_t reference_simhash(std::string_view text) {
  const std::vector<std::string> chars = characters(lowercase(text));
  const std::size_t last_start = chars.size() >= 4 ? chars.size() - 4 : 0;
  std::array<std::int64_t, 64> counters{};
  for (std::size_t i = 0; i <= last_start; ++i) {
    std::string shingle;
    for (std::size_t j = i; j < std::min(i + 4, chars.size()); ++j) shingle += chars[j];
    const std::uint64_t h = md5_prefix(shingle);
    for (int b = 0; b < 64; ++b) counters[b] += ((h >> b) & 1) ? 1 : -1;
  }
  std::uint64_t fingerprint = 0;
  for (int b = 0; b < 64; ++b) {
    if (counters[b] > 0) fingerprint |= std::uint64_t{1} << b;
  }
  return fingerprint;
}

std::vector<std::string> words(std::string_view lowered) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t begin = pos;
    if (bt::is_white_space(bt::decode_utf8(lowered, pos))) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(lowered.substr(begin, pos - begin));
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool has_cjk(const std::string& word) {
  for (std::size_t pos = 0; pos < word.size();) {
    const char32_t c = bt::decode_utf8(word, pos);
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)) {
      return true;
    }
  }
  return false;
}

std::uint64_t to_count(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::string joined(const Items& items, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '\n';
    out += items[i];
  }
  return out;
}

std::uint64_t reference_optimal_k(const Items& items, double bias, std::uint64_t min_k,
                                  std::optional<std::uint64_t> max_k) {
  const std::uint64_t n = items.size();
  if (n < 9) return n;
  const std::uint64_t upper = max_k.value_or(n);

  std::vector<std::uint64_t> representatives;
  for (const std::string& item : items) {
    const std::uint64_t fingerprint = reference_simhash(item);
    if (std::none_of(representatives.begin(), representatives.end(),
                     [&](std::uint64_t r) { return near_duplicates(r, fingerprint); })) {
      representatives.push_back(fingerprint);
    }
  }
  const std::uint64_t d = representatives.size();
  if (d < 4) return std::min(upper, std::max(min_k, d));

  std::set<std::pair<std::string, std::string>> pairs;
  std::vector<std::uint64_t> curve;
  for (const std::string& item : items) {
    const std::vector<std::string> ws = words(lowercase(item));
    if (ws.size() >= 2) {
      for (std::size_t j = 0; j + 1 < ws.size(); ++j) pairs.emplace(ws[j], ws[j + 1]);
    } else if (ws.size() == 1) {
      const std::vector<std::string> chars = characters(ws[0]);
      if (chars.size() >= 2 && has_cjk(ws[0])) {
        for (std::size_t j = 0; j + 1 < chars.size(); ++j) pairs.emplace(chars[j], chars[j + 1]);
      } else {
        pairs.emplace(ws[0], "");
      }
    } else {
      pairs.emplace("", "");
    }
    curve.push_back(pairs.size());
  }

  const double n_f = static_cast<double>(n);
  const double d_f = static_cast<double>(d);
  const std::uint64_t base = std::max(min_k, to_count(n_f * (0.7 * d_f / n_f + 0.3)));
  std::uint64_t k;
  bool diversity_rule = true;
  if (curve.back() == curve.front()) {
    k = 1;
  } else {
    double gmax = -1.0;
    std::size_t jmax = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const double g = static_cast<double>(curve[j] - curve.front()) / static_cast<double>(curve.back() - curve.front()) -
                       static_cast<double>(j) / static_cast<double>(n - 1);
      if (g > gmax) {
        gmax = g;
        jmax = j;
      }
    }
    if (gmax >= 0.05) {
      k = jmax + 1;
    } else {
      k = base;
      diversity_rule = false;
    }
  }
  if (diversity_rule && d_f / n_f > 0.7) k = std::max(k, base);

  const std::uint64_t scaled = std::max(min_k, to_count(bias * static_cast<double>(k)));
  std::uint64_t f = std::min(upper, scaled);
  if (scaled < upper && f < n) {
    const std::string full = joined(items, n);
    if (full.size() >= 200) {
      const std::string head = joined(items, f);
      const double ratio_full = static_cast<double>(compress2_level1_len(full)) / static_cast<double>(full.size());
      const double ratio_head =
          head.empty() ? 1.0 : static_cast<double>(compress2_level1_len(head)) / static_cast<double>(head.size());
      if (std::fabs(ratio_full - ratio_head) > 0.15) f = std::min(upper, to_count(static_cast<double>(f) * 1.2));
    }
  }
  return std::max(min_k, f);
}

// The words and separators items are made of. The ASCII set has every ASCII
// white space character, control characters that are not white space (they
// join words), and long items whose words straddle 64-byte boundaries.
struct Alphabet {
  std::vector<const char*> words;
  std::vector<const char*> lone_words;  // items of one word
  std::vector<const char*> spaces;
  std::vector<const char*> blanks;
};

const Alphabet kMixedAlphabet = {
    {"error", "ERROR", "Connection", "refused", "ΟΔΟΣ", "σοφια", "Straße", "İstanbul", "request", "id=42", "0x7f3a",
     "/var/log", "ok", "Ünïcödé", "served", "timeout"},
    {"東京大阪名古屋", "日本語テキスト", "한국어문장", "ひらがなカタカナ"},
    {" ", "  ", "\t", "\u3000", "\u00A0"},
    {"", " ", "\t\t", "\u3000", "\n"},
};

const Alphabet kAsciiAlphabet = {
    {"error", "ERROR", "Connection", "refused", "a", "request", "id=42", "0x7f3a", "/var/log/syslog.1", "ok",
     "org.apache.hadoop.mapreduce.v2.app.MRAppMaster", "timeout", "x\x1cy", "\x1f", "\x7f", "~!@#"},
    {"BLOCK_1073741825", "srcIP=10.250.19.102", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "Q"},
    {" ", "  ", "\t", "\v", "\f", "\r", "\r\n", " \t\v\f\r "},
    {"", " ", "\t\t", "\v\f", "\n"},
};

class ItemGenerator {
 public:
  ItemGenerator(unsigned seed, const Alphabet& alphabet) : random_(seed), alphabet_(alphabet) {}

  // `repeat_share` of the items repeat or slightly alter an earlier one.
  Items generate(std::size_t n, double repeat_share) {
    Items items;
    for (std::size_t i = 0; i < n; ++i) {
      if (!items.empty() && chance(repeat_share)) {
        const std::string& earlier = items[pick(items.size())];
        items.push_back(chance(0.5) ? earlier : altered(earlier));
      } else {
        items.push_back(fresh());
      }
    }
    return items;
  }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  std::size_t pick(std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random_); }
  const char* pick(const std::vector<const char*>& choices) { return choices[pick(choices.size())]; }

  std::string fresh() {
    const std::size_t kind = pick(10);
    if (kind == 0) return pick(alphabet_.blanks);
    if (kind == 1) return pick(alphabet_.lone_words);
    if (kind == 2) return pick(alphabet_.words);
    std::string text = chance(0.2) ? pick(alphabet_.spaces) : "";
    const std::size_t word_count = kind == 3 ? 40 + pick(40) : 1 + pick(12);
    for (std::size_t w = 0; w < word_count; ++w) {
      if (w > 0) text += pick(alphabet_.spaces);
      text += chance(0.3) ? std::to_string(pick(1000)) : pick(alphabet_.words);
    }
    if (chance(0.2)) text += pick(alphabet_.spaces);
    return text;
  }

  std::string altered(std::string text) {
    if (text.empty()) return "x";
    text[pick(text.size())] = static_cast<char>('a' + pick(26));  // may break a UTF-8 sequence too
    return text;
  }

  std::mt19937 random_;
  const Alphabet& alphabet_;
};

class AdaptiveSizerReference : public ::testing::TestWithParam<const Alphabet*> {};

TEST_P(AdaptiveSizerReference, AgreesOnGeneratedInputs) {
  ItemGenerator generator(1234, *GetParam());
  // The largest lists hold enough distinct text for shingle digests to be
  // memoised; the others have theirs digested directly.
  const std::array<std::size_t, 8> sizes = {9, 10, 16, 40, 90, 160, 300, 1500};
  const std::array<double, 4> repeat_shares = {0.0, 0.3, 0.7, 0.95};
  const std::array<double, 5> biases = {0.0, 0.5, 1.0, 1.3, 2.5};
  const std::array<std::uint64_t, 3> min_ks = {0, 3, 10};
  const std::array<std::optional<std::uint64_t>, 4> max_ks = {std::nullopt, 5, 15, 100};
  std::mt19937 random(99);
  for (const std::size_t n : sizes) {
    for (const double repeat_share : repeat_shares) {
      const Items items = generator.generate(n, repeat_share);
      for (const std::string& item : items) ASSERT_EQ(bas::simhash(item), reference_simhash(item)) << item;
      for (int trial = 0; trial < 4; ++trial) {
        const double bias = biases[random() % biases.size()];
        const std::uint64_t min_k = min_ks[random() % min_ks.size()];
        const std::optional<std::uint64_t> max_k = max_ks[random() % max_ks.size()];
        ASSERT_EQ(optimal_k(items, bias, min_k, max_k), reference_optimal_k(items, bias, min_k, max_k))
            << "n=" << n << " repeats=" << repeat_share << " bias=" << bias << " min_k=" << min_k
            << " max_k=" << (max_k ? std::to_string(*max_k) : "none");
      }
    }
  }
}

// The log, search and JSON callers bound the count by what they can use (the
// lines selected, the matches the files can give, the item count), relying
// on this: below a bound lower than max_k, the count is the one max_k alone
// gives.
TEST_P(AdaptiveSizerReference, ALowerBoundChangesNoCountBelowIt) {
  ItemGenerator generator(4321, *GetParam());
  const std::array<std::size_t, 4> sizes = {9, 40, 90, 300};
  const std::array<double, 3> repeat_shares = {0.0, 0.5, 0.95};
  const std::array<std::uint64_t, 7> bounds = {0, 1, 4, 10, 17, 60, 120};
  for (const std::size_t n : sizes) {
    for (const double repeat_share : repeat_shares) {
      const Items items = generator.generate(n, repeat_share);
      for (const std::uint64_t min_k : {std::uint64_t{3}, std::uint64_t{10}}) {
        const std::uint64_t unbounded = optimal_k(items, 1.0, min_k, 100);
        for (const std::uint64_t bound : bounds) {
          const std::uint64_t bounded = optimal_k(items, 1.0, min_k, std::min<std::uint64_t>(100, bound));
          ASSERT_EQ(std::min(bounded, bound), std::min(unbounded, bound))
              << "n=" << n << " repeats=" << repeat_share << " min_k=" << min_k << " bound=" << bound;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AdaptiveSizerAlphabets, AdaptiveSizerReference,
                         ::testing::Values(&kMixedAlphabet, &kAsciiAlphabet));

}  // namespace
