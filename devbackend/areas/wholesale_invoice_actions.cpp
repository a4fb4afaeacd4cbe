// The writes on an issued wholesale invoice: a payment (money, or a "credit" settlement that
// leaves the debt on the customer's account), a void, and goods coming back. An invoice that
// becomes paid releases its goods from stock once and, when the customer is itself a pharmacy
// on the platform, announces the delivery to it as a pending receiving note.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/receiving.h"
#include "devbackend/areas/wholesale_invoices.h"
#include "devbackend/crypto.h"
#include "devbackend/field_edits.h"
#include "devbackend/ledger.h"
#include "devbackend/stock.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

using wholesale_invoice::kCent;

// The method that settles an invoice on the customer's account instead of with money.
constexpr const char* kCreditMethod = "credit";

std::string number_of(const Json& invoice) {
  return invoice["invoice_number"].get<std::string>();
}

void require_not_cancelled(const Json& invoice) {
  if (invoice["status"] == "cancelled") {
    throw ApiError(409, "Invoice " + number_of(invoice) + " is cancelled");
  }
}

std::string today() {
  return now_time_text().substr(0, 10);
}

// A line's goods as they left stock: which batch, how many base units.
struct Released {
  long long item_id;
  std::string inventory_id;
  long long units;
};

std::vector<Released> releases_of(db::Connection& conn, const std::string& invoice_id) {
  auto st = conn.prepare(
      "SELECT item_id, inventory_id, units FROM wholesale_invoice_releases "
      "WHERE invoice_id = ? ORDER BY id");
  st.bind(1, invoice_id);
  std::vector<Released> rows;
  while (st.step()) rows.push_back({st.int64(0), st.text(1), st.int64(2)});
  return rows;
}

// What one unit of a line brings in after its own and the invoice's discount.
double net_unit_price(const Json& item, const Json& invoice) {
  return item["unit_price"].get<double>() * (1 - item["discount_percent"].get<double>() / 100) *
         (1 - invoice["discount_percent"].get<double>() / 100);
}

// The delivery as a pending note at the buying pharmacy, with each batch the goods left from,
// so that its staff check it off and stock it in as any delivery. Once per invoice.
void announce_to_buyer(Context& ctx, const Json& invoice) {
  const std::string invoice_id = invoice["id"].get<std::string>();
  auto st = ctx.db.prepare(
      "SELECT c.buyer_pharmacy_id FROM wholesale_invoices i "
      "JOIN wholesale_customers c ON c.id = i.customer_id "
      "JOIN pharmacies p ON p.id = c.buyer_pharmacy_id "
      "WHERE i.id = ? AND i.buyer_grn_id IS NULL");
  st.bind(1, invoice_id);
  if (!st.step()) return;
  const std::string buyer = st.text(0);
  std::map<long long, const Json*> items;
  for (const Json& item : invoice["items"]) items[std::stoll(item["id"].get<std::string>())] = &item;
  auto batch = ctx.db.prepare("SELECT batch_number, expiry_date FROM inventory WHERE id = ?");
  Json lines = Json::array();
  for (const Released& r : releases_of(ctx.db, invoice_id)) {
    const Json& item = *items.at(r.item_id);
    const long long per_item = std::max<long long>(1, r.units / item["quantity"].get<long long>());
    batch.reset();
    batch.bind(1, r.inventory_id);
    batch.step();
    lines.push_back({{"medicine_id", item["medicine_id"]},
                     {"medicine_name", item["medicine_name"]},
                     {"quantity_ordered", r.units},
                     {"quantity_received", r.units},
                     {"unit_cost", std::round(net_unit_price(item, invoice) / per_item * 100) / 100},
                     {"batch_number", batch.text(0)},
                     {"expiry_date", text_or_null(batch, 1)}});
  }
  if (lines.empty()) return;
  const std::string grn_id = receiving::create_pending_note(
      ctx.db, buyer,
      {{"invoice_number", number_of(invoice)}, {"received_date", today()}, {"items", lines}},
      ctx.actor_id);
  auto mark = ctx.db.prepare("UPDATE wholesale_invoices SET buyer_grn_id = ? WHERE id = ?");
  mark.bind(1, grn_id).bind(2, invoice_id);
  mark.run();
}

ApiResponse record_payment(Context& ctx) {
  const std::string invoice_id = ctx.param("invoice_id");
  const Json invoice = load_wholesale_invoice(ctx, invoice_id);
  require_not_cancelled(invoice);
  const double amount = body_number(ctx.body, "amount");
  if (!(amount > 0)) throw ApiError(422, "amount must be above 0");
  const double balance = invoice["balance"].get<double>();
  if (amount > balance + kCent) {
    throw ApiError(422, "The payment is more than the invoice's balance");
  }
  const std::string method = trimmed(body_text_or_null(ctx.body, "method").value_or("cash"));
  if (method.empty()) throw ApiError(422, "method must not be blank");
  const std::string customer_id = invoice["customer_id"].get<std::string>();
  if (method == kCreditMethod) {
    auto st = ctx.db.prepare("SELECT is_suspended FROM wholesale_customers WHERE id = ?");
    st.bind(1, customer_id);
    if (st.step() && st.int64(0) != 0) {
      throw ApiError(409, "This customer's credit account is suspended");
    }
  }
  const auto reference = body_text_or_null(ctx.body, "reference");
  const auto notes = body_text_or_null(ctx.body, "notes");
  const std::string id = new_id("wpay");
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_payments (id, pharmacy_id, invoice_id, customer_id, amount, method, "
      "reference, notes, paid_at, recorded_by) VALUES (?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, invoice_id).bind(4, customer_id);
  st.bind(5, amount).bind(6, method).bind(7, reference).bind(8, notes).bind(9, now);
  st.bind(10, ctx.actor_id);
  st.run();
  // A credit settlement closes the invoice but receives no money: the debt stays on the
  // customer's running balance, so nothing is credited on the ledger.
  if (method != kCreditMethod) {
    LedgerService(ctx.db).post({ctx.pharmacy_id(), customer_id, ledger_kind::kPayment, id,
                                -amount, reference.value_or(method), now});
  }
  if (amount + kCent >= balance) wholesale_invoice_paid(ctx, invoice_id);
  return created(load_wholesale_invoice(ctx, invoice_id));
}

// A void reverses the invoice's charge on the ledger and keeps the invoice, marked cancelled,
// with an audit record of who voided it. Money already received or goods already gone have to
// be undone first (a return), so a void never leaves them unaccounted.
ApiResponse cancel_invoice(Context& ctx) {
  const std::string invoice_id = ctx.param("invoice_id");
  const Json invoice = load_wholesale_invoice(ctx, invoice_id);
  if (invoice["status"] == "cancelled") {
    throw ApiError(409, "Invoice " + number_of(invoice) + " is already voided");
  }
  if (!invoice["payments"].empty()) {
    throw ApiError(409, "Invoice " + number_of(invoice) +
                            " has payments recorded against it and cannot be voided");
  }
  if (!invoice["stock_released_at"].is_null()) {
    throw ApiError(409, "The goods of invoice " + number_of(invoice) +
                            " have left stock: record a return instead");
  }
  const std::string now = now_time_text();
  LedgerService(ctx.db).post_void(ledger_kind::kInvoice, invoice_id, now);
  auto st = ctx.db.prepare("UPDATE wholesale_invoices SET cancelled_at = ? WHERE id = ?");
  st.bind(1, now).bind(2, invoice_id);
  st.run();
  auto audit = ctx.db.prepare(
      "INSERT INTO wholesale_invoice_audit (pharmacy_id, invoice_id, action, detail, actor_id, "
      "at) VALUES (?,?,'void',?,?,?)");
  audit.bind(1, ctx.pharmacy_id()).bind(2, invoice_id);
  audit.bind(3, "Voided " + number_of(invoice) + " of TZS " +
                    std::to_string(std::llround(invoice["amount"].get<double>())));
  audit.bind(4, ctx.actor_id).bind(5, now);
  audit.run();
  return ok(load_wholesale_invoice(ctx, invoice_id));
}

const std::vector<std::string>& reason_tags() {
  static const std::vector<std::string> tags = {
      "wrong_medicine", "wrong_quantity",   "wrong_strength",   "missing_batch",
      "near_expiry",    "damaged",          "incorrect_pricing"};
  return tags;
}

// One line of a return, checked against what is still returnable on the invoice.
struct ReturnLine {
  const Json* item;
  long long quantity;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
};

std::string item_id_of(const Json& line) {
  for (const char* key : {"invoice_item_id", "item_id"}) {
    auto it = line.find(key);
    if (it == line.end() || it->is_null()) continue;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
  }
  throw ApiError(422, "Each returned line needs its invoice_item_id");
}

std::vector<ReturnLine> read_return_lines(const Json& invoice, const Json& body) {
  auto items = body.find("items");
  if (items == body.end() || !items->is_array() || items->empty()) {
    throw ApiError(422, "Enter a quantity to return on at least one line");
  }
  std::map<std::string, long long> asked;  // by line, over the whole request
  std::vector<ReturnLine> lines;
  for (const Json& line : *items) {
    if (!line.is_object()) throw ApiError(422, "Each returned line must be an object");
    const std::string item_id = item_id_of(line);
    const Json* item = nullptr;
    for (const Json& it : invoice["items"]) {
      if (it["id"] == item_id) item = &it;
    }
    if (!item) throw ApiError(422, "Line " + item_id + " is not on this invoice");
    const double qty = body_quantity(line, "quantity");
    if (qty < 1 || std::floor(qty) != qty) {
      throw ApiError(422, "quantity must be a whole number of at least 1");
    }
    const long long left =
        item->at("quantity").get<long long>() - item->at("quantity_returned").get<long long>();
    asked[item_id] += static_cast<long long>(qty);
    if (asked[item_id] > left) {
      throw ApiError(409, "Only " + std::to_string(left) + " of " +
                              item->at("medicine_name").get<std::string>() +
                              " can still be returned");
    }
    auto expiry = body_text_or_null(line, "expiry_date");
    if (expiry && !trimmed(*expiry).empty() && !is_calendar_date(trimmed(*expiry))) {
      throw ApiError(422, "expiry_date must be a date (YYYY-MM-DD)");
    }
    auto batch = body_text_or_null(line, "batch_number");
    lines.push_back({item, static_cast<long long>(qty),
                     batch && !trimmed(*batch).empty() ? std::optional(trimmed(*batch))
                                                       : std::nullopt,
                     expiry && !trimmed(*expiry).empty() ? std::optional(trimmed(*expiry))
                                                         : std::nullopt});
  }
  return lines;
}

// The batch the returned goods go back into: the one named by its number (made again, empty,
// with the given expiry when it no longer exists), else the first the line left from.
std::string batch_for_return(Context& ctx, const std::string& invoice_id, const ReturnLine& line,
                             long long item_id) {
  const std::string medicine_id = line.item->at("medicine_id").get<std::string>();
  std::optional<std::string> left_from;
  for (const Released& r : releases_of(ctx.db, invoice_id)) {
    if (r.item_id == item_id && !left_from) left_from = r.inventory_id;
  }
  if (!line.batch_number) {
    if (!left_from) throw ApiError(409, "Name the batch the goods go back into");
    return *left_from;
  }
  auto find = ctx.db.prepare(
      "SELECT id FROM inventory WHERE pharmacy_id = ? AND medicine_id = ? AND batch_number = ? "
      "ORDER BY is_active DESC, received_at DESC LIMIT 1");
  find.bind(1, ctx.pharmacy_id()).bind(2, medicine_id).bind(3, *line.batch_number);
  if (find.step()) return find.text(0);
  std::optional<double> buying_price;
  if (left_from) {
    auto price = ctx.db.prepare("SELECT buying_price FROM inventory WHERE id = ?");
    price.bind(1, *left_from);
    if (price.step() && !price.is_null(0)) buying_price = price.real(0);
  }
  const std::string id = new_id("inv");
  auto make = ctx.db.prepare(
      "INSERT INTO inventory (id, pharmacy_id, medicine_id, batch_number, quantity, expiry_date, "
      "buying_price, received_at) VALUES (?,?,?,?,0,?,?,?)");
  make.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, medicine_id).bind(4, *line.batch_number);
  make.bind(5, line.expiry_date).bind(6, buying_price).bind(7, now_time_text());
  make.run();
  return id;
}

// Goods back from the customer: into stock through the stock road, their value credited to
// the customer on the ledger, the returned quantity kept on each line. The invoice's own
// amount and lines stay as issued.
}  // namespace

ApiResponse wholesale_invoice::record_return(Context& ctx) {
  const std::string invoice_id = ctx.param("invoice_id");
  const Json invoice = load_wholesale_invoice(ctx, invoice_id);
  require_not_cancelled(invoice);
  if (invoice["stock_released_at"].is_null()) {
    throw ApiError(409, "The goods of invoice " + number_of(invoice) +
                            " have not left stock: there is nothing to return");
  }
  const std::string reason = trimmed(body_text_or_null(ctx.body, "reason").value_or(""));
  if (reason.size() < 3) throw ApiError(422, "Add a short reason for this return");
  auto tag = body_text_or_null(ctx.body, "reason_tag");
  if (tag && trimmed(*tag).empty()) tag.reset();
  if (tag && std::find(reason_tags().begin(), reason_tags().end(), *tag) == reason_tags().end()) {
    throw ApiError(422, "reason_tag is not a known return reason");
  }
  const std::vector<ReturnLine> lines = read_return_lines(invoice, ctx.body);

  const std::string id = new_id("wret");
  const std::string now = now_time_text();
  StockService stock(ctx.db);
  auto item_row = ctx.db.prepare(
      "INSERT INTO wholesale_return_items (return_id, item_id, quantity, batch_number, "
      "expiry_date, inventory_id) VALUES (?,?,?,?,?,?)");
  auto returned = ctx.db.prepare(
      "UPDATE wholesale_invoice_items SET quantity_returned = quantity_returned + ? WHERE id = ?");
  auto units_of = ctx.db.prepare("SELECT units_per_item FROM wholesale_invoice_items WHERE id = ?");
  double refund = 0;
  for (const ReturnLine& line : lines) {
    const long long item_id = std::stoll(line.item->at("id").get<std::string>());
    refund += net_unit_price(*line.item, invoice) * static_cast<double>(line.quantity);
    // A line typed by hand (no medicine) never left stock, so only its value comes back.
    std::optional<std::string> batch;
    if (!line.item->at("medicine_id").is_null()) {
      batch = batch_for_return(ctx, invoice_id, line, item_id);
      units_of.reset();
      units_of.bind(1, static_cast<int64_t>(item_id));
      units_of.step();
      stock.apply({ctx.pharmacy_id(), *batch, line.quantity * units_of.int64(0), "return",
                   "wholesale_return", id, ctx.actor_id, now});
    }
    item_row.reset();
    item_row.bind(1, id).bind(2, static_cast<int64_t>(item_id));
    item_row.bind(3, static_cast<int64_t>(line.quantity)).bind(4, line.batch_number);
    item_row.bind(5, line.expiry_date).bind(6, batch.value_or(""));
    item_row.run();
    returned.reset();
    returned.bind(1, static_cast<int64_t>(line.quantity)).bind(2, static_cast<int64_t>(item_id));
    returned.run();
  }
  refund = std::round(refund * 100) / 100;
  const std::string customer_id = invoice["customer_id"].get<std::string>();
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_returns (id, pharmacy_id, invoice_id, customer_id, reason, "
      "reason_tag, refund_amount, created_at, created_by) VALUES (?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, invoice_id).bind(4, customer_id);
  st.bind(5, reason).bind(6, tag).bind(7, refund).bind(8, now).bind(9, ctx.actor_id);
  st.run();
  LedgerService(ctx.db).post({ctx.pharmacy_id(), customer_id, ledger_kind::kReturn, id, -refund,
                              "Return on " + number_of(invoice), now});
  return created(load_wholesale_invoice(ctx, invoice_id));
}

namespace {

// Takes `units` of the medicine from its batches, earliest expiry first as the counter sells,
// skipping expired and inactive ones; refuses when they hold too little.
void take_first_expiring(Context& ctx, StockService& stock, const std::string& invoice_id,
                         long long item_id, const std::string& medicine_id,
                         const std::string& name, long long units, const std::string& now,
                         db::Statement& record) {
  auto st = ctx.db.prepare(
      "SELECT id, quantity FROM inventory WHERE pharmacy_id = ? AND medicine_id = ? "
      "AND is_active = 1 AND quantity > 0 AND (expiry_date IS NULL OR expiry_date >= ?) "
      "ORDER BY expiry_date IS NULL, expiry_date, received_at, id");
  st.bind(1, ctx.pharmacy_id()).bind(2, medicine_id).bind(3, now.substr(0, 10));
  std::vector<std::pair<std::string, long long>> batches;
  long long available = 0;
  while (st.step()) {
    batches.emplace_back(st.text(0), st.int64(1));
    available += st.int64(1);
  }
  if (available < units) {
    throw ApiError(409, "Not enough stock of " + name + " to release: " +
                            std::to_string(available) + " units in stock, " +
                            std::to_string(units) + " on the invoice");
  }
  for (const auto& [batch, quantity] : batches) {
    if (units <= 0) break;
    const long long take = std::min(units, quantity);
    stock.apply({ctx.pharmacy_id(), batch, -take, "wholesale", "wholesale_invoice", invoice_id,
                 ctx.actor_id, now});
    record.reset();
    record.bind(1, invoice_id).bind(2, static_cast<int64_t>(item_id)).bind(3, batch);
    record.bind(4, static_cast<int64_t>(take));
    record.run();
    units -= take;
  }
}

}  // namespace

void release_wholesale_invoice_stock(Context& ctx, const std::string& invoice_id,
                                     const std::string& now) {
  auto invoice = ctx.db.prepare(
      "SELECT stock_released_at FROM wholesale_invoices WHERE id = ? AND pharmacy_id = ?");
  invoice.bind(1, invoice_id).bind(2, ctx.pharmacy_id());
  if (!invoice.step()) throw ApiError(404, "Invoice not found");
  if (!invoice.is_null(0)) return;
  StockService stock(ctx.db);
  auto record = ctx.db.prepare(
      "INSERT INTO wholesale_invoice_releases (invoice_id, item_id, inventory_id, units) "
      "VALUES (?,?,?,?)");
  // Lines typed by hand name no medicine: nothing of them is in stock.
  auto lines = ctx.db.prepare(
      "SELECT id, medicine_id, description, quantity * units_per_item, inventory_id "
      "FROM wholesale_invoice_items WHERE invoice_id = ? AND medicine_id IS NOT NULL ORDER BY id");
  lines.bind(1, invoice_id);
  while (lines.step()) {
    const long long item_id = lines.int64(0), units = lines.int64(3);
    if (lines.is_null(4)) {
      take_first_expiring(ctx, stock, invoice_id, item_id, lines.text(1), lines.text(2), units,
                          now, record);
      continue;
    }
    stock.apply({ctx.pharmacy_id(), lines.text(4), -units, "wholesale", "wholesale_invoice",
                 invoice_id, ctx.actor_id, now});
    record.reset();
    record.bind(1, invoice_id).bind(2, static_cast<int64_t>(item_id)).bind(3, lines.text(4));
    record.bind(4, static_cast<int64_t>(units));
    record.run();
  }
  auto mark = ctx.db.prepare("UPDATE wholesale_invoices SET stock_released_at = ? WHERE id = ?");
  mark.bind(1, now).bind(2, invoice_id);
  mark.run();
}

void wholesale_invoice_paid(Context& ctx, const std::string& invoice_id) {
  release_wholesale_invoice_stock(ctx, invoice_id, now_time_text());
  announce_to_buyer(ctx, load_wholesale_invoice(ctx, invoice_id));
}

namespace wholesale_invoice {

void register_action_routes(Router& r) {
  const Gate finance = Gate::any_of({"financial_management"});
  const std::string invoice = "/pharmacies/{id}/wholesale/invoices/{invoice_id}";
  r.post(invoice + "/payment", finance, record_payment);
  // The older plural path some callers still use.
  r.post(invoice + "/payments", finance, record_payment);
  r.post(invoice + "/cancel", finance, cancel_invoice);
  r.post(invoice + "/returns", finance, record_return);
}

}  // namespace wholesale_invoice
}  // namespace zelnar::backend
