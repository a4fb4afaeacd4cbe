#pragma once
// The local database file "zelnar.sqlite" in the application data directory: where it lives,
// how each command opens it, and the schema brought up to date once at start-up.
#include <string>

#include "common/sqlite_db.h"

namespace zelnar::store {

// ensure_app_data_dir() + "/zelnar.sqlite". Throws std::runtime_error with "could not
// resolve app data dir: ..." or "could not create app data dir: ...".
std::string db_path();

// A fresh connection for one command (busy timeout 5000 ms, no pragmas). The file is created
// with mode 0600 because it holds the offline sign-in record. Throws std::runtime_error with
// db_path()'s texts unchanged, else "could not open local database: <cause>".
zelnar::db::Connection open();

// Drops a pos_inventory_cache left from the one-row-per-medicine layout, then creates every
// missing table and index. Throws std::runtime_error with the open texts, "could not migrate
// pos_inventory_cache: ..." or "could not initialize local database: ...".
void init_db();

}  // namespace zelnar::store
