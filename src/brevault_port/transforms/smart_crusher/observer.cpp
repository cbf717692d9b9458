/*
 * Reports each crushed document as one debug-level structured event on the observer's sink, with
 * the strategy, input and output sizes, elapsed nanoseconds and whether the document changed.
 */
#include "brevault_port/transforms/smart_crusher/observer.h"

#include <vector>

namespace brevault_port::transforms::smart_crusher {

std::string TracingObserver::name() const { return "tracing"; }

void TracingObserver::on_event(const CrushEvent& event) const {
  // The fields come from a callback rather than being passed directly, so `emit_event` alone
  // decides whether the list is ever built.
  diagnostics::emit_event(sink_, kCrushEventTarget, diagnostics::Level::Debug, kCrushEventMessage, [&] {
    return std::vector<diagnostics::Field>{
        {"strategy", event.strategy},
        {"input_bytes", event.input_bytes},
        {"output_bytes", event.output_bytes},
        {"elapsed_ns", event.elapsed_ns},
        {"was_modified", event.was_modified},
    };
  });
}

}  // namespace brevault_port::transforms::smart_crusher
