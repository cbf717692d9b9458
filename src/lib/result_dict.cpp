/*
 * Fills one Python dict through chained setters, each of which turns a C++ value into a new Python
 * object and passes it to put. put stores it and drops the setter's reference, so the dict holds
 * the only one. A failed object creation throws PythonErrorSet with its exception still set.
 * release hands the dict over; until then the destructor frees it, including a half-built dict
 * left behind by a throw.
 */
#include "lib/result_dict.h"

#include <string>
#include <type_traits>

#include "brevault_port/diagnostics/fatal.h"

namespace tolvane_native {

ResultDict::ResultDict() : dict_(PyDict_New()) {
  if (dict_ == nullptr) throw PythonErrorSet{};
}

ResultDict::~ResultDict() { Py_XDECREF(dict_); }

// Takes ownership of a new reference. PyDict_SetItemString adds its own reference, so the one
// passed in is dropped whether or not the write succeeds. A null value means the object's creation
// failed and left its exception set.
void ResultDict::put(const char* key, PyObject* value) {
  if (value == nullptr) throw PythonErrorSet{};
  const int status = PyDict_SetItemString(dict_, key, value);
  Py_DECREF(value);
  if (status != 0) {
    PyErr_Clear();
    brevault_port::diagnostics::fatal(std::string("dict write failed for key '") + key + "'");
  }
}

ResultDict& ResultDict::text(const char* key, std::string_view value) {
  put(key, PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
  return *this;
}

ResultDict& ResultDict::count(const char* key, std::uint64_t value) {
  put(key, PyLong_FromUnsignedLongLong(value));
  return *this;
}

ResultDict& ResultDict::signed_count(const char* key, std::int64_t value) {
  put(key, PyLong_FromLongLong(value));
  return *this;
}

ResultDict& ResultDict::real(const char* key, double value) {
  put(key, PyFloat_FromDouble(value));
  return *this;
}

ResultDict& ResultDict::boolean(const char* key, bool value) {
  put(key, PyBool_FromLong(value ? 1 : 0));
  return *this;
}

ResultDict& ResultDict::object(const char* key, PyObject* value) {
  // put consumes a reference, so one is added here and the caller's borrowed reference stays with
  // the caller.
  Py_INCREF(value);
  put(key, value);
  return *this;
}

ResultDict& ResultDict::text_or_input(const char* key, std::string_view value, const InputText& input) {
  // The same bytes when they are the input's own view, without comparing them.
  const bool unchanged =
      value.size() == input.utf8.size() && (value.data() == input.utf8.data() || value == input.utf8);
  if (unchanged && PyUnicode_CheckExact(input.object)) return object(key, input.object);
  return text(key, value);
}

ResultDict& ResultDict::text_list(const char* key, std::span<const std::string> values) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
  if (list == nullptr) throw PythonErrorSet{};
  // PyList_New leaves every slot empty. If an item fails, dropping the list releases the items
  // already stored and skips the empty slots.
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* item = PyUnicode_FromStringAndSize(values[i].data(), static_cast<Py_ssize_t>(values[i].size()));
    if (item == nullptr) {
      Py_DECREF(list);
      throw PythonErrorSet{};
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), item);  // steals the item
  }
  put(key, list);
  return *this;
}

ResultDict& ResultDict::counters(std::span<const brevault_port::compress::Counter> counters) {
  for (const brevault_port::compress::Counter& counter : counters) {
    const std::string key(counter.name);
    // Every alternative other than the two integer types and bool goes to text, so each such
    // alternative must convert to std::string_view.
    std::visit(
        [&](const auto& value) {
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::uint64_t>) {
            count(key.c_str(), value);
          } else if constexpr (std::is_same_v<Value, std::int64_t>) {
            signed_count(key.c_str(), value);
          } else if constexpr (std::is_same_v<Value, bool>) {
            boolean(key.c_str(), value);
          } else {
            text(key.c_str(), value);
          }
        },
        counter.value);
  }
  return *this;
}

// Clearing dict_ turns the destructor's Py_XDECREF into a no-op, so the caller now owns the single
// reference.
PyObject* ResultDict::release() {
  PyObject* dict = dict_;
  dict_ = nullptr;
  return dict;
}

}  // namespace tolvane_native
