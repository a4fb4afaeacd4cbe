// Complaints a wholesale customer files against the pharmacy that supplies it, and the
// pharmacy's one response to each. The buyer files from its own suppliers screen, which comes
// later; until then the "/__dev/supplier-complaints" route (--simulate only) plays the buyer.
#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/wholesale_customers.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/options.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// The shared SELECT is always scoped to pharmacy ?1, and callers append their condition on ?2. Its
// column order is the one complaint_row reads.
const char* const kComplaintSelect =
    "SELECT id, customer_id, status, category, message, created_at, seller_response, "
    "responded_at FROM wholesale_complaints WHERE pharmacy_id = ?1";

// The last two fields are null until the complaint is answered.
Json complaint_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"customer_id", st.text(1)},
          {"status", st.text(2)},
          {"category", st.text(3)},
          {"message", st.text(4)},
          {"created_at", st.text(5)},
          {"seller_response", text_or_null(st, 6)},
          {"responded_at", text_or_null(st, 7)}};
}

Json load_complaint(db::Connection& conn, const std::string& pharmacy_id,
                    const std::string& complaint_id) {
  // Because the lookup is scoped by pharmacy, another pharmacy's complaint id gives 404 rather
  // than 403.
  auto st = conn.prepare(std::string(kComplaintSelect) + " AND id = ?2");
  st.bind(1, pharmacy_id).bind(2, complaint_id);
  if (!st.step()) throw ApiError(404, "Complaint not found");
  return complaint_row(st);
}

void file_complaint(db::Connection& conn, const std::string& id, const std::string& pharmacy_id,
                    const std::string& customer_id, const std::string& category,
                    const std::string& message, const std::string& at) {
  // Every complaint starts as 'open'.
  auto st = conn.prepare(
      "INSERT INTO wholesale_complaints (id, pharmacy_id, customer_id, status, category, message, "
      "created_at) VALUES (?,?,?,'open',?,?,?)");
  st.bind(1, id).bind(2, pharmacy_id).bind(3, customer_id).bind(4, category);
  st.bind(5, message).bind(6, at);
  st.run();
}

// Newest first: the page shows the latest grievance on top.
ApiResponse list_complaints(Context& ctx) {
  // Called for its checks on the customer in this pharmacy; its result is unused.
  load_wholesale_customer(ctx, ctx.param("customer_id"));
  auto st = ctx.db.prepare(std::string(kComplaintSelect) +
                           " AND customer_id = ?2 ORDER BY created_at DESC, rowid DESC");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.param("customer_id"));
  Json rows = Json::array();
  while (st.step()) rows.push_back(complaint_row(st));
  return ok(paginate(ctx, rows));
}

// The buyer has read the response once it is given, so it is given once; the complaint is then
// no longer open.
ApiResponse respond(Context& ctx) {
  // Order of checks: missing complaint (404), missing response text, then an existing response
  // (409). responded_by is stored but not returned by complaint_row.
  const Json complaint = load_complaint(ctx.db, ctx.pharmacy_id(), ctx.param("complaint_id"));
  const std::string response = required_text(ctx.body, "seller_response");
  if (!complaint["seller_response"].is_null()) {
    throw ApiError(409, "This complaint already has a response");
  }
  auto st = ctx.db.prepare(
      "UPDATE wholesale_complaints SET seller_response = ?, status = 'responded', "
      "responded_at = ?, responded_by = ? WHERE id = ?");
  st.bind(1, response).bind(2, now_time_text()).bind(3, ctx.actor_id);
  st.bind(4, ctx.param("complaint_id"));
  st.run();
  return ok(load_complaint(ctx.db, ctx.pharmacy_id(), ctx.param("complaint_id")));
}

// The buyer's side: {"pharmacy_id" (the supplier), "customer_id" (the buyer's account there),
// "category", "message"}.
ApiResponse simulated_complaint(Context& ctx) {
  const std::string pharmacy_id = required_text(ctx.body, "pharmacy_id");
  if (!pharmacy_exists(ctx.db, pharmacy_id)) throw ApiError(404, "Pharmacy not found");
  const std::string customer_id = required_text(ctx.body, "customer_id");
  // The customer must belong to the named pharmacy; a real customer id under another pharmacy
  // gives 404.
  auto known = ctx.db.prepare("SELECT 1 FROM wholesale_customers WHERE id = ? AND pharmacy_id = ?");
  known.bind(1, customer_id).bind(2, pharmacy_id);
  if (!known.step()) throw ApiError(404, "Customer not found");
  const std::string id = new_id("whcmp");
  file_complaint(ctx.db, id, pharmacy_id, customer_id, required_text(ctx.body, "category"),
                 required_text(ctx.body, "message"), now_time_text());
  return created(load_complaint(ctx.db, pharmacy_id, id));
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS wholesale_complaints (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL, status TEXT NOT NULL,
  category TEXT NOT NULL, message TEXT NOT NULL, created_at TEXT NOT NULL, seller_response TEXT,
  responded_at TEXT, responded_by TEXT);
CREATE INDEX IF NOT EXISTS wholesale_complaints_customer
  ON wholesale_complaints(pharmacy_id, customer_id);
)sql");
}

// The account linked to a platform pharmacy has one complaint answered and one awaiting a
// response.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  // Seeds only when the pharmacy has a customer linked to a buyer pharmacy, choosing the lowest
  // id. Without one, no complaints are seeded.
  auto linked = s.conn.prepare(
      "SELECT id FROM wholesale_customers WHERE pharmacy_id = ? AND buyer_pharmacy_id IS NOT NULL "
      "ORDER BY id LIMIT 1");
  linked.bind(1, p.id);
  if (!linked.step()) return;
  const std::string customer = linked.text(0);
  // Fixed ids per pharmacy, ending _1 and _2.
  const std::string answered = std::string("whcmp_") + p.code + "_1";
  file_complaint(s.conn, answered, p.id, customer, "Delivery",
                 "Two cartons arrived a day later than promised.", demo_time(s.now - 20 * kDay));
  // Runs the same update as respond, dated one day after the filing: filed now-20 days, answered
  // now-19 days.
  auto st = s.conn.prepare(
      "UPDATE wholesale_complaints SET seller_response = ?, status = 'responded', "
      "responded_at = ?, responded_by = ? WHERE id = ?");
  st.bind(1,
          "Sorry for the delay; the truck was held at the weighbridge. Next orders go out "
          "a day earlier.");
  st.bind(2, demo_time(s.now - 19 * kDay)).bind(3, s.user_ids[0]).bind(4, answered);
  st.run();
  file_complaint(s.conn, std::string("whcmp_") + p.code + "_2", p.id, customer, "Near expiry",
                 "The amoxicillin in our last order expires in under four months.",
                 demo_time(s.now - 2 * kDay));
}

void register_routes(Router& r) {
  r.get("/pharmacies/{id}/wholesale/customers/{customer_id}/complaints", Gate::member(),
        list_complaints);
  // Responding needs either inventory_edit or financial_management.
  r.post("/pharmacies/{id}/wholesale/complaints/{complaint_id}/respond",
         Gate::any_of({"inventory_edit", "financial_management"}), respond);
  // Without --simulate the buyer's route is never registered.
  if (current_options().simulate) {
    r.post("/__dev/supplier-complaints", Gate::signed_in(), simulated_complaint);
  }
}

}  // namespace

// The slots are name, schema creation, an empty slot, per-pharmacy seeding and route registration.
Area wholesale_complaints_area() {
  return {"wholesale_complaints", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
