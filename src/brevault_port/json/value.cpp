/*
 * Implements linear key lookup and insertion for Object, conversion of any number to a double, and
 * deep equality for Value. Equality checks the kind first, then the contents; objects compare
 * member by member in stored order, so the same members in a different order are unequal.
 */
#include "brevault_port/json/value.h"

#include <algorithm>

namespace brevault_port::json {

// Returns the first member whose key matches, scanning every member when none does.
const Value* Object::find(std::string_view key) const {
  for (const Member& member : members_) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

// An existing key keeps its position and only its value changes.
void Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  push_back_unchecked(std::move(key), std::move(value));
}

void Object::push_back_unchecked(std::string key, Value value) {
  members_.push_back(Member{std::move(key), std::move(value)});
}

double Value::number_as_double() const {
  switch (kind()) {
    // Integers beyond 2^53 round to the nearest double.
    case Kind::Int: return static_cast<double>(as_int());
    case Kind::UInt: return static_cast<double>(as_uint());
    default: return as_double();  // throws std::bad_variant_access for non-numbers
  }
}

namespace {

bool members_equal(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }

bool objects_equal(const Object& a, const Object& b) {
  // The four-iterator overload also returns false when the sizes differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), members_equal);
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::Int: return a.as_int() == b.as_int();
    case Value::Kind::UInt: return a.as_uint() == b.as_uint();
    // Uses double comparison, so 0.0 equals -0.0.
    case Value::Kind::Double: return a.as_double() == b.as_double();
    case Value::Kind::String: return a.as_string() == b.as_string();
    case Value::Kind::Array: return a.as_array() == b.as_array();
    case Value::Kind::Object: return objects_equal(a.as_object(), b.as_object());
  }
  return false;
}

}  // namespace brevault_port::json
