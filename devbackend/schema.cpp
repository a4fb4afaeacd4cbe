#include "devbackend/schema.h"

#include "devbackend/areas/areas.h"

namespace zelnar::backend {

void configure_connection(db::Connection& conn) {
  conn.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

void create_schema(db::Connection& conn) {
  for (const Area& area : all_areas()) {
    if (area.create_schema) area.create_schema(conn);
  }
}

}  // namespace zelnar::backend
