// The demo wholesale invoices of a pharmacy.
#include <algorithm>
#include <cmath>
#include <map>

#include "devbackend/areas/wholesale_invoices.h"
#include "devbackend/demo_seed.h"
#include "devbackend/ledger.h"

namespace zelnar::backend::wholesale_invoice {

// The pharmacy's days (90 by default) of invoices to the wholesale accounts; most are paid, in
// full or in part, in one or two payments, each posted to the ledger. A few bill an online
// order: their payments are that order's money.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  auto inv = s.conn.prepare(
      "INSERT INTO wholesale_invoices (id, pharmacy_id, customer_id, invoice_number, order_id, "
      "amount, issued_at, due_date, created_by) VALUES (?,?,?,?,?,?,?,?,?)");
  auto line = s.conn.prepare(
      "INSERT INTO wholesale_invoice_items (invoice_id, medicine_id, description, quantity, "
      "unit_price) VALUES (?,?,?,?,?)");
  auto pay = s.conn.prepare(
      "INSERT INTO wholesale_payments (id, pharmacy_id, invoice_id, customer_id, amount, method, "
      "reference, paid_at, recorded_by) VALUES (?,?,?,?,?,?,?,?,?)");
  static const std::vector<std::string> methods = {"Cash", "Bank Transfer",
                                                   "Mobile Money (M-Pesa)", "Cheque"};
  auto& rng = s.rng;
  const auto& customers = s.pharmacy.wholesale_customers;
  const auto& order_ids = s.pharmacy.order_ids;
  std::map<std::string, long long> per_year;
  long long payments = 0;
  for (int i = 1; i <= p.invoices; ++i) {
    const std::string id = std::string("winv_") + p.code + numbered("_", i, 4);
    const std::string customer = rng.pick(customers);
    const long long issued = s.now - rng.range(0, (p.days - 1) * 24LL) * 3600 - 1800;
    double amount = 0;
    for (long long l = rng.range(1, 4); l > 0; --l) {
      const DemoMedicine& m =
          s.medicines[static_cast<size_t>(rng.range(0, static_cast<long long>(p.medicines) - 1))];
      const double price = round_price(std::max(s.unit_prices[m.id], 100.0) *
                                       static_cast<double>(std::min(m.bulk_size, 100LL)) * 0.8);
      const long long qty = rng.range(1, 6);
      amount += price * static_cast<double>(qty);
      line.bind(1, id).bind(2, m.id).bind(
          3, m.brand_name + " " + m.strength + " (" + m.bulk_pack + ")");
      line.bind(4, static_cast<int64_t>(qty)).bind(5, price);
      run_and_reset(line);
    }
    const std::string year = demo_time(issued).substr(0, 4);
    const std::string number = "INV-" + year + numbered("-", ++per_year[year], 4);
    inv.bind(1, id).bind(2, p.id).bind(3, customer).bind(4, number);
    if (i % 15 == 0 && !order_ids.empty())
      inv.bind(5, order_ids[static_cast<size_t>(i) % order_ids.size()]);
    else
      inv.bind_null(5);
    inv.bind(6, amount)
        .bind(7, demo_time(issued))
        .bind(8, demo_time(issued + 30 * kDay).substr(0, 10))
        .bind(9, s.user_ids[0]);
    run_and_reset(inv);
    s.ledger.post({p.id, customer, ledger_kind::kInvoice, id, amount, number, demo_time(issued)});
    const long long roll = rng.range(1, 100);
    const double paid_share = roll <= 45 ? 1.0 : roll <= 75 ? 0.5 : 0.0;
    const long long parts = paid_share > 0 ? rng.range(1, 2) : 0;
    for (long long k = 1; k <= parts; ++k) {
      const long long paid_at = std::min(s.now - 60, issued + rng.range(1, 20) * kDay);
      const std::string method = rng.pick(methods);
      const std::string pay_id = std::string("wpay_") + p.code + numbered("_", ++payments, 5);
      const double part = std::round(amount * paid_share / static_cast<double>(parts));
      const std::string reference = "REF" + numbered("", payments, 6);
      pay.bind(1, pay_id).bind(2, p.id).bind(3, id).bind(4, customer).bind(5, part);
      pay.bind(6, method).bind(7, reference).bind(8, demo_time(paid_at)).bind(9, s.user_ids[0]);
      run_and_reset(pay);
      s.ledger.post({p.id, customer, ledger_kind::kPayment, pay_id, -part, reference,
                     demo_time(paid_at)});
    }
  }
  for (const auto& [year, count] : per_year) {
    set_counter(s.conn, p.id, ("wholesale_invoice_" + year).c_str(), count);
  }
}

}  // namespace zelnar::backend::wholesale_invoice
