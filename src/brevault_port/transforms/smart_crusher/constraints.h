// The keep constraints `crush_json` installs: items reporting an error and
// items whose shape or status differs from the rest always survive.
#pragma once

#include "brevault_port/transforms/smart_crusher/traits.h"

namespace brevault_port::transforms::smart_crusher {

// Object items whose text mentions an error keyword.
class KeepErrorsConstraint final : public Constraint {
 public:
  std::string name() const override;  // "keep_errors"
  std::vector<std::size_t> must_keep(std::span<const json::Value> items,
                                     std::optional<std::span<const std::string>> item_texts) const override;
};

// Object items with a rare field or a rare value in a status-like field.
class KeepStructuralOutliersConstraint final : public Constraint {
 public:
  std::string name() const override;  // "keep_structural_outliers"
  std::vector<std::size_t> must_keep(std::span<const json::Value> items,
                                     std::optional<std::span<const std::string>> item_texts) const override;
};

}  // namespace brevault_port::transforms::smart_crusher
