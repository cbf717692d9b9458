#include "brevault_port/ledger/ledger.h"

#include <utility>

#include "brevault_port/ledger/command_line.h"

namespace brevault_port::ledger {

namespace {

constexpr std::int64_t kFormatVersion = 1;

constexpr const char* kCreateTables =
    "CREATE TABLE run_ledger ("
    " id INTEGER PRIMARY KEY,"
    " started_at_ms INTEGER NOT NULL,"
    " duration_ms INTEGER NOT NULL,"
    " command TEXT NOT NULL,"
    " command_name TEXT NOT NULL,"
    " content_type TEXT NOT NULL,"
    " exit_status INTEGER NOT NULL,"
    " bytes_in INTEGER NOT NULL,"
    " bytes_out INTEGER NOT NULL,"
    " tokens_in INTEGER NOT NULL,"
    " tokens_out INTEGER NOT NULL);"
    "CREATE INDEX run_ledger_started_at ON run_ledger (started_at_ms);";

constexpr const char* kInsert =
    "INSERT INTO run_ledger (started_at_ms, duration_ms, command, command_name, content_type, exit_status,"
    " bytes_in, bytes_out, tokens_in, tokens_out) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

constexpr const char* kTotals =
    "SELECT command_name, COUNT(*), SUM(exit_status <> 0), SUM(bytes_in), SUM(bytes_out), SUM(tokens_in),"
    " SUM(tokens_out) FROM run_ledger WHERE started_at_ms >= ?1 GROUP BY command_name"
    " ORDER BY SUM(tokens_in) - SUM(tokens_out) DESC, command_name";

}  // namespace

RunLedger::RunLedger(std::shared_ptr<sqlite::Database> database) : database_(std::move(database)) {
  database_->ensure_schema("run_ledger", kFormatVersion, kCreateTables);
}

void RunLedger::record(const RunRecord& run) {
  const std::vector<std::string> masked = mask_secrets(run.command_words);
  const std::string command = join_words(masked);
  const std::string name = command_name(masked);
  database_->write([&](sqlite::Transaction& transaction) {
    transaction.statement(kInsert)
        .bind(1, run.started_at_ms)
        .bind(2, run.duration_ms)
        .bind(3, command)
        .bind(4, name)
        .bind(5, run.content_type)
        .bind(6, run.exit_status)
        .bind(7, run.bytes_in)
        .bind(8, run.bytes_out)
        .bind(9, run.tokens_in)
        .bind(10, run.tokens_out)
        .run();
  });
}

std::vector<CommandTotals> RunLedger::totals_since(std::int64_t since_ms) {
  return database_->read([&](sqlite::Transaction& transaction) {
    sqlite::Statement& totals = transaction.statement(kTotals).bind(1, since_ms);
    std::vector<CommandTotals> rows;
    while (totals.step()) {
      rows.push_back(CommandTotals{
          .command = std::string(totals.text(0)),
          .runs = totals.integer(1),
          .failed_runs = totals.integer(2),
          .bytes_in = totals.integer(3),
          .bytes_out = totals.integer(4),
          .tokens_in = totals.integer(5),
          .tokens_out = totals.integer(6),
      });
    }
    return rows;
  });
}

}  // namespace brevault_port::ledger
