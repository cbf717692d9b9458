#include "brevault_port/transforms/smart_crusher/hashing.h"

#include <span>

#include "brevault_port/digest/digest.h"
#include "brevault_port/json/writer.h"
#include "brevault_port/transforms/anchor_selector/anchor_selector.h"

namespace brevault_port::transforms::smart_crusher {

namespace {

constexpr std::size_t kContentHashDigits = 16;
constexpr std::size_t kFieldNameHashDigits = 8;

// The first `digits` hexadecimal digits of a digest (two per byte).
std::string leading_hex(std::span<const std::uint8_t> digest, std::size_t digits) {
  return digest::to_hex(digest.first(digits / 2));
}

}  // namespace

std::string item_content_hash(const json::Value& value, std::size_t /*position*/) {
  // Containers hash like anchor selection hashes them, so that both agree on
  // which objects are the same whatever their key order.
  if (value.is_array() || value.is_object()) return anchor_selector::compute_item_hash(value);
  std::string number_text;
  std::string_view text;
  switch (value.kind()) {
    case json::Value::Kind::Null: text = "None"; break;
    case json::Value::Kind::Bool: text = value.as_bool() ? "true" : "false"; break;
    case json::Value::Kind::String: text = value.as_string(); break;
    default:
      json::write_compact(value, number_text);
      text = number_text;
      break;
  }
  return leading_hex(digest::md5(text), kContentHashDigits);
}

std::string hash_field_name(std::string_view name) {
  return leading_hex(digest::sha256(name), kFieldNameHashDigits);
}

}  // namespace brevault_port::transforms::smart_crusher
