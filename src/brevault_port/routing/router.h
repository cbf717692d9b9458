// Routing: decides which transformer suits a piece of tool output, first from
// the name of the file it came from (when the caller knows one), then from
// the content itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevault_port::routing {

enum class Kind { Json, Log, Search, Diff, Code, Text };

// Where a decision came from: the file name alone, or the content.
enum class RouteSource { Filename, Content };

struct RouteDecision {
  Kind kind = Kind::Text;
  RouteSource source = RouteSource::Content;
  // For Kind::Code, the language ("python", "typescript", ...) when the route
  // knows it; empty lets the code compressor detect it.
  std::string language;
};

// "json", "log", "search", "diff", "code" or "text".
std::string_view kind_name(Kind kind);
std::optional<Kind> parse_kind(std::string_view name);

struct RouterConfig {};

class Router {
 public:
  explicit Router(RouterConfig config = {});

  // `filename` may be empty (unknown). Never fails: text that fits no kind
  // is Kind::Text.
  RouteDecision route(std::string_view content, std::string_view filename) const;

 private:
  RouterConfig config_;
};

}  // namespace brevault_port::routing
