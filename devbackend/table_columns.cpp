#include "devbackend/table_columns.h"

namespace zelnar::backend {

bool has_column(db::Connection& conn, const std::string& table, const std::string& column) {
  auto st = conn.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  st.bind(1, table).bind(2, column);
  return st.step();
}

void add_missing_column(db::Connection& conn, const std::string& table, const std::string& column,
                        const std::string& definition) {
  if (has_column(conn, table, column)) return;
  conn.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition);
}

}  // namespace zelnar::backend
