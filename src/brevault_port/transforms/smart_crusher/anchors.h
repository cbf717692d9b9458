// Literal anchors of a query: identifiers, numbers, host names, quoted words
// and e-mail addresses that an item must contain to match it verbatim.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "brevault_port/json/value.h"

namespace brevault_port::transforms::smart_crusher {

using QueryAnchors = std::set<std::string, std::less<>>;

// The anchors found in `query` (lowercased except numbers); empty for an
// empty query.
QueryAnchors extract_query_anchors(std::string_view query);

// Whether the lowercase Python-repr text of `item` contains one of `anchors`.
bool item_matches_anchors(const json::Value& item, const QueryAnchors& anchors);

// Appends a Python-repr-style text of `value`: None, True, False, numbers as
// JSON writes them, strings in single quotes unescaped, ", " between items
// and entries, ": " after keys.
void write_python_repr(const json::Value& value, std::string& out);

}  // namespace brevault_port::transforms::smart_crusher
