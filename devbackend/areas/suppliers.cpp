// The pharmacy's suppliers: the companies its deliveries come from. Receiving names one on
// each goods received note; the full supplier screens build on this table later.
#include "devbackend/areas/areas.h"
#include "devbackend/demo_seed.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

ApiResponse list_suppliers(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT id, name, is_active FROM suppliers WHERE pharmacy_id = ? ORDER BY name, id");
  st.bind(1, ctx.pharmacy_id());
  Json rows = Json::array();
  while (st.step()) {
    rows.push_back({{"id", st.text(0)}, {"name", st.text(1)}, {"is_active", st.int64(2) != 0}});
  }
  return ok(paginate(ctx, rows));
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS suppliers (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, name TEXT NOT NULL, phone TEXT,
  is_active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS suppliers_pharmacy ON suppliers(pharmacy_id, name);
)sql");
}

// The wholesalers a Tanzanian pharmacy usually buys from; the last one no longer supplies.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  struct DemoSupplier {
    const char* name;
    const char* phone;
    bool active;
  };
  static const DemoSupplier suppliers[] = {
      {"MSD Tanzania", "0222860891", true},       {"Salama Pharmaceuticals", "0754310220", true},
      {"Laborex Tanzania", "0222125560", true},   {"Mansoor Daya Chemicals", "0713440871", true},
      {"Action Medeor Dar", "0688120554", false},
  };
  auto st = s.conn.prepare(
      "INSERT INTO suppliers (id, pharmacy_id, name, phone, is_active, created_at) "
      "VALUES (?,?,?,?,?,?)");
  int n = 0;
  for (const DemoSupplier& d : suppliers) {
    st.bind(1, std::string("sup_") + p.code + numbered("_", ++n, 2)).bind(2, p.id);
    st.bind(3, d.name).bind(4, d.phone).bind(5, d.active ? 1 : 0);
    st.bind(6, demo_time(s.now - 420 * kDay));
    run_and_reset(st);
  }
}

void register_routes(Router& r) {
  r.get("/pharmacies/{id}/suppliers", Gate::member(), list_suppliers);
}

}  // namespace

Area suppliers_area() {
  return {"suppliers", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
