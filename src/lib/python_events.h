// Forwards structured events to Python's standard `logging` package: the
// logger is named after the event's target with "::" replaced by ".", the
// fields go into the record's `extra` and are appended to the message as
// name=value. Nothing is built when the logger is not enabled for the level.
#pragma once

#include "brevault_port/diagnostics/events.h"

namespace tolvane_native {

class PythonLoggingSink final : public brevault_port::diagnostics::EventSink {
 public:
  bool enabled(std::string_view target, brevault_port::diagnostics::Level level) const override;
  void emit(std::string_view target, brevault_port::diagnostics::Level level, std::string_view message,
            std::span<const brevault_port::diagnostics::Field> fields) const override;
};

}  // namespace tolvane_native
