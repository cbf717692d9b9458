// Content and name digests used by planning.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "brevault_port/json/value.h"

namespace brevault_port::transforms::smart_crusher {

// 16 lowercase hexadecimal digits identifying an item's content: containers
// by `compute_item_hash` (sorted keys), scalars by the MD5 of their text
// ("None", "true"/"false", the number text, a string's own characters).
// `position` does not enter the hash.
std::string item_content_hash(const json::Value& value, std::size_t position);

// The first 8 lowercase hexadecimal digits of the SHA-256 digest of `name`.
std::string hash_field_name(std::string_view name);

}  // namespace brevault_port::transforms::smart_crusher
