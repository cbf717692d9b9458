// The functions of the module, with fast-call signatures.
#pragma once

#include "lib/python.h"

namespace tolvane_native {

// Each has the METH_FASTCALL | METH_KEYWORDS shape: positional arguments in args[0..nargs),
// keyword values after them, and their names in kwnames (null when there are none). Each returns a
// new reference, or nullptr with a Python exception set.
PyObject* detect_content_type(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* compress_search(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* compress_log(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* compress_diff(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* crush_json(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* compress_code(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* compress(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tolvane_native
