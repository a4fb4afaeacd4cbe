#pragma once
// Online orders placed through the consumer channel, with their statuses.
#include <optional>
#include <string>
#include <vector>

#include "devbackend/api.h"

namespace zelnar::backend {

// Every status an order can have, in the order an order moves through them.
const std::vector<std::string>& order_statuses();

// SQL list literals of the status groups, for report queries.
const char* pending_status_sql();    // ('pending_prescription', ...)
const char* cancelled_status_sql();  // ('cancelled', 'prescription_rejected')

bool is_order_status(const std::string& status);

// An order as the consumer app places it; quantities count packs.
struct OnlineOrderLine {
  std::string medicine_id;
  long long quantity = 0;
};
struct NewOnlineOrder {
  std::string pharmacy_id;
  std::string customer_name;
  std::string customer_phone;
  std::string delivery_method;  // "pickup" or "delivery"
  std::optional<std::string> delivery_address;
  std::string payment_method;
  std::string status;  // empty: "pending_prescription" when a line needs one, else "awaiting_payment"
  std::vector<OnlineOrderLine> lines;
};

// Places the order at the pharmacy's online prices (each medicine's smallest active pack
// offered online), checked against the pharmacy's unexpired stock (409 when short; the stock
// moves when the pharmacy hands the order over), and tells the pharmacy with a "new_order"
// notification. Answers the order as the order reads do.
Json place_online_order(db::Connection& conn, const NewOnlineOrder& order);

}  // namespace zelnar::backend
