// The run ledger: one row per command run through the compressor, in a table
// of its own in the store's SQLite database file (component "run_ledger",
// format version 1). Commands are masked (see command_line.h) before they are
// stored; the unmasked words never reach the file.
//
// Tables: run_ledger(id, started_at_ms, duration_ms, command, command_name,
//   content_type, exit_status, bytes_in, bytes_out, tokens_in, tokens_out)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brevault_port/sqlite/database.h"

namespace brevault_port::ledger {

struct RunRecord {
  std::vector<std::string> command_words;  // as run, unmasked
  std::int64_t started_at_ms = 0;          // milliseconds since the Unix epoch
  std::int64_t duration_ms = 0;
  std::int64_t exit_status = 0;
  std::string content_type;  // what the output was compressed as
  std::int64_t bytes_in = 0;   // output of the command
  std::int64_t bytes_out = 0;  // what was printed instead
  std::int64_t tokens_in = 0;
  std::int64_t tokens_out = 0;
};

// Totals of the runs of one command name (command_name()).
struct CommandTotals {
  std::string command;
  std::int64_t runs = 0;
  std::int64_t failed_runs = 0;  // exit status other than 0
  std::int64_t bytes_in = 0;
  std::int64_t bytes_out = 0;
  std::int64_t tokens_in = 0;
  std::int64_t tokens_out = 0;
};

class RunLedger {
 public:
  // Creates the ledger's table in `database` on first use. Throws
  // sqlite::DatabaseError when the file holds another format of it.
  explicit RunLedger(std::shared_ptr<sqlite::Database> database);

  void record(const RunRecord& run);

  // Per command name, the runs started at or after `since_ms`, most tokens
  // saved first.
  std::vector<CommandTotals> totals_since(std::int64_t since_ms);

 private:
  std::shared_ptr<sqlite::Database> database_;
};

}  // namespace brevault_port::ledger
