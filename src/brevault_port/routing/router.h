// Routing: decides which transformer suits a piece of tool output, first from
// the name of the file it came from (when the caller knows one), then from
// the content itself. Content is judged from a bounded sample of its lines,
// so routing costs about the same for any size of text (see text_sample.h).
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

// Shares of a sample's lines that make each kind (see content_rules). A
// diff's share counts blank lines too; the others count non-blank lines.
struct RouterConfig {
  double diff_line_share = 0.7;
  double search_line_share = 0.7;
  // grep without line numbers ("path/file.ext:text") is a weaker shape.
  double file_match_share = 0.9;
  double log_line_share = 0.3;
  double code_line_share = 0.45;
};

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
