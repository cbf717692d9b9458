/*
 * Renders a diagnostic field as name=value text, choosing the rendering by the variant's held
 * type.
 */
#include "brevault_port/diagnostics/events.h"

#include <charconv>
#include <type_traits>

namespace brevault_port::diagnostics {

namespace {

std::string format_double(double value) {
  char buffer[32];
  // to_chars writes the shortest text that reads back as the same double; 32 bytes holds any such
  // form.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string format_field(const Field& field) {
  std::string text(field.name);
  text += '=';
  std::visit(
      [&text](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          text += value;
        } else if constexpr (std::is_same_v<T, bool>) {
          // Words, not to_string's 1 or 0.
          text += value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          text += format_double(value);
        } else {
          // Only the two integer alternatives reach here.
          text += std::to_string(value);
        }
      },
      field.value);
  return text;
}

}  // namespace brevault_port::diagnostics
