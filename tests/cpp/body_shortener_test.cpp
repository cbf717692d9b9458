/*
 * Tests the code-in-place body shortener, which takes source text and a language name and returns
 * a BodyShortening holding the new content, counts of bodies and, when nothing changed, a reason.
 * The helpers statements(), lines_of() and shorten() build inputs, split outputs into lines and
 * call the shortener with default options. A table of fixtures in eight languages drives the main
 * test. That test checks kept and dropped lines, the marker's comment syntax and that every output
 * line comes from the input in order. The other tests pin the exact marker text, Python's
 * placeholder statement, nested bodies, unchanged inputs with their reasons, CRLF line endings and
 * very large malformed inputs.
 */
#include "brevault_port/transforms/code_in_place/body_shortener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "brevault_port/text/lines.h"
#include "brevault_port/text/unicode.h"

namespace ip = brevault_port::transforms::code_in_place;

namespace {

// `count` statements, one a line, each `statement` with "#" replaced by its
// number, at `indent`.
std::string statements(std::string_view indent, std::string_view statement, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    std::string line(statement);
    const std::string number = std::to_string(i);
    // Each search resumes just past the digits already inserted. With count 14, "int v# = items[#]
    // * 2;" becomes "int v13 = items[13] * 2;" for the last line.
    for (std::size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + number.size())) {
      line.replace(at, 1, number);
    }
    // Every generated line ends in a bare "\n" whatever the caller needs, so the CRLF test
    // rewrites the endings afterwards.
    out.append(indent).append(line).append("\n");
  }
  return out;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  // Each piece is copied into an owned string, so the result outlives the text and can be searched
  // with std::find against the fixtures' expected lines, which carry no newline.
  for (const std::string_view line : brevault_port::text::newline_pieces(text)) lines.emplace_back(line);
  return lines;
}

// A marker is recognised only by this phrase, whatever comment syntax or indentation comes before
// it.
bool is_marker(std::string_view line) { return line.find(" lines omitted") != std::string_view::npos; }

// The empty braces build default options. context defaults to empty, and no test here passes one.
ip::BodyShortening shorten(std::string_view source, std::string_view language, std::string_view context = "") {
  return ip::BodyShortener({}).shorten(source, language, context);
}

// One language case for the table-driven test. Every listed kept line must appear in the output
// and every dropped line must not.
struct Fixture {
  const char* name;
  std::string language;
  std::string source;
  // Lines the output must hold as they are.
  std::vector<std::string> kept;
  // Lines of a long body that must be gone.
  std::vector<std::string> dropped;
  // The comment syntax that starts a marker line.
  std::string marker_start;
  // The expected bodies_shortened value. For example, 2 for Rust, where both the add method and
  // the adds test function have 13 body lines.
  std::uint64_t bodies;
};

// The header is put before the C++ source so that the first-line check covers a leading comment
// block.
const std::string kLicence = "// Copyright 2024 The Authors.\n// Licensed under the Apache License 2.0.\n\n";

// Each long body has 12 or 14 generated statements plus at least one closing statement. Short
// bodies, such as the Python size property and the TypeScript empty constructor, are listed as
// kept so that they must survive whole.
std::vector<Fixture> fixtures() {
  return {
      {"cpp-namespace-and-closing-name-comment", "cpp",
       kLicence + "#include <vector>\n\nnamespace store {\n\nint total(const std::vector<int>& items) {\n" +
           statements("  ", "int v# = items[#] * 2;", 14) + "  return v13;\n} // total\n\n}  // namespace store\n",
       {"// Copyright 2024 The Authors.", "namespace store {", "int total(const std::vector<int>& items) {",
        "  int v0 = items[0] * 2;", "} // total", "}  // namespace store"},
       {"  int v12 = items[12] * 2;"}, "// [", 1},
      {"c-ifdef-block", "c",
       "#include <stdio.h>\n\n#ifdef WITH_TRACE\nstatic int trace(int level) {\n" +
           statements("    ", "level += #;", 12) + "    return level;\n}\n#endif\n",
       {"#ifdef WITH_TRACE", "static int trace(int level) {", "#endif", "}"}, {"    level += 11;"}, "// [", 1},
      {"python-class-decorated-methods-and-type-checking-import", "python",
       "from __future__ import annotations\n\nfrom typing import TYPE_CHECKING\n\nif TYPE_CHECKING:\n"
       "    from shop.models import Order\n\n\nclass Ledger:\n    \"\"\"Keeps the books.\"\"\"\n\n"
       "    @staticmethod\n    def load(path: str) -> \"Ledger\":\n        \"\"\"Read a ledger.\n\n"
       "        The file is JSON.\n        \"\"\"\n" +
           statements("        ", "row_# = read(path, #)", 12) + "        return Ledger()\n\n"
       "    @property\n    def size(self) -> int:\n        return 0\n",
       {"from __future__ import annotations", "if TYPE_CHECKING:", "    from shop.models import Order",
        "    @staticmethod", "    def load(path: str) -> \"Ledger\":", "        \"\"\"Read a ledger.\"\"\"",
        "    @property", "        return 0"},
       {"        The file is JSON.", "        row_11 = read(path, 11)"}, "# [", 1},
      {"rust-impl-and-test-module", "rust",
       "use std::fmt;\n\n/// A running total.\npub struct Total(i64);\n\nimpl Total {\n    /// Adds the items.\n"
       "    pub fn add(&mut self, items: &[i64]) -> i64 {\n" +
           statements("        ", "self.0 += items[#];", 12) + "        self.0\n    }\n}\n\n#[cfg(test)]\nmod tests {\n"
           "    use super::*;\n\n    #[test]\n    fn adds() {\n" +
           statements("        ", "assert_eq!(Total(#).0, #);", 12) + "    }\n}\n",
       {"impl Total {", "    /// Adds the items.", "    pub fn add(&mut self, items: &[i64]) -> i64 {", "#[cfg(test)]",
        "mod tests {", "    #[test]", "    fn adds() {", "    }"},
       {"        self.0 += items[11];", "        assert_eq!(Total(11).0, 11);"}, "// [", 2},
      {"java-class-method-and-constructor", "java",
       "package shop;\n\nimport java.util.List;\n\n/** Sums orders. */\npublic class Orders {\n"
       "    private final List<Integer> items;\n\n    public Orders(List<Integer> items) {\n" +
           statements("        ", "check(items, #);", 12) + "        this.items = items;\n    }\n\n"
           "    /** The total. */\n    @Override\n    public int total() {\n" +
           statements("        ", "int v# = items.get(#);", 12) + "        return 0;\n    }\n}\n",
       {"package shop;", "public class Orders {", "    private final List<Integer> items;",
        "    public Orders(List<Integer> items) {", "    /** The total. */", "    @Override", "    public int total() {"},
       {"        check(items, 11);", "        int v11 = items.get(11);"}, "// [", 2},
      {"javascript-object-literal-methods-and-callback", "javascript",
       "const api = {\n  load(id) {\n" + statements("    ", "const v# = fetch(id, #);", 12) +
           "    return v0;\n  },\n  size: 3,\n};\n\nbutton.addEventListener('click', (event) => {\n" +
           statements("  ", "handle(event, #);", 12) + "});\n",
       {"const api = {", "  load(id) {", "    const v0 = fetch(id, 0);", "  },", "  size: 3,",
        "button.addEventListener('click', (event) => {", "});"},
       {"    const v11 = fetch(id, 11);", "  handle(event, 11);"}, "// [", 2},
      {"typescript-class-and-arrow", "typescript",
       "export interface Item {\n  id: number\n}\n\nexport class Cart {\n  constructor(private items: Item[]) {}\n\n"
       "  total(): number {\n" + statements("    ", "const v# = this.items[#].id", 12) +
           "    return 0\n  }\n}\n\nexport const sum = (xs: number[]): number => {\n" +
           statements("  ", "let s# = xs[#]", 12) + "  return 0\n}\n",
       {"export interface Item {", "  constructor(private items: Item[]) {}", "  total(): number {",
        "export const sum = (xs: number[]): number => {"},
       {"    const v11 = this.items[11].id", "  let s11 = xs[11]"}, "// [", 2},
      {"go-method-and-closure", "go",
       "package shop\n\nimport \"fmt\"\n\n// Total sums the items.\nfunc (c *Cart) Total() int {\n" +
           statements("\t", "c.sum += c.items[#]", 12) + "\tfmt.Println(c.sum)\n\treturn c.sum\n}\n",
       {"package shop", "// Total sums the items.", "func (c *Cart) Total() int {", "}"}, {"\tc.sum += c.items[11]"},
       "// [", 1},
  };
}

// Runs every fixture under its own trace name so that a failure reports which language case broke.
TEST(BodyShortener, ShortensEveryLongBodyWhereItStandsAndKeepsEverythingElse) {
  for (const Fixture& fixture : fixtures()) {
    SCOPED_TRACE(fixture.name);
    const ip::BodyShortening result = shorten(fixture.source, fixture.language);
    EXPECT_EQ(result.unchanged_reason, "");
    EXPECT_EQ(result.bodies_shortened, fixture.bodies);
    // Shortening must leave the content strictly smaller than the source.
    EXPECT_LT(result.content.size(), fixture.source.size());
    const std::vector<std::string> out = lines_of(result.content);
    const std::vector<std::string> in = lines_of(fixture.source);
    for (const std::string& line : fixture.kept) EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line;
    for (const std::string& line : fixture.dropped) EXPECT_EQ(std::find(out.begin(), out.end(), line), out.end()) << line;
    // The first line must be identical, which covers the licence comment, package lines, imports
    // and opening declarations.
    EXPECT_EQ(out.front(), in.front());
    // Every other output line is an input line, in the input's order.
    std::size_t at = 0;
    for (const std::string& line : out) {
      if (is_marker(line)) {
        // Markers must start, after leading whitespace, with the language's comment sign followed
        // by "[", for example "# [" in Python.
        EXPECT_TRUE(brevault_port::text::trim_start(line).starts_with(fixture.marker_start)) << line;
        continue;
      }
      // The search starts at the line after the previous match, so a reordered or repeated line is
      // reported as missing.
      const auto found = std::find(in.begin() + static_cast<std::ptrdiff_t>(at), in.end(), line);
      // The Python fixture expects a multi-line docstring folded into a single line, which is no
      // input line, so lines holding triple quotes are exempt.
      if (found == in.end() && line.find("\"\"\"") != std::string::npos) continue;  // a docstring's first line
      ASSERT_NE(found, in.end()) << "not an input line in order: " << line;
      // Moves the search past the matched input line.
      at = static_cast<std::size_t>(found - in.begin()) + 1;
    }
  }
}

TEST(BodyShortener, MarkerCountsTheOmittedLinesAndNamesTheCalls) {
  const std::string source = "def helper(x):\n    return x\n\n\ndef run(rows):\n" +
                             statements("    ", "rows = helper(rows)", 20) + "    return rows\n";
  const ip::BodyShortening result = shorten(source, "python");
  const std::vector<std::string> out = lines_of(result.content);
  const auto marker = std::find_if(out.begin(), out.end(), is_marker);
  ASSERT_NE(marker, out.end());
  // 21 body lines; the ones kept stand between the signature and the marker.
  const auto kept = static_cast<std::size_t>(marker - std::find(out.begin(), out.end(), "def run(rows):")) - 1;
  // The calls list names helper once, although the omitted lines call it many times.
  EXPECT_EQ(*marker, "    # [" + std::to_string(21 - kept) + " lines omitted; calls: helper]");
}

// The loop header and its 20 statements make 21 lines, and all of them go. The marker therefore
// follows "..." so that the def still has a statement.
TEST(BodyShortener, APythonBodyWithNothingKeptStillHoldsAStatement) {
  const std::string source = "def run(rows):\n    for row in rows:\n" + statements("        ", "row.add(#)", 20);
  const ip::BodyShortening result = shorten(source, "python");
  EXPECT_EQ(result.bodies_shortened, 1U);
  EXPECT_NE(result.content.find("    ...  # [21 lines omitted"), std::string::npos) << result.content;
}

// The outer body is the forEach line, 12 statements and its closing line, 14 in all. Both bodies
// exceed their allowance, but the callback lies inside the outer's omitted lines, so only one
// replacement is made.
TEST(BodyShortener, ABodyInsideTheOmittedLinesOfAnotherGoesWithThem) {
  const std::string source = "function outer() {\n  items.forEach((item) => {\n" +
                             statements("    ", "use(item, #);", 12) + "  });\n}\n";
  const ip::BodyShortening result = shorten(source, "javascript");
  EXPECT_EQ(result.bodies_over_allowance, 2U);
  EXPECT_EQ(result.bodies_shortened, 1U);
  EXPECT_EQ(result.content, "function outer() {\n  // [14 lines omitted]\n}\n");
}

struct UnchangedCase {
  const char* name;
  std::string source;
  std::string language;
  std::string reason;
};

// Each case must return the input byte for byte with this exact reason and a zero count. The
// syntax-error case has an unclosed parenthesis, and the blank case is whitespace only.
TEST(BodyShortener, ReturnsTheInputUnchangedWithAReason) {
  const std::vector<UnchangedCase> cases = {
      {"short-bodies", "def f(x):\n    return x\n", "python", "no body is over its allowance"},
      {"syntax-error", "def f(x:\n" + statements("    ", "y = #", 12), "python",
       "the input does not parse without errors"},
      {"unknown-language", "whatever", "cobol", "unknown language"},
      {"blank", "  \n", "python", "no code"},
  };
  for (const UnchangedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ip::BodyShortening result = shorten(c.source, c.language);
    EXPECT_EQ(result.content, c.source);
    EXPECT_EQ(result.unchanged_reason, c.reason);
    EXPECT_EQ(result.bodies_shortened, 0U);
  }
}

TEST(BodyShortener, CrlfLinesAndAMissingFinalNewlineStayAsTheyWere) {
  std::string source = "int f(int a) {\r\n" + statements("  ", "a += #;", 12) + "  return a;\r\n}";
  // statements() ends lines with "\n": make every line CRLF.
  std::string crlf;
  for (const char c : source) {
    // Adds "\r" only before a "\n" that lacks one, so the signature and return lines, which
    // already end in CRLF, are not doubled.
    if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
    crlf += c;
  }
  const ip::BodyShortening result = shorten(crlf, "c");
  EXPECT_EQ(result.bodies_shortened, 1U);
  // The output may end with the kept return line or with a marker's closing bracket. Either way
  // the closing brace stays without a final newline.
  EXPECT_TRUE(result.content.ends_with("  return a;\r\n}") || result.content.ends_with("]\r\n}")) << result.content;
  // The first newline in the output must be preceded by a carriage return.
  EXPECT_EQ(result.content.find("\n", 0) , result.content.find("\r\n") + 1);
}

// Each input is tried in four languages. Every call must return without throwing and with
// non-empty content.
TEST(BodyShortener, HostileInputsNeverThrow) {
  // The explicit length 11 keeps the two leading NUL bytes, which a C-string constructor would
  // stop at.
  const std::vector<std::string> inputs = {std::string(100000, '{'), std::string(5000, '(') + "def",
                                           std::string("\0\0def f():\n", 11), std::string(200000, 'x'),
                                           "fn f() {" + std::string(20000, '\n') + "}"};
  for (const std::string& input : inputs) {
    for (const char* language : {"python", "rust", "javascript", "cpp"}) {
      const ip::BodyShortening result = shorten(input, language);
      EXPECT_FALSE(result.content.empty());
    }
  }
}

}  // namespace
