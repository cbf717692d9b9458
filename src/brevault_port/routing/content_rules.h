// Routing by content: counts line shapes over a bounded sample of the text
// and applies the rules in a fixed order (JSON, diff, search, log, code),
// falling back to plain text.
#pragma once

#include "brevault_port/routing/router.h"

namespace brevault_port::routing {

RouteDecision route_by_content(std::string_view text, const RouterConfig& config);

}  // namespace brevault_port::routing
