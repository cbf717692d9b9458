#include "brevault_port/sqlite/new_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

namespace brevault_port::sqlite {

namespace {

// A name beside the path that no other process picks: the process id and
// random bits.
std::string draft_name(const std::string& path) {
  std::random_device random;
  char suffix[48];
  std::snprintf(suffix, sizeof(suffix), "-new-%d-%08x", static_cast<int>(getpid()), random());
  return path + suffix;
}

// Whether `draft`, a new empty file, became a database in write-ahead-log
// mode. No one else knows of it: no journal, no sync from SQLite.
bool write_log_mode_header(const std::string& draft) {
  sqlite3* handle = nullptr;
  bool done = sqlite3_open_v2(draft.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(handle, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", nullptr, nullptr,
                           nullptr) == SQLITE_OK;
  sqlite3_stmt* statement = nullptr;
  done = done && sqlite3_prepare_v2(handle, "PRAGMA journal_mode = WAL", -1, &statement, nullptr) == SQLITE_OK &&
         sqlite3_step(statement) == SQLITE_ROW &&
         std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) == "wal";
  sqlite3_finalize(statement);
  return sqlite3_close(handle) == SQLITE_OK && done;
}

bool sync(const std::string& name, int flags, bool data_only) {
  const int descriptor = open(name.c_str(), flags | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = (data_only ? fdatasync(descriptor) : fsync(descriptor)) == 0;
  close(descriptor);
  return synced;
}

// Moves `draft` to `path` unless something is there. Without an atomic
// move that never replaces (a file system that lacks it), a second name
// for the file does the same.
bool move_unless_taken(const std::string& draft, const std::string& path) {
  if (renameat2(AT_FDCWD, draft.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return link(draft.c_str(), path.c_str()) == 0;
}

std::string folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

}  // namespace

void make_new_file_in_log_mode(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) return;
  const std::string draft = draft_name(path);
  // The permissions SQLite gives the files it makes.
  const int descriptor = open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (descriptor < 0) return;
  close(descriptor);
  if (write_log_mode_header(draft) && sync(draft, O_RDONLY, true) && move_unless_taken(draft, path)) {
    // The move is durable before any commit can be.
    sync(folder_of(path), O_RDONLY | O_DIRECTORY, false);
  }
  // Gone already when the move succeeded; otherwise it goes.
  unlink(draft.c_str());
}

}  // namespace brevault_port::sqlite
