/*
 * Binds a fast-call argument vector to a signature's parameter slots, converts bound objects into
 * C++ values, and raises TypeErrors worded like CPython's. bind_arguments fills slots by position,
 * then by keyword, then checks that the first parameter is present. Each converter then reads one
 * slot and leaves its output unchanged when the slot is empty. A TypeError raised during
 * conversion is rewrapped so that its message names the parameter, with the first error chained as
 * its cause.
 */
#include "lib/arguments.h"

#include <string>

#include "brevault_port/text/unicode.h"

namespace tolvane_native {

namespace {

// "1 positional argument", "3 positional arguments".
std::string plural(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A `positional` of 0 lets every parameter be given by position.
std::size_t positional_limit(const Signature& signature) {
  return signature.positional != 0 ? signature.positional : signature.parameters.size();
}

std::string too_many_positional_message(const Signature& signature, Py_ssize_t given) {
  const std::size_t accepted = positional_limit(signature);
  std::string message = std::string(signature.function) + "() takes ";
  // With 3 accepted and 4 given: "f() takes from 1 to 3 positional arguments but 4 were given";
  // with 1 accepted: "f() takes 1 positional argument but 2 were given".
  message += accepted == 1 ? plural(1, "positional argument")
                           : "from 1 to " + plural(accepted, "positional argument");
  message += " but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
  return message;
}

// Index of the parameter called `name`, or -1.
Py_ssize_t parameter_index(const Signature& signature, PyObject* name) {
  // Linear scan against the ASCII names; the first equal name wins.
  for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(name, signature.parameters[i]) == 0) return static_cast<Py_ssize_t>(i);
  }
  return -1;
}

bool fail_with_keyword(const Signature& signature, const char* problem, PyObject* name) {
  // %U formats the keyword's name object itself.
  PyErr_Format(PyExc_TypeError, "%s() %s '%U'", signature.function, problem, name);
  return false;
}

// Sets `TypeError("argument '<parameter>': <message of the current error>")`
// with the current error as its cause.
void rewrap_as_argument_error(const char* parameter) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalizing turns the fetched value into an exception instance, which the calls below need.
  PyErr_NormalizeException(&type, &value, &traceback);
  // The traceback is put on the exception itself before the separate reference is dropped.
  if (traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  // %S uses str() of the first error, giving "argument 'query': <its message>".
  PyObject* message = PyUnicode_FromFormat("argument '%s': %S", parameter, value);
  PyObject* wrapped = message == nullptr ? nullptr : PyObject_CallFunctionObjArgs(PyExc_TypeError, message, nullptr);
  Py_XDECREF(message);
  // If building the message or the new error fails, that failure's error is left set and the first
  // error is released.
  if (wrapped == nullptr) {
    Py_DECREF(value);
    return;
  }
  // SetContext and SetCause each steal a reference, so the fetched one covers one call and this
  // one covers the other.
  Py_INCREF(value);
  PyException_SetContext(wrapped, value);  // steals a reference
  PyException_SetCause(wrapped, value);    // steals the other one
  PyErr_SetObject(PyExc_TypeError, wrapped);
  Py_DECREF(wrapped);
}

bool fail_conversion(const char* parameter) {
  // Only TypeErrors are rewrapped; others, such as an OverflowError for a negative count, pass
  // through unchanged.
  if (PyErr_ExceptionMatches(PyExc_TypeError)) rewrap_as_argument_error(parameter);
  return false;
}

}  // namespace

// `bound` must come in filled with nullptr: a slot is only ever written, never cleared, and a
// non-null slot counts as already given.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::span<PyObject*> bound) {
  if (nargs > static_cast<Py_ssize_t>(positional_limit(signature))) {
    PyErr_SetString(PyExc_TypeError, too_many_positional_message(signature, nargs).c_str());
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) bound[static_cast<std::size_t>(i)] = args[i];

  // Keyword values follow the positional ones in `args`, so keyword k's value is args[nargs + k].
  const Py_ssize_t keyword_count = kwnames == nullptr ? 0 : PyTuple_Size(kwnames);
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* name = PyTuple_GetItem(kwnames, k);
    const Py_ssize_t index = parameter_index(signature, name);
    if (index < 0) return fail_with_keyword(signature, "got an unexpected keyword argument", name);
    PyObject*& slot = bound[static_cast<std::size_t>(index)];
    // The slot was already filled, either by position or by an earlier keyword.
    if (slot != nullptr) return fail_with_keyword(signature, "got multiple values for argument", name);
    slot = args[nargs + k];
  }

  // Only the first parameter is required; the others keep their defaults when absent.
  if (bound[0] == nullptr) {
    PyErr_Format(PyExc_TypeError, "%s() missing 1 required positional argument: '%s'", signature.function,
                 signature.parameters[0]);
    return false;
  }
  return true;
}

std::string type_name(PyObject* value) {
  PyObject* name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__");
  std::string text = "object";
  if (name != nullptr && PyUnicode_Check(name)) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size)) text.assign(utf8, static_cast<std::size_t>(size));
  }
  Py_XDECREF(name);
  // Clears any error from the attribute lookup or from the UTF-8 conversion, so the caller can
  // raise its own.
  PyErr_Clear();
  return text;
}

bool convert_text(const char* parameter, PyObject* value, std::string_view& out) {
  if (value == nullptr) return true;
  if (!PyUnicode_Check(value)) {
    // A TypeError, so fail_conversion prefixes it with the parameter name.
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyString'", type_name(value).c_str());
    return fail_conversion(parameter);
  }
  Py_ssize_t size = 0;
  // The UTF-8 form is cached on the string object, which the caller keeps
  // alive for the whole call, so the view needs no copy.
  const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
  if (utf8 == nullptr) return fail_conversion(parameter);
  out = std::string_view(utf8, static_cast<std::size_t>(size));
  return true;
}

bool convert_text_or_utf8(const char* parameter, PyObject* value, std::string_view& out) {
  // A null slot and every non-bytes value go through the str path, which keeps `out` unchanged for
  // a null slot.
  if (value == nullptr || !PyBytes_Check(value)) return convert_text(parameter, value, out);
  char* data = nullptr;
  Py_ssize_t size = 0;
  // On failure Python's own error stays set.
  if (PyBytes_AsStringAndSize(value, &data, &size) != 0) return false;
  const std::string_view bytes(data, static_cast<std::size_t>(size));
  // first_invalid_utf8 gives npos when every byte is valid.
  if (const std::size_t invalid = brevault_port::text::first_invalid_utf8(bytes); invalid != std::string_view::npos) {
    // The error bytes.decode("utf-8") would raise, so that callers can
    // treat both alike.
    const std::string reason = "invalid UTF-8 in argument '" + std::string(parameter) + "'";
    const auto start = static_cast<Py_ssize_t>(invalid);
    // The error covers the one byte at `start` and carries the whole buffer, as a decode error
    // would.
    PyObject* error = PyUnicodeDecodeError_Create("utf-8", data, size, start, start + 1, reason.c_str());
    if (error != nullptr) {
      PyErr_SetObject(PyExc_UnicodeDecodeError, error);
      Py_DECREF(error);
    }
    return false;
  }
  // A view into the bytes object's buffer, valid while the caller holds the object.
  out = bytes;
  return true;
}

bool convert_optional_text(const char* parameter, PyObject* value, std::optional<std::string_view>& out) {
  // None counts as not given, so `out` keeps what it already held.
  if (value == nullptr || value == Py_None) return true;
  std::string_view text;
  if (!convert_text(parameter, value, text)) return false;
  out = text;
  return true;
}

bool convert_count(const char* parameter, PyObject* value, std::uint64_t& out) {
  if (value == nullptr) return true;
  // PyNumber_Index accepts ints and objects with __index__; a float raises a TypeError, which gets
  // rewrapped.
  PyObject* index = PyNumber_Index(value);
  if (index == nullptr) return fail_conversion(parameter);
  const unsigned long long count = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  // The maximum value equals (unsigned long long)-1, so only a set error marks failure; negative
  // or too-large ints raise OverflowError.
  if (count == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fail_conversion(parameter);
  out = count;
  return true;
}

bool convert_real(const char* parameter, PyObject* value, double& out) {
  if (value == nullptr) return true;
  const double real = PyFloat_AsDouble(value);
  // -1.0 is a valid result too, so only a set error marks failure.
  if (real == -1.0 && PyErr_Occurred()) return fail_conversion(parameter);
  out = real;
  return true;
}

}  // namespace tolvane_native
