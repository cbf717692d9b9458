/*
 * Assembles a SmartCrusher from parts set through chained setters, each of which returns *this.
 * config, anchor_config, compaction, scorer and store replace any earlier value, while constraint
 * and observer append in call order. build() is rvalue-qualified, so it is called on a moved
 * builder and hands all collected parts to the SmartCrusher constructor. build_document_crusher
 * wires up a fixed default pipeline this way.
 */
#include "brevault_port/transforms/smart_crusher/builder.h"

#include <utility>

#include "brevault_port/relevance/bm25.h"
#include "brevault_port/transforms/smart_crusher/compaction/formatter.h"
#include "brevault_port/transforms/smart_crusher/constraints.h"
#include "brevault_port/transforms/smart_crusher/observer.h"

namespace brevault_port::transforms::smart_crusher {

SmartCrusherBuilder& SmartCrusherBuilder::config(SmartCrusherConfig config) {
  config_ = config;
  return *this;
}

SmartCrusherBuilder& SmartCrusherBuilder::anchor_config(anchor_selector::AnchorConfig config) {
  anchor_config_ = std::move(config);
  return *this;
}

// Constraints accumulate rather than replace, so calling this twice registers both.
SmartCrusherBuilder& SmartCrusherBuilder::constraint(std::unique_ptr<Constraint> constraint) {
  constraints_.push_back(std::move(constraint));
  return *this;
}

SmartCrusherBuilder& SmartCrusherBuilder::observer(std::unique_ptr<Observer> observer) {
  observers_.push_back(std::move(observer));
  return *this;
}

SmartCrusherBuilder& SmartCrusherBuilder::compaction(compaction::CompactionStage stage) {
  compaction_ = std::move(stage);
  return *this;
}

SmartCrusherBuilder& SmartCrusherBuilder::scorer(std::shared_ptr<const relevance::RelevanceScorer> scorer) {
  scorer_ = std::move(scorer);
  return *this;
}

SmartCrusherBuilder& SmartCrusherBuilder::store(std::shared_ptr<ccr::CcrStore> store) {
  store_ = std::move(store);
  return *this;
}

SmartCrusher SmartCrusherBuilder::build() && {
  // If anchor_config was never called, a default-constructed AnchorConfig is used.
  return SmartCrusher(anchor_selector::AnchorSelector(std::move(anchor_config_).value_or(anchor_selector::AnchorConfig{})),
                      std::move(constraints_), std::move(observers_), config_, std::move(compaction_),
                      std::move(scorer_), std::move(store_));
}

SmartCrusher build_document_crusher(const diagnostics::EventSink* event_sink, std::shared_ptr<ccr::CcrStore> store,
                                    SmartCrusherConfig config) {
  SmartCrusherBuilder builder;
  // The default pipeline keeps error and structural-outlier items, traces to event_sink, formats
  // with a CSV schema that hides dropped items, and scores with BM25.
  builder.config(config)
      .constraint(std::make_unique<KeepErrorsConstraint>())
      .constraint(std::make_unique<KeepStructuralOutliersConstraint>())
      .observer(std::make_unique<TracingObserver>(event_sink))
      .compaction(compaction::CompactionStage(std::make_unique<compaction::CsvSchemaFormatter>(/*show_dropped=*/false),
                                              compaction::CompactionConfig{}))
      .scorer(std::make_shared<relevance::BM25Scorer>(1.5, 0.75, 10.0, true))
      .store(std::move(store))
      .anchor_config(anchor_selector::AnchorConfig{});
  // The builder is a named variable, so std::move is required to call the &&-qualified build().
  return std::move(builder).build();
}

}  // namespace brevault_port::transforms::smart_crusher
