/*
 * Handles two kinds of request a pharmacy files against one of its inventory batches: a label
 * request, which also carries label text, and a verification request. Each kind is kept in its own
 * table, and one RequestKind record drives the shared helpers. Listing and creating go through the
 * routes under a batch path. Creating inserts a 'pending' row and reads it back through
 * load_request, which renders it with write_request. decide_stock_request is called from outside
 * this file and moves a pending row to approved or rejected only once. The Area bundles the
 * schema, the demo seeding and the routes.
 */
#include "devbackend/areas/stock_requests.h"

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/catalog.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/json_writer.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// The two kinds share one shape; a label request also carries its text.
struct RequestKind {
  // Used in error messages and as the lookup key in kind_named, so it must match the kind strings
  // that callers of decide_stock_request pass.
  const char* name;
  // Spliced into the SQL text directly, so it can only ever come from the two constants below.
  const char* table;
  // The prefix handed to new_id for the ids of newly created rows.
  const char* id_prefix;
};

// Code identifies the label kind by address (&k == &kLabel), so a copy of this object would be
// treated as a verification.
const RequestKind kLabel{"label", "label_requests", "lbl"};
const RequestKind kVerification{"verification", "verification_requests", "ver"};

// Turns a kind string into one of the two constants. Any other string throws std::logic_error
// rather than ApiError.
const RequestKind& kind_named(const std::string& name) {
  if (name == kLabel.name) return kLabel;
  if (name == kVerification.name) return kVerification;
  throw std::logic_error("unknown stock request kind " + name);
}

// Columns 0 to 9 are the same for both kinds. label_text is added only for labels, at index 10,
// and write_request reads by these exact positions.
std::string columns(const RequestKind& k) {
  return std::string(
             "id, pharmacy_id, inventory_id, medicine_id, note, status, response, "
             "created_by, created_at, decided_at") +
         (&k == &kLabel ? ", label_text" : "");
}

// Reads the row by column index in the order set by columns(). The nullable schema columns (note,
// response, created_by, decided_at) go through text_column, while the NOT NULL ones use text.
void write_request(JsonWriter& w, const RequestKind& k, const db::Statement& st) {
  w.begin_object();
  w.field("id", st.text(0));
  w.field("pharmacy_id", st.text(1));
  w.field("inventory_id", st.text(2));
  w.field("medicine_id", st.text(3));
  // Index 10 exists only because columns() appended label_text for this same kind.
  if (&k == &kLabel) w.field("label_text", st.text(10));
  w.key("note").text_column(st, 4);
  w.field("status", st.text(5));
  w.key("response").text_column(st, 6);
  w.key("created_by").text_column(st, 7);
  w.field("created_at", st.text(8));
  w.key("decided_at").text_column(st, 9);
  w.end_object();
}

// Renders the row as JSON text and parses it back, so callers can read fields such as "status". An
// unknown id gives a 404 naming the kind.
Json load_request(db::Connection& conn, const RequestKind& k, const std::string& id) {
  auto st = conn.prepare("SELECT " + columns(k) + " FROM " + k.table + " WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, std::string("No such ") + k.name + " request");
  JsonWriter w;
  write_request(w, k, st);
  return Json::parse(w.text());
}

// Newest first: the first of the list is the latest request.
ApiResponse list_requests(Context& ctx, const RequestKind& k) {
  // The batch id comes from the path.
  const std::string batch = ctx.param("inventory_id");
  // load_batch is called only for its checks on the batch in this pharmacy; its result is unused.
  load_batch(ctx.db, ctx.pharmacy_id(), batch);
  const SqlPage page = sql_page(ctx);
  // rowid DESC breaks ties between rows with the same created_at, so the most recently inserted
  // row still comes first.
  auto st = ctx.db.prepare("SELECT " + columns(k) + " FROM " + k.table +
                           " WHERE pharmacy_id = ? AND inventory_id = ? "
                           "ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?");
  st.bind(1, ctx.pharmacy_id()).bind(2, batch);
  st.bind(3, static_cast<int64_t>(page.limit)).bind(4, static_cast<int64_t>(page.offset));
  JsonWriter w;
  w.begin_array();
  while (st.step()) write_request(w, k, st);
  w.end_array();
  return json_text_answer(w);
}

// Every new row starts as 'pending' and takes its inventory id from the path. The label_text
// column and its eighth placeholder appear only when label_text is given, so parameter 8 is bound
// only then.
std::string insert_request(Context& ctx, const RequestKind& k, const std::string& medicine_id,
                           const std::optional<std::string>& label_text) {
  const std::string id = new_id(k.id_prefix);
  const std::string note = trimmed(body_text_or_null(ctx.body, "note").value_or(""));
  auto st =
      ctx.db.prepare(std::string("INSERT INTO ") + k.table +
                     " (id, pharmacy_id, inventory_id, medicine_id, note, status, "
                     "created_by, created_at" +
                     (label_text ? ", label_text" : "") +
                     ") VALUES (?, ?, ?, ?, ?, 'pending', ?, ?" + (label_text ? ", ?" : "") + ")");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, ctx.param("inventory_id")).bind(4, medicine_id);
  // Whitespace is trimmed, so a note of "   " becomes "" and is stored as NULL, the same as an
  // absent note.
  st.bind(5, note.empty() ? std::nullopt : std::optional<std::string>(note));
  st.bind(6, ctx.actor_id).bind(7, now_time_text());
  if (label_text) st.bind(8, *label_text);
  st.run();
  return id;
}

ApiResponse add_label_request(Context& ctx) {
  // The medicine id is taken from the stored batch, not from the request body.
  const Json batch = load_batch(ctx.db, ctx.pharmacy_id(), ctx.param("inventory_id"));
  const std::string text = required_text(ctx.body, "label_text");
  const std::string id = insert_request(ctx, kLabel, batch["medicine_id"], text);
  return created(load_request(ctx.db, kLabel, id));
}

// One open request at a time: a new one waits until the platform has answered the last.
ApiResponse add_verification_request(Context& ctx) {
  // Only the newest request for the batch counts. With none at all, step() fails and the insert
  // goes ahead; a latest that is approved or rejected also allows a new one.
  const std::string inventory_id = ctx.param("inventory_id");
  const Json batch = load_batch(ctx.db, ctx.pharmacy_id(), inventory_id);
  auto latest = ctx.db.prepare(
      "SELECT status FROM verification_requests WHERE pharmacy_id = ? AND inventory_id = ? "
      "ORDER BY created_at DESC, rowid DESC LIMIT 1");
  latest.bind(1, ctx.pharmacy_id()).bind(2, inventory_id);
  if (latest.step() && latest.text(0) == "pending") {
    throw ApiError(409, "A verification request for this batch is already pending review");
  }
  const std::string id = insert_request(ctx, kVerification, batch["medicine_id"], std::nullopt);
  return created(load_request(ctx.db, kVerification, id));
}

// Each index on (pharmacy_id, inventory_id) serves the list query and the latest-request check.
void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS label_requests (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, inventory_id TEXT NOT NULL,
  medicine_id TEXT NOT NULL, label_text TEXT NOT NULL, note TEXT, status TEXT NOT NULL,
  response TEXT, created_by TEXT, created_at TEXT NOT NULL, decided_at TEXT);
CREATE INDEX IF NOT EXISTS label_requests_batch ON label_requests(pharmacy_id, inventory_id);
CREATE TABLE IF NOT EXISTS verification_requests (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, inventory_id TEXT NOT NULL,
  medicine_id TEXT NOT NULL, note TEXT, status TEXT NOT NULL, response TEXT, created_by TEXT,
  created_at TEXT NOT NULL, decided_at TEXT);
CREATE INDEX IF NOT EXISTS verification_requests_batch
  ON verification_requests(pharmacy_id, inventory_id);
)sql");
}

// The primary batch of the pharmacy's `n`th medicine: the first of the batch list's order.
std::string primary_batch(DemoSeed& s, const DemoPharmacy& p, size_t n) {
  // Picks the batch with the earliest expiry_date, with ties broken by id.
  auto st = s.conn.prepare(
      "SELECT id FROM inventory WHERE pharmacy_id = ? AND medicine_id = ? "
      "ORDER BY expiry_date, id LIMIT 1");
  // at() throws std::out_of_range when the pharmacy's seed has fewer than n+1 medicines.
  st.bind(1, p.id).bind(2, s.medicines.at(n).id);
  st.step();
  return st.text(0);
}

// On the first medicines: an approved and a pending label, and verification requests in every
// state (the first medicine's latest was approved after an earlier rejection).
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  // Both statements are prepared once and reused for every row, with run_and_reset between rows.
  auto label = s.conn.prepare(
      "INSERT INTO label_requests (id, pharmacy_id, inventory_id, medicine_id, label_text, status, "
      "created_by, created_at, decided_at) VALUES (?,?,?,?,?,?,?,?,?)");
  auto verification = s.conn.prepare(
      "INSERT INTO verification_requests (id, pharmacy_id, inventory_id, medicine_id, note, "
      "status, response, created_by, created_at, decided_at) VALUES (?,?,?,?,?,?,?,?,?,?)");
  struct Label {
    size_t medicine;
    const char* text;
    const char* status;
    long long days_ago;
  };
  const Label labels[] = {{0, "Best Seller", "approved", 30},
                          {0, "Hot Sale", "pending", 2},
                          {1, "New Arrival", "approved", 12}};
  // Counts rows so each seeded label gets its own id number.
  int n = 0;
  for (const Label& l : labels) {
    const std::string batch = primary_batch(s, p, l.medicine);
    label.bind(1, std::string("lbl_") + p.code + numbered("_", ++n, 3)).bind(2, p.id);
    label.bind(3, batch).bind(4, s.medicines.at(l.medicine).id).bind(5, l.text);
    label.bind(6, l.status).bind(7, s.user_ids[0]).bind(8, demo_time(s.now - l.days_ago * kDay));
    // A pending label has no decided_at. A decided one was decided a day after it was created:
    // days_ago 30 gives created_at now-30 days and decided_at now-29 days.
    if (std::string(l.status) == "pending")
      label.bind_null(9);
    else
      label.bind(9, demo_time(s.now - (l.days_ago - 1) * kDay));
    run_and_reset(label);
  }
  struct Verification {
    size_t medicine;
    const char* note;
    const char* status;
    const char* response;
    long long days_ago;
  };
  // The order matters for medicine 0: the rejection is 40 days old and the approval 20, so its
  // latest is approved and a new verification is allowed. Medicine 1's latest is pending, so
  // add_verification_request answers 409 for that batch.
  const Verification checks[] = {
      {0, "Please confirm the registration number", "rejected",
       "The photo of the pack is unreadable; send a clearer one.", 40},
      {0, nullptr, "approved", "Registration and pack details confirmed.", 20},
      {1, "New pack design from the maker", "pending", nullptr, 3},
      {2, "Strength on the label differs from the catalogue", "rejected",
       "The catalogue strength matches the maker's registration.", 8},
  };
  // Restarts numbering so verification ids begin again at the first number.
  n = 0;
  for (const Verification& v : checks) {
    verification.bind(1, std::string("ver_") + p.code + numbered("_", ++n, 3)).bind(2, p.id);
    verification.bind(3, primary_batch(s, p, v.medicine)).bind(4, s.medicines.at(v.medicine).id);
    verification.bind(5, v.note ? std::optional<std::string>(v.note) : std::nullopt);
    verification.bind(6, v.status);
    verification.bind(7, v.response ? std::optional<std::string>(v.response) : std::nullopt);
    verification.bind(8, s.user_ids[0]).bind(9, demo_time(s.now - v.days_ago * kDay));
    // decided_at is set exactly when a response exists; the pending row has neither.
    if (v.response)
      verification.bind(10, demo_time(s.now - (v.days_ago - 1) * kDay));
    else
      verification.bind_null(10);
    run_and_reset(verification);
  }
}

// Listing needs membership only, while creating either kind needs the inventory_edit permission.
void register_routes(Router& r) {
  const Gate edit = Gate::any_of({"inventory_edit"});
  const std::string batch = "/pharmacies/{id}/inventory/{inventory_id}";
  r.get(batch + "/label-requests", Gate::member(),
        [](Context& c) { return list_requests(c, kLabel); });
  r.post(batch + "/label-requests", edit, add_label_request);
  r.get(batch + "/verification-requests", Gate::member(),
        [](Context& c) { return list_requests(c, kVerification); });
  r.post(batch + "/verification-requests", edit, add_verification_request);
}

}  // namespace

// Checks run in this order: kind, then status value (422), then existence (404), then still
// pending (409). The row is updated only after all four pass and is then re-read.
Json decide_stock_request(db::Connection& conn, const std::string& kind, const std::string& id,
                          const std::string& status, const std::optional<std::string>& response) {
  const RequestKind& k = kind_named(kind);
  if (status != "approved" && status != "rejected") {
    throw ApiError(422, "status must be approved or rejected");
  }
  const Json request = load_request(conn, k, id);
  if (request["status"] != "pending") {
    throw ApiError(409, std::string("This ") + k.name + " request was already decided");
  }
  auto st = conn.prepare(std::string("UPDATE ") + k.table +
                         " SET status = ?, response = ?, decided_at = ? WHERE id = ?");
  // An absent response is bound as a null optional, the same way insert_request binds an empty
  // note.
  st.bind(1, status).bind(2, response).bind(3, now_time_text()).bind(4, id);
  st.run();
  return load_request(conn, k, id);
}

// The slots are name, schema creation, an empty slot, per-pharmacy seeding and route registration.
Area stock_requests_area() {
  return {"stock_requests", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
