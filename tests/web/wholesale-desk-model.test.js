"use strict";
// The wholesale desk's own rules and its documents, in node: row menus by state, tab counts,
// empty lines, the address's tab, the messages link, and the invoice, proforma and receipt
// built for the shared renderers.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const W = require("../../web/js/wholesale-data.js");
const M = require("../../web/js/pages/wholesale-desk-model.js");
const D = require("../../web/js/wholesale-docs.js");

const TODAY = "2026-03-15";
const keys = (entries) => entries.map((e) => e[0]);

function invoice(fields) {
  return W.invoiceShape(Object.assign({
    id: "i1", invoice_number: "INV-2026-0001", customer_id: "c1", issued_at: TODAY + "T09:00:00Z",
    due_at: "2026-04-14", amount: 10000, amount_paid: 0, status: "unpaid", payments: [],
    items: [{ id: "l1", medicine_name: "Amoxil 500mg — Amoxicillin · Capsule", quantity: 4, unit_price: 2500 }],
  }, fields));
}

const customer = W.customerShape({
  id: "c1", name: "Mlimani Pharmacy", contact_name: "Asha", phone: "0755 000 111", address: "Moshi",
  credit_period_days: 45, outstanding: 0, created_at: "2026-03-14T08:00:00Z",
});

describe("row menus", () => {
  it("offers each invoice action only in the states it applies to", () => {
    const cases = [
      [{}, ["view", "payment", "download", "void", "reminder"]],
      [{ status: "partial", amount_paid: 2000, payments: [{ id: "p", amount: 2000 }] }, ["view", "payment", "download", "reminder"]],
      [{ status: "paid", amount_paid: 10000, stock_released_at: "2026-03-15T10:00:00Z" }, ["view", "download", "receipt", "return"]],
      [{ status: "cancelled", stock_released_at: "2026-03-15T10:00:00Z" }, ["view", "payment", "download", "reminder"]],
      [{ stock_released_at: "2026-03-15T10:00:00Z" }, ["view", "payment", "download", "void", "return", "reminder"]],
    ];
    for (const [fields, want] of cases) assert.deepEqual(keys(M.invoiceMenu(invoice(fields), TODAY)), want, JSON.stringify(fields));
  });

  it("offers proforma actions by status", () => {
    const cases = [
      ["draft", ["convert", "send", "edit", "print", "delete"]],
      ["sent", ["convert", "edit", "print"]],
      ["accepted", ["print"]],
    ];
    for (const [status, want] of cases) {
      assert.deepEqual(keys(M.proformaMenu(W.proformaShape({ id: "p", status: status, items: [] }))), want, status);
    }
    assert.deepEqual(keys(M.proformaMenu(W.proformaShape({ id: "p", status: "draft", converted_to_invoice_id: "i9" }))), ["print"]);
  });
});

describe("tabs", () => {
  it("opens the tab the address names, else Customers", () => {
    const cases = [["invoices", "invoices"], ["proforma", "proforma"], ["payments", "payments"], ["bogus", "customers"], [null, "customers"]];
    for (const [given, want] of cases) assert.equal(M.tabFromAddress(given), want);
  });

  it("counts customers who joined in the range, and the rows the other tabs show", () => {
    const data = {
      customers: [customer, W.customerShape({ id: "c2", name: "Old", created_at: "2025-01-01T00:00:00Z" })],
      invoices: [invoice({}), invoice({ id: "i2", invoice_number: "INV-2", status: "paid", amount_paid: 10000 })],
      proformas: [W.proformaShape({ id: "p1", proforma_number: "PF-1", created_at: TODAY + "T08:00:00Z", items: [] })],
      accountPayments: [],
    };
    const week = W.rangeFor("week", TODAY);
    assert.deepEqual(M.tabCounts("invoices", data, week, "", TODAY), { customers: 1, invoices: 1, proforma: 1, payments: 1 });
    assert.deepEqual(M.tabCounts("invoices", data, week, "nothing-like-this", TODAY).invoices, 0);
    assert.equal(M.tabRows("customers", data, week, "", TODAY).length, 2);
  });

  it("words the empty line by the search and the range", () => {
    const month = W.rangeFor("month", TODAY);
    const cases = [
      ["invoices", "", "No unpaid invoices issued this month — settled ones are under Payments, or widen the date filter above"],
      ["invoices", "x", "No unpaid invoices match your search"],
      ["proforma", "", "No proforma invoices created this month — widen the date filter above"],
      ["payments", "", "No payments recorded this month — widen the date filter above"],
      ["customers", "x", "No customers match your search"],
    ];
    for (const [tab, search, want] of cases) assert.equal(M.emptyText(tab, search, month), want);
  });
});

describe("desk texts", () => {
  it("links a message to the customer with each field encoded", () => {
    assert.equal(M.messageLink(customer),
      "messages.html?new=1&type=wholesale&refId=c1&name=Asha&business=Mlimani%20Pharmacy&phone=0755%20000%20111&email=%E2%80%94&location=Moshi");
  });

  it("shows days past due, else the customer's terms", () => {
    assert.deepEqual(M.dueNote(invoice({ due_at: "2026-03-12" }), customer, TODAY), { text: "3d overdue", overdue: true });
    assert.deepEqual(M.dueNote(invoice({}), customer, TODAY), { text: "Net 45", overdue: false });
  });

  it("words payments recorded, queued and on the account", () => {
    assert.equal(M.paymentMessage(2500, false, "INV-7", "Asha"), "Payment of TZS 2,500 recorded against INV-7");
    assert.equal(M.paymentMessage(2500, false, null, "Mlimani"), "Payment of TZS 2,500 recorded against Mlimani's account balance");
    assert.equal(M.paymentMessage(2500, true, "INV-7", "Asha"),
      "Payment of TZS 2,500 saved offline — will sync automatically once you're back online.");
  });
});

describe("documents", () => {
  const head = W.letterhead([{ id: "p", name: "Afya Bora", email: "hi@afya.example" }], "p",
    [{ channel: "mpesa", paybill_number: "123", account_name: "Afya" }]);

  it("stamps the invoice by its display status and carries the terms and payment channels", () => {
    const cases = [[{}, "Unpaid", true], [{ due_at: "2026-03-01" }, "Overdue", false],
      [{ status: "partial", amount_paid: 100 }, "Part paid", true], [{ status: "paid", amount_paid: 10000 }, "Paid", false],
      [{ status: "cancelled" }, "Cancelled", false]];
    for (const [fields, stamp, muted] of cases) {
      const doc = D.invoiceDocument(invoice(fields), customer, head, TODAY);
      assert.deepEqual([doc.stamp, doc.stampMuted], [stamp, muted], JSON.stringify(fields));
    }
    const doc = D.invoiceDocument(invoice({ amount_paid: 4000, status: "partial" }), customer, head, TODAY);
    assert.deepEqual(doc.notes.lines, ["Please quote invoice number INV-2026-0001 with your payment.", "Payment terms: Net 45 days."]);
    assert.deepEqual(doc.paymentMethods, [{ label: "M-Pesa", value: "Paybill 123 — Afya" }]);
    assert.deepEqual(doc.rows[0].description, { text: "Amoxil 500mg", sub: "Amoxicillin · Capsule" });
    assert.deepEqual([doc.totals, doc.grandTotal], [[["Subtotal", "TZS 10,000"], ["Paid to date", "TZS 4,000"]], ["Balance due", "TZS 6,000"]]);
    assert.equal(D.invoiceDocument(invoice({}), null, null, TODAY).notes.lines[1], "Payment terms: as agreed.");
    assert.equal(D.invoiceDocument(invoice({}), null, null, TODAY).signature.name, "Zelnar pharmacy");
  });

  it("stamps a proforma converted, expired or plain", () => {
    const cases = [[{ converted_to_invoice_id: "i" }, "Converted"], [{ valid_until: "2026-03-01" }, "Expired"],
      [{ status: "rejected" }, "Cancelled"], [{}, "Proforma"]];
    for (const [fields, stamp] of cases) {
      const p = W.proformaShape(Object.assign({ id: "p", proforma_number: "PF-1", status: "draft", valid_until: "2026-03-29", items: [] }, fields));
      assert.equal(D.proformaDocument(p, customer, head, TODAY).stamp, stamp);
    }
  });

  it("issues a receipt only for a paid invoice, with the last payment's method", () => {
    assert.deepEqual(D.receiptPayload(invoice({}), customer, head, TODAY), { problem: "A receipt can only be issued once the invoice is paid" });
    const settled = D.receiptPayload(invoice({ status: "paid", amount_paid: 0, amount: 9000 }), customer, head, TODAY).payload;
    assert.deepEqual([settled.method, settled.paidAmount, settled.subtotal, settled.discount, settled.total, settled.items[0].name],
      ["Settled in full", 9000, 10000, 1000, 9000, "Amoxil 500mg"]);
    const paid = D.receiptPayload(invoice({ status: "paid", amount_paid: 10000,
      payments: [{ id: "a", method: "Cash", amount: 4000 }, { id: "b", method: "credit", amount: 6000 }] }), null, head, TODAY).payload;
    assert.deepEqual([paid.method, paid.customer, paid.plainPaidBand], ["Credit (bill to account)", "Customer", true]);
  });
});
