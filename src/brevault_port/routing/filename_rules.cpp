/*
 * Routes a file by its name alone. route_by_filename takes the last path component, peels off
 * trailing rotation numbers and ".orig" or ".bak" suffixes, and then tries two tables. Whole base
 * names are tried first, compared exactly; then the last extension is tried, ignoring ASCII case.
 * The first rule that matches becomes a RouteDecision with source Filename and the rule's
 * language, and no match leaves the decision to the content.
 */
#include "brevault_port/routing/filename_rules.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace brevault_port::routing {

namespace {

// `name` is either a whole base name or an extension that includes its leading dot, depending on
// which table holds the rule.
struct NameRule {
  std::string_view name;
  Kind kind;
  // For Kind::Code: the language; empty lets the code compressor detect it
  // (C and C++ share ".h").
  std::string_view language = {};
};

// Extensions, compared without regard to case.
constexpr auto kExtensionRules = std::to_array<NameRule>({
    {".py", Kind::Code, "python"},       {".pyi", Kind::Code, "python"},      {".pyw", Kind::Code, "python"},
    {".js", Kind::Code, "javascript"},   {".mjs", Kind::Code, "javascript"},  {".cjs", Kind::Code, "javascript"},
    {".jsx", Kind::Code, "javascript"},  {".ts", Kind::Code, "typescript"},   {".mts", Kind::Code, "typescript"},
    {".cts", Kind::Code, "typescript"},  {".tsx", Kind::Code, "typescript"},  {".go", Kind::Code, "go"},
    {".rs", Kind::Code, "rust"},         {".java", Kind::Code, "java"},       {".c", Kind::Code, "c"},
    {".h", Kind::Code, ""},              {".cc", Kind::Code, "cpp"},          {".cpp", Kind::Code, "cpp"},
    {".cxx", Kind::Code, "cpp"},         {".c++", Kind::Code, "cpp"},         {".hh", Kind::Code, "cpp"},
    {".hpp", Kind::Code, "cpp"},         {".hxx", Kind::Code, "cpp"},         {".ipp", Kind::Code, "cpp"},
    {".json", Kind::Json},               {".jsonl", Kind::Json},              {".ndjson", Kind::Json},
    {".ipynb", Kind::Json},              {".geojson", Kind::Json},            {".har", Kind::Json},
    {".webmanifest", Kind::Json},        {".log", Kind::Log},                 {".diff", Kind::Diff},
    {".patch", Kind::Diff},              {".md", Kind::Text},                 {".markdown", Kind::Text},
    {".rst", Kind::Text},                {".csv", Kind::Text},                {".tsv", Kind::Text},
    {".yaml", Kind::Text},               {".yml", Kind::Text},                {".toml", Kind::Text},
    {".ini", Kind::Text},                {".cfg", Kind::Text},                {".xml", Kind::Text},
    {".html", Kind::Text},               {".htm", Kind::Text},                {".svg", Kind::Text},
    {".css", Kind::Text},                {".sql", Kind::Text},                {".sh", Kind::Text},
    {".mk", Kind::Text},                 {".cmake", Kind::Text},              {".lock", Kind::Text},
});

// Whole base names, compared exactly: build files the code compressor has no
// grammar for, and configuration files whose name says they are JSON.
constexpr auto kBaseNameRules = std::to_array<NameRule>({
    {"Makefile", Kind::Text},     {"makefile", Kind::Text},       {"GNUmakefile", Kind::Text},
    {"CMakeLists.txt", Kind::Text}, {"Dockerfile", Kind::Text},   {"Containerfile", Kind::Text},
    {"Jenkinsfile", Kind::Text},  {"Vagrantfile", Kind::Text},    {"LICENSE", Kind::Text},
    {"COPYING", Kind::Text},      {"README", Kind::Text},         {"go.mod", Kind::Text},
    {"go.sum", Kind::Text},       {".babelrc", Kind::Json},       {".eslintrc", Kind::Json},
    {".prettierrc", Kind::Json},  {"composer.lock", Kind::Json},  {"flake.lock", Kind::Json},
});

// Splits at the last '/' or '\\', so both separators work: "src\\a/b.py" gives "b.py". A name that
// ends in a separator gives an empty base.
std::string_view base_name(std::string_view filename) {
  const auto slash = filename.find_last_of("/\\");
  return slash == std::string_view::npos ? filename : filename.substr(slash + 1);
}

// Lowers only A-Z, so bytes beyond ASCII, such as UTF-8, are compared unchanged.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
           return lower(x) == lower(y);
         });
}

// ".gz" and friends wrap another name; rotated logs end in ".1", ".2", ...
std::string_view strip_wrapping_suffixes(std::string_view base) {
  // Strips one suffix per pass: "app.log.2.bak" becomes "app.log.2", then "app.log", and stops at
  // "log". A dot at position 0 stops the loop, so a dotfile such as ".bak" keeps its whole name.
  for (;;) {
    const auto dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return base;
    const std::string_view suffix = base.substr(dot + 1);
    // A trailing dot ("name.") leaves an empty suffix, which is not a rotation, so the name is
    // returned unchanged.
    const bool rotation = !suffix.empty() && std::all_of(suffix.begin(), suffix.end(),
                                                         [](char c) { return c >= '0' && c <= '9'; });
    if (!rotation && !equals_ignoring_ascii_case(suffix, "orig") && !equals_ignoring_ascii_case(suffix, "bak")) {
      return base;
    }
    base = base.substr(0, dot);
  }
}

// The language is copied into an owned string. It is empty for ".h" and for every non-code kind.
RouteDecision decided(const NameRule& rule) {
  return RouteDecision{rule.kind, RouteSource::Filename, std::string(rule.language)};
}

}  // namespace

std::optional<RouteDecision> route_by_filename(std::string_view filename) {
  if (filename.empty()) return std::nullopt;
  const std::string_view base = strip_wrapping_suffixes(base_name(filename));
  // Base names win over extensions: "composer.lock" is Json although ".lock" is Text, and
  // "CMakeLists.txt" matches although ".txt" has no rule.
  for (const NameRule& rule : kBaseNameRules) {
    if (base == rule.name) return decided(rule);
  }
  const auto dot = base.rfind('.');
  // A name without a dot, or a dotfile that is not listed (".bashrc"), says nothing.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // Only the last extension counts: "data.tar.json" is looked up as ".json".
  const std::string_view extension = base.substr(dot);
  for (const NameRule& rule : kExtensionRules) {
    if (equals_ignoring_ascii_case(extension, rule.name)) return decided(rule);
  }
  return std::nullopt;
}

}  // namespace brevault_port::routing
