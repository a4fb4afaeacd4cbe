// Issues that customers reported about a pharmacy. The pharmacy only reads them; the
// platform's reviewers record them and decide them, played through the simulated actors'
// routes.
#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/options.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// The index on (pharmacy_id, created_at) serves the list's filter and its newest-first order.
void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS disputes (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, category TEXT NOT NULL, reason TEXT NOT NULL,
  status TEXT NOT NULL, raised_by_name TEXT, resolution_notes TEXT, resolved_at TEXT,
  created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS disputes_pharmacy ON disputes(pharmacy_id, created_at);
)sql");
}

// The order of these columns is the order dispute_row reads by index 0 to 7; changing one means
// changing the other.
const char* const kColumns =
    "id, category, reason, status, raised_by_name, resolution_notes, resolved_at, created_at";

Json dispute_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"category", st.text(1)},
          {"reason", st.text(2)},
          {"status", st.text(3)},
          {"raised_by_name", text_or_null(st, 4)},
          {"resolution_notes", text_or_null(st, 5)},
          {"resolved_at", text_or_null(st, 6)},
          {"created_at", st.text(7)}};
}

// Re-reads the stored row, so every answer shows the issue as saved, with its database values.
Json dispute_json(db::Connection& conn, const std::string& id) {
  auto st = conn.prepare(std::string("SELECT ") + kColumns + " FROM disputes WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, "Issue not found");
  return dispute_row(st);
}

ApiResponse list_disputes(Context& ctx) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kColumns +
                           " FROM disputes WHERE pharmacy_id = ? ORDER BY created_at DESC, id");
  st.bind(1, ctx.pharmacy_id());
  Json rows = Json::array();
  while (st.step()) rows.push_back(dispute_row(st));
  return ok(paginate(ctx, rows));
}

// A customer reports an issue about a pharmacy ("order" or anything else).
ApiResponse report(Context& ctx) {
  // The pharmacy comes from the body rather than the path, and an unknown one is refused with 404
  // before anything is inserted.
  const std::string pharmacy_id = required_text(ctx.body, "pharmacy_id");
  auto known = ctx.db.prepare("SELECT 1 FROM pharmacies WHERE id = ?");
  known.bind(1, pharmacy_id);
  if (!known.step()) throw ApiError(404, "Pharmacy not found");
  const std::string id = new_id("dsp");
  auto st = ctx.db.prepare(
      "INSERT INTO disputes (id, pharmacy_id, category, reason, status, raised_by_name, "
      "created_at) VALUES (?,?,?,?,'open',?,?)");
  // A missing category or reason throws while binding, before run, so no row is inserted.
  st.bind(1, id).bind(2, pharmacy_id).bind(3, required_text(ctx.body, "category"));
  st.bind(4, required_text(ctx.body, "reason"));
  st.bind(5, body_text_or_null(ctx.body, "raised_by_name")).bind(6, now_time_text());
  st.run();
  return created(dispute_json(ctx.db, id));
}

// The platform closes an issue: "resolved" or "dismissed", with its notes.
ApiResponse decide(Context& ctx) {
  const std::string id = ctx.param("dispute_id");
  // The existence check comes first, so an unknown issue answers 404 even when its status is also
  // invalid.
  dispute_json(ctx.db, id);  // 404 for an unknown issue
  const std::string status = required_text(ctx.body, "status");
  if (status != "resolved" && status != "dismissed") {
    throw ApiError(422, "status must be resolved or dismissed");
  }
  // The current status is not checked: deciding an issue again overwrites its status, notes and
  // resolved_at.
  auto st = ctx.db.prepare(
      "UPDATE disputes SET status = ?, resolution_notes = ?, resolved_at = ? WHERE id = ?");
  st.bind(1, status).bind(2, body_text_or_null(ctx.body, "resolution_notes"));
  st.bind(3, now_time_text()).bind(4, id);
  st.run();
  return ok(dispute_json(ctx.db, id));
}

// One issue under review and one the platform resolved.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  // Prepared once and reused through run_and_reset; ids built from the pharmacy code keep each
  // pharmacy's issues distinct. The first issue is raised five days back and resolved three days
  // back.
  auto st = s.conn.prepare(
      "INSERT INTO disputes (id, pharmacy_id, category, reason, status, raised_by_name, "
      "resolution_notes, resolved_at, created_at) VALUES (?,?,?,?,?,?,?,?,?)");
  st.bind(1, std::string("dsp_") + p.code + "_001").bind(2, p.id).bind(3, "order");
  st.bind(4, "The order arrived without the syrup I paid for.").bind(5, "resolved");
  st.bind(6, "Neema J.");
  st.bind(7, "The pharmacy delivered the missing syrup the next morning.");
  st.bind(8, demo_time(s.now - 3 * kDay)).bind(9, demo_time(s.now - 5 * kDay));
  run_and_reset(st);
  st.bind(1, std::string("dsp_") + p.code + "_002").bind(2, p.id).bind(3, "pharmacy");
  st.bind(4, "Staff refused to sell without a prescription I already showed.").bind(5, "open");
  // Empty optionals bind null, leaving the open issue without notes or a resolution time.
  st.bind(6, "Baraka M.").bind(7, std::optional<std::string>());
  st.bind(8, std::optional<std::string>()).bind(9, demo_time(s.now - kDay));
  run_and_reset(st);
}

void register_routes(Router& r) {
  r.get("/pharmacies/{id}/disputes", Gate::member(), list_disputes);
  // Without --simulate these paths are unknown (404) like any other.
  if (!current_options().simulate) return;
  // Only signed-in is required, not membership of the pharmacy named in the body.
  r.post("/__dev/disputes", Gate::signed_in(), report);
  r.post("/__dev/disputes/{dispute_id}/decision", Gate::signed_in(), decide);
}

}  // namespace

Area disputes_area() {
  return {"disputes", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
