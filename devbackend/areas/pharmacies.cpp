// The pharmacies: their records and the caller's own standing at each (the team itself is
// the staff area's).

#include "common/time_text.h"
#include "devbackend/areas/pharmacies.h"

#include "devbackend/areas/areas.h"
#include "devbackend/areas/pharmacy_settings.h"
#include "devbackend/auth.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// ---- the lists and the caller's standing --------------------------------------------------

const char* const kPharmacyColumns =
    "p.id, p.name, p.code, p.city, p.region, p.address, p.phone, p.email, p.profile_image_url, "
    "p.latitude, p.longitude, p.owner_id, p.created_at";

// Maps one row selected with kPharmacyColumns into the short pharmacy object, reading columns by
// position, so indexes 0 to 12 must follow the order of that string. id, name, code, owner_id and
// created_at are read as plain text because the schema makes them NOT NULL; the optional columns
// turn SQL NULL into JSON null.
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

// Answers the short form of one pharmacy, with the same keys the lists use, and throws 404 when no
// row has that id. The full record with its lists comes from pharmacy_record instead.
Json pharmacy_json(db::Connection& conn, const std::string& id) {
  auto st =
      conn.prepare(std::string("SELECT ") + kPharmacyColumns + " FROM pharmacies p WHERE p.id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, "Pharmacy not found");
  return pharmacy_row(st);
}

// Lists only pharmacies where the caller's membership is both accepted and active, so a pending
// invitation or a deactivated membership hides the pharmacy. Ordering by creation time with id as
// tie-break keeps the order stable from page to page; paginate slices the whole array after every
// row has been read.
ApiResponse my_pharmacies(Context& ctx) {
  auto st =
      ctx.db.prepare(std::string("SELECT ") + kPharmacyColumns +
                     ", m.staff_role FROM pharmacies p JOIN memberships m ON m.pharmacy_id = p.id "
                     "WHERE m.user_id = ? AND m.status = 'accepted' AND m.is_active = 1 ORDER BY p.created_at, p.id");
  st.bind(1, ctx.user_id);
  Json rows = Json::array();
  while (st.step()) {
    Json row = pharmacy_row(st);
    // The owner is reached through a membership row like any other member, so is_owner compares
    // the stored owner with the caller to tell them apart.
    row["is_owner"] = row["owner_id"] == ctx.user_id;
    // staff_role is column 13, the one appended after the thirteen shared columns, just past the
    // last index pharmacy_row reads.
    row["staff_role"] = st.text(13);
    rows.push_back(row);
  }
  return ok(paginate(ctx, rows));
}

// Every pharmacy, whatever the caller's memberships, ordered by name and in the short form,
// without is_owner or staff_role.
ApiResponse all_pharmacies(Context& ctx) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kPharmacyColumns +
                           " FROM pharmacies p ORDER BY p.name");
  Json rows = Json::array();
  while (st.step()) rows.push_back(pharmacy_row(st));
  return ok(paginate(ctx, rows));
}

// ---- the record and its changes -------------------------------------------------------------

// How a field of the record is stored and what a change of it may hold.
enum class FieldKind { kName, kText, kPaperSize, kSwitch, kMinutes, kMoney, kLatitude, kLongitude };

// One key of the record: the key as it appears in request and answer bodies, the table column
// behind it, and the kind that decides both how field_value reads it and what read_change accepts.
struct Field {
  const char* key;
  const char* column;
  FieldKind kind;
};

// What the owner changes with PATCH "/pharmacies/{id}": the profile form, the payment,
// delivery, alert and privacy switches and the map pin. "phone" is the older name of the
// contact number, kept for the callers that still send it.
const Field kEditableFields[] = {
    {"name", "name", FieldKind::kName},
    {"contact_number", "phone", FieldKind::kText},
    {"phone", "phone", FieldKind::kText},
    {"whatsapp_number", "whatsapp_number", FieldKind::kText},
    {"email", "email", FieldKind::kText},
    {"website", "website", FieldKind::kText},
    {"address", "address", FieldKind::kText},
    {"city", "city", FieldKind::kText},
    {"region", "region", FieldKind::kText},
    {"description", "description", FieldKind::kText},
    {"document_paper_size", "document_paper_size", FieldKind::kPaperSize},
    {"estimated_delivery_minutes", "estimated_delivery_minutes", FieldKind::kMinutes},
    {"free_delivery_threshold", "free_delivery_threshold", FieldKind::kMoney},
    {"cash_payment_enabled", "cash_payment_enabled", FieldKind::kSwitch},
    {"cash_on_delivery_enabled", "cash_on_delivery_enabled", FieldKind::kSwitch},
    {"accepts_corvem", "accepts_corvem", FieldKind::kSwitch},
    {"wholesale_credit_enabled", "wholesale_credit_enabled", FieldKind::kSwitch},
    {"notify_new_orders", "notify_new_orders", FieldKind::kSwitch},
    {"notify_low_stock", "notify_low_stock", FieldKind::kSwitch},
    {"notify_prescriptions", "notify_prescriptions", FieldKind::kSwitch},
    {"notify_payments", "notify_payments", FieldKind::kSwitch},
    {"notify_corvem", "notify_corvem", FieldKind::kSwitch},
    {"show_phone_publicly", "show_phone_publicly", FieldKind::kSwitch},
    {"show_email_publicly", "show_email_publicly", FieldKind::kSwitch},
    {"latitude", "latitude", FieldKind::kLatitude},
    {"longitude", "longitude", FieldKind::kLongitude},
};

// Shown with the record but changed elsewhere: the online status and the pictures by their
// own routes, the rest by the platform only.
const Field kRecordOnlyFields[] = {
    {"business_mode", "business_mode", FieldKind::kText},
    {"is_online", "is_online", FieldKind::kSwitch},
    {"cover_image_url", "cover_image_url", FieldKind::kText},
    {"profile_image_url", "profile_image_url", FieldKind::kText},
    {"document_logo_url", "document_logo_url", FieldKind::kText},
    {"registration_number", "registration_number", FieldKind::kText},
    {"license_number", "license_number", FieldKind::kText},
    {"tin_number", "tin_number", FieldKind::kText},
};

// The registration numbers are issued by the platform: a change to one is refused, so that a
// client that believes it changed them learns at once that it did not.
const char* const kIssuedKeys[] = {"registration_number", "license_number", "tin_number"};

// Turns one column into its JSON value by kind. A switch is always a boolean, with NULL reading as
// false; minutes become an integer or null; money and coordinates become a real or null; names,
// free text and paper size become text or null.
Json field_value(const db::Statement& st, int col, FieldKind kind) {
  switch (kind) {
    case FieldKind::kSwitch:
      return st.int64(col) != 0;
    case FieldKind::kMinutes:
      return int_or_null(st, col);
    case FieldKind::kMoney:
    case FieldKind::kLatitude:
    case FieldKind::kLongitude:
      return real_or_null(st, col);
    default:
      return text_or_null(st, col);
  }
}

// Reads one changed value, refusing what the field cannot hold; null clears (a switch
// clears to off).
struct Change {
  // Points into kEditableFields, whose entries live for the whole program.
  const Field* field;
  // At most one of text and number is set; when neither is, update_pharmacy writes the column as
  // NULL.
  std::optional<std::string> text;
  std::optional<double> number;
};

// Reads a number with body_number and refuses it outside the inclusive range low to high, naming
// the key and the wording in what. For example, latitude 91 fails with "latitude must be between
// -90 and 90", while exactly 90 passes.
double number_in(const Json& body, const Field& f, double low, double high, const char* what) {
  const double value = body_number(body, f.key);
  if (value < low || value > high) throw ApiError(422, std::string(f.key) + " must be " + what);
  return value;
}

// Builds the Change for one key the body is known to contain. Only a name refuses null; a switch
// set to null becomes 0, so its NOT NULL column is cleared to off, and every other kind is left
// empty, which writes NULL.
Change read_change(const Json& body, const Field& f) {
  Change c{&f, std::nullopt, std::nullopt};
  if (body.at(f.key).is_null()) {
    if (f.kind == FieldKind::kName) throw ApiError(422, "name is required");
    if (f.kind == FieldKind::kSwitch) c.number = 0;
    return c;
  }
  switch (f.kind) {
    case FieldKind::kName:
      c.text = required_text(body, f.key);
      break;
    case FieldKind::kText: {
      // Free text is trimmed, and a value that is blank after trimming stays unset, so "   "
      // clears the column just as null does.
      const std::string text = trimmed(*body_text_or_null(body, f.key));
      if (!text.empty()) c.text = text;
      break;
    }
    case FieldKind::kPaperSize:
      c.text = body_text(body, f.key);
      // The comparison is exact, so "a4" or "Letter" is refused.
      if (*c.text != "A4" && *c.text != "A5") {
        throw ApiError(422, "document_paper_size must be A4 or A5");
      }
      break;
    case FieldKind::kSwitch:
      // A switch must be a JSON boolean; 1 or "true" is refused rather than converted.
      if (!body.at(f.key).is_boolean()) throw ApiError(422, std::string(f.key) + " must be true or false");
      c.number = body.at(f.key).get<bool>() ? 1 : 0;
      break;
    case FieldKind::kMinutes:
      // The upper bound is one week: 7 * 24 * 60 = 10080 minutes.
      c.number = number_in(body, f, 0, 7 * 24 * 60, "between 0 and 10080 minutes");
      // The cast through long long drops any fraction, so 45.5 comes back as 45, differs and is
      // refused, while 45.0 passes.
      if (*c.number != static_cast<double>(static_cast<long long>(*c.number))) {
        throw ApiError(422, "estimated_delivery_minutes must be whole minutes");
      }
      break;
    case FieldKind::kMoney:
      // Zero is allowed; kMaxMoney is the ceiling.
      c.number = number_in(body, f, 0, kMaxMoney, "0 or more");
      break;
    case FieldKind::kLatitude:
      c.number = number_in(body, f, -90, 90, "between -90 and 90");
      break;
    case FieldKind::kLongitude:
      c.number = number_in(body, f, -180, 180, "between -180 and 180");
      break;
  }
  return c;
}

// Merges the keys the body names into the record: every change is checked before any is
// written, so a refused one leaves the record as it was. Keys the owner cannot change here
// are left alone, except the registration numbers.
ApiResponse update_pharmacy(Context& ctx) {
  // Issued keys are refused whenever they appear in the body, even with null or an unchanged
  // value, before any other key is read.
  for (const char* key : kIssuedKeys) {
    if (ctx.body.contains(key)) {
      throw ApiError(422, std::string(key) + " is issued by Zelnar and cannot be changed");
    }
  }
  // Every value is read first, in kEditableFields order, and read_change throws on the first
  // refused one, so a refusal comes before any UPDATE runs. Keys outside kEditableFields, such as
  // is_online, are ignored without an error.
  std::vector<Change> changes;
  for (const Field& f : kEditableFields) {
    if (ctx.body.contains(f.key)) changes.push_back(read_change(ctx.body, f));
  }
  // One UPDATE per changed key, with the column name taken from the field table, never from the
  // body. contact_number and phone both map to the phone column, so when a body sends both, phone
  // is written last and its value is the one kept.
  for (const Change& c : changes) {
    auto st = ctx.db.prepare(std::string("UPDATE pharmacies SET ") + c.field->column +
                             " = ? WHERE id = ?");
    if (c.text) st.bind(1, *c.text);
    else if (c.number) st.bind(1, *c.number);
    else st.bind_null(1);
    st.bind(2, ctx.pharmacy_id());
    st.run();
  }
  // Answers the whole record as read back, so the client sees what was stored, including trimmed
  // text and cleared columns.
  return ok(pharmacy_record(ctx.db, ctx.pharmacy_id()));
}

// Creates the table only when it is missing; a column added to this statement does not reach a
// database whose table already exists.
void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS pharmacies (
  id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id), name TEXT NOT NULL,
  code TEXT NOT NULL, city TEXT, region TEXT, address TEXT, phone TEXT, email TEXT,
  profile_image_url TEXT, latitude REAL, longitude REAL, created_at TEXT NOT NULL,
  business_mode TEXT NOT NULL DEFAULT 'retail', is_online INTEGER NOT NULL DEFAULT 1,
  cover_image_url TEXT, document_logo_url TEXT, document_paper_size TEXT,
  registration_number TEXT, license_number TEXT, tin_number TEXT, whatsapp_number TEXT,
  website TEXT, description TEXT, estimated_delivery_minutes INTEGER,
  free_delivery_threshold REAL,
  cash_payment_enabled INTEGER NOT NULL DEFAULT 1,
  cash_on_delivery_enabled INTEGER NOT NULL DEFAULT 0,
  accepts_corvem INTEGER NOT NULL DEFAULT 0,
  wholesale_credit_enabled INTEGER NOT NULL DEFAULT 0,
  notify_new_orders INTEGER NOT NULL DEFAULT 1, notify_low_stock INTEGER NOT NULL DEFAULT 1,
  notify_prescriptions INTEGER NOT NULL DEFAULT 1, notify_payments INTEGER NOT NULL DEFAULT 1,
  notify_corvem INTEGER NOT NULL DEFAULT 0,
  show_phone_publicly INTEGER NOT NULL DEFAULT 1, show_email_publicly INTEGER NOT NULL DEFAULT 0);
)sql");
}

// The pharmacy, owned by the demo owner, with a complete profile; its team is seeded by the
// staff area, its settings lists by the settings areas.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  // Decides each difference between the main branch and the other branches below.
  const bool main = p.is_main_branch();
  auto st = s.conn.prepare(
      "INSERT INTO pharmacies (id, owner_id, name, code, city, region, address, phone, email, "
      "latitude, longitude, created_at, business_mode, registration_number, license_number, "
      "tin_number, whatsapp_number, website, description, document_paper_size, "
      "estimated_delivery_minutes, free_delivery_threshold, cash_on_delivery_enabled, "
      "accepts_corvem, wholesale_credit_enabled, notify_corvem, show_email_publicly) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  // The owner is the first seeded user.
  st.bind(1, p.id).bind(2, s.user_ids[0]).bind(3, p.name).bind(4, p.code).bind(5, p.city);
  st.bind(6, p.region).bind(7, p.address).bind(8, std::string("+255 22 ") + p.code);
  st.bind(9, std::string(p.code) + "@demo.zelnar.example").bind(10, p.lat).bind(11, p.lng);
  // The main branch is created a year before the seed time and any other branch sixty seconds
  // after that, so ordering by created_at lists the main branch first.
  st.bind(12, demo_time(s.now - 365 * kDay + (main ? 0 : 60)));
  st.bind(13, main ? "retail_wholesale" : "retail");
  st.bind(14, std::string("ZLN-") + p.code + "-2025");
  // A branch still waiting for its council number shows how a missing one looks.
  if (main) st.bind(15, std::string("PC/") + p.code + "/0417");
  else st.bind_null(15);
  // Built from the code's first two characters. For a code "DA": 'D' is 68, 20 + 68 % 10 = 28; 'A'
  // is 65, 100 + 65 % 90 = 165; the result is "128-458-165".
  st.bind(16, std::string("1") + std::to_string(20 + p.code[0] % 10) + "-458-" +
                  std::to_string(100 + p.code[1] % 90));
  st.bind(17, std::string("+255 754 ") + p.code + " 10").bind(18, std::string("https://") + p.code + ".demo.zelnar.example");
  st.bind(19, std::string(p.name) +
                  " serves " + p.city +
                  " with prescription and over-the-counter medicines, wholesale supply to "
                  "nearby clinics, and friendly advice from registered pharmacists.");
  if (main) st.bind(20, "A4");
  else st.bind_null(20);  // a branch that never chose its paper size
  // Main branch 45 minutes and a 50000 free-delivery threshold, any other branch 60 minutes and
  // 30000.
  st.bind(21, main ? 45 : 60).bind(22, main ? 50000.0 : 30000.0);
  // Cash on delivery is on for every seeded pharmacy, the next three switches only for the main
  // branch, and showing the email publicly (27) only for a branch; switch columns not listed keep
  // their schema defaults.
  st.bind(23, 1).bind(24, main ? 1 : 0).bind(25, main ? 1 : 0).bind(26, main ? 1 : 0);
  st.bind(27, main ? 0 : 1);
  st.run();
}

// The full record is open to any member but only the owner may change it; /public answers the
// short form, and /me the caller's own membership as read from c.membership.
void register_routes(Router& r) {
  r.get("/users/me", Gate::signed_in(), [](Context& c) { return ok(user_json(c.db, c.user_id)); });
  r.get("/pharmacies/mine", Gate::signed_in(), my_pharmacies);
  r.get("/pharmacies", Gate::signed_in(), all_pharmacies);
  r.get("/pharmacies/{id}", Gate::member(),
        [](Context& c) { return ok(pharmacy_record(c.db, c.pharmacy_id())); });
  r.patch("/pharmacies/{id}", Gate::owner(), update_pharmacy);
  r.get("/pharmacies/{id}/public", Gate::member(),
        [](Context& c) { return ok(pharmacy_json(c.db, c.pharmacy_id())); });
  r.get("/pharmacies/{id}/me", Gate::member(),
        [](Context& c) { return ok(c.membership->to_json()); });
}

}  // namespace

// Builds the column list from the two field tables so the SELECT and the loop that reads it cannot
// disagree: four fixed columns first, then each editable field, then each record-only one, each
// read at its position plus 4. contact_number and phone share a column, so phone is selected twice
// and the record carries both keys with the same value.
Json pharmacy_record(db::Connection& conn, const std::string& id) {
  std::string columns = "id, code, owner_id, created_at";
  std::vector<const Field*> fields;
  for (const Field& f : kEditableFields) fields.push_back(&f);
  for (const Field& f : kRecordOnlyFields) fields.push_back(&f);
  for (const Field* f : fields) columns += std::string(", ") + f->column;
  auto st = conn.prepare("SELECT " + columns + " FROM pharmacies WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, "Pharmacy not found");
  Json record = {{"id", st.text(0)}, {"code", st.text(1)}, {"owner_id", st.text(2)},
                 {"created_at", st.text(3)}};
  for (size_t i = 0; i < fields.size(); ++i) {
    record[fields[i]->key] = field_value(st, static_cast<int>(i) + 4, fields[i]->kind);
  }
  // An aggregate without GROUP BY always returns one row, even with no reviews: AVG is then NULL,
  // so rating_average is null and rating_count is 0.
  auto rating = conn.prepare(
      "SELECT AVG(rating), COUNT(*) FROM reviews WHERE target_type = 'pharmacy' AND "
      "target_id = ?");
  rating.bind(1, id);
  rating.step();
  record["rating_average"] = real_or_null(rating, 0);
  record["rating_count"] = rating.int64(1);
  // The three lists are read by the settings and pictures areas' functions, each already ordered
  // for display.
  record["services"] = pharmacy_services(conn, id);
  record["gallery_images"] = pharmacy_gallery(conn, id);
  record["working_hours"] = pharmacy_working_hours(conn, id);
  return record;
}

// The area's hooks in order: schema, no seed step that runs without a pharmacy (the settings area
// puts its catalog there), the per-pharmacy seed and the routes.
Area pharmacies_area() {
  return {"pharmacies", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
