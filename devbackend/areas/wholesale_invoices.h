#pragma once
// Wholesale invoices: what other areas may do with one (issue it, also from a proforma; read
// it; ship its goods ahead of payment), and the pieces the area's own files share.
#include <optional>
#include <string>

#include "devbackend/api.h"
#include "devbackend/router.h"

namespace zelnar::backend {

// Issues an invoice from `body` {customer_id, due_at, discount_percent, items[{medicine_id,
// medicine_name, quantity, unit_price, discount_percent, inventory_id}]}: checks it, gives it
// the next number of the pharmacy's year ("INV-2026-0001"), stores its lines and posts its
// "invoice" entry to the ledger. Answers the invoice as the routes do. A suspended customer is
// refused with 409.
Json create_wholesale_invoice(Context& ctx, const Json& body,
                              const std::optional<std::string>& from_proforma_id);

// The invoice as every route answers it, with its items, payments and returns; 404 when it
// is not this pharmacy's.
Json load_wholesale_invoice(Context& ctx, const std::string& invoice_id);

// Takes the invoice's goods out of stock at time `at` (from the batch a line names, else the
// earliest expiring) and stamps stock_released_at, once: a second call does nothing. Throws
// ApiError 409 when the stock cannot cover a line. Called when the invoice becomes paid, and
// by a transfer that ships the goods before payment.
void release_wholesale_invoice_stock(Context& ctx, const std::string& invoice_id,
                                     const std::string& at);

// What happens once an invoice is paid in full: its goods leave stock (once) and, when the
// customer is itself a pharmacy on the platform, a pending receiving note of the delivery is
// made there (once). Every road that pays an invoice off calls it.
void wholesale_invoice_paid(Context& ctx, const std::string& invoice_id);

namespace wholesale_invoice {

constexpr double kCent = 1e-6;  // money compares with this slack

// The writes on an issued invoice (payment, void, return), registered by the area.
void register_action_routes(Router& r);
// The return route's work: goods back into stock, their value credited (the demo uses it).
ApiResponse record_return(Context& ctx);

}  // namespace wholesale_invoice
}  // namespace zelnar::backend
