// Prescription review: the requests app customers send with photos of their papers, and the
// prescriptions on file. Approving transcribes a paper; a transcription with the patient,
// doctor, clinic and issue date of a prescription already on file is that prescription, so a
// paper used twice is caught by what remains on its lines, whatever date it expires on.
#include "devbackend/areas/prescriptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/feed.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/options.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// rx_requests         one medicine of one submission; status "pending" | "approved" |
//                     "rejected"; images_json a JSON array of photo addresses
// prescriptions       transcribed papers; the *_key columns hold the matching form of the
//                     patient, doctor and clinic names
// prescription_lines  the medicines written on a paper: what it prescribes and what has been
//                     dispensed under it; medicine_id is null for a line recorded by name only
// rx_customer_notices what the customer's app shows about their requests (a rejection and
//                     its reason)
void create_schema(db::Connection& conn) {
  // The four tables and two indexes are created only when missing, so running this against an
  // existing database leaves its rows as they are. The prescriptions_match index covers exactly
  // the four columns that find_or_create_prescription searches by.
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS rx_requests (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, submission_id TEXT, customer_id TEXT,
  customer_name TEXT, customer_phone TEXT, medicine_id TEXT NOT NULL,
  requested_quantity INTEGER NOT NULL, images_json TEXT NOT NULL DEFAULT '[]', image_url TEXT,
  status TEXT NOT NULL DEFAULT 'pending', approved_quantity INTEGER, approved_unit_price REAL,
  rejection_reason TEXT, reviewed_by TEXT, reviewed_at TEXT, prescription_id TEXT,
  created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS rx_requests_pharmacy ON rx_requests(pharmacy_id, created_at);
CREATE TABLE IF NOT EXISTS prescriptions (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, patient_name TEXT NOT NULL,
  doctor_name TEXT NOT NULL, clinic_name TEXT NOT NULL, issue_date TEXT NOT NULL,
  expiration_date TEXT NOT NULL, patient_key TEXT NOT NULL, doctor_key TEXT NOT NULL,
  clinic_key TEXT NOT NULL, created_by TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS prescriptions_match
  ON prescriptions(patient_key, doctor_key, clinic_key, issue_date);
CREATE TABLE IF NOT EXISTS prescription_lines (
  id TEXT PRIMARY KEY, prescription_id TEXT NOT NULL, medicine_id TEXT,
  medicine_name TEXT NOT NULL, quantity_prescribed INTEGER NOT NULL,
  quantity_dispensed INTEGER NOT NULL DEFAULT 0, dosage_note TEXT);
CREATE TABLE IF NOT EXISTS rx_customer_notices (
  id TEXT PRIMARY KEY, customer_id TEXT, customer_phone TEXT, request_id TEXT NOT NULL,
  title TEXT NOT NULL, body TEXT NOT NULL, created_at TEXT NOT NULL);
)sql");
}

// The matching form of a name: lower case, single spaces, no space at either end, so that a
// second transcription of the same paper finds the first whatever its spacing or case.
std::string match_key(const std::string& text) {
  // Each character either joins the key in lower case or, if it is white space, adds at most one
  // space and never a leading one. For example, "  Dr.  Asha\tKomba " becomes "dr. asha komba".
  std::string key;
  for (unsigned char c : text) {
    if (std::isspace(c)) {
      if (!key.empty() && key.back() != ' ') key.push_back(' ');
    } else {
      key.push_back(static_cast<char>(std::tolower(c)));
    }
  }
  // Runs of white space have already become a single space, so at most one space can be left at
  // the end, and one pop_back removes it.
  if (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

// When no medicines row has this id, the word "Medicine" is used, so responses and error messages
// always have a name to show.
std::string medicine_name(db::Connection& conn, const std::string& medicine_id) {
  auto st = conn.prepare("SELECT brand_name FROM medicines WHERE id = ?");
  st.bind(1, medicine_id);
  return st.step() ? st.text(0) : std::string("Medicine");
}

// Reads the user id from column col of a row that has already been stepped. A null column and an
// id with no users row both give JSON null.
Json user_name(db::Connection& conn, const db::Statement& st, int col) {
  if (st.is_null(col)) return nullptr;
  auto user = conn.prepare("SELECT full_name FROM users WHERE id = ?");
  user.bind(1, st.text(col));
  return user.step() ? Json(user.text(0)) : Json();
}

// Gives JSON null when no prescription has this id. Otherwise the lines follow rowid order, which
// is the order they were inserted in.
Json prescription_json(db::Connection& conn, const std::string& id) {
  auto st = conn.prepare(
      "SELECT patient_name, doctor_name, clinic_name, issue_date, expiration_date FROM "
      "prescriptions WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return nullptr;
  Json lines = Json::array();
  auto ls = conn.prepare(
      "SELECT medicine_id, medicine_name, quantity_prescribed, quantity_dispensed, dosage_note "
      "FROM prescription_lines WHERE prescription_id = ? ORDER BY rowid");
  ls.bind(1, id);
  while (ls.step()) {
    lines.push_back({{"medicine_id", text_or_null(ls, 0)},
                     {"medicine_name", ls.text(1)},
                     {"quantity_prescribed", ls.int64(2)},
                     {"quantity_dispensed", ls.int64(3)},
                     {"dosage_note", text_or_null(ls, 4)}});
  }
  return {{"id", id},
          {"patient_name", st.text(0)},
          {"doctor_name", st.text(1)},
          {"clinic_name", st.text(2)},
          {"issue_date", st.text(3)},
          {"expiration_date", st.text(4)},
          {"lines", lines}};
}

// request_json reads these columns by position, so this order must stay in step with the indexes
// used there. pharmacy_id comes last and is selected but never put in the JSON.
const char* kRequestColumns =
    "id, submission_id, customer_id, customer_name, customer_phone, medicine_id, "
    "requested_quantity, images_json, image_url, status, approved_quantity, approved_unit_price, "
    "rejection_reason, reviewed_by, reviewed_at, prescription_id, created_at, pharmacy_id";

// Expects st to sit on a row selected with kRequestColumns. Each row costs further queries: one
// for the medicine name, one for the reviewer when there is one, and two for a linked prescription
// and its lines. images_json is parsed back into an array.
Json request_json(db::Connection& conn, const db::Statement& st) {
  return {{"id", st.text(0)},
          {"submission_id", text_or_null(st, 1)},
          {"customer_id", text_or_null(st, 2)},
          {"customer_name", text_or_null(st, 3)},
          {"customer_phone", text_or_null(st, 4)},
          {"medicine_id", st.text(5)},
          {"medicine_name", medicine_name(conn, st.text(5))},
          {"requested_quantity", st.int64(6)},
          {"images", Json::parse(st.text(7))},
          {"image_url", text_or_null(st, 8)},
          {"status", st.text(9)},
          {"approved_quantity", int_or_null(st, 10)},
          {"approved_unit_price", real_or_null(st, 11)},
          {"rejection_reason", text_or_null(st, 12)},
          {"reviewed_by_name", user_name(conn, st, 13)},
          {"reviewed_at", text_or_null(st, 14)},
          {"prescription_id", text_or_null(st, 15)},
          {"prescription", st.is_null(15) ? Json() : prescription_json(conn, st.text(15))},
          {"created_at", st.text(16)}};
}

// Throws 404 instead of returning null, so callers that have just written a request can count on
// reading it back.
Json load_request_json(db::Connection& conn, const std::string& id) {
  auto st = conn.prepare(std::string("SELECT ") + kRequestColumns + " FROM rx_requests WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, "Prescription request not found");
  return request_json(conn, st);
}

// What a review needs of a request.
struct PendingRequest {
  std::string id, pharmacy_id, medicine_id, medicine_name;
  std::optional<std::string> customer_id, customer_phone;
};

// Both approval and rejection start here, so a request can be decided only once. Any status other
// than "pending" gives 409, and an unknown id gives 404.
PendingRequest pending_request(db::Connection& conn, const std::string& id) {
  auto st = conn.prepare(
      "SELECT pharmacy_id, medicine_id, status, customer_id, customer_phone FROM rx_requests "
      "WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, "Prescription request not found");
  if (st.text(2) != "pending") throw ApiError(409, "This request has already been reviewed");
  PendingRequest r{id, st.text(0), st.text(1), medicine_name(conn, st.text(1)), {}, {}};
  // When the columns are null these stay empty optionals, and notify_customer then stores them as
  // null.
  if (!st.is_null(3)) r.customer_id = st.text(3);
  if (!st.is_null(4)) r.customer_phone = st.text(4);
  return r;
}

// The request's routes carry no pharmacy in the path: the reviewer must hold "rx_review" at
// the request's own pharmacy.
void require_reviewer(Context& ctx, const std::string& pharmacy_id) {
  // Membership is looked up at the request's own pharmacy, so holding rx_review at one pharmacy
  // gives no power over another pharmacy's requests.
  auto member = load_membership(ctx.db, pharmacy_id, ctx.user_id);
  if (!member) throw ApiError(403, "You are not a member of this pharmacy");
  if (!member->has("rx_review")) throw ApiError(403, "You need the rx_review permission");
}

// Checks the shape only: ten characters, dashes at positions 4 and 7, digits everywhere else.
// Because the form is fixed width with the year first, two such dates compare correctly as plain
// strings, and read_transcription relies on that.
bool is_date(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Accepts the number from body_quantity only when it is at least 1 and has no fraction. So 3 and
// 3.0 give 3, while 0, -2 and 2.5 give a 422 that names the key.
long long whole_quantity(const Json& body, const char* key) {
  const double value = body_quantity(body, key);
  if (value < 1 || value != std::floor(value)) {
    throw ApiError(422, std::string(key) + " must be a whole number, at least 1");
  }
  return static_cast<long long>(value);
}

struct Transcription {
  std::string patient, doctor, clinic, issue_date, expiration_date;
};

// All five fields must be present as text before any date is checked. The order of the checks
// decides which 422 the caller sees first.
Transcription read_transcription(const Json& body) {
  Transcription t{required_text(body, "patient_name"), required_text(body, "doctor_name"),
                  required_text(body, "clinic_name"), required_text(body, "issue_date"),
                  required_text(body, "expiration_date")};
  if (!is_date(t.issue_date)) throw ApiError(422, "issue_date must be YYYY-MM-DD");
  if (!is_date(t.expiration_date)) throw ApiError(422, "expiration_date must be YYYY-MM-DD");
  // A paper that expires on its issue day passes. Only an expiry that sorts before the issue date
  // is refused.
  if (t.expiration_date < t.issue_date) {
    throw ApiError(422, "expiration_date cannot be before issue_date");
  }
  return t;
}

struct OnFile {
  // matched is true when an existing prescription was found and false when one was just inserted.
  // approve reports it as matched_existing_prescription.
  std::string id;
  bool matched = false;
};

// The prescription on file with this patient, doctor, clinic and issue date, else a new one.
OnFile find_or_create_prescription(db::Connection& conn, const Transcription& t,
                                   const std::string& pharmacy_id, const std::string& actor,
                                   const std::string& at) {
  // The match ignores the pharmacy and the expiration date, so a paper transcribed anywhere with
  // the same keys and issue date is the same prescription. When several rows match, the earliest
  // created wins, and rowid breaks ties.
  auto find = conn.prepare(
      "SELECT id FROM prescriptions WHERE patient_key = ? AND doctor_key = ? AND clinic_key = ? "
      "AND issue_date = ? ORDER BY created_at, rowid LIMIT 1");
  find.bind(1, match_key(t.patient)).bind(2, match_key(t.doctor)).bind(3, match_key(t.clinic));
  find.bind(4, t.issue_date);
  if (find.step()) return {find.text(0), true};
  // The name columns keep the reviewer's spelling for display. Only the *_key columns hold the
  // match_key forms used for finding the paper again.
  const std::string id = new_id("rx");
  auto add = conn.prepare(
      "INSERT INTO prescriptions (id, pharmacy_id, patient_name, doctor_name, clinic_name, "
      "issue_date, expiration_date, patient_key, doctor_key, clinic_key, created_by, created_at) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  add.bind(1, id).bind(2, pharmacy_id).bind(3, t.patient).bind(4, t.doctor).bind(5, t.clinic);
  add.bind(6, t.issue_date).bind(7, t.expiration_date).bind(8, match_key(t.patient));
  add.bind(9, match_key(t.doctor)).bind(10, match_key(t.clinic)).bind(11, actor).bind(12, at);
  add.run();
  return {id, false};
}

// The paper's line for a medicine: by its id, or a line written by name only (another
// medicine of an earlier transcription) whose name is the medicine's brand or generic name.
std::optional<std::string> line_for_medicine(db::Connection& conn, const std::string& rx_id,
                                             const std::string& medicine_id) {
  // The join to medicines lets a name-only line count when its name equals the medicine's brand or
  // generic name, ignoring case. Sorting on "medicine_id IS NULL" puts lines bound by id (0)
  // before name-only lines (1), so a bound line wins.
  auto st = conn.prepare(
      "SELECT l.id FROM prescription_lines l, medicines m WHERE l.prescription_id = ? AND m.id = ? "
      "AND (l.medicine_id = m.id OR (l.medicine_id IS NULL AND (lower(l.medicine_name) = "
      "lower(m.brand_name) OR lower(l.medicine_name) = lower(m.generic_name)))) "
      "ORDER BY l.medicine_id IS NULL, l.rowid LIMIT 1");
  st.bind(1, rx_id).bind(2, medicine_id);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

// Dispenses `quantity` of the request's medicine under the prescription. A line already on
// file keeps what it prescribes; more than it has left is refused.
void dispense(db::Connection& conn, const std::string& rx_id, const PendingRequest& r,
              long long prescribed, long long quantity, const std::optional<std::string>& dosage) {
  // An existing line keeps its own quantity_prescribed. The prescribed argument is used only when
  // a new line has to be created.
  if (auto line = line_for_medicine(conn, rx_id, r.medicine_id)) {
    auto st = conn.prepare(
        "SELECT quantity_prescribed, quantity_dispensed FROM prescription_lines WHERE id = ?");
    st.bind(1, *line);
    st.step();
    const long long on_paper = st.int64(0), dispensed = st.int64(1);
    // left never drops below zero. Example: with 30 prescribed and 10 dispensed, 20 are left, so a
    // request for 25 is refused and one for 15 raises dispensed to 25.
    const long long left = std::max(0LL, on_paper - dispensed);
    // A line with nothing left gets its own message, and this is where a second use of a paper for
    // the same medicine is stopped.
    if (left == 0) {
      throw ApiError(400, r.medicine_name + " on this prescription is already fully dispensed (" +
                              std::to_string(dispensed) + " of " + std::to_string(on_paper) +
                              "). This paper cannot be used again for it.");
    }
    if (quantity > left) {
      throw ApiError(400, r.medicine_name + ": only " + std::to_string(left) + " of " +
                              std::to_string(on_paper) +
                              " left to dispense on this prescription (" +
                              std::to_string(dispensed) + " already dispensed).");
    }
    // Writing medicine_id binds a name-only line to this medicine, so line_for_medicine finds it
    // by id from then on. COALESCE keeps a dosage note already on the line and only fills an empty
    // one.
    auto up = conn.prepare(
        "UPDATE prescription_lines SET quantity_dispensed = quantity_dispensed + ?, "
        "medicine_id = ?, dosage_note = COALESCE(dosage_note, ?) WHERE id = ?");
    up.bind(1, static_cast<int64_t>(quantity)).bind(2, r.medicine_id).bind(3, dosage);
    up.bind(4, *line);
    up.run();
    return;
  }
  // There is no line for this medicine yet. The new line records what the paper prescribes and
  // what is dispensed now, under the medicine's brand name.
  auto add = conn.prepare(
      "INSERT INTO prescription_lines (id, prescription_id, medicine_id, medicine_name, "
      "quantity_prescribed, quantity_dispensed, dosage_note) VALUES (?,?,?,?,?,?,?)");
  add.bind(1, new_id("rxline")).bind(2, rx_id).bind(3, r.medicine_id).bind(4, r.medicine_name);
  add.bind(5, static_cast<int64_t>(prescribed)).bind(6, static_cast<int64_t>(quantity));
  add.bind(7, dosage);
  add.run();
}

// A medicine written on the paper but not asked for: recorded (once per name) so that a later
// request for it is matched to this paper; nothing is dispensed.
void record_other_medicine(db::Connection& conn, const std::string& rx_id, const Json& line) {
  // Both fields are checked before the duplicate test, so a malformed entry fails the whole call
  // even when its name is already on the paper.
  const std::string name = required_text(line, "medicine_name");
  const long long prescribed = whole_quantity(line, "quantity_prescribed");
  auto dosage = body_text_or_null(line, "dosage_note");
  // The entry is skipped when its name, ignoring case, matches a line's name or the generic name
  // of the medicine a line is bound to. The first entry with a given name wins.
  auto known = conn.prepare(
      "SELECT 1 FROM prescription_lines l LEFT JOIN medicines m ON m.id = l.medicine_id WHERE "
      "l.prescription_id = ? AND (lower(l.medicine_name) = lower(?) OR lower(m.generic_name) = "
      "lower(?))");
  known.bind(1, rx_id).bind(2, name).bind(3, name);
  if (known.step()) return;
  auto add = conn.prepare(
      "INSERT INTO prescription_lines (id, prescription_id, medicine_id, medicine_name, "
      "quantity_prescribed, quantity_dispensed, dosage_note) VALUES (?,?,NULL,?,?,0,?)");
  add.bind(1, new_id("rxline")).bind(2, rx_id).bind(3, name);
  add.bind(4, static_cast<int64_t>(prescribed)).bind(5, dosage);
  add.run();
}

// A missing or null key records nothing. Any other value that is not a list, or a list element
// that is not an object, gives 422.
void record_other_medicines(db::Connection& conn, const std::string& rx_id, const Json& body) {
  auto others = body.find("other_medicine_lines");
  if (others == body.end() || others->is_null()) return;
  if (!others->is_array()) throw ApiError(422, "other_medicine_lines must be a list");
  for (const Json& line : *others) {
    if (!line.is_object()) throw ApiError(422, "other_medicine_lines must hold objects");
    record_other_medicine(conn, rx_id, line);
  }
}

// The pharmacy's counter price of one base unit of the medicine, from its cheapest pack.
Json unit_price(db::Connection& conn, const std::string& pharmacy_id,
                const std::string& medicine_id) {
  // Divides each active, priced pack with a positive size into its base units and keeps the
  // cheapest. Example: a pack of 30 at 1200 gives 40 and a pack of 100 at 3000 gives 30, so the
  // unit price is 30. The result is rounded to a whole number, and no such pack gives null.
  auto st = conn.prepare(
      "SELECT MIN(retail_price / pack_size) FROM packages WHERE pharmacy_id = ? AND "
      "medicine_id = ? AND is_active = 1 AND retail_price IS NOT NULL AND pack_size > 0");
  st.bind(1, pharmacy_id).bind(2, medicine_id);
  if (!st.step() || st.is_null(0)) return nullptr;
  return std::round(st.real(0));
}

void mark_approved(db::Connection& conn, const PendingRequest& r, const std::string& rx_id,
                   long long quantity, const std::string& actor, const std::string& at) {
  // The unit price is the pharmacy's counter price at the moment of approval, stored on the
  // request beside the approved quantity.
  auto st = conn.prepare(
      "UPDATE rx_requests SET status = 'approved', approved_quantity = ?, approved_unit_price = ?, "
      "reviewed_by = ?, reviewed_at = ?, prescription_id = ? WHERE id = ?");
  st.bind(1, static_cast<int64_t>(quantity));
  const Json price = unit_price(conn, r.pharmacy_id, r.medicine_id);
  st.bind(2, price.is_null() ? std::nullopt : std::optional<double>(price.get<double>()));
  st.bind(3, actor).bind(4, at).bind(5, rx_id).bind(6, r.id);
  st.run();
}

// customer_id and customer_phone are stored as they are, null when the request has none.
// simulate_customer_notices finds notices by customer_id only.
void notify_customer(db::Connection& conn, const PendingRequest& r, const std::string& title,
                     const std::string& body, const std::string& at) {
  auto st = conn.prepare(
      "INSERT INTO rx_customer_notices (id, customer_id, customer_phone, request_id, title, body, "
      "created_at) VALUES (?,?,?,?,?,?,?)");
  st.bind(1, new_id("rxnote")).bind(2, r.customer_id).bind(3, r.customer_phone).bind(4, r.id);
  st.bind(5, title).bind(6, body).bind(7, at);
  st.run();
}

// Unlike approval, a rejection also leaves a notice for the customer. Its body is the medicine
// name followed by the reason.
void mark_rejected(db::Connection& conn, const PendingRequest& r, const std::string& reason,
                   const std::string& actor, const std::string& at) {
  auto st = conn.prepare(
      "UPDATE rx_requests SET status = 'rejected', rejection_reason = ?, reviewed_by = ?, "
      "reviewed_at = ? WHERE id = ?");
  st.bind(1, reason).bind(2, actor).bind(3, at).bind(4, r.id);
  st.run();
  notify_customer(conn, r, "Prescription not approved", r.medicine_name + ": " + reason, at);
}

// One medicine to approve: the request and what the paper says of it.
struct ApprovalLine {
  // prescribed and dispense are whole quantities of at least 1, with dispense never above
  // prescribed. dosage is the line's optional note.
  PendingRequest request;
  long long prescribed = 0, dispense = 0;
  std::optional<std::string> dosage;
};

// pending_request runs first, so an unknown or already decided request fails before the quantities
// are read. The quantities are checked only against each other here; dispense checks them against
// the paper later.
ApprovalLine read_approval_line(db::Connection& conn, const Json& line, const std::string& id) {
  ApprovalLine a{pending_request(conn, id), whole_quantity(line, "quantity_prescribed"),
                 whole_quantity(line, "dispense_quantity"), body_text_or_null(line, "dosage_note")};
  if (a.dispense > a.prescribed) {
    throw ApiError(400, "Dispense quantity can't exceed the prescribed quantity.");
  }
  return a;
}

// Approves the lines under one transcription; any refusal leaves everything as it was (the
// route's transaction is not committed).
Json approve(Context& ctx, const Transcription& t, const std::vector<ApprovalLine>& lines) {
  // One timestamp serves the new prescription and every request of the call, so all of them carry
  // the same reviewed_at.
  const std::string now = now_time_text();
  // lines must not be empty, and both callers make sure of that. review_batch also makes sure
  // every line belongs to this pharmacy.
  const std::string pharmacy_id = lines.front().request.pharmacy_id;
  const OnFile rx = find_or_create_prescription(ctx.db, t, pharmacy_id, ctx.user_id, now);
  // Lines are handled in the order given, so two requests for the same medicine draw on one paper
  // line: the second sees what the first dispensed and can be refused for it.
  for (const ApprovalLine& a : lines) {
    dispense(ctx.db, rx.id, a.request, a.prescribed, a.dispense, a.dosage);
    mark_approved(ctx.db, a.request, rx.id, a.dispense, ctx.user_id, now);
  }
  // Other medicines are recorded after the requested ones, so a name already covered by a
  // requested medicine's line is skipped.
  record_other_medicines(ctx.db, rx.id, ctx.body);
  Json requests = Json::array();
  // Requests are read back after every write, so the answer shows their approved state and the
  // prescription with all its lines.
  for (const ApprovalLine& a : lines) requests.push_back(load_request_json(ctx.db, a.request.id));
  return {{"matched_existing_prescription", rx.matched},
          {"prescription", prescription_json(ctx.db, rx.id)},
          {"requests", requests}};
}

ApiResponse list_requests(Context& ctx) {
  // An absent or empty status lists every request. Any other value outside the three statuses is
  // refused.
  auto status = ctx.query_text("status");
  static const std::set<std::string> statuses = {"pending", "approved", "rejected"};
  if (status && !status->empty() && !statuses.count(*status)) {
    throw ApiError(422, "status must be pending, approved or rejected");
  }
  const bool filtered = status && !status->empty();
  // Binding an empty string to both placeholders makes "? = ''" true, which turns the status
  // filter off. The newest requests come first, and rowid breaks ties within one created_at.
  auto st = ctx.db.prepare(std::string("SELECT ") + kRequestColumns +
                           " FROM rx_requests WHERE pharmacy_id = ? AND (? = '' OR status = ?) "
                           "ORDER BY created_at DESC, rowid DESC");
  const std::string wanted = filtered ? *status : std::string();
  st.bind(1, ctx.pharmacy_id()).bind(2, wanted).bind(3, wanted);
  Json rows = Json::array();
  while (st.step()) rows.push_back(request_json(ctx.db, st));
  // Every matching row is built, each with its own lookups, before paginate picks the page.
  return ok(paginate(ctx, rows));
}

ApiResponse review_batch(Context& ctx) {
  // The transcription is checked first, so a bad date fails the call before any request is looked
  // up.
  const Transcription t = read_transcription(ctx.body);
  auto given = ctx.body.find("lines");
  if (given == ctx.body.end() || !given->is_array() || given->empty()) {
    throw ApiError(422, "lines must list at least one request");
  }
  std::vector<ApprovalLine> lines;
  std::set<std::string> seen;
  for (const Json& line : *given) {
    if (!line.is_object()) throw ApiError(422, "lines must hold objects");
    const std::string id = required_text(line, "request_id");
    // Every line is read before anything is written. Without this check, a request given twice
    // would pass pending_request both times and be dispensed twice.
    if (!seen.insert(id).second) throw ApiError(422, "A request appears twice in lines");
    lines.push_back(read_approval_line(ctx.db, line, id));
    // Each line is compared with the first as it is read, which keeps the whole batch to one
    // pharmacy.
    if (lines.back().request.pharmacy_id != lines.front().request.pharmacy_id) {
      throw ApiError(422, "All requests of a review must be of one pharmacy");
    }
  }
  // The permission is checked once, at the pharmacy that every line shares.
  require_reviewer(ctx, lines.front().request.pharmacy_id);
  return ok(approve(ctx, t, lines));
}

ApiResponse review_one(Context& ctx) {
  // The decision must be a JSON boolean. A string such as "true" is refused.
  const std::string id = ctx.param("request_id");
  auto decision = ctx.body.find("approved");
  if (decision == ctx.body.end() || !decision->is_boolean()) {
    throw ApiError(422, "approved must be true or false");
  }
  if (!decision->get<bool>()) {
    // A rejection needs no transcription. The request must still be pending and the caller a
    // reviewer before the reason is read.
    const PendingRequest r = pending_request(ctx.db, id);
    require_reviewer(ctx, r.pharmacy_id);
    const std::string reason = required_text(ctx.body, "rejection_reason");
    mark_rejected(ctx.db, r, reason, ctx.user_id, now_time_text());
    return ok({{"request", load_request_json(ctx.db, id)}});
  }
  const Transcription t = read_transcription(ctx.body);
  // For a single review, the approval fields sit at the top level of the body beside the
  // transcription, not inside a lines list.
  ApprovalLine line = read_approval_line(ctx.db, ctx.body, id);
  require_reviewer(ctx, line.request.pharmacy_id);
  Json answer = approve(ctx, t, {line});
  // The batch-shaped answer is reshaped so that its one request appears under "request".
  return ok({{"request", answer["requests"][0]},
             {"matched_existing_prescription", answer["matched_existing_prescription"]},
             {"prescription", answer["prescription"]}});
}

// ---- the consumer app's side, played through the simulation routes ----

// A customer sends photos and the medicines they want from the pharmacy.
ApiResponse simulate_submission(Context& ctx) {
  NewRxSubmission s;
  s.pharmacy_id = required_text(ctx.body, "pharmacy_id");
  // The pharmacy must exist, every medicine must be known, and any image given must be a non-empty
  // string; otherwise nothing is written.
  if (!pharmacy_exists(ctx.db, s.pharmacy_id)) throw ApiError(404, "Pharmacy not found");
  s.customer_id = body_text_or_null(ctx.body, "customer_id");
  s.customer_name = required_text(ctx.body, "customer_name");
  s.customer_phone = body_text_or_null(ctx.body, "customer_phone");
  auto images = ctx.body.find("images");
  if (images != ctx.body.end() && !images->is_null()) {
    if (!images->is_array()) throw ApiError(422, "images must be a list of addresses");
    for (const Json& image : *images) {
      if (!image.is_string() || image.get<std::string>().empty()) {
        throw ApiError(422, "images must be a list of addresses");
      }
      s.images.push_back(image.get<std::string>());
    }
  }
  auto items = ctx.body.find("items");
  if (items == ctx.body.end() || !items->is_array() || items->empty()) {
    throw ApiError(422, "items must list at least one medicine");
  }
  for (const Json& item : *items) {
    if (!item.is_object()) throw ApiError(422, "items must hold objects");
    // Each item becomes one requested line. Medicines are checked one at a time, so the error
    // names the first unknown id.
    RxRequestLine line{required_text(item, "medicine_id"), whole_quantity(item, "quantity")};
    auto known = ctx.db.prepare("SELECT 1 FROM medicines WHERE id = ?");
    known.bind(1, line.medicine_id);
    if (!known.step()) throw ApiError(422, "Unknown medicine " + line.medicine_id);
    s.lines.push_back(line);
  }
  // A submission may say how long ago it was sent, so that a test can show an old request.
  if (auto minutes = body_number_or_null(ctx.body, "minutes_ago", 1e7)) {
    // Example: a value of 90 sets created_at 5400 seconds before now. Without the key,
    // add_rx_submission stamps the current time.
    if (*minutes < 0) throw ApiError(422, "minutes_ago cannot be negative");
    s.created_at = time_from_epoch(now_epoch_seconds() - static_cast<uint64_t>(*minutes * 60));
  }
  // The pharmacy is notified once per submission, and the notice points at the first request
  // created.
  Json made = add_rx_submission(ctx.db, s);
  notify_pharmacy(ctx.db, s.pharmacy_id, "rx_request", "New prescription request",
                  s.customer_name + " sent a prescription for review",
                  {{"submission_id", made[0]["submission_id"]}, {"request_id", made[0]["id"]}});
  return created(made);
}

// What the customer's app shows about their requests. Asked with a POST, as every simulated
// actor's call is.
ApiResponse simulate_customer_notices(Context& ctx) {
  // Notices are found by customer id only, newest first. A notice for a request with no customer
  // id never appears here.
  auto st = ctx.db.prepare(
      "SELECT request_id, title, body, created_at FROM rx_customer_notices WHERE customer_id = ? "
      "ORDER BY created_at DESC, rowid DESC");
  st.bind(1, required_text(ctx.body, "customer_id"));
  Json rows = Json::array();
  while (st.step()) {
    rows.push_back({{"request_id", st.text(0)},
                    {"title", st.text(1)},
                    {"body", st.text(2)},
                    {"created_at", st.text(3)}});
  }
  return ok(rows);
}

void register_routes(Router& r) {
  // The list route's gate is checked against the pharmacy in its path. The review routes only need
  // sign-in because their pharmacy comes from the request, and require_reviewer checks it there.
  r.get("/pharmacies/{id}/rx-requests", Gate::any_of({"rx_review"}), list_requests);
  r.post("/rx-requests/review-batch", Gate::signed_in(), review_batch);
  r.post("/rx-requests/{request_id}/review", Gate::signed_in(), review_one);
  // Without --simulate these paths are unknown (404) like any other.
  if (!current_options().simulate) return;
  r.post("/__dev/rx-requests", Gate::signed_in(), simulate_submission);
  r.post("/__dev/rx-customer-notices", Gate::signed_in(), simulate_customer_notices);
}

// ---- demo data ----

const char* const kDemoPhotos[] = {"images/rx/prescription-1.svg", "images/rx/prescription-2.svg",
                                   "images/rx/prescription-3.svg"};

// s.now counts seconds, so minutes are multiplied by 60. For example, 25 * 60 minutes gives a time
// 90000 seconds before now.
std::string minutes_before(const DemoSeed& s, long long minutes) {
  return demo_time(s.now - minutes * 60);
}

// A submission of the demo, its requests answered in order.
std::vector<PendingRequest> seed_submission(DemoSeed& s, const DemoPharmacy& p,
                                            std::optional<std::string> customer,
                                            const std::string& name,
                                            std::optional<std::string> phone,
                                            std::vector<std::string> photos,
                                            std::vector<RxRequestLine> lines, long long minutes) {
  // Every request of the submission shares created_at. made keeps them in item order, so callers
  // pick requests by index.
  NewRxSubmission sub{p.id,  std::move(customer), name, std::move(phone), std::move(photos),
                      lines, minutes_before(s, minutes)};
  std::vector<PendingRequest> made;
  // Each row is read back through pending_request, which gives the fields the review helpers need
  // and confirms it is still pending.
  for (const Json& row : add_rx_submission(s.conn, sub)) made.push_back(pending_request(s.conn, row["id"]));
  return made;
}

// Pending and decided requests, one paper whose line is fully dispensed (a second approval of
// that paper is refused), one request without a customer account and one with no photo.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  std::vector<std::string> rx;
  // Takes up to eight prescription-only medicines from the first p.medicines of the catalogue. A
  // pharmacy with fewer than eight gets no prescription demo at all.
  for (size_t i = 0; i < std::min(p.medicines, s.medicines.size()) && rx.size() < 8; ++i) {
    if (s.medicines[i].requires_prescription) rx.push_back(s.medicines[i].id);
  }
  if (rx.size() < 8) return;
  // The second demo user reviews every decided request.
  const std::string pharmacist = s.user_ids.at(1);
  const auto photo = [](int i) { return std::vector<std::string>{kDemoPhotos[i]}; };
  const std::string code = p.code;

  seed_submission(s, p, "app_cust_" + code + "_01", "Amina Juma", "0754 210 331",
                  {kDemoPhotos[0], kDemoPhotos[1]}, {{rx[0], 20}, {rx[1], 14}, {rx[2], 30}}, 35);
  seed_submission(s, p, "app_cust_" + code + "_02", "Baraka Mushi", "0713 448 902", photo(2),
                  {{rx[3], 21}}, 5 * 60);

  // A paper fully used: its approval dispensed everything it prescribes.
  auto neema = seed_submission(s, p, "app_cust_" + code + "_03", "Neema Said", "0765 902 114",
                               photo(1), {{rx[4], 20}, {rx[5], 10}}, 26 * 60);
  // Papers are matched across pharmacies: each pharmacy's demo papers name its own city's
  // clinics, so that they stay apart.
  const Transcription paper{"Neema Said", "Dr. Hamisi Mwakyusa", std::string(p.city) + " Regional Hospital",
                            demo_time(s.now - 3 * kDay).substr(0, 10),
                            demo_time(s.now + 27 * kDay).substr(0, 10)};
  // The approval lands one hour after the submission, which was sent 26 hours before now.
  const std::string approved_at = minutes_before(s, 25 * 60);
  const OnFile on_file = find_or_create_prescription(s.conn, paper, p.id, pharmacist, approved_at);
  // Dispensing all 20 leaves the first line fully dispensed, so a later approval of this paper for
  // that medicine is refused. The second line still has 10 of its 20 left.
  dispense(s.conn, on_file.id, neema[0], 20, 20, std::string("1 tablet three times a day"));
  mark_approved(s.conn, neema[0], on_file.id, 20, pharmacist, approved_at);
  dispense(s.conn, on_file.id, neema[1], 20, 10, std::string("Once daily after food"));
  mark_approved(s.conn, neema[1], on_file.id, 10, pharmacist, approved_at);

  auto joseph = seed_submission(s, p, "app_cust_" + code + "_04", "Joseph Kimaro", "0688 301 775",
                                photo(0), {{rx[6], 10}}, 2 * 24 * 60);
  // The rejection comes 30 minutes after the request was sent and also leaves a customer notice.
  mark_rejected(s.conn, joseph[0], "Image is blurry / unreadable", pharmacist,
                minutes_before(s, 2 * 24 * 60 - 30));

  // Partly approved, partly rejected: the group reads "approved".
  auto grace = seed_submission(s, p, "app_cust_" + code + "_05", "Grace Mollel", "0744 556 210",
                               photo(2), {{rx[7], 28}, {rx[0], 10}}, 3 * 24 * 60);
  const Transcription grace_paper{"Grace Mollel", "Dr. Asha Komba", std::string("Aga Khan Clinic ") + p.city,
                                  demo_time(s.now - 4 * kDay).substr(0, 10),
                                  demo_time(s.now + 26 * kDay).substr(0, 10)};
  const std::string grace_at = minutes_before(s, 3 * 24 * 60 - 45);
  const OnFile grace_rx =
      find_or_create_prescription(s.conn, grace_paper, p.id, pharmacist, grace_at);
  // Everything on the line is dispensed with no dosage note. The submission's other request is
  // then rejected at the same moment.
  dispense(s.conn, grace_rx.id, grace[0], 28, 28, std::nullopt);
  mark_approved(s.conn, grace[0], grace_rx.id, 28, pharmacist, grace_at);
  mark_rejected(s.conn, grace[1], "Medicine doesn't match the prescription", pharmacist, grace_at);

  // An older single request sent before accounts and submissions: no customer id, one address.
  seed_submission(s, p, std::nullopt, "Walk-in app user", std::nullopt, {}, {{rx[3], 10}},
                  4 * 24 * 60);
  // The request is picked out by its missing customer id. It gets a single image_url and no
  // submission id, while images_json stays an empty list.
  auto old = s.conn.prepare(
      "UPDATE rx_requests SET image_url = ?, submission_id = NULL WHERE pharmacy_id = ? AND "
      "customer_id IS NULL");
  old.bind(1, kDemoPhotos[1]).bind(2, p.id);
  old.run();
}

}  // namespace

Json add_rx_submission(db::Connection& conn, const NewRxSubmission& s) {
  // An empty created_at means the current time.
  const std::string at = s.created_at.empty() ? now_time_text() : s.created_at;
  const std::string submission = new_id("rxsub");
  // The photo list is converted once and stored as the same JSON text on every request of the
  // submission.
  const Json images = s.images;
  auto st = conn.prepare(
      "INSERT INTO rx_requests (id, pharmacy_id, submission_id, customer_id, customer_name, "
      "customer_phone, medicine_id, requested_quantity, images_json, created_at) "
      "VALUES (?,?,?,?,?,?,?,?,?,?)");
  Json made = Json::array();
  for (const RxRequestLine& line : s.lines) {
    // Plain hexadecimal: the pages show its first eight characters as the request's code.
    const std::string id = new_id("rx").substr(3);
    // The statement is prepared once and bound again for each line. reset after run lets it
    // execute once more.
    st.bind(1, id).bind(2, s.pharmacy_id).bind(3, submission).bind(4, s.customer_id);
    st.bind(5, s.customer_name).bind(6, s.customer_phone).bind(7, line.medicine_id);
    st.bind(8, static_cast<int64_t>(line.quantity)).bind(9, images.dump()).bind(10, at);
    st.run();
    st.reset();
    // Each new request is read back in the same form that list_requests returns.
    made.push_back(load_request_json(conn, id));
  }
  return made;
}

Area prescriptions_area() {
  // The area provides its schema, per-pharmacy demo data and routes, and leaves one slot empty.
  return {"prescriptions", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
