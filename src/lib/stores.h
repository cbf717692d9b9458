// The Python store types: MemoryStore (the in-memory compressed-content
// store, living as long as the object) and SqliteStore (a store in an SQLite
// file that outlives the process). Both can be passed to compress() as its
// `store`, and used directly with get, put, len() and `in`.
#pragma once

#include <memory>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/sqlite/database.h"
#include "lib/python.h"

namespace tolvane_native {

// Creates both types and adds them to the module.
bool add_store_types(PyObject* module);

// Converts an argument that must be a MemoryStore, a SqliteStore or None
// (`out` stays empty); false with a TypeError set for anything else.
bool convert_store(const char* parameter, PyObject* value, std::shared_ptr<brevault_port::ccr::CcrStore>& out);

// The database file of a SqliteStore; false, with nothing set, for any other
// object.
bool convert_sqlite_store(PyObject* value, std::shared_ptr<brevault_port::sqlite::Database>& out);

// content_key(text) -> str: the key a store files `text` under.
PyObject* content_key(PyObject* module, PyObject* text);

}  // namespace tolvane_native
