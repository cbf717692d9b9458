/*
 * Turns an SQLite result code into this package's exceptions. throw_sqlite_error reduces the code
 * to its primary value and reads the system errno and message from the handle, if there is one. It
 * then throws a DatabaseError naming the file and the action; running out of memory becomes
 * std::bad_alloc.
 */
#include "brevault_port/sqlite/error.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace brevault_port::sqlite {

namespace {

// A full disk, an exhausted quota or a file-size limit, each reported as lack of space rather than
// as an I/O error.
bool means_no_space(int system_errno) {
  return system_errno == ENOSPC || system_errno == EDQUOT || system_errno == EFBIG;
}

}  // namespace

// Nothing is escaped: a quote inside the path appears as is.
std::string in_quotes(std::string_view path) { return "'" + std::string(path) + "'"; }

void throw_sqlite_error(sqlite3* handle, int result, const std::string& path, std::string_view doing,
                        std::chrono::milliseconds busy_timeout) {
  // Extended codes carry the primary code in the low byte, so SQLITE_IOERR_WRITE (778) & 0xff
  // gives 10, SQLITE_IOERR.
  const int primary = result & 0xff;
  // With no handle there is no errno to read, and the message is SQLite's generic text for the
  // code.
  const int system_errno = handle != nullptr ? sqlite3_system_errno(handle) : 0;
  const std::string what = std::string(doing) + " " + in_quotes(path) + ": ";
  const std::string detail = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
  switch (primary) {
    case SQLITE_NOMEM:
      throw std::bad_alloc();
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw DatabaseError(ErrorKind::kBusy, path,
                          what + "locked by another writer; gave up after waiting " +
                              std::to_string(busy_timeout.count()) + " ms");
    case SQLITE_FULL:
      throw DatabaseError(ErrorKind::kNoSpace, path, what + "no space left (" + detail + ")",
                          system_errno != 0 ? system_errno : ENOSPC);
    case SQLITE_NOTADB:
      throw DatabaseError(ErrorKind::kNotADatabase, path, what + "the file is not an SQLite database");
    case SQLITE_CORRUPT:
      throw DatabaseError(ErrorKind::kCorrupt, path, what + "the database file is corrupt (" + detail + ")");
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      throw DatabaseError(ErrorKind::kUnavailable, path,
                          what + (system_errno != 0 ? std::string(std::strerror(system_errno)) : detail), system_errno);
    case SQLITE_IOERR:
      if (means_no_space(system_errno)) {
        throw DatabaseError(ErrorKind::kNoSpace, path, what + "no space left (" + std::strerror(system_errno) + ")",
                            system_errno);
      }
      throw DatabaseError(ErrorKind::kIo, path,
                          what + "I/O error (" + (system_errno != 0 ? std::strerror(system_errno) : detail) + ")",
                          system_errno);
    default:
      throw DatabaseError(ErrorKind::kIo, path, what + detail, system_errno);
  }
}

}  // namespace brevault_port::sqlite
