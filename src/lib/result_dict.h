// Builds the result dictionaries of the entry points: keys are added in the
// order callers list them, and a failed write of a key is a fatal internal
// error (it can only mean the interpreter is out of memory or broken).
#pragma once

#include <cstdint>
#include <string_view>

#include "lib/python.h"

namespace tolvane_native {

// Thrown when a Python API call failed and left its exception set; the
// entry point returns nullptr so that the exception reaches the caller.
struct PythonErrorSet {};

class ResultDict {
 public:
  ResultDict();
  ~ResultDict();
  ResultDict(const ResultDict&) = delete;
  ResultDict& operator=(const ResultDict&) = delete;

  ResultDict& text(const char* key, std::string_view value);
  ResultDict& count(const char* key, std::uint64_t value);
  ResultDict& signed_count(const char* key, std::int64_t value);
  ResultDict& real(const char* key, double value);
  ResultDict& boolean(const char* key, bool value);

  // Hands the dictionary to the caller.
  PyObject* release();

 private:
  void put(const char* key, PyObject* value);
  PyObject* dict_;
};

}  // namespace tolvane_native
