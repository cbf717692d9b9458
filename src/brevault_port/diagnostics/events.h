// Structured event facade: an event has a target, a level, a message and
// named fields in a fixed order. Transformers receive an `EventSink` (or none)
// through their configuration; the Python module supplies one that forwards
// to the standard `logging` package. Fields are only built when the sink is
// enabled for the event's target and level, so a disabled event costs one
// check.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevault_port::diagnostics {

enum class Level : std::uint8_t { Debug, Info };

using FieldValue = std::variant<std::string, std::uint64_t, std::int64_t, double, bool>;

struct Field {
  std::string_view name;
  FieldValue value;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual bool enabled(std::string_view target, Level level) const = 0;
  virtual void emit(std::string_view target, Level level, std::string_view message,
                    std::span<const Field> fields) const = 0;
};

// Emits one event when `sink` is present and enabled; `make_fields` (a
// callable returning std::vector<Field>) runs only in that case.
template <typename MakeFields>
void emit_event(const EventSink* sink, std::string_view target, Level level, std::string_view message,
                MakeFields&& make_fields) {
  if (sink == nullptr || !sink->enabled(target, level)) return;
  const std::vector<Field> fields = make_fields();
  sink->emit(target, level, message, fields);
}

// "name=value" text of one field, as appended to human-readable messages.
std::string format_field(const Field& field);

}  // namespace brevault_port::diagnostics
