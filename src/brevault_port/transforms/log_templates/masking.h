// The masked form of a log line: the parts that vary between occurrences of
// one message (numbers, hexadecimal, UUIDs, IP addresses, timestamps, paths
// and URLs, quoted values, names of months and weekdays) replaced by
// placeholders, so that the occurrences of one message compare equal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevault_port::transforms::log_templates {

// Only this many leading bytes of a line are masked: lines that agree that
// far are one message for grouping, and a huge line costs no more than this.
inline constexpr std::size_t kMaskedPrefixBytes = 2048;

// Placeholders: "<N>" for a number-like word (digits with hexadecimal
// letters, ".", ":", "-", "+", "_", "x", "T" or "Z": numbers, hexadecimal,
// UUIDs, IPv4 and IPv6 addresses, timestamps, versions), each run of digits
// inside any other word ("worker-<N>"), "<P>" for a word holding "/" or "\"
// (paths, URLs), "<Q>" for a quoted value ('…', "…", `…' or `…`, without white
// space), "<T>" for an English month or weekday abbreviation. Runs of
// white space and control bytes become one space; leading and trailing ones
// go.
std::string mask_line(std::string_view line);

}  // namespace brevault_port::transforms::log_templates
