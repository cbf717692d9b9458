// Translation of C++ failures into Python exceptions at the module boundary.
#pragma once

#include "lib/python.h"

namespace tolvane_native {

// Creates the module's exception types and adds them to it:
// `InternalError` for fatal internal errors (derived from BaseException, so
// that `except Exception` does not swallow a broken invariant) and
// `StoreError` (an OSError) for a store's file that cannot be used.
bool add_error_types(PyObject* module);

// Runs `body` (returning a new reference or nullptr with an error set) and
// turns any C++ exception it throws into the matching Python exception.
template <typename Body>
PyObject* call_guarded(Body&& body);

void set_error_from_current_exception();

// For the tests of the mapping above: when the environment variable
// TOLVANE_NATIVE_INJECT_FAULT was "fatal", "memory" or "foreign" at the first
// guarded call, every guarded call throws a broken-invariant error, a
// std::bad_alloc or an exception of no standard type instead of running.
// Unset (always, outside those tests) it does nothing.
void throw_injected_fault();

template <typename Body>
PyObject* call_guarded(Body&& body) {
  try {
    throw_injected_fault();
    return body();
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

}  // namespace tolvane_native
