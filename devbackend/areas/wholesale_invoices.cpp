// Wholesale invoices of a pharmacy's customers and the payments made on each.
#include <algorithm>
#include <cmath>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/sales.h"
#include "devbackend/areas/wholesale_customers.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/ledger.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

const char* const kInvoiceSelect =
    "SELECT i.id, i.customer_id, c.name, i.invoice_number, i.order_id, i.amount, "
    "COALESCE((SELECT SUM(amount) FROM wholesale_payments WHERE invoice_id = i.id), 0), "
    "i.issued_at, i.due_date, i.notes "
    "FROM wholesale_invoices i JOIN wholesale_customers c ON c.id = i.customer_id "
    "WHERE i.pharmacy_id = ?1";

Json invoice_row(const db::Statement& st) {
  const double amount = st.real(5), paid = st.real(6);
  const char* status = paid <= 0 ? "unpaid" : (paid + 1e-6 >= amount ? "paid" : "partial");
  return {{"id", st.text(0)},
          {"customer_id", st.text(1)},
          {"customer_name", st.text(2)},
          {"invoice_number", st.text(3)},
          {"order_id", text_or_null(st, 4)},
          {"amount", amount},
          {"paid_amount", paid},
          {"balance", amount - paid},
          {"status", status},
          {"issued_at", st.text(7)},
          {"due_date", text_or_null(st, 8)},
          {"notes", text_or_null(st, 9)},
          {"payments", Json::array()}};
}

// Adds every invoice's payments with one query.
void attach_payments(Context& ctx, Json& invoices) {
  std::map<std::string, Json*> by_id;
  for (Json& inv : invoices) by_id[inv["id"].get<std::string>()] = &inv;
  auto st = ctx.db.prepare(
      "SELECT id, invoice_id, amount, method, reference, paid_at FROM wholesale_payments "
      "WHERE pharmacy_id = ? ORDER BY paid_at, id");
  st.bind(1, ctx.pharmacy_id());
  while (st.step()) {
    auto it = by_id.find(st.text(1));
    if (it == by_id.end()) continue;
    (*it->second)["payments"].push_back({{"id", st.text(0)},
                                         {"amount", st.real(2)},
                                         {"method", st.text(3)},
                                         {"reference", text_or_null(st, 4)},
                                         {"paid_at", st.text(5)}});
  }
}

Json load_invoice(Context& ctx, const std::string& invoice_id) {
  auto st = ctx.db.prepare(std::string(kInvoiceSelect) + " AND i.id = ?2");
  st.bind(1, ctx.pharmacy_id()).bind(2, invoice_id);
  if (!st.step()) throw ApiError(404, "Invoice not found");
  Json list = Json::array({invoice_row(st)});
  attach_payments(ctx, list);
  return list[0];
}

ApiResponse list_invoices(Context& ctx) {
  auto st =
      ctx.db.prepare(std::string(kInvoiceSelect) +
                     " AND (?2 IS NULL OR i.customer_id = ?2) ORDER BY i.issued_at DESC, i.id");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.query_text("customer_id"));
  Json rows = Json::array();
  while (st.step()) rows.push_back(invoice_row(st));
  rows = paginate(ctx, rows);
  attach_payments(ctx, rows);
  return ok(rows);
}

ApiResponse create_invoice(Context& ctx) {
  const std::string customer_id = body_text(ctx.body, "customer_id");
  load_wholesale_customer(ctx, customer_id);
  auto items = ctx.body.find("items");
  if (items == ctx.body.end() || !items->is_array() || items->empty()) {
    throw ApiError(422, "items must list at least one line");
  }
  const std::string id = new_id("winv");
  double amount = 0;
  auto line = ctx.db.prepare(
      "INSERT INTO wholesale_invoice_items (invoice_id, medicine_id, description, quantity, "
      "unit_price) "
      "VALUES (?,?,?,?,?)");
  for (const Json& item : *items) {
    const double qty = body_quantity(item, "quantity");
    const double price = body_number(item, "unit_price");
    if (qty <= 0 || price < 0)
      throw ApiError(422, "Each line needs a positive quantity and a price");
    amount += qty * price;
    line.reset();
    line.bind(1, id).bind(2, body_text_or_null(item, "medicine_id"));
    line.bind(3, body_text_or_null(item, "description").value_or("Item"));
    line.bind(4, static_cast<int64_t>(qty)).bind(5, price);
    line.run();
  }
  if (amount > kMaxMoney) throw ApiError(422, "items add up to more than 1000000000000 TZS");
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_invoices (id, pharmacy_id, customer_id, invoice_number, amount, "
      "issued_at, "
      "due_date, notes, created_by) VALUES (?,?,?,?,?,?,?,?,?)");
  const std::string number =
      next_invoice_number(ctx.db, ctx.pharmacy_id(), "wholesale_invoice", "INV");
  const std::string now = now_time_text();
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, customer_id).bind(4, number);
  st.bind(5, amount).bind(6, now).bind(7, body_text_or_null(ctx.body, "due_date"));
  st.bind(8, body_text_or_null(ctx.body, "notes")).bind(9, ctx.actor_id);
  st.run();
  LedgerService(ctx.db).post(
      {ctx.pharmacy_id(), customer_id, ledger_kind::kInvoice, id, amount, number, now});
  return created(load_invoice(ctx, id));
}

ApiResponse record_payment(Context& ctx) {
  Json invoice = load_invoice(ctx, ctx.param("invoice_id"));
  const double amount = body_number(ctx.body, "amount");
  if (amount <= 0) throw ApiError(422, "amount must be above 0");
  if (amount > invoice["balance"].get<double>() + 1e-6) {
    throw ApiError(422, "The payment is more than the invoice's balance");
  }
  const std::string method = body_text_or_null(ctx.body, "method").value_or("cash");
  const auto reference = body_text_or_null(ctx.body, "reference");
  const std::string id = new_id("wpay");
  const std::string customer_id = invoice["customer_id"].get<std::string>();
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_payments (id, pharmacy_id, invoice_id, customer_id, amount, method, "
      "reference, paid_at, recorded_by) VALUES (?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, ctx.param("invoice_id"));
  st.bind(4, customer_id).bind(5, amount).bind(6, method);
  st.bind(7, reference).bind(8, now).bind(9, ctx.actor_id);
  st.run();
  LedgerService(ctx.db).post({ctx.pharmacy_id(), customer_id, ledger_kind::kPayment, id, -amount,
                              reference.value_or(method), now});
  return created(load_invoice(ctx, ctx.param("invoice_id")));
}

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
CREATE TABLE IF NOT EXISTS wholesale_payments (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, invoice_id TEXT NOT NULL,
  customer_id TEXT NOT NULL, amount REAL NOT NULL, method TEXT NOT NULL, reference TEXT,
  paid_at TEXT NOT NULL, recorded_by TEXT);
CREATE INDEX IF NOT EXISTS payments_invoice ON wholesale_payments(invoice_id);
CREATE INDEX IF NOT EXISTS payments_customer ON wholesale_payments(customer_id);
)sql");
}


// The pharmacy's days (90 by default) of invoices to the wholesale accounts; most are paid, in
// full or in part, in one or two payments, each posted to the ledger. A few bill an online
// order: their payments are that order's money.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  auto inv = s.conn.prepare(
      "INSERT INTO wholesale_invoices (id, pharmacy_id, customer_id, invoice_number, order_id, "
      "amount, "
      "issued_at, due_date, created_by) VALUES (?,?,?,?,?,?,?,?,?)");
  auto line = s.conn.prepare(
      "INSERT INTO wholesale_invoice_items (invoice_id, medicine_id, description, quantity, "
      "unit_price) "
      "VALUES (?,?,?,?,?)");
  auto pay = s.conn.prepare(
      "INSERT INTO wholesale_payments (id, pharmacy_id, invoice_id, customer_id, amount, method, "
      "reference, paid_at, recorded_by) VALUES (?,?,?,?,?,?,?,?,?)");
  static const std::vector<std::string> methods = {"cash", "bank_transfer", "mobile_money",
                                                   "cheque"};
  auto& rng = s.rng;
  const auto& customers = s.pharmacy.wholesale_customers;
  const auto& order_ids = s.pharmacy.order_ids;
  long long payments = 0;
  for (int i = 1; i <= p.invoices; ++i) {
    const std::string id = std::string("winv_") + p.code + numbered("_", i, 4);
    const std::string customer = rng.pick(customers);
    const long long issued = s.now - rng.range(0, (p.days - 1) * 24LL) * 3600 - 1800;
    double amount = 0;
    for (long long l = rng.range(1, 4); l > 0; --l) {
      const DemoMedicine& m =
          s.medicines[static_cast<size_t>(rng.range(0, static_cast<long long>(p.medicines) - 1))];
      const double price = round_price(std::max(s.unit_prices[m.id], 100.0) *
                                       static_cast<double>(std::min(m.bulk_size, 100LL)) * 0.8);
      const long long qty = rng.range(1, 6);
      amount += price * static_cast<double>(qty);
      line.bind(1, id).bind(2, m.id).bind(
          3, m.brand_name + " " + m.strength + " (" + m.bulk_pack + ")");
      line.bind(4, static_cast<int64_t>(qty)).bind(5, price);
      run_and_reset(line);
    }
    const std::string number = std::string("INV-") + p.code + numbered("-", i, 6);
    inv.bind(1, id).bind(2, p.id).bind(3, customer).bind(4, number);
    if (i % 15 == 0 && !order_ids.empty())
      inv.bind(5, order_ids[static_cast<size_t>(i) % order_ids.size()]);
    else
      inv.bind_null(5);
    inv.bind(6, amount)
        .bind(7, demo_time(issued))
        .bind(8, demo_time(issued + 30 * kDay).substr(0, 10))
        .bind(9, s.user_ids[0]);
    run_and_reset(inv);
    s.ledger.post({p.id, customer, ledger_kind::kInvoice, id, amount, number, demo_time(issued)});
    const long long roll = rng.range(1, 100);
    const double paid_share = roll <= 45 ? 1.0 : roll <= 75 ? 0.5 : 0.0;
    const long long parts = paid_share > 0 ? rng.range(1, 2) : 0;
    for (long long k = 1; k <= parts; ++k) {
      const long long paid_at = std::min(s.now - 60, issued + rng.range(1, 20) * kDay);
      const std::string method = rng.chance(10) ? "credit" : rng.pick(methods);
      const std::string pay_id = std::string("wpay_") + p.code + numbered("_", ++payments, 5);
      const double part = std::round(amount * paid_share / static_cast<double>(parts));
      const std::string reference = "REF" + numbered("", payments, 6);
      pay.bind(1, pay_id).bind(2, p.id).bind(3, id).bind(4, customer).bind(5, part);
      pay.bind(6, method).bind(7, reference).bind(8, demo_time(paid_at)).bind(9, s.user_ids[0]);
      run_and_reset(pay);
      s.ledger.post({p.id, customer, ledger_kind::kPayment, pay_id, -part, reference,
                     demo_time(paid_at)});
    }
  }
  set_counter(s.conn, p.id, "wholesale_invoice", p.invoices);
}

void register_routes(Router& r) {
  const Gate finance = Gate::any_of({"financial_management"});
  r.get("/pharmacies/{id}/wholesale/invoices", Gate::member(), list_invoices);
  r.post("/pharmacies/{id}/wholesale/invoices", finance, create_invoice);
  r.get("/pharmacies/{id}/wholesale/invoices/{invoice_id}", Gate::member(),
        [](Context& c) { return ok(load_invoice(c, c.param("invoice_id"))); });
  r.post("/pharmacies/{id}/wholesale/invoices/{invoice_id}/payments", finance, record_payment);
}

}  // namespace

Area wholesale_invoices_area() {
  return {"wholesale_invoices", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
