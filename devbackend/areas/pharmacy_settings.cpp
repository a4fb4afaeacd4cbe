// How a pharmacy runs, as its owner sets it: the services it offers, its working hours, the
// mobile-money channels customers pay into, its delivery zones, whether it is online, and the
// visitor counts of its stock in the consumer app. The record's own keys are the pharmacies
// area's; its pictures are the pharmacy pictures area's.
//
// Tables:
//   pharmacy_service_catalog  the services any pharmacy may offer (id, label, sort_order)
//   pharmacy_services         which of them a pharmacy offers
//   pharmacy_working_hours    one row per day: its hours text and whether it is closed
//   pharmacy_payment_channels one row per configured channel (paybill, account, enabled)
//   pharmacy_delivery_zones   distance bands with their fee
//   pharmacy_visits           visits per pharmacy and UTC day
#include "devbackend/areas/pharmacy_settings.h"

#include <algorithm>
#include <set>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/pharmacies.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/options.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// Weekday names in display order; read_day accepts only these exact lowercase spellings, and the
// seed walks them to write one row per day.
const char* const kDays[] = {"monday", "tuesday",  "wednesday", "thursday",
                             "friday", "saturday", "sunday"};
// A channel's index here becomes its sort_order, so mpesa lists first and other last. The upsert
// never rewrites sort_order, so reordering this array affects only channels inserted afterwards.
const char* const kChannels[] = {"mpesa", "tigopesa", "airtelmoney", "halopesa", "other"};
// The largest distance a delivery zone may reach, passed to body_number.
constexpr double kMaxZoneKm = 500;
// The longest visitor series a request may ask for, one leap year of days.
constexpr long long kMaxSeriesDays = 366;
// Measured with size(), so the limit is in bytes, not characters.
constexpr size_t kMaxHoursText = 40;

struct Service {
  const char* id;
  const char* label;
};
// Seeded into pharmacy_service_catalog with its position as sort_order; requests are checked
// against that table, not against this array.
const Service kServiceCatalog[] = {
    {"svc_prescriptions", "Prescription filling"},
    {"svc_delivery", "Home delivery"},
    {"svc_blood_pressure", "Blood pressure check"},
    {"svc_blood_sugar", "Blood sugar test"},
    {"svc_malaria_test", "Malaria rapid test"},
    {"svc_family_planning", "Family planning advice"},
    {"svc_vaccination", "Vaccinations"},
    {"svc_counselling", "Medicine counselling"},
    {"svc_weight", "Weight and BMI check"},
    {"svc_open_late", "Open late"},
};

// Exact, case-sensitive match against any array of C strings, so "Monday" or "MPESA" is refused.
bool is_one_of(const std::string& value, const auto& names) {
  return std::any_of(std::begin(names), std::end(names),
                     [&](const char* name) { return value == name; });
}

// "YYYY-MM-DD" of a day counted from 1970-01-01.
std::string date_of_day(int64_t day) {
  // Converts a count of days since 1970-01-01 to a civil date: day 0 gives "1970-01-01" and day 31
  // gives "1970-02-01". The 16-byte buffer holds the ten characters and the terminator with room
  // to spare.
  const CivilDate d = civil_from_days(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(d.year), d.month,
                d.day);
  return text;
}

// ---- services ------------------------------------------------------------------------------

ApiResponse service_catalog(Context& ctx) {
  // The catalog in its seeded order, paged like the other lists.
  auto st = ctx.db.prepare("SELECT id, label FROM pharmacy_service_catalog ORDER BY sort_order");
  Json rows = Json::array();
  while (st.step()) rows.push_back({{"id", st.text(0)}, {"label", st.text(1)}});
  return ok(paginate(ctx, rows));
}

// Replaces the whole set: the page sends every service that is on.
ApiResponse put_services(Context& ctx) {
  // Every id is checked against the catalog before anything is deleted, so an unknown id or a
  // non-string leaves the current set intact. The std::set collapses duplicates, which would
  // otherwise break the primary key on insert, and an empty list is accepted and turns every
  // service off.
  const auto it = ctx.body.find("service_ids");
  if (it == ctx.body.end() || !it->is_array()) throw ApiError(422, "service_ids must be a list");
  std::set<std::string> ids;
  for (const Json& id : *it) {
    if (!id.is_string()) throw ApiError(422, "service_ids must be a list of ids");
    auto known = ctx.db.prepare("SELECT 1 FROM pharmacy_service_catalog WHERE id = ?");
    known.bind(1, id.get<std::string>());
    if (!known.step()) throw ApiError(422, "Unknown service: " + id.get<std::string>());
    ids.insert(id.get<std::string>());
  }
  // Old rows go first and the new set is inserted after; the order of insertion does not matter
  // because pharmacy_services reads them by catalog sort_order.
  auto clear = ctx.db.prepare("DELETE FROM pharmacy_services WHERE pharmacy_id = ?");
  clear.bind(1, ctx.pharmacy_id());
  clear.run();
  auto add = ctx.db.prepare("INSERT INTO pharmacy_services (pharmacy_id, service_id) VALUES (?, ?)");
  for (const std::string& id : ids) {
    add.bind(1, ctx.pharmacy_id()).bind(2, id);
    run_and_reset(add);
  }
  return ok(pharmacy_record(ctx.db, ctx.pharmacy_id()));
}

// ---- working hours -------------------------------------------------------------------------

struct DayHours {
  std::string day;
  std::string hours;
  bool is_closed = false;
};

// Each entry must be an object naming a known day. Hours may be missing or null and then become an
// empty string; is_closed defaults to false when missing or null. Hours are kept even on a closed
// day.
DayHours read_day(const Json& row) {
  if (!row.is_object()) throw ApiError(422, "days must be a list of days");
  DayHours d;
  d.day = body_text(row, "day");
  if (!is_one_of(d.day, kDays)) throw ApiError(422, "day must be a weekday name, monday to sunday");
  d.hours = trimmed(body_text_or_null(row, "hours").value_or(""));
  if (d.hours.size() > kMaxHoursText) throw ApiError(422, "hours is too long");
  const auto closed = row.find("is_closed");
  if (closed != row.end() && !closed->is_null()) {
    if (!closed->is_boolean()) throw ApiError(422, "is_closed must be true or false");
    d.is_closed = closed->get<bool>();
  }
  return d;
}

// Replaces the stored days with the ones sent.
ApiResponse patch_working_hours(Context& ctx) {
  // Days left out of the list are deleted, so a page must send the whole week it wants to keep,
  // and an empty list clears the schedule. Every entry is validated before the delete runs, so a
  // refused one changes nothing.
  const auto it = ctx.body.find("days");
  if (it == ctx.body.end() || !it->is_array()) throw ApiError(422, "days must be a list");
  std::vector<DayHours> days;
  std::set<std::string> seen;
  for (const Json& row : *it) {
    days.push_back(read_day(row));
    // insert reports false for a day already seen, so a second "friday" in one body is refused.
    if (!seen.insert(days.back().day).second) {
      throw ApiError(422, "Each day may appear once: " + days.back().day);
    }
  }
  auto clear = ctx.db.prepare("DELETE FROM pharmacy_working_hours WHERE pharmacy_id = ?");
  clear.bind(1, ctx.pharmacy_id());
  clear.run();
  auto add = ctx.db.prepare(
      "INSERT INTO pharmacy_working_hours (pharmacy_id, day, hours, is_closed) VALUES (?,?,?,?)");
  for (const DayHours& d : days) {
    add.bind(1, ctx.pharmacy_id()).bind(2, d.day).bind(3, d.hours).bind(4, d.is_closed ? 1 : 0);
    run_and_reset(add);
  }
  return ok(pharmacy_record(ctx.db, ctx.pharmacy_id()));
}

// ---- payment channels ----------------------------------------------------------------------

Json channel_row(const db::Statement& st) {
  // Positions follow kChannelColumns; is_enabled is always a boolean because its column is NOT
  // NULL.
  return {{"channel", st.text(0)},
          {"paybill_number", text_or_null(st, 1)},
          {"account_name", text_or_null(st, 2)},
          {"is_enabled", st.int64(3) != 0}};
}

const char* const kChannelColumns = "channel, paybill_number, account_name, is_enabled";

// Answers the channels in the order customers see them; "enabled_only" (the wholesale
// letterhead) leaves out the ones that are off.
ApiResponse list_channels(Context& ctx) {
  // A missing enabled_only lists every channel; any text other than "true" or "false" is refused
  // with 400.
  const auto enabled_only = ctx.query_text("enabled_only");
  if (enabled_only && *enabled_only != "true" && *enabled_only != "false") {
    throw ApiError(400, "enabled_only must be true or false");
  }
  // ?2 is 1 only for "true"; with 0 the OR admits every row, enabled or not.
  auto st = ctx.db.prepare(std::string("SELECT ") + kChannelColumns +
                           " FROM pharmacy_payment_channels WHERE pharmacy_id = ?1 AND (?2 = 0 "
                           "OR is_enabled = 1) ORDER BY sort_order");
  st.bind(1, ctx.pharmacy_id()).bind(2, enabled_only == "true" ? 1 : 0);
  Json rows = Json::array();
  while (st.step()) rows.push_back(channel_row(st));
  return ok(rows);
}

// Adds or replaces one channel. A channel customers can pay into needs its paybill number.
ApiResponse put_channel(Context& ctx) {
  // Blank paybill and account text are stored as NULL. is_enabled must be sent on every call
  // rather than kept from the stored row, and an enabled channel without a paybill is refused,
  // while a disabled one may have none.
  const std::string channel = body_text(ctx.body, "channel");
  if (!is_one_of(channel, kChannels)) {
    throw ApiError(422, "channel must be mpesa, tigopesa, airtelmoney, halopesa or other");
  }
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    std::string value = trimmed(body_text_or_null(ctx.body, key).value_or(""));
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
  };
  const auto paybill = text_of("paybill_number");
  const auto account = text_of("account_name");
  const auto enabled = ctx.body.find("is_enabled");
  if (enabled == ctx.body.end() || !enabled->is_boolean()) {
    throw ApiError(422, "is_enabled must be true or false");
  }
  if (enabled->get<bool>() && !paybill) {
    throw ApiError(422, "paybill_number is required to accept a channel");
  }
  // The channel's position in kChannels, for example 2 for "airtelmoney"; the check above
  // guarantees a match.
  const auto order = std::find_if(std::begin(kChannels), std::end(kChannels),
                                  [&](const char* c) { return channel == c; }) -
                     std::begin(kChannels);
  // An upsert on (pharmacy_id, channel): a new channel gets its sort_order, an existing one keeps
  // its own and has the other three fields replaced.
  auto st = ctx.db.prepare(
      "INSERT INTO pharmacy_payment_channels (pharmacy_id, channel, paybill_number, account_name, "
      "is_enabled, sort_order) VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT (pharmacy_id, channel) DO "
      "UPDATE SET paybill_number = ?3, account_name = ?4, is_enabled = ?5");
  st.bind(1, ctx.pharmacy_id()).bind(2, channel).bind(3, paybill).bind(4, account);
  st.bind(5, enabled->get<bool>() ? 1 : 0).bind(6, static_cast<int64_t>(order));
  st.run();
  // Reads the row back so the answer shows the stored values, including NULLs for blank text.
  auto read = ctx.db.prepare(std::string("SELECT ") + kChannelColumns +
                             " FROM pharmacy_payment_channels WHERE pharmacy_id = ? AND channel = ?");
  read.bind(1, ctx.pharmacy_id()).bind(2, channel);
  read.step();
  return ok(channel_row(read));
}

// ---- delivery zones ------------------------------------------------------------------------

Json zone_row(const db::Statement& st) {
  return {{"id", st.text(0)}, {"max_distance_km", st.real(1)}, {"fee", st.real(2)}};
}

// Zones nearest first, with id breaking ties between equal distances.
ApiResponse list_zones(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT id, max_distance_km, fee FROM pharmacy_delivery_zones WHERE pharmacy_id = ? "
      "ORDER BY max_distance_km, id");
  st.bind(1, ctx.pharmacy_id());
  Json rows = Json::array();
  while (st.step()) rows.push_back(zone_row(st));
  return ok(paginate(ctx, rows));
}

// A zone reaches some distance out; a fee left empty is a free zone.
ApiResponse add_zone(Context& ctx) {
  const double km = body_number(ctx.body, "max_distance_km", std::nullopt, kMaxZoneKm);
  // Written as !(km > 0) so that NaN, which fails every comparison, is refused too.
  if (!(km > 0)) throw ApiError(422, "max_distance_km must be above 0");
  const auto fee_value = ctx.body.find("fee");
  // A fee that is missing, null or a blank string counts as 0, a free zone; any other value must
  // be a number of 0 or more.
  const bool no_fee = fee_value == ctx.body.end() || fee_value->is_null() ||
                      (fee_value->is_string() && trimmed(fee_value->get<std::string>()).empty());
  const double fee = no_fee ? 0 : body_number(ctx.body, "fee");
  if (fee < 0) throw ApiError(422, "fee must be 0 or more");
  const std::string id = new_id("zone");
  auto st = ctx.db.prepare(
      "INSERT INTO pharmacy_delivery_zones (id, pharmacy_id, max_distance_km, fee, created_at) "
      "VALUES (?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, km).bind(4, fee).bind(5, now_time_text());
  st.run();
  // Answers the values as bound rather than re-reading the row.
  return created({{"id", id}, {"max_distance_km", km}, {"fee", fee}});
}

ApiResponse remove_zone(Context& ctx) {
  // Matching the pharmacy as well means another pharmacy's zone id deletes nothing and gets the
  // same 404 as an unknown id.
  auto st = ctx.db.prepare("DELETE FROM pharmacy_delivery_zones WHERE id = ? AND pharmacy_id = ?");
  st.bind(1, ctx.param("zone")).bind(2, ctx.pharmacy_id());
  st.run();
  if (ctx.db.changes() == 0) throw ApiError(404, "Delivery zone not found");
  return no_content();
}

// ---- online status -------------------------------------------------------------------------

ApiResponse set_online(Context& ctx) {
  const auto it = ctx.body.find("is_online");
  if (it == ctx.body.end() || !it->is_boolean()) throw ApiError(422, "is_online must be true or false");
  // Written only through this route; update_pharmacy ignores is_online in its body.
  auto st = ctx.db.prepare("UPDATE pharmacies SET is_online = ? WHERE id = ?");
  st.bind(1, it->get<bool>() ? 1 : 0).bind(2, ctx.pharmacy_id());
  st.run();
  return ok(pharmacy_record(ctx.db, ctx.pharmacy_id()));
}

// ---- visitors ------------------------------------------------------------------------------

// One point per UTC day, today and the days before it, days without visits counted as 0. The
// settings page and the analytics page both read it; both are the owner's or a reader of the
// financial reports'.
ApiResponse visitor_series(Context& ctx) {
  // Days are whole UTC days since 1970. With the default of 7, the loop runs from today minus 6 to
  // today, seven points oldest first, each looked up by its date text; a day with no row answers
  // 0.
  const long long days = ctx.query_int("days").value_or(7);
  if (days < 1 || days > kMaxSeriesDays) throw ApiError(400, "days must be between 1 and 366");
  const int64_t today = static_cast<int64_t>(now_epoch_seconds() / kDay);
  auto st = ctx.db.prepare(
      "SELECT visits FROM pharmacy_visits WHERE pharmacy_id = ? AND day = ?");
  Json points = Json::array();
  for (int64_t day = today - days + 1; day <= today; ++day) {
    const std::string date = date_of_day(day);
    st.bind(1, ctx.pharmacy_id()).bind(2, date);
    const long long visits = st.step() ? st.int64(0) : 0;
    // Reset lets the one prepared statement be bound and stepped again for the next day.
    st.reset();
    points.push_back({{"bucket", date}, {"visits", visits}});
  }
  return ok({{"days", days}, {"points", points}});
}

// Creates the day's row at count on the first visit of that day and adds count to it afterwards.
void add_visits(db::Connection& conn, const std::string& pharmacy_id, const std::string& day,
                long long count) {
  auto st = conn.prepare(
      "INSERT INTO pharmacy_visits (pharmacy_id, day, visits) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (pharmacy_id, day) DO UPDATE SET visits = visits + ?3");
  st.bind(1, pharmacy_id).bind(2, day).bind(3, static_cast<int64_t>(count));
  st.run();
}

// A consumer-app customer opens the pharmacy's stock: today's count goes up.
ApiResponse simulated_visit(Context& ctx) {
  // Adds count visits to today's row of an existing pharmacy; the whole-number check refuses 0,
  // negatives and fractions such as 2.5.
  const std::string id = required_text(ctx.body, "pharmacy_id");
  if (!pharmacy_exists(ctx.db, id)) throw ApiError(404, "Pharmacy not found");
  const double count = body_number(ctx.body, "count", 1.0, 10000);
  if (count < 1 || count != static_cast<double>(static_cast<long long>(count))) {
    throw ApiError(422, "count must be a whole number from 1");
  }
  const std::string today = date_of_day(static_cast<int64_t>(now_epoch_seconds() / kDay));
  add_visits(ctx.db, id, today, static_cast<long long>(count));
  return ok({{"pharmacy_id", id}, {"day", today}});
}

// ---- schema, seed, routes ------------------------------------------------------------------

void create_schema(db::Connection& conn) {
  // Each table is created only when missing; the primary keys on (pharmacy_id, day) and
  // (pharmacy_id, channel) are what the upserts above conflict on.
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS pharmacy_service_catalog (
  id TEXT PRIMARY KEY, label TEXT NOT NULL, sort_order INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pharmacy_services (
  pharmacy_id TEXT NOT NULL, service_id TEXT NOT NULL REFERENCES pharmacy_service_catalog(id),
  PRIMARY KEY (pharmacy_id, service_id));
CREATE TABLE IF NOT EXISTS pharmacy_working_hours (
  pharmacy_id TEXT NOT NULL, day TEXT NOT NULL, hours TEXT NOT NULL DEFAULT '',
  is_closed INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (pharmacy_id, day));
CREATE TABLE IF NOT EXISTS pharmacy_payment_channels (
  pharmacy_id TEXT NOT NULL, channel TEXT NOT NULL, paybill_number TEXT, account_name TEXT,
  is_enabled INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL,
  PRIMARY KEY (pharmacy_id, channel));
CREATE TABLE IF NOT EXISTS pharmacy_delivery_zones (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, max_distance_km REAL NOT NULL,
  fee REAL NOT NULL, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS pharmacy_delivery_zones_pharmacy
  ON pharmacy_delivery_zones(pharmacy_id, max_distance_km);
CREATE TABLE IF NOT EXISTS pharmacy_visits (
  pharmacy_id TEXT NOT NULL, day TEXT NOT NULL, visits INTEGER NOT NULL,
  PRIMARY KEY (pharmacy_id, day));
)sql");
}

// Writes the catalog once, with sort_order 0 to 9 in array order.
void seed_catalog(DemoSeed& s) {
  auto st = s.conn.prepare(
      "INSERT INTO pharmacy_service_catalog (id, label, sort_order) VALUES (?,?,?)");
  int order = 0;
  for (const Service& service : kServiceCatalog) {
    st.bind(1, service.id).bind(2, service.label).bind(3, order++);
    run_and_reset(st);
  }
}

// Every list filled: services, the week with one closed day, one channel live and one set up
// but off, three zones, and a year of visits with a weekly rhythm and a slow rise. No draw
// from the shared random sequence, so the other areas' demo data stays as it was.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  const bool main = p.is_main_branch();
  auto service = s.conn.prepare("INSERT INTO pharmacy_services (pharmacy_id, service_id) VALUES (?,?)");
  for (size_t i = 0; i < std::size(kServiceCatalog); ++i) {
    // Index 1, home delivery, is always kept. The main branch keeps every second entry, indexes 0,
    // 1, 2, 4, 6, 8: six services; any other branch every third, 0, 1, 3, 6, 9: five.
    if (i % (main ? 2 : 3) != 0 && i != 1) continue;
    service.bind(1, p.id).bind(2, kServiceCatalog[i].id);
    run_and_reset(service);
  }
  auto hours = s.conn.prepare(
      "INSERT INTO pharmacy_working_hours (pharmacy_id, day, hours, is_closed) VALUES (?,?,?,?)");
  for (const char* day : kDays) {
    const bool sunday = std::string(day) == "sunday";
    const bool saturday = std::string(day) == "saturday";
    hours.bind(1, p.id).bind(2, day);
    // Sunday is closed with empty hours, Saturday runs 09:00 - 17:00, and weekdays depend on the
    // branch.
    hours.bind(3, sunday ? "" : saturday ? "09:00 - 17:00" : main ? "08:00 - 21:00" : "08:30 - 19:00");
    hours.bind(4, sunday ? 1 : 0);
    run_and_reset(hours);
  }
  auto channel = s.conn.prepare(
      "INSERT INTO pharmacy_payment_channels (pharmacy_id, channel, paybill_number, account_name, "
      "is_enabled, sort_order) VALUES (?,?,?,?,?,?)");
  // The paybill uses the code's first character: for a code starting with 'D' (68) it is "5" +
  // "168" + "21" = "516821".
  channel.bind(1, p.id).bind(2, "mpesa").bind(3, std::string("5") + std::to_string(100 + p.code[0]) + "21");
  channel.bind(4, p.name).bind(5, 1).bind(6, 0);
  run_and_reset(channel);
  if (main) {
    // A second channel set up but off, so the page shows a disabled one.
    channel.bind(1, p.id).bind(2, "tigopesa").bind(3, "707788").bind(4, p.name).bind(5, 0).bind(6, 1);
    run_and_reset(channel);
  }
  auto zone = s.conn.prepare(
      "INSERT INTO pharmacy_delivery_zones (id, pharmacy_id, max_distance_km, fee, created_at) "
      "VALUES (?,?,?,?,?)");
  // Three bands: free up to 3 km, 3000 up to 8 km, 6000 up to 15 km.
  const double zones[][2] = {{3, 0}, {8, 3000}, {15, 6000}};
  int n = 0;
  for (const auto& z : zones) {
    zone.bind(1, std::string("zone_") + p.code + "_" + std::to_string(++n)).bind(2, p.id);
    zone.bind(3, z[0]).bind(4, z[1]).bind(5, demo_time(s.now - 200 * kDay + n));
    run_and_reset(zone);
  }
  const int64_t today = s.now / kDay;
  auto visit = s.conn.prepare("INSERT INTO pharmacy_visits (pharmacy_id, day, visits) VALUES (?,?,?)");
  for (int64_t back = 0; back < 365; ++back) {
    const int64_t day = today - back;
    // Day 0 gives (0 + 3) % 7 = 3, Thursday when Monday is 0.
    const int weekday = static_cast<int>((day + 3) % 7);  // 0 Monday: 1970-01-01 was a Thursday
    const long long rhythm[] = {34, 30, 31, 36, 44, 52, 18};
    // A wobble of 0 to 10 taken from the day alone, so reseeding repeats the same counts.
    const long long wobble = (day * 7919) % 11;
    // The count shrinks towards the past by (400 - back) / 400 in integer arithmetic. A
    // main-branch Saturday with wobble 4 gives (52 + 4) * 3 = 168 today, and 364 days back 168 *
    // 36 / 400 = 15.
    const long long visits = (rhythm[weekday] + wobble) * (main ? 3 : 1) * (400 - back) / 400;
    visit.bind(1, p.id).bind(2, date_of_day(day)).bind(3, static_cast<int64_t>(visits));
    run_and_reset(visit);
  }
}

void register_routes(Router& r) {
  const std::string p = "/pharmacies/{id}";
  r.get("/pharmacy-services", Gate::signed_in(), service_catalog);
  r.put(p + "/services", Gate::owner(), put_services);
  r.patch(p + "/working-hours", Gate::owner(), patch_working_hours);
  r.get(p + "/payment-channels", Gate::member(), list_channels);
  r.put(p + "/payment-channels", Gate::owner(), put_channel);
  r.get(p + "/delivery-zones", Gate::member(), list_zones);
  r.post(p + "/delivery-zones", Gate::owner(), add_zone);
  r.del(p + "/delivery-zones/{zone}", Gate::owner(), remove_zone);
  r.patch(p + "/online-status", Gate::owner(), set_online);
  r.get(p + "/analytics/timeseries", Gate::any_of({"financial_reports"}), visitor_series);
  // The visit simulation route exists only when the simulate option is on.
  if (current_options().simulate) r.post("/__dev/pharmacy-visits", Gate::signed_in(), simulated_visit);
}

}  // namespace

// Only ids, in catalog order; the join drops any stored id missing from the catalog.
Json pharmacy_services(db::Connection& conn, const std::string& pharmacy_id) {
  auto st = conn.prepare(
      "SELECT s.service_id FROM pharmacy_services s JOIN pharmacy_service_catalog c ON c.id = "
      "s.service_id WHERE s.pharmacy_id = ? ORDER BY c.sort_order");
  st.bind(1, pharmacy_id);
  Json rows = Json::array();
  while (st.step()) rows.push_back({{"id", st.text(0)}});
  return rows;
}

Json pharmacy_working_hours(db::Connection& conn, const std::string& pharmacy_id) {
  // The CASE puts the days in week order, with sunday falling to ELSE 7.
  auto st = conn.prepare(
      "SELECT day, hours, is_closed FROM pharmacy_working_hours WHERE pharmacy_id = ? ORDER BY "
      "CASE day WHEN 'monday' THEN 1 WHEN 'tuesday' THEN 2 WHEN 'wednesday' THEN 3 WHEN "
      "'thursday' THEN 4 WHEN 'friday' THEN 5 WHEN 'saturday' THEN 6 ELSE 7 END");
  st.bind(1, pharmacy_id);
  Json rows = Json::array();
  while (st.step()) {
    rows.push_back({{"day", st.text(0)}, {"hours", st.text(1)}, {"is_closed", st.int64(2) != 0}});
  }
  return rows;
}

// seed_catalog sits in the slot that runs without a pharmacy, so the catalog is written once
// before the per-pharmacy seeds insert their services.
Area pharmacy_settings_area() {
  return {"pharmacy_settings", create_schema, seed_catalog, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
