#include "brevault_port/routing/router.h"

#include <array>
#include <utility>

namespace brevault_port::routing {

namespace {

constexpr std::array<std::pair<std::string_view, Kind>, 6> kKindNames = {{
    {"json", Kind::Json},
    {"log", Kind::Log},
    {"search", Kind::Search},
    {"diff", Kind::Diff},
    {"code", Kind::Code},
    {"text", Kind::Text},
}};

// File extensions of the languages the code compressor parses. An empty
// language lets the compressor decide (C and C++ share ".h").
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kCodeExtensions = {{
    {".py", "python"},      {".pyi", "python"},     {".js", "javascript"}, {".mjs", "javascript"},
    {".cjs", "javascript"}, {".jsx", "javascript"}, {".ts", "typescript"}, {".mts", "typescript"},
    {".cts", "typescript"}, {".go", "go"},          {".rs", "rust"},       {".java", "java"},
    {".c", "c"},            {".h", ""},             {".cc", "cpp"},        {".cpp", "cpp"},
    {".cxx", "cpp"},        {".hh", "cpp"},         {".hpp", "cpp"},       {".hxx", "cpp"},
}};

std::string_view extension_of(std::string_view filename) {
  const auto slash = filename.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  const auto dot = base.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view{} : base.substr(dot);
}

std::optional<RouteDecision> route_by_filename(std::string_view filename) {
  const std::string_view extension = extension_of(filename);
  for (const auto& [known, language] : kCodeExtensions) {
    if (extension == known) return RouteDecision{Kind::Code, RouteSource::Filename, std::string(language)};
  }
  return std::nullopt;
}

}  // namespace

std::string_view kind_name(Kind kind) {
  for (const auto& [name, known] : kKindNames) {
    if (known == kind) return name;
  }
  return "text";
}

std::optional<Kind> parse_kind(std::string_view name) {
  for (const auto& [known, kind] : kKindNames) {
    if (known == name) return kind;
  }
  return std::nullopt;
}

Router::Router(RouterConfig config) : config_(config) {}

RouteDecision Router::route(std::string_view /*content*/, std::string_view filename) const {
  if (auto decision = route_by_filename(filename)) return *decision;
  return RouteDecision{};
}

}  // namespace brevault_port::routing
