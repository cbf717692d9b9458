// The two ways to extend the JSON crusher: constraints name items an array
// must keep, observers hear about every crushed document.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brevault_port/json/value.h"
#include "brevault_port/transforms/smart_crusher/types.h"

namespace brevault_port::transforms::smart_crusher {

// Implementations hold no per-call state and may be shared between threads.
class Constraint {
 public:
  virtual ~Constraint() = default;
  virtual std::string name() const = 0;
  // Positions of `items` that must survive. `item_texts`, when given, holds
  // each item's compact JSON. Positions past the end are ignored by callers.
  virtual std::vector<std::size_t> must_keep(std::span<const json::Value> items,
                                             std::optional<std::span<const std::string>> item_texts) const = 0;
};

class Observer {
 public:
  virtual ~Observer() = default;
  virtual std::string name() const = 0;
  // Called once per document, after its output is known.
  virtual void on_event(const CrushEvent& event) const = 0;
};

}  // namespace brevault_port::transforms::smart_crusher
