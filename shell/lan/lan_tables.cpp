#include "lan/lan_tables.h"

namespace zelnar::lan {

namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS lan_queue ("
    "seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "idem TEXT NOT NULL UNIQUE, "
    "origin TEXT, "
    "rec_json TEXT NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'pending', "
    "error TEXT, "
    "updated_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS api_cache ("
    "cache_key TEXT PRIMARY KEY, body TEXT NOT NULL, cached_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS image_cache ("
    "url TEXT PRIMARY KEY, data_url TEXT NOT NULL, cached_at TEXT NOT NULL);";

constexpr const char* kLanTables[] = {"lan_queue", "api_cache", "image_cache"};

// Reads the schema once (one shared lock) instead of running three statements that each take
// and release the file lock. A missing table (or a view of that name, which the batch leaves
// alone) answers false; a file that cannot be read throws its own error rather than waiting
// out the busy time a second time in the batch.
bool has_lan_tables(db::Connection& conn) {
  for (const char* table : kLanTables) {
    const int rc = sqlite3_table_column_metadata(conn.raw(), "main", table, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) continue;
    if ((rc & 0xff) == SQLITE_ERROR) return false;
    throw db::DbError(conn.error_message());
  }
  return true;
}

}  // namespace

db::Connection open_lan_db(const std::string& path) {
  return db::Connection::open(path, kBusyTimeoutMs);
}

void create_lan_tables(db::Connection& conn) {
  conn.exec(kCreateTables);
}

void ensure_lan_tables(db::Connection& conn) {
  if (!has_lan_tables(conn)) create_lan_tables(conn);
}

}  // namespace zelnar::lan
