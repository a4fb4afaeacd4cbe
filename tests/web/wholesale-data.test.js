"use strict";
// The wholesale data layer's pure parts: shapes, display status, key figures, the date range,
// the tabs, the payment form's rules, returns, line merging, labels and the writes table.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const W = require("../../web/js/wholesale-data.js");

const TODAY = "2026-03-15";

function invoice(fields) {
  return W.invoiceShape(Object.assign({
    id: "i1", invoice_number: "INV-2026-0001", customer_id: "c1", issued_at: TODAY + "T09:00:00Z",
    due_at: "2026-04-14", amount: 10000, amount_paid: 0, status: "unpaid", items: [], payments: [],
  }, fields));
}

function customer(fields) {
  return W.customerShape(Object.assign({
    id: "c1", name: "Mlimani Pharmacy", credit_limit: 0, outstanding: 0, is_suspended: false,
    created_at: "2026-01-01T00:00:00Z",
  }, fields));
}

describe("invoice display status and key figures", () => {
  it("derives the display status from the due date and today", () => {
    const cases = [
      [{ due_at: "2026-03-14" }, "overdue", 1],
      [{ due_at: "2026-03-15" }, "unpaid", 0],
      [{ due_at: "2026-03-14T23:30:00Z", status: "partial" }, "overdue", 1],
      [{ due_at: "2026-03-20", status: "partial" }, "partial", 0],
      [{ due_at: "2026-03-01", status: "paid", amount_paid: 10000 }, "paid", 14],
      [{ due_at: "2026-03-01", status: "cancelled" }, "cancelled", 14],
      [{ due_at: null }, "unpaid", 0],
    ];
    for (const [fields, want, days] of cases) {
      const inv = invoice(fields);
      assert.equal(W.displayStatus(inv, TODAY), want, JSON.stringify(fields));
      assert.equal(W.overdueDays(inv, TODAY), days, JSON.stringify(fields));
    }
  });

  it("totals open, month and overdue figures; a cancelled overdue invoice counts nowhere", () => {
    const invoices = [
      invoice({ id: "a", due_at: "2026-03-14", amount: 5000, amount_paid: 1000, status: "partial" }),
      invoice({ id: "b", due_at: "2026-03-01", amount: 7000, status: "cancelled" }),
      invoice({ id: "c", amount: 3000, amount_paid: 3000, status: "paid" }),
      invoice({ id: "d", issued_at: "2026-02-20T10:00:00Z", amount: 2000 }),
    ];
    const customers = [customer({}), customer({ id: "c2", is_suspended: true })];
    const f = W.keyFigures(customers, invoices, TODAY);
    assert.deepEqual(
      [f.outstanding, f.outstandingNote, f.monthInvoiced, f.monthNote, f.overdue, f.overdueCount, f.overdueNote],
      [4000 + 2000, "2 invoices unpaid", 5000 + 3000, "3 invoices issued", 4000, 1, "1 invoice past due"]);
    assert.deepEqual([f.activeCustomers, f.customersNote], [1, "2 total on record"]);
  });

  it("uses the backend's outstanding for a listed customer and invoice balances otherwise", () => {
    const invoices = [
      invoice({ id: "a", customer_id: "c1", amount: 5000, amount_paid: 2000 }),
      invoice({ id: "b", customer_id: "gone", amount: 4000, amount_paid: 500 }),
    ];
    const customers = [customer({ outstanding: 12345 })];
    assert.deepEqual(W.customerFigures("c1", customers, invoices), { outstanding: 12345, totalSpent: 2000, orders: 1 });
    assert.deepEqual(W.customerFigures("gone", customers, invoices), { outstanding: 3500, totalSpent: 500, orders: 1 });
  });
});

describe("date range and tabs", () => {
  it("this week reaches back six days, not seven; a custom range swaps reversed ends", () => {
    const week = W.rangeFor("week", TODAY);
    assert.equal(W.inRange("2026-03-09T08:00:00Z", week), true);
    assert.equal(W.inRange("2026-03-08T23:59:59Z", week), false);
    assert.deepEqual(W.rangeFor("month", TODAY), { kind: "month", from: "2026-02-14", to: TODAY });
    assert.deepEqual(W.rangeFor("custom", TODAY, { from: "2026-03-10", to: "2026-03-02" }),
      { kind: "custom", from: "2026-03-02", to: "2026-03-10" });
    assert.equal(W.inRange(null, W.rangeFor("today", TODAY)), false);
    assert.equal(W.rangeWords(W.rangeFor("custom", TODAY, { from: "2026-03-01", to: "2026-03-02" })), "this range");
  });

  it("lists open invoices newest first, matched by number or customer name", () => {
    const customers = [customer({}), customer({ id: "c2", name: "Tumaini Clinic" })];
    const invoices = [
      invoice({ id: "old", invoice_number: "INV-1", issued_at: "2026-03-10T08:00:00Z" }),
      invoice({ id: "new", invoice_number: "INV-2", issued_at: "2026-03-14T08:00:00Z", customer_id: "c2" }),
      invoice({ id: "paid", invoice_number: "INV-3", status: "paid", amount_paid: 10000 }),
    ];
    const week = W.rangeFor("week", TODAY);
    assert.deepEqual(W.invoiceRows(invoices, customers, week, "", TODAY).map((i) => i.id), ["new", "old"]);
    assert.deepEqual(W.invoiceRows(invoices, customers, week, "tumaini", TODAY).map((i) => i.id), ["new"]);
    assert.deepEqual(W.invoiceRows(invoices, customers, week, "inv-1", TODAY).map((i) => i.id), ["old"]);
  });

  it("lists a paid invoice without payment rows as an implied settlement on Payments", () => {
    const invoices = [
      invoice({ id: "settled", invoice_number: "INV-9", status: "paid", amount_paid: 0, amount: 8000 }),
      invoice({ id: "p", status: "partial", amount_paid: 2500,
        payments: [{ id: "abcdef12-3456", amount: 2500, method: "Cash", received_by: "u1", paid_at: TODAY + "T10:00:00Z" }] }),
    ];
    const rows = W.paymentRows(invoices, [customer({})], W.rangeFor("today", TODAY), "", TODAY);
    const implied = rows.find((r) => r.implied);
    assert.deepEqual([implied.method, implied.amount, W.paymentReference(implied), W.recordedText(implied, null)],
      ["Settled", 8000, "INV-9", "Invoice settled in full"]);
    const real = rows.find((r) => !r.implied);
    assert.equal(W.paymentReference(real), "PMT-ABCDEF12");
    assert.equal(W.recordedText(real, { id: "u1", full_name: "Neema Mushi" }), "Recorded by Neema Mushi");
    assert.equal(W.recordedText(real, { id: "u2", full_name: "Other" }), "Pharmacy staff");
  });
});

describe("payment form", () => {
  it("offers only the account once an invoice was settled by credit, never a voided one", () => {
    const c = customer({ outstanding: 6000 });
    const invoices = [
      invoice({ id: "credit-settled", status: "paid", amount_paid: 6000, amount: 6000 }),
      invoice({ id: "voided", status: "cancelled", amount: 9000 }),
    ];
    const choices = W.paymentChoices(c, invoices);
    assert.deepEqual(choices.map((x) => [x.kind, x.label]),
      [["account", "Account balance — TZS 6,000 (not tied to one invoice)"]]);
    assert.deepEqual(W.paymentChoices(customer({}), invoices), []);
  });

  it("refuses a missing choice, a bad amount and an amount above the balance", () => {
    const inv = { kind: "invoice", balance: 5000 };
    const acct = { kind: "account", balance: 3000 };
    const cases = [
      [null, 100, "Select an invoice to apply this payment to"],
      [inv, "", "Enter a valid payment amount"],
      [inv, 0, "Enter a valid payment amount"],
      [inv, -5, "Enter a valid payment amount"],
      [inv, 5001, "Amount exceeds outstanding balance of TZS 5,000"],
      [acct, 3500, "Amount exceeds current balance of TZS 3,000"],
      [inv, 5000, ""],
    ];
    for (const [choice, amount, want] of cases) assert.equal(W.paymentProblem(choice, amount), want, String(amount));
  });

  it("a credit payment for a whole invoice marks it paid but leaves the outstanding; cash lowers it", () => {
    for (const [method, outstandingAfter] of [["credit", 10000], ["Cash", 0]]) {
      const inv = invoice({});
      const c = customer({ outstanding: 10000 });
      W.applyInvoicePayment(inv, { amount: 10000, method: method });
      W.lowerOutstanding(c, 10000, method);
      assert.deepEqual([inv.status, inv.paid, c.outstanding], ["paid", 10000, outstandingAfter], method);
    }
    const part = invoice({});
    W.applyInvoicePayment(part, { amount: 4000, method: "Cash" });
    assert.equal(part.status, "partial");
  });

  it("words the credit hint by the customer's account", () => {
    const cases = [
      [{ is_suspended: true, credit_limit: 50000 }, "Mlimani Pharmacy's credit account is suspended."],
      [{ credit_limit: 0 }, "Mlimani Pharmacy has no credit account. Set a credit limit for them first, or record this payment by a real payment method."],
      [{ credit_limit: 50000, outstanding: 60000 }, "Mlimani Pharmacy already owes TZS 60,000, over their TZS 50,000 limit. Take a real payment against the overage first."],
      [{ credit_limit: 50000, outstanding: 20000 }, "Mlimani Pharmacy owes TZS 20,000 of a TZS 50,000 limit -- within range to extend credit."],
    ];
    for (const [fields, want] of cases) assert.equal(W.creditHint(customer(fields), "credit"), want);
    assert.equal(W.creditHint(customer({}), "Cash"), "");
  });
});

describe("returns", () => {
  it("returning 3 of 5 is partial, the rest makes it returned; the amount never changes", () => {
    const items = (returned) => [{ id: "l1", medicine_name: "Amoxil 500mg", quantity: 5, unit_price: 100, quantity_returned: returned }];
    const cases = [[0, ""], [3, "Partially returned"], [5, "Returned"]];
    for (const [returned, want] of cases) {
      const inv = invoice({ items: items(returned), amount: 500 });
      assert.equal(W.returnState(inv), want);
      assert.equal(inv.amount, 500);
    }
    assert.deepEqual(W.returnableLines(invoice({ items: items(3) })).map((l) => l.remaining), [2]);
    assert.deepEqual(W.returnableLines(invoice({ items: items(5) })), []);
  });

  it("builds the return body or names what is missing", () => {
    assert.deepEqual(W.returnBody([{ itemId: "l1", quantity: 0 }], "Damaged box", null),
      { problem: "Enter a quantity to return on at least one line" });
    assert.deepEqual(W.returnBody([{ itemId: "l1", quantity: 2 }], " ok ", null),
      { problem: "Add a short reason for this return" });
    assert.deepEqual(W.returnBody([{ itemId: "l1", quantity: 2, batch: " B-7 ", expiry: "" }, { itemId: "l2", quantity: 0 }],
      "Damaged box", "damaged"),
    { body: { reason: "Damaged box", reason_tag: "damaged",
      items: [{ invoice_item_id: "l1", quantity: 2, batch_number: "B-7", expiry_date: null }] } });
  });
});

describe("labels, formatting and lines", () => {
  it("labels items, types and reason tags", () => {
    const cases = [
      [W.itemLabel({ medicine_name: "Panadol", strength: "500mg" }), "Panadol 500mg"],
      [W.itemLabel({ medicine_name: "Panadol 500MG — Paracetamol · Tablet", strength: "500mg" }), "Panadol 500MG — Paracetamol · Tablet"],
      [W.itemLabel({ name: "Gauze" }), "Gauze"],
      [W.customerTypeLabel("dispensary"), "Dispensary"],
      [W.customerTypeLabel("ngo"), "ngo"],
      [W.customerTypeLabel(null), "Not specified"],
      [W.reasonTagLabel("near_expiry"), "Near expiry"],
      [W.fmtMoney(1234567.6), "TZS 1,234,568"],
      [W.fmtPercent(12.04), "12"],
      [W.fmtPercent(7.25), "7.3"],
      [W.fmtDate("2026-03-05"), "05 Mar 2026"],
      [W.fmtDate(null), "—"],
      [W.initials("kariakoo medical stores ltd"), "KM"],
    ];
    for (const [got, want] of cases) assert.equal(got, want);
    assert.deepEqual(W.splitLabel("Panadol 500mg — Paracetamol · Tablet"), { brand: "Panadol 500mg", generic: "Paracetamol · Tablet" });
  });

  it("picks the avatar colour by the id's string hash", () => {
    // "ab": 97 * 31 + 98 = 3105, 3105 % 8 = 1.
    assert.equal(W.avatarColour("ab"), W.AVATAR_COLOURS[1]);
    assert.equal(W.avatarColour("ab"), W.avatarColour("ab"));
  });

  it("merges the same product at the same price and keeps different prices apart", () => {
    const merged = W.mergeLines([
      { medicine_id: "m1", medicine_name: "Amoxil", quantity: 2, unit_price: 500 },
      { medicine_id: "M1", medicine_name: "Amoxil again", quantity: 3, unit_price: 500 },
      { medicine_id: "m1", medicine_name: "Amoxil", quantity: 1, unit_price: 450 },
      { medicine_name: "Gauze", quantity: 1, unit_price: 100 },
      { medicine_name: "gauze", quantity: 4, unit_price: 100 },
    ]);
    assert.deepEqual(merged.map((l) => [l.medicine_name, l.quantity, l.unit_price]),
      [["Amoxil", 5, 500], ["Amoxil", 1, 450], ["Gauze", 5, 100]]);
  });

  it("builds the letterhead from the current pharmacy and its paybill channels", () => {
    const head = W.letterhead([
      { id: "p1", name: "Other" },
      { id: "p2", name: "Afya Bora", address: "Plot 4", city: "Arusha", region: "", contact_number: "0755", document_paper_size: "A5" },
    ], "p2", [
      { channel: "mpesa", paybill_number: "123456", account_name: "Afya Bora Ltd" },
      { channel: "selcom", paybill_number: "999" },
      { channel: "tigopesa", paybill_number: "" },
    ]);
    assert.deepEqual([head.name, head.address, head.phone, head.paperSize], ["Afya Bora", "Plot 4, Arusha", "0755", "A5"]);
    assert.deepEqual(head.paymentMethods, [
      { label: "M-Pesa", value: "Paybill 123456 — Afya Bora Ltd" }, { label: "selcom", value: "Paybill 999" }]);
    assert.equal(W.letterhead([{ id: "p1", name: "First" }], "missing", null).name, "First");
  });
});

describe("writes", () => {
  const env = (queued) => ({ now: () => 1760000000000, uuid: () => "u-1", onQueued: () => { queued.push(true); } });

  it("describes each queued write and makes its optimistic answer only when queued", () => {
    const queued = [];
    const cases = [
      ["invoicePayment", { id: "i1", body: { amount: 2500, method: "Cash", notes: null } },
        "POST", "/wholesale/invoices/i1/payment", "wholesale_payment", "Payment of TZS 2,500"],
      ["accountPayment", { id: "c1", body: { amount: 100, method: "credit", notes: null, auto_allocate: true } },
        "POST", "/wholesale/customers/c1/payments", "wholesale_account_payment", "Account payment of TZS 100"],
      ["voidInvoice", { id: "i1", number: "INV-7" }, "POST", "/wholesale/invoices/i1/cancel", "wholesale_invoice", "Invoice INV-7 voided"],
      ["returnItems", { id: "i1", number: "INV-7", body: {} }, "POST", "/wholesale/invoices/i1/returns", "wholesale_invoice", "Return against INV-7"],
      ["suspendCustomer", { id: "c1", suspended: true }, "POST", "/wholesale/customers/c1/suspend?suspended=true", "wholesale_customer", "Customer suspended"],
      ["convertProforma", { id: "pf1" }, "POST", "/wholesale/proforma/pf1/convert", "wholesale_proforma", "Proforma converted to invoice"],
      ["createProforma", { body: { items: [{}, {}] } }, "POST", "/wholesale/proforma", "wholesale_proforma", "Proforma · 2 item(s)"],
      ["createCustomer", { body: { name: "Duka" } }, "POST", "/wholesale/customers", "wholesale_customer", "Wholesale customer · Duka"],
    ];
    for (const [op, args, method, path, kind, describe] of cases) {
      const req = W.writeRequest(op, args, env(queued));
      assert.deepEqual([req.method, req.path, req.options.entityKind, req.options.describe], [method, path, kind, describe], op);
    }
    assert.equal(queued.length, 0);
    const pay = W.writeRequest("invoicePayment", cases[0][1], env(queued)).options.optimisticResponse();
    assert.equal(queued.length, 1);
    assert.deepEqual(pay, { id: "local-u-1", amount: 2500, method: "Cash", reference: null, notes: null,
      received_by: null, paid_at: new Date(1760000000000).toISOString(), _pending: true });
    assert.deepEqual(W.writeRequest("convertProforma", { id: "pf1" }, env(queued)).options.optimisticResponse(),
      { id: "local-whinv-1760000000000", status: "unpaid", from_proforma_id: "pf1" });
    assert.equal(W.writeRequest("voidInvoice", { id: "i1" }, env(queued)).body, undefined);
  });

  it("never queues deleting a proforma or an opening balance", () => {
    for (const op of ["deleteProforma", "openingBalance"]) {
      assert.equal(W.writeRequest(op, { id: "x", body: {} }).options.queueableOffline, undefined, op);
    }
  });

  it("answers a queued invoice as a whole payable invoice listed as Pending sync", () => {
    let n = 0;
    const req = W.writeRequest("createInvoice", { body: {
      customer_id: "c1", due_at: "2026-04-14", discount_percent: 10,
      items: [{ medicine_name: "Amoxil", quantity: 2, unit_price: 500, medicine_id: "m1" },
        { medicine_name: "Gauze", quantity: 1, unit_price: 1000, medicine_id: null }],
    } }, { now: () => 0, uuid: () => "u" + (++n) });
    assert.equal(req.options.describe, "Wholesale invoice for 2 item(s)");
    const inv = req.options.optimisticResponse();
    assert.deepEqual([inv.id, inv.items.map((i) => i.id), inv.amount, inv.status, inv.invoice_number, inv._pending],
      ["local-u1", ["local-u2", "local-u3"], 1800, "unpaid", null, true]);
    const shaped = W.invoiceShape(inv);
    assert.deepEqual([shaped.number, shaped.pending, W.balanceOf(shaped)], ["Pending sync", true, 1800]);
    assert.deepEqual(W.paymentChoices(customer({}), [shaped]).map((c) => c.id), ["local-u1"]);
  });
});
