// The run ledger's entry points, used by the command-line tool's `run`
// and `gain` commands.
#pragma once

#include "lib/python.h"

namespace tolvane_native {

// ledger_record(path, command, started_at, duration_seconds, exit_status,
//               content_type, bytes_in, bytes_out, tokens_in, tokens_out)
PyObject* ledger_record(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// ledger_totals(path, since=0.0) -> list of dicts, one per command name
PyObject* ledger_totals(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// command_name(words) -> str: the name runs are grouped by ("git log")
PyObject* command_name(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tolvane_native
