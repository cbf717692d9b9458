// The one exception type of the database layer: every failure to open or use
// a database file, with the file's path in the message.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;

namespace brevault_port::sqlite {

enum class ErrorKind {
  kUnavailable,   // the folder or file cannot be created, opened or written (missing, read-only)
  kNotADatabase,  // the file is not an SQLite database
  kForeign,       // an SQLite database of another application
  kCorrupt,       // an SQLite database whose pages are damaged
  kWrongFormat,   // this package's tables at a format version this code does not read
  kBusy,          // another writer held the database past the busy timeout
  kNoSpace,       // the disk (or the process's file size limit) is full
  kTooLarge,      // a value larger than the store may ever hold
  kClosed,        // used after close()
  kIo,            // any other failure of the file system or SQLite
};

class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(ErrorKind kind, std::string path, const std::string& message, int system_errno = 0)
      : std::runtime_error(message), kind_(kind), path_(std::move(path)), system_errno_(system_errno) {}

  ErrorKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  // The operating system's error number behind the failure, or 0.
  int system_errno() const { return system_errno_; }

 private:
  ErrorKind kind_;
  std::string path_;
  int system_errno_;
};

// A path as messages quote it: 'path'.
std::string in_quotes(std::string_view path);

// What a failing SQLite call on a connection to `path` means, as an
// exception: `result` is the call's (extended) result code, `doing` says what
// was being done ("cannot open", "cannot write to"). Out of memory is thrown
// as std::bad_alloc.
[[noreturn]] void throw_sqlite_error(sqlite3* handle, int result, const std::string& path, std::string_view doing,
                                     std::chrono::milliseconds busy_timeout);

}  // namespace brevault_port::sqlite
