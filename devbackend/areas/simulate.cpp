// The actors no page plays, for a developer or a test to play: a consumer-app customer placing
// an order or writing to the pharmacy, and the platform telling a pharmacy something or
// deciding its label and verification requests. The routes exist only when the backend was started
// with --simulate. Each goes through the same services as the real routes (the router's sign-in and
// idempotency, the order and feed services) and validates its body like every route: a missing or
// mistyped field is a 422. Any signed-in user may play these actors; the pharmacy is named in the
// body.
#include "devbackend/areas/areas.h"
#include "devbackend/areas/feed.h"
#include "devbackend/areas/messages.h"
#include "devbackend/areas/orders.h"
#include "devbackend/areas/stock_requests.h"
#include "devbackend/membership.h"
#include "devbackend/options.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

std::string pharmacy_of(Context& ctx) {
  const std::string id = required_text(ctx.body, "pharmacy_id");
  if (!pharmacy_exists(ctx.db, id)) throw ApiError(404, "Pharmacy not found");
  return id;
}

// A consumer-app customer orders from a pharmacy; the order reaches the orders list, the
// dashboard and the notification feed as any online order does.
ApiResponse consumer_order(Context& ctx) {
  NewOnlineOrder order;
  order.pharmacy_id = pharmacy_of(ctx);
  order.customer_name = required_text(ctx.body, "customer_name");
  order.customer_phone = required_text(ctx.body, "customer_phone");
  order.delivery_method = body_text_or_null(ctx.body, "delivery_method").value_or("pickup");
  if (order.delivery_method != "pickup" && order.delivery_method != "delivery") {
    throw ApiError(422, "delivery_method must be pickup or delivery");
  }
  order.delivery_address = body_text_or_null(ctx.body, "delivery_address");
  if (order.delivery_method == "delivery" && trimmed(order.delivery_address.value_or("")).empty()) {
    throw ApiError(422, "delivery_address is required for a delivery");
  }
  order.payment_method = body_text_or_null(ctx.body, "payment_method").value_or("mobile_money");
  order.status = body_text_or_null(ctx.body, "status").value_or("");
  if (!order.status.empty() && !is_order_status(order.status)) {
    throw ApiError(422, "Unknown order status " + order.status);
  }
  auto items = ctx.body.find("items");
  if (items == ctx.body.end() || !items->is_array() || items->empty()) {
    throw ApiError(422, "items must list at least one line");
  }
  for (const Json& item : *items) {
    const double quantity = body_quantity(item, "quantity");
    if (quantity < 1 || quantity != static_cast<double>(static_cast<long long>(quantity))) {
      throw ApiError(422, "quantity must be a whole number of packs, at least 1");
    }
    order.lines.push_back({required_text(item, "medicine_id"), static_cast<long long>(quantity)});
  }
  return created(place_online_order(ctx.db, order));
}

// The platform (or anything outside the pharmacy) adds to the pharmacy's notification feed.
ApiResponse notification(Context& ctx) {
  const std::string pharmacy_id = pharmacy_of(ctx);
  const std::string type = required_text(ctx.body, "type");
  const std::string title = required_text(ctx.body, "title");
  const std::string body = body_text_or_null(ctx.body, "body").value_or("");
  Json payload = Json::object();
  if (auto it = ctx.body.find("payload"); it != ctx.body.end() && !it->is_null()) {
    if (!it->is_object()) throw ApiError(422, "payload must be an object");
    payload = *it;
  }
  const std::string id = notify_pharmacy(ctx.db, pharmacy_id, type, title, body, payload);
  return created({{"id", id}, {"pharmacy_id", pharmacy_id}, {"type", type}, {"title", title}});
}

// A consumer-app customer writes to the pharmacy; the first message starts the thread.
ApiResponse chat_message(Context& ctx) {
  const std::string pharmacy_id = pharmacy_of(ctx);
  const std::string name = required_text(ctx.body, "customer_name");
  const std::string phone = required_text(ctx.body, "customer_phone");
  const std::string text = required_text(ctx.body, "text");
  return created(add_customer_message(ctx.db, pharmacy_id, name, phone, text));
}

// The platform's reviewer decides a label or verification request of a pharmacy's batch.
Handler stock_request_decision(const char* kind) {
  return [kind](Context& ctx) {
    const std::string status = required_text(ctx.body, "status");
    return ok(decide_stock_request(ctx.db, kind, ctx.param("request_id"), status,
                                   body_text_or_null(ctx.body, "response")));
  };
}

void register_routes(Router& r) {
  // Without --simulate these paths are unknown (404) like any other.
  if (!current_options().simulate) return;
  r.post("/__dev/consumer-orders", Gate::signed_in(), consumer_order);
  r.post("/__dev/notifications", Gate::signed_in(), notification);
  r.post("/__dev/chat-messages", Gate::signed_in(), chat_message);
  r.post("/__dev/label-requests/{request_id}/decision", Gate::signed_in(),
         stock_request_decision("label"));
  r.post("/__dev/verification-requests/{request_id}/decision", Gate::signed_in(),
         stock_request_decision("verification"));
}

}  // namespace

Area simulate_area() {
  return {"simulate", nullptr, nullptr, nullptr, register_routes};
}

}  // namespace zelnar::backend
