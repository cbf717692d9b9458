#include "lib/errors.h"

#include <exception>
#include <new>

#include "brevault_port/diagnostics/fatal.h"
#include "lib/result_dict.h"

namespace tolvane_native {

namespace {

// Created once at module initialisation and kept for the life of the
// process, like the module object itself.
PyObject* internal_error_type = nullptr;

}  // namespace

bool add_internal_error_type(PyObject* module) {
  if (internal_error_type == nullptr) {
    internal_error_type = PyErr_NewExceptionWithDoc(
        "tolvane_tool_compress_core._native.InternalError",
        "A fatal internal error: an invariant of the extension itself failed.", PyExc_BaseException, nullptr);
    if (internal_error_type == nullptr) return false;
  }
  Py_INCREF(internal_error_type);
  if (PyModule_AddObject(module, "InternalError", internal_error_type) != 0) {
    Py_DECREF(internal_error_type);
    return false;
  }
  return true;
}

void set_error_from_current_exception() {
  try {
    throw;
  } catch (const PythonErrorSet&) {
    // The Python error is already set.
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(internal_error_type, error.what());
  } catch (...) {
    PyErr_SetString(internal_error_type, "unknown internal error");
  }
}

}  // namespace tolvane_native
