#include "brevault_port/transforms/smart_crusher/compaction/ir.h"

#include <utility>

#include "brevault_port/transforms/smart_crusher/compaction/formatter.h"

namespace brevault_port::transforms::smart_crusher::compaction {

std::string_view Compaction::kind_name() const {
  static constexpr std::string_view kNames[] = {"passthrough", "table", "buckets", "ccr"};
  return kNames[value.index()];
}

// Defined here, where `Formatter` is complete, so that ir.h alone suffices to
// hold and destroy a stage.
CompactionStage::CompactionStage(std::unique_ptr<const Formatter> formatter, CompactionConfig config)
    : formatter_(std::move(formatter)), config_(std::move(config)) {}
CompactionStage::CompactionStage(CompactionStage&&) noexcept = default;
CompactionStage& CompactionStage::operator=(CompactionStage&&) noexcept = default;
CompactionStage::~CompactionStage() = default;

}  // namespace brevault_port::transforms::smart_crusher::compaction
