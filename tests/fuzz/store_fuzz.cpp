// libFuzzer target for the SQLite store: the input is taken as a database
// file and opened as a store (a damaged, foreign or hostile file must be
// refused with a DatabaseError or used, never crash), and its text is filed
// under a key in a store of this process and read back.
//
// Checks, for any input: a text filed is read back unchanged; an opened file
// serves what is filed into it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brevault_port/ccr_sqlite/ccr_sqlite.h"
#include "brevault_port/sqlite/database.h"
#include "brevault_port/sqlite/error.h"
#include "fuzz_support.h"

using namespace brevault_fuzz;
namespace store = brevault_port::ccr_sqlite;
namespace sqlite = brevault_port::sqlite;

namespace {

std::string scratch_path(std::string_view name) {
  return "/tmp/brevault-store-fuzz-" + std::to_string(::getpid()) + "-" + std::string(name);
}

void remove_database(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
}

std::unique_ptr<store::SqliteCcrStore> open_store(const std::string& path) {
  return std::make_unique<store::SqliteCcrStore>(std::make_shared<sqlite::Database>(path),
                                                 store::SqliteStoreOptions{});
}

void open_as_file(std::string_view bytes) {
  const std::string path = scratch_path("input.db");
  remove_database(path);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  try {
    const std::unique_ptr<store::SqliteCcrStore> opened = open_store(path);
    opened->get("missing");
    opened->put("fuzz", "filed text");
    require(opened->get("fuzz") == "filed text");
  } catch (const sqlite::DatabaseError&) {
    // Refused, with the file named: what a damaged or foreign file gets.
  }
  remove_database(path);
}

void file_and_read_back(std::string_view bytes) {
  static const std::unique_ptr<store::SqliteCcrStore> shared = [] {
    remove_database(scratch_path("shared.db"));
    return open_store(scratch_path("shared.db"));
  }();
  const std::size_t split = bytes.find('\0');
  const std::string_view key = bytes.substr(0, split);
  const std::string_view content = split == std::string_view::npos ? bytes : bytes.substr(split + 1);
  shared->put(key, content);
  require(shared->get(key) == content && shared->contains(key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = as_text(data, size);
  open_as_file(bytes);
  file_and_read_back(bytes);
  return 0;
}
