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

// The text a call was given: the Python string and the UTF-8 view of it
// that the C++ work read.
struct InputText {
  PyObject* object;
  std::string_view utf8;
};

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
  // `value` as a new string, or the input string itself (a borrowed
  // reference) when `value` is its text byte for byte and it is a str, not
  // of a subclass: an unchanged text comes back as the very string given,
  // and a copy of it is not decoded while the interpreter lock is held,
  // which for text beyond ASCII costs as much as a short call's C++ work.
  ResultDict& text_or_input(const char* key, std::string_view value, const InputText& input);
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
