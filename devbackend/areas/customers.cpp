// The customers the counter keeps: registered customers with a phone and named walk-ins,
// looked up by phone (with a platform account's name suggested for a new record).
#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

Json customer_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"type", st.text(1)},
          {"name", st.text(2)},
          {"phone", text_or_null(st, 3)},
          {"created_at", st.text(4)}};
}

ApiResponse list_customers(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT id, type, name, phone, created_at FROM pos_customers WHERE pharmacy_id = ? "
      "ORDER BY name, id");
  st.bind(1, ctx.pharmacy_id());
  Json rows = Json::array();
  while (st.step()) rows.push_back(customer_row(st));
  return ok(paginate(ctx, rows));
}

// Looks a phone up among this pharmacy's customers and, failing that, among the platform's
// accounts (whose name is suggested for a new record). Both match by the phone's account key,
// so that "0712 345 678" finds the customer saved as "+255712345678" instead of inviting a
// second record for the same person.
ApiResponse lookup_customer(Context& ctx) {
  const std::string phone = ctx.query_text("phone").value_or("");
  if (phone.empty()) throw ApiError(422, "phone is required");
  const std::string key = phone_key(phone);
  auto st = ctx.db.prepare(
      "SELECT id, type, name, phone, created_at FROM pos_customers WHERE pharmacy_id = ? "
      "AND phone IS NOT NULL ORDER BY created_at, id");
  st.bind(1, ctx.pharmacy_id());
  Json answer = {{"found", false},
                 {"existing_customer", nullptr},
                 {"suggested_name", nullptr},
                 {"profile_photo_url", nullptr}};
  while (st.step()) {
    if (phone_key(st.text(3)) != key) continue;
    answer["found"] = true;
    answer["existing_customer"] = customer_row(st);
    return ok(answer);
  }
  // A platform account with this phone but no record here yet.
  auto account =
      ctx.db.prepare("SELECT full_name, profile_photo_url FROM users WHERE phone_key = ?");
  account.bind(1, key);
  if (account.step()) {
    answer["suggested_name"] = account.text(0);
    answer["profile_photo_url"] = text_or_null(account, 1);
  }
  return ok(answer);
}

ApiResponse create_customer(Context& ctx) {
  const std::string type = body_text_or_null(ctx.body, "type").value_or("walkin");
  if (type != "registered" && type != "walkin")
    throw ApiError(422, "type must be registered or walkin");
  const std::string name = body_text(ctx.body, "name");
  auto phone = body_text_or_null(ctx.body, "phone");
  if (phone && phone->empty()) phone.reset();
  const std::string id = new_id("poscust");
  auto st = ctx.db.prepare(
      "INSERT INTO pos_customers (id, pharmacy_id, type, name, phone, created_at) VALUES "
      "(?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, type).bind(4, name).bind(5, phone);
  st.bind(6, now_time_text());
  st.run();
  return created({{"id", id},
                  {"type", type},
                  {"name", name},
                  {"phone", phone ? Json(*phone) : Json()},
                  {"pharmacy_id", ctx.pharmacy_id()}});
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS pos_customers (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, type TEXT NOT NULL, name TEXT NOT NULL,
  phone TEXT, created_at TEXT NOT NULL);
)sql");
}


// Registered customers with a phone, every sixth one a walk-in without.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  static const std::vector<std::string> first = {
      "Juma",     "Fatuma", "Rehema", "Hassan", "Grace",  "Emmanuel", "Zawadi", "Said",
      "Mwanaidi", "Peter",  "Aisha",  "Joseph", "Halima", "Daudi",    "Upendo"};
  static const std::vector<std::string> last = {"Mwakyusa", "Massawe", "Mrema", "Kimaro",
                                                "Ngowi",    "Shayo",   "Lyimo", "Msuya",
                                                "Temba",    "Mbwambo"};
  auto st = s.conn.prepare(
      "INSERT INTO pos_customers (id, pharmacy_id, type, name, phone, created_at) VALUES "
      "(?,?,?,?,?,?)");
  auto& ids = s.pharmacy.pos_customers;
  for (int i = 1; i <= p.pos_customers; ++i) {
    ids.push_back(std::string("poscust_") + p.code + numbered("_", i, 3));
    const bool walkin = i % 6 == 0;
    st.bind(1, ids.back()).bind(2, p.id).bind(3, walkin ? "walkin" : "registered");
    st.bind(4, s.rng.pick(first) + " " + s.rng.pick(last));
    if (walkin)
      st.bind_null(5);
    else
      st.bind(5, "07" + numbered("", s.rng.range(10000000, 99999999), 8));
    st.bind(6, demo_time(s.now - s.rng.range(100, 300) * kDay));
    run_and_reset(st);
  }
}

void register_routes(Router& r) {
  const Gate sell = Gate::any_of({"pos_sales"});
  r.get("/pharmacies/{id}/pos/customers", sell, lookup_customer);
  r.post("/pharmacies/{id}/pos/customers", sell, create_customer);
  r.get("/pharmacies/{id}/customers", Gate::member(), list_customers);
}

}  // namespace

Area customers_area() {
  return {"customers", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
