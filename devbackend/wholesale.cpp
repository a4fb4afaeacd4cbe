// Wholesale and retail-credit customers, their invoices and payments, and the ledger that
// runs a customer's balance through all of them.
#include <map>
#include <optional>
#include <set>

#include "common/time_text.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/router.h"
#include "devbackend/routes_pos.h"
#include "devbackend/sales.h"

namespace zelnar::backend {

namespace {

// A customer with its figures; what it owes comes from wholesale_customer_balances, the one
// sum that the ledger and the counter's credit check use too.
const char* const kCustomerSelect =
    "SELECT c.id, c.name, c.phone, c.customer_type, c.business_name, c.region, c.credit_limit, "
    "c.is_suspended, c.created_at, c.contact_name, c.email, c.address, c.credit_period_days, "
    "c.buyer_pharmacy_id, p.profile_image_url, "
    "b.opening_balance, b.invoiced + b.credit_sales, b.paid, b.outstanding "
    "FROM wholesale_customers c JOIN wholesale_customer_balances b ON b.customer_id = c.id "
    "LEFT JOIN pharmacies p ON p.id = c.buyer_pharmacy_id WHERE c.pharmacy_id = ?1";

// Column positions follow kCustomerSelect. total_invoiced is invoices plus credit sales, summed in
// that SELECT, and outstanding is taken from wholesale_customer_balances as it stands.
Json customer_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"name", st.text(1)},
          {"phone", text_or_null(st, 2)},
          {"customer_type", st.text(3)},
          {"business_name", text_or_null(st, 4)},
          {"region", text_or_null(st, 5)},
          {"credit_limit", st.real(6)},
          {"is_suspended", st.int64(7) != 0},
          {"created_at", st.text(8)},
          {"contact_name", text_or_null(st, 9)},
          {"email", text_or_null(st, 10)},
          {"address", text_or_null(st, 11)},
          {"credit_period_days", st.int64(12)},
          {"buyer_pharmacy_id", text_or_null(st, 13)},
          {"buyer_pharmacy_image_url", text_or_null(st, 14)},
          {"opening_balance", st.real(15)},
          {"total_invoiced", st.real(16)},
          {"total_paid", st.real(17)},
          {"outstanding", st.real(18)}};
}

Json load_customer(Context& ctx, const std::string& customer_id) {
  // The id test is appended after the pharmacy filter, so a customer of another pharmacy reads as
  // not found (404) rather than forbidden.
  auto st = ctx.db.prepare(std::string(kCustomerSelect) + " AND c.id = ?2");
  st.bind(1, ctx.pharmacy_id()).bind(2, customer_id);
  if (!st.step()) throw ApiError(404, "Customer not found");
  return customer_row(st);
}

ApiResponse list_customers(Context& ctx) {
  auto st = ctx.db.prepare(std::string(kCustomerSelect) +
                           " AND (?2 IS NULL OR c.customer_type = ?2) ORDER BY c.name, c.id");
  // With no customer_type in the query, ?2 is NULL and "?2 IS NULL" lets every type through.
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.query_text("customer_type"));
  Json rows = Json::array();
  while (st.step()) rows.push_back(customer_row(st));
  // Every matching row is read and then cut in memory by paginate. Ordering by name and then id
  // keeps the order stable across pages when names repeat.
  return ok(paginate(ctx, rows));
}

// Optional text of the body; an empty or blank value is no value.
std::optional<std::string> optional_text(const Json& body, const char* key) {
  auto value = body_text_or_null(body, key);
  // Only space, tab, carriage return and newline count as blank here. A value with any other
  // character is kept as it came, untrimmed.
  if (value && value->find_first_not_of(" \t\r\n") == std::string::npos) value.reset();
  return value;
}

// Payment terms are whole days; the panels offer 0 (immediate) to 90.
long long credit_period_days(const Json& body) {
  const double days = body_number(body, "credit_period_days", 30);
  // Cutting the value to a whole number must give it back unchanged, so 7.5 is refused and 7
  // passes. A missing field counts as 30.
  if (days < 0 || days != static_cast<double>(static_cast<long long>(days))) {
    throw ApiError(422, "credit_period_days must be a whole number of days, 0 or more");
  }
  return static_cast<long long>(days);
}

// A limit of 0 means none; a negative one would read as none too and let credit run unchecked.
double credit_limit(const Json& body) {
  const double limit = body_number(body, "credit_limit", 0);
  if (limit < 0) throw ApiError(422, "credit_limit must be 0 (no limit) or more");
  return limit;
}

// An account that is itself a pharmacy on the platform names it; never this pharmacy itself.
std::optional<std::string> buyer_pharmacy(Context& ctx) {
  auto id = optional_text(ctx.body, "buyer_pharmacy_id");
  if (!id) return id;
  // The "id <> ?" clause makes naming this pharmacy itself fail the same way as naming an unknown
  // id.
  auto st = ctx.db.prepare("SELECT 1 FROM pharmacies WHERE id = ? AND id <> ?");
  st.bind(1, *id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(422, "buyer_pharmacy_id is not another pharmacy on the platform");
  return id;
}

// The network search shows a person's phone masked. Importing that person names the account
// ("linked_user_id"), and the account gives the number itself in place of its masked form, so
// the new customer can be called; any other phone is stored as it was typed.
std::optional<std::string> customer_phone(Context& ctx) {
  auto phone = optional_text(ctx.body, "phone");
  auto account = optional_text(ctx.body, "linked_user_id");
  // Without both a phone and a linked account, the phone stands as typed.
  if (!phone || !account) return phone;
  auto st = ctx.db.prepare("SELECT phone FROM users WHERE id = ?");
  st.bind(1, *account);
  // The stored full number replaces the typed text only when that number masks to exactly the
  // typed text. An account with no phone, or a mask that does not match, leaves the typed value.
  if (st.step() && !st.is_null(0) && masked_phone(st.text(0)) == *phone) return st.text(0);
  return phone;
}

// The counter opens retail credit accounts; wholesale accounts belong to the stock desk.
ApiResponse create_customer(Context& ctx) {
  // An absent customer_type defaults to wholesale, which then needs inventory_edit.
  const std::string type = body_text_or_null(ctx.body, "customer_type").value_or("wholesale");
  static const std::set<std::string> kTypes = {"wholesale", "retail",     "pharmacy",   "clinic",
                                               "hospital",  "dispensary", "distributor"};
  if (!kTypes.count(type)) throw ApiError(422, "customer_type is not a known customer type");
  // A retail account passes with any one of three permissions, while every other type needs
  // inventory_edit. Either refusal names inventory_edit.
  const bool allowed =
      type == "retail"
          ? ctx.membership->has_any({"inventory_edit", "pos_sales", "financial_management"})
          : ctx.membership->has("inventory_edit");
  if (!allowed) throw ApiError(403, "Missing permission: inventory_edit");
  const std::string id = new_id("whc");
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_customers (id, pharmacy_id, name, phone, customer_type, "
      "business_name, region, credit_limit, created_at, contact_name, email, address, "
      "credit_period_days, buyer_pharmacy_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, body_text(ctx.body, "name"));
  st.bind(4, customer_phone(ctx)).bind(5, type);
  st.bind(6, optional_text(ctx.body, "business_name"));
  st.bind(7, optional_text(ctx.body, "region"));
  st.bind(8, credit_limit(ctx.body)).bind(9, now_time_text());
  st.bind(10, optional_text(ctx.body, "contact_name"));
  st.bind(11, optional_text(ctx.body, "email"));
  st.bind(12, optional_text(ctx.body, "address"));
  st.bind(13, static_cast<int64_t>(credit_period_days(ctx.body)));
  // customer_phone, credit_limit, credit_period_days and buyer_pharmacy run while the values are
  // bound. Any refusal among them throws before run(), so no row is inserted.
  st.bind(14, buyer_pharmacy(ctx));
  st.run();
  // Reading the row back through kCustomerSelect returns it with its balance figures, in the same
  // shape the list gives.
  return created(load_customer(ctx, id));
}

const char* const kInvoiceSelect =
    "SELECT i.id, i.customer_id, c.name, i.invoice_number, i.order_id, i.amount, "
    "COALESCE((SELECT SUM(amount) FROM wholesale_payments WHERE invoice_id = i.id), 0), "
    "i.issued_at, i.due_date, i.notes "
    "FROM wholesale_invoices i JOIN wholesale_customers c ON c.id = i.customer_id "
    "WHERE i.pharmacy_id = ?1";

Json invoice_row(const db::Statement& st) {
  const double amount = st.real(5), paid = st.real(6);
  // Status comes from the summed payments: nothing paid is unpaid, paid within 1e-6 of the amount
  // is paid, anything between is partial. For example, amount 1000 with 400 paid is partial with
  // balance 600.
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
  // The pointers stay valid because the array itself is not resized while payments are attached;
  // only each element's "payments" field grows.
  for (Json& inv : invoices) by_id[inv["id"].get<std::string>()] = &inv;
  auto st = ctx.db.prepare(
      "SELECT id, invoice_id, amount, method, reference, paid_at FROM wholesale_payments "
      "WHERE pharmacy_id = ? ORDER BY paid_at, id");
  // All of this pharmacy's payments are read, and only those whose invoice is in the map are kept.
  // One statement therefore serves a single invoice or a whole page, in paid_at order.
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
  // The invoice is wrapped in a one-item array so that attach_payments can fill it as it fills a
  // list.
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
  // Payments are attached after paginate, so only invoices on the page are given them.
  rows = paginate(ctx, rows);
  attach_payments(ctx, rows);
  return ok(rows);
}

ApiResponse create_invoice(Context& ctx) {
  const std::string customer_id = body_text(ctx.body, "customer_id");
  // The customer is loaded only to refuse, with 404, one that belongs to another pharmacy or does
  // not exist.
  load_customer(ctx, customer_id);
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
  // Each line is inserted as soon as it passes its check. When a later line or the total is
  // refused, the earlier inserts stand or fall with the write's transaction.
  for (const Json& item : *items) {
    const double qty = body_quantity(item, "quantity");
    const double price = body_number(item, "unit_price");
    if (qty <= 0 || price < 0)
      throw ApiError(422, "Each line needs a positive quantity and a price");
    // The total is the sum of quantity times price; 3 at 250 and 2 at 100 give 950.
    amount += qty * price;
    line.reset();
    line.bind(1, id).bind(2, body_text_or_null(item, "medicine_id"));
    line.bind(3, body_text_or_null(item, "description").value_or("Item"));
    line.bind(4, static_cast<int64_t>(qty)).bind(5, price);
    line.run();
  }
  // The cap applies to the whole sum, once every line is counted.
  if (amount > kMaxMoney) throw ApiError(422, "items add up to more than 1000000000000 TZS");
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_invoices (id, pharmacy_id, customer_id, invoice_number, amount, "
      "issued_at, "
      "due_date, notes, created_by) VALUES (?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, customer_id);
  // The invoice number comes from next_invoice_number for this pharmacy's "wholesale_invoice"
  // series.
  st.bind(4, next_invoice_number(ctx.db, ctx.pharmacy_id(), "wholesale_invoice", "INV"));
  st.bind(5, amount).bind(6, now_time_text()).bind(7, body_text_or_null(ctx.body, "due_date"));
  st.bind(8, body_text_or_null(ctx.body, "notes")).bind(9, ctx.actor_id);
  st.run();
  return created(load_invoice(ctx, id));
}

ApiResponse record_payment(Context& ctx) {
  // Loading first gives a 404 for an invoice of another pharmacy, and gives the current balance to
  // check the payment against.
  Json invoice = load_invoice(ctx, ctx.param("invoice_id"));
  const double amount = body_number(ctx.body, "amount");
  if (amount <= 0) throw ApiError(422, "amount must be above 0");
  // A payment may equal the balance, within 1e-6, but not pass it; a balance of 600 accepts 600
  // and refuses 600.01.
  if (amount > invoice["balance"].get<double>() + 1e-6) {
    throw ApiError(422, "The payment is more than the invoice's balance");
  }
  const std::string method = body_text_or_null(ctx.body, "method").value_or("cash");
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_payments (id, pharmacy_id, invoice_id, customer_id, amount, method, "
      "reference, paid_at, recorded_by) VALUES (?,?,?,?,?,?,?,?,?)");
  st.bind(1, new_id("wpay")).bind(2, ctx.pharmacy_id()).bind(3, ctx.param("invoice_id"));
  // The customer is taken from the stored invoice, not from the body, so the payment lands on that
  // invoice's account.
  st.bind(4, invoice["customer_id"].get<std::string>()).bind(5, amount).bind(6, method);
  st.bind(7, body_text_or_null(ctx.body, "reference"))
      .bind(8, now_time_text())
      .bind(9, ctx.actor_id);
  st.run();
  // The invoice is read again so its status, balance and payments include this payment.
  return created(load_invoice(ctx, ctx.param("invoice_id")));
}

// Every charge and payment of a customer in time order, with the running balance. A balance
// brought from before this system is a line of its own, never an invoice.
ApiResponse ledger(Context& ctx) {
  // The customer is loaded first so that one of another pharmacy is refused with 404. The ledger
  // rows below are selected by customer id alone.
  Json customer = load_customer(ctx, ctx.param("customer_id"));
  // Within one second a balance brought forward comes first, then charges, then payments, so
  // that no running balance dips below zero on the way.
  auto st = ctx.db.prepare(
      "SELECT at, kind, id, reference, debit, credit FROM ("
      " SELECT created_at AS at, 0 AS place, 'opening_balance' AS kind, id,"
      "  COALESCE(note, 'Opening balance') AS reference, amount AS debit, 0 AS credit"
      "  FROM wholesale_opening_balances WHERE customer_id = ?1"
      " UNION ALL SELECT issued_at, 1, 'invoice', id, invoice_number, amount, 0"
      "  FROM wholesale_invoices WHERE customer_id = ?1"
      " UNION ALL SELECT sold_at, 1, 'credit_sale', id, invoice_number, total, 0 FROM pos_sales"
      "  WHERE billed_to_customer_id = ?1 AND payment_method = 'retail_credit'"
      " UNION ALL SELECT paid_at, 2, 'payment', id, COALESCE(reference, method), 0, amount"
      "  FROM wholesale_payments WHERE customer_id = ?1"
      " UNION ALL SELECT paid_at, 2, 'payment', id, method, 0, unallocated_amount"
      "  FROM wholesale_account_payments WHERE customer_id = ?1 AND unallocated_amount > 0)"
      " ORDER BY at, place, id");
  // ?1 is bound once and used by all five parts of the union. Retail sales count only when paid by
  // retail_credit, and account payments count only for their unallocated amount, and only when it
  // is above zero.
  st.bind(1, ctx.param("customer_id"));
  Json entries = Json::array();
  double balance = 0;
  while (st.step()) {
    // Debits raise the running balance and credits lower it. An opening 500, an invoice of 300 and
    // a payment of 200 read 500, 800 and then 600.
    balance += st.real(4) - st.real(5);
    entries.push_back({{"date", st.text(0)},
                       {"type", st.text(1)},
                       {"id", st.text(2)},
                       {"reference", st.text(3)},
                       {"debit", st.real(4)},
                       {"credit", st.real(5)},
                       {"balance", balance}});
  }
  // The returned balance is the last running value, or 0 for a customer with no entries.
  return ok({{"customer", customer}, {"entries", entries}, {"balance", balance}});
}

// The profile: the customer with its notes.
ApiResponse customer_detail(Context& ctx) {
  Json customer = load_customer(ctx, ctx.param("customer_id"));
  // Notes are read only after load_customer has confirmed the customer belongs to this pharmacy.
  customer["notes"] = customer_notes(ctx.db, ctx.pharmacy_id(), ctx.param("customer_id"));
  return ok(customer);
}

ApiResponse empty_list(Context& ctx) {
  // Even an empty list goes through paginate, so a negative limit or offset is still a 400.
  return ok(paginate(ctx, Json::array()));
}

}  // namespace

void register_wholesale_routes(Router& r) {
  // Creating invoices and recording payments need financial_management. The other routes need
  // membership only, and create_customer checks its own permissions by customer type.
  const Gate finance = Gate::any_of({"financial_management"});
  r.get("/pharmacies/{id}/wholesale/customers", Gate::member(), list_customers);
  r.post("/pharmacies/{id}/wholesale/customers", Gate::member(), create_customer);
  r.get("/pharmacies/{id}/wholesale/customers/{customer_id}", Gate::member(), customer_detail);
  r.get("/pharmacies/{id}/wholesale/customers/{customer_id}/ledger", Gate::member(), ledger);
  r.get("/pharmacies/{id}/wholesale/customers/{customer_id}/complaints", Gate::member(),
        empty_list);
  r.get("/pharmacies/{id}/wholesale/customers/{customer_id}/store-insights", Gate::member(),
        [](Context& c) {
          return ok({{"customer_id", c.param("customer_id")}, {"insights", Json::array()}});
        });
  r.get("/pharmacies/{id}/wholesale/invoices", Gate::member(), list_invoices);
  r.post("/pharmacies/{id}/wholesale/invoices", finance, create_invoice);
  r.get("/pharmacies/{id}/wholesale/invoices/{invoice_id}", Gate::member(),
        [](Context& c) { return ok(load_invoice(c, c.param("invoice_id"))); });
  r.post("/pharmacies/{id}/wholesale/invoices/{invoice_id}/payments", finance, record_payment);
}

}  // namespace zelnar::backend
