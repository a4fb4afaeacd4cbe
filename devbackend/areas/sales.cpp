/*
 * Records counter sales and reads them back. create_sale validates the request, prices each item
 * from its default retail package, computes totals with compute_sale_totals, draws the next
 * invoice number, writes the sale, posts credit sales to the ledger and lowers stock through
 * StockService for each line. Reads share kSaleColumns and kSaleFrom and pass through write_sale,
 * which streams a sale together with its items, gathered beforehand by sale_items, into a
 * JsonWriter. list_sales filters by date and trims keys with fields, and load_sale answers a
 * single sale. seed_pharmacy fills demo sales the same way and leaves the invoice counter at the
 * last number it used.
 */
#include "devbackend/areas/sales.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/catalog.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/json_writer.h"
#include "devbackend/ledger.h"
#include "devbackend/sale_totals.h"
#include "devbackend/stock.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

// Bumps a named per-pharmacy counter in one statement: the first call inserts 1, later ones add
// one through the conflict on the (pharmacy_id, name) key, and RETURNING hands back the new value,
// so callers get 1, 2, 3 in turn.
long long next_counter_value(db::Connection& conn, const std::string& pharmacy_id,
                             const std::string& name) {
  auto bump = conn.prepare(
      "INSERT INTO counters (pharmacy_id, name, value) VALUES (?, ?, 1) "
      "ON CONFLICT (pharmacy_id, name) DO UPDATE SET value = value + 1 RETURNING value");
  bump.bind(1, pharmacy_id).bind(2, name);
  bump.step();
  return bump.int64(0);
}

// Joins prefix, pharmacy code and counter value padded to six digits; for example prefix POS, code
// AB and value 42 give POS-AB-000042, and a seven-digit value prints all seven.
std::string next_invoice_number(db::Connection& conn, const std::string& pharmacy_id,
                                const std::string& counter, const std::string& prefix) {
  const long long value = next_counter_value(conn, pharmacy_id, counter);
  auto code = conn.prepare("SELECT code FROM pharmacies WHERE id = ?");
  code.bind(1, pharmacy_id);
  code.step();
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06lld", value);
  return prefix + "-" + code.text(0) + "-" + digits;
}

namespace {

// write_sale reads these columns by index, so adding or moving one means shifting its indices too.
// The customer name is the registered customer's, falling back to the walk-in name.
const char* const kSaleColumns =
    "s.id, s.pharmacy_id, s.invoice_number, s.cashier_id, s.customer_id, "
    "COALESCE(c.name, s.walk_in_name), s.walk_in_name, s.payment_method, s.payment_reference, "
    "s.billed_to_customer_id, s.subtotal, s.discount_percent, s.discount_amount, "
    "s.line_discount_amount, s.total, s.cash_received, s.change_given, s.sold_at, u.full_name";

// Both joins are LEFT so a sale with no registered customer or no matching user still lists, with
// NULL name columns.
const char* const kSaleFrom =
    " FROM pos_sales s LEFT JOIN pos_customers c ON c.id = s.customer_id "
    "LEFT JOIN users u ON u.id = s.cashier_id";

// A sale's items as JSON text by sale id, for the sales the condition selects.
ChildTexts sale_items(db::Connection& conn, const std::string& where,
                      std::initializer_list<std::string> bound) {
  // The caller's condition is spliced in as text and its values bound in order, for example s.id =
  // ? with one id; ordering by the item's integer key keeps items in the order they were inserted.
  auto st = conn.prepare(
      "SELECT i.sale_id, i.inventory_id, i.medicine_id, i.medicine_name, i.quantity, i.unit_price, "
      "i.discount_percent, i.line_total FROM pos_sale_items i JOIN pos_sales s ON s.id = i.sale_id "
      "WHERE " +
      where + " ORDER BY i.id");
  int index = 0;
  for (const std::string& value : bound) st.bind(++index, value);
  ChildTexts items;
  while (st.step()) {
    JsonWriter w;
    w.begin_object().field("inventory_id", st.text(1)).field("medicine_id", st.text(2));
    w.field("medicine_name", st.text(3)).field("quantity", st.int64(4));
    w.field("unit_price", st.real(5)).field("discount_percent", st.real(6));
    w.field("line_total", st.real(7));
    // Each item is filed under its sale id so write_sale can find one sale's items without another
    // query.
    add_child(items, st.text(0), w.end_object());
  }
  return items;
}

// Which of a sale's keys to write: every key, or those the caller named.
using KeyFilter = std::function<bool(std::string_view)>;

// One sale row of kSaleColumns with its items.
void write_sale(JsonWriter& w, const db::Statement& st, const ChildTexts& items,
                const KeyFilter& wanted) {
  // Indices 1 to 18 follow kSaleColumns; a key the filter rejects is left out entirely rather than
  // written as null.
  const std::string id = st.text(0);
  w.begin_object();
  auto text = [&](std::string_view key, int col) {
    if (wanted(key)) w.key(key).text_column(st, col);
  };
  auto real = [&](std::string_view key, int col) {
    if (wanted(key)) w.key(key).real_column(st, col);
  };
  if (wanted("id")) w.field("id", id);
  text("pharmacy_id", 1);
  text("invoice_number", 2);
  text("cashier_id", 3);
  text("customer_id", 4);
  text("customer_name", 5);
  text("walk_in_name", 6);
  text("payment_method", 7);
  text("payment_reference", 8);
  text("billed_to_customer_id", 9);
  real("subtotal", 10);
  real("discount_percent", 11);
  real("discount_amount", 12);
  real("line_discount_amount", 13);
  real("total", 14);
  real("cash_received", 15);
  real("change_given", 16);
  text("sold_at", 17);
  text("cashier_name", 18);
  // The stored item texts for this sale are placed between brackets as raw JSON.
  if (wanted("items")) w.key("items").raw("[" + child_text(items, id) + "]");
  w.end_object();
}

// Scoping by pharmacy makes another pharmacy's sale id read as not found. The sale is written as
// text with every key and parsed back into Json for the caller.
Json load_sale(db::Connection& conn, const std::string& pharmacy_id, const std::string& sale_id) {
  auto st = conn.prepare(std::string("SELECT ") + kSaleColumns + kSaleFrom +
                         " WHERE s.id = ? AND s.pharmacy_id = ?");
  st.bind(1, sale_id).bind(2, pharmacy_id);
  if (!st.step()) throw ApiError(404, "Sale not found");
  JsonWriter w;
  write_sale(w, st, sale_items(conn, "s.id = ?", {sale_id}), [](std::string_view) { return true; });
  return Json::parse(w.text());
}

// The keys named by "fields" (separated by commas), or nothing when the caller wants them all.
std::optional<std::vector<std::string>> wanted_fields(const Context& ctx) {
  auto text = ctx.query_text("fields");
  if (!text) return std::nullopt;
  std::vector<std::string> names;
  size_t start = 0;
  // Splits on commas and trims each piece: "id, total,,sold_at" gives id, total and sold_at,
  // because empty pieces are dropped. A fields value that names nothing still returns an empty
  // list, which keeps no key at all.
  while (start <= text->size()) {
    const size_t comma = std::min(text->find(',', start), text->size());
    std::string name = trimmed(text->substr(start, comma - start));
    if (!name.empty()) names.push_back(name);
    start = comma + 1;
  }
  return names;
}

// "fields" keeps only the named keys of each sale: the dashboard counts a period's sales by
// time and total, and their lines, which it never reads, were most of the answer.
ApiResponse list_sales(Context& ctx) {
  // Without dates the bounds are texts that sort before and after the stored times. date_to gains
  // the end-of-day time so sales on that last day still fall inside BETWEEN.
  std::string from = "0000", to = "9999";
  if (auto d = ctx.query_text("date_from")) from = *d;
  if (auto d = ctx.query_text("date_to")) to = *d + "T23:59:59Z";
  const SqlPage page = sql_page(ctx);
  const auto fields = wanted_fields(ctx);
  // With no fields every key passes; otherwise only keys named exactly.
  const KeyFilter wanted = [&fields](std::string_view key) {
    return !fields || std::find(fields->begin(), fields->end(), key) != fields->end();
  };
  // Only the items of the sales in the period: a pharmacy's whole history made a week's list
  // read every item it ever sold. A year of a busy counter's sales is tens of megabytes, so
  // the list is written as text in one pass.
  ChildTexts items;
  // Items are not read at all when fields leaves them out.
  if (wanted("items")) {
    items = sale_items(ctx.db, "s.pharmacy_id = ? AND s.sold_at BETWEEN ? AND ?",
                       {ctx.pharmacy_id(), from, to});
  }
  // Newest first, with the id breaking ties of equal times so pages neither overlap nor skip a
  // sale.
  auto st = ctx.db.prepare(std::string("SELECT ") + kSaleColumns + kSaleFrom +
                           " WHERE s.pharmacy_id = ? AND s.sold_at BETWEEN ? AND ? "
                           "ORDER BY s.sold_at DESC, s.id LIMIT ? OFFSET ?");
  st.bind(1, ctx.pharmacy_id()).bind(2, from).bind(3, to);
  st.bind(4, static_cast<int64_t>(page.limit)).bind(5, static_cast<int64_t>(page.offset));
  JsonWriter w;
  w.begin_array();
  while (st.step()) write_sale(w, st, items, wanted);
  w.end_array();
  return json_text_answer(w);
}

// A sale line priced from the database, with the batch and medicine it came from.
struct PricedItem {
  std::string inventory_id;
  std::string medicine_id;
  std::string medicine_name;
  long long units_per_item = 1;  // base units in one unit of the default retail package
  // The line is what compute_sale_totals reads: unit price, quantity in packages and line
  // discount.
  SaleLine line;
};

// Rejects 0, negatives and fractions such as 2.5 with 422; 3.0 passes as 3.
long long whole_quantity(const Json& item) {
  const double q = body_quantity(item, "quantity");
  if (q < 1 || std::floor(q) != q)
    throw ApiError(422, "quantity must be a whole number of at least 1");
  return static_cast<long long>(q);
}

// Checks run in order: the item's shape, quantity, discount range, the batch belonging to this
// pharmacy, the batch being active, the batch not being expired, and a default retail package
// existing. The price comes from that package, never from the request.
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
  // Dates compare as text against today's date part, so a batch expiring today can still be sold
  // and one without an expiry date always passes.
  if (!st.is_null(3) && st.text(3) < today) {
    throw ApiError(409, p.medicine_name + ": this batch expired on " + st.text(3));
  }
  auto pack = default_retail_package(ctx.db, ctx.pharmacy_id(), p.medicine_id);
  if (!pack) throw ApiError(422, p.medicine_name + " has no retail price set");
  p.line.unit_price = pack->retail_price;
  // The pack size turns sold packages into base units when stock is lowered.
  p.units_per_item = pack->pack_size;
  return p;
}

// Only a customer of this pharmacy may be named on a sale.
void check_customer(Context& ctx, const std::string& customer_id) {
  auto st = ctx.db.prepare("SELECT 1 FROM pos_customers WHERE id = ? AND pharmacy_id = ?");
  st.bind(1, customer_id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(422, "Unknown customer " + customer_id);
}

// A credit sale bills a retail account of this pharmacy that is open and within its limit,
// counting everything the account owes, a balance from before this system included.
void check_credit(Context& ctx, const std::string& account_id, double total) {
  auto st = ctx.db.prepare(
      "SELECT c.credit_limit, c.is_suspended, b.outstanding FROM wholesale_customers c "
      "JOIN customer_balances b ON b.customer_id = c.id "
      "WHERE c.id = ? AND c.pharmacy_id = ? AND c.customer_type = 'retail'");
  st.bind(1, account_id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(422, "Unknown retail credit customer " + account_id);
  if (st.int64(1) != 0) throw ApiError(409, "This customer's credit account is suspended");
  const double limit = st.real(0), outstanding = st.real(2);
  // A limit of zero or less puts no cap on the account. For example a limit of 100,000 with 95,000
  // owed refuses a sale of 6,000 but accepts 5,000; the 1e-6 allowance keeps rounding in stored
  // amounts from refusing an exact fit.
  if (limit > 0 && outstanding + total > limit + 1e-6) {
    throw ApiError(409, "Exceeds available credit");
  }
}

// Every check comes first (method, items, the pricing of every item, cart discount, customer, then
// cash or credit), so a refused request writes nothing. The counter, the sale row, the ledger
// entry, then the stock movements and item rows follow in that order.
ApiResponse create_sale(Context& ctx) {
  const Json& body = ctx.body;
  const std::string method = body_text(body, "payment_method");
  if (method != "cash" && method != "mobile_money" && method != "retail_credit") {
    throw ApiError(422, "payment_method must be cash, mobile_money or retail_credit");
  }
  auto items_it = body.find("items");
  if (items_it == body.end() || !items_it->is_array() || items_it->empty()) {
    throw ApiError(422, "items must list at least one item");
  }
  const std::string now = now_time_text();
  // Today is the date part of the current time, used for the expiry checks.
  const std::string today = now.substr(0, 10);
  std::vector<PricedItem> items;
  std::vector<SaleLine> lines;
  for (const Json& item : *items_it) {
    items.push_back(price_item(ctx, item, today));
    lines.push_back(items.back().line);
  }
  const double cart_percent = body_number(body, "discount_percent", 0);
  if (cart_percent < 0 || cart_percent > 100) {
    throw ApiError(422, "discount_percent must be between 0 and 100");
  }
  // Totals come from the lines in item order, so line_totals[i] belongs to items[i] when the items
  // are inserted.
  const SaleTotals totals = compute_sale_totals(lines, cart_percent);

  auto customer_id = body_text_or_null(body, "customer_id");
  if (customer_id) check_customer(ctx, *customer_id);
  std::optional<double> cash_received, change_given;
  std::optional<std::string> billed_to;
  if (method == "cash") {
    cash_received = body_number_or_null(body, "cash_received");
    // Cash received is optional; when given it must cover the total within a small rounding
    // allowance, and when absent the change is 0.
    if (cash_received && *cash_received + 1e-9 < totals.total) {
      throw ApiError(422, "Cash received is less than the total");
    }
    change_given = cash_received ? whole_shillings(*cash_received - totals.total) : 0.0;
  } else if (method == "retail_credit") {
    // A credit sale must name the account, which is checked against its limit before anything is
    // written.
    billed_to = body_text(body, "billed_to_customer_id");
    check_credit(ctx, *billed_to, totals.total);
  }

  const std::string sale_id = new_id("sale");
  // The invoice number is drawn only after every check has passed, so a refused sale does not use
  // up a number.
  const std::string invoice = next_invoice_number(ctx.db, ctx.pharmacy_id(), "pos_sale", "POS");
  auto st = ctx.db.prepare(
      "INSERT INTO pos_sales (id, pharmacy_id, invoice_number, cashier_id, customer_id, "
      "walk_in_name, "
      "payment_method, payment_reference, billed_to_customer_id, subtotal, discount_percent, "
      "discount_amount, line_discount_amount, total, cash_received, change_given, sold_at) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, sale_id).bind(2, ctx.pharmacy_id()).bind(3, invoice).bind(4, ctx.actor_id);
  st.bind(5, customer_id).bind(6, body_text_or_null(body, "walk_in_name")).bind(7, method);
  // A payment reference is kept only for mobile money; other methods store NULL even if one was
  // sent.
  st.bind(8,
          method == "mobile_money" ? body_text_or_null(body, "payment_reference") : std::nullopt);
  // The stored cart percent goes through clamp_percent, while the totals were computed from the
  // raw value already checked to lie between 0 and 100.
  st.bind(9, billed_to).bind(10, totals.subtotal).bind(11, clamp_percent(cart_percent));
  st.bind(12, totals.discount_amount).bind(13, totals.line_discount_amount).bind(14, totals.total);
  st.bind(15, cash_received).bind(16, change_given).bind(17, now);
  st.run();
  // Only credit sales post a ledger entry, for the sale total, against the billed account.
  if (billed_to) {
    LedgerService(ctx.db).post({ctx.pharmacy_id(), *billed_to, ledger_kind::kCreditSale, sale_id,
                                totals.total, invoice, now});
  }

  StockService stock(ctx.db);
  auto item_st = ctx.db.prepare(
      "INSERT INTO pos_sale_items (sale_id, inventory_id, medicine_id, medicine_name, quantity, "
      "unit_price, discount_percent, line_total) VALUES (?,?,?,?,?,?,?,?)");
  for (size_t i = 0; i < items.size(); ++i) {
    const PricedItem& p = items[i];
    // Stock drops by packages times pack size in base units; for example 2 packs of 10 tablets
    // lower the batch by 20, and the movement is tied to this sale, which lets the reports trace
    // it.
    stock.apply({ctx.pharmacy_id(), p.inventory_id, -p.line.quantity * p.units_per_item, "sale",
                 "pos_sale", sale_id, ctx.actor_id, now});
    // Resetting lets one prepared insert serve every item.
    item_st.reset();
    item_st.bind(1, sale_id)
        .bind(2, p.inventory_id)
        .bind(3, p.medicine_id)
        .bind(4, p.medicine_name);
    item_st.bind(5, static_cast<int64_t>(p.line.quantity)).bind(6, p.line.unit_price);
    item_st.bind(7, clamp_percent(p.line.discount_percent)).bind(8, totals.line_totals[i]);
    item_st.run();
  }
  // The answer is the sale read back, with its invoice number, cashier name and items.
  return created(load_sale(ctx.db, ctx.pharmacy_id(), sale_id));
}

// The (pharmacy_id, name) key of counters is what the ON CONFLICT clause in next_counter_value
// relies on; the sales_time index serves the window queries of list_sales and the reports.
void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS counters (
  pharmacy_id TEXT NOT NULL, name TEXT NOT NULL, value INTEGER NOT NULL,
  PRIMARY KEY (pharmacy_id, name));
CREATE TABLE IF NOT EXISTS pos_sales (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, invoice_number TEXT NOT NULL,
  cashier_id TEXT, customer_id TEXT, walk_in_name TEXT, payment_method TEXT NOT NULL,
  payment_reference TEXT, billed_to_customer_id TEXT, subtotal REAL NOT NULL,
  discount_percent REAL NOT NULL DEFAULT 0, discount_amount REAL NOT NULL,
  line_discount_amount REAL NOT NULL DEFAULT 0, total REAL NOT NULL, cash_received REAL,
  change_given REAL, sold_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS sales_time ON pos_sales(pharmacy_id, sold_at);
CREATE INDEX IF NOT EXISTS sales_billed_to ON pos_sales(billed_to_customer_id);
CREATE TABLE IF NOT EXISTS pos_sale_items (
  id INTEGER PRIMARY KEY, sale_id TEXT NOT NULL REFERENCES pos_sales(id), inventory_id TEXT NOT NULL,
  medicine_id TEXT NOT NULL, medicine_name TEXT NOT NULL, quantity INTEGER NOT NULL,
  unit_price REAL NOT NULL, discount_percent REAL NOT NULL DEFAULT 0, line_total REAL NOT NULL);
CREATE INDEX IF NOT EXISTS sale_items_sale ON pos_sale_items(sale_id);
)sql");
}


// The pharmacy's days (90 by default) of counter sales, each lowering its batches through the
// stock service; a few are billed to a retail credit account and post to the ledger.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  auto sale = s.conn.prepare(
      "INSERT INTO pos_sales (id, pharmacy_id, invoice_number, cashier_id, customer_id, "
      "walk_in_name, "
      "payment_method, payment_reference, billed_to_customer_id, subtotal, discount_percent, "
      "discount_amount, line_discount_amount, total, cash_received, change_given, sold_at) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  auto item = s.conn.prepare(
      "INSERT INTO pos_sale_items (sale_id, inventory_id, medicine_id, medicine_name, quantity, "
      "unit_price, discount_percent, line_total) VALUES (?,?,?,?,?,?,?,?)");
  auto& rng = s.rng;
  auto& batches = s.pharmacy.batches;
  const auto& customers = s.pharmacy.pos_customers;
  const auto& credit_accounts = s.pharmacy.credit_accounts;
  long long number = 0;
  for (long long day = p.days - 1; day >= 0; --day) {
    // Rounds each earlier day down to its start: t - t % kDay is the start of the kDay-long day
    // holding t.
    const long long day_start = (s.now - day * kDay) - (s.now - day * kDay) % kDay;
    std::vector<long long> times;
    const long long count = rng.range(p.sales_low, p.sales_high);
    for (long long i = 0; i < count; ++i) {
      const long long t = day_start + 5 * 3600 + rng.range(0, 13 * 3600);  // 08:00-21:00 EAT
      // Times after now are dropped, so today's sales stop at the present.
      if (t < s.now) times.push_back(t);
    }
    // Sorted so sale numbers rise with sale time.
    std::sort(times.begin(), times.end());
    for (long long t : times) {
      const std::string when = demo_time(t);
      std::vector<SaleLine> lines;
      std::vector<const DemoBatch*> picked;
      const long long wanted = rng.range(1, 3);
      // Up to twelve random batch draws fill one to three lines; a draw is skipped when the batch
      // has no price, too few units for the packs, is expired on the sale day or is already on
      // this sale.
      for (int tries = 0; tries < 12 && static_cast<long long>(picked.size()) < wanted; ++tries) {
        DemoBatch& b = batches[static_cast<size_t>(
            rng.range(0, static_cast<long long>(batches.size()) - 1))];
        const long long qty = rng.range(1, 3);  // packs
        if (b.unit_price <= 0 || b.quantity < qty * b.pack_size || b.expiry < when.substr(0, 10))
          continue;
        if (std::find(picked.begin(), picked.end(), &b) != picked.end()) continue;
        // The local batch quantity drops at once so later draws see what is left, in step with the
        // stock movement written below.
        b.quantity -= qty * b.pack_size;
        picked.push_back(&b);
        lines.push_back({b.unit_price, qty, rng.chance(8) ? 10.0 : 0.0});
      }
      // A sale that found no batch is not written and uses no number.
      if (picked.empty()) continue;
      const double cart_percent = rng.chance(5) ? 5.0 : 0.0;
      const SaleTotals totals = compute_sale_totals(lines, cart_percent);
      // Rolls up to 68 pay cash, up to 95 mobile money and the rest retail credit, with mobile
      // money taking that rest when the pharmacy has no credit accounts.
      const long long method_roll = rng.range(1, 100);
      const std::string method = method_roll <= 68                              ? "cash"
                                 : method_roll <= 95 || credit_accounts.empty() ? "mobile_money"
                                                                                : "retail_credit";
      const std::string id = std::string("sale_") + p.code + numbered("_", ++number, 6);
      const std::string invoice = std::string("POS-") + p.code + numbered("-", number, 6);
      // The main branch spreads sales over the first three users; other branches use the first.
      const std::string cashier = p.is_main_branch()
                                      ? s.user_ids[static_cast<size_t>(rng.range(0, 2))]
                                      : s.user_ids[0];
      sale.bind(1, id).bind(2, p.id).bind(3, invoice);
      sale.bind(4, cashier);
      if (rng.chance(25))
        sale.bind(5, rng.pick(customers));
      else
        sale.bind_null(5);
      sale.bind_null(6).bind(7, method);
      if (method == "mobile_money")
        sale.bind(8, "MP" + numbered("", rng.range(1000000, 9999999), 7));
      else
        sale.bind_null(8);
      const std::string billed_to = method == "retail_credit" ? rng.pick(credit_accounts) : "";
      if (!billed_to.empty())
        sale.bind(9, billed_to);
      else
        sale.bind_null(9);
      sale.bind(10, totals.subtotal).bind(11, cart_percent).bind(12, totals.discount_amount);
      sale.bind(13, totals.line_discount_amount).bind(14, totals.total);
      if (method == "cash") {
        // Cash handed over is the total rounded up to the next thousand; for example 12,350 gives
        // 13,000 and change of 650.
        const double received = std::ceil(totals.total / 1000) * 1000;
        sale.bind(15, received).bind(16, received - totals.total);
      } else {
        sale.bind_null(15).bind_null(16);
      }
      sale.bind(17, when);
      run_and_reset(sale);
      if (!billed_to.empty()) {
        s.ledger.post(
            {p.id, billed_to, ledger_kind::kCreditSale, id, totals.total, invoice, when});
      }
      for (size_t i = 0; i < picked.size(); ++i) {
        s.stock.apply({p.id, picked[i]->id, -lines[i].quantity * picked[i]->pack_size, "sale",
                       "pos_sale", id, cashier, when});
        item.bind(1, id)
            .bind(2, picked[i]->id)
            .bind(3, picked[i]->medicine_id)
            .bind(4, picked[i]->name);
        item.bind(5, static_cast<int64_t>(lines[i].quantity)).bind(6, lines[i].unit_price);
        item.bind(7, lines[i].discount_percent).bind(8, totals.line_totals[i]);
        run_and_reset(item);
      }
    }
  }
  // The last number goes to set_counter under the pos_sale name that create_sale bumps, so later
  // invoices follow the seeded ones.
  set_counter(s.conn, p.id, "pos_sale", number);
}

// Listing and reading need membership; recording a sale needs pos_sales.
void register_routes(Router& r) {
  const Gate sell = Gate::any_of({"pos_sales"});
  r.get("/pharmacies/{id}/pos/sales", Gate::member(), list_sales);
  r.post("/pharmacies/{id}/pos/sales", sell, create_sale);
  r.get("/pharmacies/{id}/pos/sales/{sale_id}", Gate::member(),
        [](Context& c) { return ok(load_sale(c.db, c.pharmacy_id(), c.param("sale_id"))); });
}

}  // namespace

// Sales bring a schema, demo seeding and routes; the second slot is left null.
Area sales_area() {
  return {"sales", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
