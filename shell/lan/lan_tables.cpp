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

}  // namespace

db::Connection open_lan_db(const std::string& path) {
  return db::Connection::open(path, kBusyTimeoutMs);
}

void create_lan_tables(db::Connection& conn) {
  conn.exec(kCreateTables);
}

}  // namespace zelnar::lan
