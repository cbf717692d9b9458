/*
 * Keeps the compressed-content store in an SQLite database. Each put runs one write transaction
 * that drops rows expired before now, upserts the text with a filing number one past the highest,
 * then evicts by filing order until the byte total fits max_bytes. Triggers keep the single
 * ccr_totals row in step with ccr_entries, so len and total_bytes read one row instead of
 * counting. get and contains treat expired rows as absent but leave them in place; only a later
 * put deletes them. The constructor sets up the schema before any other call.
 */
#include "brevault_port/ccr_sqlite/ccr_sqlite.h"

#include <utility>

namespace brevault_port::ccr_sqlite {

namespace {

// The schema is registered under the texts table's name, with its format version checked against
// the file's.
constexpr std::string_view kComponent = kTextsTable;
constexpr std::int64_t kFormatVersion = 1;

// The text comes last in each row, so that the columns before it are read
// without its overflow pages; the filing index covers the eviction scan.
constexpr std::string_view kCreateTables = R"sql(
CREATE TABLE ccr_entries(
  key TEXT PRIMARY KEY NOT NULL,
  bytes INTEGER NOT NULL,
  expires_at_ms INTEGER NOT NULL,
  filing INTEGER NOT NULL,
  content TEXT NOT NULL
);
CREATE INDEX ccr_entries_by_filing ON ccr_entries(filing, bytes);
CREATE INDEX ccr_entries_by_expiry ON ccr_entries(expires_at_ms);
CREATE TABLE ccr_totals(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  entries INTEGER NOT NULL,
  bytes INTEGER NOT NULL
);
INSERT INTO ccr_totals(id, entries, bytes) VALUES (1, 0, 0);
CREATE TRIGGER ccr_entries_added AFTER INSERT ON ccr_entries BEGIN
  UPDATE ccr_totals SET entries = entries + 1, bytes = bytes + NEW.bytes WHERE id = 1;
END;
CREATE TRIGGER ccr_entries_removed AFTER DELETE ON ccr_entries BEGIN
  UPDATE ccr_totals SET entries = entries - 1, bytes = bytes - OLD.bytes WHERE id = 1;
END;
CREATE TRIGGER ccr_entries_replaced AFTER UPDATE OF bytes ON ccr_entries BEGIN
  UPDATE ccr_totals SET bytes = bytes - OLD.bytes + NEW.bytes WHERE id = 1;
END;
)sql";

std::int64_t system_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Column 0 is the entry count and column 1 the byte total; a missing totals row reads as 0.
std::int64_t total(sqlite::Transaction& transaction, int column) {
  sqlite::Statement& totals = transaction.statement("SELECT entries, bytes FROM ccr_totals WHERE id = 1");
  return totals.step() ? totals.integer(column) : 0;
}

}  // namespace

SqliteCcrStore::SqliteCcrStore(std::shared_ptr<sqlite::Database> database, SqliteStoreOptions options)
    : SqliteCcrStore(std::move(database), options, system_milliseconds) {}

SqliteCcrStore::SqliteCcrStore(std::shared_ptr<sqlite::Database> database, SqliteStoreOptions options,
                               WallClock clock)
    : database_(std::move(database)), options_(options), clock_(std::move(clock)) {
  database_->ensure_schema(kComponent, kFormatVersion, kCreateTables);
}

bool SqliteCcrStore::expired(std::int64_t expires_at_ms) const {
  // An entry exactly time_to_live old is still served.
  return clock_() > expires_at_ms;
}

void SqliteCcrStore::put(std::string_view key, std::string_view content) {
  // Checked before any write: eviction always spares the text just filed, so a text larger than
  // the bound alone could never fit.
  if (content.size() > options_.max_bytes) {
    throw sqlite::DatabaseError(sqlite::ErrorKind::kTooLarge, path(),
                                "cannot file a text of " + std::to_string(content.size()) + " bytes in " +
                                    sqlite::in_quotes(path()) + ": the store holds at most " + std::to_string(options_.max_bytes) + " bytes");
  }
  // Read once, so the purge and the new entry's expiry moment share the same instant.
  const std::int64_t now = clock_();
  database_->write([&](sqlite::Transaction& transaction) {
    // Strictly less than, so an entry expiring exactly now survives, matching expired().
    transaction.statement("DELETE FROM ccr_entries WHERE expires_at_ms < ?1").bind(1, now).run();
    // The filing subquery runs before any conflict is resolved. Renewing a key therefore gives it
    // a number above every other row's, making it the youngest.
    transaction
        .statement(
            "INSERT INTO ccr_entries(key, bytes, expires_at_ms, filing, content) "
            "VALUES (?1, ?2, ?3, (SELECT coalesce(max(filing), 0) + 1 FROM ccr_entries), ?4) "
            "ON CONFLICT(key) DO UPDATE SET bytes = excluded.bytes, expires_at_ms = excluded.expires_at_ms, "
            "filing = excluded.filing, content = excluded.content")
        .bind(1, key)
        .bind(2, static_cast<std::int64_t>(content.size()))
        .bind(3, now + options_.time_to_live.count())
        .bind(4, content)
        .run();
    // Runs inside the same write after the upsert, so the totals it reads already include the new
    // text.
    evict_oldest(transaction, key);
  });
}

void SqliteCcrStore::evict_oldest(sqlite::Transaction& transaction, std::string_view kept_key) const {
  // For example, with max_bytes 100 and a total of 130, the excess is 30.
  std::int64_t excess = total(transaction, 1) - static_cast<std::int64_t>(options_.max_bytes);
  if (excess <= 0) return;
  sqlite::Statement& oldest =
      transaction.statement("SELECT filing, bytes FROM ccr_entries WHERE key <> ?1 ORDER BY filing");
  oldest.bind(1, kept_key);
  std::int64_t last_evicted = 0;
  while (excess > 0 && oldest.step()) {
    last_evicted = oldest.integer(0);
    excess -= oldest.integer(1);
  }
  // Resets the cached statement, so it is not left mid-scan while the DELETE below changes the
  // same table.
  oldest.reset();
  // One range delete; the removal trigger subtracts each row. If no row was stepped, last_evicted
  // stays 0, and since filings start at 1 nothing is removed.
  transaction.statement("DELETE FROM ccr_entries WHERE filing <= ?1 AND key <> ?2")
      .bind(1, last_evicted)
      .bind(2, kept_key)
      .run();
}

std::optional<std::string> SqliteCcrStore::get(std::string_view key) {
  return database_->read([&](sqlite::Transaction& transaction) -> std::optional<std::string> {
    // An expired row reads as absent and stays in the table until a put removes it.
    sqlite::Statement& query = transaction.statement("SELECT expires_at_ms, content FROM ccr_entries WHERE key = ?1");
    query.bind(1, key);
    if (!query.step() || expired(query.integer(0))) return std::nullopt;
    return std::string(query.text(1));
  });
}

bool SqliteCcrStore::contains(std::string_view key) {
  return database_->read([&](sqlite::Transaction& transaction) {
    // Reads only the expiry column, so the text is neither copied nor read.
    sqlite::Statement& query = transaction.statement("SELECT expires_at_ms FROM ccr_entries WHERE key = ?1");
    query.bind(1, key);
    return query.step() && !expired(query.integer(0));
  });
}

std::uint64_t SqliteCcrStore::len() const {
  // Read from the totals row, so expired entries not yet removed are counted.
  return static_cast<std::uint64_t>(database_->read([](sqlite::Transaction& transaction) { return total(transaction, 0); }));
}

bool SqliteCcrStore::is_empty() const { return len() == 0; }

std::uint64_t SqliteCcrStore::total_bytes() const {
  return static_cast<std::uint64_t>(database_->read([](sqlite::Transaction& transaction) { return total(transaction, 1); }));
}

}  // namespace brevault_port::ccr_sqlite
