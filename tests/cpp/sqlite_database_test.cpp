// The shared database layer: what opening checks, transactions, the busy
// wait, schema versions, closing and use after fork().
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brevault_port/sqlite/database.h"
#include "sqlite_test_support.h"

namespace bs = brevault_port::sqlite;
using brevault_port::testing::ScratchFolder;
using brevault_port::testing::in_child_process;

namespace {

std::int64_t count_rows(bs::Database& database, const char* table) {
  return database.read([&](bs::Transaction& transaction) {
    bs::Statement& count = transaction.statement(std::string("SELECT count(*) FROM ") + table);
    count.step();
    return count.integer(0);
  });
}

void create_notes_table(bs::Database& database) {
  database.ensure_schema("notes", 1, "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT NOT NULL);");
}

void add_note(bs::Database& database, std::string_view text) {
  database.write([&](bs::Transaction& transaction) {
    transaction.statement("INSERT INTO notes(text) VALUES (?1)").bind(1, text).run();
  });
}

// A file made by someone else's program with the SQLite library.
void create_foreign_database(const std::string& path) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE users(name TEXT); INSERT INTO users VALUES ('ada');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(handle);
}

// Closing may leave the write-ahead log beside the file: this copies it in,
// so that damage done to the file lands on the pages that are read.
void copy_log_into_file(const std::string& path) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(handle);
}

// A database of this package whose pages past the first are overwritten.
void create_corrupt_database(const std::string& path) {
  {
    bs::Database database(path);
    create_notes_table(database);
    for (int i = 0; i < 200; ++i) add_note(database, std::string(300, static_cast<char>('a' + i % 26)));
  }
  copy_log_into_file(path);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(4096 + 100);
  const std::string garbage(3 * 4096, '\x5a');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// Overwrites the last `pages` pages of a closed database file with garbage.
void damage_last_pages(const std::string& path, int pages) {
  copy_log_into_file(path);
  const auto size = static_cast<std::streamoff>(std::filesystem::file_size(path));
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(size - pages * 4096);
  const std::string garbage(static_cast<std::size_t>(pages) * 4096, '\x5a');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// A fresh database with the notes table.
class NotesDatabase : public ::testing::Test {
 protected:
  NotesDatabase() { create_notes_table(database); }

  ScratchFolder folder;
  bs::Database database{folder.file("store.db")};
};

struct OpenFailure {
  const char* name;
  std::function<std::string(const ScratchFolder&)> make_path;
  bs::ErrorKind kind;
  const char* message_part;
  int system_errno;
};

class DatabaseOpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(DatabaseOpenFailures, NameTheFileAndTheReason) {
  ScratchFolder folder;
  const std::string path = GetParam().make_path(folder);
  try {
    bs::Database database(path);
    FAIL() << "opened " << path;
  } catch (const bs::DatabaseError& error) {
    EXPECT_EQ(error.kind(), GetParam().kind);
    EXPECT_EQ(error.path(), path);
    EXPECT_NE(std::string(error.what()).find("'" + path + "'"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(GetParam().message_part), std::string::npos) << error.what();
    EXPECT_EQ(error.system_errno(), GetParam().system_errno);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BadFiles, DatabaseOpenFailures,
    ::testing::Values(
        OpenFailure{"MissingFolder", [](const ScratchFolder& f) { return f.file("no/such/folder/store.db"); },
                    bs::ErrorKind::kUnavailable, "does not exist", ENOENT},
        OpenFailure{"FolderInPlaceOfTheFile",
                    [](const ScratchFolder& f) {
                      std::filesystem::create_directory(f.file("store.db"));
                      return f.file("store.db");
                    },
                    bs::ErrorKind::kUnavailable, "it is a folder", EISDIR},
        OpenFailure{"TextFile",
                    [](const ScratchFolder& f) {
                      std::ofstream(f.file("notes.txt")) << std::string(5000, 'x') << "\nnot a database\n";
                      return f.file("notes.txt");
                    },
                    bs::ErrorKind::kNotADatabase, "not an SQLite database", 0},
        OpenFailure{"AnotherApplicationsDatabase",
                    [](const ScratchFolder& f) {
                      create_foreign_database(f.file("app.db"));
                      return f.file("app.db");
                    },
                    bs::ErrorKind::kForeign, "another application", 0},
        OpenFailure{"DamagedPages",
                    [](const ScratchFolder& f) {
                      create_corrupt_database(f.file("store.db"));
                      return f.file("store.db");
                    },
                    bs::ErrorKind::kCorrupt, "corrupt", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Root may write anywhere, so the check runs as an unprivileged user.
TEST(DatabaseOpen, AReadOnlyFolderIsRefusedAtOpen) {
  ScratchFolder folder;
  const std::string locked = folder.file("locked");
  std::filesystem::create_directory(locked);
  {
    bs::Database existing(locked + "/store.db");
  }
  chmod(locked.c_str(), 0555);
  chmod(folder.path().c_str(), 0755);
  const int status = in_child_process([&] {
    if (getuid() == 0 && setuid(65534) != 0) return 10;
    for (const char* name : {"/store.db", "/new.db"}) {
      try {
        bs::Database database(locked + name);
        return 11;
      } catch (const bs::DatabaseError& error) {
        if (error.kind() != bs::ErrorKind::kUnavailable || error.system_errno() != EACCES) return 12;
        if (std::string(error.what()).find("read-only") == std::string::npos) return 13;
      }
    }
    return 0;
  });
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(status, 0);
}

// Opening a large store must not read all its texts: a bulk table is left out
// of the check at open, and damage in it fails the read that meets it.
TEST(DatabaseOpen, ABulkTableIsCheckedWhenReadNotAtOpen) {
  ScratchFolder folder;
  const std::string path = folder.file("store.db");
  {
    bs::Database database(path);
    create_notes_table(database);
    database.ensure_schema("tags", 1, "CREATE TABLE tags(name TEXT NOT NULL);");
    database.write([](bs::Transaction& transaction) { transaction.execute("INSERT INTO tags VALUES ('kept');"); });
    for (int i = 0; i < 200; ++i) add_note(database, std::string(300, static_cast<char>('a' + i % 26)));
  }
  damage_last_pages(path, 3);  // the last notes
  EXPECT_THROW(bs::Database{path}, bs::DatabaseError);
  bs::OpenOptions options;
  options.bulk_tables = {"notes"};
  bs::Database database(path, options);
  EXPECT_EQ(count_rows(database, "tags"), 1);
  try {
    count_rows(database, "notes");
    FAIL() << "read damaged pages";
  } catch (const bs::DatabaseError& error) {
    EXPECT_EQ(error.kind(), bs::ErrorKind::kCorrupt);
    EXPECT_NE(std::string(error.what()).find("'" + path + "'"), std::string::npos) << error.what();
  }
}

TEST(DatabaseOpen, AnEmptyFileBecomesADatabaseOfThisPackage) {
  ScratchFolder folder;
  std::ofstream(folder.file("empty.db")).close();
  bs::Database database(folder.file("empty.db"));
  create_notes_table(database);
  add_note(database, "first");
  EXPECT_EQ(count_rows(database, "notes"), 1);
}

std::vector<std::string> names_in(const ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

// A new file is made aside and moved in: nothing of the making may stay
// behind, and the file must be what SQLite itself would have made.
TEST(DatabaseOpen, ANewFileArrivesWholeInLogModeWithNothingLeftBeside) {
  ScratchFolder folder;
  bs::Database database(folder.file("store.db"));
  create_notes_table(database);
  add_note(database, "first");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"store.db", "store.db-shm", "store.db-wal"}));
  // Bytes 18 and 19 of the header: 2 for write-ahead logging.
  std::ifstream file(folder.file("store.db"), std::ios::binary);
  char header[20] = {};
  file.read(header, sizeof(header));
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  create_foreign_database(folder.file("foreign.db"));
  struct stat ours {}, sqlites {};
  ASSERT_EQ(stat(folder.file("store.db").c_str(), &ours), 0);
  ASSERT_EQ(stat(folder.file("foreign.db").c_str(), &sqlites), 0);
  EXPECT_EQ(ours.st_mode & 0777, sqlites.st_mode & 0777);
}

// Several processes and threads opening one file that does not exist yet:
// one made file wins, every opener uses it, and no one's draft remains.
TEST(DatabaseOpen, OpenersRacingToMakeOneNewFileShareIt) {
  constexpr int kProcesses = 2;
  constexpr int kThreads = 3;
  for (int round = 0; round < 4; ++round) {
    ScratchFolder folder;
    const std::string path = folder.file("store.db");
    const auto open_and_add = [&path] {
      bs::Database database(path);
      create_notes_table(database);
      add_note(database, "one");
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t child = fork();
      if (child == 0) {
        int result = 1;
        try {
          open_and_add();
          result = 0;
        } catch (...) {
        }
        _exit(result);
      }
      children.push_back(child);
    }
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    // The threads set off together, so that each finds no file there.
    std::latch start(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        try {
          open_and_add();
        } catch (...) {
          ++failures;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failures, 0);
    bs::Database database(path);
    EXPECT_EQ(count_rows(database, "notes"), kProcesses + kThreads);
    for (const std::string& name : names_in(folder)) EXPECT_EQ(name.find("-new-"), std::string::npos) << name;
  }
}

TEST_F(NotesDatabase, AFailingBodyLeavesNothingBehind) {
  EXPECT_THROW(database.write([](bs::Transaction& transaction) {
    transaction.statement("INSERT INTO notes(text) VALUES (?1)").bind(1, std::string_view("lost")).run();
    throw std::runtime_error("the body failed");
  }),
               std::runtime_error);
  EXPECT_EQ(count_rows(database, "notes"), 0);
  add_note(database, "kept");
  EXPECT_EQ(count_rows(database, "notes"), 1);
}

TEST_F(NotesDatabase, TextIsBoundAsGivenNeverSpliced) {
  const std::string hostile = std::string("'); DROP TABLE notes; --\0after nul", 34);
  add_note(database, hostile);
  add_note(database, std::string_view());
  const std::string back = database.read([](bs::Transaction& transaction) {
    bs::Statement& query = transaction.statement("SELECT text FROM notes ORDER BY id");
    query.step();
    return std::string(query.text(0));
  });
  EXPECT_EQ(back, hostile);
  EXPECT_EQ(count_rows(database, "notes"), 2);
}

TEST(DatabaseSchema, TablesOfSeveralComponentsLiveSideBySide) {
  ScratchFolder folder;
  {
    bs::Database database(folder.file("store.db"));
    create_notes_table(database);
    database.ensure_schema("tags", 3, "CREATE TABLE tags(name TEXT);");
    add_note(database, "kept across opens");
  }
  bs::Database database(folder.file("store.db"));
  create_notes_table(database);  // already there: nothing happens
  EXPECT_EQ(count_rows(database, "notes"), 1);
  try {
    database.ensure_schema("tags", 4, "CREATE TABLE tags(name TEXT, colour TEXT);");
    FAIL() << "another format was accepted";
  } catch (const bs::DatabaseError& error) {
    EXPECT_EQ(error.kind(), bs::ErrorKind::kWrongFormat);
    EXPECT_NE(std::string(error.what()).find("tags tables are in format 3"), std::string::npos) << error.what();
  }
}

TEST(DatabaseBusy, AWriterGivesUpAfterTheBusyTimeout) {
  ScratchFolder folder;
  const std::string path = folder.file("store.db");
  bs::Database database(path, bs::OpenOptions{std::chrono::milliseconds(50)});
  create_notes_table(database);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO notes(text) VALUES ('held');", nullptr, nullptr, nullptr),
            SQLITE_OK);
  try {
    add_note(database, "waits");
    FAIL() << "wrote while another writer held the lock";
  } catch (const bs::DatabaseError& error) {
    EXPECT_EQ(error.kind(), bs::ErrorKind::kBusy);
    EXPECT_NE(std::string(error.what()).find("locked by another writer; gave up after waiting 50 ms"),
              std::string::npos)
        << error.what();
  }
  // Readers are not held up by the writer, and see only what it committed.
  EXPECT_EQ(count_rows(database, "notes"), 0);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  add_note(database, "after the other writer");
  EXPECT_EQ(count_rows(database, "notes"), 2);
}

TEST_F(NotesDatabase, LaterUseIsAClearError) {
  database.close();
  database.close();
  try {
    add_note(database, "too late");
    FAIL();
  } catch (const bs::DatabaseError& error) {
    EXPECT_EQ(error.kind(), bs::ErrorKind::kClosed);
    EXPECT_NE(std::string(error.what()).find("closed"), std::string::npos);
  }
}

// Commits past the log's size limit hand the checkpoint to a thread: children
// forked meanwhile use the file, and once the last connection closes every
// commit is in the file and the log is gone.
TEST(DatabaseLog, CheckpointsOffTheCommitPathLoseNothing) {
  ScratchFolder folder;
  const std::string path = folder.file("store.db");
  const std::string large(256 * 1024, 'n');
  int notes = 0;
  {
    bs::Database database(path);
    create_notes_table(database);
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 10; ++i, ++notes) add_note(database, large);  // 2.5 MB a round, past the limit
      const int expected = notes + 1;
      EXPECT_EQ(in_child_process([&] {
                  add_note(database, "from a child");
                  return count_rows(database, "notes") == expected ? 0 : 1;
                }),
                0);
      ++notes;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  bs::Database reopened(path);
  EXPECT_EQ(count_rows(reopened, "notes"), notes);
}

// Closing with a short log copies nothing into the file: the log stays, and
// another program (SQLite's default VFS, in another process) reads every
// commit from it.
TEST(DatabaseLog, WhatAClosedFileHoldsInItsLogIsReadByTheNextProcess) {
  ScratchFolder folder;
  const std::string path = folder.file("store.db");
  const std::string large(1'000'000, 'l');
  {
    bs::Database database(path);
    create_notes_table(database);
    add_note(database, "small");
    add_note(database, large);
  }
  EXPECT_GT(std::filesystem::file_size(path + "-wal"), large.size());
  EXPECT_EQ(in_child_process([&] {
              sqlite3* handle = nullptr;
              sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
              sqlite3_stmt* query = nullptr;
              sqlite3_prepare_v2(handle, "SELECT group_concat(length(text)) FROM (SELECT text FROM notes ORDER BY id)", -1, &query,
                                 nullptr);
              const bool found = query != nullptr && sqlite3_step(query) == SQLITE_ROW &&
                                 std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))) ==
                                     "5," + std::to_string(large.size());
              sqlite3_finalize(query);
              sqlite3_close(handle);
              return found ? 0 : 1;
            }),
            0);
}

// Openers that each file a little and close, none living long enough for its
// thread to copy the log, still keep it short: the close that finds it past
// the size at which the thread starts copies it.
TEST(DatabaseLog, ShortLivedOpenersKeepTheLogShort) {
  ScratchFolder folder;
  const std::string path = folder.file("store.db");
  const std::string note(1'000'000, 'b');
  constexpr std::uintmax_t kLongestLog = std::uintmax_t{6} << 20;  // 4 MiB of pages, and a commit
  for (int round = 0; round < 12; ++round) {
    bs::Database database(path);
    if (round == 0) create_notes_table(database);
    add_note(database, note);
    database.close();
    std::error_code no_log;
    const std::uintmax_t log_bytes = std::filesystem::file_size(path + "-wal", no_log);
    ASSERT_LE(no_log ? 0 : log_bytes, kLongestLog) << "after round " << round;
  }
  bs::Database reopened(path);
  EXPECT_EQ(count_rows(reopened, "notes"), 12);
}

TEST_F(NotesDatabase, AChildReopensTheFileInsteadOfSharingTheConnection) {
  add_note(database, "from the parent");
  const int status = in_child_process([&] {
    add_note(database, "from the child");
    return count_rows(database, "notes") == 2 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count_rows(database, "notes"), 2);
}

}  // namespace
