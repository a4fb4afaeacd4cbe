// The pharmacies, their members and staff: the pharmacy records, the caller's own standing,
// and the owner's view and settings of each member's permissions.
#include <map>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/auth.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/seed.h"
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
                     "WHERE m.user_id = ? AND m.is_active = 1 ORDER BY p.created_at, p.id");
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

Json staff_row(db::Connection& conn, const db::Statement& st, const std::string& pharmacy_id) {
  const std::string user_id = st.text(0);
  Json row = user_json(conn, user_id);
  auto m = load_membership(conn, pharmacy_id, user_id);
  row["user_id"] = user_id;
  row["staff_role"] = st.text(1);
  row["is_owner"] = m && m->is_owner;
  row["permissions"] = m ? m->permissions : std::vector<std::string>{};
  row["is_active"] = st.int64(2) != 0;
  row["joined_at"] = st.text(3);
  return row;
}

ApiResponse list_staff(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT user_id, staff_role, is_active, joined_at FROM memberships WHERE pharmacy_id = ? "
      "ORDER BY joined_at, user_id");
  st.bind(1, ctx.pharmacy_id());
  Json rows = Json::array();
  while (st.step()) rows.push_back(staff_row(ctx.db, st, ctx.pharmacy_id()));
  return ok(paginate(ctx, rows));
}

ApiResponse one_staff(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT user_id, staff_role, is_active, joined_at FROM memberships "
      "WHERE pharmacy_id = ? AND user_id = ?");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.param("user_id"));
  if (!st.step()) throw ApiError(404, "Staff member not found");
  return ok(staff_row(ctx.db, st, ctx.pharmacy_id()));
}

ApiResponse staff_permissions(Context& ctx) {
  auto m = load_membership(ctx.db, ctx.pharmacy_id(), ctx.param("user_id"));
  if (!m) throw ApiError(404, "Staff member not found");
  return ok({{"user_id", ctx.param("user_id")},
             {"staff_role", m->staff_role},
             {"permissions", m->permissions}});
}

ApiResponse set_staff_permissions(Context& ctx) {
  const std::string user_id = ctx.param("user_id");
  auto m = load_membership(ctx.db, ctx.pharmacy_id(), user_id);
  if (!m) throw ApiError(404, "Staff member not found");
  if (m->is_owner) throw ApiError(400, "The owner's permissions cannot be changed");
  auto it = ctx.body.find("permissions");
  if (it == ctx.body.end() || !it->is_array()) throw ApiError(422, "permissions must be a list");
  std::vector<std::string> keys;
  for (const Json& k : *it) {
    if (!k.is_string() || std::find(permission_keys().begin(), permission_keys().end(),
                                    k.get<std::string>()) == permission_keys().end()) {
      throw ApiError(422, "Unknown permission key " + k.dump());
    }
    keys.push_back(k.get<std::string>());
  }
  auto st = ctx.db.prepare(
      "UPDATE memberships SET permissions_json = ? WHERE pharmacy_id = ? AND user_id = ?");
  st.bind(1, Json(keys).dump()).bind(2, ctx.pharmacy_id()).bind(3, user_id);
  st.run();
  return ok({{"user_id", user_id}, {"staff_role", m->staff_role}, {"permissions", keys}});
}

ApiResponse permission_catalog(Context&) {
  static const std::map<std::string, std::string> labels = {
      {"pos_sales", "Make point-of-sale sales"},
      {"inventory_edit", "Edit stock, receive goods and manage suppliers"},
      {"stocktake", "Run stock takes"},
      {"financial_management", "Record expenses, credit and wholesale invoices"},
      {"financial_reports", "See revenue, transactions and analytics"},
      {"view_wholesale", "See the wholesale desk"},
      {"rx_review", "Review prescriptions"},
      {"cash_reports", "See cash reports"}};
  Json rows = Json::array();
  for (const auto& key : permission_keys())
    rows.push_back({{"key", key}, {"label", labels.at(key)}});
  return ok(rows);
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS pharmacies (
  id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id), name TEXT NOT NULL,
  code TEXT NOT NULL, city TEXT, region TEXT, address TEXT, phone TEXT, email TEXT,
  profile_image_url TEXT, latitude REAL, longitude REAL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS memberships (
  pharmacy_id TEXT NOT NULL REFERENCES pharmacies(id), user_id TEXT NOT NULL REFERENCES users(id),
  staff_role TEXT NOT NULL, permissions_json TEXT, is_active INTEGER NOT NULL DEFAULT 1,
  joined_at TEXT NOT NULL, PRIMARY KEY (pharmacy_id, user_id));
)sql");
}


// The pharmacy, owned by the demo owner; the staff work at the Dar es Salaam branch.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  auto st = s.conn.prepare(
      "INSERT INTO pharmacies (id, owner_id, name, code, city, region, address, phone, email, "
      "latitude, longitude, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, p.id).bind(2, s.user_ids[0]).bind(3, p.name).bind(4, p.code).bind(5, p.city);
  st.bind(6, p.region).bind(7, p.address).bind(8, std::string("+255 22 ") + p.code);
  st.bind(9, std::string(p.code) + "@demo.zelnar.example").bind(10, p.lat).bind(11, p.lng);
  st.bind(12, demo_time(s.now - 365 * kDay + (p.is_main_branch() ? 0 : 60)));
  st.run();
  auto member = s.conn.prepare(
      "INSERT INTO memberships (pharmacy_id, user_id, staff_role, joined_at) VALUES (?,?,?,?)");
  size_t count = 0;
  const DemoAccount* accounts = demo_accounts(&count);
  for (size_t i = 0; i < s.user_ids.size(); ++i) {
    if (i > 0 && !p.is_main_branch()) continue;
    member.bind(1, p.id).bind(2, s.user_ids[i]).bind(3, accounts[i].role);
    member.bind(4, demo_time(s.now - (300 - 30 * static_cast<long long>(i)) * kDay));
    run_and_reset(member);
  }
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
  r.get("/pharmacies/{id}/staff/permission-catalog", Gate::member(), permission_catalog);
  r.get("/pharmacies/{id}/staff", Gate::member(), list_staff);
  r.get("/pharmacies/{id}/staff/{user_id}", Gate::owner(), one_staff);
  r.get("/pharmacies/{id}/staff/{user_id}/permissions", Gate::owner(), staff_permissions);
  r.put("/pharmacies/{id}/staff/{user_id}/permissions", Gate::owner(), set_staff_permissions);
}

}  // namespace

Area pharmacies_area() {
  return {"pharmacies", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
