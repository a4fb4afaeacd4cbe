// Wholesale invoices of a pharmacy's customers: issuing one and reading them with their items,
// payments and returns. The writes on an issued invoice are in wholesale_invoice_actions.cpp,
// the demo invoices in wholesale_invoice_seed.cpp.
//
// Tables: wholesale_invoices (one invoice; cancelled_at once voided, stock_released_at once
// its goods left), wholesale_invoice_items (its lines as issued, and how much came back),
// wholesale_payments (money, or a "credit" settlement, on one invoice), wholesale_returns and
// wholesale_return_items (goods back), wholesale_invoice_releases (the batches each line's
// goods left from), wholesale_invoice_audit (voids and who made them).
#include "devbackend/areas/wholesale_invoices.h"

#include <cmath>
#include <cstdio>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/sales.h"
#include "devbackend/areas/wholesale_customers.h"
#include "devbackend/crypto.h"
#include "devbackend/field_edits.h"
#include "devbackend/json_writer.h"
#include "devbackend/ledger.h"
#include "devbackend/table_columns.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

struct DemoSeed;
struct DemoPharmacy;
namespace wholesale_invoice {
void seed_pharmacy(DemoSeed& seed, const DemoPharmacy& pharmacy);
}

namespace {

using wholesale_invoice::kCent;

// Columns are read by index in write_invoice: 0 id, 5 amount, 6 the sum of every payment on the
// invoice (credit settlements included), 0 through COALESCE when there are none, and 13
// cancelled_at. ?1 is the pharmacy, and callers append their own conditions starting at ?2. The
// inner join means an invoice whose customer row is gone is not returned.
const char* const kInvoiceSelect =
    "SELECT i.id, i.customer_id, c.name, i.invoice_number, i.order_id, i.amount, "
    "COALESCE((SELECT SUM(amount) FROM wholesale_payments WHERE invoice_id = i.id), 0), "
    "i.issued_at, i.due_date, i.notes, i.discount_percent, i.stock_released_at, "
    "i.from_proforma_id, i.cancelled_at "
    "FROM wholesale_invoices i JOIN wholesale_customers c ON c.id = i.customer_id "
    "WHERE i.pharmacy_id = ?1";

// The children of the pharmacy's invoices (?1 the pharmacy) or of one invoice (?1 its id).
struct InvoiceChildren {
  // Each map is keyed by invoice id and holds the text that write_invoice places between brackets
  // as that invoice's array.
  ChildTexts items, payments, returns;
};

// Runs one query per kind of child. With no id it reads the children of every invoice of the
// pharmacy, so list_invoices gets them all whatever page it shows. With an id it reads only that
// invoice's children.
InvoiceChildren read_children(Context& ctx, const std::optional<std::string>& one) {
  // Each query below joins wholesale_invoices under the alias i, so this one clause filters all of
  // them. ?1 is then bound to the invoice id or the pharmacy id to match.
  const std::string of_invoices = one ? " WHERE i.id = ?1" : " WHERE i.pharmacy_id = ?1";
  const std::string key = one ? *one : ctx.pharmacy_id();
  InvoiceChildren c;
  auto items = ctx.db.prepare(
      "SELECT it.id, it.invoice_id, it.medicine_id, it.description, m.strength, it.quantity, "
      "it.unit_price, it.discount_percent, it.quantity_returned, it.inventory_id "
      "FROM wholesale_invoice_items it JOIN wholesale_invoices i ON i.id = it.invoice_id "
      "LEFT JOIN medicines m ON m.id = it.medicine_id" + of_invoices + " ORDER BY it.id");
  items.bind(1, key);
  while (items.step()) {
    JsonWriter w;
    // The item's integer key is sent as a string, the same form return lines use for
    // invoice_item_id.
    w.begin_object().field("id", std::to_string(items.int64(0)));
    w.key("medicine_id").text_column(items, 2).field("medicine_name", items.text(3));
    w.key("strength").text_column(items, 4).field("quantity", items.int64(5));
    w.field("unit_price", items.real(6)).field("discount_percent", items.real(7));
    w.field("quantity_returned", items.int64(8)).key("inventory_id").text_column(items, 9);
    add_child(c.items, items.text(1), w.end_object());
  }
  auto payments = ctx.db.prepare(
      "SELECT p.id, p.invoice_id, p.amount, p.method, p.reference, p.notes, p.recorded_by, "
      "u.full_name, p.paid_at FROM wholesale_payments p "
      "JOIN wholesale_invoices i ON i.id = p.invoice_id "
      "LEFT JOIN users u ON u.id = p.recorded_by" + of_invoices + " ORDER BY p.paid_at, p.rowid");
  payments.bind(1, key);
  while (payments.step()) {
    JsonWriter w;
    w.begin_object().field("id", payments.text(0)).field("amount", payments.real(2));
    w.field("method", payments.text(3)).key("reference").text_column(payments, 4);
    w.key("notes").text_column(payments, 5).key("received_by").text_column(payments, 6);
    w.key("received_by_name").text_column(payments, 7).field("paid_at", payments.text(8));
    add_child(c.payments, payments.text(1), w.end_object());
  }
  // Each return's lines, under the return they belong to.
  ChildTexts return_items;
  // Rows come in ri.id order, so a return's lines keep the order they were stored in.
  auto lines = ctx.db.prepare(
      "SELECT ri.return_id, ri.item_id, it.description, ri.quantity, ri.batch_number, "
      "ri.expiry_date FROM wholesale_return_items ri "
      "JOIN wholesale_returns r ON r.id = ri.return_id "
      "JOIN wholesale_invoice_items it ON it.id = ri.item_id "
      "JOIN wholesale_invoices i ON i.id = r.invoice_id" + of_invoices + " ORDER BY ri.id");
  lines.bind(1, key);
  while (lines.step()) {
    JsonWriter w;
    w.begin_object().field("invoice_item_id", std::to_string(lines.int64(1)));
    w.field("medicine_name", lines.text(2)).field("quantity", lines.int64(3));
    w.key("batch_number").text_column(lines, 4).key("expiry_date").text_column(lines, 5);
    add_child(return_items, lines.text(0), w.end_object());
  }
  // Returns are ordered by creation time, with rowid breaking ties between returns made at the
  // same moment.
  auto returns = ctx.db.prepare(
      "SELECT r.id, r.invoice_id, r.reason, r.reason_tag, r.refund_amount, r.created_at "
      "FROM wholesale_returns r JOIN wholesale_invoices i ON i.id = r.invoice_id" +
      of_invoices + " ORDER BY r.created_at, r.rowid");
  returns.bind(1, key);
  while (returns.step()) {
    JsonWriter w;
    w.begin_object().field("id", returns.text(0)).field("reason", returns.text(2));
    w.key("reason_tag").text_column(returns, 3).field("refund_amount", returns.real(4));
    w.field("created_at", returns.text(5));
    w.key("items").raw("[" + child_text(return_items, returns.text(0)) + "]");
    add_child(c.returns, returns.text(1), w.end_object());
  }
  return c;
}

// One invoice row of kInvoiceSelect with its children. A voided invoice keeps its amount but is
// owed by nobody: its balance is 0.
void write_invoice(JsonWriter& w, const db::Statement& st, const InvoiceChildren& c) {
  const std::string id = st.text(0);
  const double amount = st.real(5), paid = st.real(6);
  const bool cancelled = !st.is_null(13);
  const char* status = cancelled                 ? "cancelled"
                       : paid + kCent >= amount  ? "paid"
                       : paid > kCent            ? "partial"
                                                 : "unpaid";
  w.begin_object().field("id", id).field("customer_id", st.text(1));
  w.field("customer_name", st.text(2)).field("invoice_number", st.text(3));
  w.key("order_id").text_column(st, 4).field("amount", amount).field("amount_paid", paid);
  w.field("balance", cancelled ? 0.0 : std::max(0.0, amount - paid)).field("status", status);
  w.field("issued_at", st.text(7)).key("due_at").text_column(st, 8);
  w.key("notes").text_column(st, 9).field("discount_percent", st.real(10));
  w.key("stock_released_at").text_column(st, 11).key("from_proforma_id").text_column(st, 12);
  w.key("cancelled_at").text_column(st, 13);
  w.key("items").raw("[" + child_text(c.items, id) + "]");
  w.key("payments").raw("[" + child_text(c.payments, id) + "]");
  w.key("returns").raw("[" + child_text(c.returns, id) + "]");
  w.end_object();
}

// ?2 is left null when no customer_id query is given, which lists every customer's invoices. The
// i.id tie-break keeps invoices issued at the same instant in a fixed order, so pages neither
// repeat nor skip them.
ApiResponse list_invoices(Context& ctx) {
  const SqlPage page = sql_page(ctx);
  auto st = ctx.db.prepare(std::string(kInvoiceSelect) +
                           " AND (?2 IS NULL OR i.customer_id = ?2) "
                           "ORDER BY i.issued_at DESC, i.id LIMIT ?3 OFFSET ?4");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.query_text("customer_id"));
  st.bind(3, static_cast<int64_t>(page.limit)).bind(4, static_cast<int64_t>(page.offset));
  const InvoiceChildren children = read_children(ctx, std::nullopt);
  JsonWriter w;
  w.begin_array();
  while (st.step()) write_invoice(w, st, children);
  w.end_array();
  return json_text_answer(w);
}

// The next number of the pharmacy's year of `at`: "INV-2026-0001".
std::string next_yearly_number(db::Connection& conn, const std::string& pharmacy_id,
                               const std::string& at) {
  // Takes the year from the first four characters of the time text. The counter is kept per
  // pharmacy and per year under "wholesale_invoice_<year>", the same name the demo seed sets once
  // it has numbered its invoices. %04lld pads to four digits; a fifth digit simply widens the
  // number.
  const std::string year = at.substr(0, 4);
  const long long value = next_counter_value(conn, pharmacy_id, "wholesale_invoice_" + year);
  char number[32];
  std::snprintf(number, sizeof number, "INV-%s-%04lld", year.c_str(), value);
  return number;
}

// A line as it will be stored, checked.
struct InvoiceLine {
  // Left empty when the line names neither a medicine nor a batch; the item is then stored by name
  // only.
  std::optional<std::string> medicine_id;
  std::string medicine_name;
  long long quantity = 0;
  double unit_price = 0;
  double discount_percent = 0;
  std::optional<std::string> inventory_id;  // the batch the goods leave from, when named
  // Stays 1 when the line has no medicine.
  long long units_per_item = 1;             // base units in one of the line's packs
};

// Reads "discount_percent" from whatever object it is given, a line or the whole body. Absent or
// null gives nullopt, which callers turn into 0. Values outside 0 to 100 inclusive are rejected,
// and the label prefixes the field name in the message.
std::optional<double> percent_or_null(const Json& body, const std::string& label) {
  const auto value = body_number_or_null(body, "discount_percent", 1000);
  if (value && (*value < 0 || *value > 100)) {
    throw ApiError(422, label + "discount_percent must be between 0 and 100");
  }
  return value;
}

// Base units in one pack of the medicine as the pharmacy sells it wholesale: the pack with a
// wholesale price (one offered for wholesale first), else the base unit itself.
long long wholesale_pack_size(Context& ctx, const std::string& medicine_id) {
  // Only packages with a wholesale price count. Those marked available for wholesale sort first,
  // and rowid decides between equals. A stored pack size below 1 is raised to 1, and a medicine
  // with no such package counts as one base unit.
  auto st = ctx.db.prepare(
      "SELECT pack_size FROM packages WHERE pharmacy_id = ? AND medicine_id = ? "
      "AND wholesale_price IS NOT NULL ORDER BY available_wholesale DESC, rowid LIMIT 1");
  st.bind(1, ctx.pharmacy_id()).bind(2, medicine_id);
  return st.step() ? std::max<long long>(1, st.int64(0)) : 1;
}

// The index shows up in every error, for example "items[2].quantity must be ...", so the panel can
// point at the faulty line.
InvoiceLine read_line(Context& ctx, const Json& item, size_t index) {
  const std::string label = "items[" + std::to_string(index) + "].";
  if (!item.is_object()) throw ApiError(422, "items[" + std::to_string(index) + "] must be an object");
  InvoiceLine line;
  const double qty = body_quantity(item, "quantity");
  // Rejects 0, negatives and fractions such as 2.5; the whole-number check is what makes the cast
  // below exact.
  if (qty < 1 || std::floor(qty) != qty) {
    throw ApiError(422, label + "quantity must be a whole number of at least 1");
  }
  line.quantity = static_cast<long long>(qty);
  line.unit_price = body_number(item, "unit_price");
  if (line.unit_price < 0) throw ApiError(422, label + "unit_price must not be negative");
  line.discount_percent = percent_or_null(item, label).value_or(0);
  line.medicine_id = body_text_or_null(item, "medicine_id");
  line.inventory_id = body_text_or_null(item, "inventory_id");
  // The batch must belong to this pharmacy. If a medicine was also given it must be the batch's
  // medicine; if none was given, the batch supplies it.
  if (line.inventory_id) {
    auto batch = ctx.db.prepare(
        "SELECT medicine_id FROM inventory WHERE id = ? AND pharmacy_id = ?");
    batch.bind(1, *line.inventory_id).bind(2, ctx.pharmacy_id());
    if (!batch.step()) throw ApiError(422, label + "inventory_id names no batch of this pharmacy");
    if (line.medicine_id && *line.medicine_id != batch.text(0)) {
      throw ApiError(422, label + "inventory_id is a batch of another medicine");
    }
    line.medicine_id = batch.text(0);
  }
  // The name as the panels send it, or as older callers did.
  std::string name;
  // Keys are tried in this order, and the first non-blank trimmed value wins; later keys are read
  // but no longer assigned.
  for (const char* key : {"medicine_name", "name", "description"}) {
    if (name.empty()) name = trimmed(body_text_or_null(item, key).value_or(""));
  }
  if (line.medicine_id) {
    auto medicine = ctx.db.prepare("SELECT brand_name FROM medicines WHERE id = ?");
    medicine.bind(1, *line.medicine_id);
    // A medicine id that matches no row fails the whole invoice. The brand name is used only when
    // the body gave no name.
    if (!medicine.step()) throw ApiError(422, label + "medicine_id names no medicine");
    if (name.empty()) name = medicine.text(0);
    line.units_per_item = wholesale_pack_size(ctx, *line.medicine_id);
  }
  // A line with no name and no medicine is stored as "Item".
  line.medicine_name = name.empty() ? "Item" : name;
  return line;
}

// Cents are kept; anything finer is float noise from the percentages.
double to_cents(double amount) {
  // For example, 1234.5678 becomes 1234.57.
  return std::round(amount * 100) / 100;
}

void check_open_customer(Context& ctx, const std::string& customer_id) {
  const Json customer = load_wholesale_customer(ctx, customer_id);
  if (customer.value("is_suspended", false)) {
    // A suspended account cannot be invoiced; 409 tells it apart from malformed input.
    throw ApiError(409, "This customer's credit account is suspended");
  }
}

// Absent, null or blank gives no due date. Only the YYYY-MM-DD prefix is kept and checked, so a
// full timestamp is accepted but its time part is dropped.
std::optional<std::string> due_date_of(const Json& body) {
  auto due = body_text_or_null(body, "due_at");
  if (!due) return std::nullopt;
  const std::string text = trimmed(*due);
  if (text.empty()) return std::nullopt;
  if (!is_calendar_date(text.substr(0, 10))) {
    throw ApiError(422, "due_at must be a date (YYYY-MM-DD)");
  }
  return text.substr(0, 10);
}

// An invoice made directly, not from a proforma, so from_proforma_id stays null.
ApiResponse create_invoice(Context& ctx) {
  return created(create_wholesale_invoice(ctx, ctx.body, std::nullopt));
}

// The base tables come first. The later columns below are then added to tables that lack them.
// Every NOT NULL one carries a default, which SQLite needs to add such a column and which also
// gives existing rows a value.
void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS wholesale_invoices (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL,
  invoice_number TEXT NOT NULL, order_id TEXT, amount REAL NOT NULL, issued_at TEXT NOT NULL,
  due_date TEXT, notes TEXT, created_by TEXT);
CREATE INDEX IF NOT EXISTS invoices_customer ON wholesale_invoices(pharmacy_id, customer_id);
CREATE TABLE IF NOT EXISTS wholesale_invoice_items (
  id INTEGER PRIMARY KEY, invoice_id TEXT NOT NULL, medicine_id TEXT, description TEXT NOT NULL,
  quantity INTEGER NOT NULL, unit_price REAL NOT NULL);
CREATE INDEX IF NOT EXISTS invoice_items_invoice ON wholesale_invoice_items(invoice_id);
CREATE TABLE IF NOT EXISTS wholesale_payments (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, invoice_id TEXT NOT NULL,
  customer_id TEXT NOT NULL, amount REAL NOT NULL, method TEXT NOT NULL, reference TEXT,
  paid_at TEXT NOT NULL, recorded_by TEXT);
CREATE INDEX IF NOT EXISTS payments_invoice ON wholesale_payments(invoice_id);
CREATE INDEX IF NOT EXISTS payments_customer ON wholesale_payments(customer_id);
CREATE TABLE IF NOT EXISTS wholesale_returns (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, invoice_id TEXT NOT NULL,
  customer_id TEXT NOT NULL, reason TEXT NOT NULL, reason_tag TEXT, refund_amount REAL NOT NULL,
  created_at TEXT NOT NULL, created_by TEXT);
CREATE INDEX IF NOT EXISTS returns_invoice ON wholesale_returns(invoice_id);
CREATE TABLE IF NOT EXISTS wholesale_return_items (
  id INTEGER PRIMARY KEY, return_id TEXT NOT NULL, item_id INTEGER NOT NULL,
  quantity INTEGER NOT NULL, batch_number TEXT, expiry_date TEXT, inventory_id TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS return_items_return ON wholesale_return_items(return_id);
CREATE TABLE IF NOT EXISTS wholesale_invoice_releases (
  id INTEGER PRIMARY KEY, invoice_id TEXT NOT NULL, item_id INTEGER NOT NULL,
  inventory_id TEXT NOT NULL, units INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS invoice_releases_invoice ON wholesale_invoice_releases(invoice_id);
CREATE TABLE IF NOT EXISTS wholesale_invoice_audit (
  id INTEGER PRIMARY KEY, pharmacy_id TEXT NOT NULL, invoice_id TEXT NOT NULL,
  action TEXT NOT NULL, detail TEXT, actor_id TEXT, at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS invoice_audit_invoice ON wholesale_invoice_audit(invoice_id);
)sql");
  struct Column {
    const char* table;
    const char* name;
    const char* definition;
  };
  static const Column kAdded[] = {
      {"wholesale_invoices", "discount_percent", "REAL NOT NULL DEFAULT 0"},
      {"wholesale_invoices", "from_proforma_id", "TEXT"},
      {"wholesale_invoices", "stock_released_at", "TEXT"},
      {"wholesale_invoices", "cancelled_at", "TEXT"},
      {"wholesale_invoices", "buyer_grn_id", "TEXT"},
      {"wholesale_invoice_items", "discount_percent", "REAL NOT NULL DEFAULT 0"},
      {"wholesale_invoice_items", "quantity_returned", "INTEGER NOT NULL DEFAULT 0"},
      {"wholesale_invoice_items", "inventory_id", "TEXT"},
      {"wholesale_invoice_items", "units_per_item", "INTEGER NOT NULL DEFAULT 1"},
      {"wholesale_payments", "notes", "TEXT"},
  };
  for (const Column& c : kAdded) add_missing_column(conn, c.table, c.name, c.definition);
}

// Any member of the pharmacy may read invoices, but issuing one needs financial_management. The
// writes on issued invoices come from register_action_routes.
void register_routes(Router& r) {
  const Gate finance = Gate::any_of({"financial_management"});
  r.get("/pharmacies/{id}/wholesale/invoices", Gate::member(), list_invoices);
  r.post("/pharmacies/{id}/wholesale/invoices", finance, create_invoice);
  r.get("/pharmacies/{id}/wholesale/invoices/{invoice_id}", Gate::member(),
        [](Context& c) { return ok(load_wholesale_invoice(c, c.param("invoice_id"))); });
  wholesale_invoice::register_action_routes(r);
}

}  // namespace

// Returns 404 for an id that is not an invoice of this pharmacy. The invoice is written as JSON
// text, then parsed back into a Json value for callers that read its fields.
Json load_wholesale_invoice(Context& ctx, const std::string& invoice_id) {
  auto st = ctx.db.prepare(std::string(kInvoiceSelect) + " AND i.id = ?2");
  st.bind(1, ctx.pharmacy_id()).bind(2, invoice_id);
  if (!st.step()) throw ApiError(404, "Invoice not found");
  JsonWriter w;
  write_invoice(w, st, read_children(ctx, invoice_id));
  return Json::parse(w.text());
}

// Every check (customer, due date, discount, every line) runs before the first insert, so bad
// input raises an error before any row is written. Each line counts quantity × price less its own
// discount, and the invoice discount applies to the sum. For example, 2 × 500 at 10% plus 1 × 100
// makes gross 1000, and a 5% invoice discount gives an amount of 950.
Json create_wholesale_invoice(Context& ctx, const Json& body,
                              const std::optional<std::string>& from_proforma_id) {
  const std::string customer_id = body_text(body, "customer_id");
  check_open_customer(ctx, customer_id);
  const auto due = due_date_of(body);
  const double discount = percent_or_null(body, "").value_or(0);
  auto items = body.find("items");
  if (items == body.end() || !items->is_array() || items->empty()) {
    throw ApiError(422, "items must list at least one line");
  }
  std::vector<InvoiceLine> lines;
  double gross = 0;
  for (size_t i = 0; i < items->size(); ++i) {
    lines.push_back(read_line(ctx, (*items)[i], i));
    const InvoiceLine& l = lines.back();
    gross += static_cast<double>(l.quantity) * l.unit_price * (1 - l.discount_percent / 100);
  }
  // The cap is checked on gross, before the invoice discount.
  if (gross > kMaxMoney) throw ApiError(422, "items add up to more than 1000000000000 TZS");
  const double amount = to_cents(gross - gross * discount / 100);

  const std::string id = new_id("winv");
  const std::string now = now_time_text();
  // The number is drawn from the counter before the row is inserted, using the same time text as
  // issued_at, so the year in the number matches the issue year.
  const std::string number = next_yearly_number(ctx.db, ctx.pharmacy_id(), now);
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_invoices (id, pharmacy_id, customer_id, invoice_number, amount, "
      "issued_at, due_date, notes, created_by, discount_percent, from_proforma_id) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, customer_id).bind(4, number);
  st.bind(5, amount).bind(6, now).bind(7, due).bind(8, body_text_or_null(body, "notes"));
  st.bind(9, ctx.actor_id).bind(10, discount).bind(11, from_proforma_id);
  st.run();
  auto insert = ctx.db.prepare(
      "INSERT INTO wholesale_invoice_items (invoice_id, medicine_id, description, quantity, "
      "unit_price, discount_percent, inventory_id, units_per_item) VALUES (?,?,?,?,?,?,?,?)");
  for (const InvoiceLine& l : lines) {
    // One prepared statement serves every line, so it is reset before each new set of bindings.
    insert.reset();
    insert.bind(1, id).bind(2, l.medicine_id).bind(3, l.medicine_name);
    insert.bind(4, static_cast<int64_t>(l.quantity)).bind(5, l.unit_price);
    insert.bind(6, l.discount_percent).bind(7, l.inventory_id);
    insert.bind(8, static_cast<int64_t>(l.units_per_item));
    insert.run();
  }
  // The invoice is posted to the customer's ledger as a positive amount; the demo seed posts
  // payments against it as negative ones.
  LedgerService(ctx.db).post(
      {ctx.pharmacy_id(), customer_id, ledger_kind::kInvoice, id, amount, number, now});
  // Nothing to pay: it is settled as it is issued.
  if (amount <= kCent) wholesale_invoice_paid(ctx, id);
  return load_wholesale_invoice(ctx, id);
}

Area wholesale_invoices_area() {
  // seed_pharmacy is the seeding hook; its demo invoices are written through this same schema.
  return {"wholesale_invoices", create_schema, nullptr, wholesale_invoice::seed_pharmacy,
          register_routes};
}

}  // namespace zelnar::backend
