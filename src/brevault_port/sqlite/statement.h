// A prepared SQLite statement with parameters bound by position (?1, ?2, ...)
// — the only way values reach SQL here, never by splicing text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace brevault_port::sqlite {

class Statement {
 public:
  // Prepares `sql` on `handle` for the life of the connection; errors name `path`.
  Statement(sqlite3* handle, std::string_view sql, const std::string& path, std::chrono::milliseconds busy_timeout);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Text is bound without a copy: it must outlive the statement's steps.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);

  // Advances to the next row: true when one is ready, false when done.
  bool step();
  // Steps a statement that returns no rows.
  void run();
  // Clears the bindings and rewinds, ready to run again.
  void reset();

  // Columns of the current row, counted from 0. Text views are valid until
  // the next step or reset; NULL reads as "" and 0.
  std::string_view text(int column) const;
  std::int64_t integer(int column) const;

 private:
  [[noreturn]] void fail(int result) const;

  sqlite3* handle_;
  sqlite3_stmt* statement_ = nullptr;
  const std::string& path_;
  std::chrono::milliseconds busy_timeout_;
};

}  // namespace brevault_port::sqlite
