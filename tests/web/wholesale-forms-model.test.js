"use strict";
// The invoice and proforma forms' arithmetic: the effective discount and its hint, what is
// worth keeping as a draft, the requests and drafts the forms send, dates from terms, the
// drafts list and the item search's catalogue.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/wholesale-panels-model.js");

const line = (name, quantity, price, medicineId) => ({ name, quantity, price, medicineId: medicineId || null });
const form = (over) => Object.assign({
  customer: null, lines: [M.blankLine()], notes: "", discountMode: "percent", discountValue: "", dueDate: "",
}, over);

describe("discount", () => {
  it("reads the effective percentage against the gross of the moment", () => {
    const cases = [
      // mode, value, gross, percentage sent, hint
      ["percent", 10, 50000, 10, "TZS 5,000 off"],
      ["percent", 150, 50000, 100, "TZS 50,000 off"],
      ["percent", 0, 50000, null, "TZS 0 off"],
      ["percent", -5, 50000, null, "TZS 0 off"],
      ["percent", "", 50000, null, "TZS 0 off"],
      ["amount", 5000, 50000, 10, "10% off"],
      ["amount", 5000, 100000, 5, "5% off"],
      ["amount", 1000, 30000, 100 / 30, "3.3% off"],
      ["amount", 80000, 50000, 100, "100% off"],
      ["amount", 5000, 0, null, "0% off"],
      ["amount", 0, 50000, null, "0% off"],
    ];
    for (const [mode, value, gross, pct, hint] of cases) {
      const label = `${mode} ${value} of ${gross}`;
      const got = M.effectiveDiscount(mode, value, gross);
      if (pct === null) assert.equal(got, null, label);
      else assert.ok(Math.abs(got - pct) < 1e-9, `${label}: ${got}`);
      assert.equal(M.discountHint(mode, value, gross), hint, label);
    }
  });

  it("keeps a flat amount in shillings when a line doubles the gross", () => {
    const one = form({ customer: { id: "c1" }, discountMode: "amount", discountValue: 5000,
      lines: [line("Amoxil 500mg", 10, 5000)] });
    assert.equal(M.invoiceRequest(one, "2026-03-01").discount_percent, 10);
    const two = Object.assign({}, one, { lines: one.lines.concat([line("Panadol", 5, 10000)]) });
    assert.equal(M.invoiceRequest(two, "2026-03-01").discount_percent, 5);
  });
});

describe("lines and requests", () => {
  it("counts only lines with a name, a quantity and a price above 0", () => {
    const lines = [
      line("Amoxil", 2, 1500, "m1"), line("  ", 2, 1500), line("Panadol", 0, 100),
      line("Cipro", 1, 0), line(" Zinc ", "3", "250"),
    ];
    assert.deepEqual(M.countingItems(lines), [
      { medicine_name: "Amoxil", quantity: 2, unit_price: 1500, medicine_id: "m1" },
      { medicine_name: "Zinc", quantity: 3, unit_price: 250, medicine_id: null },
    ]);
  });

  it("sends the same medicine at one price as one line, due in 30 days when no date is set", () => {
    const f = form({ customer: { id: "c9" }, discountMode: "percent", discountValue: 150, lines: [
      line("Amoxil 500mg", 2, 1500, "m1"), line("Amoxil 500mg", 3, 1500, "m1"), line("Amoxil 500mg", 1, 1400, "m1"),
      line("zinc syrup", 1, 800), line("Zinc Syrup", 2, 800),
    ] });
    assert.deepEqual(M.invoiceRequest(f, "2026-01-31"), {
      customer_id: "c9", due_at: "2026-03-02", discount_percent: 100,
      items: [
        { medicine_name: "Amoxil 500mg", quantity: 5, unit_price: 1500, medicine_id: "m1" },
        { medicine_name: "Amoxil 500mg", quantity: 1, unit_price: 1400, medicine_id: "m1" },
        { medicine_name: "zinc syrup", quantity: 3, unit_price: 800, medicine_id: null },
      ],
    });
    const proforma = M.proformaRequest(Object.assign({}, f, { validUntil: "" }), "2026-01-31");
    assert.equal(proforma.valid_until, "2026-02-14");
    assert.deepEqual(proforma.items.map((i) => i.quantity), [5, 1, 3]);
  });

  it("refuses a form without a customer, then one without a counting line", () => {
    const cases = [
      [form({ lines: [line("Amoxil", 1, 100)] }), "Select a customer first"],
      [form({ customer: { id: "c" }, lines: [line("Amoxil", 1, 0)] }), "Add at least one valid line item"],
      [form({ customer: { id: "c" }, lines: [line("Amoxil", 1, 100)] }), null],
    ];
    for (const [f, want] of cases) assert.equal(M.submitProblem(f), want);
  });
});

describe("dates", () => {
  it("adds terms to the invoice date and leaves it alone without terms", () => {
    const cases = [
      ["2026-03-01", 45, "2026-04-15"],
      ["2026-12-20", 30, "2027-01-19"],
      ["2028-02-28", 1, "2028-02-29"],
      ["2026-03-01", 0, "2026-03-01"],
      ["2026-03-01", null, null],
      ["2026-03-01", undefined, null],
    ];
    for (const [date, terms, want] of cases) assert.equal(M.dueFromTerms(date, terms), want, `${date}+${terms}`);
    assert.equal(M.defaultValidUntil("2026-03-01"), "2026-03-15", "14 days whatever the terms");
  });
});

describe("drafts", () => {
  it("keeps a form that has a customer, a counting line, notes or a discount", () => {
    const cases = [
      [form(), false],
      [form({ notes: "   " }), false],
      [form({ lines: [line("Amoxil", 1, 0)] }), false],
      [form({ discountValue: 0 }), false],
      [form({ notes: "Deliver Monday" }), true],
      [form({ customer: { id: "c1" } }), true],
      [form({ lines: [line("Amoxil", 1, 100)] }), true],
      [form({ discountValue: 5 }), true],
    ];
    for (const [f, want] of cases) assert.equal(M.worthKeeping(f), want, JSON.stringify(f));
  });

  it("saves the counting lines unmerged with the effective percentage and the notes", () => {
    const f = form({ customer: { id: "c1" }, notes: " PO 77 ", dueDate: "2026-04-01", discountMode: "amount",
      discountValue: 1000, lines: [line("Amoxil", 2, 5000, "m1"), line("Amoxil", 2, 5000, "m1"), M.blankLine()] });
    const body = M.draftBody(f);
    assert.equal(body.draft_type, "invoice");
    assert.equal(body.customer_id, "c1");
    assert.equal(body.items.length, 2);
    assert.equal(body.due_at, "2026-04-01");
    assert.equal(body.discount_percent, 5);
    assert.equal(body.notes, "PO 77");
    assert.equal(M.draftBody(form()).discount_percent, null);
  });

  it("lists invoice drafts only and describes each", () => {
    const list = [
      { id: "d1", draft_type: "invoice", items: [{ quantity: 2, unit_price: 1500 }], updated_at: "2026-03-01T10:00:00Z" },
      { id: "d2", draft_type: "proforma", items: [] },
      { id: "d3", items: [{ quantity: 1, unit_price: 10 }, { quantity: 3, unit_price: 1000 }] },
    ];
    assert.deepEqual(M.invoiceDrafts(list).map((d) => d.id), ["d1", "d3"]);
    assert.deepEqual(M.invoiceDrafts(null), []);
    assert.equal(M.draftSummary(list[0], "Afya Clinic").detail, "1 item \u00b7 TZS 3,000");
    assert.equal(M.draftSummary(list[2], null).name, "No customer yet");
    assert.equal(M.draftSummary(list[2], null).detail, "2 items \u00b7 TZS 3,010");
    assert.equal(M.discardPrompt("Afya Clinic"), "Discard the draft for Afya Clinic? This can't be undone.");
    assert.equal(M.discardPrompt(null), "Discard this draft? This can't be undone.");
  });
});

describe("customer picker and item search", () => {
  it("matches active customers by name, location or contact", () => {
    const customers = [
      { id: "1", name: "Afya Clinic", location: "Arusha", contact: "Neema", status: "active" },
      { id: "2", name: "Baraka Pharmacy", location: "Moshi", contact: "Joseph", status: "active" },
      { id: "3", name: "Afya Annex", location: "Arusha", contact: "Said", status: "inactive" },
    ];
    const cases = [["afya", ["1"]], ["MOSHI", ["2"]], ["neem", ["1"]], ["", ["1", "2"]], ["zzz", []]];
    for (const [q, want] of cases) assert.deepEqual(M.matchCustomers(customers, q).map((c) => c.id), want, q);
  });

  it("makes a catalogue entry from the wholesale pack, picture and stock", () => {
    const row = {
      medicine_id: "m1", total_quantity: 0,
      medicine: { id: "m1", generic_name: "Amoxicillin", strength: "500mg",
        company: { name: "Shelys", country: "Tanzania" },
        images: [{ image_url: "a.png" }, { image_url: "b.png", is_primary: true }] },
      packages: [
        { pack_name: "Strip", pack_size: 10, wholesale_price: null },
        { pack_name: "Box", pack_size: 100, wholesale_price: 9000, available_wholesale: false },
        { pack_name: "Carton", pack_size: 1000, wholesale_price: 85000, available_wholesale: true },
      ],
    };
    const entry = M.catalogueEntry(row, "Amoxil 500mg \u2014 Amoxicillin \u00b7 Capsule");
    assert.deepEqual([entry.id, entry.price, M.packText(entry), entry.image, entry.company, M.stockText(entry.stock)],
      ["m1", 85000, "Carton (1000)", "b.png", "Shelys, Tanzania", "Out of stock"]);
    const cases = [
      [[{ pack_name: "Box", pack_size: 1, wholesale_price: 900 }], 900, "Box"],
      [[{ pack_name: "Box", pack_size: 5 }], null, ""],
      [[], null, ""],
    ];
    for (const [packages, price, pack] of cases) {
      const e = M.catalogueEntry(Object.assign({}, row, { packages, total_quantity: 4 }), "x");
      assert.deepEqual([e.price, M.packText(e), M.stockText(e.stock)], [price, pack, "4 in stock"]);
    }
  });

  it("searches the catalogue by label and keeps only the new medicines of the shared catalogue", () => {
    const catalogue = Array.from({ length: 10 }, (_, i) => ({ id: "m" + i, label: (i % 2 ? "Amoxil " : "Panadol ") + i }));
    assert.equal(M.searchCatalogue(catalogue, "").length, 8, "the first 8 with no text");
    assert.deepEqual(M.searchCatalogue(catalogue, "PANADOL").map((e) => e.id), ["m0", "m2", "m4", "m6", "m8"]);
    assert.deepEqual(M.newToYou([{ id: "m1" }, { id: "x7" }], catalogue).map((m) => m.id), ["x7"]);
  });
});

describe("stand-alone pages", () => {
  it("queues the invoice as typed and returns to the desk's tab with the message", () => {
    const payload = { customer_id: "c1", due_at: "2026-04-01", items: [{}, {}] };
    const q = M.standaloneInvoiceQueueing(payload, 1700000000000);
    assert.equal(q.describe, "Wholesale invoice \u00b7 2 item(s)");
    assert.deepEqual(q.optimistic, Object.assign({}, payload, { id: "local-whinv-1700000000000", status: "unpaid", _optimistic: true }));
    const cases = [
      ["invoice", { invoice_number: "INV-2026-0007" }, "wholesale.html?view=invoices&toast=INV-2026-0007%20created%20for%20Afya%20%26%20Co"],
      ["invoice", { invoice_number: null }, "wholesale.html?view=invoices&toast=Pending%20sync%20created%20for%20Afya%20%26%20Co"],
      ["proforma", { proforma_number: "PF-12" }, "wholesale.html?view=proforma&toast=PF-12%20saved%20as%20a%20draft%20for%20Afya%20%26%20Co"],
    ];
    for (const [kind, doc, want] of cases) assert.equal(M.returnAddress(kind, doc, "Afya & Co"), want);
  });
});
