#pragma once
// Data folders seeded before a column existed gain it at start, so that they keep opening.
#include <string>

#include "common/sqlite_db.h"

namespace zelnar::backend {

bool has_column(db::Connection& conn, const std::string& table, const std::string& column);

// Adds `column` with its SQL definition to `table` unless the table has it.
void add_missing_column(db::Connection& conn, const std::string& table, const std::string& column,
                        const std::string& definition);

}  // namespace zelnar::backend
