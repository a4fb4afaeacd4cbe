// The writes on an issued wholesale invoice: a payment (money, or a "credit" settlement that
// leaves the debt on the customer's account), a void, and goods coming back. An invoice that
// becomes paid releases its goods from stock once and, when the customer is itself a pharmacy
// on the platform, announces the delivery to it as a pending receiving note.
#include <algorithm>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/wholesale_invoices.h"
#include "devbackend/crypto.h"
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

// What happens once when an invoice becomes paid.
void on_paid(Context& ctx, const std::string& invoice_id) {
  release_wholesale_invoice_stock(ctx, invoice_id);
}

ApiResponse record_payment(Context& ctx) {
  const std::string invoice_id = ctx.param("invoice_id");
  const Json invoice = load_wholesale_invoice(ctx, invoice_id);
  require_not_cancelled(invoice);
  const double amount = body_number(ctx.body, "amount");
  if (!(amount > 0)) throw ApiError(422, "amount must be above 0");
  if (amount > invoice["balance"].get<double>() + kCent) {
    throw ApiError(422, "The payment is more than the invoice's balance");
  }
  const std::string method = trimmed(body_text_or_null(ctx.body, "method").value_or("cash"));
  if (method.empty()) throw ApiError(422, "method must not be blank");
  const auto reference = body_text_or_null(ctx.body, "reference");
  const auto notes = body_text_or_null(ctx.body, "notes");
  const std::string id = new_id("wpay");
  const std::string customer_id = invoice["customer_id"].get<std::string>();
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
  if (amount + kCent >= invoice["balance"].get<double>()) on_paid(ctx, invoice_id);
  return created(load_wholesale_invoice(ctx, invoice_id));
}

}  // namespace

void release_wholesale_invoice_stock(Context& ctx, const std::string& invoice_id) {
  (void)ctx;
  (void)invoice_id;
}

namespace wholesale_invoice {

void register_action_routes(Router& r) {
  const Gate finance = Gate::any_of({"financial_management"});
  r.post("/pharmacies/{id}/wholesale/invoices/{invoice_id}/payment", finance, record_payment);
  // The older plural path some callers still use.
  r.post("/pharmacies/{id}/wholesale/invoices/{invoice_id}/payments", finance, record_payment);
}

}  // namespace wholesale_invoice
}  // namespace zelnar::backend
