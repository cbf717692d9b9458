// The in-place body shortener over source files, per language: how many
// files with a body over its allowance it shortened, output size / input
// size (over all files and over body-heavy ones, whose function bodies hold
// at least half their lines), re-parse errors of the output (must be 0),
// signatures kept (the first line of every function that is not inside
// another function's body must still be a line of the output), and its time
// as a ratio to one tree-sitter parse of the same file, median and worst
// per file. Times are the thread's CPU time, best of N.
//
//   body_shortener_bench [--repeat N] DIR...
//
// Every file under the folders whose extension names a language is read
// (.py .js .ts .go .rs .java .c .h .cpp .cc .hpp); bench/code_shapes.py
// writes a set of generated ones.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "brevault_port/text/lines.h"
#include "brevault_port/transforms/code_compressor/language_spec.h"
#include "brevault_port/transforms/code_compressor/syntax_tree.h"
#include "brevault_port/transforms/code_in_place/body_shortener.h"

namespace {

namespace fs = std::filesystem;
namespace cc = brevault_port::transforms::code_compressor;
namespace ip = brevault_port::transforms::code_in_place;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::optional<cc::CodeLanguage> language_of(const fs::path& path) {
  static const std::map<std::string, cc::CodeLanguage> by_extension = {
      {".py", cc::CodeLanguage::Python}, {".js", cc::CodeLanguage::JavaScript}, {".ts", cc::CodeLanguage::TypeScript},
      {".go", cc::CodeLanguage::Go},     {".rs", cc::CodeLanguage::Rust},       {".java", cc::CodeLanguage::Java},
      {".c", cc::CodeLanguage::C},       {".h", cc::CodeLanguage::C},           {".cpp", cc::CodeLanguage::Cpp},
      {".cc", cc::CodeLanguage::Cpp},    {".hpp", cc::CodeLanguage::Cpp}};
  const auto it = by_extension.find(path.extension().string());
  if (it == by_extension.end()) return std::nullopt;
  return it->second;
}

bool is_function(const cc::LanguageSpec& spec, TSNode node) {
  return cc::contains_kind(spec.function_kinds, cc::kind(node)) || cc::contains_kind(spec.closure_kinds, cc::kind(node));
}

// The functions not inside another function, and the share of the file's
// rows inside their bodies.
struct Outline {
  std::vector<std::uint32_t> signature_rows;
  double body_share = 0.0;
};

Outline outline(TSNode root, cc::CodeLanguage language, std::size_t row_count) {
  const cc::LanguageSpec& spec = cc::language_spec(language);
  Outline result;
  std::uint64_t body_rows = 0;
  cc::walk_subtree(root, [&](TSNode node) {
    if (!is_function(spec, node)) return true;
    result.signature_rows.push_back(cc::start_row(node));
    body_rows += cc::end_row(node) - cc::start_row(node);
    return false;
  });
  result.body_share = row_count == 0 ? 0.0 : static_cast<double>(body_rows) / static_cast<double>(row_count);
  return result;
}

struct FileFigures {
  bool eligible = false;
  bool shortened = false;
  bool input_clean = true;
  bool body_heavy = false;
  std::size_t in_bytes = 0;
  std::size_t out_bytes = 0;
  bool reparse_error = false;
  std::size_t signatures = 0;
  std::size_t signatures_kept = 0;
  double time_ratio = 0.0;
};

FileFigures measure(const std::string& source, cc::CodeLanguage language, int repeat) {
  FileFigures figures;
  figures.in_bytes = source.size();
  const std::string_view name = cc::language_name(language);
  const ip::BodyShortener shortener({});
  ip::BodyShortening result;
  const double shorten_seconds =
      bench::best_seconds(repeat, [&] { result = shortener.shorten(source, name, ""); });
  const double parse_seconds = bench::best_seconds(repeat, [&] { (void)cc::parse_code(source, language); });
  figures.time_ratio = shorten_seconds / std::max(parse_seconds, 1e-9);
  figures.out_bytes = result.content.size();
  figures.eligible = result.bodies_over_allowance > 0;
  figures.shortened = result.bodies_shortened > 0;

  const std::optional<cc::SyntaxTree> tree = cc::parse_code(source, language);
  figures.input_clean = tree && !cc::has_syntax_issues(tree->root());
  const std::vector<std::string_view> in_rows = brevault_port::text::newline_pieces(source);
  if (tree) {
    const Outline shape = outline(tree->root(), language, in_rows.size());
    figures.body_heavy = shape.body_share >= 0.5;
    const std::vector<std::string_view> out_rows = brevault_port::text::newline_pieces(result.content);
    const std::set<std::string_view> out_set(out_rows.begin(), out_rows.end());
    figures.signatures = shape.signature_rows.size();
    for (const std::uint32_t row : shape.signature_rows) figures.signatures_kept += out_set.contains(in_rows[row]);
  }
  if (figures.shortened) {
    const std::optional<cc::SyntaxTree> reparsed = cc::parse_code(result.content, language);
    figures.reparse_error = !reparsed || cc::has_syntax_issues(reparsed->root());
  }
  return figures;
}

void report(std::string_view language, const std::vector<FileFigures>& files) {
  std::size_t eligible = 0, shortened = 0, unclean = 0, errors = 0, signatures = 0, kept = 0;
  std::size_t in_all = 0, out_all = 0, in_heavy = 0, out_heavy = 0, heavy = 0;
  std::vector<double> ratios;
  for (const FileFigures& file : files) {
    eligible += file.eligible;
    shortened += file.eligible && file.shortened;
    unclean += !file.input_clean;
    errors += file.reparse_error;
    signatures += file.signatures;
    kept += file.signatures_kept;
    in_all += file.in_bytes;
    out_all += file.out_bytes;
    if (file.body_heavy) {
      ++heavy;
      in_heavy += file.in_bytes;
      out_heavy += file.out_bytes;
    }
    ratios.push_back(file.time_ratio);
  }
  std::sort(ratios.begin(), ratios.end());
  const auto share = [](std::size_t out, std::size_t in) { return in == 0 ? 1.0 : static_cast<double>(out) / in; };
  std::printf("| %-10s | %3zu | %3zu / %-3zu | %zu | %.2f | %.2f (%zu files) | %zu | %zu / %zu | %.2f | %.2f |\n",
              std::string(language).c_str(), files.size(), shortened, eligible, unclean, share(out_all, in_all),
              share(out_heavy, in_heavy), heavy, errors, kept, signatures,
              ratios.empty() ? 0.0 : ratios[ratios.size() / 2], ratios.empty() ? 0.0 : ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::vector<fs::path> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      folders.emplace_back(argument);
    }
  }
  if (folders.empty()) {
    std::fprintf(stderr, "usage: body_shortener_bench [--repeat N] DIR...\n");
    return 2;
  }
  std::map<cc::CodeLanguage, std::vector<FileFigures>> by_language;
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::optional<cc::CodeLanguage> language = language_of(entry.path());
      if (!entry.is_regular_file() || !language) continue;
      by_language[*language].push_back(measure(read_file(entry.path()), *language, repeat));
    }
  }
  std::printf("| language | files | shortened / eligible | input not clean | output / input | body-heavy output / input "
              "| re-parse errors | signatures kept | time / parse, median | worst |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [language, files] : by_language) report(cc::language_name(language), files);
  return 0;
}
