/*
 * ZelnarMoney: counter money in whole Tanzanian shillings. The cart, the receipt slip and the
 * backend's sale totals round with the same rule, so that what the screen asks for is what the
 * sale records and what the slip prints (paying the total shown is never refused as short, and
 * the change on the slip is the change on the screen).
 *
 * A line is its gross (price x quantity) less its own discount; the cart discount applies to
 * the sum of the lines. Each amount is rounded once, to the nearest shilling with halves away
 * from zero, and the line total and the sale total are differences of amounts already whole.
 */
(function () {
  "use strict";

  // The one rounding rule of counter money.
  function wholeShillings(amount) {
    const n = Number(amount);
    if (!Number.isFinite(n)) return 0;
    const whole = Math.sign(n) * Math.round(Math.abs(n));
    return whole === 0 ? 0 : whole; // never -0
  }

  // Anything not a number or below 0 counts as 0, anything above 100 as 100.
  function clampPercent(value) {
    const n = Number(value);
    if (!Number.isFinite(n) || n < 0) return 0;
    return n > 100 ? 100 : n;
  }

  // One cart line: {gross, discount, total}, each in whole shillings.
  function lineAmounts(price, qty, percent) {
    const gross = wholeShillings(Number(price) * Number(qty));
    const pct = clampPercent(percent);
    const discount = pct > 0 ? wholeShillings((gross * pct) / 100) : 0;
    return { gross: gross, discount: discount, total: gross - discount };
  }

  // lines: [{price, qty, percent}]. The subtotal is the sum of the (already discounted) lines.
  function saleTotals(lines, cartPercent) {
    const lineTotals = [];
    let subtotal = 0;
    let lineDiscount = 0;
    for (const line of lines || []) {
      const amounts = lineAmounts(line.price, line.qty, line.percent);
      lineTotals.push(amounts.total);
      subtotal += amounts.total;
      lineDiscount += amounts.discount;
    }
    const cartDiscount = wholeShillings((subtotal * clampPercent(cartPercent)) / 100);
    return {
      lineTotals: lineTotals,
      subtotal: subtotal,
      lineDiscount: lineDiscount,
      cartDiscount: cartDiscount,
      total: subtotal - cartDiscount,
    };
  }

  window.ZelnarMoney = { wholeShillings, clampPercent, lineAmounts, saleTotals };
})();
