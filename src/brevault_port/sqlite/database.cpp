#include "brevault_port/sqlite/database.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "brevault_port/sqlite/batched_log_vfs.h"
#include "brevault_port/sqlite/checkpointer.h"
#include "brevault_port/sqlite/new_file.h"

namespace brevault_port::sqlite {

namespace {

// The log's size, in pages, past which a commit asks for a checkpoint:
// SQLite's own default (4 MiB of 4 KiB pages).
constexpr int kCheckpointPages = 1000;
// Past this size the checkpointing thread has fallen behind (or cannot
// checkpoint), and the committing connection checkpoints itself, as SQLite
// does by default, so that the log stays bounded.
constexpr int kInlineCheckpointPages = 16 * kCheckpointPages;
// A log that grew past this size (one large commit) is cut back to it once
// it has been checkpointed, instead of keeping its largest size on disk.
constexpr std::int64_t kKeptLogBytes = std::int64_t{16} << 20;

}  // namespace

// One connection of one process. A child of fork() must neither close nor
// finalize what it inherited (SQLite's file locks belong to the parent), nor
// stop the parent's checkpointing thread (it has no such thread), so it
// abandons them.
struct Database::Connection {
  sqlite3* handle = nullptr;
  pid_t owner = getpid();
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements;
  std::string path;
  std::unique_ptr<Checkpointer> checkpointer;
  // The log's length in pages after this connection's last commit.
  int log_pages = 0;

  explicit Connection(std::string database_path) : path(std::move(database_path)) {}

  // The statement of `sql`, prepared on first use and reset.
  Statement& statement(std::string_view sql, const std::string& database_path,
                       std::chrono::milliseconds busy_timeout) {
    std::unique_ptr<Statement>& slot = statements[std::string(sql)];
    if (!slot) slot = std::make_unique<Statement>(handle, sql, database_path, busy_timeout);
    slot->reset();
    return *slot;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (owner != getpid()) {
      for (auto& entry : statements) static_cast<void>(entry.second.release());
      static_cast<void>(checkpointer.release());
      return;
    }
    // The checkpointer first, so that a copy at close finds no other one.
    checkpointer.reset();
    statements.clear();
    // A short log is left to the next opener, which reads it back in about a
    // millisecond, and closing costs nothing. A longer one is copied into the
    // file and removed, as SQLite does by default, so that no opener reads it
    // all again (half a millisecond a megabyte, for every process that opens
    // the file while nothing copies it).
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, log_pages < kCheckpointPages ? 1 : 0, nullptr);
    sqlite3_close_v2(handle);
  }

  // SQLite's write-ahead log hook, called after each commit with the log's
  // size; it replaces SQLite's checkpoint at commit.
  static int on_commit(void* self, sqlite3* handle, const char* schema, int log_pages) {
    auto& connection = *static_cast<Connection*>(self);
    connection.log_pages = log_pages;
    if (log_pages >= kInlineCheckpointPages) {
      sqlite3_wal_checkpoint_v2(handle, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (log_pages >= kCheckpointPages) {
      if (!connection.checkpointer) connection.checkpointer = std::make_unique<Checkpointer>(connection.path);
      connection.checkpointer->request();
    }
    return SQLITE_OK;
  }
};

namespace {

constexpr std::int64_t kVerifyMapBytes = std::int64_t{1} << 30;

[[noreturn]] void unavailable(const std::string& path, const std::string& reason, int system_errno) {
  throw DatabaseError(ErrorKind::kUnavailable, path, "cannot open " + in_quotes(path) + ": " + reason, system_errno);
}

// SQLite reports a missing or read-only folder only as "unable to open";
// this says which, before SQLite is asked. The folder must be writable
// even for an existing file: the log and shared-memory files go beside it.
void check_location(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const std::string folder_name = in_quotes(folder.string());
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    const int error = errno;
    unavailable(path, error == ENOENT ? "folder " + folder_name + " does not exist"
                                      : "folder " + folder_name + ": " + std::strerror(error),
                error);
  }
  if (!S_ISDIR(status.st_mode)) unavailable(path, folder_name + " is not a folder", ENOTDIR);
  if (access(folder.c_str(), W_OK) != 0) {
    const int error = errno;
    unavailable(path, "folder " + folder_name + " is read-only (" + std::strerror(error) + ")", error);
  }
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) unavailable(path, "it is a folder", EISDIR);
}

// A name as an SQL string literal: quoted, its quotes doubled.
std::string quoted_name(std::string_view name) {
  std::string quoted = "'";
  for (const char c : name) {
    quoted += c;
    if (c == '\'') quoted += c;
  }
  return quoted + "'";
}

std::optional<std::int64_t> recorded_version(Transaction& transaction, std::string_view component) {
  Statement& query = transaction.statement("SELECT version FROM schema_versions WHERE component = ?1");
  query.bind(1, component);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

}  // namespace

Transaction::~Transaction() {
  for (Statement* statement : used_) statement->reset();
}

Statement& Transaction::statement(std::string_view sql) {
  Statement& prepared = database_.connection_->statement(sql, database_.path_, database_.busy_timeout());
  used_.push_back(&prepared);
  return prepared;
}

void Transaction::execute(std::string_view sql) { database_.execute(std::string(sql)); }

Database::Database(std::string path, OpenOptions options) : path_(std::move(path)), options_(options) {
  check_location(path_);
  make_new_file_in_log_mode(path_);
  connection_ = open_connection();
  if (options_.verify) verify_integrity();
  claim_or_check_owner();
}

Database::~Database() = default;

std::unique_ptr<Database::Connection> Database::open_connection() {
  auto connection = std::make_unique<Connection>(path_);
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  // Even a failed open hands out a handle, which the connection closes.
  const int result = sqlite3_open_v2(path_.c_str(), &connection->handle, kFlags, batched_log_vfs_name());
  if (result != SQLITE_OK) throw_sqlite_error(connection->handle, result, path_, "cannot open", busy_timeout());
  sqlite3_busy_timeout(connection->handle, static_cast<int>(options_.busy_timeout.count()));
  // SQLite falls back to reading only when the file is write-protected.
  if (sqlite3_db_readonly(connection->handle, "main") == 1) unavailable(path_, "the file is read-only", EACCES);
  // The first statement reads the header: a file that is not a database
  // fails here.
  Statement journal(connection->handle, "PRAGMA journal_mode = WAL", path_, busy_timeout());
  if (!journal.step() || journal.text(0) != "wal") {
    throw DatabaseError(ErrorKind::kIo, path_,
                        "cannot open " + in_quotes(path_) + ": write-ahead logging is not available for it");
  }
  journal.reset();
  // Durable across a crash of the process; a power loss may take the last
  // commits, which is acceptable for a cache and saves a sync per commit.
  Statement synchronous(connection->handle, "PRAGMA synchronous = NORMAL", path_, busy_timeout());
  synchronous.run();
  Statement log_limit(connection->handle, "PRAGMA journal_size_limit = " + std::to_string(kKeptLogBytes), path_,
                      busy_timeout());
  log_limit.run();
  sqlite3_wal_hook(connection->handle, &Connection::on_commit, connection.get());
  return connection;
}

void Database::verify_integrity() {
  // Read through a memory map, the check takes a third of the time; other
  // reads copy pages as usual, so that a file cut short by someone else can
  // never be touched through a stale map.
  execute("PRAGMA mmap_size = " + std::to_string(kVerifyMapBytes));
  std::string problem = "ok";
  if (options_.bulk_tables.empty()) {
    problem = quick_check("");
  } else {
    for (const std::string& table : table_names()) {
      if (std::ranges::find(options_.bulk_tables, table) != options_.bulk_tables.end()) continue;
      problem = quick_check(table);
      if (problem != "ok") break;
    }
  }
  execute("PRAGMA mmap_size = 0");
  if (problem != "ok") {
    throw DatabaseError(ErrorKind::kCorrupt, path_,
                        "cannot open " + in_quotes(path_) + ": the database file is corrupt (" + problem + ")");
  }
}

std::vector<std::string> Database::table_names() {
  return read([](Transaction& transaction) {
    std::vector<std::string> names;
    Statement& tables = transaction.statement("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (tables.step()) names.emplace_back(tables.text(0));
    return names;
  });
}

std::string Database::quick_check(std::string_view table) {
  std::string sql = "PRAGMA quick_check";
  if (!table.empty()) sql += "(" + quoted_name(table) + ")";
  // In a read transaction, for one snapshot; prepared here, not cached: each
  // check runs once per open.
  return read([&](Transaction&) {
    Statement check(connection().handle, sql, path_, busy_timeout());
    return check.step() ? std::string(check.text(0)) : std::string("no answer from the integrity check");
  });
}

void Database::claim_or_check_owner() {
  const auto application_id = [](Transaction& transaction) {
    Statement& query = transaction.statement("PRAGMA application_id");
    query.step();
    return query.integer(0);
  };
  if (read(application_id) == kApplicationId) return;
  write([&](Transaction& transaction) {
    const std::int64_t found = application_id(transaction);
    if (found == kApplicationId) return;
    Statement& tables =
        transaction.statement("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    tables.step();
    if (found != 0 || tables.integer(0) != 0) {
      throw DatabaseError(ErrorKind::kForeign, path_,
                          "cannot open " + in_quotes(path_) + ": it is an SQLite database of another application");
    }
    transaction.execute("PRAGMA application_id = " + std::to_string(kApplicationId) +
                        ";"
                        "CREATE TABLE schema_versions(component TEXT PRIMARY KEY NOT NULL, version INTEGER NOT NULL);");
  });
}

void Database::ensure_schema(std::string_view component, std::int64_t version, std::string_view create_sql) {
  const auto current = [&](Transaction& transaction) { return recorded_version(transaction, component); };
  if (read(current) == version) return;
  write([&](Transaction& transaction) {
    const std::optional<std::int64_t> found = current(transaction);
    if (!found) {
      transaction.execute(create_sql);
      transaction.statement("INSERT INTO schema_versions(component, version) VALUES (?1, ?2)")
          .bind(1, component)
          .bind(2, version)
          .run();
      return;
    }
    if (*found == version) return;
    throw DatabaseError(ErrorKind::kWrongFormat, path_,
                        "cannot open " + in_quotes(path_) + ": its " + std::string(component) +
                            " tables are in format " + std::to_string(*found) + ", this version of the package uses " +
                            std::to_string(version));
  });
}

void Database::close() {
  std::lock_guard lock(mutex_);
  connection_.reset();
}

Database::Connection& Database::connection() {
  if (!connection_) {
    throw DatabaseError(ErrorKind::kClosed, path_, "cannot use " + in_quotes(path_) + ": the store is closed");
  }
  if (connection_->owner != getpid()) connection_ = open_connection();
  return *connection_;
}

void Database::execute(const std::string& sql) {
  Connection& current = connection();
  const int result = sqlite3_exec(current.handle, sql.c_str(), nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) throw_sqlite_error(current.handle, result, path_, "cannot use", busy_timeout());
}

void Database::run_prepared(std::string_view sql) {
  Statement& statement = connection().statement(sql, path_, busy_timeout());
  // Reset at once, failed or not: a BEGIN IMMEDIATE that gave up waiting
  // for another writer would otherwise keep its read snapshot, and the next
  // transaction would find it in the way.
  try {
    statement.run();
  } catch (...) {
    statement.reset();
    throw;
  }
  statement.reset();
}

void Database::rollback_after_failure() noexcept {
  // SQLite has already rolled back after some failures (a full disk, I/O
  // errors); the connection is then out of its transaction.
  if (!connection_ || connection_->owner != getpid()) return;
  if (sqlite3_get_autocommit(connection_->handle) == 0) {
    sqlite3_exec(connection_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace brevault_port::sqlite
