"use strict";
// The wholesale customer profile's pure model over the data layer's shapes: key figures
// against the ledger balance, the six-month grid, insights and revenue impact, outstanding
// invoices and a payment's effect.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const W = require("../../web/js/wholesale-data.js");
const M = require("../../web/js/pages/wholesale-customer-model.js");

const TODAY = "2026-12-16";

function inv(id, issued, amount, paid, extra) {
  return W.invoiceShape(Object.assign({ id: id, invoice_number: "INV-" + id, issued_at: issued + "T09:00:00Z",
    due_at: W.addDays(issued, 30) + "T00:00:00Z", amount: amount, amount_paid: paid,
    status: paid >= amount ? "paid" : paid > 0 ? "partial" : "unpaid", payments: [] }, extra || {}));
}
const customer = (raw) => W.customerShape(raw);
const proformas = (rows) => rows.map(W.proformaShape);

describe("key figures", () => {
  it("takes the outstanding from the ledger and gives cancelled invoices no weight", () => {
    const cases = [
      // A previous balance with no invoices: owed in full, no invoice-based credit usage.
      { customer: customer({ outstanding: 450000, credit_limit: 1000000 }), invoices: [], proformas: [],
        want: { totalInvoiced: 0, invoiceText: "0 invoices", outstanding: 450000, outstandingText: "Awaiting payment",
          totalPaid: 0, paymentText: "0 payments", openProformaValue: 0, proformaText: "0 active quotes" } },
      { customer: customer({ outstanding: 0 }),
        invoices: [inv("a", "2026-12-01", 100000, 100000, { payments: [{ id: "p1", amount: 100000, paid_at: "2026-12-02" }] }),
          inv("b", "2026-12-05", 70000, 0, { status: "cancelled" })],
        proformas: proformas([
          { id: "f1", status: "draft", items: [{ quantity: 2, unit_price: 5000 }] },
          { id: "f2", status: "sent", converted_to_invoice_id: "a", items: [{ quantity: 1, unit_price: 9000 }] },
          { id: "f3", status: "expired", items: [{ quantity: 1, unit_price: 9000 }] }]),
        want: { totalInvoiced: 100000, invoiceText: "1 invoice", outstanding: 0, outstandingText: "Fully settled",
          totalPaid: 100000, paymentText: "1 payment", openProformaValue: 10000, proformaText: "1 active quote" } },
    ];
    for (const c of cases) assert.deepEqual(M.keyFigures(c.customer, c.invoices, c.proformas), c.want);
  });

  it("words the last activity by days from the latest document or payment", () => {
    const cases = [
      [[], "No activity yet"],
      [[inv("a", TODAY, 1, 0)], "Today"],
      [[inv("a", "2026-12-15", 1, 0)], "Yesterday"],
      [[inv("a", "2026-11-01", 1, 1, { payments: [{ id: "p", amount: 1, paid_at: "2026-12-11T10:00:00Z" }] })], "5 days ago"],
    ];
    for (const [invoices, want] of cases) assert.equal(M.lastActivity(invoices, [], TODAY), want);
    assert.equal(M.customerSince([inv("a", "2026-11-03", 1, 0)], proformas([{ created_at: "2026-10-07T08:00:00Z" }])), "07 Oct");
  });
});

describe("insights and revenue impact", () => {
  const titles = (raw, invoices, today) => M.insights(customer(raw), invoices, today || TODAY).map((i) => i.title + ": " + i.text);

  it("flags each condition with its own wording", () => {
    const overdue = inv("o", "2026-10-01", 120000, 20000); // due 31 Oct, unpaid balance 100000
    const cases = [
      // Days 1, 11 and 21 with none since, seen on day 40: 19 days against an average of 10.
      ["declining order frequency", {}, [inv("a", "2026-01-01", 1, 1), inv("b", "2026-01-11", 1, 1), inv("c", "2026-01-21", 1, 1)], "2026-02-09",
        ["Order frequency declining: Usually orders every 10 days -- it's been 19 since the last one."]],
      ["steady ordering", {}, [inv("a", "2026-01-01", 1, 1), inv("b", "2026-01-11", 1, 1)], "2026-01-20",
        ["Steady ordering pattern: Ordering roughly every 10 days, in line with usual activity."]],
      ["previous balance only: usage stays at zero", { outstanding: 450000, credit_limit: 500000 }, [], TODAY,
        ["Healthy credit headroom: TZS 0 of TZS 500,000 limit in use (0%)."]],
      ["overdue and nearly at the limit", { credit_limit: 120000 }, [overdue], TODAY,
        ["Payment risk rising: 1 invoice overdue -- TZS 100,000 at risk.",
          "Credit limit nearly reached: TZS 100,000 of TZS 120,000 limit in use (83%)."]],
      ["a voided overdue invoice counts nowhere", {}, [inv("o", "2026-10-01", 120000, 20000, { status: "cancelled" })], TODAY,
        ["Account in good standing: No overdue balances or unusual activity to flag right now."]],
    ];
    for (const [name, customer, invoices, today, want] of cases) assert.deepEqual(titles(customer, invoices, today), want, name);
  });

  it("links each warning to the tab that explains it", () => {
    const links = M.insights(customer({ credit_limit: 100 }), [inv("o", "2026-10-01", 100, 0)], TODAY).map((i) => i.link && i.link.tab);
    assert.deepEqual(links, ["invoices", "details"]);
  });

  it("measures days to pay against the terms, usage and frequency", () => {
    const invoices = [
      inv("a", "2026-11-01", 100, 100, { payments: [{ amount: 50, paid_at: "2026-11-05" }, { amount: 50, paid_at: "2026-11-21" }] }),
      inv("b", "2026-11-11", 100, 100, { payments: [{ amount: 100, paid_at: "2026-11-21" }] }),
    ];
    const r = M.revenueImpact(customer({ credit_period_days: 7, credit_limit: 1000 }), invoices, "2026-11-22");
    assert.deepEqual(r, {
      atRisk: { value: "TZS 0", alert: false },
      daysToPay: { value: "15 days", alert: true }, // (20 + 10) / 2, above Net 7
      utilisation: { value: "0%", alert: false },
      frequency: { value: "Every 10 days", alert: false },
    });
    const none = M.revenueImpact(customer({ credit_period_days: 30 }), [], TODAY);
    assert.deepEqual([none.daysToPay.value, none.utilisation.value, none.frequency.value], ["—", "No limit set", "—"]);
  });
});

describe("contribution grid", () => {
  const grid = M.contributionGrid([
    inv("a", "2026-12-16", 400, 0), inv("b", "2026-12-01", 100, 0), inv("b2", "2026-12-01", 100, 0),
    inv("c", "2026-11-20", 250, 0), inv("x", "2026-12-02", 999999, 0, { status: "cancelled" }),
    inv("old", "2026-01-05", 5000, 0)], TODAY);
  const cells = grid.weeks.flat();

  it("runs in Sunday-first week columns from the Sunday before six months ago to today", () => {
    assert.equal(cells[0].date, "2026-06-14"); // 16 June 2026 is a Tuesday
    assert.equal(cells[cells.length - 1].date, TODAY);
    assert.ok(grid.weeks.slice(0, -1).every((w) => w.length === 7));
    assert.equal(grid.total, 850);
    assert.equal(grid.totalText, "TZS 850 invoiced over the last 6 months");
  });

  it("levels each day against the busiest one", () => {
    const at = (d) => cells.find((c) => c.date === d);
    // Exactly half of the busiest day stays on level 2: each step needs a ratio above it.
    const cases = [["2026-12-16", 4, "16 Dec 2026 — TZS 400"], ["2026-12-01", 2, "01 Dec 2026 — TZS 200"],
      ["2026-11-20", 3, "20 Nov 2026 — TZS 250"], ["2026-12-02", 0, "02 Dec 2026 — No activity"]];
    for (const [d, level, title] of cases) assert.deepEqual([at(d).level, at(d).title], [level, title], d);
  });

  it("labels months at their first week, never within three weeks of the last label", () => {
    // July begins two weeks after the June label, so it goes without one.
    assert.deepEqual(grid.labels.map((l) => [l.text, l.week]),
      [["Jun", 0], ["Aug", 6], ["Sep", 11], ["Oct", 15], ["Nov", 20], ["Dec", 24]]);
  });
});

describe("lists and payments", () => {
  const invoices = [
    inv("late", "2026-10-01", 1000, 400),
    inv("soon", "2026-12-10", 500, 0),
    inv("void", "2026-09-01", 800, 0, { status: "cancelled" }),
    inv("paid", "2026-11-01", 300, 300),
  ];

  it("lists only live invoices with a balance, earliest due first", () => {
    assert.deepEqual(M.outstandingInvoices(invoices, TODAY).map((r) => [r.invoice.id, r.dueText, r.balance]),
      [["late", "Overdue since 31 Oct", 600], ["soon", "Due 09 Jan", 500]]);
    // A voided invoice keeps its amount but is never offered for payment.
    assert.deepEqual(M.payableInvoices(invoices).map((i) => i.id), ["late", "soon"]);
  });

  it("applies a payment from either answer; a credit settlement leaves the outstanding alone", () => {
    const sent = (amount, method) => ({ amount: amount, method: method, paidAt: "2026-12-16T10:00:00Z" });
    const queuedRow = (amount, method) => ({ id: "local-1", amount: amount, method: method, _pending: true });
    const wholeInvoice = (paid) => ({ id: "late", invoice_number: "INV-late", issued_at: "2026-10-01T09:00:00Z",
      amount: 1000, amount_paid: paid, status: paid >= 1000 ? "paid" : "partial", payments: [{ id: "p", amount: paid - 400 }] });
    const cases = [
      ["queued cash in full", queuedRow(600, "Cash"), sent(600, "Cash"), "paid", 400],
      ["queued cash in part", queuedRow(100, "Cash"), sent(100, "Cash"), "partial", 900],
      ["queued credit settlement", queuedRow(600, "credit"), sent(600, "credit"), "paid", 1000],
      ["the backend's whole invoice", wholeInvoice(700), sent(300, "Cash"), "partial", 700],
    ];
    for (const [name, answer, payment, status, outstanding] of cases) {
      const account = customer({ outstanding: 1000 });
      const invoice = inv("late", "2026-10-01", 1000, 400);
      M.applyPayment(account, invoice, answer, payment);
      assert.deepEqual([invoice.status, account.outstanding, invoice.payments.length], [status, outstanding, 1], name);
    }
  });

  it("builds activity, breakdown and notes newest first", () => {
    const withPay = inv("a", "2026-12-01", 1000, 200, { payments: [{ id: "p", amount: 200, method: "Cash", paid_at: "2026-12-03T10:00:00Z" }] });
    const quotes = proformas([{ id: "f", proforma_number: "PF-1", status: "sent", created_at: "2026-12-02T08:00:00Z", items: [{ quantity: 2, unit_price: 50 }] },
      { id: "g", proforma_number: "PF-2", status: "sent", converted_to_invoice_id: "a", created_at: "2026-11-02T08:00:00Z", items: [] }]);
    assert.deepEqual(M.activity([withPay], quotes).map((a) => [a.text, a.amount]), [
      ["Payment received against INV-a (Cash)", -200], ["Proforma PF-1 sent to customer", null], ["Invoice INV-a issued", 1000]]);
    assert.deepEqual(M.orderBreakdown([withPay], quotes).map((r) => [r.number, r.kind, r.amount]),
      [["PF-1", "Proforma", 100], ["INV-a", "Invoice", 1000], ["PF-2", "Proforma", 0]]);
    assert.equal(M.recentNotes([{ body: "one", created_at: "2026-12-01T00:00:00Z" }, { body: "two", created_at: "2026-12-05T00:00:00Z" }]),
      "05 Dec: two · 01 Dec: one");
    assert.equal(M.recentNotes([]), "—");
  });
});
