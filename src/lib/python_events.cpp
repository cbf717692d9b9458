/*
 * Implements the diagnostics sink that hands a compressor's events to Python's logging module.
 * Each call takes the interpreter lock and gets the logger whose name is the event's target with
 * "::" turned into ".". It then either asks isEnabledFor, or calls log with the message, each
 * field appended as text and the fields again in the extra dict. Ref owns each temporary reference
 * so every early exit releases it, and both members clear any Python error before returning.
 */
#include "lib/python_events.h"

#include <string>
#include <type_traits>

#include "lib/gil.h"
#include "lib/python.h"

namespace tolvane_native {

namespace {

using brevault_port::diagnostics::Field;
using brevault_port::diagnostics::Level;

// Owned reference that is released on every path.
struct Ref {
  PyObject* object;
  explicit Ref(PyObject* o) : object(o) {}
  ~Ref() { Py_XDECREF(object); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  explicit operator bool() const { return object != nullptr; }
};

std::string logger_name(std::string_view target) {
  std::string name;
  name.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Each "::" becomes one dot and the second colon is skipped, e.g. "a::b" gives "a.b"; a lone
    // ":" is copied as it is.
    if (target.compare(i, 2, "::") == 0) {
      name += '.';
      ++i;
    } else {
      name += target[i];
    }
  }
  return name;
}

// Debug maps to 10 (logging.DEBUG) and every other level to 20 (logging.INFO).
long logging_level(Level level) { return level == Level::Debug ? 10 : 20; }

// The logging module from sys.modules when it is there (a dictionary
// lookup), imported otherwise: a full import statement costs tens of
// microseconds even for a module already loaded, and this runs on every call.
PyObject* logging_module() {
  Ref name(PyUnicode_FromString("logging"));
  if (!name) return nullptr;
  // PyImport_GetModule returns a new reference, or nullptr with no error when the module is not
  // loaded yet, so only an error set here stops the import.
  if (PyObject* loaded = PyImport_GetModule(name.object)) return loaded;
  if (PyErr_Occurred()) return nullptr;
  return PyImport_Import(name.object);
}

PyObject* get_logger(std::string_view target) {
  Ref logging(logging_module());
  if (!logging) return nullptr;
  const std::string name = logger_name(target);
  return PyObject_CallMethod(logging.object, "getLogger", "s#", name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* field_value(const Field& field) {
  return std::visit(
      [](const auto& value) -> PyObject* {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
        } else if constexpr (std::is_same_v<T, bool>) {
          return PyBool_FromLong(value ? 1 : 0);
        } else if constexpr (std::is_same_v<T, double>) {
          return PyFloat_FromDouble(value);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return PyLong_FromUnsignedLongLong(value);
        } else {
          return PyLong_FromLongLong(value);
        }
      },
      field.value);
}

PyObject* extra_dict(std::span<const Field> fields) {
  Ref extra(PyDict_New());
  if (!extra) return nullptr;
  for (const Field& field : fields) {
    Ref value(field_value(field));
    const std::string name(field.name);
    // A failed conversion or insertion returns nullptr with the error set, and extra's Ref
    // releases the partly filled dictionary. A repeated field name keeps the later value.
    if (!value || PyDict_SetItemString(extra.object, name.c_str(), value.object) != 0) return nullptr;
  }
  // The extra reference survives Ref's decrement, leaving the caller one owned reference.
  Py_INCREF(extra.object);
  return extra.object;
}

std::string message_with_fields(std::string_view message, std::span<const Field> fields) {
  std::string text(message);
  for (const Field& field : fields) {
    text += ' ';
    text += brevault_port::diagnostics::format_field(field);
  }
  return text;
}

}  // namespace

// Both members run inside work that released the interpreter lock, so they
// take it back before touching Python.
bool PythonLoggingSink::enabled(std::string_view target, Level level) const {
  const GilHeld gil;
  Ref logger(get_logger(target));
  Ref answer(logger ? PyObject_CallMethod(logger.object, "isEnabledFor", "l", logging_level(level)) : nullptr);
  // PyObject_IsTrue gives -1 on error. A missing logger or answer counts as 0, and its pending
  // error is caught just below.
  const int enabled = answer ? PyObject_IsTrue(answer.object) : 0;
  // A broken logging setup must not break the call that reports to it.
  if (enabled < 0 || PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return enabled == 1;
}

void PythonLoggingSink::emit(std::string_view target, Level level, std::string_view message,
                             std::span<const Field> fields) const {
  const GilHeld gil;
  Ref logger(get_logger(target));
  // Nothing is logged unless both the logger and the extra dict were built.
  Ref extra(logger ? extra_dict(fields) : nullptr);
  if (extra) {
    const std::string text = message_with_fields(message, fields);
    Ref log_method(PyObject_GetAttrString(logger.object, "log"));
    Ref args(Py_BuildValue("(ls#)", logging_level(level), text.data(), static_cast<Py_ssize_t>(text.size())));
    Ref kwargs(Py_BuildValue("{sO}", "extra", extra.object));
    if (log_method && args && kwargs) {
      // The call's return value is not used; Ref releases it.
      Ref result(PyObject_Call(log_method.object, args.object, kwargs.object));
    }
  }
  if (PyErr_Occurred()) PyErr_Clear();
}

}  // namespace tolvane_native
