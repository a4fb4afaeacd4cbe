// The pharmacies: their records and the caller's own standing at each (the team itself is
// the staff area's).

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/auth.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

const char* const kPharmacyColumns =
    "p.id, p.name, p.code, p.city, p.region, p.address, p.phone, p.email, p.profile_image_url, "
    "p.latitude, p.longitude, p.owner_id, p.created_at";

Json pharmacy_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"name", st.text(1)},
          {"code", st.text(2)},
          {"city", text_or_null(st, 3)},
          {"region", text_or_null(st, 4)},
          {"address", text_or_null(st, 5)},
          {"phone", text_or_null(st, 6)},
          {"email", text_or_null(st, 7)},
          {"profile_image_url", text_or_null(st, 8)},
          {"latitude", real_or_null(st, 9)},
          {"longitude", real_or_null(st, 10)},
          {"owner_id", st.text(11)},
          {"created_at", st.text(12)}};
}

Json pharmacy_json(db::Connection& conn, const std::string& id) {
  auto st =
      conn.prepare(std::string("SELECT ") + kPharmacyColumns + " FROM pharmacies p WHERE p.id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, "Pharmacy not found");
  return pharmacy_row(st);
}

ApiResponse my_pharmacies(Context& ctx) {
  auto st =
      ctx.db.prepare(std::string("SELECT ") + kPharmacyColumns +
                     ", m.staff_role FROM pharmacies p JOIN memberships m ON m.pharmacy_id = p.id "
                     "WHERE m.user_id = ? AND m.status = 'accepted' AND m.is_active = 1 ORDER BY p.created_at, p.id");
  st.bind(1, ctx.user_id);
  Json rows = Json::array();
  while (st.step()) {
    Json row = pharmacy_row(st);
    row["is_owner"] = row["owner_id"] == ctx.user_id;
    row["staff_role"] = st.text(13);
    rows.push_back(row);
  }
  return ok(paginate(ctx, rows));
}

ApiResponse all_pharmacies(Context& ctx) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kPharmacyColumns +
                           " FROM pharmacies p ORDER BY p.name");
  Json rows = Json::array();
  while (st.step()) rows.push_back(pharmacy_row(st));
  return ok(paginate(ctx, rows));
}

ApiResponse update_pharmacy(Context& ctx) {
  static const char* const kEditable[] = {"name",  "city",  "region",           "address",
                                          "phone", "email", "profile_image_url"};
  for (const char* key : kEditable) {
    if (!ctx.body.contains(key)) continue;
    auto st = ctx.db.prepare(std::string("UPDATE pharmacies SET ") + key + " = ? WHERE id = ?");
    st.bind(1, body_text_or_null(ctx.body, key)).bind(2, ctx.pharmacy_id());
    st.run();
  }
  return ok(pharmacy_json(ctx.db, ctx.pharmacy_id()));
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS pharmacies (
  id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id), name TEXT NOT NULL,
  code TEXT NOT NULL, city TEXT, region TEXT, address TEXT, phone TEXT, email TEXT,
  profile_image_url TEXT, latitude REAL, longitude REAL, created_at TEXT NOT NULL);
)sql");
}


// The pharmacy, owned by the demo owner; its team is seeded by the staff area.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  auto st = s.conn.prepare(
      "INSERT INTO pharmacies (id, owner_id, name, code, city, region, address, phone, email, "
      "latitude, longitude, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, p.id).bind(2, s.user_ids[0]).bind(3, p.name).bind(4, p.code).bind(5, p.city);
  st.bind(6, p.region).bind(7, p.address).bind(8, std::string("+255 22 ") + p.code);
  st.bind(9, std::string(p.code) + "@demo.zelnar.example").bind(10, p.lat).bind(11, p.lng);
  st.bind(12, demo_time(s.now - 365 * kDay + (p.is_main_branch() ? 0 : 60)));
  st.run();
}

void register_routes(Router& r) {
  r.get("/users/me", Gate::signed_in(), [](Context& c) { return ok(user_json(c.db, c.user_id)); });
  r.get("/pharmacies/mine", Gate::signed_in(), my_pharmacies);
  r.get("/pharmacies", Gate::signed_in(), all_pharmacies);
  r.get("/pharmacies/{id}", Gate::member(),
        [](Context& c) { return ok(pharmacy_json(c.db, c.pharmacy_id())); });
  r.patch("/pharmacies/{id}", Gate::owner(), update_pharmacy);
  r.get("/pharmacies/{id}/public", Gate::member(),
        [](Context& c) { return ok(pharmacy_json(c.db, c.pharmacy_id())); });
  r.get("/pharmacies/{id}/me", Gate::member(),
        [](Context& c) { return ok(c.membership->to_json()); });
}

}  // namespace

Area pharmacies_area() {
  return {"pharmacies", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
