// The observer `crush_json` installs: one debug-level structured event per
// crushed document.
#pragma once

#include "brevault_port/diagnostics/events.h"
#include "brevault_port/transforms/smart_crusher/traits.h"

namespace brevault_port::transforms::smart_crusher {

inline constexpr std::string_view kCrushEventTarget = "brevault::smart_crusher";
inline constexpr std::string_view kCrushEventMessage = "smart_crusher.crush emitted";

// Reports each document's strategy, sizes, time and whether it changed to
// `sink` (none: the observer does nothing). Nothing is built unless the sink
// is enabled for debug events of the crusher's target.
class TracingObserver final : public Observer {
 public:
  explicit TracingObserver(const diagnostics::EventSink* sink) : sink_(sink) {}
  std::string name() const override;  // "tracing"
  void on_event(const CrushEvent& event) const override;

 private:
  const diagnostics::EventSink* sink_;
};

}  // namespace brevault_port::transforms::smart_crusher
