// Module object and initialisation. The module uses single-phase
// initialisation: one module object per process, returned again on a repeated
// initialisation in the same interpreter and refused in any other.
#include <cstdint>

#include "lib/entry_points.h"
#include "lib/errors.h"
#include "lib/python.h"
#include "lib/run_ledger.h"
#include "lib/stores.h"

namespace tolvane_native {

namespace {

// Builds a method-table entry for a fastcall function. The pointer is cast to PyCFunction only to
// fit the table's field; the METH_FASTCALL | METH_KEYWORDS flags make Python call it with the
// (module, args, nargs, kwnames) signature it really has.
template <auto Function>
constexpr PyMethodDef fast_method(const char* name, const char* doc) {
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(Function)),
                     METH_FASTCALL | METH_KEYWORDS, doc};
}

// Each doc starts with the signature followed by "\n--\n\n", which Python
// exposes as __text_signature__.
PyMethodDef module_methods[] = {
    fast_method<detect_content_type>(
        "detect_content_type",
        "detect_content_type(content)\n--\n\n"
        "Classify text as 'json', 'diff', 'search', 'log' or 'text', with a confidence."),
    fast_method<compress_search>(
        "compress_search",
        "compress_search(content, query=None, max_files=15, max_matches_per_file=5, max_total_matches=30)\n--\n\n"
        "Compress grep-style search results, keeping the best matches of each file."),
    fast_method<compress_log>(
        "compress_log",
        "compress_log(content, context_lines=3, max_lines=100, min_lines_for_compression=50, max_warnings=5)\n--\n\n"
        "Compress a build or test log, keeping errors, failures, distinct warnings, traces and summaries."),
    fast_method<compress_diff>(
        "compress_diff",
        "compress_diff(content, context=\"\", context_lines=2)\n--\n\n"
        "Compress a unified or combined diff, keeping the most relevant files and hunks."),
    fast_method<crush_json>(
        "crush_json",
        "crush_json(content, query=\"\", bias=1.0)\n--\n\n"
        "Shrink the large arrays and objects of a JSON document."),
    fast_method<compress_code>(
        "compress_code",
        "compress_code(content, language=None, context=\"\")\n--\n\n"
        "Shorten function bodies of source code while keeping every signature."),
    fast_method<compress>(
        "compress",
        "compress(content, *, kind=\"auto\", filename=None, query=\"\", context=\"\", language=None, store=None)"
        "\n--\n\n"
        "Compress any tool output (str, or bytes holding UTF-8): route it to the transformer that suits it and "
        "return the text, the route and the transformer's counters."),
    {"content_key", content_key, METH_O,
     "content_key(text)\n--\n\n"
     "The key a store files text under: the first 12 hex digits of the SHA-256 of its UTF-8 bytes."},
    fast_method<ledger_record>(
        "ledger_record",
        "ledger_record(store, command, started_at=0.0, duration_seconds=0.0, exit_status=0, content_type='text',"
        " bytes_in=0, bytes_out=0, tokens_in=0, tokens_out=0)\n--\n\n"
        "Add one run to the run ledger of a SqliteStore, or of the SQLite file at a path; secret-looking arguments "
        "are masked first."),
    fast_method<ledger_totals>(
        "ledger_totals",
        "ledger_totals(path, since=0.0)\n--\n\n"
        "Totals of the runs started at or after since (Unix time), one dict per command name."),
    fast_method<command_name>(
        "command_name",
        "command_name(words)\n--\n\n"
        "The name the run ledger groups a command by: program and subcommand, e.g. 'git log'."),
    {nullptr, nullptr, 0, nullptr},
};

// One definition for the process: with m_size 0 and no slots, PyInit__native below builds the
// module once and hands the same object back.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "Native core of tolvane_tool_compress_core: compression of developer-tool output.",
    // Not -1: with -1 the interpreter would rebuild later imports from a saved
    // copy of the module's namespace instead of calling PyInit__native, which
    // would hand out new module objects and let other interpreters load it.
    0,
    module_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The one module object and the interpreter that made it. Both are set only after a successful
// creation and never reset; -1 stands for no owner yet.
PyObject* the_module = nullptr;
std::int64_t owning_interpreter = -1;

// Builds the module and adds its exception and store types. If adding fails, the half-built module
// is dropped and nullptr is returned; exception types already made stay in their statics and are
// reused by a later attempt.
PyObject* create_module() {
  PyObject* module = PyModule_Create(&module_definition);
  if (module == nullptr) return nullptr;
  if (!add_error_types(module) || !add_store_types(module)) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

}  // namespace

}  // namespace tolvane_native

PyMODINIT_FUNC PyInit__native(void) {
  using namespace tolvane_native;
  // The current interpreter's ID, compared with the owner's on later initialisations.
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (the_module != nullptr) {
    if (interpreter != owning_interpreter) {
      PyErr_SetString(PyExc_ImportError,
                      "tolvane_tool_compress_core._native cannot be loaded in more than one interpreter per process");
      return nullptr;
    }
    // A repeated initialisation in the owning interpreter returns the same object; the init
    // function must return a new reference, hence the increment.
    Py_INCREF(the_module);
    return the_module;
  }
  PyObject* module = create_module();
  if (module == nullptr) return nullptr;
  // Two references now exist: one returned to the importer and one kept in the_module for the life
  // of the process, so the pointer stays valid for every repeated initialisation.
  Py_INCREF(module);  // the process keeps one reference for repeated initialisations
  the_module = module;
  // Recorded only after creation succeeded, so a failed import leaves the next one free to try
  // again in any interpreter.
  owning_interpreter = interpreter;
  return module;
}
