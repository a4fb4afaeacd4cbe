#include "store/database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/app_paths.h"

namespace zelnar::store {

namespace {

const char kMigrationProbe[] =
    "SELECT COUNT(*) FROM pragma_table_info('pos_inventory_cache') WHERE name = 'inventory_id'";

// idx_pos_inventory_brand serves the point of sale's search, which runs on every keystroke:
// it holds what the search matches on in brand name order, so the search can find the
// medicines that lead by brand name without visiting the others.
// idx_pos_inventory_batch_choice, a copy of every column in the order a batch is chosen per
// medicine, is dropped from files that have it: it spared the list a sort of each medicine's
// few batches but cost a third of every save of the whole stock, which it had to rewrite.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS dashboard_snapshot (
  pharmacy_id TEXT PRIMARY KEY,
  kpis_json TEXT,
  top_products_json TEXT,
  orders_by_status_json TEXT,
  satisfaction_json TEXT,
  cached_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pos_inventory_cache (
  pharmacy_id TEXT NOT NULL,
  inventory_id TEXT NOT NULL,
  medicine_id TEXT NOT NULL,
  brand_name TEXT NOT NULL,
  generic_name TEXT,
  strength TEXT,
  dosage_form TEXT,
  quantity INTEGER NOT NULL DEFAULT 0,
  expiry_date TEXT,
  price_retail REAL,
  cached_at TEXT NOT NULL,
  PRIMARY KEY (pharmacy_id, inventory_id)
);
CREATE INDEX IF NOT EXISTS idx_pos_inventory_medicine
  ON pos_inventory_cache (pharmacy_id, medicine_id);
CREATE TABLE IF NOT EXISTS profile_photo (
  user_id TEXT PRIMARY KEY,
  local_path TEXT NOT NULL,
  cached_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS receipts (
  id TEXT PRIMARY KEY,
  pharmacy_id TEXT NOT NULL,
  sale_id TEXT,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS api_cache (
  cache_key TEXT PRIMARY KEY,
  body TEXT NOT NULL,
  cached_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS offline_auth (
  identifier TEXT PRIMARY KEY,
  salt TEXT NOT NULL,
  hash TEXT NOT NULL,
  iterations INTEGER NOT NULL,
  auth_json TEXT NOT NULL,
  saved_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS image_cache (
  url TEXT PRIMARY KEY,
  data_url TEXT NOT NULL,
  cached_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_receipts_pharmacy_created
  ON receipts (pharmacy_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_pos_inventory_brand
  ON pos_inventory_cache (pharmacy_id, brand_name, medicine_id, generic_name);
DROP INDEX IF EXISTS idx_pos_inventory_batch_choice;
)sql";

// Creates the file before the engine does, so it never exists with the engine's wider
// default mode; an existing file is left as it is.
void create_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error(std::string(std::strerror(errno)) + " (os error " +
                             std::to_string(errno) + ")");
  }
  ::close(fd);
}

bool has_batch_layout(zelnar::db::Connection& conn) {
  try {
    auto probe = conn.prepare(kMigrationProbe);
    return probe.step() && probe.int64(0) >= 1;
  } catch (const zelnar::db::DbError&) {
    return false;
  }
}

}  // namespace

std::string db_path() {
  return ensure_app_data_dir() + "/zelnar.sqlite";
}

zelnar::db::Connection open() {
  const std::string path = db_path();
  try {
    create_private_file(path);
    return zelnar::db::Connection::open(path, 5000);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("could not open local database: ") + e.what());
  }
}

// The schema goes in as one transaction: a fresh file is written and synced once rather than
// once per table, which the first start of the window waits for.
void init_db() {
  auto conn = open();
  if (!has_batch_layout(conn)) {
    try {
      conn.exec("DROP TABLE IF EXISTS pos_inventory_cache;");
    } catch (const zelnar::db::DbError& e) {
      throw std::runtime_error(std::string("could not migrate pos_inventory_cache: ") + e.what());
    }
  }
  try {
    zelnar::db::Transaction transaction(conn);
    conn.exec(kSchema);
    transaction.commit();
  } catch (const zelnar::db::DbError& e) {
    throw std::runtime_error(std::string("could not initialize local database: ") + e.what());
  }
}

}  // namespace zelnar::store
