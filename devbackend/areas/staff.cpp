// The pharmacy's team as its owner manages it: one staff record per invitation (pending until
// the person answers, then accepted or declined), each accepted member's role and per-person
// permission overrides, suspension, and the account search an invitation starts from. Every
// route here is the owner's alone, reads included: the team list names phones and rights.
#include <algorithm>
#include <cstdio>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/options.h"
#include "devbackend/seed.h"
#include "devbackend/table_columns.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// Width of the window for one_staff's per-day sales totals: now minus 30 × 86400 seconds.
constexpr int kSalesDays = 30;
// Cap on how many of the person's latest counter sales one_staff lists as recent activity.
constexpr int kRecentActivity = 10;

// record_row and find_record read these columns by position: 0 is the record id, 5 the role, 6 the
// status, 7 is_active, 12 overrides_json, 13 is 1 when the pharmacy's owner_id equals the member's
// user_id, 14 email. Inserting or reordering a column shifts every index read from it.
const char* const kRecordColumns =
    "m.id, m.user_id, u.full_name, u.phone, u.profile_photo_url, m.staff_role, m.status, "
    "m.is_active, m.joined_at, u.last_login_at, inviter.full_name, m.responded_at, "
    "m.overrides_json, p.owner_id = m.user_id, u.email";

// The inviter is a LEFT JOIN so records with no invited_by (the owner's, or upgraded ones) still
// appear with a null invited_by_name. The inner joins drop a record whose user or pharmacy row is
// missing.
const char* const kRecordJoins =
    " FROM memberships m JOIN users u ON u.id = m.user_id "
    "JOIN pharmacies p ON p.id = m.pharmacy_id "
    "LEFT JOIN users inviter ON inviter.id = m.invited_by ";

// One stored record as the staff pages read it. "staff_role", "is_owner", "permissions",
// "full_name" and "phone" are kept for the callers that read the older shape.
Json record_row(const db::Statement& st) {
  // Ownership comes from pharmacies.owner_id, not from the stored role, so a member given the role
  // "owner" still reads is_owner false.
  const bool is_owner = st.int64(13) != 0;
  const std::string role = st.text(5);
  const bool accepted = st.text(6) == "accepted";
  // A null overrides_json is handed to overrides_from_text as empty text.
  const PermissionOverrides overrides = overrides_from_text(st.is_null(12) ? "" : st.text(12));
  // permissions is filled only for an accepted, active record; pending, declined and suspended
  // records answer an empty list. For example, a suspended accepted cashier reads [].
  return {{"id", st.text(0)},
          {"user_id", st.text(1)},
          {"user_name", st.text(2)},
          {"user_phone", st.text(3)},
          {"user_profile_image_url", text_or_null(st, 4)},
          {"role", role},
          {"status", st.text(6)},
          {"is_active", st.int64(7) != 0},
          {"joined_at", st.text(8)},
          {"last_login", text_or_null(st, 9)},
          {"invited_by_name", text_or_null(st, 10)},
          {"responded_at", text_or_null(st, 11)},
          {"staff_role", role},
          {"is_owner", is_owner},
          {"permissions", accepted && st.int64(7) != 0
                              ? effective_permissions(is_owner, role, overrides)
                              : std::vector<std::string>{}},
          {"full_name", st.text(2)},
          {"phone", st.text(3)},
          {"email", text_or_null(st, 14)}};
}

// The record's answer row plus the fields the update, removal and permission routes check, parsed
// once by find_record from the same columns.
struct StaffRecord {
  Json row;
  std::string user_id;
  std::string role;
  std::string status;
  bool is_active = false;
  bool is_owner = false;
  PermissionOverrides overrides;
};

// The record named in the path. Its own id is the key; a member's user id is taken as well,
// as the permission routes were first addressed by it.
StaffRecord find_record(db::Connection& conn, const std::string& pharmacy_id,
                        const std::string& key) {
  // Matches the record id, or a user id whose record is not declined, within this pharmacy only.
  // Another pharmacy's record is therefore a 404. ORDER BY m.id = ?2 DESC puts an exact record-id
  // match ahead of a user-id match. The memberships_open index allows at most one non-declined
  // record per person, so the user-id path finds at most one.
  auto st = conn.prepare(std::string("SELECT ") + kRecordColumns + kRecordJoins +
                         "WHERE m.pharmacy_id = ?1 AND (m.id = ?2 OR (m.user_id = ?2 AND "
                         "m.status != 'declined')) ORDER BY m.id = ?2 DESC LIMIT 1");
  st.bind(1, pharmacy_id).bind(2, key);
  if (!st.step()) throw ApiError(404, "Staff member not found");
  StaffRecord r;
  r.row = record_row(st);
  r.user_id = st.text(1);
  r.role = st.text(5);
  r.status = st.text(6);
  r.is_active = st.int64(7) != 0;
  r.is_owner = st.int64(13) != 0;
  r.overrides = overrides_from_text(st.is_null(12) ? "" : st.text(12));
  return r;
}

// The key is the {staff_id} path segment; the pharmacy is the one the request is gated on.
StaffRecord record_of(Context& ctx) {
  return find_record(ctx.db, ctx.pharmacy_id(), ctx.param("staff_id"));
}

// Lists every record whatever its status, declined included, oldest invitation first with the id
// breaking ties. All rows are read before paginate receives them.
ApiResponse list_staff(Context& ctx) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kRecordColumns + kRecordJoins +
                           "WHERE m.pharmacy_id = ? ORDER BY m.joined_at, m.id");
  st.bind(1, ctx.pharmacy_id());
  Json rows = Json::array();
  while (st.step()) rows.push_back(record_row(st));
  return ok(paginate(ctx, rows));
}

// Rounds to a whole amount with %.0f, then puts a comma before each digit that starts a group of
// three counted from the right. For 1234567.4 it gives "1234567", and commas go before positions 1
// and 4, giving "TZS 1,234,567". start skips a leading minus, so -123 gives "-123", not "-,123",
// and -1234 gives "-1,234".
std::string amount_text(double amount) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.0f", amount);
  std::string plain = digits;
  std::string grouped;
  const size_t start = plain[0] == '-' ? 1 : 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i > start && (plain.size() - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  return "TZS " + grouped;
}

// The record, the person's counter sales of the last 30 days by day, and their latest sales.
ApiResponse one_staff(Context& ctx) {
  // Sales are matched on the record's user_id as cashier_id, inside this pharmacy only.
  StaffRecord r = record_of(ctx);
  // The cutoff is compared with sold_at as text. The window is right only while both use the same
  // sortable timestamp format.
  const std::string since = time_from_epoch(now_epoch_seconds() - kSalesDays * 86400ULL);
  // The first ten characters of sold_at are the day key. Days with no sales are absent from the
  // list, not zero.
  auto days = ctx.db.prepare(
      "SELECT substr(sold_at, 1, 10), SUM(total), COUNT(*) FROM pos_sales "
      "WHERE pharmacy_id = ? AND cashier_id = ? AND sold_at >= ? GROUP BY 1 ORDER BY 1");
  days.bind(1, ctx.pharmacy_id()).bind(2, r.user_id).bind(3, since);
  Json by_day = Json::array();
  while (days.step()) {
    by_day.push_back({{"date", days.text(0)}, {"total", days.real(1)}, {"count", days.int64(2)}});
  }
  // id DESC settles the order of sales with the same sold_at, so the list is stable.
  auto recent = ctx.db.prepare(
      "SELECT total, sold_at FROM pos_sales WHERE pharmacy_id = ? AND cashier_id = ? "
      "ORDER BY sold_at DESC, id DESC LIMIT ?");
  recent.bind(1, ctx.pharmacy_id()).bind(2, r.user_id).bind(3, kRecentActivity);
  Json activity = Json::array();
  while (recent.step()) {
    activity.push_back({{"type", "pos_sale"},
                        {"message", "Processed a POS sale of " + amount_text(recent.real(0))},
                        {"created_at", recent.text(1)}});
  }
  // The extra fields go onto the record's own row, so the answer is the list shape plus these two
  // keys.
  r.row["sales_by_day"] = by_day;
  r.row["recent_activity"] = activity;
  return ok(r.row);
}

// Accounts to invite, by phone or name; those already on the team (pending or accepted) are
// marked so the page does not offer them.
ApiResponse search_accounts(Context& ctx) {
  // An empty or all-whitespace q answers an empty list without querying.
  const std::string term = trimmed(ctx.query_text("q").value_or(""));
  if (term.empty()) return ok(Json::array());
  // The term's phone_key form is searched against users.phone_key, so a phone typed with other
  // spacing or punctuation can still match; ?2 searches names and raw phones.
  const std::string digits = phone_key(term);
  // already_staff counts only pending or accepted records of this pharmacy. A person who declined
  // appears as not on the team and can be invited again.
  auto st = ctx.db.prepare(
      "SELECT u.id, u.full_name, u.phone, u.profile_photo_url, EXISTS (SELECT 1 FROM "
      "memberships m WHERE m.pharmacy_id = ?1 AND m.user_id = u.id AND m.status != 'declined') "
      "FROM users u WHERE u.full_name LIKE ?2 ESCAPE '\\' OR u.phone LIKE ?2 ESCAPE '\\' "
      "OR u.phone_key LIKE ?3 ESCAPE '\\' ORDER BY u.full_name, u.id LIMIT ?4");
  st.bind(1, ctx.pharmacy_id()).bind(2, like_containing(term)).bind(3, like_containing(digits));
  st.bind(4, static_cast<int64_t>(query_limit(ctx, 8, 50)));
  Json rows = Json::array();
  while (st.step()) {
    rows.push_back({{"id", st.text(0)},
                    {"name", st.text(1)},
                    {"phone", st.text(2)},
                    {"profile_image_url", text_or_null(st, 3)},
                    {"already_staff", st.int64(4) != 0}});
  }
  return ok(rows);
}

// The role must be one of staff_roles(); any other value, including a missing one, is a 422.
std::string role_from_body(const Json& body) {
  const std::string role = body_text(body, "role");
  const auto& roles = staff_roles();
  if (std::find(roles.begin(), roles.end(), role) == roles.end()) {
    throw ApiError(422, "role must be one of owner, pharmacist, cashier, technician, "
                       "delivery_rider or operator");
  }
  return role;
}

// An invitation to an existing account. The person is not a member until they accept.
ApiResponse invite(Context& ctx) {
  // The account is found by phone_key, not the raw phone text, and the 404 names the phone as it
  // was sent.
  const std::string phone = required_text(ctx.body, "phone");
  const std::string role = role_from_body(ctx.body);
  auto user = ctx.db.prepare("SELECT id FROM users WHERE phone_key = ?");
  user.bind(1, phone_key(phone));
  if (!user.step()) throw ApiError(404, "No Zelnar account has the phone number " + phone);
  const std::string user_id = user.text(0);
  // A pending or accepted record blocks a new invitation with a 409 that says which. A declined
  // one does not, so a re-invite adds a second record beside it.
  auto existing = ctx.db.prepare(
      "SELECT status FROM memberships WHERE pharmacy_id = ? AND user_id = ? "
      "AND status != 'declined'");
  existing.bind(1, ctx.pharmacy_id()).bind(2, user_id);
  if (existing.step()) {
    throw ApiError(409, existing.text(0) == "pending" ? "This person already has a pending invite"
                                                      : "This person is already on your team");
  }
  // The new record starts pending and inactive, with the caller as inviter, joined_at as the
  // invitation time and no responded_at.
  const std::string id = new_id("stf");
  auto st = ctx.db.prepare(
      "INSERT INTO memberships (id, pharmacy_id, user_id, staff_role, status, is_active, "
      "invited_by, joined_at) VALUES (?,?,?,?,'pending',0,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, user_id).bind(4, role);
  st.bind(5, ctx.user_id).bind(6, now_time_text());
  st.run();
  // Re-read through find_record so the answer has the same shape as the list.
  return created(find_record(ctx.db, ctx.pharmacy_id(), id).row);
}

// The column name is spliced into the statement text, not bound; every caller here passes a fixed
// column literal, and only the value is bound.
void set_column(db::Connection& conn, const std::string& record_id, const char* column,
                const std::string& value) {
  auto st = conn.prepare(std::string("UPDATE memberships SET ") + column + " = ? WHERE id = ?");
  st.bind(1, value).bind(2, record_id);
  st.run();
}

// Suspends or reactivates an accepted member, or changes a role; the owner's own record
// keeps both.
ApiResponse update_staff(Context& ctx) {
  // Updates target the record's own id even when the path named a user id.
  StaffRecord r = record_of(ctx);
  const std::string id = r.row["id"];
  if (r.status == "declined") throw ApiError(409, "A declined invitation cannot be changed");
  // Checks run in order: a boolean value, the owner not being suspended, then an accepted record.
  // Setting true on the owner passes the first two checks and writes 1.
  if (ctx.body.contains("is_active")) {
    const Json& value = ctx.body["is_active"];
    if (!value.is_boolean()) throw ApiError(422, "is_active must be true or false");
    if (r.is_owner && !value.get<bool>()) {
      throw ApiError(409, "The pharmacy owner cannot be suspended");
    }
    if (r.status != "accepted") {
      throw ApiError(409, "Only a member who accepted the invite can be suspended or reactivated");
    }
    auto st = ctx.db.prepare("UPDATE memberships SET is_active = ? WHERE id = ?");
    st.bind(1, value.get<bool>() ? 1 : 0).bind(2, id);
    st.run();
  }
  // A role change is allowed on a pending record as well as an accepted one; only the owner's
  // record must stay "owner".
  if (ctx.body.contains("role")) {
    const std::string role = role_from_body(ctx.body);
    if (r.is_owner && role != "owner") throw ApiError(409, "The pharmacy owner cannot be demoted");
    set_column(ctx.db, id, "staff_role", role);
  }
  // Answers the stored state after both changes.
  return ok(find_record(ctx.db, ctx.pharmacy_id(), id).row);
}

// Only a declined invitation leaves the history: a member's record keeps their past sales
// and activity attributable.
ApiResponse remove_staff(Context& ctx) {
  // Accepted or pending records give a 409 here; only declined invitations are deleted.
  StaffRecord r = record_of(ctx);
  if (r.status != "declined") {
    throw ApiError(409, "Only a declined invitation can be removed; suspend a member instead");
  }
  auto st = ctx.db.prepare("DELETE FROM memberships WHERE id = ?");
  st.bind(1, r.row["id"].get<std::string>());
  st.run();
  return no_content();
}

// effective is the row's computed permissions, so it is empty for a pending, declined or suspended
// record. overrides are the stored ones, and the older keys repeat role and effective.
Json permissions_answer(const StaffRecord& r) {
  const std::vector<std::string> effective = r.row["permissions"];
  return {{"id", r.row["id"]},     {"user_id", r.user_id},  {"role", r.role},
          {"effective", effective}, {"overrides", r.overrides}, {"staff_role", r.role},
          {"permissions", effective}};
}

// Read-only; any record found by find_record is answered, whatever its status.
ApiResponse staff_permissions(Context& ctx) {
  return ok(permissions_answer(record_of(ctx)));
}

// Refuses the owner and declined records; the whole map is serialised and replaces the stored
// column.
void store_overrides(Context& ctx, StaffRecord& r, const PermissionOverrides& overrides) {
  if (r.is_owner) throw ApiError(409, "The owner's permissions cannot be changed");
  if (r.status == "declined") throw ApiError(409, "A declined invitation cannot be changed");
  set_column(ctx.db, r.row["id"], "overrides_json", Json(overrides).dump());
}

// {"overrides": {key: granted}}, merged into the person's stored overrides.
ApiResponse patch_permissions(Context& ctx) {
  // Keys absent from the body keep their stored values. Every key is validated before anything is
  // stored, so one bad key stores nothing. For example, stored {"rx_review":false} patched with
  // {"financial_reports":true} stores both.
  StaffRecord r = record_of(ctx);
  auto it = ctx.body.find("overrides");
  if (it == ctx.body.end() || !it->is_object()) throw ApiError(422, "overrides must be an object");
  PermissionOverrides merged = r.overrides;
  for (const auto& [key, granted] : it->items()) {
    if (!is_permission_key(key)) throw ApiError(422, "Unknown permission key " + key);
    if (!granted.is_boolean()) throw ApiError(422, "overrides." + key + " must be true or false");
    merged[key] = granted.get<bool>();
  }
  store_overrides(ctx, r, merged);
  return ok(permissions_answer(find_record(ctx.db, ctx.pharmacy_id(), r.row["id"])));
}

// {"permissions": [keys]}: the whole set at once, kept as an override of every key.
ApiResponse put_permissions(Context& ctx) {
  // Every known key is first stored as false and the listed ones set true. An empty list stores
  // all false, and a repeated key is harmless.
  StaffRecord r = record_of(ctx);
  auto it = ctx.body.find("permissions");
  if (it == ctx.body.end() || !it->is_array()) throw ApiError(422, "permissions must be a list");
  PermissionOverrides all;
  for (const std::string& key : permission_keys()) all[key] = false;
  for (const Json& k : *it) {
    if (!k.is_string() || !is_permission_key(k.get<std::string>())) {
      throw ApiError(422, "Unknown permission key " + k.dump());
    }
    all[k.get<std::string>()] = true;
  }
  store_overrides(ctx, r, all);
  return ok(permissions_answer(find_record(ctx.db, ctx.pharmacy_id(), r.row["id"])));
}

// Rows follow permission_keys() order; entries.at throws for a key with no entry here, so each key
// must have a label and description.
ApiResponse permission_catalog(Context&) {
  struct Entry {
    const char* label;
    const char* description;
  };
  static const std::map<std::string, Entry> entries = {
      {"pos_sales", {"Point of sale", "Make counter sales and take payments"}},
      {"inventory_edit", {"Stock editing", "Edit stock, receive goods and manage suppliers"}},
      {"stocktake", {"Stock takes", "Run and close stock takes"}},
      {"financial_management",
       {"Money management", "Record expenses, credit and wholesale invoices"}},
      {"financial_reports", {"Financial reports", "See revenue, transactions and analytics"}},
      {"view_wholesale", {"Wholesale desk", "See the wholesale desk"}},
      {"rx_review", {"Prescription review", "Review prescriptions"}},
      {"cash_reports", {"Cash reports", "See cash reports"}}};
  Json rows = Json::array();
  for (const auto& key : permission_keys()) {
    const Entry& e = entries.at(key);
    rows.push_back({{"key", key}, {"label", e.label}, {"description", e.description}});
  }
  return ok(rows);
}

// The invited person's answer, played through the simulation switch.
ApiResponse invitation_decision(Context& ctx) {
  // Looked up by record id alone, with no pharmacy gate, since the invited person is not the
  // owner. The pharmacy is taken from the record for the re-read.
  const std::string id = ctx.param("staff_id");
  const std::string decision = required_text(ctx.body, "decision");
  if (decision != "accept" && decision != "decline") {
    throw ApiError(422, "decision must be accept or decline");
  }
  auto st = ctx.db.prepare("SELECT pharmacy_id, status FROM memberships WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, "Invitation not found");
  const std::string pharmacy_id = st.text(0);
  // Only a pending record can be answered, so a second answer is a 409. Accepting also activates
  // the record; declining leaves it inactive.
  if (st.text(1) != "pending") throw ApiError(409, "This invitation was already answered");
  auto answer = ctx.db.prepare(
      "UPDATE memberships SET status = ?, is_active = ?, responded_at = ? WHERE id = ?");
  const bool accepted = decision == "accept";
  answer.bind(1, accepted ? "accepted" : "declined").bind(2, accepted ? 1 : 0);
  answer.bind(3, now_time_text()).bind(4, id);
  answer.run();
  return ok(find_record(ctx.db, pharmacy_id, id).row);
}

// The partial unique index allows any number of declined records but at most one pending or
// accepted record per pharmacy and person. The column defaults make an insert that omits status
// and is_active an accepted, active member.
void create_tables(db::Connection& conn) {
  // One record per invitation; a person has at most one that is not declined per pharmacy.
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS memberships (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL REFERENCES pharmacies(id),
  user_id TEXT NOT NULL REFERENCES users(id), staff_role TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'accepted', is_active INTEGER NOT NULL DEFAULT 1,
  overrides_json TEXT, invited_by TEXT REFERENCES users(id), joined_at TEXT NOT NULL,
  responded_at TEXT);
CREATE UNIQUE INDEX IF NOT EXISTS memberships_open
  ON memberships(pharmacy_id, user_id) WHERE status != 'declined';
CREATE INDEX IF NOT EXISTS memberships_user ON memberships(user_id);
)sql");
}

// A data folder seeded when a membership was keyed by pharmacy and person, with the member's
// whole permission list: each becomes an accepted record whose overrides give that list.
void upgrade_memberships(db::Connection& conn) {
  // Runs only on a table that still has permissions_json; otherwise it does nothing. The old table
  // is renamed, a fresh one created, the rows copied and the old table dropped.
  if (!has_column(conn, "memberships", "permissions_json")) return;
  conn.exec("ALTER TABLE memberships RENAME TO memberships_before_invitations");
  create_tables(conn);
  auto old = conn.prepare(
      "SELECT pharmacy_id, user_id, staff_role, permissions_json, is_active, joined_at "
      "FROM memberships_before_invitations");
  auto add = conn.prepare(
      "INSERT INTO memberships (id, pharmacy_id, user_id, staff_role, status, is_active, "
      "overrides_json, joined_at) VALUES (?,?,?,?,'accepted',?,?,?)");
  while (old.step()) {
    std::optional<std::string> overrides;
    if (!old.is_null(3)) {
      // Each known key is stored true exactly when the old list named it; listed keys not in
      // permission_keys() are dropped, and a null list stays a null override.
      const auto granted = Json::parse(old.text(3)).get<std::vector<std::string>>();
      PermissionOverrides all;
      for (const std::string& key : permission_keys()) {
        all[key] = std::find(granted.begin(), granted.end(), key) != granted.end();
      }
      overrides = Json(all).dump();
    }
    // The id is built from pharmacy and user, which were the old key, so no two copied rows
    // collide.
    add.bind(1, "stf_" + old.text(0) + "_" + old.text(1)).bind(2, old.text(0));
    add.bind(3, old.text(1)).bind(4, old.text(2)).bind(5, old.int64(4));
    add.bind(6, overrides).bind(7, old.text(5));
    run_and_reset(add);
  }
  conn.exec("DROP TABLE memberships_before_invitations");
}

// The upgrade must rename an old table before create_tables runs; the upgrade already calls
// create_tables, and the second call is a no-op through IF NOT EXISTS.
void create_schema(db::Connection& conn) {
  upgrade_memberships(conn);
  create_tables(conn);
}

// The demo team beyond the three demo accounts: a member in each remaining role and state.
struct DemoStaff {
  const char* phone;
  const char* full_name;
  const char* role;
  const char* status;
  bool is_active;
  // A JSON override map stored as given, or null for none.
  const char* overrides;  // JSON, or null
};

// One member per remaining role and state: an accepted technician with overrides, a suspended
// delivery rider, a pending operator and a declined cashier.
const DemoStaff kDemoStaff[] = {
    {"0712000004", "Rehema Shirima", "technician", "accepted", true,
     R"({"financial_reports":true,"rx_review":false})"},
    {"0712000005", "Juma Mrisho", "delivery_rider", "accepted", false, nullptr},
    {"0712000006", "Zawadi Lyimo", "operator", "pending", false, nullptr},
    {"0712000007", "Faraja Temba", "cashier", "declined", false, nullptr},
};
// The large demo's main branch has a team of fifty: these accounts join the seven above.
constexpr int kLargeTeamExtra = 43;
// An account on no team, for the invite search to find.
const DemoAccount kUnaffiliated = {"", "0712000008", "Hassan Kimaro"};

// Each account's id is "usr_" plus its phone, and all share one password hash and a creation time
// 200 days back. The large-demo names take two digits: i = 7 gives "107", then "07", then phone
// "0713100007".
void seed(DemoSeed& s) {
  auto st = s.conn.prepare(
      "INSERT INTO users (id, phone, phone_key, full_name, password_hash, created_at) "
      "VALUES (?,?,?,?,?,?)");
  // Hashed once and reused for every account.
  const std::string password = hash_password(s.password);
  auto add = [&](const char* phone, const char* name) {
    st.bind(1, std::string("usr_") + phone).bind(2, phone).bind(3, phone_key(phone));
    st.bind(4, name).bind(5, password).bind(6, demo_time(s.now - 200 * kDay));
    run_and_reset(st);
  };
  for (const DemoStaff& d : kDemoStaff) add(d.phone, d.full_name);
  add(kUnaffiliated.phone, kUnaffiliated.full_name);
  // With large_demo off the loop condition fails at once and no extra accounts are added.
  for (int i = 1; i <= kLargeTeamExtra && current_options().large_demo; ++i) {
    const std::string n = std::to_string(100 + i).substr(1);
    add(("07131000" + n).c_str(), ("Team member " + n).c_str());
  }
}

// Every demo account is a member of the main branch; the owner alone runs the others.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  auto member = s.conn.prepare(
      "INSERT INTO memberships (id, pharmacy_id, user_id, staff_role, status, is_active, "
      "overrides_json, invited_by, joined_at, responded_at) VALUES (?,?,?,?,?,?,?,?,?,?)");
  // Record ids are this prefix plus a counter n that rises per record within the pharmacy.
  const std::string prefix = std::string("stf_") + p.code + "_";
  // The first demo user id is taken as the owner and is the inviter of every other record.
  const std::string owner_id = s.user_ids[0];
  long long n = 0;
  auto add = [&](const std::string& user_id, const char* role, const char* status, bool active,
                 const char* overrides, long long days_ago) {
    const long long invited = s.now - days_ago * kDay;
    member.bind(1, numbered(prefix.c_str(), ++n, 3)).bind(2, p.id).bind(3, user_id);
    member.bind(4, role).bind(5, status).bind(6, active ? 1 : 0);
    member.bind(7, overrides ? std::optional<std::string>(overrides) : std::nullopt);
    // The owner's own record has no inviter.
    member.bind(8, user_id == owner_id ? std::nullopt : std::optional<std::string>(owner_id));
    member.bind(9, demo_time(invited));
    // Pending records have no answer time; the others answered one hour after the invitation.
    member.bind(10, std::string(status) == "pending" ? std::optional<std::string>()
                                                     : demo_time(invited + 3600));
    run_and_reset(member);
  };
  size_t count = 0;
  // accounts is read at the same index as s.user_ids to take each demo account's role.
  const DemoAccount* accounts = demo_accounts(&count);
  for (size_t i = 0; i < s.user_ids.size(); ++i) {
    // Branches other than the main one get only index 0, the owner.
    if (i > 0 && !p.is_main_branch()) continue;
    // Joined 300, 270, 240 … days ago, 30 days apart by index.
    add(s.user_ids[i], accounts[i].role, "accepted", true, nullptr,
        300 - 30 * static_cast<long long>(i));
  }
  if (!p.is_main_branch()) return;
  // The demo members were invited 120, 95, 70 and 45 days ago.
  long long days_ago = 120;
  for (const DemoStaff& d : kDemoStaff) {
    add(std::string("usr_") + d.phone, d.role, d.status, d.is_active, d.overrides, days_ago);
    days_ago -= 25;
  }
  const char* const roles[] = {"cashier", "pharmacist", "technician", "operator", "delivery_rider"};
  // Uses the same phone formula as seed, so each user row exists. roles[i % 5] makes i = 1 a
  // pharmacist and i = 5 a cashier; they joined 89 down to 47 days ago.
  for (int i = 1; i <= kLargeTeamExtra && current_options().large_demo; ++i) {
    const std::string phone = "07131000" + std::to_string(100 + i).substr(1);
    add("usr_" + phone, roles[i % 5], "accepted", true, nullptr, 90 - i);
  }
}

void register_routes(Router& r) {
  // Every route below is gated to the pharmacy's owner, reads included.
  const Gate owner = Gate::owner();
  r.get("/pharmacies/{id}/staff", owner, list_staff);
  r.post("/pharmacies/{id}/staff", owner, invite);
  r.get("/pharmacies/{id}/staff/search", owner, search_accounts);
  r.get("/pharmacies/{id}/staff/permission-catalog", owner, permission_catalog);
  r.get("/pharmacies/{id}/staff/{staff_id}", owner, one_staff);
  r.patch("/pharmacies/{id}/staff/{staff_id}", owner, update_staff);
  r.del("/pharmacies/{id}/staff/{staff_id}", owner, remove_staff);
  r.get("/pharmacies/{id}/staff/{staff_id}/permissions", owner, staff_permissions);
  r.patch("/pharmacies/{id}/staff/{staff_id}/permissions", owner, patch_permissions);
  r.put("/pharmacies/{id}/staff/{staff_id}/permissions", owner, put_permissions);
  // Without --simulate the invited person's answer has no route (404) like any other.
  if (current_options().simulate) {
    // Gated only on sign-in, since the person answering is not the owner.
    r.post("/__dev/staff-invitations/{staff_id}/decision", Gate::signed_in(),
           invitation_decision);
  }
}

}  // namespace

// Supplies this area's schema, account seeding, per-pharmacy seeding and routes.
Area staff_area() {
  return {"staff", create_schema, seed, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
