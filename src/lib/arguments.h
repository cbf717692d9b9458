// Binding and conversion of the entry points' arguments. Binding follows the
// rules of a Python function whose first parameters are positional-or-keyword
// and the rest keyword-only, and of which only the first is required;
// messages follow CPython's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/python.h"

namespace tolvane_native {

struct Signature {
  const char* function;
  std::span<const char* const> parameters;  // the first one is required
  // How many of the parameters, from the first, can be given by position;
  // the rest are keyword-only. All of them when 0.
  std::size_t positional = 0;
};

// Fills `bound` (one slot per parameter, nullptr when not given) from a
// fast-call argument vector. Returns false with a TypeError set on failure.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::span<PyObject*> bound);

// Each converter leaves `out` untouched when `value` is nullptr (the
// parameter was not given, so its default stays), and returns false with
// the Python error set when the value cannot be converted.
bool convert_text(const char* parameter, PyObject* value, std::string_view& out);
// Text given as str, or as bytes that hold UTF-8 (else UnicodeDecodeError
// at the first byte that begins no character), read where they are: no copy.
bool convert_text_or_utf8(const char* parameter, PyObject* value, std::string_view& out);
bool convert_optional_text(const char* parameter, PyObject* value, std::optional<std::string_view>& out);
bool convert_count(const char* parameter, PyObject* value, std::uint64_t& out);
bool convert_real(const char* parameter, PyObject* value, double& out);

// The name of the value's type, for messages ("object" if it has none).
std::string type_name(PyObject* value);

}  // namespace tolvane_native
