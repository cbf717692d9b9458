// The extension's syntax trees are those of the official grammars: each code
// sample's tree, written as an S-expression, equals the dump kept beside the
// samples, which tests/python/grammar_trees.py writes from the grammars'
// published Python bindings (and test_grammar_trees.py checks against them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "brevault_port/transforms/code_compressor/syntax_tree.h"

namespace cc = brevault_port::transforms::code_compressor;

namespace {

// Resolved from __FILE__ at compile time, so this points into the source tree at the data folder
// next to this test's folder. The test binary therefore needs that source tree present when it
// runs.
const std::filesystem::path kData = std::filesystem::path(__FILE__).parent_path().parent_path() / "data";

// Reads in binary mode so line endings survive and the comparison with the dump is byte for byte.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string tree_dump(const std::string& source, cc::CodeLanguage language) {
  const std::optional<cc::SyntaxTree> tree = cc::parse_code(source, language);
  if (!tree) return "(no tree)";
  // ts_node_string returns malloc'd memory owned by the caller. The unique_ptr with std::free
  // releases it even if building the std::string throws.
  const std::unique_ptr<char, decltype(&std::free)> text(ts_node_string(tree->root()), &std::free);
  // The added newline matches the trailing newline of the dump files.
  return std::string(text.get()) + "\n";
}

TEST(GrammarTrees, EverySampleParsesAsTheOfficialBindingDoes) {
  // Maps file extensions to grammars. Any file whose extension is not listed, including the .sexp
  // dumps, is skipped.
  const std::map<std::string, cc::CodeLanguage> by_extension = {
      {".py", cc::CodeLanguage::Python}, {".js", cc::CodeLanguage::JavaScript},
      {".ts", cc::CodeLanguage::TypeScript}, {".go", cc::CodeLanguage::Go},
      {".rs", cc::CodeLanguage::Rust}, {".java", cc::CodeLanguage::Java},
      {".c", cc::CodeLanguage::C}, {".cpp", cc::CodeLanguage::Cpp}};
  std::size_t compared = 0;
  // Samples come from both folders, and each one needs a dump named after its file name plus
  // ".sexp" in grammar_trees.
  for (const char* folder : {"code_samples", "grammar_trees"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kData / folder)) {
      const auto language = by_extension.find(entry.path().extension().string());
      if (language == by_extension.end()) continue;
      const std::filesystem::path dump = kData / "grammar_trees" / (entry.path().filename().string() + ".sexp");
      ASSERT_TRUE(std::filesystem::exists(dump)) << dump;
      EXPECT_EQ(tree_dump(read_file(entry.path()), language->second), read_file(dump)) << entry.path();
      ++compared;
    }
  }
  // Requires at least as many comparisons as languages, so an empty or misplaced data folder
  // cannot pass silently.
  EXPECT_GE(compared, by_extension.size());
}

}  // namespace
