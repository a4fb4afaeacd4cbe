/*
 * Keeps the orders that customers place through the consumer app: their tables, the member routes
 * that list, read and move orders through statuses, demo rows for a seeded pharmacy, and
 * place_online_order for the consumer side. Every read selects kOrderColumns, turns each row into
 * JSON with order_row, and then attach_items fills in the items of all listed orders with one
 * joined query, matched by order id. A status change rewrites the order row and adds an
 * order_events row with the same time. Placing an order prices each line from the pharmacy's
 * online packs, checks its unexpired stock, numbers the order from the pharmacy's "online_order"
 * counter, logs an event and notifies the pharmacy.
 */
#include "devbackend/areas/orders.h"

#include <algorithm>
#include <map>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/feed.h"
#include "devbackend/areas/sales.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

// The seed walks this list by index, so its first eleven orders take one status each, in this
// order.
const std::vector<std::string>& order_statuses() {
  static const std::vector<std::string> statuses = {"pending_prescription",
                                                    "awaiting_payment",
                                                    "payment_submitted",
                                                    "payment_rejected",
                                                    "order_confirmed",
                                                    "preparing",
                                                    "ready_for_pickup",
                                                    "out_for_delivery",
                                                    "delivered",
                                                    "cancelled",
                                                    "prescription_rejected"};
  return statuses;
}

// These literals must match the strings in order_statuses exactly, or report queries that use them
// will silently miss orders.
const char* pending_status_sql() {
  return "('pending_prescription', 'awaiting_payment', 'payment_submitted', 'payment_rejected')";
}

const char* cancelled_status_sql() {
  return "('cancelled', 'prescription_rejected')";
}

// A linear search over the eleven statuses. It is used to refuse any status a caller sends that is
// not on the list.
bool is_order_status(const std::string& status) {
  const auto& all = order_statuses();
  return std::find(all.begin(), all.end(), status) != all.end();
}

namespace {

// The positions here are the ones order_row reads, 0 to 15, so a new column must be added in both
// places at the same index.
const char* const kOrderColumns =
    "o.id, o.pharmacy_id, o.order_number, o.customer_id, o.customer_name, o.customer_phone, "
    "o.status, o.delivery_method, o.delivery_address, o.subtotal, o.delivery_fee, o.total, "
    "o.payment_method, o.created_at, o.updated_at, o.delivered_at";

// The items start empty and are filled by attach_items. The money fields are read as reals, and
// the nullable text columns become JSON null.
Json order_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"pharmacy_id", st.text(1)},
          {"order_number", st.text(2)},
          {"customer_id", st.text(3)},
          {"customer_name", st.text(4)},
          {"customer_phone", text_or_null(st, 5)},
          {"status", st.text(6)},
          {"delivery_method", st.text(7)},
          {"delivery_address", text_or_null(st, 8)},
          {"subtotal", st.real(9)},
          {"delivery_fee", st.real(10)},
          {"total", st.real(11)},
          {"payment_method", text_or_null(st, 12)},
          {"created_at", st.text(13)},
          {"updated_at", st.text(14)},
          {"delivered_at", text_or_null(st, 15)},
          {"items", Json::array()}};
}

// Attaches the items of every listed order with one query.
void attach_items(db::Connection& conn, Json& orders, const std::string& where,
                  const std::string& bound) {
  // The map holds pointers into the elements of orders. They stay valid because nothing is added
  // to or removed from that array while they are in use. The where clause may match more orders
  // than were listed: list_orders filters by the whole pharmacy. Items of unlisted orders are
  // skipped by the find below. ORDER BY i.id keeps each order's items in the order they were
  // inserted.
  std::map<std::string, Json*> by_id;
  for (Json& o : orders) by_id[o["id"].get<std::string>()] = &o;
  auto st = conn.prepare(
      "SELECT i.order_id, i.medicine_id, i.medicine_name, i.quantity, i.unit_price FROM "
      "order_items i "
      "JOIN orders o ON o.id = i.order_id WHERE " +
      where + " ORDER BY i.id");
  st.bind(1, bound);
  while (st.step()) {
    auto it = by_id.find(st.text(0));
    if (it == by_id.end()) continue;
    (*it->second)["items"].push_back({{"medicine_id", st.text(1)},
                                      {"medicine_name", st.text(2)},
                                      {"quantity", st.int64(3)},
                                      {"unit_price", st.real(4)}});
  }
}

// The optional status filter is bound to ?2. When it is absent, ?2 IS NULL holds and every status
// is listed; an unknown status gives an empty list. paginate runs before attach_items, so only the
// orders on the page receive items.
ApiResponse list_orders(Context& ctx) {
  auto status = ctx.query_text("status");
  auto st =
      ctx.db.prepare(std::string("SELECT ") + kOrderColumns +
                     " FROM orders o WHERE o.pharmacy_id = ?1 AND (?2 IS NULL OR o.status = ?2) "
                     "ORDER BY o.created_at DESC, o.id");
  st.bind(1, ctx.pharmacy_id()).bind(2, status);
  Json rows = Json::array();
  while (st.step()) rows.push_back(order_row(st));
  rows = paginate(ctx, rows);
  attach_items(ctx.db, rows, "o.pharmacy_id = ?", ctx.pharmacy_id());
  return ok(rows);
}

// The order with its items; 404 when there is none.
Json order_with_items(db::Connection& conn, const std::string& order_id) {
  auto st = conn.prepare(std::string("SELECT ") + kOrderColumns + " FROM orders o WHERE o.id = ?");
  st.bind(1, order_id);
  if (!st.step()) throw ApiError(404, "Order not found");
  Json list = Json::array({order_row(st)});
  attach_items(conn, list, "o.id = ?", order_id);
  return list[0];
}

// An order outside a pharmacy path: the caller must belong to the order's pharmacy.
Json load_order(Context& ctx, const std::vector<std::string>& permissions) {
  // A caller who is not a member of the order's pharmacy gets the same 404 as for an order that
  // does not exist.
  Json order = order_with_items(ctx.db, ctx.param("order_id"));
  auto m = load_membership(ctx.db, order["pharmacy_id"], ctx.user_id);
  if (!m) throw ApiError(404, "Order not found");
  if (!m->has_any(permissions)) throw ApiError(403, "Missing permission to change orders");
  return order;
}

ApiResponse get_order(Context& ctx) {
  return ok(load_order(ctx, {}));
}

// The caller needs pos_sales or inventory_edit. Any listed status is accepted whatever the current
// one is, because no transition order is enforced. delivered_at is stamped only when the new
// status is "delivered" and otherwise keeps its old value. The note is optional and may be null in
// the event row. The answer reloads the order so that it reflects the update.
ApiResponse set_order_status(Context& ctx) {
  Json order = load_order(ctx, {"pos_sales", "inventory_edit"});
  const std::string status = body_text(ctx.body, "status");
  if (!is_order_status(status)) throw ApiError(422, "Unknown order status " + status);
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "UPDATE orders SET status = ?, updated_at = ?, "
      "delivered_at = CASE WHEN ? = 'delivered' THEN ? ELSE delivered_at END WHERE id = ?");
  // The status and the time are each bound twice, because every ? is a separate positional
  // parameter.
  st.bind(1, status).bind(2, now).bind(3, status).bind(4, now).bind(5, ctx.param("order_id"));
  st.run();
  auto ev = ctx.db.prepare(
      "INSERT INTO order_events (order_id, status, user_id, note, created_at) VALUES (?,?,?,?,?)");
  ev.bind(1, ctx.param("order_id")).bind(2, status).bind(3, ctx.actor_id);
  ev.bind(4, body_text_or_null(ctx.body, "note")).bind(5, now);
  ev.run();
  return ok(load_order(ctx, {}));
}

// order_events has no foreign key. Its user_id is left null by orders placed from the consumer
// app.
void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS orders (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, order_number TEXT NOT NULL,
  customer_id TEXT NOT NULL, customer_name TEXT NOT NULL, customer_phone TEXT,
  status TEXT NOT NULL, delivery_method TEXT NOT NULL, delivery_address TEXT,
  subtotal REAL NOT NULL, delivery_fee REAL NOT NULL DEFAULT 0, total REAL NOT NULL,
  payment_method TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, delivered_at TEXT);
CREATE INDEX IF NOT EXISTS orders_time ON orders(pharmacy_id, created_at);
CREATE TABLE IF NOT EXISTS order_items (
  id INTEGER PRIMARY KEY, order_id TEXT NOT NULL REFERENCES orders(id), medicine_id TEXT NOT NULL,
  medicine_name TEXT NOT NULL, quantity INTEGER NOT NULL, unit_price REAL NOT NULL);
CREATE INDEX IF NOT EXISTS order_items_order ON order_items(order_id);
CREATE TABLE IF NOT EXISTS order_events (
  id INTEGER PRIMARY KEY, order_id TEXT NOT NULL, status TEXT NOT NULL, user_id TEXT,
  note TEXT, created_at TEXT NOT NULL);
)sql");
}


// 90 days of online orders in every status: older ones have mostly finished, recent ones are
// still moving.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  // Each order's age is a whole number of hours from 0 to 2136 plus up to 3599 seconds, so at most
  // about 89 days. After the first eleven orders, one older than five days is delivered 85% of the
  // time. The rest of those are cancelled 70% of the time, else prescription_rejected. Recent
  // orders take any status at random.
  static const std::vector<std::string> names = {
      "Winfrida Swai", "Ibrahim Kombo",  "Lucy Minja",   "Khamis Salum",
      "Agnes Mushi",   "Godfrey Tarimo", "Saida Bakari", "Frank Mallya",
      "Jane Massawe",  "Abdul Rashidi",  "Elia Laizer",  "Tatu Omari"};
  auto order = s.conn.prepare(
      "INSERT INTO orders (id, pharmacy_id, order_number, customer_id, customer_name, "
      "customer_phone, "
      "status, delivery_method, delivery_address, subtotal, delivery_fee, total, payment_method, "
      "created_at, updated_at, delivered_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  auto item = s.conn.prepare(
      "INSERT INTO order_items (order_id, medicine_id, medicine_name, quantity, unit_price) "
      "VALUES (?,?,?,?,?)");
  auto& rng = s.rng;
  const auto& statuses = order_statuses();
  for (int i = 0; i < p.orders; ++i) {
    const long long age = rng.range(0, 89 * 24) * 3600 + rng.range(0, 3599);
    std::string status;
    if (i < static_cast<int>(statuses.size())) {
      status = statuses[static_cast<size_t>(i)];
    } else if (age > 5 * kDay) {
      status = rng.chance(85) ? "delivered"
                              : (rng.chance(70) ? "cancelled" : "prescription_rejected");
    } else {
      status = statuses[static_cast<size_t>(
          rng.range(0, static_cast<long long>(statuses.size()) - 1))];
    }
    // The floor of 600 seconds puts every seeded order at least ten minutes in the past.
    const long long created = s.now - std::max<long long>(age, 600);
    const size_t who = static_cast<size_t>(rng.range(0, static_cast<long long>(names.size()) - 1));
    const std::string id = std::string("ord_") + p.code + numbered("_", i + 1, 4);
    double subtotal = 0;
    struct Line {
      const DemoMedicine* m;
      double price;
      long long qty;
    };
    std::vector<Line> lines;
    for (long long l = rng.range(1, 3); l > 0; --l) {
      const DemoMedicine& m =
          s.medicines[static_cast<size_t>(rng.range(0, static_cast<long long>(p.medicines) - 1))];
      // The online price is the pharmacy's unit price marked up by 5%, then rounded by
      // round_price. For example, a unit price of 2000 gives 2100 before rounding. A medicine with
      // no positive unit price gets 1000.
      const double price =
          s.unit_prices[m.id] > 0 ? round_price(s.unit_prices[m.id] * 1.05) : 1000;
      lines.push_back({&m, price, rng.range(1, 4)});
      subtotal += price * static_cast<double>(lines.back().qty);
    }
    const bool delivery = rng.chance(60);
    const double fee = delivery ? 3000.0 : 0.0;
    // The update time falls 1 to 48 hours after creation but never later than now. Delivered
    // orders reuse it as their delivery time.
    const long long updated = std::min(s.now, created + rng.range(1, 48) * 3600);
    order.bind(1, id).bind(2, p.id).bind(3, std::string("ORD-") + p.code + numbered("-", i + 1, 5));
    order.bind(4, "cus_" + numbered("", static_cast<long long>(who + 1), 3)).bind(5, names[who]);
    order.bind(6, "07" + numbered("", 55000000 + static_cast<long long>(who), 8));
    order.bind(7, status).bind(8, delivery ? "delivery" : "pickup");
    if (delivery)
      order.bind(9, std::string(p.city) + ", street " + std::to_string(who + 3));
    else
      order.bind_null(9);
    order.bind(10, subtotal).bind(11, fee).bind(12, subtotal + fee);
    order.bind(13, rng.chance(70) ? "mobile_money" : "cash");
    order.bind(14, demo_time(created)).bind(15, demo_time(updated));
    if (status == "delivered")
      order.bind(16, demo_time(updated));
    else
      order.bind_null(16);
    run_and_reset(order);
    for (const Line& l : lines) {
      item.bind(1, id).bind(2, l.m->id).bind(3, l.m->brand_name);
      item.bind(4, static_cast<int64_t>(l.qty)).bind(5, l.price);
      run_and_reset(item);
    }
    s.pharmacy.order_ids.push_back(id);
  }
  // The pharmacy's "online_order" counter is set to the number of seeded orders, the same counter
  // that place_online_order numbers new orders from.
  set_counter(s.conn, p.id, "online_order", p.orders);
}

// Only the list sits behind the member gate. The single-order routes only require a sign-in and
// check membership in load_order. PATCH and POST both reach set_order_status.
void register_routes(Router& r) {
  r.get("/pharmacies/{id}/orders", Gate::member(), list_orders);
  r.get("/orders/{order_id}", Gate::signed_in(), get_order);
  r.patch("/orders/{order_id}/status", Gate::signed_in(), set_order_status);
  r.post("/orders/{order_id}/status", Gate::signed_in(), set_order_status);
}

}  // namespace

namespace {

// A line of a new online order: the medicine's online pack and its price, refused when the
// pharmacy does not offer it online or has too little unexpired stock.
struct PricedLine {
  std::string medicine_id, medicine_name;
  // A count of packs, not units.
  long long quantity;
  // The online price of the chosen pack.
  double unit_price;
  bool needs_prescription;
};

// The cheapest pack is not what gets chosen: it is the smallest active pack size offered online
// with a price, and rowid breaks ties. Stock is counted in units across active inventory rows that
// have no expiry or expire today or later, and it must cover packs times pack size. For example, 2
// packs of size 10 need 20 units, so a stock of 15 gives 409.
PricedLine price_online_line(db::Connection& conn, const std::string& pharmacy_id,
                             const OnlineOrderLine& line, const std::string& today) {
  auto pack = conn.prepare(
      "SELECT m.brand_name, m.requires_prescription, p.pack_size, p.online_price "
      "FROM packages p JOIN medicines m ON m.id = p.medicine_id "
      "WHERE p.pharmacy_id = ? AND p.medicine_id = ? AND p.is_active = 1 "
      "AND p.available_online = 1 AND p.online_price IS NOT NULL "
      "ORDER BY p.pack_size, p.rowid LIMIT 1");
  pack.bind(1, pharmacy_id).bind(2, line.medicine_id);
  if (!pack.step()) throw ApiError(422, "Not sold online here: " + line.medicine_id);
  const std::string name = pack.text(0);
  auto stock = conn.prepare(
      "SELECT COALESCE(SUM(quantity), 0) FROM inventory WHERE pharmacy_id = ? AND medicine_id = ? "
      "AND is_active = 1 AND (expiry_date IS NULL OR expiry_date >= ?)");
  stock.bind(1, pharmacy_id).bind(2, line.medicine_id).bind(3, today);
  // The COALESCE aggregate always yields one row, which is 0 when no inventory matches.
  stock.step();
  if (stock.int64(0) < line.quantity * pack.int64(2)) {
    throw ApiError(409, "Not enough stock of " + name);
  }
  return {line.medicine_id, name, line.quantity, pack.real(3), pack.int64(1) != 0};
}

}  // namespace

// All lines are priced and checked before anything is inserted, so a refused line leaves no order
// behind. The fee is 3000 only for "delivery". The customer id is "cus_" plus the phone's key. The
// event row has no user_id. The answer is read back through order_with_items, so it has the same
// shape as get_order.
Json place_online_order(db::Connection& conn, const NewOnlineOrder& order) {
  const std::string now = now_time_text();
  std::vector<PricedLine> lines;
  double subtotal = 0;
  bool needs_prescription = false;
  for (const OnlineOrderLine& line : order.lines) {
    // The first ten characters of the current time text serve as today's date for the expiry
    // comparison.
    lines.push_back(price_online_line(conn, order.pharmacy_id, line, now.substr(0, 10)));
    subtotal += lines.back().unit_price * static_cast<double>(line.quantity);
    needs_prescription = needs_prescription || lines.back().needs_prescription;
  }
  const double fee = order.delivery_method == "delivery" ? 3000.0 : 0.0;
  std::string status = order.status;
  // An explicit status from the caller is used as given, without the is_order_status check.
  if (status.empty()) status = needs_prescription ? "pending_prescription" : "awaiting_payment";
  const std::string id = new_id("ord");
  auto st = conn.prepare(
      "INSERT INTO orders (id, pharmacy_id, order_number, customer_id, customer_name, "
      "customer_phone, status, delivery_method, delivery_address, subtotal, delivery_fee, total, "
      "payment_method, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, order.pharmacy_id);
  st.bind(3, next_invoice_number(conn, order.pharmacy_id, "online_order", "ORD"));
  st.bind(4, "cus_" + phone_key(order.customer_phone)).bind(5, order.customer_name);
  st.bind(6, order.customer_phone).bind(7, status).bind(8, order.delivery_method);
  st.bind(9, order.delivery_address).bind(10, subtotal).bind(11, fee).bind(12, subtotal + fee);
  st.bind(13, order.payment_method).bind(14, now).bind(15, now);
  st.run();
  auto item = conn.prepare(
      "INSERT INTO order_items (order_id, medicine_id, medicine_name, quantity, unit_price) "
      "VALUES (?,?,?,?,?)");
  for (const PricedLine& l : lines) {
    item.bind(1, id).bind(2, l.medicine_id).bind(3, l.medicine_name);
    item.bind(4, static_cast<int64_t>(l.quantity)).bind(5, l.unit_price);
    run_and_reset(item);
  }
  auto event = conn.prepare(
      "INSERT INTO order_events (order_id, status, note, created_at) VALUES (?,?,?,?)");
  event.bind(1, id).bind(2, status).bind(3, "Placed in the consumer app").bind(4, now);
  event.run();
  notify_pharmacy(conn, order.pharmacy_id, "new_order", "New online order",
                  order.customer_name + " placed an order for " +
                      (order.delivery_method == "delivery" ? "delivery." : "pickup."),
                  {{"order_id", id}});
  return order_with_items(conn, id);
}

// Orders have no area slot of their own in the fourth position; the schema, seed and routes fill
// theirs.
Area orders_area() {
  return {"orders", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
