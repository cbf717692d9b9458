// Assembly of a `SmartCrusher` from its parts.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/diagnostics/events.h"
#include "brevault_port/relevance/base.h"
#include "brevault_port/transforms/anchor_selector/anchor_selector.h"
#include "brevault_port/transforms/smart_crusher/compaction/ir.h"
#include "brevault_port/transforms/smart_crusher/crusher.h"
#include "brevault_port/transforms/smart_crusher/traits.h"
#include "brevault_port/transforms/smart_crusher/types.h"

namespace brevault_port::transforms::smart_crusher {

// Gathers the crusher's parts; used once. Parts not given: the default
// anchor configuration, no constraints, no observers, no compaction stage
// (arrays are never compacted), no scorer (no relevance matching) and no
// store (markers are written, nothing is filed).
class SmartCrusherBuilder {
 public:
  SmartCrusherBuilder& config(SmartCrusherConfig config);
  SmartCrusherBuilder& anchor_config(anchor_selector::AnchorConfig config);
  SmartCrusherBuilder& constraint(std::unique_ptr<Constraint> constraint);
  SmartCrusherBuilder& observer(std::unique_ptr<Observer> observer);
  SmartCrusherBuilder& compaction(compaction::CompactionStage stage);
  SmartCrusherBuilder& scorer(std::shared_ptr<const relevance::RelevanceScorer> scorer);
  SmartCrusherBuilder& store(std::shared_ptr<ccr::CcrStore> store);
  SmartCrusher build() &&;

 private:
  std::vector<std::unique_ptr<Constraint>> constraints_;
  std::vector<std::unique_ptr<Observer>> observers_;
  std::optional<anchor_selector::AnchorConfig> anchor_config_;
  SmartCrusherConfig config_;
  std::optional<compaction::CompactionStage> compaction_;
  std::shared_ptr<const relevance::RelevanceScorer> scorer_;
  std::shared_ptr<ccr::CcrStore> store_;
};

// The crusher of the module's JSON entry points: errors and structural
// outliers kept, arrays of objects compacted to tables where that is
// lossless, BM25 query matching, one tracing event per document to
// `event_sink` (none: no events), and whatever is dropped filed in `store`.
SmartCrusher build_document_crusher(const diagnostics::EventSink* event_sink, std::shared_ptr<ccr::CcrStore> store,
                                    SmartCrusherConfig config = SmartCrusherConfig{});

}  // namespace brevault_port::transforms::smart_crusher
