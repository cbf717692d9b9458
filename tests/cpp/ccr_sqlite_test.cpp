// The SQLite-backed compressed-content store: filing and reading back,
// expiry and the size bound, failures that change nothing, and concurrent
// writers in threads and in another process.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/ccr_sqlite/ccr_sqlite.h"
#include "brevault_port/sqlite/database.h"
#include "sqlite_test_support.h"

namespace bc = brevault_port::ccr;
namespace bcs = brevault_port::ccr_sqlite;
namespace bs = brevault_port::sqlite;
using brevault_port::testing::ScratchFolder;
using brevault_port::testing::in_child_process;

namespace {

// The default time to live in these tests, also used where only the size bound matters.
constexpr std::chrono::milliseconds kHour = std::chrono::hours(1);

// A wall clock that only moves when told to.
class ManualClock {
 public:
  // The closure captures this, so the ManualClock must outlive every store given this source. In
  // the fixture the stores are test locals and are destroyed first.
  bcs::WallClock source() {
    return [this] { return now_.load(); };
  }
  // The atomic add keeps advances and store reads from different threads consistent.
  void advance(std::chrono::milliseconds step) { now_ += step.count(); }

 private:
  // Starts at a fixed value. The tests depend only on the differences made by advance.
  std::atomic<std::int64_t> now_{1'700'000'000'000};
};

// Every call opens a fresh Database connection on path. Without a clock the store uses its own
// default.
std::unique_ptr<bcs::SqliteCcrStore> open_store(const std::string& path, bcs::SqliteStoreOptions options = {},
                                                bcs::WallClock clock = nullptr) {
  auto database = std::make_shared<bs::Database>(path);
  if (clock) return std::make_unique<bcs::SqliteCcrStore>(database, options, std::move(clock));
  return std::make_unique<bcs::SqliteCcrStore>(database, options);
}

// "text <id> " padded to size with a letter picked by id mod 26. For example, id 3 gives "text 3 "
// followed by 93 'd's, 100 bytes. Different ids give different texts and keys.
std::string text_of(int id, std::size_t size = 100) {
  std::string text = "text " + std::to_string(id) + " ";
  text.resize(size, static_cast<char>('a' + id % 26));
  return text;
}

// The key comes from content_key over the text, so filing the same id again reuses its key.
void file(bc::CcrStore& store, int id, std::size_t size = 100) {
  const std::string text = text_of(id, size);
  store.put(bc::content_key(text), text);
}

bool holds(bc::CcrStore& store, int id, std::size_t size = 100) {
  const std::string text = text_of(id, size);
  return store.get(bc::content_key(text)) == text;
}

TEST(SqliteStore, FilesAndReadsBackExactly) {
  ScratchFolder folder;
  auto store = open_store(folder.file("store.db"));
  EXPECT_TRUE(store->is_empty());
  EXPECT_EQ(store->get("never filed"), std::nullopt);
  EXPECT_FALSE(store->contains("never filed"));

  // Covers the empty text, an embedded NUL, multibyte UTF-8 and a 1 MiB text, each of which must
  // come back byte for byte.
  const std::string texts[] = {"", std::string("nul\0inside", 10), "Ωmega — 日本語 🎉", std::string(1 << 20, 'x')};
  for (const std::string& text : texts) store->put(bc::content_key(text), text);
  for (const std::string& text : texts) {
    EXPECT_EQ(store->get(bc::content_key(text)), text);
    EXPECT_TRUE(store->contains(bc::content_key(text)));
  }
  std::uint64_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size();
  EXPECT_EQ(store->len(), 4u);
  EXPECT_EQ(store->total_bytes(), bytes);

  store->put("k", "first");
  store->put("k", "second");
  EXPECT_EQ(store->get("k"), "second");
  EXPECT_EQ(store->len(), 5u);
  // Overwriting "k" keeps one row, and total_bytes counts only the six bytes of "second".
  EXPECT_EQ(store->total_bytes(), bytes + 6u);
}

TEST(SqliteStore, EntriesOutliveTheStoreObject) {
  ScratchFolder folder;
  // The temporary store is destroyed at the end of this statement, before the file is reopened.
  open_store(folder.file("store.db"))->put("kept", "for later");
  auto reopened = open_store(folder.file("store.db"));
  EXPECT_EQ(reopened->get("kept"), "for later");
  EXPECT_EQ(reopened->len(), 1u);
}

class SqliteStoreExpiry : public ::testing::Test {
 protected:
  std::unique_ptr<bcs::SqliteCcrStore> open(std::chrono::milliseconds time_to_live) {
    // A 1 MiB size bound keeps eviction out of the expiry tests.
    return open_store(folder.file("store.db"), {time_to_live, 1 << 20}, clock.source());
  }

  ScratchFolder folder;
  ManualClock clock;
};

TEST_F(SqliteStoreExpiry, ServesEntriesUpToExactlyTheTimeToLive) {
  auto store = open(kHour);
  store->put("old", "filed first");
  clock.advance(std::chrono::minutes(30));
  store->put("young", "filed later");
  clock.advance(std::chrono::minutes(30));
  // An age equal to the time to live is still served. One more millisecond expires it.
  EXPECT_EQ(store->get("old"), "filed first");  // exactly an hour old

  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(store->get("old"), std::nullopt);
  EXPECT_FALSE(store->contains("old"));
  EXPECT_EQ(store->get("young"), "filed later");
  // get and contains hide the expired row but leave it, so len still counts it.
  EXPECT_EQ(store->len(), 2u);  // expired entries go at the next put

  store->put("newest", "now");
  EXPECT_EQ(store->len(), 2u);
  // The put removed "old". What remains is "filed later" (11 bytes) plus "now" (3 bytes).
  EXPECT_EQ(store->total_bytes(), 11u + 3u);
}

// Expiry follows the time to live stored with the entry at put, not the reader's own setting.
TEST_F(SqliteStoreExpiry, EveryReaderHonoursTheFilersTimeToLive) {
  open(std::chrono::minutes(1))->put("k", "short-lived");
  auto reader = open(std::chrono::hours(24));
  EXPECT_EQ(reader->get("k"), "short-lived");
  clock.advance(std::chrono::minutes(2));
  EXPECT_EQ(reader->get("k"), std::nullopt);
}

// The second put resets the entry's age. At 100 minutes the entry is only 50 minutes old, within
// the hour.
TEST_F(SqliteStoreExpiry, FilingAgainRenewsTheEntry) {
  auto store = open(kHour);
  store->put("k", "v");
  clock.advance(std::chrono::minutes(50));
  store->put("k", "v");
  clock.advance(std::chrono::minutes(50));
  EXPECT_EQ(store->get("k"), "v");
}

// Ten 100-byte texts fill the 1000-byte bound exactly, so the eleventh forces out id 0.
TEST(SqliteStoreSizeBound, EvictsTheOldestFirst) {
  ScratchFolder folder;
  auto store = open_store(folder.file("store.db"), {kHour, 1000});
  for (int id = 0; id < 10; ++id) file(*store, id);
  EXPECT_EQ(store->total_bytes(), 1000u);
  file(*store, 10);
  EXPECT_FALSE(holds(*store, 0));
  for (int id = 1; id <= 10; ++id) EXPECT_TRUE(holds(*store, id)) << id;

  // A large text evicts as many of the oldest as it needs.
  file(*store, 11, 350);
  for (int id = 1; id <= 4; ++id) EXPECT_FALSE(holds(*store, id)) << id;
  for (int id = 5; id <= 10; ++id) EXPECT_TRUE(holds(*store, id)) << id;
  EXPECT_TRUE(holds(*store, 11, 350));
  EXPECT_LE(store->total_bytes(), 1000u);
}

TEST(SqliteStoreSizeBound, FilingAgainMakesAnEntryTheYoungest) {
  ScratchFolder folder;
  // A 300-byte bound holds three 100-byte texts, so filing id 3 must evict exactly one entry.
  auto store = open_store(folder.file("store.db"), {kHour, 300});
  file(*store, 0);
  file(*store, 1);
  file(*store, 2);
  file(*store, 0);  // renewed: now 1 is the oldest
  file(*store, 3);
  EXPECT_FALSE(holds(*store, 1));
  EXPECT_TRUE(holds(*store, 0));
  EXPECT_TRUE(holds(*store, 2));
  EXPECT_TRUE(holds(*store, 3));
}

TEST(SqliteStoreSizeBound, ATextLargerThanTheBoundIsRefusedAndChangesNothing) {
  ScratchFolder folder;
  auto store = open_store(folder.file("store.db"), {kHour, 1000});
  file(*store, 0);
  try {
    // 1001 bytes exceed the 1000-byte bound on their own, so put throws a DatabaseError before
    // evicting anything.
    store->put("huge", std::string(1001, 'x'));
    FAIL();
  } catch (const bs::DatabaseError& error) {
    EXPECT_EQ(error.kind(), bs::ErrorKind::kTooLarge);
    EXPECT_NE(std::string(error.what()).find("at most 1000 bytes"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(holds(*store, 0));
  EXPECT_EQ(store->len(), 1u);
}

// A real full disk: a small memory-backed file system mounted in a private
// mount namespace of a child process (which needs root).
TEST(SqliteStoreFailures, AFullDiskFailsThePutAndKeepsEverythingFiledBefore) {
  if (getuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ScratchFolder folder;
  const std::string mount_point = folder.file("small");
  std::filesystem::create_directory(mount_point);
  // The mount runs in a child process so that the namespace change and the tmpfs never touch the
  // test process.
  const int status = in_child_process([&] {
    // Privatising the root mount keeps the 256 KiB tmpfs from propagating outward. Exit code 77
    // means the environment cannot do this.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0) {
      return 77;
    }
    auto store = open_store(mount_point + "/store.db");
    file(*store, 0);
    try {
      // 64 KiB texts overflow a 256 KiB file system within a few puts. Returning 11 means no put
      // failed.
      for (int id = 1; id < 100; ++id) file(*store, id, 64 << 10);
      return 11;
    } catch (const bs::DatabaseError& error) {
      // Codes 12 to 14 identify which check failed.
      if (error.kind() != bs::ErrorKind::kNoSpace || error.system_errno() != ENOSPC) return 12;
      if (std::string(error.what()).find("no space left") == std::string::npos) return 13;
    }
    // id 1, the first large text, is expected to have been filed before the disk filled, and it
    // must survive with id 0.
    return holds(*store, 0) && holds(*store, 1, 64 << 10) ? 0 : 14;
  });
  if (status == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

constexpr int kThreads = 4;
constexpr int kTextsPerWriter = 50;

// Every writer files its own texts and the same shared ones, each through
// its own connection or through one shared store.
void write_batch(bc::CcrStore& store, int writer) {
  // Each writer files its own 50 texts and the shared ids -1 to -5, each ten times.
  for (int i = 0; i < kTextsPerWriter; ++i) {
    file(store, writer * 1000 + i);
    file(store, -1 - i % 5);  // the same keys from every writer
  }
}

void expect_every_text(bc::CcrStore& store, int writers) {
  for (int writer = 0; writer < writers; ++writer) {
    for (int i = 0; i < kTextsPerWriter; ++i) ASSERT_TRUE(holds(store, writer * 1000 + i)) << writer << " " << i;
  }
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(holds(store, -1 - i));
  // Repeated shared keys add no rows, so the count is 50 per writer plus 5.
  EXPECT_EQ(store.len(), static_cast<std::uint64_t>(writers * kTextsPerWriter + 5));
}

TEST(SqliteStoreConcurrency, ThreadsSharingOneStoreLoseNothing) {
  ScratchFolder folder;
  auto store = open_store(folder.file("store.db"));
  std::vector<std::thread> threads;
  // All threads call into one store object.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&store, t] { write_batch(*store, t); });
  for (std::thread& thread : threads) thread.join();
  expect_every_text(*store, kThreads);
}

TEST(SqliteStoreConcurrency, ThreadsAndAProcessWithTheirOwnConnectionsLoseNothing) {
  ScratchFolder folder;
  const std::string path = folder.file("store.db");
  open_store(path);  // creates the tables before anyone races to
  std::atomic<bool> failed = false;
  std::vector<std::thread> threads;
  // The child writes as writer kThreads while the threads write.
  const pid_t child = fork();
  if (child == 0) {
    int result = 1;
    try {
      write_batch(*open_store(path), kThreads);
      result = 0;
    } catch (...) {
    }
    // _exit skips the atexit handlers and static destructors that the child inherited from the
    // test process.
    _exit(result);
  }
  ASSERT_GT(child, 0);
  for (int t = 0; t < kThreads; ++t) {
    // Each thread opens its own connection. An exception only sets failed, because one escaping a
    // thread would terminate the process.
    threads.emplace_back([&path, &failed, t] {
      try {
        write_batch(*open_store(path), t);
      } catch (...) {
        failed = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(failed);
  // A fresh connection checks that the texts from the four threads and the child are all present.
  expect_every_text(*open_store(path), kThreads + 1);
}

}  // namespace
