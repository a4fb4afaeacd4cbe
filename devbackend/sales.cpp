/*
 * Runs a pharmacy's point-of-sale counter: recording and listing sales and keeping its customer
 * records. create_sale prices each item from its stock batch and default retail package, totals
 * the lines with compute_sale_totals and checks the customer and payment. It then writes the sale
 * row under a number from next_invoice_number, plus one stock movement and one item row per line,
 * and reloads the sale. Sale reads share kSaleColumns, kSaleFrom and sale_row, and
 * attach_sale_items fills the items of many sales with one query.
 */
#include "devbackend/sales.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>

#include "common/time_text.h"
#include "devbackend/auth.h"
#include "devbackend/catalog.h"
#include "devbackend/crypto.h"
#include "devbackend/router.h"
#include "devbackend/sale_totals.h"
#include "devbackend/stock.h"

namespace zelnar::backend {

// The first call for a (pharmacy, counter) pair inserts 1; later calls add 1, and RETURNING yields
// the new value. Value 42 with prefix "POS" gives "POS-<code>-000042", since %06lld pads to six
// digits.
std::string next_invoice_number(db::Connection& conn, const std::string& pharmacy_id,
                                const std::string& counter, const std::string& prefix) {
  auto bump = conn.prepare(
      "INSERT INTO counters (pharmacy_id, name, value) VALUES (?, ?, 1) "
      "ON CONFLICT (pharmacy_id, name) DO UPDATE SET value = value + 1 RETURNING value");
  bump.bind(1, pharmacy_id).bind(2, counter);
  bump.step();
  const long long value = bump.int64(0);
  // The upsert statement is reset once its single returned row has been read.
  bump.reset();
  auto code = conn.prepare("SELECT code FROM pharmacies WHERE id = ?");
  code.bind(1, pharmacy_id);
  code.step();
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06lld", value);
  return prefix + "-" + code.text(0) + "-" + digits;
}

namespace {

// Column indices must match sale_row; COALESCE gives the registered customer's name, or the
// walk-in name when there is none.
const char* const kSaleColumns =
    "s.id, s.pharmacy_id, s.invoice_number, s.cashier_id, s.customer_id, "
    "COALESCE(c.name, s.walk_in_name), s.walk_in_name, s.payment_method, s.payment_reference, "
    "s.billed_to_customer_id, s.subtotal, s.discount_percent, s.discount_amount, "
    "s.line_discount_amount, s.total, s.cash_received, s.change_given, s.sold_at, u.full_name";

// The LEFT JOINs keep sales that have no customer or cashier; the joined columns then come back
// null.
const char* const kSaleFrom =
    " FROM pos_sales s LEFT JOIN pos_customers c ON c.id = s.customer_id "
    "LEFT JOIN users u ON u.id = s.cashier_id";

Json sale_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"pharmacy_id", st.text(1)},
          {"invoice_number", st.text(2)},
          {"cashier_id", text_or_null(st, 3)},
          {"customer_id", text_or_null(st, 4)},
          {"customer_name", text_or_null(st, 5)},
          {"walk_in_name", text_or_null(st, 6)},
          {"payment_method", st.text(7)},
          {"payment_reference", text_or_null(st, 8)},
          {"billed_to_customer_id", text_or_null(st, 9)},
          {"subtotal", st.real(10)},
          {"discount_percent", st.real(11)},
          {"discount_amount", st.real(12)},
          {"line_discount_amount", st.real(13)},
          {"total", st.real(14)},
          {"cash_received", real_or_null(st, 15)},
          {"change_given", real_or_null(st, 16)},
          {"sold_at", st.text(17)},
          {"cashier_name", text_or_null(st, 18)},
          {"items", Json::array()}};
}

// Fills in the items of the listed sales with one query over the given condition.
void attach_sale_items(db::Connection& conn, Json& sales, const std::string& where,
                       std::initializer_list<std::string> bound) {
  std::map<std::string, Json*> by_id;
  for (Json& s : sales) by_id[s["id"].get<std::string>()] = &s;
  auto st = conn.prepare(
      "SELECT i.sale_id, i.inventory_id, i.medicine_id, i.medicine_name, i.quantity, i.unit_price, "
      "i.discount_percent, i.line_total FROM pos_sale_items i JOIN pos_sales s ON s.id = i.sale_id "
      "WHERE " +
      where + " ORDER BY i.id");
  // The bound values fill placeholders 1, 2, 3 … in the order given, so they must follow the order
  // of the `?` marks in `where`.
  int index = 0;
  for (const std::string& value : bound) st.bind(++index, value);
  while (st.step()) {
    auto it = by_id.find(st.text(0));
    // Items of sales that are not in the list, such as those outside the current page, are
    // skipped.
    if (it == by_id.end()) continue;
    (*it->second)["items"].push_back({{"inventory_id", st.text(1)},
                                      {"medicine_id", st.text(2)},
                                      {"medicine_name", st.text(3)},
                                      {"quantity", st.int64(4)},
                                      {"unit_price", st.real(5)},
                                      {"discount_percent", st.real(6)},
                                      {"line_total", st.real(7)}});
  }
}

// Filtering on pharmacy_id makes a sale of another pharmacy answer 404.
Json load_sale(db::Connection& conn, const std::string& pharmacy_id, const std::string& sale_id) {
  auto st = conn.prepare(std::string("SELECT ") + kSaleColumns + kSaleFrom +
                         " WHERE s.id = ? AND s.pharmacy_id = ?");
  st.bind(1, sale_id).bind(2, pharmacy_id);
  if (!st.step()) throw ApiError(404, "Sale not found");
  Json list = Json::array({sale_row(st)});
  attach_sale_items(conn, list, "s.id = ?", {sale_id});
  return list[0];
}

ApiResponse list_sales(Context& ctx) {
  // "0000" and "9999" sort below and above any time text, leaving a missing end open. A bare
  // date_from sorts before every time on that day, and the appended "T23:59:59Z" makes date_to
  // include its whole day.
  std::string from = "0000", to = "9999";
  if (auto d = ctx.query_text("date_from")) from = *d;
  if (auto d = ctx.query_text("date_to")) to = *d + "T23:59:59Z";
  auto st = ctx.db.prepare(std::string("SELECT ") + kSaleColumns + kSaleFrom +
                           " WHERE s.pharmacy_id = ? AND s.sold_at BETWEEN ? AND ? "
                           "ORDER BY s.sold_at DESC, s.id");
  st.bind(1, ctx.pharmacy_id()).bind(2, from).bind(3, to);
  Json rows = Json::array();
  while (st.step()) rows.push_back(sale_row(st));
  // Paging comes before attaching items, so only the page's sales receive items.
  rows = paginate(ctx, rows);
  // Only the items of the sales in the period: a pharmacy's whole history made a week's list
  // read every item it ever sold.
  attach_sale_items(ctx.db, rows, "s.pharmacy_id = ? AND s.sold_at BETWEEN ? AND ?",
                    {ctx.pharmacy_id(), from, to});
  return ok(rows);
}

struct PricedItem {
  std::string inventory_id;
  std::string medicine_id;
  std::string medicine_name;
  long long units_per_item = 1;  // base units in one unit of the default retail package
  SaleLine line;
};

// Quantities such as 0 or 2.5 are refused with 422.
long long whole_quantity(const Json& item) {
  const double q = body_quantity(item, "quantity");
  if (q < 1 || std::floor(q) != q)
    throw ApiError(422, "quantity must be a whole number of at least 1");
  return static_cast<long long>(q);
}

// The batch must belong to this pharmacy, be active and not have expired. Its price and the number
// of base units in one item come from the medicine's default retail package.
PricedItem price_item(Context& ctx, const Json& item, const std::string& today) {
  if (!item.is_object()) throw ApiError(422, "Each item must be an object");
  PricedItem p;
  p.inventory_id = body_text(item, "inventory_id");
  p.line.quantity = whole_quantity(item);
  p.line.discount_percent = body_number(item, "discount_percent", 0);
  if (p.line.discount_percent < 0 || p.line.discount_percent > 100) {
    throw ApiError(422, "discount_percent must be between 0 and 100");
  }
  auto st = ctx.db.prepare(
      "SELECT i.medicine_id, m.brand_name, i.is_active, i.expiry_date FROM inventory i "
      "JOIN medicines m ON m.id = i.medicine_id WHERE i.id = ? AND i.pharmacy_id = ?");
  st.bind(1, p.inventory_id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(404, "Stock batch " + p.inventory_id + " not found");
  p.medicine_id = st.text(0);
  p.medicine_name = st.text(1);
  if (st.int64(2) == 0) throw ApiError(409, p.medicine_name + ": this batch is not for sale");
  // Dates are compared as text, so a batch whose expiry equals today still sells.
  if (!st.is_null(3) && st.text(3) < today) {
    throw ApiError(409, p.medicine_name + ": this batch expired on " + st.text(3));
  }
  auto pack = default_retail_package(ctx.db, ctx.pharmacy_id(), p.medicine_id);
  if (!pack) throw ApiError(422, p.medicine_name + " has no retail price set");
  p.line.unit_price = pack->retail_price;
  p.units_per_item = pack->pack_size;
  return p;
}

void check_customer(Context& ctx, const std::string& customer_id) {
  // The customer must belong to this pharmacy; an unknown id is a 422 rather than a 404.
  auto st = ctx.db.prepare("SELECT 1 FROM pos_customers WHERE id = ? AND pharmacy_id = ?");
  st.bind(1, customer_id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(422, "Unknown customer " + customer_id);
}

// A credit sale bills a retail account of this pharmacy that is open and within its limit,
// counting everything the account owes, a balance from before this system included.
void check_credit(Context& ctx, const std::string& account_id, double total) {
  // The inner join on balances means an account without a balance row also counts as unknown.
  auto st = ctx.db.prepare(
      "SELECT c.credit_limit, c.is_suspended, b.outstanding FROM wholesale_customers c "
      "JOIN wholesale_customer_balances b ON b.customer_id = c.id "
      "WHERE c.id = ? AND c.pharmacy_id = ? AND c.customer_type = 'retail'");
  st.bind(1, account_id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(422, "Unknown retail credit customer " + account_id);
  if (st.int64(1) != 0) throw ApiError(409, "This customer's credit account is suspended");
  const double limit = st.real(0), outstanding = st.real(2);
  // A limit of 0 or less puts no cap on credit. With a limit of 10000 and 9000 outstanding, a
  // total of 1000 passes and 1001 is refused.
  if (limit > 0 && outstanding + total > limit + 1e-6) {
    throw ApiError(409, "Exceeds available credit");
  }
}

ApiResponse create_sale(Context& ctx) {
  const Json& body = ctx.body;
  const std::string method = body_text(body, "payment_method");
  if (method != "cash" && method != "mobile_money" && method != "retail_credit") {
    throw ApiError(422, "payment_method must be cash, mobile_money or retail_credit");
  }
  auto items_it = body.find("items");
  // A missing, non-array or empty items value is refused before anything is priced.
  if (items_it == body.end() || !items_it->is_array() || items_it->empty()) {
    throw ApiError(422, "items must list at least one item");
  }
  const std::string now = now_time_text();
  // The date part of now, compared with batch expiry dates.
  const std::string today = now.substr(0, 10);
  std::vector<PricedItem> items;
  std::vector<SaleLine> lines;
  // Any item that fails throws before anything is written, and the stored lines keep the request's
  // order.
  for (const Json& item : *items_it) {
    items.push_back(price_item(ctx, item, today));
    lines.push_back(items.back().line);
  }
  const double cart_percent = body_number(body, "discount_percent", 0);
  if (cart_percent < 0 || cart_percent > 100) {
    throw ApiError(422, "discount_percent must be between 0 and 100");
  }
  const SaleTotals totals = compute_sale_totals(lines, cart_percent);

  auto customer_id = body_text_or_null(body, "customer_id");
  if (customer_id) check_customer(ctx, *customer_id);
  std::optional<double> cash_received, change_given;
  std::optional<std::string> billed_to;
  if (method == "cash") {
    cash_received = body_number_or_null(body, "cash_received");
    // The 1e-9 tolerance absorbs floating error. With a total of 3208 and 5000 received,
    // change_given is 1792; with no amount received, change_given is 0 and cash_received stays
    // null.
    if (cash_received && *cash_received + 1e-9 < totals.total) {
      throw ApiError(422, "Cash received is less than the total");
    }
    change_given = cash_received ? whole_shillings(*cash_received - totals.total) : 0.0;
  } else if (method == "retail_credit") {
    // A credit sale requires billed_to_customer_id, and that account is checked against the sale
    // total.
    billed_to = body_text(body, "billed_to_customer_id");
    check_credit(ctx, *billed_to, totals.total);
  }

  const std::string sale_id = new_id("sale");
  const std::string invoice = next_invoice_number(ctx.db, ctx.pharmacy_id(), "pos_sale", "POS");
  auto st = ctx.db.prepare(
      "INSERT INTO pos_sales (id, pharmacy_id, invoice_number, cashier_id, customer_id, "
      "walk_in_name, "
      "payment_method, payment_reference, billed_to_customer_id, subtotal, discount_percent, "
      "discount_amount, line_discount_amount, total, cash_received, change_given, sold_at) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, sale_id).bind(2, ctx.pharmacy_id()).bind(3, invoice).bind(4, ctx.actor_id);
  st.bind(5, customer_id).bind(6, body_text_or_null(body, "walk_in_name")).bind(7, method);
  // A payment reference is stored only for mobile money; other methods store null.
  st.bind(8,
          method == "mobile_money" ? body_text_or_null(body, "payment_reference") : std::nullopt);
  st.bind(9, billed_to).bind(10, totals.subtotal).bind(11, clamp_percent(cart_percent));
  st.bind(12, totals.discount_amount).bind(13, totals.line_discount_amount).bind(14, totals.total);
  st.bind(15, cash_received).bind(16, change_given).bind(17, now);
  st.run();

  // Each line takes quantity × units_per_item base units out of its batch: 2 items of a 10-unit
  // pack pass -20, tagged with the sale id and actor.
  StockService stock(ctx.db);
  auto item_st = ctx.db.prepare(
      "INSERT INTO pos_sale_items (sale_id, inventory_id, medicine_id, medicine_name, quantity, "
      "unit_price, discount_percent, line_total) VALUES (?,?,?,?,?,?,?,?)");
  for (size_t i = 0; i < items.size(); ++i) {
    const PricedItem& p = items[i];
    stock.apply({ctx.pharmacy_id(), p.inventory_id, -p.line.quantity * p.units_per_item, "sale",
                 "pos_sale", sale_id, ctx.actor_id, now});
    // The one prepared insert is reused, so it is reset before each line is bound.
    item_st.reset();
    item_st.bind(1, sale_id)
        .bind(2, p.inventory_id)
        .bind(3, p.medicine_id)
        .bind(4, p.medicine_name);
    item_st.bind(5, static_cast<int64_t>(p.line.quantity)).bind(6, p.line.unit_price);
    // line_totals[i] belongs to items[i] because the lines were built in the same order.
    item_st.bind(7, clamp_percent(p.line.discount_percent)).bind(8, totals.line_totals[i]);
    item_st.run();
  }
  return created(load_sale(ctx.db, ctx.pharmacy_id(), sale_id));
}

Json customer_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"type", st.text(1)},
          {"name", st.text(2)},
          {"phone", text_or_null(st, 3)},
          {"created_at", st.text(4)}};
}

// Customers are ordered by name, with the id breaking ties between equal names.
ApiResponse list_customers(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT id, type, name, phone, created_at FROM pos_customers WHERE pharmacy_id = ? "
      "ORDER BY name, id");
  st.bind(1, ctx.pharmacy_id());
  Json rows = Json::array();
  while (st.step()) rows.push_back(customer_row(st));
  return ok(paginate(ctx, rows));
}

// Looks a phone up among this pharmacy's customers and, failing that, among the platform's
// accounts (whose name is suggested for a new record). Both match by the phone's account key,
// so that "0712 345 678" finds the customer saved as "+255712345678" instead of inviting a
// second record for the same person.
ApiResponse lookup_customer(Context& ctx) {
  // An absent or empty phone is refused with 422.
  const std::string phone = ctx.query_text("phone").value_or("");
  if (phone.empty()) throw ApiError(422, "phone is required");
  const std::string key = phone_key(phone);
  auto st = ctx.db.prepare(
      "SELECT id, type, name, phone, created_at FROM pos_customers WHERE pharmacy_id = ? "
      "AND phone IS NOT NULL ORDER BY created_at, id");
  st.bind(1, ctx.pharmacy_id());
  Json answer = {{"found", false},
                 {"existing_customer", nullptr},
                 {"suggested_name", nullptr},
                 {"profile_photo_url", nullptr}};
  while (st.step()) {
    // Stored phones are keyed here in the loop, and the earliest created matching customer is
    // returned.
    if (phone_key(st.text(3)) != key) continue;
    answer["found"] = true;
    answer["existing_customer"] = customer_row(st);
    return ok(answer);
  }
  // A platform account with this phone but no record here yet.
  auto account =
      ctx.db.prepare("SELECT full_name, profile_photo_url FROM users WHERE phone_key = ?");
  account.bind(1, key);
  if (account.step()) {
    answer["suggested_name"] = account.text(0);
    answer["profile_photo_url"] = text_or_null(account, 1);
  }
  return ok(answer);
}

ApiResponse create_customer(Context& ctx) {
  // The type defaults to "walkin" when absent.
  const std::string type = body_text_or_null(ctx.body, "type").value_or("walkin");
  if (type != "registered" && type != "walkin")
    throw ApiError(422, "type must be registered or walkin");
  const std::string name = body_text(ctx.body, "name");
  auto phone = body_text_or_null(ctx.body, "phone");
  // An empty phone is stored as null.
  if (phone && phone->empty()) phone.reset();
  const std::string id = new_id("poscust");
  auto st = ctx.db.prepare(
      "INSERT INTO pos_customers (id, pharmacy_id, type, name, phone, created_at) VALUES "
      "(?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, type).bind(4, name).bind(5, phone);
  st.bind(6, now_time_text());
  st.run();
  return created({{"id", id},
                  {"type", type},
                  {"name", name},
                  {"phone", phone ? Json(*phone) : Json()},
                  {"pharmacy_id", ctx.pharmacy_id()}});
}

}  // namespace

// Selling and looking up or creating customers need the pos_sales permission; reading sales and
// the customer list needs only membership.
void register_sales_routes(Router& r) {
  const Gate sell = Gate::any_of({"pos_sales"});
  r.get("/pharmacies/{id}/pos/sales", Gate::member(), list_sales);
  r.post("/pharmacies/{id}/pos/sales", sell, create_sale);
  r.get("/pharmacies/{id}/pos/sales/{sale_id}", Gate::member(),
        [](Context& c) { return ok(load_sale(c.db, c.pharmacy_id(), c.param("sale_id"))); });
  r.get("/pharmacies/{id}/pos/customers", sell, lookup_customer);
  r.post("/pharmacies/{id}/pos/customers", sell, create_customer);
  r.get("/pharmacies/{id}/customers", Gate::member(), list_customers);
}

}  // namespace zelnar::backend
