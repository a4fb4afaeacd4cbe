// A payment on a customer's account rather than on one invoice: the only way to lower a debt
// that no invoice carries (a balance brought from before this system, counter sales on
// credit). With automatic allocation it settles the open invoices first, oldest due first,
// as ordinary invoice payments (a voided invoice is owed by nobody and takes nothing); what is
// left stays on the account.
#include <algorithm>
#include <vector>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/wholesale_invoices.h"
#include "devbackend/crypto.h"
#include "devbackend/ledger.h"

namespace zelnar::backend {

namespace {

// Tolerance for comparing sums of REAL columns.
constexpr double kCent = 1e-6;  // money compares with this slack

struct OpenInvoice {
  std::string id;
  double balance;
};

// The customer must belong to the pharmacy in the path, so another pharmacy's customer id answers
// 404 before any balance is read.
double outstanding_of(Context& ctx, const std::string& customer_id) {
  auto st = ctx.db.prepare("SELECT 1 FROM wholesale_customers WHERE id = ? AND pharmacy_id = ?");
  st.bind(1, customer_id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(404, "Customer not found");
  return LedgerService(ctx.db).balance(customer_id);
}

std::vector<OpenInvoice> open_invoices(Context& ctx, const std::string& customer_id) {
  // Owed is the invoice amount less its payments; cancelled invoices are left out. Invoices
  // without a due date sort by their issue date, and issued_at and id then give a stable order for
  // ties.
  auto st = ctx.db.prepare(
      "SELECT i.id, i.amount - COALESCE((SELECT SUM(amount) FROM wholesale_payments "
      "WHERE invoice_id = i.id), 0) AS owed FROM wholesale_invoices i "
      "WHERE i.customer_id = ? AND i.pharmacy_id = ? AND i.cancelled_at IS NULL "
      "ORDER BY COALESCE(i.due_date, i.issued_at), i.issued_at, i.id");
  st.bind(1, customer_id).bind(2, ctx.pharmacy_id());
  std::vector<OpenInvoice> open;
  while (st.step()) {
    // Invoices owed no more than kCent count as paid and take nothing.
    if (st.real(1) > kCent) open.push_back({st.text(0), st.real(1)});
  }
  return open;
}

ApiResponse record_account_payment(Context& ctx) {
  const std::string customer_id = ctx.param("customer_id");
  const double amount = body_number(ctx.body, "amount");
  // Zero and negative amounts are refused.
  if (!(amount > 0)) throw ApiError(422, "amount must be above 0");
  // The payment may exceed the ledger balance only by kCent: with a balance of 500, 500.0000005
  // passes and 500.01 is refused.
  if (amount > outstanding_of(ctx, customer_id) + kCent) {
    throw ApiError(422, "The payment is more than the account's balance");
  }
  const std::string method = body_text_or_null(ctx.body, "method").value_or("cash");
  const auto notes = body_text_or_null(ctx.body, "notes");
  auto allocate = ctx.body.find("auto_allocate");
  // Only a JSON true turns allocation on; the string "true" leaves it off.
  const bool auto_allocate = allocate != ctx.body.end() && allocate->is_boolean() && *allocate;
  const std::string id = new_id("whacct");
  const std::string now = now_time_text();

  LedgerService ledger(ctx.db);
  Json allocations = Json::array();
  double left = amount;
  if (auto_allocate) {
    // Prepared once and reset for each invoice.
    auto pay = ctx.db.prepare(
        "INSERT INTO wholesale_payments (id, pharmacy_id, invoice_id, customer_id, amount, "
        "method, reference, notes, paid_at, recorded_by) VALUES (?,?,?,?,?,?,?,?,?,?)");
    for (const OpenInvoice& invoice : open_invoices(ctx, customer_id)) {
      if (left <= kCent) break;
      // Example: 150 against invoices owing 100 then 80 pays 100 (marking the first paid), then
      // 50, leaving 0.
      const double part = std::min(left, invoice.balance);
      const std::string pay_id = new_id("wpay");
      pay.reset();
      pay.bind(1, pay_id).bind(2, ctx.pharmacy_id()).bind(3, invoice.id);
      pay.bind(4, customer_id).bind(5, part).bind(6, method).bind_null(7).bind(8, notes);
      pay.bind(9, now).bind(10, ctx.actor_id);
      pay.run();
      ledger.post(
          {ctx.pharmacy_id(), customer_id, ledger_kind::kPayment, pay_id, -part, method, now});
      // Goods leave stock (and a platform buyer gets its receiving note) once their invoice is
      // paid, whichever payment paid it.
      if (part + kCent >= invoice.balance) wholesale_invoice_paid(ctx, invoice.id);
      allocations.push_back({{"invoice_id", invoice.id}, {"amount", part}});
      left -= part;
    }
  }
  // A remainder of kCent or less is stored as 0, so rounding residue neither creates a ledger
  // entry nor shows as unallocated.
  const double unallocated = left > kCent ? left : 0.0;
  // The account payment row is always written with the full amount; the allocated parts live as
  // their own invoice payments.
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_account_payments (id, pharmacy_id, customer_id, amount, "
      "unallocated_amount, method, notes, paid_at, recorded_by) VALUES (?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, customer_id).bind(4, amount);
  st.bind(5, unallocated).bind(6, method).bind(7, notes).bind(8, now).bind(9, ctx.actor_id);
  st.run();
  // Only the unallocated part is posted here, because each allocated part was posted with its
  // invoice payment; without allocation the whole amount is posted here.
  if (unallocated > 0) {
    ledger.post({ctx.pharmacy_id(), customer_id, ledger_kind::kAccountPayment, id, -unallocated,
                 method, now});
  }
  return created({{"id", id},
                  {"customer_id", customer_id},
                  {"amount", amount},
                  {"method", method},
                  {"notes", notes ? Json(*notes) : Json()},
                  {"auto_allocate", auto_allocate},
                  {"allocations", allocations},
                  {"unallocated_amount", unallocated},
                  {"paid_at", now},
                  {"reversed_at", nullptr}});
}

// IF NOT EXISTS lets this run at every start-up; the index serves lookups by customer.
void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS wholesale_account_payments (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL, amount REAL NOT NULL,
  unallocated_amount REAL NOT NULL, method TEXT NOT NULL, notes TEXT, paid_at TEXT NOT NULL,
  recorded_by TEXT);
CREATE INDEX IF NOT EXISTS account_payments_customer ON wholesale_account_payments(customer_id);
)sql");
}

void register_routes(Router& r) {
  // Only callers holding financial_management may record a payment.
  r.post("/pharmacies/{id}/wholesale/customers/{customer_id}/payments",
         Gate::any_of({"financial_management"}), record_account_payment);
}

}  // namespace

Area account_payments_area() {
  return {"account_payments", create_schema, nullptr, nullptr, register_routes};
}

}  // namespace zelnar::backend
