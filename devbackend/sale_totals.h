#pragma once
// The counter's money rules, shared with the point-of-sale page so that what the cart shows
// is what the sale records: a line is price x quantity less its own percentage; the cart
// percentage applies to the sum of the (already discounted) lines. Every amount is in whole
// shillings, rounded by whole_shillings exactly as the page rounds it.
#include <vector>

namespace zelnar::backend {

struct SaleLine {
  double unit_price = 0;
  long long quantity = 0;
  double discount_percent = 0;  // 0-100
};

struct SaleTotals {
  std::vector<double> line_totals;
  double subtotal = 0;              // sum of line totals
  double line_discount_amount = 0;  // sum of the lines' own discounts
  double discount_amount = 0;       // the cart discount
  double total = 0;
};

// The one rounding rule of counter money: the nearest whole shilling, halves away from zero;
// anything not finite counts as 0.
double whole_shillings(double amount);

// Each amount is rounded once (a line's gross and its discount, the cart discount); line
// totals and the total are differences of whole amounts. Percentages outside 0-100 are
// clamped, as the page clamps what is typed.
SaleTotals compute_sale_totals(const std::vector<SaleLine>& lines, double cart_discount_percent);

double clamp_percent(double percent);

}  // namespace zelnar::backend
