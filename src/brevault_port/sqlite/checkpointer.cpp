#include "brevault_port/sqlite/checkpointer.h"

#include <pthread.h>
#include <sqlite3.h>

namespace brevault_port::sqlite {

namespace {

// Held by every checkpointer thread while it uses SQLite, and by a process
// about to fork (pthread_atfork), so that no checkpoint is half done in the
// child.
std::mutex& fork_guard() {
  static std::mutex guard;
  return guard;
}

void hold_forks_back() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    pthread_atfork([] { fork_guard().lock(); }, [] { fork_guard().unlock(); }, [] { fork_guard().unlock(); });
  });
}

// A connection of the checkpointer's own: a failure to open one only means
// that the log is moved when the last connection closes, as without it.
sqlite3* open_connection(const std::string& path) {
  sqlite3* handle = nullptr;
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &handle, kFlags, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(handle);
    return nullptr;
  }
  // Whether closing copies the log is the database's connection's choice.
  sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return handle;
}

}  // namespace

Checkpointer::Checkpointer(std::string path) : path_(std::move(path)) { hold_forks_back(); }

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void Checkpointer::run() {
  sqlite3* handle = nullptr;
  {
    std::lock_guard guard(fork_guard());
    handle = open_connection(path_);
  }
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) break;
    requested_ = false;
    lock.unlock();
    if (handle != nullptr) {
      std::lock_guard guard(fork_guard());
      // A checkpoint that fails or stops short (a reader's snapshot, a full
      // disk) leaves the log as it was; the next request tries again.
      sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    lock.lock();
  }
  lock.unlock();
  std::lock_guard guard(fork_guard());
  sqlite3_close_v2(handle);
}

}  // namespace brevault_port::sqlite
