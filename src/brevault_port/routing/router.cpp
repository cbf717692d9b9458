/*
 * Maps each kind to its name and back through one table, and routes a text: a matching file-name
 * rule settles the kind, otherwise the content rules decide using the configured line shares.
 */
#include "brevault_port/routing/router.h"

#include <array>
#include <utility>

#include "brevault_port/routing/content_rules.h"
#include "brevault_port/routing/filename_rules.h"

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

}  // namespace

std::string_view kind_name(Kind kind) {
  for (const auto& [name, known] : kKindNames) {
    if (known == kind) return name;
  }
  // Reached only for a value outside the six listed kinds.
  return "text";
}

std::optional<Kind> parse_kind(std::string_view name) {
  for (const auto& [known, kind] : kKindNames) {
    if (known == name) return kind;
  }
  // Names match exactly, so "JSON" or an empty name gives no kind.
  return std::nullopt;
}

Router::Router(RouterConfig config) : config_(config) {}

RouteDecision Router::route(std::string_view content, std::string_view filename) const {
  // A filename match returns before the content is sampled at all.
  if (auto decision = route_by_filename(filename)) return *decision;
  return route_by_content(content, config_);
}

}  // namespace brevault_port::routing
