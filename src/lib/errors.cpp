/*
 * Holds the module's two exception types and turns the C++ exception being handled into a Python
 * error. The exception is rethrown and matched from most to least specific: a database error
 * becomes StoreError, std::bad_alloc becomes MemoryError, any other exception becomes
 * InternalError, and a PythonErrorSet keeps the error already set. The fault switch used by the
 * tests is read from the environment once and kept for the process.
 */
#include "lib/errors.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "brevault_port/diagnostics/fatal.h"
#include "brevault_port/sqlite/error.h"
#include "lib/result_dict.h"

namespace tolvane_native {

namespace {

// Created once at module initialisation and kept for the life of the
// process, like the module object itself.
PyObject* internal_error_type = nullptr;
PyObject* store_error_type = nullptr;

bool add_exception_type(PyObject* module, PyObject*& type, const char* name, const char* qualified_name,
                        const char* doc, PyObject* base) {
  // A type made by an earlier call is kept and reused rather than made again.
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc(qualified_name, doc, base, nullptr);
    if (type == nullptr) return false;
  }
  // PyModule_AddObject steals a reference only when it succeeds. This increment is that reference,
  // so the static pointer keeps its own; on failure the reference is given back.
  Py_INCREF(type);
  if (PyModule_AddObject(module, name, type) != 0) {
    Py_DECREF(type);
    return false;
  }
  return true;
}

// StoreError(errno, message) when the operating system gave a reason,
// StoreError(message) otherwise; the message names the file.
void set_store_error(const brevault_port::sqlite::DatabaseError& error) {
  PyObject* arguments = error.system_errno() != 0 ? Py_BuildValue("(is)", error.system_errno(), error.what())
                                                  : Py_BuildValue("(s)", error.what());
  // If building the tuple fails, Py_BuildValue has already set its own error, and that error is
  // left in place.
  if (arguments == nullptr) return;
  PyErr_SetObject(store_error_type, arguments);
  Py_DECREF(arguments);
}

enum class InjectedFault { None, Fatal, Memory, Foreign };

InjectedFault read_injected_fault() {
  const char* setting = std::getenv("TOLVANE_NATIVE_INJECT_FAULT");
  const std::string_view name = setting == nullptr ? "" : setting;
  if (name == "fatal") return InjectedFault::Fatal;
  if (name == "memory") return InjectedFault::Memory;
  if (name == "foreign") return InjectedFault::Foreign;
  return InjectedFault::None;
}

}  // namespace

void throw_injected_fault() {
  // A function-local static, so the variable is read once, at the first call; later changes to the
  // environment are ignored.
  static const InjectedFault fault = read_injected_fault();
  switch (fault) {
    case InjectedFault::None:
      return;
    case InjectedFault::Fatal:
      brevault_port::diagnostics::fatal("injected fault");
    case InjectedFault::Memory:
      throw std::bad_alloc();
    case InjectedFault::Foreign:
      throw 42;
  }
}

bool add_error_types(PyObject* module) {
  return add_exception_type(module, internal_error_type, "InternalError",
                            "tolvane_tool_compress_core._native.InternalError",
                            "A fatal internal error: an invariant of the extension itself failed.",
                            PyExc_BaseException) &&
         add_exception_type(module, store_error_type, "StoreError", "tolvane_tool_compress_core.StoreError",
                            "A store's file cannot be opened or used: missing or read-only folder, not an SQLite "
                            "database or corrupt, locked by another writer past the wait, disk full, closed. The "
                            "message names the file; errno is set when the operating system gave the reason.",
                            PyExc_OSError);
}

void set_error_from_current_exception() {
  try {
    // Rethrows the exception being handled, so this may be called only from inside a catch block.
    throw;
  } catch (const PythonErrorSet&) {
    // The Python error is already set.
  } catch (const brevault_port::sqlite::DatabaseError& error) {
    set_store_error(error);
  } catch (const std::bad_alloc&) {
    // This catch comes before std::exception, from which std::bad_alloc derives, so it maps to
    // MemoryError rather than InternalError.
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(internal_error_type, error.what());
  } catch (...) {
    PyErr_SetString(internal_error_type, "unknown internal error");
  }
}

}  // namespace tolvane_native
