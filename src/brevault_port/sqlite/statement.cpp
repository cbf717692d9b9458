/*
 * Wraps one prepared statement on a connection. The constructor prepares it, bind attaches
 * parameters, step and run advance it, text and integer read the current row, and reset readies it
 * for reuse. Every failing SQLite call goes through fail, which throws with the stored path and
 * busy timeout, so no method returns an error code.
 */
#include "brevault_port/sqlite/statement.h"

#include <sqlite3.h>

#include "brevault_port/sqlite/error.h"

namespace brevault_port::sqlite {

Statement::Statement(sqlite3* handle, std::string_view sql, const std::string& path,
                     std::chrono::milliseconds busy_timeout)
    : handle_(handle), path_(path), busy_timeout_(busy_timeout) {
  const int result = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                        &statement_, nullptr);
  if (result != SQLITE_OK) fail(result);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::string_view text) {
  // A null pointer would bind SQL NULL, not the empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // The 64-bit length takes the view's size without narrowing to int.
  const int result = sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (result != SQLITE_OK) fail(result);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  const int result = sqlite3_bind_int64(statement_, index, value);
  if (result != SQLITE_OK) fail(result);
  return *this;
}

bool Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // Any other code, such as SQLITE_BUSY, becomes an exception; fail never returns.
  fail(result);
}

void Statement::run() {
  // Rows are discarded; the loop ends only at SQLITE_DONE, since step throws on errors.
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(statement_);
  // Clearing sets every parameter back to NULL, so a reused statement cannot keep a stale binding.
  sqlite3_clear_bindings(statement_);
}

std::string_view Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The text is read before its byte count, so the count is the length of that UTF-8 text.
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

void Statement::fail(int result) const {
  throw_sqlite_error(handle_, result, path_, "cannot use", busy_timeout_);
}

}  // namespace brevault_port::sqlite
