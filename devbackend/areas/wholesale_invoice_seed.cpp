// The demo wholesale invoices of a pharmacy: its days (90 by default, a year at large scale)
// of invoices to its wholesale accounts, most paid in full or in part, a few settled on
// credit, voided or billing an online order, and the first handful one of each state the
// desk shows: unpaid and overdue, part paid, paid, credit-settled, voided, partly returned,
// and paid by a customer that is itself a pharmacy on the platform.
#include <algorithm>
#include <cmath>
#include <map>

#include "common/time_text.h"
#include "devbackend/areas/wholesale_invoices.h"
#include "devbackend/demo_seed.h"
#include "devbackend/ledger.h"

namespace zelnar::backend::wholesale_invoice {

namespace {

enum class State { kUnpaid, kPartial, kPaid, kCredit, kVoided, kReturned, kLinked };

// The first invoices, newest-looking first, one of each state.
const State kShowcase[] = {State::kUnpaid, State::kPartial,  State::kPaid,  State::kCredit,
                           State::kVoided, State::kReturned, State::kLinked};

State random_state(Random& rng, int index) {
  if (index % 40 == 0) return State::kVoided;
  const long long roll = rng.range(1, 100);
  return roll <= 40 ? State::kPaid : roll <= 45 ? State::kCredit
                                   : roll <= 75 ? State::kPartial
                                                : State::kUnpaid;
}

// The pharmacy's customer that is itself a pharmacy on the platform, if it has one.
std::optional<std::string> linked_customer(DemoSeed& s, const DemoPharmacy& p) {
  auto st = s.conn.prepare(
      "SELECT id FROM wholesale_customers WHERE pharmacy_id = ? AND buyer_pharmacy_id IS NOT NULL "
      "AND is_suspended = 0 ORDER BY id LIMIT 1");
  st.bind(1, p.id);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

// Releases a paid invoice's goods at the moment it was paid. Demo stock that cannot cover
// the goods leaves the invoice unreleased rather than failing the seed.
bool release(DemoSeed& s, Context& ctx, const std::string& invoice_id, long long at) {
  s.conn.exec("SAVEPOINT demo_release");
  try {
    release_wholesale_invoice_stock(ctx, invoice_id, demo_time(at));
    s.conn.exec("RELEASE demo_release");
    return true;
  } catch (const ApiError&) {
    s.conn.exec("ROLLBACK TO demo_release");
    s.conn.exec("RELEASE demo_release");
    return false;
  }
}

}  // namespace

void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  auto inv = s.conn.prepare(
      "INSERT INTO wholesale_invoices (id, pharmacy_id, customer_id, invoice_number, order_id, "
      "amount, issued_at, due_date, created_by, discount_percent) VALUES (?,?,?,?,?,?,?,?,?,?)");
  auto line = s.conn.prepare(
      "INSERT INTO wholesale_invoice_items (invoice_id, medicine_id, description, quantity, "
      "unit_price, units_per_item) VALUES (?,?,?,?,?,?)");
  auto pay = s.conn.prepare(
      "INSERT INTO wholesale_payments (id, pharmacy_id, invoice_id, customer_id, amount, method, "
      "reference, paid_at, recorded_by) VALUES (?,?,?,?,?,?,?,?,?)");
  auto voided = s.conn.prepare("UPDATE wholesale_invoices SET cancelled_at = ? WHERE id = ?");
  auto audit = s.conn.prepare(
      "INSERT INTO wholesale_invoice_audit (pharmacy_id, invoice_id, action, detail, actor_id, "
      "at) VALUES (?,?,'void','Entered twice by mistake',?,?)");
  static const std::vector<std::string> methods = {"Cash", "Bank Transfer",
                                                   "Mobile Money (M-Pesa)", "Cheque"};
  auto& rng = s.rng;
  const auto& customers = s.pharmacy.wholesale_customers;
  if (customers.empty()) return;
  const auto& order_ids = s.pharmacy.order_ids;
  const auto linked = linked_customer(s, p);
  Context ctx{s.conn, "POST", "", {{"id", p.id}}, {}, Json::object(), s.user_ids[0],
              std::nullopt, s.user_ids[0]};
  std::map<std::string, long long> per_year;
  long long payments = 0;
  for (int i = 1; i <= p.invoices; ++i) {
    const size_t showcase = static_cast<size_t>(i - 1);
    State state = showcase < std::size(kShowcase) ? kShowcase[showcase] : random_state(rng, i);
    if (state == State::kLinked && !linked) state = State::kPaid;
    const std::string id = std::string("winv_") + p.code + numbered("_", i, 4);
    const std::string customer = state == State::kLinked ? *linked : rng.pick(customers);
    // The unpaid showcase invoice is past its due date; the others fall anywhere in the days.
    const long long issued = state == State::kUnpaid && showcase == 0
                                 ? s.now - 45 * kDay
                                 : s.now - rng.range(0, (p.days - 1) * 24LL) * 3600 - 1800;
    const double discount = i % 7 == 0 ? 5 : 0;
    double gross = 0;
    for (long long l = rng.range(1, 3); l > 0; --l) {
      const DemoMedicine& m =
          s.medicines[static_cast<size_t>(rng.range(0, static_cast<long long>(p.medicines) - 1))];
      const long long pack = std::min(m.bulk_size, 100LL);
      const double price =
          round_price(std::max(s.unit_prices[m.id], 100.0) * static_cast<double>(pack) * 0.8);
      const long long qty = rng.range(1, 3);
      gross += price * static_cast<double>(qty);
      line.bind(1, id).bind(2, m.id).bind(3, m.brand_name + " " + m.strength);
      line.bind(4, static_cast<int64_t>(qty)).bind(5, price).bind(6, static_cast<int64_t>(pack));
      run_and_reset(line);
    }
    const double amount = std::round(gross - gross * discount / 100);
    const std::string year = demo_time(issued).substr(0, 4);
    const std::string number = "INV-" + year + numbered("-", ++per_year[year], 4);
    inv.bind(1, id).bind(2, p.id).bind(3, customer).bind(4, number);
    if (i % 15 == 0 && !order_ids.empty())
      inv.bind(5, order_ids[static_cast<size_t>(i) % order_ids.size()]);
    else
      inv.bind_null(5);
    inv.bind(6, amount).bind(7, demo_time(issued));
    inv.bind(8, demo_time(issued + 30 * kDay).substr(0, 10)).bind(9, s.user_ids[0]);
    inv.bind(10, discount);
    run_and_reset(inv);
    s.ledger.post({p.id, customer, ledger_kind::kInvoice, id, amount, number, demo_time(issued)});

    if (state == State::kVoided) {
      const std::string at = demo_time(std::min(s.now - 60, issued + 3600));
      s.ledger.post_void(ledger_kind::kInvoice, id, at);
      voided.bind(1, at).bind(2, id);
      run_and_reset(voided);
      audit.bind(1, p.id).bind(2, id).bind(3, s.user_ids[0]).bind(4, at);
      run_and_reset(audit);
      continue;
    }
    if (state == State::kUnpaid) continue;
    // Part paid invoices get half; the others are paid off in one or two parts, the last of
    // a credit-settled one on the customer's account instead of with money.
    const double owed = state == State::kPartial ? std::round(amount / 2) : amount;
    const long long parts = rng.range(1, 2);
    long long paid_at = issued;
    double left = owed;
    for (long long k = 1; k <= parts; ++k) {
      paid_at = std::min(s.now - 60, paid_at + rng.range(1, 10) * kDay);
      const bool on_credit = state == State::kCredit && k == parts;
      const std::string method = on_credit ? "credit" : rng.pick(methods);
      const std::string pay_id = std::string("wpay_") + p.code + numbered("_", ++payments, 5);
      const double part = k == parts ? left : std::round(owed / static_cast<double>(parts));
      left -= part;
      const std::string reference = "REF" + numbered("", payments, 6);
      pay.bind(1, pay_id).bind(2, p.id).bind(3, id).bind(4, customer).bind(5, part);
      pay.bind(6, method).bind(7, reference).bind(8, demo_time(paid_at)).bind(9, s.user_ids[0]);
      run_and_reset(pay);
      if (!on_credit) {
        s.ledger.post({p.id, customer, ledger_kind::kPayment, pay_id, -part, reference,
                       demo_time(paid_at)});
      }
    }
    if (state == State::kPartial) continue;
    if (!release(s, ctx, id, paid_at)) continue;
    if (state == State::kLinked) {
      wholesale_invoice_paid(ctx, id);  // its goods are out: what is left is the buyer's note
    } else if (state == State::kReturned) {
      // One unit of the first line comes back into the batch it left from.
      const Json invoice = load_wholesale_invoice(ctx, id);
      ctx.params["invoice_id"] = id;
      ctx.body = {{"reason", "Two boxes arrived crushed"},
                  {"reason_tag", "damaged"},
                  {"items", {{{"invoice_item_id", invoice["items"][0]["id"]}, {"quantity", 1}}}}};
      record_return(ctx);
    }
  }
  for (const auto& [year, count] : per_year) {
    set_counter(s.conn, p.id, ("wholesale_invoice_" + year).c_str(), count);
  }
}

}  // namespace zelnar::backend::wholesale_invoice
