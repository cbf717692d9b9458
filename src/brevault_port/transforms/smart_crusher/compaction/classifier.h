// Cell classification: what a string value in a table cell really holds.
// JSON text is parsed so that its structure can be compacted too; long
// strings that no reader would scan (base64 blobs, HTML, long prose) are
// reported opaque, to be filed in the compressed-content store and replaced
// by a short reference.
#pragma once

#include <variant>

#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/compaction/ir.h"

namespace brevault_port::transforms::smart_crusher::compaction {

struct PlainCell {};
struct ParsedJson {
  json::Value value;  // an object or an array
};
struct OpaqueText {
  OpaqueKind kind;
};
using CellClassification = std::variant<PlainCell, ParsedJson, OpaqueText>;

// Anything but a string is plain (arrays are compacted by `cell_from_value`).
// A string whose first character after leading Unicode white space is "{" or
// "[" and which parses whole as JSON is the parsed value. Otherwise, with the
// classifier enabled, a string longer than `min_opaque_len` bytes is opaque:
// `Base64` when it looks like base64, else `Html` when it holds at least
// `min_html_tags` tag openings, else `String`.
CellClassification classify_cell(const json::Value& value, const CellClassifierConfig& classifier);

}  // namespace brevault_port::transforms::smart_crusher::compaction
