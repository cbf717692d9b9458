/*
 * Implements three vectorcall entry points for the run ledger. Each binds its positional and
 * keyword arguments by the names in its parameter array and converts them to C++ values. It stops
 * at the first conversion that fails and returns nullptr; only when all succeed does it run the
 * ledger work inside call_guarded. ledger_record writes one run to the ledger of a SqliteStore or
 * of a database path. ledger_totals reads per-command sums from a path into a list of dicts, and
 * command_name returns the name runs are grouped by.
 */
#include "lib/run_ledger.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brevault_port/ccr_sqlite/ccr_sqlite.h"
#include "brevault_port/ledger/command_line.h"
#include "brevault_port/ledger/ledger.h"
#include "brevault_port/sqlite/database.h"
#include "lib/arguments.h"
#include "lib/errors.h"
#include "lib/result_dict.h"
#include "lib/stores.h"

namespace tolvane_native {

namespace {

namespace ledger = brevault_port::ledger;

// The order fixes the positions: bound[i] holds the argument for kRecordParameters[i], whether it
// was given by position or by keyword.
constexpr std::array<const char*, 10> kRecordParameters = {
    "store",        "command",  "started_at", "duration_seconds", "exit_status",
    "content_type", "bytes_in", "bytes_out",  "tokens_in",        "tokens_out"};
constexpr std::array<const char*, 2> kTotalsParameters = {"path", "since"};
constexpr std::array<const char*, 1> kNameParameters = {"words"};

// An iterable of str (the command's words).
bool convert_words(const char* parameter, PyObject* value, std::vector<std::string>& out) {
  // An omitted argument leaves its slot in bound null, which is accepted and leaves `out` empty.
  if (value == nullptr) return true;
  PyObject* iterator = PyObject_GetIter(value);
  if (iterator == nullptr) return false;
  bool ok = true;
  while (PyObject* item = PyIter_Next(iterator)) {
    std::string_view word;
    ok = convert_text(parameter, item, word);
    // Each word is copied into `out` before its item's reference is dropped.
    if (ok) out.emplace_back(word);
    Py_DECREF(item);
    if (!ok) break;
  }
  Py_DECREF(iterator);
  // PyIter_Next returns null both at the end and on an error, and PyErr_Occurred tells the two
  // apart, so an iterator that raised midway fails the conversion.
  return ok && !PyErr_Occurred();
}

// The ledger in the database file at `path`; a file that cannot serve
// raises StoreError naming it (see errors.h).
ledger::RunLedger open_ledger(std::string_view path) {
  brevault_port::sqlite::OpenOptions options;
  // This is the same bulk table that sqlite_store_new names, so a path opens the file the way a
  // SqliteStore would.
  options.bulk_tables.emplace_back(brevault_port::ccr_sqlite::kTextsTable);
  return ledger::RunLedger(std::make_shared<brevault_port::sqlite::Database>(std::string(path), options));
}

// The ledger beside an open SqliteStore's entries, or in the file at a path.
std::optional<ledger::RunLedger> ledger_of(PyObject* store_or_path) {
  std::shared_ptr<brevault_port::sqlite::Database> database;
  // convert_sqlite_store sets no error when it declines, so any other object falls through to the
  // path conversion; if that also fails, it leaves its error set and yields nullopt.
  if (convert_sqlite_store(store_or_path, database)) return ledger::RunLedger(std::move(database));
  std::string_view path;
  if (!convert_text("store", store_or_path, path)) return std::nullopt;
  return open_ledger(path);
}

// Rounds to the nearest millisecond, with halves going away from zero: 1.25 s gives 1250 and
// 0.0004 s gives 0.
std::int64_t milliseconds(double seconds) { return std::llround(seconds * 1000.0); }

std::int64_t as_int64(std::uint64_t count) {
  // SQLite integers are signed; no byte or token count comes near the limit.
  return static_cast<std::int64_t>(count);
}

}  // namespace

PyObject* ledger_record(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature{"ledger_record", std::span<const char* const>(kRecordParameters)};
  std::array<PyObject*, kRecordParameters.size()> bound{};
  // Starting values, which the record keeps for any output a conversion leaves unchanged.
  std::string_view content_type = "text";
  ledger::RunRecord run;
  double started_at = 0.0, duration_seconds = 0.0;
  std::uint64_t exit_status = 0, bytes_in = 0, bytes_out = 0, tokens_in = 0, tokens_out = 0;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) ||
      !convert_words("command", bound[1], run.command_words) || !convert_real("started_at", bound[2], started_at) ||
      !convert_real("duration_seconds", bound[3], duration_seconds) ||
      !convert_count("exit_status", bound[4], exit_status) ||
      !convert_text("content_type", bound[5], content_type) || !convert_count("bytes_in", bound[6], bytes_in) ||
      !convert_count("bytes_out", bound[7], bytes_out) || !convert_count("tokens_in", bound[8], tokens_in) ||
      !convert_count("tokens_out", bound[9], tokens_out)) {
    return nullptr;
  }
  run.started_at_ms = milliseconds(started_at);
  run.duration_ms = milliseconds(duration_seconds);
  run.exit_status = as_int64(exit_status);
  run.content_type = std::string(content_type);
  run.bytes_in = as_int64(bytes_in);
  run.bytes_out = as_int64(bytes_out);
  run.tokens_in = as_int64(tokens_in);
  run.tokens_out = as_int64(tokens_out);
  // The store argument is resolved here, inside the guarded call, because opening a ledger from a
  // path can fail.
  return call_guarded([&]() -> PyObject* {
    std::optional<ledger::RunLedger> ledger = ledger_of(bound[0]);
    if (!ledger) return nullptr;
    ledger->record(run);
    Py_RETURN_NONE;
  });
}

PyObject* ledger_totals(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature{"ledger_totals", std::span<const char* const>(kTotalsParameters)};
  std::array<PyObject*, kTotalsParameters.size()> bound{};
  std::string_view path;
  double since = 0.0;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_text("path", bound[0], path) ||
      !convert_real("since", bound[1], since)) {
    return nullptr;
  }
  return call_guarded([&]() -> PyObject* {
    // since is scaled exactly like started_at, so the default since=0.0 asks for totals from
    // millisecond 0.
    const std::vector<ledger::CommandTotals> totals = open_ledger(path).totals_since(milliseconds(since));
    PyObject* list = PyList_New(0);
    if (list == nullptr) return nullptr;
    for (const ledger::CommandTotals& command : totals) {
      ResultDict row;
      row.text("command", command.command)
          .signed_count("runs", command.runs)
          .signed_count("failed_runs", command.failed_runs)
          .signed_count("bytes_in", command.bytes_in)
          .signed_count("bytes_out", command.bytes_out)
          .signed_count("tokens_in", command.tokens_in)
          .signed_count("tokens_out", command.tokens_out);
      PyObject* dict = row.release();
      // PyList_Append adds its own reference, so the row's reference is dropped either way. On
      // failure, dropping the list also releases the rows appended before.
      const int status = PyList_Append(list, dict);
      Py_DECREF(dict);
      if (status != 0) {
        Py_DECREF(list);
        return nullptr;
      }
    }
    return list;
  });
}

PyObject* command_name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature kSignature{"command_name", std::span<const char* const>(kNameParameters)};
  std::array<PyObject*, kNameParameters.size()> bound{};
  std::vector<std::string> words;
  if (!bind_arguments(kSignature, args, nargs, kwnames, bound) || !convert_words("words", bound[0], words)) {
    return nullptr;
  }
  return call_guarded([&]() -> PyObject* {
    // The words were already copied out of their Python objects, so the name is computed from C++
    // strings alone.
    const std::string name = ledger::command_name(words);
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
  });
}

}  // namespace tolvane_native
