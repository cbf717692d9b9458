// The forms most log lines take, read by hand: a leading date or clock time,
// a syslog date, pytest's test node lines, progress lines, section banners
// and item count. Each form is a narrow case of a log mark (line_shapes.h),
// so a line the forms accept is a log line whatever the patterns say; the
// patterns then read only the lines these forms do not settle, which spares
// a log most of the pattern work.
#pragma once

#include <string_view>

namespace brevault_port::routing {

bool has_common_log_form(std::string_view line);

}  // namespace brevault_port::routing
