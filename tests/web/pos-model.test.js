"use strict";
// The counter's pure model (web/js/pages/pos-model.js) in node: the totals rule (line then cart
// discounts), the cart refusing lines the backend would refuse, the credit hint, and the sale
// body and refusal for each payment method. What the page does with them is tests/web/pos.test.js.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// The model reads the shared money helper from its global, as it does in the page.
function loadModel() {
  const window = {};
  const money = fs.readFileSync(path.join(__dirname, "../../web/js/zelnar-money.js"), "utf8");
  vm.runInNewContext(money, { window });
  globalThis.ZelnarMoney = window.ZelnarMoney;
  return require("../../web/js/pages/pos-model.js");
}

const M = loadModel();
const money = (n) => "TZS " + Math.round(n).toLocaleString("en-US");

describe("totals", () => {
  it("applies line discounts, then the cart discount, as the backend does", () => {
    const cart = [
      { price: 1000, qty: 3, discountPercent: 10 },
      { price: 250, qty: 2, discountPercent: 0 },
    ];
    // 3 x 1000 less 10 % = 2700, plus 500 = 3200; 5 % of that is 160.
    assert.deepEqual(M.totals(cart, 5), { subtotal: 3200, cartDiscount: 160, discount: 460, total: 3040, units: 5 });
    assert.deepEqual(M.totals([{ price: 1200, qty: 1, discountPercent: 0 }], 0),
      { subtotal: 1200, cartDiscount: 0, discount: 0, total: 1200, units: 1 });
    assert.deepEqual([M.clampPercent("abc"), M.clampPercent(-3), M.clampPercent(140), M.clampPercent("12.5")],
      [0, 0, 100, 12.5]);
  });
});

describe("the cart", () => {
  it("refuses a line with no stock or no price and never exceeds the stock", () => {
    const item = (over) => Object.assign({ inventory_id: "b1", medicine_id: "m1", name: "Panadol", price: 500, quantity: 1, stock: 5 }, over);
    const held = () => [{ inventory_id: "b1", medicine_id: "m1", name: "Panadol", price: 500, qty: 2, maxQty: 5, discountPercent: 0 }];
    const cases = [
      // [case, cart before, item added, the line's quantity (null: refused), the cart after]
      ["no stock", [], item({ stock: 0 }), null, []],
      ["no price", [], item({ price: null }), null, []],
      ["a held batch now sold out", held(), item({ stock: 0 }), null, [2]],
      ["more than the stock", [], item({ quantity: 9, stock: 4 }), 4, [4]],
      ["a held batch grows up to its stock", held(), item({ quantity: 9 }), 5, [5]],
    ];
    for (const [name, cart, it, added, after] of cases) {
      const line = M.addToCart(cart, it);
      assert.equal(line ? line.qty : null, added, name);
      assert.deepEqual(cart.map((l) => l.qty), after, name);
    }
  });
});

describe("credit hint", () => {
  it("warns about a suspended account whatever its limit, and gives the figures only with a limit", () => {
    const account = (over) => Object.assign({ id: "c1", credit_limit: 10000, outstanding: 2000, is_suspended: false }, over);
    const hints = [
      account({ is_suspended: true, credit_limit: 0 }),
      account({ is_suspended: true }),
      account({ credit_limit: 0 }),
      account({}),
      null,
    ].map((a) => M.creditHint(a, 9000, money));
    const suspended = { text: "This customer’s credit account is suspended.", warn: true };
    assert.deepEqual(hints, [
      suspended,
      suspended,
      null,
      { text: "Exceeds available credit (TZS 8,000 of TZS 10,000 left).", warn: true },
      null,
    ]);
    assert.deepEqual(M.creditHint(account({}), 8000, money), { text: "TZS 8,000 available of TZS 10,000 limit.", warn: false });
  });
});

describe("the sale body", () => {
  const cart = [
    { inventory_id: "b1", qty: 2, price: 1000, discountPercent: 10 },
    { inventory_id: "b2", qty: 1, price: 500, discountPercent: 0 },
  ];
  const items = [{ inventory_id: "b1", quantity: 2, discount_percent: 10 }, { inventory_id: "b2", quantity: 1 }];
  const sale = (over) => Object.assign({ cart, cartDiscountPercent: 0, paymentMethod: "cash", selectedCustomer: null,
    creditCustomer: null, cashReceived: "2300", reference: "" }, over);

  it("carries each method's own field, the customer or walk-in name, and a cart discount only when set", () => {
    const cases = [
      ["cash from a walk-in", sale({}),
        { payment_method: "cash", customer_id: null, walk_in_name: null, items, cash_received: 2300 }],
      ["mobile money, reference trimmed, for a customer on file", sale({ paymentMethod: "mobile_money", reference: "  MP1 ",
        selectedCustomer: { id: "c9", name: "Asha" }, cartDiscountPercent: 5 }),
        { payment_method: "mobile_money", customer_id: "c9", walk_in_name: null, items, discount_percent: 5, payment_reference: "MP1" }],
      ["mobile money without a reference", sale({ paymentMethod: "mobile_money", reference: "   " }),
        { payment_method: "mobile_money", customer_id: null, walk_in_name: null, items, payment_reference: null }],
      ["retail credit to a named walk-in", sale({ paymentMethod: "retail_credit", selectedCustomer: { id: null, name: "Neema" },
        creditCustomer: { id: "w4" } }),
        { payment_method: "retail_credit", customer_id: null, walk_in_name: "Neema", items, billed_to_customer_id: "w4" }],
    ];
    for (const [name, input, body] of cases) assert.deepEqual(M.saleBody(input), body, name);
  });

  it("is refused for short cash and for credit with no account, and sent otherwise", () => {
    const cases = [
      ["cash one shilling short", sale({ cashReceived: "2299" }), 2300,
        "Cash received (TZS 2,299) is less than the total (TZS 2,300)"],
      ["cash equal to the total", sale({}), 2300, null],
      ["credit with no account", sale({ paymentMethod: "retail_credit" }), 2300,
        "Pick or create a retail credit customer to bill this sale to"],
      ["credit billed to an account", sale({ paymentMethod: "retail_credit", creditCustomer: { id: "w4" } }), 2300, null],
      ["mobile money", sale({ paymentMethod: "mobile_money" }), 2300, null],
    ];
    for (const [name, input, total, refusal] of cases) assert.equal(M.refusal(M.saleBody(input), total, money), refusal, name);
  });
});

describe("saved receipts", () => {
  const pending = { reference: "Pending sync", customer: "Asha", date: "Tuesday, March 4", total: 4000 };

  it("takes the sent sale's number once the queue has sent it, and only then", () => {
    const rows = [
      [pending, { id: "9f8e7d6c-aaaa", invoice_number: "INV-0042" }, "INV-0042"],
      [pending, { id: "9f8e7d6c-aaaa" }, "ZP9F8E7D6C"],
      [pending, undefined, null],
      [pending, null, null],
      [{ ...pending, reference: "INV-0007" }, { id: "x", invoice_number: "INV-0042" }, null],
    ];
    for (const [payload, sent, reference] of rows) {
      const got = M.settledReceipt(payload, sent, "ZP");
      assert.equal(got && got.reference, reference, JSON.stringify(sent));
      if (got) assert.deepEqual({ ...got, reference: pending.reference }, pending, "nothing else changes");
    }
    assert.equal(pending.reference, "Pending sync", "the stored payload is not changed in place");
  });

  it("shows the customer, the day and the time of day it was saved", () => {
    const tz = process.env.TZ;
    process.env.TZ = "Africa/Dar_es_Salaam";
    try {
      assert.equal(M.savedReceiptLine(pending, "2026-03-04T06:05:09Z"), "Asha · Tuesday, March 4 · 09:05");
      assert.equal(M.savedReceiptLine({}, null), "Guest · —");
    } finally {
      if (tz === undefined) delete process.env.TZ; else process.env.TZ = tz;
    }
  });
});
