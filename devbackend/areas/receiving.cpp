// Goods received notes (GRN): a supplier delivery recorded line by line, corrected and checked
// off against the goods while pending, stocked in when verified, locked when posted. Also the
// form drafts of the receiving page and the next batch label of a medicine.
//
// Tables: grn (one note), grn_items (its lines; every line field of the receiving form, whether
// a person checked it, and the batch it went into once verified), grn_drafts (the receiving
// form's unfinished work as the page's own JSON snapshot).
#include "devbackend/areas/receiving.h"

#include <cstdio>
#include <map>
#include <regex>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/crypto.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {
namespace receiving {

// The order of this list is fixed in several places: read_line reads values[0] to values[7] by
// position (medicine_id, medicine_name, quantity_ordered, quantity_received, unit_cost,
// storage_location at 7), and line_columns, line_row, create_pending_note and create_schema all
// walk it in the same order. The third flag marks what edit_line may change, so the medicine and
// both quantities are fixed once a line is created.
const std::vector<LineField>& line_fields() {
  static const std::vector<LineField> fields = {
      {"medicine_id", FieldKind::kText, false},
      {"medicine_name", FieldKind::kText, false},
      {"quantity_ordered", FieldKind::kCount, false},
      {"quantity_received", FieldKind::kCount, false},
      {"unit_cost", FieldKind::kMoney, true},
      {"batch_number", FieldKind::kText, true},
      {"expiry_date", FieldKind::kDate, true},
      {"storage_location", FieldKind::kLocation, true},
      {"pack_name", FieldKind::kText, true},
      {"pack_size", FieldKind::kPackSize, true},
      {"retail_price", FieldKind::kMoney, true},
      {"discount_percent", FieldKind::kPercent, true},
      {"online_pack_name", FieldKind::kText, true},
      {"online_pack_size", FieldKind::kPackSize, true},
      {"online_price", FieldKind::kMoney, true},
      {"online_min_qty", FieldKind::kPackSize, true},
      {"online_discount_percent", FieldKind::kPercent, true},
      {"ws_pack_name", FieldKind::kText, true},
      {"ws_pack_size", FieldKind::kPackSize, true},
      {"wholesale_price", FieldKind::kMoney, true},
      {"ws_discount_percent", FieldKind::kPercent, true},
  };
  return fields;
}

namespace {

// Checks the shape first, then the ranges, then converts to a day count and back; a day the month
// lacks, such as 02-30, comes back as another month and day, so the comparison rejects it.
bool is_calendar_date(const std::string& text) {
  static const std::regex shape("\\d{4}-\\d{2}-\\d{2}");
  if (!std::regex_match(text, shape)) return false;
  const CivilDate date{std::stoll(text.substr(0, 4)),
                       static_cast<unsigned>(std::stoul(text.substr(5, 2))),
                       static_cast<unsigned>(std::stoul(text.substr(8, 2)))};
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return false;
  const CivilDate back = civil_from_days(days_from_civil(date));
  return back.month == date.month && back.day == date.day;
}

// A whole number within [least, kMaxQuantity].
Json whole_number(double value, double least, const std::string& label) {
  // A fractional value changes when cast to an integer and back, so 2.5 fails here while 3.0
  // passes and is returned as the integer 3.
  if (value != static_cast<double>(static_cast<long long>(value))) {
    throw ApiError(422, label + " must be a whole number");
  }
  if (value < least) {
    throw ApiError(422, label + (least > 0 ? " must be at least 1" : " must not be negative"));
  }
  return static_cast<long long>(value);
}

}  // namespace

// A missing key and an explicit null both give null, and text that trims to empty also gives null,
// so stored columns hold NULL rather than blank strings.
Json read_field(const Json& body, const LineField& field, const std::string& label) {
  const auto it = body.find(field.name);
  if (it == body.end() || it->is_null()) return nullptr;
  // The body readers name the bare key; inside a note's lines the label says which line.
  try {
    switch (field.kind) {
      case FieldKind::kText: {
        const std::string text = trimmed(*body_text_or_null(body, field.name));
        return text.empty() ? Json() : Json(text);
      }
      case FieldKind::kDate: {
        const std::string text = trimmed(*body_text_or_null(body, field.name));
        if (text.empty()) return nullptr;
        if (!is_calendar_date(text)) throw ApiError(422, label + " must be a date (YYYY-MM-DD)");
        return text;
      }
      case FieldKind::kLocation: {
        const std::string text = trimmed(*body_text_or_null(body, field.name));
        if (text.empty()) return nullptr;
        if (text != "In-store" && text != "Godown") {
          throw ApiError(422, label + " must be \"In-store\" or \"Godown\"");
        }
        return text;
      }
      case FieldKind::kMoney: {
        const double value = *body_number_or_null(body, field.name);
        if (value < 0) throw ApiError(422, label + " must not be negative");
        return value;
      }
      case FieldKind::kPercent: {
        // Percentages pass 100 where the count kinds pass kMaxQuantity, so both bound the value
        // from above; this case adds only the lower bound.
        const double value = *body_number_or_null(body, field.name, 100);
        if (value < 0) throw ApiError(422, label + " must not be negative");
        return value;
      }
      case FieldKind::kCount:
        return whole_number(*body_number_or_null(body, field.name, kMaxQuantity), 0, label);
      case FieldKind::kPackSize:
        return whole_number(*body_number_or_null(body, field.name, kMaxQuantity), 1, label);
    }
  } catch (const ApiError& e) {
    // The body helpers start their messages with the bare key, for example "quantity_received must
    // be ..."; when a line label is given, that prefix is swapped for the label, giving
    // "items[2].quantity_received must be ...". Other messages are rethrown unchanged.
    const std::string detail = e.what();
    if (detail.rfind(field.name, 0) == 0 && label != field.name) {
      throw ApiError(e.status, label + detail.substr(std::string(field.name).size()));
    }
    throw;
  }
  return nullptr;
}

// read_field only produces null, strings, integers and doubles, so these branches cover what it
// returns; integers are bound as int64 so counts land as whole numbers in INTEGER columns.
void bind_value(db::Statement& st, int index, const Json& value) {
  if (value.is_null()) {
    st.bind_null(index);
  } else if (value.is_string()) {
    st.bind(index, value.get<std::string>());
  } else if (value.is_number_integer()) {
    st.bind(index, value.get<int64_t>());
  } else {
    st.bind(index, value.get<double>());
  }
}

namespace {

// Date, location and text kinds all fall to the default and are read as text.
Json column_value(const db::Statement& st, int col, FieldKind kind) {
  switch (kind) {
    case FieldKind::kMoney:
    case FieldKind::kPercent:
      return real_or_null(st, col);
    case FieldKind::kCount:
    case FieldKind::kPackSize:
      return int_or_null(st, col);
    default:
      return text_or_null(st, col);
  }
}

// Column order is id, grn_id, the fields of line_fields, then is_checked and inventory_id; with
// the current 21 fields, is_checked is column 23 and inventory_id column 24.
std::string line_columns() {
  std::string columns = "i.id, i.grn_id";
  for (const LineField& f : line_fields()) columns += std::string(", i.") + f.name;
  return columns + ", i.is_checked, i.inventory_id";
}

// Starts at column 2 because column 1 (grn_id) is read only by attach_lines to find the owning
// note, and is not placed in the line.
Json line_row(const db::Statement& st) {
  Json line = {{"id", st.text(0)}};
  int col = 2;
  for (const LineField& f : line_fields()) line[f.name] = column_value(st, col++, f.kind);
  line["is_checked"] = st.int64(col++) != 0;
  line["inventory_id"] = text_or_null(st, col);
  return line;
}

// LEFT JOINs keep notes with no supplier or with unknown users, giving null names. Callers append
// either "AND g.id = ?2" or an ORDER BY, so the WHERE clause must stay last.
const char* const kNoteSelect =
    "SELECT g.id, g.grn_number, g.status, g.supplier_id, s.name, g.invoice_number, "
    "g.received_date, g.received_by_name, eu.full_name, vu.full_name, g.verified_at, "
    "g.transfer_id, g.stock_credited_at, g.created_at "
    "FROM grn g LEFT JOIN suppliers s ON s.id = g.supplier_id "
    "LEFT JOIN users eu ON eu.id = g.entered_by LEFT JOIN users vu ON vu.id = g.verified_by "
    "WHERE g.pharmacy_id = ?1";

// Column positions here must match kNoteSelect. Items start empty and are filled by attach_lines.
Json note_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"grn_number", st.text(1)},
          {"status", st.text(2)},
          {"supplier_id", text_or_null(st, 3)},
          {"supplier_name", text_or_null(st, 4)},
          {"invoice_number", text_or_null(st, 5)},
          {"received_date", st.text(6)},
          {"received_by_name", text_or_null(st, 7)},
          {"entered_by_name", text_or_null(st, 8)},
          {"verified_by_name", text_or_null(st, 9)},
          {"verified_at", text_or_null(st, 10)},
          {"transfer_id", text_or_null(st, 11)},
          {"stock_credited_at", text_or_null(st, 12)},
          {"created_at", st.text(13)},
          {"items", Json::array()}};
}

// The sums the pages show: units received, and received x unit cost.
void add_totals(Json& note) {
  // Lines with a null quantity count as 0, and lines without a unit cost add to the quantity but
  // not the cost. For example, 10 at 2.5 plus 4 with no cost gives total_quantity 14 and
  // total_cost 25.
  long long quantity = 0;
  double cost = 0;
  for (const Json& line : note["items"]) {
    const long long received =
        line["quantity_received"].is_null() ? 0 : line["quantity_received"].get<long long>();
    quantity += received;
    if (line["unit_cost"].is_number()) {
      cost += static_cast<double>(received) * line["unit_cost"].get<double>();
    }
  }
  note["total_quantity"] = quantity;
  note["total_cost"] = cost;
  note["line_count"] = note["items"].size();
}

// Fills the notes' items with one query over the pharmacy's (or one note's) lines.
void attach_lines(db::Connection& conn, const std::string& pharmacy_id,
                  const std::optional<std::string>& grn_id, Json& notes) {
  // The map holds pointers into notes; this is sound because only each note's items array grows
  // below, never the notes array itself.
  std::map<std::string, Json*> by_id;
  for (Json& note : notes) by_id[note["id"].get<std::string>()] = &note;
  // One note's lines come by its id alone (notes are read by pharmacy and id first).
  auto st = conn.prepare("SELECT " + line_columns() +
                         (grn_id ? " FROM grn_items i WHERE i.grn_id = ?1"
                                 : " FROM grn_items i JOIN grn g ON g.id = i.grn_id "
                                   "WHERE g.pharmacy_id = ?1") +
                         " ORDER BY i.grn_id, i.position");
  // ?1 is the note id when one note is wanted, otherwise the pharmacy id; the query text above is
  // chosen to match.
  st.bind(1, grn_id ? *grn_id : pharmacy_id);
  while (st.step()) {
    // Rows are ordered by note and position, so each note's items come in entry order. A row whose
    // note is not in the map is skipped.
    auto found = by_id.find(st.text(1));
    if (found != by_id.end()) (*found->second)["items"].push_back(line_row(st));
  }
  for (Json& note : notes) add_totals(note);
}

}  // namespace

// A note of another pharmacy answers 404, the same as an unknown id.
Json load_note(db::Connection& conn, const std::string& pharmacy_id, const std::string& grn_id) {
  auto st = conn.prepare(std::string(kNoteSelect) + " AND g.id = ?2");
  st.bind(1, pharmacy_id).bind(2, grn_id);
  if (!st.step()) throw ApiError(404, "GRN not found");
  Json notes = Json::array({note_row(st)});
  attach_lines(conn, pharmacy_id, grn_id, notes);
  return notes[0];
}

Json load_notes(db::Connection& conn, const std::string& pharmacy_id) {
  auto st = conn.prepare(std::string(kNoteSelect) +
                         " ORDER BY g.received_date DESC, g.created_at DESC, g.id DESC");
  st.bind(1, pharmacy_id);
  Json notes = Json::array();
  while (st.step()) notes.push_back(note_row(st));
  attach_lines(conn, pharmacy_id, std::nullopt, notes);
  return notes;
}

std::string next_note_number(db::Connection& conn, const std::string& pharmacy_id,
                             const std::string& at) {
  // The year is the first four characters of the time text, and each pharmacy and year has its own
  // counter.
  const std::string year = at.substr(0, 4);
  // The upsert starts a new counter at 1 and otherwise adds 1, and RETURNING gives the value just
  // stored. The third note of a year becomes "GRN-<year>-0003"; %04lld pads to four digits but
  // does not cut, so note 10000 keeps all five.
  auto bump = conn.prepare(
      "INSERT INTO counters (pharmacy_id, name, value) VALUES (?, ?, 1) "
      "ON CONFLICT (pharmacy_id, name) DO UPDATE SET value = value + 1 RETURNING value");
  bump.bind(1, pharmacy_id).bind(2, "grn_" + year);
  bump.step();
  char number[32];
  std::snprintf(number, sizeof number, "GRN-%s-%04lld", year.c_str(),
                static_cast<long long>(bump.int64(0)));
  return number;
}

namespace {

// A label's place in the sequence 1, 1A ... 1Z, 2A ... 2Z, 3A ...: "1" is 0, "1A" 1, "1Z" 26,
// "2A" 27. A bare number N above 1 sits just before "NA" (so "2" is followed by "2A"). Other
// labels (a supplier's own batch code) have no place.
std::optional<long long> label_place(const std::string& label) {
  // Trimming and upper-casing make " 2b" count as "2B". The pattern admits no leading zero, so "0"
  // and "01" have no place.
  static const std::regex shape("([1-9][0-9]{0,8})([A-Z]?)");
  std::smatch m;
  std::string upper = trimmed(label);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!std::regex_match(upper, m, shape)) return std::nullopt;
  const long long number = std::stoll(m[1].str());
  // Worked example: "2C" gives base (2-1)*26 = 26, plus 2 for C, plus 1, which is 29. A bare "2"
  // gives 26, the same place as "1Z".
  const long long base = (number - 1) * 26;
  return m[2].length() == 0 ? base : base + (m[2].str()[0] - 'A') + 1;
}

// Inverse of label_place for places above 0, always with a letter. For example, 27 gives (26/26)+1
// = 2 and letter 'A'+0, so "2A"; 26 gives 1 and 'A'+25, so "1Z".
std::string label_at(long long place) {
  if (place <= 0) return "1";
  const long long number = (place - 1) / 26 + 1;
  return std::to_string(number) + static_cast<char>('A' + (place - 1) % 26);
}

}  // namespace

// Keeps the highest place among the labels that have one, ignoring the rest. For example, {"1",
// "1A", "SUP-9"} ends at place 1 and gives "1B"; {"1"} alone gives "1A"; an empty list gives "1".
std::string next_batch_label(const std::vector<std::string>& used) {
  std::optional<long long> last;
  for (const std::string& label : used) {
    const auto place = label_place(label);
    if (place && (!last || *place > *last)) last = place;
  }
  return last ? label_at(*last + 1) : "1";
}

}  // namespace receiving

namespace {

using receiving::FieldKind;
using receiving::line_fields;
using receiving::LineField;
using receiving::load_note;
using receiving::read_field;

// The date part, taken as the first ten characters of the time text. It is used as a received date
// and compared as text with expiry dates.
std::string today() {
  return now_time_text().substr(0, 10);
}

// Only a pending note changes; verified and posted notes are permanent records.
void require_pending(const Json& note) {
  if (note["status"] != "pending") {
    throw ApiError(409, note["grn_number"].get<std::string>() + " is " +
                            note["status"].get<std::string>() +
                            ": it is a permanent record and can no longer change");
  }
}

// Searches only the loaded note's items, so a line id belonging to another note answers 404. This
// matters because the updates that follow match the line by id alone.
const Json& line_of(const Json& note, const std::string& line_id) {
  for (const Json& line : note["items"]) {
    if (line["id"] == line_id) return line;
  }
  throw ApiError(404, "GRN line not found");
}

ApiResponse list_notes(Context& ctx) {
  // All notes are loaded with their lines before paginate picks a page.
  return ok(paginate(ctx, receiving::load_notes(ctx.db, ctx.pharmacy_id())));
}

ApiResponse one_note(Context& ctx) {
  return ok(load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn")));
}

// One line of a create: every field read and checked, the medicine known, something received.
std::vector<Json> read_line(db::Statement& medicine, const Json& item, size_t index) {
  // Index is zero-based, matching the items[i] prefix used in every message of this line.
  if (!item.is_object()) {
    throw ApiError(422, "items[" + std::to_string(index) + "] must be an object");
  }
  const std::string prefix = "items[" + std::to_string(index) + "].";
  std::vector<Json> values;
  for (const LineField& f : line_fields()) values.push_back(read_field(item, f, prefix + f.name));
  const Json& medicine_id = values[0];
  if (medicine_id.is_null()) throw ApiError(422, prefix + "medicine_id is required");
  // The same prepared statement serves every line, so it is reset before each new bind.
  medicine.reset();
  medicine.bind(1, medicine_id.get<std::string>());
  if (!medicine.step()) throw ApiError(422, prefix + "medicine_id names no medicine");
  // A missing name is filled from the medicine's brand_name, and a missing ordered quantity
  // becomes 0.
  if (values[1].is_null()) values[1] = medicine.text(0);
  if (values[2].is_null()) values[2] = 0;
  // quantity_received is a count, so read_field allows 0, but a created line must have received
  // something, which makes 0 fail here as well as null.
  if (values[3].is_null() || values[3].get<long long>() <= 0) {
    throw ApiError(422, prefix + "quantity_received must be above 0");
  }
  // Same default that edit_line applies when a location is cleared.
  if (values[7].is_null()) values[7] = "In-store";
  return values;
}

}  // namespace

std::string receiving::create_pending_note(db::Connection& conn, const std::string& pid,
                                           const Json& body, const std::string& actor_id) {
  // The supplier must belong to the calling pharmacy, not just exist.
  const auto supplier_id = body_text_or_null(body, "supplier_id");
  if (supplier_id) {
    auto st = conn.prepare("SELECT 1 FROM suppliers WHERE id = ? AND pharmacy_id = ?");
    st.bind(1, *supplier_id).bind(2, pid);
    if (!st.step()) throw ApiError(422, "supplier_id names no supplier of this pharmacy");
  }
  const LineField date_field{"received_date", FieldKind::kDate, false};
  const Json received_date = read_field(body, date_field, "received_date");
  auto text_of = [&](const char* key) {
    return read_field(body, {key, FieldKind::kText, false}, key);
  };
  const auto items = body.find("items");
  if (items == body.end() || !items->is_array() || items->empty()) {
    throw ApiError(422, "items must list at least one line");
  }
  auto medicine = conn.prepare("SELECT brand_name FROM medicines WHERE id = ?");
  std::vector<std::vector<Json>> lines;
  double total = 0;
  // Every line is read and checked before anything is written, so one bad line leaves no note
  // behind.
  for (size_t i = 0; i < items->size(); ++i) {
    lines.push_back(read_line(medicine, (*items)[i], i));
    const Json& cost = lines.back()[4];
    // The total is unit cost times quantity received; lines without a cost add nothing.
    if (cost.is_number()) total += cost.get<double>() * lines.back()[3].get<double>();
  }
  if (total > kMaxMoney) throw ApiError(422, "items add up to more than 1000000000000 TZS");

  const std::string id = new_id("grn");
  const std::string now = now_time_text();
  auto note = conn.prepare(
      "INSERT INTO grn (id, pharmacy_id, grn_number, status, supplier_id, invoice_number, "
      "received_date, received_by_name, entered_by, created_at) "
      "VALUES (?,?,?,'pending',?,?,?,?,?,?)");
  // next_note_number runs its counter upsert here, while this bind chain is being evaluated.
  note.bind(1, id).bind(2, pid).bind(3, receiving::next_note_number(conn, pid, now));
  note.bind(4, supplier_id);
  receiving::bind_value(note, 5, text_of("invoice_number"));
  // A missing received date becomes today's date.
  note.bind(6, received_date.is_null() ? today() : received_date.get<std::string>());
  receiving::bind_value(note, 7, text_of("received_by_name"));
  note.bind(8, actor_id).bind(9, now);
  note.run();

  std::string columns = "id, grn_id, position", marks = "?,?,?";
  for (const LineField& f : line_fields()) {
    columns += std::string(", ") + f.name;
    marks += ",?";
  }
  auto insert = conn.prepare("INSERT INTO grn_items (" + columns + ") VALUES (" + marks + ")");
  for (size_t i = 0; i < lines.size(); ++i) {
    insert.reset();
    // Parameters 1 to 3 are id, grn_id and position, so field f binds at f+4; position i keeps the
    // order of the body's items.
    insert.bind(1, new_id("grnl")).bind(2, id).bind(3, static_cast<int64_t>(i));
    for (size_t f = 0; f < lines[i].size(); ++f) {
      receiving::bind_value(insert, static_cast<int>(f) + 4, lines[i][f]);
    }
    insert.run();
  }
  return id;
}

namespace {

ApiResponse create_note(Context& ctx) {
  const std::string pid = ctx.pharmacy_id();
  const std::string id = receiving::create_pending_note(ctx.db, pid, ctx.body, ctx.actor_id);
  return created(load_note(ctx.db, pid, id));
}

ApiResponse edit_note(Context& ctx) {
  Json note = load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn"));
  require_pending(note);
  // The key is required, but a null or blank value is accepted and clears the stored name.
  if (!ctx.body.contains("received_by_name")) {
    throw ApiError(422, "received_by_name is required");
  }
  const Json name =
      read_field(ctx.body, {"received_by_name", FieldKind::kText, false}, "received_by_name");
  auto st = ctx.db.prepare("UPDATE grn SET received_by_name = ? WHERE id = ?");
  receiving::bind_value(st, 1, name);
  st.bind(2, ctx.param("grn"));
  st.run();
  return ok(load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn")));
}

// Changes only the fields the body carries, on a pending note's unchecked line.
ApiResponse edit_line(Context& ctx) {
  Json note = load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn"));
  require_pending(note);
  const Json& line = line_of(note, ctx.param("line"));
  // A checked line is frozen until it is unchecked, so what the person confirmed cannot change
  // underneath the tick.
  if (line["is_checked"].get<bool>()) {
    throw ApiError(409, "This line is checked: uncheck it before changing it");
  }
  std::string sets;
  std::vector<Json> values;
  for (const LineField& f : line_fields()) {
    if (!f.editable || !ctx.body.contains(f.name)) continue;
    // Only raised when the body carries batch_number; other fields of a transfer note's lines stay
    // editable.
    if (std::string(f.name) == "batch_number" && !note["transfer_id"].is_null()) {
      throw ApiError(409,
                     "batch_number cannot change on a transfer note: that batch already holds "
                     "the transferred stock");
    }
    Json value = read_field(ctx.body, f, f.name);
    // Clearing the location falls back to "In-store", the same default as on create, rather than
    // storing null.
    if (f.kind == FieldKind::kLocation && value.is_null()) value = "In-store";
    // The SET clause and values follow line_fields order. For example, a body with unit_cost and
    // batch_number gives "unit_cost = ?, batch_number = ?", with the line id bound at 3.
    sets += std::string(sets.empty() ? "" : ", ") + f.name + " = ?";
    values.push_back(value);
  }
  // Also reached when the body carries only keys that cannot be edited.
  if (values.empty()) throw ApiError(422, "Send at least one field of the line to change");
  auto st = ctx.db.prepare("UPDATE grn_items SET " + sets + " WHERE id = ?");
  for (size_t i = 0; i < values.size(); ++i) {
    receiving::bind_value(st, static_cast<int>(i) + 1, values[i]);
  }
  st.bind(static_cast<int>(values.size()) + 1, ctx.param("line"));
  st.run();
  return ok(load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn")));
}

// What a person confirms by ticking a line: something was received, at a known cost, into a
// named batch that has not expired.
void require_checkable(const Json& line) {
  if (line["quantity_received"].is_null() || line["quantity_received"].get<long long>() <= 0) {
    throw ApiError(422, "quantity_received must be above 0 to check the line");
  }
  if (line["unit_cost"].is_null()) {
    throw ApiError(422, "unit_cost is required to check the line");
  }
  if (line["batch_number"].is_null()) {
    throw ApiError(422, "batch_number is required to check the line");
  }
  // YYYY-MM-DD text sorts like the dates it names, so a plain string comparison works. An expiry
  // equal to today passes, and a missing expiry is not checked.
  if (line["expiry_date"].is_string() && line["expiry_date"].get<std::string>() < today()) {
    throw ApiError(422, "expiry_date is in the past: this batch has expired");
  }
}

ApiResponse check_line(Context& ctx) {
  Json note = load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn"));
  require_pending(note);
  const Json& line = line_of(note, ctx.param("line"));
  const auto flag = ctx.body.find("is_checked");
  if (flag == ctx.body.end() || !flag->is_boolean()) {
    throw ApiError(422, "is_checked must be true or false");
  }
  // Unchecking has no conditions; only ticking requires a complete line.
  if (flag->get<bool>()) require_checkable(line);
  auto st = ctx.db.prepare("UPDATE grn_items SET is_checked = ? WHERE id = ?");
  st.bind(1, flag->get<bool>() ? 1 : 0).bind(2, ctx.param("line"));
  st.run();
  return ok(load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn")));
}

// A verify sent again, with its first key or a new one, answers the note as it stands and
// changes nothing: the pages' submit chain and the history page both take that as done.
ApiResponse verify_note(Context& ctx) {
  Json note = load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn"));
  if (note["status"] != "pending") return ok(note);
  long long unchecked = 0;
  // The 409 reports the count, for example "2 of 5". A note with no lines cannot be verified
  // either.
  for (const Json& line : note["items"]) unchecked += line["is_checked"].get<bool>() ? 0 : 1;
  if (note["items"].empty() || unchecked > 0) {
    throw ApiError(409, "Check every line before verifying: " + std::to_string(unchecked) + " of " +
                            std::to_string(note["items"].size()) + " line(s) not checked yet");
  }
  // The note passed in is the one loaded above, with every line checked. The answer is reloaded
  // afterwards so it shows what stock_in stored.
  receiving::stock_in(ctx.db, ctx.pharmacy_id(), note, ctx.actor_id, now_time_text());
  return ok(load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn")));
}

// Posting locks a verified note; only the owner posts (the route's gate). Posting a posted
// note again answers it unchanged.
ApiResponse post_note(Context& ctx) {
  Json note = load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn"));
  if (note["status"] == "posted") return ok(note);
  // The status CHECK allows only three values, so anything that is neither posted nor verified
  // here is pending, which is what the message says.
  if (note["status"] != "verified") {
    throw ApiError(409,
                   note["grn_number"].get<std::string>() + " is pending: verify it before posting");
  }
  auto st = ctx.db.prepare("UPDATE grn SET status = 'posted' WHERE id = ?");
  st.bind(1, ctx.param("grn"));
  st.run();
  return ok(load_note(ctx.db, ctx.pharmacy_id(), ctx.param("grn")));
}

// The next label of the medicine's batches at this pharmacy: after the last label of the
// sequence 1, 1A ... 1Z, 2A ... among its stock batches and the lines of its notes (a pending
// note's label is taken too, so two deliveries in a row get two batches); "1" when it has
// none, and for a call that names no medicine.
ApiResponse next_batch_number(Context& ctx) {
  std::vector<std::string> used;
  if (const auto medicine_id = ctx.query_text("medicine_id")) {
    // UNION drops repeated labels. Batch labels of pending notes are included so they are not
    // handed out twice.
    auto st = ctx.db.prepare(
        "SELECT batch_number FROM inventory WHERE pharmacy_id = ?1 AND medicine_id = ?2 "
        "UNION SELECT i.batch_number FROM grn_items i JOIN grn g ON g.id = i.grn_id "
        "WHERE g.pharmacy_id = ?1 AND i.medicine_id = ?2 AND i.batch_number IS NOT NULL");
    st.bind(1, ctx.pharmacy_id()).bind(2, *medicine_id);
    while (st.step()) used.push_back(st.text(0));
  }
  return ok({{"batch_number", receiving::next_batch_label(used)}});
}

// Drafts: the page's snapshot is stored whole; the list derives what it shows from it.

Json draft_payload(const Json& body) {
  // The payload is stored whole as JSON text, without checking its fields.
  const auto payload = body.find("payload");
  if (payload == body.end() || !payload->is_object()) {
    throw ApiError(422, "payload must be an object");
  }
  return *payload;
}

// Strings are trimmed; numbers come back as their JSON text, so 0 gives "0", which is not empty.
// Other types, and a missing key, give empty text.
std::string payload_text(const Json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end()) return {};
  if (it->is_string()) return trimmed(it->get<std::string>());
  if (it->is_number()) return it->dump();
  return {};
}

// A line counts when any of what a person types into it holds something.
long long filled_lines(const Json& payload) {
  // The keys below are the receiving page's own names. A line whose only entry is received 0 still
  // counts, because its text is "0".
  const auto lines = payload.find("lines");
  if (lines == payload.end() || !lines->is_array()) return 0;
  long long count = 0;
  for (const Json& line : *lines) {
    if (!line.is_object()) continue;
    for (const char* key :
         {"medicineId", "itemLabel", "batch", "ordered", "received", "cost", "expiry"}) {
      if (!payload_text(line, key).empty()) {
        ++count;
        break;
      }
    }
  }
  return count;
}

ApiResponse list_drafts(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT d.id, d.payload, d.updated_at FROM grn_drafts d WHERE d.pharmacy_id = ? "
      "ORDER BY d.updated_at DESC, d.id DESC");
  st.bind(1, ctx.pharmacy_id());
  auto supplier = ctx.db.prepare("SELECT name FROM suppliers WHERE id = ? AND pharmacy_id = ?");
  Json rows = Json::array();
  while (st.step()) {
    // The stored text is parsed without throwing, so one payload that fails to parse does not stop
    // the list.
    const Json payload = Json::parse(st.text(1), nullptr, false);
    // The page's own supplier label wins; otherwise the supplier id is looked up, scoped to this
    // pharmacy, and an unknown id leaves the name null.
    std::string name = payload_text(payload, "supplierLabel");
    const std::string supplier_id = payload_text(payload, "supplier");
    if (name.empty() && !supplier_id.empty()) {
      supplier.reset();
      supplier.bind(1, supplier_id).bind(2, ctx.pharmacy_id());
      if (supplier.step()) name = supplier.text(0);
    }
    const std::string invoice = payload_text(payload, "invoiceRef");
    rows.push_back({{"id", st.text(0)},
                    {"supplier_name", name.empty() ? Json() : Json(name)},
                    {"invoice_number", invoice.empty() ? Json() : Json(invoice)},
                    {"line_count", filled_lines(payload)},
                    {"updated_at", st.text(2)}});
  }
  return ok(paginate(ctx, rows));
}

// Also serves replace_draft and delete_draft as the existence and pharmacy check, since their
// UPDATE and DELETE match the draft id alone.
Json load_draft(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT id, payload, created_at, updated_at FROM grn_drafts "
      "WHERE id = ? AND pharmacy_id = ?");
  st.bind(1, ctx.param("draft_id")).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(404, "Draft not found");
  return {{"id", st.text(0)},
          {"payload", Json::parse(st.text(1), nullptr, false)},
          {"created_at", st.text(2)},
          {"updated_at", st.text(3)}};
}

ApiResponse create_draft(Context& ctx) {
  const Json payload = draft_payload(ctx.body);
  const std::string id = new_id("grnd");
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO grn_drafts (id, pharmacy_id, payload, created_by, created_at, updated_at) "
      "VALUES (?,?,?,?,?,?)");
  // created_at and updated_at start equal.
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, payload.dump()).bind(4, ctx.actor_id);
  st.bind(5, now).bind(6, now);
  st.run();
  return created({{"id", id}, {"updated_at", now}});
}

ApiResponse replace_draft(Context& ctx) {
  // The payload is checked before the draft is looked up, so a bad payload answers 422 even for an
  // unknown draft id.
  const Json payload = draft_payload(ctx.body);
  load_draft(ctx);
  const std::string now = now_time_text();
  auto st = ctx.db.prepare("UPDATE grn_drafts SET payload = ?, updated_at = ? WHERE id = ?");
  st.bind(1, payload.dump()).bind(2, now).bind(3, ctx.param("draft_id"));
  st.run();
  return ok({{"id", ctx.param("draft_id")}, {"updated_at", now}});
}

ApiResponse delete_draft(Context& ctx) {
  load_draft(ctx);
  auto st = ctx.db.prepare("DELETE FROM grn_drafts WHERE id = ?");
  st.bind(1, ctx.param("draft_id"));
  st.run();
  return no_content();
}

// grn_items columns come from line_fields, and each piece ends in ", " so the fixed columns can
// follow directly. CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a field added
// to the list gets its column only in a newly created table.
void create_schema(db::Connection& conn) {
  std::string line_columns;
  for (const LineField& f : line_fields()) {
    const bool number = f.kind == FieldKind::kMoney || f.kind == FieldKind::kPercent;
    const bool whole = f.kind == FieldKind::kCount || f.kind == FieldKind::kPackSize;
    line_columns += std::string(f.name) + (number ? " REAL, " : whole ? " INTEGER, " : " TEXT, ");
  }
  // The unique index stops the same note number from repeating within one pharmacy.
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS grn (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, grn_number TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'verified', 'posted')),
  supplier_id TEXT, invoice_number TEXT, received_date TEXT NOT NULL, received_by_name TEXT,
  entered_by TEXT, verified_by TEXT, verified_at TEXT, transfer_id TEXT,
  stock_credited_at TEXT, created_at TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS grn_number_unique ON grn(pharmacy_id, grn_number);
CREATE INDEX IF NOT EXISTS grn_received ON grn(pharmacy_id, received_date);
CREATE TABLE IF NOT EXISTS grn_drafts (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, payload TEXT NOT NULL, created_by TEXT,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS grn_drafts_pharmacy ON grn_drafts(pharmacy_id, updated_at);
)sql");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS grn_items (id TEXT PRIMARY KEY, grn_id TEXT NOT NULL, "
      "position INTEGER NOT NULL, " +
      line_columns +
      "is_checked INTEGER NOT NULL DEFAULT 0, inventory_id TEXT);"
      "CREATE INDEX IF NOT EXISTS grn_items_note ON grn_items(grn_id, position);"
      "CREATE INDEX IF NOT EXISTS grn_items_medicine ON grn_items(medicine_id);");
}

void register_routes(Router& r) {
  // Reads need membership, changes need inventory_edit, and posting needs the owner.
  const Gate edit = Gate::any_of({"inventory_edit"});
  const std::string note = "/pharmacies/{id}/grn/{grn}";
  r.get("/pharmacies/{id}/grn", Gate::member(), list_notes);
  r.post("/pharmacies/{id}/grn", edit, create_note);
  r.get(note, Gate::member(), one_note);
  r.patch(note, edit, edit_note);
  r.patch(note + "/items/{line}", edit, edit_line);
  r.patch(note + "/items/{line}/check", edit, check_line);
  r.post(note + "/verify", edit, verify_note);
  r.post(note + "/post", Gate::owner(), post_note);
  const std::string drafts = "/pharmacies/{id}/grn-drafts";
  r.get(drafts, Gate::member(), list_drafts);
  r.post(drafts, edit, create_draft);
  r.get(drafts + "/{draft_id}", Gate::member(), [](Context& c) { return ok(load_draft(c)); });
  r.put(drafts + "/{draft_id}", edit, replace_draft);
  r.del(drafts + "/{draft_id}", edit, delete_draft);
  r.get("/pharmacies/{id}/inventory/next-batch-number", Gate::member(), next_batch_number);
}

}  // namespace

Area receiving_area() {
  return {"receiving", create_schema, nullptr, receiving::seed_notes, register_routes};
}

}  // namespace zelnar::backend
