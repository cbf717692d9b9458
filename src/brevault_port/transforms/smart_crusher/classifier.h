// Routing of arrays by the kinds of their items.
#pragma once

#include <cstdint>
#include <span>

#include "brevault_port/json/value.h"

namespace brevault_port::transforms::smart_crusher {

// The numeric values are stable.
enum class ArrayKind : std::uint8_t {
  Objects = 0,   // every item is an object
  Strings = 1,   // every item is a string
  Numbers = 2,   // every item is a number
  Booleans = 3,  // every item is a boolean
  Arrays = 4,    // every item is an array
  Mixed = 5,     // two or more kinds, or any null
  Empty = 6,     // no items
};

ArrayKind classify_array(std::span<const json::Value> items);

}  // namespace brevault_port::transforms::smart_crusher
