"use strict";
// Counter money in whole shillings, on the page side: the shared table of cases (also read by
// the backend's rules test) run against the money helper that the counter's totals and the
// receipt slip use.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const CASES = JSON.parse(fs.readFileSync(path.join(__dirname, "../fixtures/counter-money.json"), "utf8"));

function loadMoney() {
  const window = {};
  const source = fs.readFileSync(path.join(__dirname, "../../web/js/zelnar-money.js"), "utf8");
  vm.runInNewContext(source, { window });
  return window.ZelnarMoney;
}

describe("whole shillings", () => {
  const money = loadMoney();

  it("rounds every amount of the table to the same whole shilling as the backend", () => {
    for (const c of CASES.rounding) {
      assert.equal(Object.is(money.wholeShillings(c.amount), c.whole), true, `${c.amount} -> ${c.whole}`);
    }
    for (const odd of [NaN, Infinity, "abc", undefined]) assert.equal(money.wholeShillings(odd), 0);
  });

  it("gives the table's line totals, discounts and totals for every sale", () => {
    for (const c of CASES.sales) {
      const lines = c.lines.map((l) => ({ price: l.price, qty: l.quantity, percent: l.discount_percent }));
      const t = money.saleTotals(lines, c.cart_discount_percent);
      assert.deepEqual({
        line_totals: Array.from(t.lineTotals), subtotal: t.subtotal, line_discount: t.lineDiscount,
        cart_discount: t.cartDiscount, total: t.total,
      }, c.expect, c.name);
    }
  });
});
