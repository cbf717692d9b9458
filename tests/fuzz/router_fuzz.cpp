// libFuzzer target for the router (`Router::route`). The input's first line
// is the file name, the rest the content.
//
// Checks, for any input: the decision names a kind whose name reads back
// as that kind; a language is given only for code; a line the hand-read log
// forms accept is one the log patterns accept too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brevault_port/routing/line_shapes.h"
#include "brevault_port/routing/log_line_forms.h"
#include "brevault_port/routing/router.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace routing = brevault_port::routing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = as_text(data, size);
  if (!is_valid_utf8(input)) return 0;
  const std::size_t newline = input.find('\n');
  const std::string_view filename = input.substr(0, newline);
  const std::string_view content = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const routing::RouteDecision decision = routing::Router().route(content, filename);
  require(routing::parse_kind(routing::kind_name(decision.kind)) == decision.kind);
  require(decision.kind == routing::Kind::Code || decision.language.empty());
  for (std::string_view rest = content; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    require(!routing::has_common_log_form(line) || routing::has_log_mark(line));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return 0;
}
