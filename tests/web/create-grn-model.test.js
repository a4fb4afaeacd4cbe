"use strict";
// The receiving form's pure model (web/js/pages/create-grn-model.js): which lines are sent, when
// a draft counts as empty, the refusal order, totals, the pricing dot, the create body's blank
// rules, the queue's placeholder answers and local stock rows, and the printed note's rows.
// The page itself is driven in tests/web/create-grn.test.js.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/create-grn-model.js");

const TODAY = "2026-12-16";

function line(over, pricing) {
  return Object.assign(M.emptyLine(), { medicineId: "m1", itemLabel: "Panadol 500mg \u2014 Paracetamol \u00b7 Tablet",
    received: "10", cost: "50" }, over, { pricing: Object.assign(M.emptyPricing(), { sellingPrice: "800" }, pricing) });
}

function form(over) {
  return Object.assign({ supplier: "s1", supplierLabel: "Medi Supplies", invoiceRef: "INV-1",
    receivedDate: TODAY, receivedBy: "Asha", notes: "", serverId: null, lines: [line()] }, over);
}

describe("the note sent", () => {
  it("leaves out lines without an item, a received quantity or a unit cost", () => {
    const body = M.createBody(form({ lines: [
      line({ medicineId: "m1" }),
      line({ medicineId: "m2", cost: "" }),
      line({ medicineId: "", itemLabel: "" }),
      line({ medicineId: "m3", received: "0" }),
      line({ medicineId: "m4", cost: "-5" }),
    ] }));
    assert.deepEqual(body.items.map((i) => i.medicine_id), ["m1"]);
    assert.equal(M.createDescription(body), "GRN receiving 1 item(s)");
  });

  it("sends blanks as null, the retail price as 0 and the retail pack as 1, and keeps the notes out", () => {
    const sparse = M.createBody(form({ invoiceRef: " ", receivedBy: "", notes: "two cartons dented",
      lines: [line({ itemLabel: "", batch: " ", expiry: "", ordered: "" },
        { sellingPrice: "0", packSize: "", location: "", wsPackSize: "", discount: "0", onlineMinQty: "-1", packType: "  " })] }));
    assert.equal(sparse.invoice_number, null);
    assert.equal(sparse.received_by_name, null);
    assert.equal("notes" in sparse, false);
    assert.deepEqual(sparse.items[0], {
      medicine_id: "m1", medicine_name: "Item", quantity_ordered: 0, quantity_received: 10, unit_cost: 50,
      batch_number: null, expiry_date: null, retail_price: 0, wholesale_price: null, discount_percent: null,
      ws_discount_percent: null, pack_name: null, pack_size: 1, ws_pack_name: null, ws_pack_size: null,
      online_price: null, online_pack_name: null, online_pack_size: null, online_min_qty: null,
      online_discount_percent: null, storage_location: "In-store",
    });
    const full = M.createBody(form({ lines: [line({ batch: "2A", expiry: "2027-06-30", ordered: "12" }, {
      location: "Godown", packType: "Box", packSize: "10", sellingPrice: "5000", discount: "5", onlinePackType: "Strip",
      onlinePackSize: "2", onlineSellingPrice: "1100", onlineMinQty: "3", onlineDiscount: "2.5", wsPackType: "Carton",
      wsPackSize: "100", wsSellingPrice: "45000", wsDiscount: "7" })] })).items[0];
    assert.deepEqual([full.batch_number, full.expiry_date, full.quantity_ordered, full.storage_location, full.pack_name,
      full.pack_size, full.retail_price, full.discount_percent, full.online_pack_name, full.online_pack_size,
      full.online_price, full.online_min_qty, full.online_discount_percent, full.ws_pack_name, full.ws_pack_size,
      full.wholesale_price, full.ws_discount_percent],
    ["2A", "2027-06-30", 12, "Godown", "Box", 10, 5000, 5, "Strip", 2, 1100, 3, 2.5, "Carton", 100, 45000, 7]);
  });

  it("answers offline with placeholder ids for the note and each line, and seeds whole retail packs", () => {
    let n = 0;
    const body = M.createBody(form({ lines: [line({ medicineId: "m1", received: "25", expiry: "2027-01-31" }, { packSize: "10" }),
      line({ medicineId: "m2", received: "3" })] }));
    const created = M.optimisticCreate(body, () => "u" + (++n));
    assert.equal(created.id, "local-u1");
    assert.deepEqual(created.items.map((i) => i.id), ["local-u2", "local-u3"]);
    assert.deepEqual([created.status, created.grn_number, created._pending], ["pending", null, true]);
    assert.deepEqual(M.optimisticStep(created.id), { id: "local-u1", _pending: true, _optimistic: true });
    const rows = M.localStockRows(created, (id) => "local-batch-" + id.slice(6));
    assert.deepEqual(rows, [
      { inventory_id: "local-batch-u2", medicine_id: "m1", brand_name: line().itemLabel, quantity: 2,
        expiry_date: "2027-01-31", price_retail: 800 },
      { inventory_id: "local-batch-u3", medicine_id: "m2", brand_name: line().itemLabel, quantity: 3,
        expiry_date: null, price_retail: 800 },
    ]);
    assert.equal(M.submittedText(created, true, 2), "GRN saved offline \u2014 2 item(s) will be added to inventory once it syncs");
    assert.equal(M.submittedText({ grn_number: "GRN-0007" }, false, 1), "GRN-0007 submitted \u2014 1 item(s) added to inventory");
  });
});

describe("refusals", () => {
  it("refuses in order: supplier, invoice, date, a valid line, then the first valid line without a price", () => {
    const cases = [
      [{ supplier: "", invoiceRef: "", receivedDate: "", lines: [] }, "Choose the supplier this delivery came from"],
      [{ invoiceRef: "  ", receivedDate: "" }, "Enter the supplier invoice / delivery note number"],
      [{ receivedDate: "", lines: [] }, "Please set the date received"],
      [{ lines: [line({ cost: "" }), line({ medicineId: "" })] }, "Add at least one item with quantity received and unit cost"],
      [{ lines: [line({ medicineId: "" }, { sellingPrice: "" }), line({ cost: "" }, { sellingPrice: "" }),
        line({}, { sellingPrice: "0" }), line({}, { sellingPrice: "" })] },
      "Set a retail selling price on line 3 \u2014 open Pricing. Received stock with no price cannot be sold"],
    ];
    for (const [over, message] of cases) assert.equal(M.submitRefusal(form(over)).message, message);
    assert.equal(M.submitRefusal(form({ lines: [line({ cost: "" }, { sellingPrice: "" }), line()] })), null);
    assert.equal(M.submitRefusal(form({ lines: [line({}, { sellingPrice: "" })] })).lineIndex, 0);
  });
});

describe("drafts", () => {
  it("counts as empty only what nobody typed, the date the form filled in included", () => {
    const blankForm = { supplier: "", invoiceRef: "", receivedDate: TODAY, receivedBy: "Asha", notes: " ",
      lines: [M.emptyLine(), M.emptyLine()] };
    const cases = [
      [{}, true],
      [{ receivedDate: "" }, true],
      [{ lines: [] }, true],
      [{ lines: [Object.assign(M.emptyLine(), { pricing: Object.assign(M.emptyPricing(), { sellingPrice: "900", pricingOpen: true }) })] }, true],
      [{ receivedDate: "2026-12-15" }, false],
      [{ supplier: "s1" }, false],
      [{ invoiceRef: "INV" }, false],
      [{ notes: "late" }, false],
      ...["medicineId", "batch", "ordered", "received", "cost", "expiry"].map((k) =>
        [{ lines: [M.emptyLine(), Object.assign(M.emptyLine(), { [k]: "1" })] }, false]),
    ];
    for (const [over, empty] of cases) {
      const draft = M.snapshot(Object.assign({}, blankForm, over), 0);
      assert.equal(M.isDraftEmpty(draft, TODAY), empty, JSON.stringify(over));
    }
  });

  it("keeps the snapshot whole and tells its age", () => {
    const draft = M.snapshot(form({ serverId: "d9", lines: [line({}, { pricingOpen: true })] }), 1000);
    const back = M.readDraft(JSON.stringify(draft));
    assert.deepEqual(back, draft);
    assert.equal(back.lines[0].pricing.pricingOpen, true);
    assert.deepEqual(Object.keys(back.lines[0].pricing).sort(), ["discount", "location", "onlineDiscount", "onlineMinQty",
      "onlinePackSize", "onlinePackType", "onlineSellingPrice", "packSize", "packType", "pricingOpen", "sellingPrice",
      "wsDiscount", "wsPackSize", "wsPackType", "wsSellingPrice"]);
    assert.equal(M.draftKey("p7"), "zelnar_grn_draft_v1_p7");
    assert.equal(M.draftKey(null), "zelnar_grn_draft_v1_unknown");
    assert.equal(M.readDraft("{not json"), null);
    assert.equal(M.readDraft(JSON.stringify({ v: 2, lines: [] })), null);
    const ages = [[30e3, "moments ago"], [60e3, "1 minute ago"], [59 * 60e3, "59 minutes ago"], [3600e3, "earlier"]];
    for (const [ms, when] of ages) {
      assert.equal(M.restoredText(1000, 1000 + ms), `Restored your unsaved GRN from ${when} \u2014 nothing was lost.`);
    }
    assert.equal(M.draftTitle({ supplier_name: "", invoice_number: "77" }), "No supplier yet \u00b7 Invoice 77");
    assert.deepEqual([M.lineCountText(1), M.lineCountText(3)], ["1 line", "3 lines"]);
  });
});

describe("totals and pricing", () => {
  it("totals every line, empty ones counted, and flags short lines", () => {
    const lines = [line({ received: "8", cost: "12.5", ordered: "10" }), line({ received: "2", cost: "" }), M.emptyLine()];
    assert.deepEqual(M.totals(lines), { lineItems: 3, totalQuantity: 10, totalValue: 100 });
    assert.deepEqual(lines.map(M.isShort), [true, false, false]);
    assert.equal(M.isShort(line({ ordered: "10", received: "10" })), false);
  });

  it("shows the dot for anything but blanks and 1, or a chosen pack type, and the per-unit hint", () => {
    const cases = [
      [{}, false],
      [{ location: "Godown", pricingOpen: true }, false],
      [{ packSize: "1", wsPackSize: " 1 ", onlinePackSize: "" }, false],
      [{ packSize: "12" }, true],
      [{ onlineMinQty: "0" }, true],
      [{ wsDiscount: "3" }, true],
      [{ onlinePackType: "Strip" }, true],
    ];
    for (const [over, dot] of cases) assert.equal(M.hasPricing(Object.assign(M.emptyPricing(), over)), dot, JSON.stringify(over));
    assert.equal(M.perUnit("1200", "10"), 120);
    assert.equal(M.perUnit("1200", "1"), null);
    assert.equal(M.perUnit("", "10"), null);
    assert.equal(M.perUnit("1200", "", "4"), 300);
    assert.equal(M.perUnit("1200", "3", "4"), 400);
  });
});

describe("the item picker", () => {
  const label = (m) => [m.brand_name, m.strength].filter(Boolean).join(" ");
  const summary = [
    { medicine_id: "m1", medicine: { id: "m1", brand_name: "Panadol", strength: "500mg", generic_name: "Paracetamol",
      images: [{ image_url: "a.png" }, { image_url: "b.png", is_primary: true }], company: { name: "GSK", country: "UK" } },
    total_quantity: 40 },
    { medicine_id: "m2", medicine: { id: "m2", brand_name: "Amoxil", manufacturer: "Beecham" }, total_quantity: 0 },
  ];
  const batches = [{ id: "b9", medicine_id: "m2" }, { id: "b1", medicine_id: "m1" }, { id: "b2", medicine_id: "m1" }];

  it("lists own items with their first batch, and catalogue results not already stocked", () => {
    const own = M.ownItems(summary, batches, label);
    assert.deepEqual(own.map((i) => [i.medicineId, i.inventoryId, i.label, i.image, i.company, i.stock]),
      [["m1", "b1", "Panadol 500mg", "b.png", "GSK, UK", 40], ["m2", "b9", "Amoxil", "", "Beecham", 0]]);
    assert.deepEqual(M.ownMatches(own, "AMO").map((i) => i.medicineId), ["m2"]);
    assert.equal(M.ownMatches(Array.from({ length: 12 }, () => own[0]), "").length, 8);
    const extra = M.catalogueExtras([{ id: "m1", brand_name: "Panadol" }, { id: "m5", brand_name: "Augmentin" }], own, label);
    assert.deepEqual(extra.map((i) => [i.medicineId, i.existing]), [["m5", false]]);
    assert.deepEqual([M.stockText(40), M.stockText(0)], ["40 in stock", "Out of stock"]);
  });
});

describe("the printed note", () => {
  it("flags a short line and falls back to dashes and house names", () => {
    const fmt = { money: (n) => "TZS " + n, brandOnly: (l) => l.split(" \u2014 ")[0], genericOnly: () => "Paracetamol" };
    const doc = M.printedNote(form({ supplierLabel: "", receivedDate: "", notes: "box 3 wet\n\nrecounted",
      lines: [line({ ordered: "10", received: "8", cost: "50" }), M.emptyLine()] }), { badge: "New GRN", pharmacyName: "" }, fmt);
    assert.deepEqual(doc.rows[0].received, { text: "8 (short)", flag: true });
    assert.deepEqual(doc.rows[0].item, { text: "Panadol 500mg", sub: "Paracetamol" });
    assert.deepEqual(doc.rows[1], { item: "\u2014", batch: "\u2014", expiry: "\u2014", ordered: "\u2014", received: "\u2014",
      cost: "\u2014", subtotal: "\u2014" });
    assert.deepEqual(doc.reference, [["GRN No.", "New GRN"], ["Date received", "\u2014"], ["Supplier invoice / DN", "INV-1"]]);
    assert.deepEqual(doc.from.rows[0], ["Pharmacy", "Zelnar pharmacy"]);
    assert.deepEqual(doc.to.rows[0], ["Name", "Not recorded"]);
    assert.deepEqual(doc.notes, { label: "Receiving notes", lines: ["box 3 wet", "recounted"] });
    assert.deepEqual(doc.totals, [["Line items", "2"], ["Total quantity", "8"]]);
    assert.deepEqual(doc.grandTotal, ["Total value", "TZS 400"]);
    assert.equal(M.dayMonthYear("2026-03-05"), "5 Mar 2026");
    assert.equal(M.printedNote(form(), { badge: "GRN-1" }, fmt).notes, null);
  });
});
