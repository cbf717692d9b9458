// Moves committed pages from a database's write-ahead log into the database
// file on a thread of its own, so that a commit never waits for a checkpoint.
//
// A checkpoint copies every page of the log into the file and syncs both (the
// sync is what keeps the file sound across a power loss); done by the
// committing caller, as SQLite does by default, it made the commit that
// crossed the log's size limit pay for all the commits before it. Here the
// commit only wakes this thread, which checkpoints over a connection of its
// own in SQLite's PASSIVE mode: readers and writers go on meanwhile, and
// pages still needed by a reader's snapshot stay in the log for a later run.
//
// fork(): a checkpoint is never under way while a process forks (the fork
// waits for it to end), so the child finds SQLite's shared state consistent.
// The child has no such thread; the Database it inherits abandons this object
// without touching it (see Database::Connection) and starts its own.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace brevault_port::sqlite {

class Checkpointer {
 public:
  explicit Checkpointer(std::string path);
  // Waits for a checkpoint under way, then ends the thread.
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Asks for a checkpoint soon; requests made while one runs add up to one more.
  void request();

 private:
  void run();

  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  // Started with the first request: a database whose log never fills needs
  // no thread.
  std::thread thread_;
};

}  // namespace brevault_port::sqlite
