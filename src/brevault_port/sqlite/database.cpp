#include "brevault_port/sqlite/database.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace brevault_port::sqlite {

// One connection of one process. A child of fork() must neither close nor
// finalize what it inherited (SQLite's file locks belong to the parent), so
// it abandons them.
struct Database::Connection {
  sqlite3* handle = nullptr;
  pid_t owner = getpid();
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (owner != getpid()) {
      for (auto& entry : statements) static_cast<void>(entry.second.release());
      return;
    }
    statements.clear();
    sqlite3_close_v2(handle);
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
  Database::Connection& connection = *database_.connection_;
  std::unique_ptr<Statement>& slot = connection.statements[std::string(sql)];
  if (!slot) slot = std::make_unique<Statement>(connection.handle, sql, database_.path_, database_.busy_timeout());
  slot->reset();
  used_.push_back(slot.get());
  return *slot;
}

void Transaction::execute(std::string_view sql) { database_.execute(std::string(sql)); }

Database::Database(std::string path, OpenOptions options) : path_(std::move(path)), options_(options) {
  check_location(path_);
  connection_ = open_connection();
  if (options_.verify) verify_integrity();
  claim_or_check_owner();
}

Database::~Database() = default;

std::unique_ptr<Database::Connection> Database::open_connection() {
  auto connection = std::make_unique<Connection>();
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  // Even a failed open hands out a handle, which the connection closes.
  const int result = sqlite3_open_v2(path_.c_str(), &connection->handle, kFlags, nullptr);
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
  return connection;
}

void Database::verify_integrity() {
  // Read through a memory map, the check takes a third of the time; other
  // reads copy pages as usual, so that a file cut short by someone else can
  // never be touched through a stale map.
  execute("PRAGMA mmap_size = " + std::to_string(kVerifyMapBytes));
  const std::string problem = read([](Transaction& transaction) {
    Statement& check = transaction.statement("PRAGMA quick_check");
    return check.step() ? std::string(check.text(0)) : std::string("no answer from the integrity check");
  });
  execute("PRAGMA mmap_size = 0");
  if (problem != "ok") {
    throw DatabaseError(ErrorKind::kCorrupt, path_,
                        "cannot open " + in_quotes(path_) + ": the database file is corrupt (" + problem + ")");
  }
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

void Database::rollback_after_failure() noexcept {
  // SQLite has already rolled back after some failures (a full disk, I/O
  // errors); the connection is then out of its transaction.
  if (!connection_ || connection_->owner != getpid()) return;
  if (sqlite3_get_autocommit(connection_->handle) == 0) {
    sqlite3_exec(connection_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace brevault_port::sqlite
