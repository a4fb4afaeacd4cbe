// Proformas: quotations to a wholesale customer. A proforma moves no money and no stock; it is
// made as a "draft", edited in place while it is a draft or has been sent, and converted once
// into a real invoice, which is numbered, charged to the customer's ledger and keeps a link
// back to it.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/wholesale_customers.h"
#include "devbackend/areas/wholesale_invoices.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/field_edits.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// Proformas are quotes a pharmacy prepares for a wholesale customer, kept in their own two tables
// apart from invoices. Each request loads the proforma through kProformaSelect, which limits it to
// the calling pharmacy, and its lines are then added by attach_items. New proformas start as
// "draft" and get a yearly number from the shared counters table. Editing replaces all the lines.
// Converting passes the lines to create_wholesale_invoice and then marks the proforma "converted",
// with the new invoice's id stored on it. The demo seed writes rows the same way as the routes and
// links one proforma to an invoice that already exists.
constexpr long long kDefaultValidityDays = 14;  // a quote, not a bill: not the customer's terms

// The date `days` from today, "YYYY-MM-DD".
std::string date_in_days(long long days) {
  // Builds the epoch time from now plus the number of days, then keeps only the date part of the
  // time text.
  return time_from_epoch(now_epoch_seconds() + static_cast<uint64_t>(days * kDay)).substr(0, 10);
}

// ?1 is always the pharmacy, so every read is limited to the caller's own proformas. Callers add
// more conditions after it, starting with AND.
const char* const kProformaSelect =
    "SELECT f.id, f.proforma_number, f.customer_id, c.name, f.created_at, f.valid_until, "
    "f.status, f.converted_to_invoice_id, f.updated_at "
    "FROM wholesale_proformas f JOIN wholesale_customers c ON c.id = f.customer_id "
    "WHERE f.pharmacy_id = ?1";

// The column positions match kProformaSelect. Items start empty and amount starts at 0;
// attach_items fills both in later.
Json proforma_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"proforma_number", st.text(1)},
          {"customer_id", st.text(2)},
          {"customer_name", st.text(3)},
          {"created_at", st.text(4)},
          {"valid_until", st.text(5)},
          {"status", st.text(6)},
          {"converted_to_invoice_id", text_or_null(st, 7)},
          {"updated_at", st.text(8)},
          {"items", Json::array()},
          {"amount", 0.0}};
}

// Adds the lines, and their sum as "amount", to each proforma of `rows`.
void attach_items(db::Connection& conn, const std::string& pharmacy_id, Json& rows) {
  // Each proforma id points to its row, so lines can be added in place while the rows stay in the
  // caller's order.
  std::map<std::string, Json*> by_id;
  for (Json& row : rows) by_id[row["id"].get<std::string>()] = &row;
  // Reads every line of the pharmacy's proformas in one query. Lines whose proforma is not in
  // `rows` are skipped below. The LEFT JOIN keeps lines without a catalogue medicine; their
  // strength comes back null.
  auto st = conn.prepare(
      "SELECT i.id, i.proforma_id, i.medicine_id, i.medicine_name, m.strength, i.quantity, "
      "i.unit_price FROM wholesale_proforma_items i "
      "JOIN wholesale_proformas f ON f.id = i.proforma_id "
      "LEFT JOIN medicines m ON m.id = i.medicine_id WHERE f.pharmacy_id = ? ORDER BY i.id");
  st.bind(1, pharmacy_id);
  while (st.step()) {
    auto it = by_id.find(st.text(1));
    if (it == by_id.end()) continue;
    Json& proforma = *it->second;
    const double quantity = static_cast<double>(st.int64(5));
    const double unit_price = st.real(6);
    proforma["items"].push_back({{"id", std::to_string(st.int64(0))},
                                 {"medicine_id", text_or_null(st, 2)},
                                 {"medicine_name", st.text(3)},
                                 {"strength", text_or_null(st, 4)},
                                 {"quantity", st.int64(5)},
                                 {"unit_price", unit_price}});
    proforma["amount"] = proforma["amount"].get<double>() + quantity * unit_price;
  }
}

// A single row is wrapped in an array so it can go through the same attach_items as a list.
Json load_proforma(db::Connection& conn, const std::string& pharmacy_id,
                   const std::string& proforma_id) {
  auto st = conn.prepare(std::string(kProformaSelect) + " AND f.id = ?2");
  st.bind(1, pharmacy_id).bind(2, proforma_id);
  if (!st.step()) throw ApiError(404, "Proforma not found");
  Json rows = Json::array({proforma_row(st)});
  attach_items(conn, pharmacy_id, rows);
  return rows[0];
}

// A null ?2 removes the customer filter, so the list covers every customer. Newest proformas come
// first, and the id breaks ties between equal created_at values.
ApiResponse list_proformas(Context& ctx) {
  auto st = ctx.db.prepare(std::string(kProformaSelect) +
                           " AND (?2 IS NULL OR f.customer_id = ?2) "
                           "ORDER BY f.created_at DESC, f.id DESC");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.query_text("customer_id"));
  Json rows = Json::array();
  while (st.step()) rows.push_back(proforma_row(st));
  // Pagination runs before the lines are added, so line queries are only spent on the rows that
  // are returned.
  rows = paginate(ctx, rows);
  attach_items(ctx.db, ctx.pharmacy_id(), rows);
  return ok(rows);
}

// One checked proforma line, as read_lines gives it and write_lines stores it.
struct Line {
  std::optional<std::string> medicine_id;
  std::string medicine_name;
  long long quantity;
  double unit_price;
};

// A line counts only with a name, a whole quantity of at least 1 and a price above 0; a
// medicine named by id must be in the catalogue.
std::vector<Line> read_lines(Context& ctx) {
  // A missing, non-array or empty "items" is refused with 422. A proforma always has at least one
  // line.
  auto items = ctx.body.find("items");
  if (items == ctx.body.end() || !items->is_array() || items->empty()) {
    throw ApiError(422, "items must list at least one line");
  }
  // One prepared lookup is reset for each line. It is only used when the line names a medicine.
  auto known = ctx.db.prepare("SELECT 1 FROM medicines WHERE id = ?");
  std::vector<Line> lines;
  double total = 0;
  for (const Json& item : *items) {
    if (!item.is_object()) throw ApiError(422, "Each line must be an object");
    Line line;
    line.medicine_name = required_text(item, "medicine_name");
    const double quantity = body_quantity(item, "quantity");
    // The quantity must be a whole number. For example, 2.5 becomes 2 when cast, the values
    // differ, and the line is refused with 422.
    if (quantity < 1 || quantity != static_cast<double>(static_cast<long long>(quantity))) {
      throw ApiError(422, "quantity must be a whole number, at least 1");
    }
    line.quantity = static_cast<long long>(quantity);
    line.unit_price = body_number(item, "unit_price");
    // The negated test also refuses a price that cannot be compared, not only zero or negative
    // prices.
    if (!(line.unit_price > 0)) throw ApiError(422, "unit_price must be above 0");
    line.medicine_id = body_text_or_null(item, "medicine_id");
    // An empty medicine_id is treated like no id, so the line is stored as free text.
    if (line.medicine_id && line.medicine_id->empty()) line.medicine_id.reset();
    if (line.medicine_id) {
      known.reset();
      known.bind(1, *line.medicine_id);
      if (!known.step()) throw ApiError(422, "Unknown medicine " + *line.medicine_id);
    }
    total += line.unit_price * static_cast<double>(line.quantity);
    lines.push_back(std::move(line));
  }
  // The limit applies to the total over all lines, not to each line.
  if (total > kMaxMoney) throw ApiError(422, "items add up to more than 1000000000000 TZS");
  return lines;
}

// Deletes before inserting, so the stored lines become exactly `lines`. This makes an edit a full
// replacement, never a merge.
void write_lines(db::Connection& conn, const std::string& proforma_id,
                 const std::vector<Line>& lines) {
  auto clear = conn.prepare("DELETE FROM wholesale_proforma_items WHERE proforma_id = ?");
  clear.bind(1, proforma_id);
  clear.run();
  auto st = conn.prepare(
      "INSERT INTO wholesale_proforma_items (proforma_id, medicine_id, medicine_name, quantity, "
      "unit_price) VALUES (?,?,?,?,?)");
  for (const Line& line : lines) {
    st.bind(1, proforma_id).bind(2, line.medicine_id).bind(3, line.medicine_name);
    st.bind(4, static_cast<int64_t>(line.quantity)).bind(5, line.unit_price);
    // The statement is reset after each line so the same insert can be used for the next one.
    run_and_reset(st);
  }
}

// "YYYY-MM-DD", or the first ten characters of a full time text.
std::optional<std::string> valid_until(const Json& body) {
  // Returns empty when the field is absent. Create then uses the default validity, and update
  // keeps the stored date.
  auto text = body_text_or_null(body, "valid_until");
  if (!text) return text;
  // Only the first ten characters are checked, so a full time text is accepted as its date.
  const std::string date = text->substr(0, 10);
  if (!is_calendar_date(date)) throw ApiError(422, "valid_until must be a date (YYYY-MM-DD)");
  return date;
}

// Numbered in a yearly sequence of the pharmacy: PF-2026-0001, PF-2026-0002, ...
std::string next_proforma_number(db::Connection& conn, const std::string& pharmacy_id,
                                 const std::string& now) {
  // The year comes from the first four characters of `now`, so each year has its own counter key
  // and starts again at 1.
  const std::string year = now.substr(0, 4);
  // The upsert makes a new counter start at 1 and bumps an existing one, returning the value in
  // the same statement.
  auto bump = conn.prepare(
      "INSERT INTO counters (pharmacy_id, name, value) VALUES (?, ?, 1) "
      "ON CONFLICT (pharmacy_id, name) DO UPDATE SET value = value + 1 RETURNING value");
  bump.bind(1, pharmacy_id).bind(2, "wholesale_proforma_" + year);
  bump.step();
  char digits[24];
  // The number is padded to at least four digits. For example, a counter moving from 6 to 7 gives
  // "PF-YYYY-0007", and 12345 is written in full.
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(bump.int64(0)));
  return "PF-" + year + "-" + digits;
}

ApiResponse create_proforma(Context& ctx) {
  const std::string customer_id = required_text(ctx.body, "customer_id");
  // Any error from loading the customer or checking the lines comes before next_proforma_number
  // bumps the counter.
  load_wholesale_customer(ctx, customer_id);
  const std::vector<Line> lines = read_lines(ctx);
  const std::string now = now_time_text();
  const std::string until = valid_until(ctx.body).value_or(date_in_days(kDefaultValidityDays));
  const std::string id = new_id("whpf");
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_proformas (id, pharmacy_id, customer_id, proforma_number, status, "
      "created_at, valid_until, created_by, updated_at) VALUES (?,?,?,?,'draft',?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, customer_id);
  st.bind(4, next_proforma_number(ctx.db, ctx.pharmacy_id(), now)).bind(5, now);
  st.bind(6, until).bind(7, ctx.actor_id).bind(8, now);
  st.run();
  write_lines(ctx.db, id, lines);
  return created(load_proforma(ctx.db, ctx.pharmacy_id(), id));
}

bool is_converted(const Json& proforma) {
  return !proforma["converted_to_invoice_id"].is_null();
}

// The quote may change while the customer is still considering it; once it is an invoice, or
// the customer has answered it, it stands as it was.
ApiResponse update_proforma(Context& ctx) {
  const std::string id = ctx.param("proforma_id");
  const Json proforma = load_proforma(ctx.db, ctx.pharmacy_id(), id);
  // Status and conversion are both checked. A converted proforma is refused even if its status
  // text says otherwise, and the error message names "converted" in that case.
  const std::string status = proforma["status"];
  if (is_converted(proforma) || (status != "draft" && status != "sent")) {
    throw ApiError(409, "Only a draft or sent proforma can be edited; this one is " +
                            std::string(is_converted(proforma) ? "converted" : status));
  }
  // Lines are only replaced when the body contains "items"; otherwise the stored lines stay as
  // they are.
  if (ctx.body.contains("items")) write_lines(ctx.db, id, read_lines(ctx));
  auto st = ctx.db.prepare(
      "UPDATE wholesale_proformas SET valid_until = COALESCE(?, valid_until), updated_at = ? "
      "WHERE id = ?");
  st.bind(1, valid_until(ctx.body)).bind(2, now_time_text()).bind(3, id);
  st.run();
  return ok(load_proforma(ctx.db, ctx.pharmacy_id(), id));
}

// A converted proforma is the record of where its invoice came from, so it stays.
ApiResponse delete_proforma(Context& ctx) {
  const std::string id = ctx.param("proforma_id");
  const Json proforma = load_proforma(ctx.db, ctx.pharmacy_id(), id);
  if (is_converted(proforma)) {
    throw ApiError(409, "A converted proforma cannot be deleted: its invoice came from it");
  }
  // The lines are deleted first, then the proforma record itself.
  for (const char* sql : {"DELETE FROM wholesale_proforma_items WHERE proforma_id = ?",
                          "DELETE FROM wholesale_proformas WHERE id = ?"}) {
    auto st = ctx.db.prepare(sql);
    st.bind(1, id);
    st.run();
  }
  return no_content();
}

// The quote becomes one invoice at its prices, due on the customer's terms from today; the
// invoice is issued as any other (numbered, charged to the ledger) and names the proforma it
// came from. A second convert is refused: the customer would owe the goods twice.
ApiResponse convert_proforma(Context& ctx) {
  const std::string id = ctx.param("proforma_id");
  const Json proforma = load_proforma(ctx.db, ctx.pharmacy_id(), id);
  if (is_converted(proforma)) {
    throw ApiError(409, "This proforma was already converted to an invoice");
  }
  // Statuses other than "rejected" and "expired", including draft and sent, can be converted.
  const std::string status = proforma["status"];
  if (status == "rejected" || status == "expired") {
    throw ApiError(409, "A " + status + " proforma cannot be converted");
  }
  const Json customer = load_wholesale_customer(ctx, proforma["customer_id"]);
  Json items = Json::array();
  // Only the medicine, name, quantity and price are copied. The invoice lines get no per-line
  // discount and no inventory batch.
  for (const Json& item : proforma["items"]) {
    items.push_back({{"medicine_id", item["medicine_id"]},
                     {"medicine_name", item["medicine_name"]},
                     {"quantity", item["quantity"]},
                     {"unit_price", item["unit_price"]}});
  }
  // The due date counts the customer's credit_period_days from today, not from the proforma's own
  // dates. Per its declaration, the invoice call refuses a suspended customer with 409 before the
  // proforma is marked.
  const Json invoice = create_wholesale_invoice(
      ctx,
      {{"customer_id", proforma["customer_id"]},
       {"due_at", date_in_days(customer["credit_period_days"].get<long long>())},
       {"items", items}},
      id);
  // This runs after the invoice exists, because the invoice's id is stored here as the link.
  auto st = ctx.db.prepare(
      "UPDATE wholesale_proformas SET status = 'converted', converted_to_invoice_id = ?, "
      "updated_at = ? WHERE id = ?");
  st.bind(1, invoice["id"].get<std::string>()).bind(2, now_time_text()).bind(3, id);
  st.run();
  return created(invoice);
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS wholesale_proformas (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL,
  proforma_number TEXT NOT NULL, status TEXT NOT NULL, created_at TEXT NOT NULL,
  valid_until TEXT NOT NULL, converted_to_invoice_id TEXT, created_by TEXT,
  updated_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS wholesale_proformas_customer
  ON wholesale_proformas(pharmacy_id, customer_id);
CREATE TABLE IF NOT EXISTS wholesale_proforma_items (
  id INTEGER PRIMARY KEY, proforma_id TEXT NOT NULL, medicine_id TEXT, medicine_name TEXT NOT NULL,
  quantity INTEGER NOT NULL, unit_price REAL NOT NULL);
CREATE INDEX IF NOT EXISTS wholesale_proforma_items_proforma
  ON wholesale_proforma_items(proforma_id);
)sql");
}

// One demo proforma: its record and lines, numbered as the routes number them.
void seed_proforma(DemoSeed& s, const DemoPharmacy& p, const std::string& id,
                   const std::string& customer_id, const char* status, long long created,
                   const std::vector<Line>& lines) {
  const std::string at = demo_time(created);
  auto st = s.conn.prepare(
      "INSERT INTO wholesale_proformas (id, pharmacy_id, customer_id, proforma_number, status, "
      "created_at, valid_until, created_by, updated_at) VALUES (?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, p.id).bind(3, customer_id);
  st.bind(4, next_proforma_number(s.conn, p.id, at)).bind(5, status).bind(6, at);
  // The validity is 14 days after the demo creation time, matching the default the routes use.
  st.bind(7, demo_time(created + kDefaultValidityDays * kDay).substr(0, 10));
  st.bind(8, s.user_ids[0]).bind(9, at);
  st.run();
  write_lines(s.conn, id, lines);
}

// A quote in draft and one sent, and one the customer took: it became the pharmacy's latest
// invoice, whose lines it carries.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  const auto& customers = s.pharmacy.wholesale_customers;
  // The seed uses customers[2] and customers[3] and the first three medicines, so smaller demo
  // data gets no proformas.
  if (customers.size() < 4 || s.medicines.size() < 3) return;
  std::vector<Line> quoted;
  for (size_t i = 0; i < 3; ++i) {
    const DemoMedicine& m = s.medicines[i];
    // Quantities are 2, 3 and 4. A bulk price is rounded from max(unit price, 100) × min(bulk
    // size, 100) × 0.8. For example, a unit price of 250 and a pack of 50 give 10000.
    quoted.push_back({m.id, m.brand_name + " " + m.strength + " (" + m.bulk_pack + ")",
                      static_cast<long long>(i + 2),
                      round_price(std::max(s.unit_prices[m.id], 100.0) *
                                  static_cast<double>(std::min(m.bulk_size, 100LL)) * 0.8)});
  }
  const std::string code = p.code;
  seed_proforma(s, p, "whpf_" + code + "_1", customers[2], "draft", s.now - kDay, quoted);
  // The "sent" quote carries only the first two lines.
  seed_proforma(s, p, "whpf_" + code + "_2", customers[3], "sent", s.now - 5 * kDay,
                {quoted.begin(), quoted.begin() + 2});

  // Picks the latest invoice that is not cancelled. If there is none, the converted proforma is
  // skipped.
  auto invoice = s.conn.prepare(
      "SELECT id, customer_id, CAST(strftime('%s', issued_at) AS INTEGER) FROM wholesale_invoices "
      "WHERE pharmacy_id = ? "
      "AND cancelled_at IS NULL ORDER BY issued_at DESC, id LIMIT 1");
  invoice.bind(1, p.id);
  if (!invoice.step()) return;
  const std::string invoice_id = invoice.text(0);
  std::vector<Line> invoiced;
  auto items = s.conn.prepare(
      "SELECT medicine_id, description, quantity, unit_price FROM wholesale_invoice_items "
      "WHERE invoice_id = ? ORDER BY id");
  items.bind(1, invoice_id);
  while (items.step()) {
    invoiced.push_back({items.text_or_null(0), items.text(1), items.int64(2), items.real(3)});
  }
  const std::string id = "whpf_" + code + "_3";
  // The converted proforma is dated two days before its invoice was issued.
  seed_proforma(s, p, id, invoice.text(1), "converted", invoice.int64(2) - 2 * kDay, invoiced);
  for (const char* sql :
       {"UPDATE wholesale_proformas SET converted_to_invoice_id = ?1 WHERE id = ?2",
        "UPDATE wholesale_invoices SET from_proforma_id = ?2 WHERE id = ?1"}) {
    auto st = s.conn.prepare(sql);
    st.bind(1, invoice_id).bind(2, id);
    st.run();
  }
}

void register_routes(Router& r) {
  // Anyone who passes Gate::member() may read. Editing needs inventory or finance rights, and
  // converting needs finance rights because it charges the ledger.
  const Gate quoting = Gate::any_of({"inventory_edit", "financial_management"});
  const std::string one = "/pharmacies/{id}/wholesale/proforma/{proforma_id}";
  r.get("/pharmacies/{id}/wholesale/proforma", Gate::member(), list_proformas);
  r.post("/pharmacies/{id}/wholesale/proforma", quoting, create_proforma);
  r.get(one, Gate::member(), [](Context& c) {
    return ok(load_proforma(c.db, c.pharmacy_id(), c.param("proforma_id")));
  });
  r.patch(one, quoting, update_proforma);
  r.del(one, quoting, delete_proforma);
  r.post(one + "/convert", Gate::any_of({"financial_management"}), convert_proforma);
}

}  // namespace

Area wholesale_proformas_area() {
  return {"wholesale_proformas", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
