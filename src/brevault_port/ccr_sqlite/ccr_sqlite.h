// The compressed-content store in an SQLite database file: entries outlive
// the process that filed them and can be read by any other process that
// opens the same file. Several threads and processes may file and read at
// once; writers take turns (see sqlite::Database).
//
// Entries expire `time_to_live` after they were last filed; the moment is
// recorded with the entry, so every reader honours the filer's time to live.
// The texts held add up to at most `max_bytes` (UTF-8 bytes of the texts, not
// of the file): filing past that evicts the entries filed longest ago first.
// Filing a text again (the same key) renews it: it becomes the youngest
// entry. The size bound belongs to the store object, not the file: two
// openers with different bounds each apply their own when they file.
//
// Tables (component "ccr_entries", format version 1):
//   ccr_entries(key PRIMARY KEY, bytes, expires_at_ms, filing, content)
//     filing is the filing order, expires_at_ms wall-clock milliseconds;
//   ccr_totals(id = 1, entries, bytes), kept by triggers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brevault_port/ccr/ccr.h"
#include "brevault_port/sqlite/database.h"

namespace brevault_port::ccr_sqlite {

// Milliseconds since the Unix epoch: entries are aged on the wall clock,
// which (unlike a monotonic one) other processes and later boots share.
// Tests substitute their own.
using WallClock = std::function<std::int64_t()>;

// The table of the texts, which hold most of the file's bytes: openers leave
// it out of the check at open (sqlite::OpenOptions::bulk_tables).
inline constexpr std::string_view kTextsTable = "ccr_entries";

struct SqliteStoreOptions {
  std::chrono::milliseconds time_to_live = std::chrono::hours(24);
  std::uint64_t max_bytes = std::uint64_t{256} << 20;
};

class SqliteCcrStore final : public ccr::CcrStore {
 public:
  // Creates the store's tables in `database` on first use. Throws
  // sqlite::DatabaseError when the file holds another format of them.
  SqliteCcrStore(std::shared_ptr<sqlite::Database> database, SqliteStoreOptions options);
  SqliteCcrStore(std::shared_ptr<sqlite::Database> database, SqliteStoreOptions options, WallClock clock);

  // Throws sqlite::DatabaseError (kTooLarge) for a text longer than
  // max_bytes, and for every failure of the file; a failed put changes
  // nothing.
  void put(std::string_view key, std::string_view content) override;
  std::optional<std::string> get(std::string_view key) override;
  bool contains(std::string_view key) override;
  std::uint64_t len() const override;
  bool is_empty() const override;

  // The bytes of all texts held, expired ones included until removed.
  std::uint64_t total_bytes() const;
  const std::string& path() const { return database_->path(); }
  // The file, for other tables kept beside the store's.
  const std::shared_ptr<sqlite::Database>& database() const { return database_; }
  void close() { database_->close(); }

 private:
  bool expired(std::int64_t expires_at_ms) const;
  void evict_oldest(sqlite::Transaction& transaction, std::string_view kept_key) const;

  std::shared_ptr<sqlite::Database> database_;
  SqliteStoreOptions options_;
  WallClock clock_;
};

}  // namespace brevault_port::ccr_sqlite
