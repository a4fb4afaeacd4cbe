/*
 * Computes counter totals in whole shillings. Each line's gross and its discount are rounded once,
 * the line totals are summed, and the cart percentage is taken from that sum.
 */
#include "devbackend/sale_totals.h"

#include <algorithm>
#include <cmath>

namespace zelnar::backend {

double whole_shillings(double amount) {
  if (!std::isfinite(amount)) return 0;
  // std::round sends halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
  return std::round(amount) + 0.0;  // + 0.0 turns -0 into 0
}

double clamp_percent(double percent) {
  if (!std::isfinite(percent)) return 0;
  return std::clamp(percent, 0.0, 100.0);
}

SaleTotals compute_sale_totals(const std::vector<SaleLine>& lines, double cart_discount_percent) {
  SaleTotals t;
  for (const SaleLine& line : lines) {
    // Same order of operations as the page, so both sides round the same figures alike.
    const double gross = whole_shillings(line.unit_price * static_cast<double>(line.quantity));
    const double percent = clamp_percent(line.discount_percent);
    // Example: 3 at 1250.5 gives 3751.5, rounded to 3752; a 10% discount is 375.2, rounded to 375,
    // for a line total of 3377.
    const double line_discount = percent > 0 ? whole_shillings(gross * percent / 100) : 0;
    t.line_totals.push_back(gross - line_discount);
    t.subtotal += gross - line_discount;
    t.line_discount_amount += line_discount;
  }
  // Continuing the example, 5% of 3377 is 168.85, rounded to 169, so the total is 3208.
  t.discount_amount = whole_shillings(t.subtotal * clamp_percent(cart_discount_percent) / 100);
  t.total = t.subtotal - t.discount_amount;
  return t;
}

}  // namespace zelnar::backend
