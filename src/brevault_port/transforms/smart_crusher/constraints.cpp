/*
 * Binds the two keep constraints to the outlier detectors. The errors constraint passes both the
 * items and their precomputed texts to the error detector. The structural constraint ignores the
 * texts and looks at the items alone.
 */
#include "brevault_port/transforms/smart_crusher/constraints.h"

#include "brevault_port/transforms/smart_crusher/outliers.h"

namespace brevault_port::transforms::smart_crusher {

std::string KeepErrorsConstraint::name() const { return "keep_errors"; }

std::vector<std::size_t> KeepErrorsConstraint::must_keep(
    std::span<const json::Value> items, std::optional<std::span<const std::string>> item_texts) const {
  return detect_error_items_for_preservation(items, item_texts);
}

std::string KeepStructuralOutliersConstraint::name() const { return "keep_structural_outliers"; }

std::vector<std::size_t> KeepStructuralOutliersConstraint::must_keep(
    std::span<const json::Value> items, std::optional<std::span<const std::string>> /*item_texts*/) const {
  return detect_structural_outliers(items);
}

}  // namespace brevault_port::transforms::smart_crusher
