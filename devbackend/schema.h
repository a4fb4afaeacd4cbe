#pragma once
// The backend's own tables. Every time is "YYYY-MM-DDTHH:MM:SSZ" text (text order is time
// order); money is REAL shillings; stock quantities count base units.
#include "common/sqlite_db.h"

namespace zelnar::backend {

// Creates every area's tables and indexes that are missing; safe on an existing database.
void create_schema(db::Connection& conn);

// WAL and the other per-connection pragmas.
void configure_connection(db::Connection& conn);

}  // namespace zelnar::backend
