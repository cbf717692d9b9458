// Write-ahead-log frames gathered into one write: every commit is in the log
// file by the time another process can see it, whatever its size;
// transactions that outgrow SQLite's page cache (frames written before the
// commit, then written again in place, or rolled back while another process
// commits) leave a sound file; a failed write of gathered frames fails the
// transaction.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "brevault_port/sqlite/batched_log_vfs.h"
#include "brevault_port/sqlite/database.h"
#include "sqlite_test_support.h"

namespace bs = brevault_port::sqlite;
using brevault_port::testing::in_child_process;
using brevault_port::testing::ScratchFolder;

namespace {

void create_notes_table(bs::Database& database) {
  database.ensure_schema("notes", 1, "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT NOT NULL);");
}

std::string text_of(std::size_t size, char seed) {
  std::string text(size, seed);
  for (std::size_t i = 0; i < size; i += 97) text[i] = static_cast<char>('a' + (i / 97) % 26);
  return text;
}

// What another program sees in the file, through SQLite's default VFS: the
// notes' texts in order, or one entry naming the problem.
std::vector<std::string> notes_seen_by_plain_sqlite(const std::string& path) {
  sqlite3* handle = nullptr;
  std::vector<std::string> notes;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    return {"cannot open"};
  }
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(handle, "SELECT text FROM notes ORDER BY id", -1, &query, nullptr);
  while (query != nullptr && sqlite3_step(query) == SQLITE_ROW) {
    notes.emplace_back(static_cast<const char*>(sqlite3_column_blob(query, 0)),
                       static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));
  }
  sqlite3_finalize(query);
  sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &query, nullptr);
  const bool sound = query != nullptr && sqlite3_step(query) == SQLITE_ROW &&
                     std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))) == "ok";
  sqlite3_finalize(query);
  sqlite3_close(handle);
  if (!sound) notes.emplace_back("integrity check failed");
  return notes;
}

int matches_in_child(const std::string& path, const std::vector<std::string>& expected) {
  return in_child_process([&] { return notes_seen_by_plain_sqlite(path) == expected ? 0 : 1; });
}

std::vector<std::string> notes_read(bs::Database& database) {
  return database.read([](bs::Transaction& transaction) {
    std::vector<std::string> notes;
    bs::Statement& query = transaction.statement("SELECT text FROM notes ORDER BY id");
    while (query.step()) notes.emplace_back(query.text(0));
    return notes;
  });
}

void add_note(bs::Database& database, const std::string& text) {
  database.write([&](bs::Transaction& transaction) {
    transaction.statement("INSERT INTO notes(text) VALUES (?1)").bind(1, text).run();
  });
}

// Another program (SQLite's default VFS, in a child process) adds a note and
// exits with the file still open, as a process that goes on would (closing
// could copy the log into the file). 0 when the note was added.
int add_note_in_other_process(const std::string& path, const std::string& text) {
  return in_child_process([&] {
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO notes(text) VALUES (?1)", -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return sqlite3_step(insert) == SQLITE_DONE ? 0 : 1;
  });
}

// Sizes around a page, and past the size at which gathered frames are
// written out in the middle of a commit.
TEST(BatchedLog, EachCommitIsSeenByOtherProcessesAtOnce) {
  ScratchFolder folder;
  const std::string path = folder.file("notes.db");
  bs::Database database(path);
  create_notes_table(database);
  std::vector<std::string> expected;
  char seed = 'A';
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4000}, std::size_t{4096},
                                 std::size_t{100'000}, std::size_t{1'000'000}, std::size_t{5'000'000}}) {
    expected.push_back(text_of(size, seed++));
    add_note(database, expected.back());
    EXPECT_EQ(matches_in_child(path, expected), 0) << "after a commit of " << size << " bytes";
  }
}

// The writer is a process that ends without closing the file.
TEST(BatchedLog, ACommitOfAProcessThatExitsWithoutClosingIsKept) {
  ScratchFolder folder;
  const std::string path = folder.file("notes.db");
  bs::Database database(path);
  create_notes_table(database);
  std::vector<std::string> expected;
  for (const std::size_t size : {std::size_t{10}, std::size_t{1'000'000}, std::size_t{3'000'000}}) {
    expected.push_back(text_of(size, 'k'));
    ASSERT_EQ(in_child_process([&] {
                add_note(database, expected.back());
                return 0;
              }),
              0);
    EXPECT_EQ(notes_read(database), expected) << "after a child's commit of " << size << " bytes";
  }
}

// A page cache of a few pages makes SQLite write frames before the commit;
// the update then changes pages already in the log, which SQLite writes
// again in place, and the failed transaction leaves frames that no commit
// covers.
TEST(BatchedLog, TransactionsLargerThanThePageCacheLeaveASoundFile) {
  ScratchFolder folder;
  const std::string path = folder.file("notes.db");
  bs::Database database(path);
  create_notes_table(database);
  database.write([](bs::Transaction& transaction) { transaction.execute("PRAGMA cache_size = 8"); });
  std::vector<std::string> expected;
  database.write([&](bs::Transaction& transaction) {
    for (int i = 0; i < 300; ++i) {
      expected.push_back(text_of(3000, static_cast<char>('a' + i % 26)));
      transaction.statement("INSERT INTO notes(text) VALUES (?1)").bind(1, expected.back()).run();
    }
    transaction.execute("UPDATE notes SET text = upper(text) WHERE id <= 40");
  });
  for (int i = 0; i < 40; ++i) {
    for (char& c : expected[static_cast<std::size_t>(i)]) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(matches_in_child(path, expected), 0);

  EXPECT_THROW(database.write([&](bs::Transaction& transaction) {
    for (int i = 0; i < 300; ++i) {
      transaction.statement("INSERT INTO notes(text) VALUES (?1)").bind(1, text_of(3000, 'z')).run();
    }
    throw std::runtime_error("abandoned");
  }),
               std::runtime_error);
  expected.push_back("after the abandoned transaction");
  add_note(database, expected.back());
  EXPECT_EQ(matches_in_child(path, expected), 0);
  EXPECT_EQ(notes_read(database), expected);
}

// Frames of a transaction that rolled back must not reach the file later:
// by then another process may have committed frames at the same offsets.
TEST(BatchedLog, AnAbandonedTransactionLeavesNothingToOverwriteAnotherProcessesCommit) {
  ScratchFolder folder;
  const std::string path = folder.file("notes.db");
  bs::Database database(path);
  create_notes_table(database);
  database.write([](bs::Transaction& transaction) { transaction.execute("PRAGMA cache_size = 8"); });
  std::vector<std::string> expected{"before"};
  add_note(database, expected.back());
  {
    // With the log copied into the file, rolling back reads nothing from it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
  }
  // Long texts: their pages go to the log as they leave the cache, and none
  // is read back before the transaction ends.
  EXPECT_THROW(database.write([&](bs::Transaction& transaction) {
    for (int i = 0; i < 3; ++i) {
      transaction.statement("INSERT INTO notes(text) VALUES (?1)").bind(1, text_of(300'000, 'z')).run();
    }
    throw std::runtime_error("abandoned");
  }),
               std::runtime_error);
  expected.push_back(text_of(1'500'000, 'o'));  // longer than the abandoned frames
  ASSERT_EQ(add_note_in_other_process(path, expected.back()), 0);
  EXPECT_EQ(notes_read(database), expected);
  expected.push_back("after");
  add_note(database, expected.back());
  EXPECT_EQ(matches_in_child(path, expected), 0);
}

// In exclusive locking mode SQLite makes no lock calls, so the end of a
// transaction is not seen: frames are then not gathered at all, and none can
// be left behind for when the connection shares the file again.
TEST(BatchedLog, ExclusiveLockingModeLeavesNothingGathered) {
  ScratchFolder folder;
  const std::string path = folder.file("notes.db");
  std::vector<std::string> expected{"before"};
  {
    bs::Database database(path);
    create_notes_table(database);
    add_note(database, expected.back());
  }
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, bs::batched_log_vfs_name()), SQLITE_OK);
  const auto run = [&](const char* sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr); };
  ASSERT_EQ(run("PRAGMA journal_mode = WAL; PRAGMA wal_checkpoint; PRAGMA cache_size = 8; "
                "PRAGMA locking_mode = EXCLUSIVE; BEGIN; "
                "INSERT INTO notes(text) VALUES (printf('%.300000c', 'z')); ROLLBACK; "
                "PRAGMA locking_mode = NORMAL; SELECT count(*) FROM notes;"),
            SQLITE_OK);
  expected.push_back(text_of(1'500'000, 'o'));
  ASSERT_EQ(add_note_in_other_process(path, expected.back()), 0);
  EXPECT_EQ(run("SELECT count(*) FROM notes"), SQLITE_OK);
  sqlite3_close(handle);
  EXPECT_EQ(matches_in_child(path, expected), 0);
}

// The default VFS, but a log's writes fail as on a full disk while
// `log_writes_fail` is set.
namespace full_disk {

bool log_writes_fail = false;
sqlite3_vfs* wrapped = nullptr;
sqlite3_vfs vfs{};
sqlite3_io_methods log_methods{};
constexpr int kRealOffset = 64;

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset); }
int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int read(sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), d, n, o); }
int write(sqlite3_file* f, const void* d, int n, sqlite3_int64 o) {
  return log_writes_fail ? SQLITE_FULL : real(f)->pMethods->xWrite(real(f), d, n, o);
}
int truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int sector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  if ((flags & SQLITE_OPEN_WAL) == 0) return wrapped->xOpen(wrapped, name, file, flags, out_flags);
  file->pMethods = nullptr;
  const int result = wrapped->xOpen(wrapped, name, real(file), flags, out_flags);
  if (result == SQLITE_OK) file->pMethods = &log_methods;
  return result;
}

// The batching VFS over this one, registered once.
const char* batched_name() {
  static const bool registered = [] {
    wrapped = sqlite3_vfs_find(nullptr);
    vfs = *wrapped;
    vfs.zName = "full-disk";
    vfs.szOsFile = kRealOffset + wrapped->szOsFile;
    vfs.xOpen = open;
    log_methods = {1, close, read, write, truncate, sync, file_size, lock, unlock, reserved, control, sector, device,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK &&
           bs::register_batched_log_vfs("batched-over-full-disk", &vfs);
  }();
  return registered ? "batched-over-full-disk" : nullptr;
}

}  // namespace full_disk

int run_sql(sqlite3* handle, const char* sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr); }

// Frames gathered before the disk filled, and written when a read needs them,
// are lost with that write: SQLite fails only the statement and keeps the
// transaction, whose commit must then fail rather than succeed without them.
TEST(BatchedLog, AFailedWriteOfGatheredFramesFailsTheCommit) {
  ScratchFolder folder;
  const std::string path = folder.file("notes.db");
  const char* vfs = full_disk::batched_name();
  ASSERT_NE(vfs, nullptr);
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
  ASSERT_EQ(run_sql(handle, "PRAGMA journal_mode = WAL; PRAGMA cache_size = 8; "
                            "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT NOT NULL); "
                            "INSERT INTO notes(text) VALUES ('kept'); BEGIN; "
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                            "INSERT INTO notes(text) SELECT printf('%.3000c', 'f') FROM n;"),
            SQLITE_OK);
  full_disk::log_writes_fail = true;
  EXPECT_NE(run_sql(handle, "UPDATE notes SET text = text || 'x'"), SQLITE_OK);
  full_disk::log_writes_fail = false;
  if (sqlite3_get_autocommit(handle) == 0) {
    EXPECT_NE(run_sql(handle, "COMMIT"), SQLITE_OK);
    run_sql(handle, "ROLLBACK");
  }
  sqlite3_close(handle);
  EXPECT_EQ(matches_in_child(path, {"kept"}), 0);
}

}  // namespace
