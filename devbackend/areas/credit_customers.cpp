/*
 * Serves the counter's side routes: the duplicate-phone lookup, the platform network search, a
 * wholesale customer's notes and opening balance, and the counter note on a patient's care record.
 * create_schema makes the three tables these routes write, and register_routes gates each route by
 * membership or by counter permissions. Every route under a customer id first runs check_customer,
 * so a customer of another pharmacy answers 404 before anything is read or written. An opening
 * balance is written twice, once as its own row and once as a ledger entry that uses the row's id
 * as its reference.
 */
#include "devbackend/areas/credit_customers.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/ledger.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// The care-session routes read salvira_pos_notes as part of a patient's record, keyed by the
// phone's account key. The customer reads answer the notes and opening balances.
void create_schema(db::Connection& conn) {
  // The UNIQUE on wholesale_opening_balances.customer_id holds the once-per-account rule in the
  // database as well as in set_opening_balance. The care-record notes keep the raw phone as typed
  // next to its key, which is what the index uses.
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS wholesale_customer_notes (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL, body TEXT NOT NULL,
  created_by TEXT, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS wholesale_customer_notes_customer
  ON wholesale_customer_notes(pharmacy_id, customer_id);
CREATE TABLE IF NOT EXISTS wholesale_opening_balances (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL UNIQUE,
  amount REAL NOT NULL, note TEXT, created_by TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS salvira_pos_notes (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, phone TEXT NOT NULL, phone_key TEXT NOT NULL,
  medicine_id TEXT, body TEXT NOT NULL, author_id TEXT, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS salvira_pos_notes_patient ON salvira_pos_notes(pharmacy_id, phone_key);
)sql");
}

// The customer must be an account of this pharmacy.
void check_customer(Context& ctx) {
  // Matches on id and pharmacy together, so an id that exists under another pharmacy fails exactly
  // like an unknown id.
  auto st = ctx.db.prepare("SELECT 1 FROM wholesale_customers WHERE id = ? AND pharmacy_id = ?");
  st.bind(1, ctx.param("customer_id")).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(404, "Customer not found");
}

// A phone already on one of this pharmacy's accounts, matched by its account key so that
// "0712 345 678" and "+255712345678" are one number; null when none.
ApiResponse lookup_by_phone(Context& ctx) {
  // Trimmed before the empty check, so a phone of spaces alone is refused with 422.
  const std::string phone = trimmed(ctx.query_text("phone").value_or(""));
  if (phone.empty()) throw ApiError(422, "phone is required");
  const std::string key = phone_key(phone);
  // Stored phones are raw text, so the key is compared in C++ row by row rather than in SQL; the
  // order makes the oldest account win when two share one number.
  auto st = ctx.db.prepare(
      "SELECT id, name, phone, customer_type FROM wholesale_customers "
      "WHERE pharmacy_id = ? AND phone IS NOT NULL ORDER BY created_at, id");
  st.bind(1, ctx.pharmacy_id());
  while (st.step()) {
    if (phone_key(st.text(2)) != key) continue;
    return ok({{"id", st.text(0)},
               {"name", st.text(1)},
               {"phone", st.text(2)},
               {"customer_type", st.text(3)}});
  }
  // No match is still a 200 answer, with null data rather than a 404.
  return ok(nullptr);
}

// Joins whichever of city and region are non-empty with ", ": city "Moshi" and region
// "Kilimanjaro" give "Moshi, Kilimanjaro", only region "Kilimanjaro" gives "Kilimanjaro", and
// neither gives JSON null rather than "".
Json location_of(const db::Statement& st, int city_col, int region_col) {
  std::string place;
  for (int col : {city_col, region_col}) {
    if (st.is_null(col) || st.text(col).empty()) continue;
    place += (place.empty() ? "" : ", ") + st.text(col);
  }
  return place.empty() ? Json() : Json(place);
}

// One search result; columns 0-3 are id, name, phone and e-mail. A pharmacy's contact
// details are its public face; a person's are private: the phone masked, no e-mail.
Json network_row(const db::Statement& st, const char* result_type, Json location, int image_col) {
  const bool person = std::string_view(result_type) == "individual";
  Json phone = text_or_null(st, 2);
  // Only a string is masked; a null phone stays null.
  if (person && phone.is_string()) phone = masked_phone(phone.get<std::string>());
  return {{"id", st.text(0)},
          {"result_type", result_type},
          {"name", st.text(1)},
          {"phone", std::move(phone)},
          {"email", person ? Json() : text_or_null(st, 3)},
          {"location", std::move(location)},
          {"profile_image_url", text_or_null(st, image_col)}};
}

// Pharmacies on the platform first, then individual accounts, each matched on name, phone
// or place. The caller's own pharmacy is not offered as a customer of itself.
ApiResponse network_search(Context& ctx) {
  const std::string term = trimmed(ctx.query_text("q").value_or(""));
  // A term under two characters, such as "a", answers an empty list without querying.
  if (term.size() < 2) return ok(Json::array());
  const long long limit = query_limit(ctx, 12, 50);
  // One pattern serves both queries; the ESCAPE clauses make a backslash in it escape the LIKE
  // wildcards.
  const std::string like = like_containing(term);
  Json rows = Json::array();
  // The numbered parameters let one bound pattern (?2) serve all four LIKE tests, and ?1 keeps the
  // caller's own pharmacy out.
  auto ph = ctx.db.prepare(
      "SELECT id, name, phone, email, city, region, profile_image_url FROM pharmacies "
      "WHERE id <> ?1 AND (name LIKE ?2 ESCAPE '\\' OR phone LIKE ?2 ESCAPE '\\' "
      "OR city LIKE ?2 ESCAPE '\\' OR region LIKE ?2 ESCAPE '\\') ORDER BY name, id LIMIT ?3");
  ph.bind(1, ctx.pharmacy_id()).bind(2, like).bind(3, static_cast<int64_t>(limit));
  while (ph.step()) rows.push_back(network_row(ph, "pharmacy", location_of(ph, 4, 5), 6));
  // Pharmacies fill the limit first and individuals get only what is left: with a limit of 12 and
  // 9 pharmacies found, at most 3 users follow; with 12 found, no user query runs.
  const long long left = limit - static_cast<long long>(rows.size());
  if (left <= 0) return ok(rows);
  // Users are matched on name and phone only, across the whole platform, and get a null location;
  // their e-mail is selected but network_row drops it.
  auto users = ctx.db.prepare(
      "SELECT id, full_name, phone, email, profile_photo_url FROM users "
      "WHERE full_name LIKE ?1 ESCAPE '\\' OR phone LIKE ?1 ESCAPE '\\' ORDER BY full_name, id "
      "LIMIT ?2");
  users.bind(1, like).bind(2, static_cast<int64_t>(left));
  while (users.step()) rows.push_back(network_row(users, "individual", nullptr, 4));
  return ok(rows);
}

ApiResponse add_note(Context& ctx) {
  // Checked before the body is read, so a foreign customer gets 404 even when the body is also
  // invalid.
  check_customer(ctx);
  const std::string body = required_text(ctx.body, "body");
  const std::string id = new_id("whcnote");
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_customer_notes (id, pharmacy_id, customer_id, body, created_by, "
      "created_at) VALUES (?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, ctx.param("customer_id")).bind(4, body);
  st.bind(5, ctx.actor_id).bind(6, now);
  st.run();
  // The answer is built from the bound values rather than re-read from the table.
  return created({{"id", id},
                  {"customer_id", ctx.param("customer_id")},
                  {"body", body},
                  {"created_by", ctx.actor_id},
                  {"created_at", now}});
}

ApiResponse list_notes(Context& ctx) {
  check_customer(ctx);
  // The full list is read and then paginated in memory.
  return ok(paginate(ctx, customer_notes(ctx.db, ctx.pharmacy_id(), ctx.param("customer_id"))));
}

// Debt from before the customer was on the system: once per account, never an invoice.
ApiResponse set_opening_balance(Context& ctx) {
  check_customer(ctx);
  const double amount = body_number(ctx.body, "amount");
  // Written as a negation so that NaN, which compares false, is refused along with 0 and negative
  // amounts.
  if (!(amount > 0)) throw ApiError(422, "amount must be above 0");
  auto note = body_text_or_null(ctx.body, "note");
  // Matched on customer_id alone, like the column's UNIQUE; the 409 comes here rather than as a
  // constraint failure from the insert.
  auto existing = ctx.db.prepare("SELECT 1 FROM wholesale_opening_balances WHERE customer_id = ?");
  existing.bind(1, ctx.param("customer_id"));
  if (existing.step()) throw ApiError(409, "This customer already has an opening balance");
  const std::string id = new_id("whcob");
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_opening_balances (id, pharmacy_id, customer_id, amount, note, "
      "created_by, created_at) VALUES (?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, ctx.param("customer_id")).bind(4, amount);
  st.bind(5, note).bind(6, ctx.actor_id).bind(7, now);
  st.run();
  // The ledger entry carries the balance row's id as its reference and the note as its text, or
  // "Opening balance" when there is no note.
  LedgerService(ctx.db).post({ctx.pharmacy_id(), ctx.param("customer_id"),
                              ledger_kind::kOpeningBalance, id, amount,
                              note.value_or("Opening balance"), now});
  return created({{"id", id},
                  {"customer_id", ctx.param("customer_id")},
                  {"amount", amount},
                  {"note", note ? Json(*note) : Json()},
                  {"created_at", now}});
}

// A counter note on the patient's care record, found by phone; about one medicine or general.
ApiResponse add_pos_note(Context& ctx) {
  // The patient is named only by phone, not by a customer id, so no customer check runs.
  const std::string phone = required_text(ctx.body, "phone");
  const std::string note = required_text(ctx.body, "note");
  auto medicine_id = body_text_or_null(ctx.body, "medicine_id");
  // An empty medicine_id counts as absent, making the note general; any other value must name a
  // row in medicines or the request fails with 422.
  if (medicine_id && medicine_id->empty()) medicine_id.reset();
  if (medicine_id) {
    auto med = ctx.db.prepare("SELECT 1 FROM medicines WHERE id = ?");
    med.bind(1, *medicine_id);
    if (!med.step()) throw ApiError(422, "Unknown medicine " + *medicine_id);
  }
  const std::string id = new_id("cbnote");
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO salvira_pos_notes (id, pharmacy_id, phone, phone_key, medicine_id, body, "
      "author_id, created_at) VALUES (?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, phone).bind(4, phone_key(phone));
  st.bind(5, medicine_id).bind(6, note).bind(7, ctx.actor_id).bind(8, now);
  st.run();
  return created({{"id", id},
                  {"phone", phone},
                  {"body", note},
                  {"medicine_id", medicine_id ? Json(*medicine_id) : Json()},
                  {"author_id", ctx.actor_id},
                  {"created_at", now}});
}

}  // namespace

// The LEFT JOIN keeps notes whose author has no user row, with a null added_by_name; rowid breaks
// ties between notes saved with the same timestamp, latest insert first. The pharmacy is not
// checked here, so callers check the customer first.
Json customer_notes(db::Connection& conn, const std::string& pharmacy_id,
                    const std::string& customer_id) {
  auto st = conn.prepare(
      "SELECT n.id, n.body, n.created_by, u.full_name, n.created_at "
      "FROM wholesale_customer_notes n LEFT JOIN users u ON u.id = n.created_by "
      "WHERE n.pharmacy_id = ? AND n.customer_id = ? ORDER BY n.created_at DESC, n.rowid DESC");
  st.bind(1, pharmacy_id).bind(2, customer_id);
  Json rows = Json::array();
  while (st.step()) {
    rows.push_back({{"id", st.text(0)},
                    {"customer_id", customer_id},
                    {"body", st.text(1)},
                    {"created_by", text_or_null(st, 2)},
                    {"added_by_name", text_or_null(st, 3)},
                    {"created_at", st.text(4)}});
  }
  return rows;
}

namespace {

void register_routes(Router& r) {
  // Writes need any one of these three permissions; the reads below need membership alone.
  const Gate counter = Gate::any_of({"pos_sales", "inventory_edit", "financial_management"});
  const std::string customer = "/pharmacies/{id}/wholesale/customers/{customer_id}";
  r.get("/pharmacies/{id}/wholesale/customers/lookup", Gate::member(), lookup_by_phone);
  r.get("/pharmacies/{id}/wholesale/network-search", Gate::member(), network_search);
  r.get(customer + "/notes", Gate::member(), list_notes);
  r.post(customer + "/notes", counter, add_note);
  r.post(customer + "/opening-balance", counter, set_opening_balance);
  // Only the sale permission may add a care-record note, unlike the other writes.
  r.post("/pharmacies/{id}/salvira/pos-note", Gate::any_of({"pos_sales"}), add_pos_note);
}

}  // namespace

Area credit_customers_area() {
  // The fourth slot, where other areas pass their per-pharmacy demo seed, is empty, so demo data
  // has no notes, balances or care notes.
  return {"credit_customers", create_schema, nullptr, nullptr, register_routes};
}

}  // namespace zelnar::backend
