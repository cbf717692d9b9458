/*
 * Tests the two stages of log templating. mask_line turns the variable parts of a line (numbers,
 * addresses, ids, timestamps, paths, quoted words) into placeholders, collapses whitespace and
 * caps its output. TemplateTree then gives each masked line a template id. Lines share an id when,
 * as these tests show, they have the same token count and first token and agree in at least the
 * configured share of tokens. Ids start at 0 and follow the order of first appearance.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "brevault_port/transforms/log_templates/masking.h"
#include "brevault_port/transforms/log_templates/template_tree.h"

namespace lt = brevault_port::transforms::log_templates;

namespace {

TEST(LogTemplateMasking, VariablePartsBecomePlaceholders) {
  struct Case {
    std::string_view line, masked;
  };
  // An apostrophe inside a word and an unmatched quote are left alone. A NUL byte counts as
  // whitespace. In the JSON row, the quoted text holding spaces stays quoted and only its number
  // is masked.
  const Case cases[] = {
      {"took 123 ms", "took <N> ms"},
      {"addr 0x7ffd1234 freed", "addr <N> freed"},
      {"job 3f2504e0-4f89-11d3-9a0c-0305e82c3301 done", "job <N> done"},
      {"from 10.0.0.12:8080 and fe80::1", "from <N> and <N>"},
      {"2024-03-17T16:13:38.811Z start", "<N> start"},
      {"Jun 14 15:16:01 combo sshd(pam_unix)[19939]: check pass;", "<T> <N> <N> combo sshd(pam_unix)[<N>]: check pass;"},
      {"open /var/log/app.log failed", "open <P> failed"},
      {"GET https://example.com/a?b=1 502", "GET <P>=<N> <N>"},
      {"C:\\Windows\\Logs\\CBS.log", "<P>"},
      {"unknown key 'colour' in \"config.yaml\"", "unknown key <Q> in <Q>"},
      {"{\"msg\": \"disk 3 full\", \"id\": 7}", "{<Q>: \"disk <N> full\", <Q>: <N>}"},
      {"undefined reference to `frobnicate'", "undefined reference to <Q>"},
      {"don't stop", "don't stop"},
      {"worker-12 blk_-9212 retry", "worker-<N> blk_-<N> retry"},
      {"unmatched 'quote here", "unmatched 'quote here"},
      {"  tabs\tand \r\n runs  ", "tabs and runs"},
      {std::string_view("nul\0byte", 8), "nul byte"},
      {"", ""},
  };
  // The input line is printed so a failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(lt::mask_line(c.line), c.masked) << c.line;
}

// A 50 MiB line of letters is cut to exactly kMaskedPrefixBytes. A MiB of quotes stays within
// three times that. A MiB of digits collapses to one <N>, so a run of digits becomes a single
// placeholder whatever its length.
TEST(LogTemplateMasking, HostileLinesStayBounded) {
  const std::string huge(50 * 1024 * 1024, 'a');
  EXPECT_EQ(lt::mask_line(huge).size(), lt::kMaskedPrefixBytes);
  const std::string quotes(1 << 20, '\'');
  EXPECT_LE(lt::mask_line(quotes).size(), lt::kMaskedPrefixBytes * 3);
  const std::string digits(1 << 20, '7');
  EXPECT_EQ(lt::mask_line(digits), "<N>");
}

TEST(LogTemplateTree, EqualAndNearlyEqualLinesShareATemplate) {
  // With a share of 0.8 and 7 tokens, 6 of 7 (about 0.86) merges and 5 of 7 (about 0.71) does not.
  // The four templates are refused, reset, the shorter line and the "socket" line.
  lt::TemplateTree tree({0.8});
  const std::size_t refused = tree.add("connection <N> refused by peer host alpha");
  EXPECT_EQ(tree.add("connection <N> refused by peer host alpha"), refused);
  EXPECT_EQ(tree.add("connection <N> refused by peer host beta"), refused);  // 6 of 7 tokens agree
  EXPECT_EQ(tree.add("connection <N> refused by peer host gamma"), refused);  // the differing token is a wildcard
  EXPECT_NE(tree.add("connection <N> reset by remote host alpha"), refused);  // 5 of 7
  EXPECT_NE(tree.add("connection <N> refused by peer"), refused);             // another length
  EXPECT_NE(tree.add("socket <N> refused by peer host alpha"), refused);      // another first token
  EXPECT_EQ(tree.template_count(), 4u);
}

TEST(LogTemplateTree, ShortLinesMustBeEqualAndIdsFollowFirstAppearance) {
  lt::TemplateTree tree({0.8});
  EXPECT_EQ(tree.add("error: bad input"), 0u);
  // With 3 tokens, 2 of 3 (about 0.67) is under 0.8, so lines this short share a template only
  // when all tokens are equal. The empty line takes the next free id, 2.
  EXPECT_EQ(tree.add("error: bad output"), 1u);  // 2 of 3 is below the share
  EXPECT_EQ(tree.add(""), 2u);
  EXPECT_EQ(tree.add(""), 2u);
  EXPECT_EQ(tree.add("error: bad input"), 0u);
}

TEST(LogTemplateTree, FullLeafStillGivesEveryDistinctLineItsOwnTemplate) {
  // The second setting, 4, bounds what the test name calls a leaf. Each "step ? x" line agrees on
  // only 2 of 3 tokens, so all ten get new ids 0 to 9, past that bound, and a repeat returns its
  // old id.
  lt::TemplateTree tree({0.8, 4});
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(tree.add("step " + std::string(1, static_cast<char>('a' + i)) + " x"), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(tree.add("step j x"), 9u);
}

TEST(LogTemplateTree, ByDefaultOnlyEqualLinesShareATemplate) {
  // Under default options beta gets its own id, and only the exact repeat of alpha reuses 0.
  lt::TemplateTree tree;
  EXPECT_EQ(tree.add("connection <N> refused by peer host alpha"), 0u);
  EXPECT_EQ(tree.add("connection <N> refused by peer host beta"), 1u);
  EXPECT_EQ(tree.add("connection <N> refused by peer host alpha"), 0u);
}

}  // namespace
