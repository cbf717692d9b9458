#include "brevault_port/transforms/smart_crusher/classifier.h"

#include <optional>

namespace brevault_port::transforms::smart_crusher {

namespace {

// The kind an array of items all like `item` has; nullopt for null, which
// never makes a uniform array.
std::optional<ArrayKind> uniform_kind_of(const json::Value& item) {
  switch (item.kind()) {
    case json::Value::Kind::Object: return ArrayKind::Objects;
    case json::Value::Kind::String: return ArrayKind::Strings;
    case json::Value::Kind::Int:
    case json::Value::Kind::UInt:
    case json::Value::Kind::Double: return ArrayKind::Numbers;
    case json::Value::Kind::Bool: return ArrayKind::Booleans;
    case json::Value::Kind::Array: return ArrayKind::Arrays;
    case json::Value::Kind::Null: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

ArrayKind classify_array(std::span<const json::Value> items) {
  if (items.empty()) return ArrayKind::Empty;
  const std::optional<ArrayKind> first = uniform_kind_of(items.front());
  if (!first) return ArrayKind::Mixed;
  for (const json::Value& item : items.subspan(1)) {
    if (uniform_kind_of(item) != first) return ArrayKind::Mixed;
  }
  return *first;
}

}  // namespace brevault_port::transforms::smart_crusher
