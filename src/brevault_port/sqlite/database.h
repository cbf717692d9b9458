// One SQLite database file that components keep state in between calls and
// between processes: the compressed-content store's entries, and any other
// table beside them (each component owns its tables and their format
// version, recorded in the shared `schema_versions` table).
//
// Opening a file checks it, so that a bad file is reported at once and by
// name: the folder must exist and be writable, the file must be an SQLite
// database that is not corrupt (PRAGMA quick_check, over every table but the
// bulky ones named in OpenOptions) and either empty or one of this package's
// (its application id). The file is switched to write-ahead logging (a new
// one is made in that mode, new_file.h), so readers never wait for writers;
// writers wait for one another up to the busy timeout, then fail with a
// DatabaseError. Commits add to the log only;
// a thread of the Database's own moves the log into the file (Checkpointer).
// Closing leaves a short log (under the size at which the thread starts) to
// the next opener, which reads it, and copies a longer one into the file.
// The log is written through a VFS that gathers each commit's frames into
// one write (batched_log_vfs.h).
//
// Durability: synchronous = NORMAL. With write-ahead logging SQLite then
// syncs at checkpoints, not at each commit: a crash of the process loses
// nothing, a power loss may lose the commits made since the last checkpoint
// (closing the file with a short log does not sync either), and neither can
// leave the file corrupt. That suits a cache.
//
// A Database may be used from several threads: every transaction holds the
// object's mutex. Several processes may open the same file at once. A child
// process created by fork() that inherits a Database reopens the file on
// first use instead of touching its parent's connection.
//
// Using it for a new table:
//
//     auto database = std::make_shared<sqlite::Database>(path);
//     database->ensure_schema("ledger", 1, "CREATE TABLE ledger_runs(...);");
//     database->write([&](sqlite::Transaction& tx) {
//       tx.statement("INSERT INTO ledger_runs(command, saved) VALUES (?1, ?2)").bind(1, command).bind(2, saved).run();
//     });
//     const std::int64_t total = database->read([](sqlite::Transaction& tx) {
//       sqlite::Statement& sum = tx.statement("SELECT coalesce(sum(saved), 0) FROM ledger_runs");
//       sum.step();
//       return sum.integer(0);
//     });
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "brevault_port/sqlite/error.h"
#include "brevault_port/sqlite/statement.h"

struct sqlite3;

namespace brevault_port::sqlite {

// The value of PRAGMA application_id that marks a file as this package's.
inline constexpr std::int32_t kApplicationId = 0x74637463;  // "tctc"

struct OpenOptions {
  // How long a writer waits for another writer (in this process or another)
  // before giving up.
  std::chrono::milliseconds busy_timeout{5000};
  // Run PRAGMA quick_check at open (reads every page of the checked tables).
  bool verify = true;
  // Tables holding most of the file's bytes (stored texts), which the check
  // at open leaves out so that opening costs the same for a large file as
  // for a small one. SQLite still finds damage in their pages when a read
  // meets it, and that read fails with a DatabaseError (kCorrupt).
  std::vector<std::string> bulk_tables;
};

class Database;

// What a transaction's body works with. Statements are prepared once per
// connection and cached by their SQL text; each one handed out is reset, with
// its bindings cleared, and is reset again when the transaction ends.
class Transaction {
 public:
  Statement& statement(std::string_view sql);
  // Runs SQL without parameters (DDL, pragmas); several statements allowed.
  void execute(std::string_view sql);

 private:
  friend class Database;
  explicit Transaction(Database& database) : database_(database) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Database& database_;
  std::vector<Statement*> used_;
};

class Database {
 public:
  // Opens `path`, creating it if missing. Throws DatabaseError naming the
  // file when it cannot be used.
  explicit Database(std::string path, OpenOptions options = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& path() const { return path_; }
  std::chrono::milliseconds busy_timeout() const { return options_.busy_timeout; }

  // Runs `body(Transaction&)` in a write transaction (BEGIN IMMEDIATE: the
  // wait for other writers happens here), committing when it returns and
  // rolling back when it throws. Returns what the body returns.
  template <typename Body>
  auto write(Body&& body) {
    return run_transaction("BEGIN IMMEDIATE", std::forward<Body>(body));
  }
  // The same, in a read transaction: one consistent snapshot, no waiting.
  template <typename Body>
  auto read(Body&& body) {
    return run_transaction("BEGIN", std::forward<Body>(body));
  }

  // Makes sure `component`'s tables exist at format `version`: on first use
  // runs `create_sql` and records the version; a file holding another
  // version of them is refused with a DatabaseError (kWrongFormat).
  void ensure_schema(std::string_view component, std::int64_t version, std::string_view create_sql);

  // Closes the file; every later use throws DatabaseError (kClosed).
  // Closing twice is harmless.
  void close();

 private:
  friend class Transaction;
  struct Connection;

  template <typename Body>
  auto run_transaction(const char* begin, Body&& body);
  std::unique_ptr<Connection> open_connection();
  void verify_integrity();
  // The first problem PRAGMA quick_check finds in `table` and its indexes
  // (the whole file when empty), or "ok".
  std::string quick_check(std::string_view table);
  std::vector<std::string> table_names();
  // Marks an empty file as this package's, or checks that it is one.
  void claim_or_check_owner();
  // The connection of this process, opened again after a fork(); throws
  // when closed. Called with the mutex held.
  Connection& connection();
  void execute(const std::string& sql);
  // Runs one statement without parameters (BEGIN, COMMIT) prepared once per
  // connection: every transaction runs two, and parsing them each time cost
  // a small write a tenth of its work.
  void run_prepared(std::string_view sql);
  void rollback_after_failure() noexcept;

  std::string path_;
  OpenOptions options_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

template <typename Body>
auto Database::run_transaction(const char* begin_sql, Body&& body) {
  std::lock_guard lock(mutex_);
  run_prepared(begin_sql);
  try {
    // The transaction's statements are reset before the commit.
    if constexpr (std::is_void_v<std::invoke_result_t<Body&, Transaction&>>) {
      {
        Transaction transaction(*this);
        body(transaction);
      }
      run_prepared("COMMIT");
    } else {
      auto result = [&] {
        Transaction transaction(*this);
        return body(transaction);
      }();
      run_prepared("COMMIT");
      return result;
    }
  } catch (...) {
    rollback_after_failure();
    throw;
  }
}

}  // namespace brevault_port::sqlite
