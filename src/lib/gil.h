// The global interpreter lock around C++ work: the work runs with the lock
// released so that other Python threads go on meanwhile, and anything that
// touches Python during it takes the lock back first.
#pragma once

#include <span>

#include "lib/python.h"

namespace tolvane_native {

// Runs `body` with the lock released and returns what it returns. The lock
// is taken back before the result or an exception leaves, so a C++
// exception is turned into a Python error with the lock held. The body must
// not touch Python objects except under a `GilHeld`.
template <typename Body>
auto without_gil(Body&& body) {
  struct Reacquire {
    PyThreadState* state;
    ~Reacquire() { PyEval_RestoreThread(state); }
  } reacquire{PyEval_SaveThread()};
  return body();
}

// Holds the lock for its lifetime, whether or not the thread held it
// before: used by code that may run inside `without_gil`.
class GilHeld {
 public:
  GilHeld() : state_(PyGILState_Ensure()) {}
  ~GilHeld() { PyGILState_Release(state_); }
  GilHeld(const GilHeld&) = delete;
  GilHeld& operator=(const GilHeld&) = delete;

 private:
  PyGILState_STATE state_;
};

// Strong references to a call's arguments (null slots are skipped) for its
// whole duration: the UTF-8 views and store handles taken from them must
// stay valid while the lock is released. Created and destroyed with the
// lock held.
class HeldArguments {
 public:
  explicit HeldArguments(std::span<PyObject* const> arguments) : arguments_(arguments) {
    for (PyObject* argument : arguments_) Py_XINCREF(argument);
  }
  ~HeldArguments() {
    for (PyObject* argument : arguments_) Py_XDECREF(argument);
  }
  HeldArguments(const HeldArguments&) = delete;
  HeldArguments& operator=(const HeldArguments&) = delete;

 private:
  std::span<PyObject* const> arguments_;
};

}  // namespace tolvane_native
