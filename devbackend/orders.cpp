/*
 * Serves a pharmacy's orders: a filtered list, a single order, and status changes that also append
 * an event row. Each read selects kOrderColumns in the column order order_row expects, then
 * attach_items fills the orders' item arrays with one extra query matched back by order id. Routes
 * outside a pharmacy path go through load_order, which checks membership in the order's own
 * pharmacy before anything is returned or changed. order_statuses and the two SQL lists share one
 * status vocabulary.
 */
#include "devbackend/orders.h"

#include <algorithm>
#include <map>

#include "common/time_text.h"
#include "devbackend/membership.h"
#include "devbackend/router.h"

namespace zelnar::backend {

// The full status vocabulary; set_order_status accepts only these texts, and is_order_status scans
// this list linearly.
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

// An SQL IN-list literal of the four statuses before confirmation; its texts must stay spelled
// exactly as in order_statuses.
const char* pending_status_sql() {
  return "('pending_prescription', 'awaiting_payment', 'payment_submitted', 'payment_rejected')";
}

// An SQL IN-list of the two ending statuses that are not deliveries, with the same spelling rule
// as above.
const char* cancelled_status_sql() {
  return "('cancelled', 'prescription_rejected')";
}

bool is_order_status(const std::string& status) {
  const auto& all = order_statuses();
  return std::find(all.begin(), all.end(), status) != all.end();
}

namespace {

// The column order here fixes the indices order_row reads, so inserting a column shifts every
// index after it.
const char* const kOrderColumns =
    "o.id, o.pharmacy_id, o.order_number, o.customer_id, o.customer_name, o.customer_phone, "
    "o.status, o.delivery_method, o.delivery_address, o.subtotal, o.delivery_fee, o.total, "
    "o.payment_method, o.created_at, o.updated_at, o.delivered_at";

// Nullable columns go through text_or_null; "items" starts empty and is filled later by
// attach_items.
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
  // Maps each order id to its element in `orders`; the pointers stay valid because `orders` is not
  // resized while items are attached.
  std::map<std::string, Json*> by_id;
  for (Json& o : orders) by_id[o["id"].get<std::string>()] = &o;
  auto st = conn.prepare(
      "SELECT i.order_id, i.medicine_id, i.medicine_name, i.quantity, i.unit_price FROM "
      "order_items i "
      "JOIN orders o ON o.id = i.order_id WHERE " +
      where + " ORDER BY i.id");
  // `where` must contain exactly one placeholder, and it receives `bound`.
  st.bind(1, bound);
  while (st.step()) {
    // The condition can match more orders than are listed, such as orders outside the current
    // page, so their items are skipped.
    auto it = by_id.find(st.text(0));
    if (it == by_id.end()) continue;
    (*it->second)["items"].push_back({{"medicine_id", st.text(1)},
                                      {"medicine_name", st.text(2)},
                                      {"quantity", st.int64(3)},
                                      {"unit_price", st.real(4)}});
  }
}

ApiResponse list_orders(Context& ctx) {
  // With no "status" query, ?2 is NULL and the SQL condition lets every status through.
  auto status = ctx.query_text("status");
  auto st =
      ctx.db.prepare(std::string("SELECT ") + kOrderColumns +
                     " FROM orders o WHERE o.pharmacy_id = ?1 AND (?2 IS NULL OR o.status = ?2) "
                     "ORDER BY o.created_at DESC, o.id");
  // The id in the ORDER BY breaks ties between equal created_at values, so pages stay stable from
  // one request to the next.
  st.bind(1, ctx.pharmacy_id()).bind(2, status);
  Json rows = Json::array();
  while (st.step()) rows.push_back(order_row(st));
  // Paging happens before items are attached, so only the orders on the page receive items,
  // although the query reads the items of the whole pharmacy.
  rows = paginate(ctx, rows);
  attach_items(ctx.db, rows, "o.pharmacy_id = ?", ctx.pharmacy_id());
  return ok(rows);
}

// An order outside a pharmacy path: the caller must belong to the order's pharmacy.
Json load_order(Context& ctx, const std::vector<std::string>& permissions) {
  auto st =
      ctx.db.prepare(std::string("SELECT ") + kOrderColumns + " FROM orders o WHERE o.id = ?");
  // The order is found by id alone; the pharmacy check follows once its pharmacy_id is known.
  st.bind(1, ctx.param("order_id"));
  if (!st.step()) throw ApiError(404, "Order not found");
  Json order = order_row(st);
  auto m = load_membership(ctx.db, order["pharmacy_id"], ctx.user_id);
  // A caller outside the order's pharmacy gets the same 404 as for a missing order.
  if (!m) throw ApiError(404, "Order not found");
  if (!m->has_any(permissions)) throw ApiError(403, "Missing permission to change orders");
  Json list = Json::array({order});
  // Items are read only for this one order id.
  attach_items(ctx.db, list, "o.id = ?", ctx.param("order_id"));
  return list[0];
}

ApiResponse get_order(Context& ctx) {
  return ok(load_order(ctx, {}));
}

ApiResponse set_order_status(Context& ctx) {
  // Changing a status requires the pos_sales or the inventory_edit permission in the order's
  // pharmacy.
  Json order = load_order(ctx, {"pos_sales", "inventory_edit"});
  const std::string status = body_text(ctx.body, "status");
  // The 422 message names the rejected status text.
  if (!is_order_status(status)) throw ApiError(422, "Unknown order status " + status);
  const std::string now = now_time_text();
  // delivered_at is set only when the new status is "delivered"; any other status keeps the
  // earlier value, so a delivered order moved to "cancelled" keeps its delivery time.
  auto st = ctx.db.prepare(
      "UPDATE orders SET status = ?, updated_at = ?, "
      "delivered_at = CASE WHEN ? = 'delivered' THEN ? ELSE delivered_at END WHERE id = ?");
  // Positional placeholders each need their own value, so status and now are each bound twice.
  st.bind(1, status).bind(2, now).bind(3, status).bind(4, now).bind(5, ctx.param("order_id"));
  st.run();
  // Every change appends an event with the actor, an optional note and the same timestamp as the
  // update.
  auto ev = ctx.db.prepare(
      "INSERT INTO order_events (order_id, status, user_id, note, created_at) VALUES (?,?,?,?,?)");
  ev.bind(1, ctx.param("order_id")).bind(2, status).bind(3, ctx.actor_id);
  ev.bind(4, body_text_or_null(ctx.body, "note")).bind(5, now);
  ev.run();
  // The order is reloaded so the response shows the stored status and times.
  return ok(load_order(ctx, {}));
}

}  // namespace

// PATCH and POST both reach set_order_status; the gates only require sign-in because load_order
// checks membership and permissions itself.
void register_order_routes(Router& r) {
  r.get("/pharmacies/{id}/orders", Gate::member(), list_orders);
  r.get("/orders/{order_id}", Gate::signed_in(), get_order);
  r.patch("/orders/{order_id}/status", Gate::signed_in(), set_order_status);
  r.post("/orders/{order_id}/status", Gate::signed_in(), set_order_status);
}

}  // namespace zelnar::backend
