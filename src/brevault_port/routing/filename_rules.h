// Routing by file name: extensions and well-known names that say what a
// file holds, whatever its content looks like.
#pragma once

#include <optional>

#include "brevault_port/routing/router.h"

namespace brevault_port::routing {

// The decision a file name alone supports, or nullopt when the name says
// nothing (no name, an unknown extension, ".txt", ".out") and the content
// must decide.
std::optional<RouteDecision> route_by_filename(std::string_view filename);

}  // namespace brevault_port::routing
