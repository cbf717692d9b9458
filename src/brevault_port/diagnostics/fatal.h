// Fatal internal errors: a broken invariant of the system itself (a built-in
// pattern that does not compile, a built-in automaton that does not build, a
// result that cannot be written). Never raised for anything a caller passed.
// The module boundary turns it into a Python exception derived from
// BaseException; the process is never aborted.
#pragma once

#include <stdexcept>
#include <string>

namespace brevault_port::diagnostics {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void fatal(const std::string& message);

}  // namespace brevault_port::diagnostics
