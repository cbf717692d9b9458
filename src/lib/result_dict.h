// Builds the result dictionaries of the entry points: keys are added in the
// order callers list them, and a failed write of a key is a fatal internal
// error (it can only mean the interpreter is out of memory or broken).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brevault_port/compress/transformer_runs.h"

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
  // `value` itself (a borrowed reference), not a copy.
  ResultDict& object(const char* key, PyObject* value);
  ResultDict& text_list(const char* key, std::span<const std::string> values);
  // One key per counter, in the counters' order.
  ResultDict& counters(std::span<const brevault_port::compress::Counter> counters);

  // Hands the dictionary to the caller.
  PyObject* release();

 private:
  void put(const char* key, PyObject* value);
  PyObject* dict_;
};

}  // namespace tolvane_native
