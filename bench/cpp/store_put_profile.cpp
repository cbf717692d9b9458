// Cost of filing texts in a SqliteCcrStore against writing the same bytes to
// new files in the same folder, for profilers and for timing without Python:
//
//   store_put_profile time SIZE COUNT ROUNDS FOLDER
//
// files COUNT distinct texts of SIZE bytes into a new store, writes them to
// COUNT new files (open, write, close; no sync, as the store's commits do
// not sync either), reads both back and closes the store, ROUNDS times, and
// prints the best per-operation time of each step: the calling thread's CPU
// time and wall time. The store's checkpointing thread does not count in the
// CPU time; it shows in the time of the process, printed last.
//
//   valgrind --tool=callgrind --toggle-collect='run_*' store_put_profile put SIZE COUNT 1 FOLDER
//
// counts the instructions of the puts (`put`) or of the file writes (`file`)
// alone (system calls count as one instruction each: compare with `time`).
//
// `time` also files the same texts the cheapest way SQLite can keep them, as
// a floor for any store built on it: one prepared INSERT per text into a
// one-column table of a database of its own (no index, no other statement),
// write-ahead log written through the store's own gathering layer,
// synchronous=NORMAL, automatic checkpoints off so that no copy into the
// database file is counted.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "brevault_port/ccr_sqlite/ccr_sqlite.h"
#include "brevault_port/sqlite/batched_log_vfs.h"
#include "brevault_port/sqlite/database.h"

namespace ccr_sqlite = brevault_port::ccr_sqlite;
namespace sqlite = brevault_port::sqlite;

namespace {

std::vector<std::string> distinct_texts(std::size_t size, int count, int round) {
  std::vector<std::string> texts;
  for (int n = 0; n < count; ++n) {
    const std::string unit = "2024-05-01 12:00:00 INFO worker-3 processed batch " + std::to_string(n) + " of round " +
                             std::to_string(round) + " in 41 ms\n";
    std::string text;
    while (text.size() < size) text += unit;
    text.resize(size);
    texts.push_back(std::move(text));
  }
  return texts;
}

std::unique_ptr<ccr_sqlite::SqliteCcrStore> open_store(const std::string& path) {
  sqlite::OpenOptions options;
  options.bulk_tables.emplace_back(ccr_sqlite::kTextsTable);
  ccr_sqlite::SqliteStoreOptions store_options;
  store_options.max_bytes = std::uint64_t{1} << 40;
  return std::make_unique<ccr_sqlite::SqliteCcrStore>(std::make_shared<sqlite::Database>(path, options),
                                                      store_options);
}

extern "C" __attribute__((noinline)) void run_put(ccr_sqlite::SqliteCcrStore& store,
                                                  const std::vector<std::string>& texts) {
  for (std::size_t n = 0; n < texts.size(); ++n) store.put("k" + std::to_string(n), texts[n]);
}

extern "C" __attribute__((noinline)) void run_file(const std::string& folder, const std::vector<std::string>& texts) {
  for (std::size_t n = 0; n < texts.size(); ++n) {
    const std::string path = folder + "/k" + std::to_string(n);
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0 || write(descriptor, texts[n].data(), texts[n].size()) != static_cast<ssize_t>(texts[n].size())) {
      std::perror(path.c_str());
      std::exit(1);
    }
    close(descriptor);
  }
}

// The floor's database: open, in log mode, with its table and statement.
class BareDatabase {
 public:
  explicit BareDatabase(const std::string& path) {
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &database_, kFlags, sqlite::batched_log_vfs_name()) != SQLITE_OK ||
        sqlite3_exec(database_,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;"
                     "CREATE TABLE texts(content TEXT NOT NULL);",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(database_, "INSERT INTO texts(content) VALUES (?1)", -1, &insert_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), sqlite3_errmsg(database_));
      std::exit(1);
    }
  }
  BareDatabase(const BareDatabase&) = delete;
  BareDatabase& operator=(const BareDatabase&) = delete;
  ~BareDatabase() {
    sqlite3_finalize(insert_);
    sqlite3_close(database_);
  }

  void insert(const std::string& text) {
    sqlite3_bind_text(insert_, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (sqlite3_step(insert_) != SQLITE_DONE) {
      std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(database_));
      std::exit(1);
    }
    sqlite3_reset(insert_);
  }

 private:
  sqlite3* database_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

extern "C" __attribute__((noinline)) void run_bare_insert(BareDatabase& database,
                                                          const std::vector<std::string>& texts) {
  for (const std::string& text : texts) database.insert(text);
}

extern "C" __attribute__((noinline)) std::size_t run_get(ccr_sqlite::SqliteCcrStore& store, int count) {
  std::size_t bytes = 0;
  for (int n = 0; n < count; ++n) bytes += store.get("k" + std::to_string(n))->size();
  return bytes;
}

extern "C" __attribute__((noinline)) std::size_t run_read(const std::string& folder, int count) {
  std::size_t bytes = 0;
  for (int n = 0; n < count; ++n) {
    const std::string path = folder + "/k" + std::to_string(n);
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text(static_cast<std::size_t>(lseek(descriptor, 0, SEEK_END)), '\0');
    bytes += static_cast<std::size_t>(pread(descriptor, text.data(), text.size(), 0));
    close(descriptor);
  }
  return bytes;
}

struct Times {
  double cpu = 1e300;
  double wall = 1e300;
};

template <typename Step>
void measure(Times& best, Step&& step) {
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = bench::thread_cpu_seconds();
  step();
  best.cpu = std::min(best.cpu, bench::thread_cpu_seconds() - cpu_start);
  best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count());
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: store_put_profile time|put|file SIZE COUNT ROUNDS FOLDER\n");
    return 2;
  }
  const std::string mode = argv[1];
  const auto size = static_cast<std::size_t>(std::atoll(argv[2]));
  const int count = std::atoi(argv[3]);
  const int rounds = std::atoi(argv[4]);
  const std::string folder = argv[5];
  Times put, file, bare, get, read, close_store;
  const double process_start = process_cpu_seconds();
  for (int round = 0; round < rounds; ++round) {
    const std::vector<std::string> texts = distinct_texts(size, count, round);
    const std::string prefix = folder + "/round" + std::to_string(round);
    std::filesystem::create_directories(prefix + "-files");
    auto store = open_store(prefix + ".db");
    if (mode != "file") measure(put, [&] { run_put(*store, texts); });
    if (mode != "put") measure(file, [&] { run_file(prefix + "-files", texts); });
    if (mode == "time") {
      BareDatabase floor(prefix + "-bare.db");
      measure(bare, [&] { run_bare_insert(floor, texts); });
      measure(get, [&] { run_get(*store, count); });
      measure(read, [&] { run_read(prefix + "-files", count); });
    }
    measure(close_store, [&] { store->close(); });
  }
  if (mode != "time") return 0;
  const auto line = [&](const char* name, const Times& ours, const Times& baseline) {
    std::printf("%-6s %10.1f µs cpu %10.1f µs wall | baseline %10.1f µs cpu %10.1f µs wall | ratio %5.2f cpu %5.2f wall\n",
                name, ours.cpu / count * 1e6, ours.wall / count * 1e6, baseline.cpu / count * 1e6,
                baseline.wall / count * 1e6, ours.cpu / baseline.cpu, ours.wall / baseline.wall);
  };
  line("put", put, file);
  line("bare", bare, file);
  line("get", get, read);
  std::printf("close  %10.2f ms cpu %10.2f ms wall\n", close_store.cpu * 1e3, close_store.wall * 1e3);
  std::printf("process cpu (all threads, all rounds): %.1f ms\n", (process_cpu_seconds() - process_start) * 1e3);
  return 0;
}
