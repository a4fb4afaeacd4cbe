/*
 * Runs a pharmacist's consent-gated access to a patient's care record. The pharmacist looks the
 * phone number up, has a six-digit code sent and verified, and a verified code opens a
 * time-limited grant row in care_grants. Every route under /salvira/{grant} then calls open_grant
 * first; it checks that the grant is open and that the caller works at its pharmacy, and sets the
 * caller as actor. Inside a grant, visits go from "open" (fields editable, files attachable) to
 * "finalized" (only addendums), at most one open visit per patient. The care_* tables and the
 * in-process map of revealed codes are the only state.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "common/time_text.h"
#include "common/utf8_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/options.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// Tables of the care record (all keyed by the patient's user id):
//   care_profiles     user_id, date_of_birth, gender, allergies and chronic_conditions (JSON
//                     arrays of texts), blood_group, body_weight_kg, height_cm,
//                     emergency_contact_name, emergency_contact_phone
//   care_codes        consent codes: only a hash of the code is kept; attempts_left counts
//                     down on wrong tries; expires_epoch; used
//   care_grants       the sessions: pharmacy, pharmacist, reason, device_info, granted_epoch,
//                     expires_epoch, closed_epoch (null while open); also the access history
//   care_visits       status "open" or "finalized", the four clinical fields
//   care_addendums    dated notes on a finalized visit
//   care_attachments  files of a visit (images and PDFs) with their media type
//   care_sticky_notes id, patient_user_id, pharmacy_id, author_id, title, body,
//                     color ("yellow" | "pink" | "blue"), source ("pharmacist" | "pos_note" |
//                     "customer_self_logged"), medicine_id (null: a general note), created_at.
//                     Other parts of the backend may insert notes here directly.
// Counter notes kept by the point of sale in salvira_pos_notes (by phone) are read as notes
// with source "pos_note".
void create_schema(db::Connection& conn) {
  // Every statement uses IF NOT EXISTS, so running this on each start leaves existing tables and
  // rows untouched. The one index serves the access history, which lists a patient's grants by
  // granted_epoch.
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS care_profiles (
  user_id TEXT PRIMARY KEY, date_of_birth TEXT, gender TEXT, allergies TEXT NOT NULL DEFAULT '[]',
  chronic_conditions TEXT NOT NULL DEFAULT '[]', blood_group TEXT, body_weight_kg REAL,
  height_cm REAL, emergency_contact_name TEXT, emergency_contact_phone TEXT);
CREATE TABLE IF NOT EXISTS care_codes (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, patient_user_id TEXT NOT NULL,
  pharmacist_id TEXT NOT NULL, reason TEXT NOT NULL, code_hash TEXT NOT NULL,
  attempts_left INTEGER NOT NULL, sent_epoch INTEGER NOT NULL, expires_epoch INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS care_grants (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, patient_user_id TEXT NOT NULL,
  pharmacist_id TEXT NOT NULL, reason TEXT NOT NULL, device_info TEXT,
  granted_epoch INTEGER NOT NULL, expires_epoch INTEGER NOT NULL, closed_epoch INTEGER);
CREATE INDEX IF NOT EXISTS care_grants_patient ON care_grants(patient_user_id, granted_epoch);
CREATE TABLE IF NOT EXISTS care_visits (
  id TEXT PRIMARY KEY, patient_user_id TEXT NOT NULL, pharmacy_id TEXT NOT NULL,
  pharmacist_id TEXT NOT NULL, status TEXT NOT NULL, created_at TEXT NOT NULL,
  pharmacist_notes TEXT, pharmaceutical_assessment TEXT, counselling TEXT, follow_up_plan TEXT,
  finalized_at TEXT);
CREATE TABLE IF NOT EXISTS care_addendums (
  id TEXT PRIMARY KEY, visit_id TEXT NOT NULL, note TEXT NOT NULL, author_id TEXT NOT NULL,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS care_sticky_notes (
  id TEXT PRIMARY KEY, patient_user_id TEXT NOT NULL, pharmacy_id TEXT, author_id TEXT,
  title TEXT, body TEXT NOT NULL, color TEXT NOT NULL, source TEXT NOT NULL,
  medicine_id TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS care_attachments (
  id TEXT PRIMARY KEY, visit_id TEXT NOT NULL, patient_user_id TEXT NOT NULL,
  file_name TEXT NOT NULL, media_type TEXT NOT NULL, bytes BLOB NOT NULL, created_at TEXT NOT NULL);
)sql");
}

// A code stays valid for ten minutes after sending; verify_code treats expires_epoch equal to now
// as already expired.
constexpr int64_t kCodeSeconds = 600;
// Minimum gap between two sends for the same patient at the same pharmacy, whoever sends them; it
// is also returned to the client as resend_in.
constexpr int64_t kResendSeconds = 30;
// Wrong tries a code allows: verify_code refuses with 429 once attempts_left has counted down to
// zero.
constexpr int kCodeAttempts = 5;
// The only accepted reasons; send_code rejects any other with 422, and the chosen one is copied
// onto the code row and then onto the grant.
const std::vector<std::string> kReasons = {"view_only", "new_visit", "follow_up", "refill",
                                           "counselling"};
// The four clinical columns, in the order they follow in kVisitColumns (result indices 5 to 8).
// save_field splices these names into its SQL, so only names from this list ever reach it.
const std::vector<std::string> kFields = {"pharmacist_notes", "pharmaceutical_assessment",
                                          "counselling", "follow_up_plan"};

// The grant length; ZELNAR_CARE_GRANT_SECONDS overrides the 30 minutes (tests set it short).
int64_t grant_seconds() {
  // Read on each call, so a change to the variable applies to the next grant without a restart.
  const char* value = std::getenv("ZELNAR_CARE_GRANT_SECONDS");
  // atoll yields 0 for text that is not a number, so unset, zero, negative or unparsable values
  // all fall back to 1800; "60" gives 60, "abc" gives 1800.
  const int64_t parsed = value ? std::atoll(value) : 0;
  return parsed > 0 ? parsed : 1800;
}

int64_t now_epoch() {
  return static_cast<int64_t>(now_epoch_seconds());
}

// Grant and code times are kept as epoch seconds; answers show them in the shared time text
// format.
std::string epoch_text(int64_t epoch) {
  return time_from_epoch(static_cast<uint64_t>(epoch));
}

// The last code sent to each patient, kept only when the backend runs with --faults so that
// tests can play the patient; never written to the database.
std::map<std::string, std::string>& revealed_codes() {
  // A function-local static, so the map lives for the whole process and is empty after a restart;
  // each send overwrites the patient's earlier entry.
  static std::map<std::string, std::string> codes;
  return codes;
}

// Demo patients: every registered counter customer of the pharmacy with a phone whose number
// ends in an odd digit is a member of the platform, with a care profile; the others stay
// walk-in customers without a record.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& pharmacy) {
  // Relies on the customers area having seeded pos_customers for this pharmacy first, which the
  // area order provides.
  db::Connection& conn = s.conn;
  // Ordering by id makes the sequence of accepted patients, and so every derived profile value,
  // the same on each seeding.
  auto customers = conn.prepare(
      "SELECT name, phone, created_at FROM pos_customers WHERE pharmacy_id = ? "
      "AND phone IS NOT NULL ORDER BY id");
  customers.bind(1, pharmacy.id);
  // phone_key is UNIQUE in users, so OR IGNORE keeps the first account when the same number
  // appears again, at this or another pharmacy. The profile insert below likewise keeps the first
  // profile.
  auto user = conn.prepare(
      "INSERT OR IGNORE INTO users (id, phone, phone_key, full_name, password_hash, created_at) "
      "VALUES (?,?,?,?,'!',?)");
  auto profile = conn.prepare(
      "INSERT OR IGNORE INTO care_profiles (user_id, date_of_birth, gender, allergies, "
      "chronic_conditions, blood_group, body_weight_kg, height_cm, emergency_contact_name, "
      "emergency_contact_phone) VALUES (?,?,?,?,?,?,?,?,?,?)");
  // One pattern per position: the same index picks the allergies, the chronic conditions and the
  // blood group, so they cycle together every five patients.
  static const std::vector<std::string> allergies = {"[]", "[\"Penicillin\"]", "[\"Sulfa drugs\"]",
                                                     "[]", "[\"Aspirin\", \"Peanuts\"]"};
  static const std::vector<std::string> chronic = {"[]", "[\"Hypertension\"]", "[]",
                                                   "[\"Type 2 diabetes\"]", "[\"Asthma\"]"};
  static const std::vector<std::string> groups = {"O+", "A+", "B+", "AB+", "O-"};
  // Counts only accepted patients, not every customer, so skipped customers do not shift the
  // pattern.
  int n = 0;
  while (customers.step()) {
    const std::string phone = customers.text(1);
    const std::string key = phone_key(phone);
    // Skips an empty key, a key whose last character is not a digit, and an even last digit. A key
    // ending in 7 is kept; one ending in 4 is skipped.
    if (key.empty() || !std::isdigit(static_cast<unsigned char>(key.back())) ||
        (key.back() - '0') % 2 == 0) {
      continue;
    }
    // The id comes from the phone key, so one number seeded at several pharmacies maps to one
    // account.
    const std::string id = "user_pt_" + key;
    user.bind(1, id).bind(2, phone).bind(3, key).bind(4, customers.text(0));
    user.bind(5, customers.text(2));
    user.run();
    // Reset after each run so the same prepared statement can be bound and run again for the next
    // customer.
    user.reset();
    // i is taken before the increment, so the first patient uses pattern 0 while n is already 1 in
    // the lines below.
    const size_t i = static_cast<size_t>(n++ % 5);
    // Month is 1 + n % 9 (1 to 9) and day is "1" followed by n % 9 (10 to 18), so the date is
    // always valid. The first patient, with n = 1, gets 1960 + 7 = 1967, month "02", day "11":
    // "1967-02-11".
    profile.bind(1, id).bind(2, std::to_string(1960 + (n * 7) % 45) + "-0" +
                                    std::to_string(1 + n % 9) + "-1" + std::to_string(n % 9));
    // After the increment the first patient has n = 1 and is "Female"; the genders alternate from
    // there.
    profile.bind(3, n % 2 ? "Female" : "Male").bind(4, allergies[i]).bind(5, chronic[i]);
    // Weight ranges from 50 to 89 kg and height from 150 to 184 cm, both driven by the same
    // counter.
    profile.bind(6, groups[i]).bind(7, 50.0 + n % 40).bind(8, 150.0 + n % 35);
    // The emergency number is "0755" followed by the phone key from its fourth character on.
    profile.bind(9, "Next of kin " + std::to_string(n)).bind(10, "0755" + key.substr(3));
    profile.run();
    profile.reset();
  }
}


// Table and column are spliced into the SQL text; every caller here passes literals. Returns empty
// text when no row matches, so a stored empty value looks the same as a missing row.
std::string name_of(db::Connection& conn, const char* table, const std::string& id,
                    const char* column) {
  auto st = conn.prepare(std::string("SELECT ") + column + " FROM " + table + " WHERE id = ?");
  st.bind(1, id);
  return st.step() ? st.text(0) : std::string();
}

// Turns name_of's empty answer into JSON null for the answers below.
Json name_or_null(db::Connection& conn, const char* table, const std::string& id,
                  const char* column) {
  std::string name = name_of(conn, table, id, column);
  return name.empty() ? Json() : Json(name);
}

// ---- before a grant: lookup and consent ----

ApiResponse lookup(Context& ctx) {
  // A platform account matched by phone key wins at any pharmacy. Only when there is none does the
  // pharmacy's own customer list decide the answer.
  const std::string phone = required_text(ctx.body, "phone");
  const std::string key = phone_key(phone);
  auto user = ctx.db.prepare("SELECT id, full_name, phone FROM users WHERE phone_key = ?");
  user.bind(1, key);
  if (user.step()) {
    return ok({{"kind", "member"},
               {"patient_user_id", user.text(0)},
               {"full_name", user.text(1)},
               {"masked_phone", masked_phone(user.text(2))}});
  }
  Json name;
  int64_t walkins = 0;
  // Stored customer phones are compared after phone_key in C++, so every customer row of the
  // pharmacy is scanned. The name is the first match by id, and the sale count adds up the sales
  // of every matching row: two rows with 3 and 2 sales give 5. With no match the name stays null
  // and the count is 0.
  auto customers =
      ctx.db.prepare("SELECT id, name, phone FROM pos_customers WHERE pharmacy_id = ? ORDER BY id");
  customers.bind(1, ctx.pharmacy_id());
  // Prepared once and reset after each customer, so one statement serves the whole loop.
  auto sales =
      ctx.db.prepare("SELECT COUNT(*) FROM pos_sales WHERE pharmacy_id = ? AND customer_id = ?");
  while (customers.step()) {
    if (customers.is_null(2) || phone_key(customers.text(2)) != key) continue;
    if (name.is_null()) name = customers.text(1);
    sales.bind(1, ctx.pharmacy_id()).bind(2, customers.text(0));
    if (sales.step()) walkins += sales.int64(0);
    sales.reset();
  }
  return ok(
      {{"kind", "non_member"}, {"name", name}, {"phone", phone}, {"walkin_sale_count", walkins}});
}

void check_patient(db::Connection& conn, const std::string& patient) {
  auto st = conn.prepare("SELECT 1 FROM users WHERE id = ?");
  st.bind(1, patient);
  if (!st.step()) throw ApiError(404, "Patient not found");
}

ApiResponse send_code(Context& ctx) {
  const std::string patient = body_text(ctx.body, "patient_user_id");
  const std::string reason = body_text(ctx.body, "reason");
  // The reason is checked before the patient, so a bad reason gives 422 even for an unknown
  // patient id.
  if (std::find(kReasons.begin(), kReasons.end(), reason) == kReasons.end()) {
    throw ApiError(422, "Choose a reason for access");
  }
  check_patient(ctx.db, patient);
  const int64_t now = now_epoch();
  auto last = ctx.db.prepare(
      "SELECT MAX(sent_epoch) FROM care_codes WHERE pharmacy_id = ? AND patient_user_id = ?");
  last.bind(1, ctx.pharmacy_id()).bind(2, patient);
  // MAX covers codes sent by any pharmacist of this pharmacy. If the last was sent at 1000 and now
  // is 1012, the gap of 12 is under 30 and the answer is "Wait 18s".
  if (last.step() && !last.is_null(0) && now - last.int64(0) < kResendSeconds) {
    throw ApiError(429, "Wait " + std::to_string(kResendSeconds - (now - last.int64(0))) +
                            "s before asking for a new code");
  }
  // A new code replaces any earlier one for this patient at this pharmacy.
  auto retire = ctx.db.prepare(
      "UPDATE care_codes SET used = 1 WHERE pharmacy_id = ? AND patient_user_id = ?");
  // Marking every earlier code used matters because verify_code only considers codes with used =
  // 0, so an older code stops working once a new one is sent.
  retire.bind(1, ctx.pharmacy_id()).bind(2, patient);
  retire.run();
  // The code is the last eight characters of a fresh id read as hexadecimal, reduced modulo
  // 1,000,000 and left-padded with zeros to six digits; a value of 4242 becomes "004242".
  const std::string random = new_id("c");
  const unsigned long value = std::stoul(random.substr(random.size() - 8), nullptr, 16);
  std::string code = std::to_string(value % 1000000);
  code.insert(0, 6 - code.size(), '0');
  const std::string id = new_id("carecode");
  auto st = ctx.db.prepare(
      "INSERT INTO care_codes (id, pharmacy_id, patient_user_id, pharmacist_id, reason, code_hash, "
      "attempts_left, sent_epoch, expires_epoch) VALUES (?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, patient).bind(4, ctx.actor_id);
  // Only a hash is stored, salted with the row's id, so two rows with the same six digits hold
  // different hashes; verify_code recomputes it the same way. Attempts start at five and expiry is
  // ten minutes out.
  st.bind(5, reason).bind(6, hash_hex(id + ":" + code)).bind(7, kCodeAttempts);
  st.bind(8, now).bind(9, now + kCodeSeconds);
  st.run();
  // The demo has no SMS gateway: the code goes to the backend's log in its place.
  std::cout << "care consent code for " << patient << ": " << code << std::endl;
  // The clear code is kept in memory only when the backend runs with --faults, for the last_code
  // route.
  if (current_options().faults) revealed_codes()[patient] = code;
  return ok({{"sent", true}, {"resend_in", kResendSeconds}});
}

ApiResponse refusal(int status, const std::string& detail) {
  // Answered, not thrown: a wrong try must still count against the code.
  return {status, {{"detail", detail}}};
}

// Only the newest unused code sent by this same pharmacist at this pharmacy is considered. A code
// asked for by a colleague therefore answers as expired.
ApiResponse verify_code(Context& ctx) {
  const std::string patient = body_text(ctx.body, "patient_user_id");
  const std::string code = body_text(ctx.body, "code");
  auto st = ctx.db.prepare(
      "SELECT id, reason, attempts_left, expires_epoch, code_hash FROM care_codes WHERE "
      "pharmacy_id = ? AND "
      "patient_user_id = ? AND pharmacist_id = ? AND used = 0 ORDER BY sent_epoch DESC LIMIT 1");
  st.bind(1, ctx.pharmacy_id()).bind(2, patient).bind(3, ctx.actor_id);
  const int64_t now = now_epoch();
  // No matching row and an expired row give the same answer, so the caller cannot tell them apart.
  if (!st.step() || st.int64(3) <= now) {
    return refusal(422, "That code has expired. Ask for a new one.");
  }
  const std::string id = st.text(0);
  const std::string reason = st.text(1);
  // The attempts check comes before the comparison, so after five wrong tries even the right code
  // is refused with 429 until a new code is sent.
  if (st.int64(2) <= 0) return refusal(429, "Too many wrong codes. Ask for a new one.");
  if (st.text(4) != hash_hex(id + ":" + code)) {
    // Each wrong try spends one attempt; because refusal answers rather than throws, this update
    // is kept.
    auto spend =
        ctx.db.prepare("UPDATE care_codes SET attempts_left = attempts_left - 1 WHERE id = ?");
    spend.bind(1, id);
    spend.run();
    return refusal(422, "That code is not correct.");
  }
  // Marks the code used before creating the grant, so a code opens at most one grant.
  auto use = ctx.db.prepare("UPDATE care_codes SET used = 1 WHERE id = ?");
  use.bind(1, id);
  use.run();
  const std::string grant = new_id("grant");
  const int64_t expires = now + grant_seconds();
  // Optional; stored as null when absent and shown back as device_info in the access history.
  auto device = body_text_or_null(ctx.body, "device_info");
  auto insert = ctx.db.prepare(
      "INSERT INTO care_grants (id, pharmacy_id, patient_user_id, pharmacist_id, reason, "
      "device_info, granted_epoch, expires_epoch) VALUES (?,?,?,?,?,?,?,?)");
  insert.bind(1, grant).bind(2, ctx.pharmacy_id()).bind(3, patient).bind(4, ctx.actor_id);
  insert.bind(5, reason).bind(6, device).bind(7, now).bind(8, expires);
  insert.run();
  return ok({{"id", grant},
             {"patient_user_id", patient},
             {"reason", reason},
             {"granted_at", epoch_text(now)},
             {"expires_at", epoch_text(expires)}});
}

// Test support: the last code sent to a patient. The route answers only with --faults.
ApiResponse last_code(Context& ctx) {
  // Without --faults it answers exactly like an unknown route.
  if (!current_options().faults) throw ApiError(404, "Not Found");
  // A missing query parameter looks up the empty id, which matches no patient and gives "No code
  // sent".
  auto found = revealed_codes().find(ctx.query_text("patient_user_id").value_or(""));
  if (found == revealed_codes().end()) throw ApiError(404, "No code sent");
  return ok({{"code", found->second}});
}

// ---- inside a grant ----

struct Grant {
  // id is the path's grant id; pharmacy_id and patient come from the grant row, not from the
  // request.
  std::string id, pharmacy_id, patient;
};

// The grant of the path, open and held by a member of its pharmacy allowed to see records.
Grant open_grant(Context& ctx) {
  // Checks run in order: an unknown grant gives 404, a caller without rx_review or pos_sales at
  // the grant's own pharmacy gives 403, and a closed or expired grant gives 403. Every route
  // inside a grant calls this before anything else.
  auto st = ctx.db.prepare(
      "SELECT pharmacy_id, patient_user_id, expires_epoch, closed_epoch FROM care_grants "
      "WHERE id = ?");
  st.bind(1, ctx.param("grant"));
  if (!st.step()) throw ApiError(404, "Session not found");
  Grant grant{ctx.param("grant"), st.text(0), st.text(1)};
  auto member = load_membership(ctx.db, grant.pharmacy_id, ctx.user_id);
  if (!member || !member->has_any({"rx_review", "pos_sales"})) {
    throw ApiError(403, "You may not open this patient's record");
  }
  if (!st.is_null(3) || st.int64(2) <= now_epoch()) {
    throw ApiError(403, "This Salvira session has ended");
  }
  // From here on, rows written under the grant record the signed-in caller as pharmacist or
  // author.
  ctx.actor_id = ctx.user_id;
  return grant;
}

ApiResponse identity(Context& ctx) {
  const Grant g = open_grant(ctx);
  // LEFT JOIN, so a member without a care profile still answers, with null birth date and gender.
  auto st = ctx.db.prepare(
      "SELECT u.full_name, p.date_of_birth, p.gender, u.phone, u.profile_photo_url FROM users u "
      "LEFT JOIN care_profiles p ON p.user_id = u.id WHERE u.id = ?");
  st.bind(1, g.patient);
  if (!st.step()) throw ApiError(404, "Patient not found");
  return ok({{"full_name", st.text(0)},
             {"date_of_birth", text_or_null(st, 1)},
             {"gender", text_or_null(st, 2)},
             {"phone", st.text(3)},
             {"profile_photo_url", text_or_null(st, 4)}});
}

std::string patient_phone_key(db::Connection& conn, const std::string& patient) {
  auto st = conn.prepare("SELECT phone_key FROM users WHERE id = ?");
  st.bind(1, patient);
  // Empty when the user row is missing; an empty key then matches no phone in the dispensing and
  // note queries.
  return st.step() ? st.text(0) : std::string();
}

Json medicine_line(db::Connection& conn, const std::string& medicine_id, const std::string& name,
                   int64_t quantity) {
  // A sold medicine missing from the catalogue still gets a line: its id, name and quantity come
  // from the sale, and the catalogue fields are null.
  auto st =
      conn.prepare("SELECT generic_name, dosage_form, description FROM medicines WHERE id = ?");
  st.bind(1, medicine_id);
  const bool known = st.step();
  return {{"medicine_id", medicine_id},
          {"medicine_name", name},
          {"generic_name", known ? text_or_null(st, 0) : Json()},
          {"dosage_form", known ? text_or_null(st, 1) : Json()},
          {"description", known ? text_or_null(st, 2) : Json()},
          {"quantity", quantity}};
}

// Adds one dispensing event per row of `events_sql` (id, time, pharmacy name, phone) whose
// phone is the patient's, with the lines `items_sql` finds for that id.
void add_dispensing(db::Connection& conn, const std::string& key, const std::string& since,
                    const char* events_sql, const char* items_sql, const char* source,
                    Json& events) {
  // The items statement is prepared once and reset for each event. The events query reads every
  // pharmacy's rows since the date and keeps those whose phone, after phone_key, equals the
  // patient's key, so dispensing anywhere on the platform counts.
  auto items = conn.prepare(items_sql);
  auto rows = conn.prepare(events_sql);
  rows.bind(1, since);
  while (rows.step()) {
    if (phone_key(rows.text(3)) != key) continue;
    Json medicines = Json::array();
    items.bind(1, rows.text(0));
    while (items.step()) {
      medicines.push_back(medicine_line(conn, items.text(0), items.text(1), items.int64(2)));
    }
    items.reset();
    events.push_back({{"dispensed_at", rows.text(1)},
                      {"source", source},
                      {"pharmacy_name", rows.text(2)},
                      {"medicines", medicines}});
  }
}

// Counter sales to the patient's phone and app orders, newest first, over the last 30 days.
Json current_medicines(db::Connection& conn, const std::string& key) {
  // Thirty days back from now, in the shared time text that the queries compare with >= as text.
  const std::string since = epoch_text(now_epoch() - 30LL * 24 * 3600);
  Json events = Json::array();
  add_dispensing(
      conn, key, since,
      "SELECT s.id, s.sold_at, ph.name, c.phone FROM pos_sales s JOIN pos_customers c "
      "ON c.id = s.customer_id JOIN pharmacies ph ON ph.id = s.pharmacy_id WHERE "
      "s.sold_at >= ? AND c.phone IS NOT NULL",
      "SELECT medicine_id, medicine_name, quantity FROM pos_sale_items WHERE sale_id = ? "
      "ORDER BY id",
      "pos_sale", events);
  // Pending and cancelled app orders count as not dispensed and are left out.
  add_dispensing(conn, key, since,
                 "SELECT o.id, o.created_at, ph.name, o.customer_phone FROM orders o JOIN "
                 "pharmacies ph ON ph.id = o.pharmacy_id WHERE o.created_at >= ? AND "
                 "o.customer_phone IS NOT NULL AND o.status NOT IN ('pending', 'cancelled')",
                 "SELECT medicine_id, medicine_name, quantity FROM order_items WHERE order_id = ? "
                 "ORDER BY id",
                 "app_order", events);
  // The two sources are appended one after the other, so this sort merges them newest first by
  // their time text.
  std::sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
    return a["dispensed_at"].get<std::string>() > b["dispensed_at"].get<std::string>();
  });
  return events;
}

ApiResponse snapshot(Context& ctx) {
  const Grant g = open_grant(ctx);
  auto st = ctx.db.prepare(
      "SELECT allergies, chronic_conditions, blood_group, body_weight_kg, height_cm, "
      "emergency_contact_name, emergency_contact_phone FROM care_profiles WHERE user_id = ?");
  st.bind(1, g.patient);
  // Without a profile row the answer still has every key: empty arrays for the lists and nulls for
  // the rest. Allergies and conditions are stored as JSON text and parsed back into arrays.
  const bool has = st.step();
  Json answer = {{"allergies", has ? Json::parse(st.text(0)) : Json::array()},
                 {"chronic_conditions", has ? Json::parse(st.text(1)) : Json::array()},
                 {"blood_group", has ? text_or_null(st, 2) : Json()},
                 {"body_weight_kg", has ? real_or_null(st, 3) : Json()},
                 {"height_cm", has ? real_or_null(st, 4) : Json()},
                 {"emergency_contact_name", has ? text_or_null(st, 5) : Json()},
                 {"emergency_contact_phone", has ? text_or_null(st, 6) : Json()}};
  answer["current_medicines"] = current_medicines(ctx.db, patient_phone_key(ctx.db, g.patient));
  return ok(answer);
}

// Files are read through the signed-in raw route; there is no public address for them.
Json attachment_json(const std::string& id, const std::string& name, const std::string& type) {
  return {{"id", id}, {"file_name", name}, {"attachment_type", type}, {"file_url", nullptr}};
}

// visit_json reads indices 0 to 4 by position and 5 onward in kFields order, so this list and
// kFields must change together.
const char* kVisitColumns =
    "id, status, created_at, pharmacy_id, pharmacist_id, pharmacist_notes, "
    "pharmaceutical_assessment, counselling, follow_up_plan";

// Pharmacy and pharmacist names are looked up per visit. Attachments and addendums sort by time
// with rowid or id breaking ties within the same second.
Json visit_json(db::Connection& conn, const db::Statement& st) {
  Json visit = {{"id", st.text(0)},
                {"status", st.text(1)},
                {"created_at", st.text(2)},
                {"pharmacy_name", name_or_null(conn, "pharmacies", st.text(3), "name")},
                {"pharmacist_name", name_or_null(conn, "users", st.text(4), "full_name")},
                {"attachments", Json::array()},
                {"addendums", Json::array()}};
  for (size_t i = 0; i < kFields.size(); ++i) visit[kFields[i]] = text_or_null(st, 5 + int(i));
  auto files = conn.prepare(
      "SELECT id, file_name, media_type FROM care_attachments WHERE visit_id = ? ORDER BY "
      "created_at, rowid");
  files.bind(1, st.text(0));
  while (files.step())
    visit["attachments"].push_back(attachment_json(files.text(0), files.text(1), files.text(2)));
  auto add = conn.prepare(
      "SELECT note, created_at, author_id FROM care_addendums WHERE visit_id = ? ORDER BY "
      "created_at, id");
  add.bind(1, st.text(0));
  while (add.step()) {
    visit["addendums"].push_back(
        {{"note", add.text(0)},
         {"created_at", add.text(1)},
         {"author_name", name_or_null(conn, "users", add.text(2), "full_name")}});
  }
  return visit;
}

// The visit must belong to the grant's patient; any pharmacy's visit of that patient qualifies,
// and a visit of another patient answers 404.
Json load_visit(Context& ctx, const Grant& g) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kVisitColumns +
                           " FROM care_visits WHERE id = ? AND patient_user_id = ?");
  st.bind(1, ctx.param("visit")).bind(2, g.patient);
  if (!st.step()) throw ApiError(404, "Visit not found");
  return visit_json(ctx.db, st);
}

// Lists every visit of the patient from every pharmacy, newest first.
ApiResponse list_visits(Context& ctx) {
  const Grant g = open_grant(ctx);
  auto st = ctx.db.prepare(std::string("SELECT ") + kVisitColumns +
                           " FROM care_visits WHERE patient_user_id = ? ORDER BY created_at DESC, "
                           "rowid DESC");
  st.bind(1, g.patient);
  Json rows = Json::array();
  while (st.step()) rows.push_back(visit_json(ctx.db, st));
  return ok(rows);
}

ApiResponse start_visit(Context& ctx) {
  const Grant g = open_grant(ctx);
  // At most one open visit per patient across all pharmacies; a second start answers 409 until the
  // first is finalized.
  auto open =
      ctx.db.prepare("SELECT 1 FROM care_visits WHERE patient_user_id = ? AND status = 'open'");
  open.bind(1, g.patient);
  if (open.step()) throw ApiError(409, "A visit is already open for this patient");
  const std::string id = new_id("visit");
  auto st = ctx.db.prepare(
      "INSERT INTO care_visits (id, patient_user_id, pharmacy_id, pharmacist_id, status, "
      "created_at) VALUES (?,?,?,?,'open',?)");
  st.bind(1, id).bind(2, g.patient).bind(3, g.pharmacy_id).bind(4, ctx.actor_id);
  st.bind(5, now_time_text());
  st.run();
  // Putting the new id where the path parameter is read lets load_visit fetch it the same way the
  // routed visit requests do.
  ctx.params["visit"] = id;
  return created(load_visit(ctx, g));
}

// Missing visits give 404 from load_visit; finalized ones give 409 here, which is how every edit
// route refuses finalized visits.
Json open_visit(Context& ctx, const Grant& g) {
  Json visit = load_visit(ctx, g);
  if (visit["status"] != "open")
    throw ApiError(409, "This visit is finalized and can no longer be edited");
  return visit;
}

// The body must carry exactly one of the four field keys: {"counselling": "…"} updates one column,
// and adding "follow_up_plan" to the same body gives 422.
ApiResponse save_field(Context& ctx) {
  const Grant g = open_grant(ctx);
  open_visit(ctx, g);
  std::vector<std::string> given;
  for (const auto& field : kFields) {
    if (ctx.body.contains(field)) given.push_back(field);
  }
  if (given.size() != 1) throw ApiError(422, "Send exactly one clinical field");
  auto value = body_text_or_null(ctx.body, given[0].c_str());
  // The column name comes from the fixed list above, never from the request.
  auto st = ctx.db.prepare("UPDATE care_visits SET " + given[0] + " = ? WHERE id = ?");
  st.bind(1, value).bind(2, ctx.param("visit"));
  st.run();
  return ok(load_visit(ctx, g));
}

// Once finalized, open_visit refuses field edits and uploads, and add_addendum starts accepting
// notes.
ApiResponse finalize(Context& ctx) {
  const Grant g = open_grant(ctx);
  open_visit(ctx, g);
  auto st =
      ctx.db.prepare("UPDATE care_visits SET status = 'finalized', finalized_at = ? WHERE id = ?");
  st.bind(1, now_time_text()).bind(2, ctx.param("visit"));
  st.run();
  return ok(load_visit(ctx, g));
}

ApiResponse add_addendum(Context& ctx) {
  const Grant g = open_grant(ctx);
  // The reverse rule of open_visit: addendums are refused on open visits and accepted only after
  // finalize.
  if (load_visit(ctx, g)["status"] == "open") {
    throw ApiError(409, "An open visit is edited, not amended");
  }
  const std::string note = required_text(ctx.body, "note");
  const std::string id = new_id("addendum");
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO care_addendums (id, visit_id, note, author_id, created_at) VALUES (?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.param("visit")).bind(3, note).bind(4, ctx.actor_id).bind(5, now);
  st.run();
  return created({{"id", id},
                  {"note", note},
                  {"created_at", now},
                  {"author_name", name_or_null(ctx.db, "users", ctx.actor_id, "full_name")}});
}

// Reads nine columns by position; both queries in list_notes and the read-back in add_note select
// them in this same order. Missing author or pharmacy ids give null names.
Json note_json(db::Connection& conn, const db::Statement& st) {
  return {{"id", st.text(0)},
          {"title", text_or_null(st, 1)},
          {"body", st.text(2)},
          {"color", st.text(3)},
          {"source", st.text(4)},
          {"author_name",
           st.is_null(5) ? Json() : name_or_null(conn, "users", st.text(5), "full_name")},
          {"pharmacy_name",
           st.is_null(6) ? Json() : name_or_null(conn, "pharmacies", st.text(6), "name")},
          {"created_at", st.text(7)},
          {"medicine_id", text_or_null(st, 8)}};
}

// Joins the patient's sticky notes with the point-of-sale notes found by phone key, which the
// query shapes as yellow notes with no title.
ApiResponse list_notes(Context& ctx) {
  const Grant g = open_grant(ctx);
  Json rows = Json::array();
  auto st = ctx.db.prepare(
      "SELECT id, title, body, color, source, author_id, pharmacy_id, created_at, medicine_id "
      "FROM care_sticky_notes WHERE patient_user_id = ?");
  st.bind(1, g.patient);
  while (st.step()) rows.push_back(note_json(ctx.db, st));
  auto pos = ctx.db.prepare(
      "SELECT id, NULL, body, 'yellow', 'pos_note', author_id, pharmacy_id, created_at, "
      "medicine_id FROM salvira_pos_notes WHERE phone_key = ?");
  pos.bind(1, patient_phone_key(ctx.db, g.patient));
  while (pos.step()) rows.push_back(note_json(ctx.db, pos));
  // The two sources are only appended, so this sort orders them newest first by created_at text.
  std::sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
    return a["created_at"].get<std::string>() > b["created_at"].get<std::string>();
  });
  return ok(rows);
}

ApiResponse add_note(Context& ctx) {
  const Grant g = open_grant(ctx);
  const std::string body = required_text(ctx.body, "body");
  // An absent or null color becomes "pink"; any other value must be one of the three colors.
  std::string color = ctx.body.contains("color") && !ctx.body["color"].is_null()
                          ? body_text(ctx.body, "color")
                          : "pink";
  static const std::set<std::string> colors = {"yellow", "pink", "blue"};
  if (!colors.count(color)) throw ApiError(422, "color must be yellow, pink or blue");
  auto medicine = body_text_or_null(ctx.body, "medicine_id");
  // An empty medicine id counts as no medicine, making the note a general one.
  if (medicine && medicine->empty()) medicine.reset();
  // Looking up the id column itself only checks that the medicine exists; an unknown id gives 422.
  if (medicine && name_of(ctx.db, "medicines", *medicine, "id").empty()) {
    throw ApiError(422, "Unknown medicine " + *medicine);
  }
  auto title = body_text_or_null(ctx.body, "title");
  const std::string id = new_id("carenote");
  auto st = ctx.db.prepare(
      "INSERT INTO care_sticky_notes (id, patient_user_id, pharmacy_id, author_id, title, body, "
      "color, source, medicine_id, created_at) VALUES (?,?,?,?,?,?,?,'pharmacist',?,?)");
  st.bind(1, id).bind(2, g.patient).bind(3, g.pharmacy_id).bind(4, ctx.actor_id).bind(5, title);
  st.bind(6, body).bind(7, color).bind(8, medicine).bind(9, now_time_text());
  st.run();
  // Reads the new row back so the answer has exactly the shape list_notes returns.
  auto back = ctx.db.prepare(
      "SELECT id, title, body, color, source, author_id, pharmacy_id, created_at, medicine_id "
      "FROM care_sticky_notes WHERE id = ?");
  back.bind(1, id);
  back.step();
  return created(note_json(ctx.db, back));
}

// Lists every grant for the patient, from every pharmacy, newest first.
ApiResponse access_history(Context& ctx) {
  const Grant g = open_grant(ctx);
  auto st = ctx.db.prepare(
      "SELECT pharmacy_id, pharmacist_id, reason, device_info, granted_epoch, expires_epoch, "
      "closed_epoch FROM care_grants WHERE patient_user_id = ? ORDER BY granted_epoch DESC, rowid "
      "DESC");
  st.bind(1, g.patient);
  const int64_t now = now_epoch();
  Json rows = Json::array();
  while (st.step()) {
    // A closed grant lasts until closed_epoch; an open one counts until now but no longer than its
    // expiry. Granted at 1000 and expiring at 2800, it shows 500 seconds at now = 1500 and 1800
    // seconds at now = 5000. max clamps any negative result to 0.
    const int64_t end = st.is_null(6) ? std::min(now, st.int64(5)) : st.int64(6);
    rows.push_back({{"pharmacy_name", name_or_null(ctx.db, "pharmacies", st.text(0), "name")},
                    {"pharmacist_name", name_or_null(ctx.db, "users", st.text(1), "full_name")},
                    {"reason", st.text(2)},
                    {"device_info", text_or_null(st, 3)},
                    {"granted_at", epoch_text(st.int64(4))},
                    {"duration_seconds", std::max(int64_t{0}, end - st.int64(4))}});
  }
  return ok(paginate(ctx, rows));
}

ApiResponse close_grant(Context& ctx) {
  // Closing goes through open_grant, so closing an already closed or expired grant answers 403.
  const Grant g = open_grant(ctx);
  auto st = ctx.db.prepare("UPDATE care_grants SET closed_epoch = ? WHERE id = ?");
  st.bind(1, now_epoch()).bind(2, g.id);
  st.run();
  return ok({{"id", g.id}, {"closed", true}});
}

// 10,485,760 bytes.
constexpr size_t kMaxAttachmentBytes = 10 * 1024 * 1024;

ApiResponse upload_attachment(Context& ctx) {
  const Grant g = open_grant(ctx);
  open_visit(ctx, g);
  const UploadedFile* file = ctx.file("file");
  if (!file) throw ApiError(422, "file is required");
  // The media type must be valid UTF-8 and either start with "image/" or equal "application/pdf"
  // exactly.
  const bool allowed = is_valid_utf8(file->content_type) &&
                       (file->content_type.rfind("image/", 0) == 0 ||
                        file->content_type == "application/pdf");
  if (!allowed) throw ApiError(422, "Attach an image or a PDF");
  // An empty file is refused as well as one over the limit.
  if (file->content.empty() || file->content.size() > kMaxAttachmentBytes) {
    throw ApiError(422, "The file must be between 1 byte and 10 MB");
  }
  const std::string id = new_id("attach");
  // The name is shown and sent back in every answer about the visit: UTF-8 only.
  const std::string name = file->filename.empty() ? "attachment" : repair_utf8(file->filename);
  auto st = ctx.db.prepare(
      "INSERT INTO care_attachments (id, visit_id, patient_user_id, file_name, media_type, bytes, "
      "created_at) VALUES (?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.param("visit")).bind(3, g.patient).bind(4, name);
  // Bound with its length, the bytes are stored and read back unchanged, NULs included.
  st.bind(5, file->content_type).bind(6, std::string_view(file->content));
  st.bind(7, now_time_text());
  st.run();
  return created(attachment_json(id, name, file->content_type));
}

// The attachment must belong to the grant's patient. The answer carries the stored bytes with
// their recorded media type and file name.
ApiResponse read_attachment(Context& ctx) {
  const Grant g = open_grant(ctx);
  auto st = ctx.db.prepare(
      "SELECT media_type, bytes, file_name FROM care_attachments WHERE id = ? AND "
      "patient_user_id = ?");
  st.bind(1, ctx.param("attachment")).bind(2, g.patient);
  if (!st.step()) throw ApiError(404, "Attachment not found");
  return bytes_answer(st.text(1), st.text(0), st.text(2));
}

}  // namespace

namespace {

// The consent routes sit under a pharmacy path and are gated by permission there. Routes inside a
// grant are only signed-in, because open_grant checks membership in the grant's own pharmacy. The
// test route is signed-in but answers only with --faults.
void register_routes(Router& r) {
  const Gate care = Gate::any_of({"rx_review", "pos_sales"});
  r.post("/pharmacies/{id}/salvira/lookup", care, lookup);
  r.post("/pharmacies/{id}/salvira/otp/send", care, send_code);
  r.post("/pharmacies/{id}/salvira/otp/verify", care, verify_code);
  r.get("/salvira/test/last-code", Gate::signed_in(), last_code);
  const std::string s = "/salvira/{grant}";
  r.get(s + "/identity", Gate::signed_in(), identity);
  r.get(s + "/snapshot", Gate::signed_in(), snapshot);
  r.get(s + "/visits", Gate::signed_in(), list_visits);
  r.post(s + "/visits", Gate::signed_in(), start_visit);
  r.patch(s + "/visits/{visit}", Gate::signed_in(), save_field);
  r.post(s + "/visits/{visit}/finalize", Gate::signed_in(), finalize);
  r.post(s + "/visits/{visit}/addendums", Gate::signed_in(), add_addendum);
  r.post(s + "/visits/{visit}/attachments", Gate::signed_in(), upload_attachment);
  r.get(s + "/attachments/{attachment}/raw", Gate::signed_in(), read_attachment);
  r.get(s + "/sticky-notes", Gate::signed_in(), list_notes);
  r.post(s + "/sticky-notes", Gate::signed_in(), add_note);
  r.get(s + "/access-history", Gate::signed_in(), access_history);
  r.post(s + "/close", Gate::signed_in(), close_grant);
}

}  // namespace

Area care_area() {
  // No seed outside pharmacies; patients and profiles are seeded per pharmacy from that pharmacy's
  // counter customers.
  return {"care", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
