// The Python store types: MemoryStore (the in-memory compressed-content
// store, living as long as the object) and SqliteStore (a store in an SQLite
// file that outlives the process). Both can be passed to compress() as its
// `store`, and used directly with get, put, len() and `in`.
#pragma once

#include <memory>

#include "brevault_port/ccr/ccr.h"
#include "lib/python.h"

namespace tolvane_native {

// Creates both types and adds them to the module.
bool add_store_types(PyObject* module);

// Converts an argument that must be a MemoryStore, a SqliteStore or None
// (`out` stays empty); false with a TypeError set for anything else.
bool convert_store(const char* parameter, PyObject* value, std::shared_ptr<brevault_port::ccr::CcrStore>& out);

}  // namespace tolvane_native
