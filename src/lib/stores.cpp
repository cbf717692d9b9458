/*
 * Defines MemoryStore and SqliteStore as heap types built from specs, both laid out as
 * StoreObject: a heap-held shared_ptr to the backing store, plus a direct pointer for the SQLite
 * one. Methods convert their arguments while holding the interpreter lock, then run the store call
 * through without_gil inside call_guarded, and build the Python result once it returns.
 * convert_store and convert_sqlite_store pass the shared store, or its database, to other entry
 * points. Their type checks compare against the pointers that add_store_types sets, so module
 * initialisation must run it first.
 */
#include "lib/stores.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "brevault_port/ccr_in_memory/ccr_in_memory.h"
#include "brevault_port/ccr_sqlite/ccr_sqlite.h"
#include "brevault_port/sqlite/database.h"
#include "lib/arguments.h"
#include "lib/errors.h"
#include "lib/gil.h"

namespace tolvane_native {

namespace {

namespace ccr = brevault_port::ccr;
namespace ccr_sqlite = brevault_port::ccr_sqlite;

// Both types share this layout; `sqlite` is the same object as `store` for
// a SqliteStore and null for a MemoryStore.
struct StoreObject {
  // tp_alloc returns raw zeroed memory in which no C++ constructor runs. The shared_ptr therefore
  // lives on the heap behind `store`, created by allocate and deleted by store_dealloc.
  PyObject_HEAD
  std::shared_ptr<ccr::CcrStore>* store;
  // Not owning: the shared_ptr in `store` keeps it alive.
  ccr_sqlite::SqliteCcrStore* sqlite;
};

// Created once at module initialisation and kept for the life of the process.
PyTypeObject* memory_store_type = nullptr;
PyTypeObject* sqlite_store_type = nullptr;

constexpr double kDefaultTimeToLiveSeconds = 24 * 3600;
constexpr double kDefaultBusyTimeoutSeconds = 5.0;

StoreObject* as_store(PyObject* self) { return reinterpret_cast<StoreObject*>(self); }
ccr::CcrStore& store_of(PyObject* self) { return **as_store(self)->store; }

// PyType_GetSlot fetches tp_alloc from the heap type. If allocation fails, `store` goes out of
// scope here and destroys the store when no other owner holds it.
PyObject* allocate(PyTypeObject* type, std::shared_ptr<ccr::CcrStore> store, ccr_sqlite::SqliteCcrStore* sqlite) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  if (self == nullptr) return nullptr;
  as_store(self)->store = new std::shared_ptr<ccr::CcrStore>(std::move(store));
  as_store(self)->sqlite = sqlite;
  return self;
}

// The type is read first because freeing the object releases the memory Py_TYPE reads from.
// Instances of a heap type hold a reference to it, which is dropped last.
void store_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete as_store(self)->store;
  auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  Py_DECREF(type);
}

bool no_arguments(const char* type_name, PyObject* args, PyObject* kwargs) {
  if (PyTuple_Size(args) == 0 && (kwargs == nullptr || PyDict_Size(kwargs) == 0)) return true;
  PyErr_Format(PyExc_TypeError, "%s() takes no arguments", type_name);
  return false;
}

PyObject* memory_store_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (!no_arguments("MemoryStore", args, kwargs)) return nullptr;
  return call_guarded([&] {
    return allocate(type, std::make_shared<brevault_port::ccr_in_memory::InMemoryCcrStore>(), nullptr);
  });
}

// A path given as str, bytes or os.PathLike, in the file system's encoding.
bool convert_path(PyObject* value, std::string& out) {
  // PyOS_FSPath yields str or bytes. A str is encoded with the file-system encoding, and a bytes
  // object gets an added reference, so both branches own one reference for the Py_DECREF below.
  // For example, pathlib.Path("a.db") ends up as the bytes a.db.
  PyObject* path = PyOS_FSPath(value);
  if (path == nullptr) return false;
  PyObject* encoded = PyUnicode_Check(path) ? PyUnicode_EncodeFSDefault(path) : (Py_INCREF(path), path);
  Py_DECREF(path);
  if (encoded == nullptr) return false;
  char* data = nullptr;
  Py_ssize_t size = 0;
  const bool ok = PyBytes_AsStringAndSize(encoded, &data, &size) == 0;
  if (ok) out.assign(data, static_cast<std::size_t>(size));
  Py_DECREF(encoded);
  // The check runs on the bytes after encoding, so a NUL coming from either a str or a bytes input
  // is caught.
  if (ok && out.find('\0') != std::string::npos) {
    PyErr_SetString(PyExc_ValueError, "SqliteStore(): the path contains a NUL character");
    return false;
  }
  return ok;
}

// Seconds as milliseconds; `at_least` is 1 for durations that must not be 0.
bool convert_seconds(const char* parameter, PyObject* value, double default_seconds, std::int64_t at_least,
                     std::chrono::milliseconds& out) {
  double seconds = default_seconds;
  if (!convert_real(parameter, value, seconds)) return false;
  // A century is longer than anything a store is kept.
  constexpr double kMaxSeconds = 100.0 * 365 * 24 * 3600;
  // Rounding decides the lower bound: ttl_seconds=0.0004 rounds to 0 ms and fails at_least=1,
  // while busy_timeout_seconds=0 passes at_least=0. The upper bound of 3,153,600,000 s keeps the
  // millisecond count near 3.15e12, well inside int64.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxSeconds ||
      std::llround(seconds * 1000) < at_least) {
    PyErr_Format(PyExc_ValueError, "SqliteStore(): %s must be %s number of seconds of at most a century", parameter,
                 at_least > 0 ? "a positive" : "a non-negative");
    return false;
  }
  out = std::chrono::milliseconds(std::llround(seconds * 1000));
  return true;
}

PyObject* sqlite_store_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"path", "ttl_seconds", "max_bytes", "busy_timeout_seconds", nullptr};
  PyObject *path_object = nullptr, *ttl = nullptr, *max_bytes = nullptr, *busy_timeout = nullptr;
  // With "O|$OOO", path is required and may be positional; the other three are keyword-only and
  // stay null when omitted.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOO:SqliteStore", const_cast<char**>(keywords), &path_object,
                                   &ttl, &max_bytes, &busy_timeout)) {
    return nullptr;
  }
  std::string path;
  ccr_sqlite::SqliteStoreOptions options;
  brevault_port::sqlite::OpenOptions open_options;
  if (!convert_path(path_object, path) ||
      !convert_seconds("ttl_seconds", ttl, kDefaultTimeToLiveSeconds, 1, options.time_to_live) ||
      !convert_count("max_bytes", max_bytes, options.max_bytes) ||
      !convert_seconds("busy_timeout_seconds", busy_timeout, kDefaultBusyTimeoutSeconds, 0,
                       open_options.busy_timeout)) {
    return nullptr;
  }
  open_options.bulk_tables.emplace_back(ccr_sqlite::kTextsTable);
  // Checked before any file is opened, so this bad argument raises without touching the disk.
  if (options.max_bytes == 0) {
    PyErr_SetString(PyExc_ValueError, "SqliteStore(): max_bytes must be positive");
    return nullptr;
  }
  return call_guarded([&] {
    // The file is opened and the store built without the interpreter lock, so other Python threads
    // keep running meanwhile.
    auto store = without_gil([&] {
      auto database = std::make_shared<brevault_port::sqlite::Database>(path, open_options);
      return std::make_shared<ccr_sqlite::SqliteCcrStore>(std::move(database), options);
    });
    // Taken before the move, after which `store` is empty.
    ccr_sqlite::SqliteCcrStore* sqlite = store.get();
    return allocate(type, std::move(store), sqlite);
  });
}

PyObject* store_get(PyObject* self, PyObject* key_object) {
  std::string_view key;
  if (!convert_text("key", key_object, key)) return nullptr;
  // A key with no entry gives None. A found text becomes a new str only after the lock is held
  // again.
  return call_guarded([&]() -> PyObject* {
    std::optional<std::string> content = without_gil([&] { return store_of(self).get(key); });
    if (!content) Py_RETURN_NONE;
    return PyUnicode_FromStringAndSize(content->data(), static_cast<Py_ssize_t>(content->size()));
  });
}

PyObject* store_put(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"key", "text", nullptr};
  PyObject *key_object = nullptr, *text_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:put", const_cast<char**>(keywords), &key_object, &text_object)) {
    return nullptr;
  }
  std::string_view key, text;
  if (!convert_text("key", key_object, key) || !convert_text("text", text_object, text)) return nullptr;
  return call_guarded([&]() -> PyObject* {
    without_gil([&] { store_of(self).put(key, text); });
    Py_RETURN_NONE;
  });
}

Py_ssize_t store_length(PyObject* self) {
  Py_ssize_t length = -1;
  // call_guarded returns an object, so the length goes into a local and None serves as the success
  // marker. A return of -1 with an error set is how sq_length reports failure.
  PyObject* done = call_guarded([&]() -> PyObject* {
    length = static_cast<Py_ssize_t>(without_gil([&] { return store_of(self).len(); }));
    Py_RETURN_NONE;
  });
  if (done == nullptr) return -1;
  Py_DECREF(done);
  return length;
}

int store_contains(PyObject* self, PyObject* key_object) {
  // Only text can be a key: anything else is simply not in the store.
  if (!PyUnicode_Check(key_object)) return 0;
  std::string_view key;
  if (!convert_text("key", key_object, key)) return -1;
  int found = -1;
  // Same pattern as store_length: 1 or 0 on success, and -1 with the exception set on failure, as
  // sq_contains requires.
  PyObject* done = call_guarded([&]() -> PyObject* {
    found = without_gil([&] { return store_of(self).contains(key); }) ? 1 : 0;
    Py_RETURN_NONE;
  });
  if (done == nullptr) return -1;
  Py_DECREF(done);
  return found;
}

PyObject* sqlite_store_close(PyObject* self, PyObject*) {
  return call_guarded([&]() -> PyObject* {
    // Only sqlite_store_methods and sqlite_store_exit reach this, so self is a SqliteStore and
    // `sqlite` is set.
    without_gil([&] { as_store(self)->sqlite->close(); });
    Py_RETURN_NONE;
  });
}

PyObject* sqlite_store_enter(PyObject* self, PyObject*) {
  // Returns a new reference to self, so `with SqliteStore(path) as s` binds the store itself.
  Py_INCREF(self);
  return self;
}

PyObject* sqlite_store_exit(PyObject* self, PyObject*) {
  // The exception type, value and traceback passed in are ignored, and the store closes whether or
  // not the block raised.
  PyObject* closed = sqlite_store_close(self, nullptr);
  if (closed == nullptr) return nullptr;
  Py_DECREF(closed);
  Py_RETURN_FALSE;  // exceptions raised in the block go on
}

PyObject* sqlite_store_path(PyObject* self, void*) {
  const std::string& path = as_store(self)->sqlite->path();
  // Decoded with the file-system encoding, the reverse of convert_path, so a path given as a str
  // comes back as that str.
  return PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
}

PyObject* sqlite_store_repr(PyObject* self) {
  PyObject* path = sqlite_store_path(self, nullptr);
  if (path == nullptr) return nullptr;
  PyObject* repr = PyUnicode_FromFormat("SqliteStore(%R)", path);
  Py_DECREF(path);
  return repr;
}

// Shared by both method tables. The cast through void (*)(void) lets the three-parameter store_put
// sit in the PyCFunction slot, and METH_KEYWORDS makes Python call it with kwargs. The text before
// "--" in each docstring becomes the signature that inspect reports.
#define STORE_METHODS                                                                                     \
  {"get", reinterpret_cast<PyCFunction>(store_get), METH_O,                                               \
   "get(key)\n--\n\nThe text filed under key, or None when there is none or it expired."},                \
      {"put", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(store_put)),                 \
       METH_VARARGS | METH_KEYWORDS, "put(key, text)\n--\n\nFile text under key, replacing what was there."}

PyMethodDef memory_store_methods[] = {STORE_METHODS, {nullptr, nullptr, 0, nullptr}};

// close, __enter__ and __exit__ exist on SqliteStore only, which is what lets their code rely on
// the `sqlite` pointer.
PyMethodDef sqlite_store_methods[] = {
    STORE_METHODS,
    {"close", sqlite_store_close, METH_NOARGS, "close()\n--\n\nClose the file; later use raises StoreError."},
    {"__enter__", sqlite_store_enter, METH_NOARGS, nullptr},
    {"__exit__", sqlite_store_exit, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#undef STORE_METHODS

PyGetSetDef sqlite_store_properties[] = {
    {"path", sqlite_store_path, nullptr, "The database file.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot memory_store_slots[] = {
    {Py_tp_doc, const_cast<char*>("MemoryStore()\n--\n\n"
                                  "Compressed content kept in memory for as long as this object lives: at most 1000 "
                                  "entries, each served for 30 minutes.")},
    {Py_tp_new, reinterpret_cast<void*>(memory_store_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(store_dealloc)},
    {Py_tp_methods, memory_store_methods},
    {Py_sq_length, reinterpret_cast<void*>(store_length)},
    {Py_sq_contains, reinterpret_cast<void*>(store_contains)},
    {0, nullptr},
};

PyType_Slot sqlite_store_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "SqliteStore(path, *, ttl_seconds=86400, max_bytes=268435456, busy_timeout_seconds=5.0)\n--\n\n"
                    "Compressed content kept in an SQLite file, shared by threads and processes: entries expire "
                    "ttl_seconds after they were filed, and the oldest are evicted to keep the texts within "
                    "max_bytes.")},
    {Py_tp_new, reinterpret_cast<void*>(sqlite_store_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(store_dealloc)},
    {Py_tp_methods, sqlite_store_methods},
    {Py_tp_getset, sqlite_store_properties},
    {Py_tp_repr, reinterpret_cast<void*>(sqlite_store_repr)},
    {Py_sq_length, reinterpret_cast<void*>(store_length)},
    {Py_sq_contains, reinterpret_cast<void*>(store_contains)},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE, Python code cannot derive new types from either store type.
PyType_Spec memory_store_spec = {"tolvane_tool_compress_core.MemoryStore", sizeof(StoreObject), 0,
                                 Py_TPFLAGS_DEFAULT, memory_store_slots};
PyType_Spec sqlite_store_spec = {"tolvane_tool_compress_core.SqliteStore", sizeof(StoreObject), 0,
                                 Py_TPFLAGS_DEFAULT, sqlite_store_slots};

// The type is created on the first call and reused after that. PyModule_AddObject takes the
// reference only on success, so one is added first and dropped again on failure. The global
// pointer keeps its own reference for the life of the process.
bool add_type(PyObject* module, PyType_Spec& spec, PyTypeObject*& type, const char* name) {
  if (type == nullptr) {
    type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    if (type == nullptr) return false;
  }
  Py_INCREF(type);
  if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) != 0) {
    Py_DECREF(type);
    return false;
  }
  return true;
}

}  // namespace

PyObject* content_key(PyObject*, PyObject* text_object) {
  std::string_view text;
  if (!convert_text("text", text_object, text)) return nullptr;
  return call_guarded([&]() -> PyObject* {
    const std::string key = without_gil([&] { return ccr::content_key(text); });
    return PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()));
  });
}

bool add_store_types(PyObject* module) {
  return add_type(module, memory_store_spec, memory_store_type, "MemoryStore") &&
         add_type(module, sqlite_store_spec, sqlite_store_type, "SqliteStore");
}

bool convert_store(const char* parameter, PyObject* value, std::shared_ptr<ccr::CcrStore>& out) {
  if (value == nullptr || value == Py_None) return true;
  if (PyObject_TypeCheck(value, memory_store_type) || PyObject_TypeCheck(value, sqlite_store_type)) {
    // Copies the shared_ptr, so the receiving call keeps the store alive even if the Python object
    // is deallocated in the meantime.
    out = *as_store(value)->store;
    return true;
  }
  PyErr_Format(PyExc_TypeError, "argument '%s': expected MemoryStore, SqliteStore or None, got '%s'", parameter,
               type_name(value).c_str());
  return false;
}

bool convert_sqlite_store(PyObject* value, std::shared_ptr<brevault_port::sqlite::Database>& out) {
  if (!PyObject_TypeCheck(value, sqlite_store_type)) return false;
  // This is the database the store itself uses, so a ledger built from it works on the file the
  // store was opened with.
  out = as_store(value)->sqlite->database();
  return true;
}

}  // namespace tolvane_native
