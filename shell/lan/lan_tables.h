#pragma once
// The host's own database access: every request opens the file afresh and makes sure the
// three tables it serves exist, so a host works on a file the shell never initialised.
#include <string>

#include "common/sqlite_db.h"

namespace zelnar::lan {

// Read-write, created when missing, 5 s busy wait. Throws db::DbError with the engine's text.
db::Connection open_lan_db(const std::string& path);

// One batch of CREATE TABLE IF NOT EXISTS for lan_queue, api_cache and image_cache.
void create_lan_tables(db::Connection& conn);

// The batch above, skipped when the file's schema already holds all three tables (where the
// batch would change nothing). Throws db::DbError like the batch.
void ensure_lan_tables(db::Connection& conn);

}  // namespace zelnar::lan
