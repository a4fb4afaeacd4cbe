"use strict";
// The stock list's pure model: which pack a row is priced from, status and figures, the search
// rule, the CSV and report texts, and the Edit Information save steps for each wholesale case.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/inventory-model.js");

const NOW = new Date(2026, 11, 16, 10, 30); // 16 Dec 2026, local time
const money = (n) => "TZS " + Math.round(Number(n) || 0).toLocaleString("en-US");

function item(over = {}) {
  return {
    medicine_id: over.id || "m1",
    medicine: Object.assign({ generic_name: "Paracetamol", brand_name: "Panadol", strength: "500mg",
      category: "pain_relief", subcategory: "analgesic", dosage_form: "Tablet", images: [] }, over.medicine),
    packages: over.packages || [{ id: "p1", pack_name: "Strip", pack_size: 10, retail_price: 2000, available_retail: true }],
    total_quantity: over.qty === undefined ? 100 : over.qty,
    batch_count: 1,
    earliest_expiry_date: over.expiry === undefined ? "2028-01-01" : over.expiry,
    min_threshold: over.min === undefined ? 20 : over.min,
  };
}

describe("summary rows", () => {
  it("prices a row from its retail pack whatever the order of the packs", () => {
    const cases = [
      ["wholesale pack listed first", [
        { id: "w", pack_name: "Box", pack_size: 100, retail_price: null, wholesale_price: 15000, available_wholesale: true },
        { id: "r", pack_name: "Strip", pack_size: 10, retail_price: 2000, available_retail: true }], 2000, 10, 15000],
      ["retail off but priced", [{ id: "a", pack_name: "Box", pack_size: 0, retail_price: 900, available_retail: false }], 900, 1, null],
      ["no price anywhere", [{ id: "a", pack_name: "Box", pack_size: 5, retail_price: null }], 0, 5, null],
      ["no packages", [], 0, 1, null],
      ["wholesale offered beats priced-only", [
        { id: "a", retail_price: 100, available_retail: true, wholesale_price: 800 },
        { id: "b", retail_price: null, wholesale_price: 700, available_wholesale: true }], 100, 1, 700],
      ["a zero wholesale price is no price", [{ id: "a", retail_price: 100, wholesale_price: 0, available_wholesale: true }], 100, 1, null],
    ];
    for (const [name, packages, price, size, wholesale] of cases) {
      const row = M.summaryRow(item({ packages }));
      assert.deepEqual([row.price, row.packSize, row.wholesalePrice], [price, size, wholesale], name);
    }
  });

  it("builds the names, category and image the list shows", () => {
    const row = M.summaryRow(item({ medicine: { category: "vitamins_supplements", brand_name: "", strength: "5ml",
      images: [{ image_url: "a.png" }, { image_url: "b.png", is_primary: true }] } }));
    assert.equal(row.category, "Vitamins Supplements");
    assert.equal(row.subtitle, "5ml");
    assert.equal(row.image, "b.png");
  });
});

describe("status, days and figures", () => {
  it("takes the first matching status and counts an expired date as expiring", () => {
    const cases = [
      [{ qty: 0, min: 10, expiry: "2026-12-01" }, "out"],
      [{ qty: -3, min: 0 }, "out"],
      [{ qty: 10, min: 10, expiry: "2026-12-01" }, "low"],
      [{ qty: 11, min: 10, expiry: "2025-01-01" }, "expiring"],
      [{ qty: 11, min: 10, expiry: "2027-03-16" }, "expiring"], // 89 whole days away
      [{ qty: 11, min: 10, expiry: "2027-03-17" }, "expiring"], // 90
      [{ qty: 11, min: 10, expiry: "2027-03-18" }, "ok"], // 91
      [{ qty: 11, min: 10, expiry: null }, "ok"],
    ];
    for (const [over, key] of cases) {
      const row = M.summaryRow(item(over));
      assert.equal(M.statusOf(row, NOW).key, key, JSON.stringify(over));
    }
    assert.equal(M.daysUntil("2026-12-16", NOW), -1, "today's midnight has passed");
    assert.equal(M.daysUntil(null, NOW), Infinity);
    assert.deepEqual(["2027-03-05", "", null].map(M.formatDate), ["3/5/2027", "\u2014", "\u2014"]);
  });

  it("counts the headline figures and values stock per unit of the retail pack", () => {
    const rows = [
      item({ id: "a", qty: 0, min: 10 }), // out: in neither the low figure nor the value
      item({ id: "b", qty: 5, min: 10, expiry: "2026-01-01" }), // low and expired
      item({ id: "c", qty: 100, packages: [{ id: "x", pack_size: 10, retail_price: 2000, available_retail: true }] }),
      item({ id: "d", qty: 30, packages: [{ id: "y", pack_size: null, retail_price: 50, available_retail: true }] }),
    ].map(M.summaryRow);
    const h = M.headline(rows, NOW);
    assert.equal(h.stocked, 4);
    assert.equal(h.low, 1);
    assert.equal(h.expiring, 1);
    assert.equal(h.chip, "1 Out of Stock");
    // b: 5 units of a 10-pack at 2000; c: ten full packs at 2000; d: 30 single units at 50.
    assert.equal(h.value, 1000 + 20000 + 1500);
    assert.equal(M.headline(rows.slice(1), NOW).chip, "All in stock");
  });
});

describe("tabs and search", () => {
  const rows = [
    item({ id: "out", qty: 0, min: 10 }),
    item({ id: "syrup", medicine: { generic_name: "Amoxicillin", brand_name: "Amoxil", dosage_form: "Syrup",
      category: "antibiotics" }, packages: [{ pack_name: "Bottle", online_pack_name: "Family bottle", retail_price: 5 }] }),
    item({ id: "caps", expiry: "2026-12-20", medicine: { generic_name: "Omeprazole", brand_name: "", dosage_form: "Caps" } }),
  ].map(M.summaryRow);
  const ids = (filter, term) => M.filterRows(rows, filter, term, NOW).map((r) => r.id);

  it("lists out-of-stock rows under Low Stock and expiring ones under Expiring", () => {
    assert.deepEqual(ids("low", ""), ["out"]);
    assert.deepEqual(ids("expiring", ""), ["caps"]);
    assert.deepEqual(ids("all", ""), ["out", "syrup", "caps"]);
  });

  it("searches every text field, and a plural finds the singular dosage form", () => {
    const cases = [
      ["  PANADOL ", ["out"]],
      ["tablets", ["out"]],
      ["TABLETS", ["out"]],
      ["family", ["syrup"]],
      ["antibio", ["syrup"]],
      ["analgesic", ["out", "syrup", "caps"]],
      ["caps", ["caps"]], // four letters ending in s, matched as typed
      ["cas", []], // three letters: no trimming, so "ca" is never tried
      ["syrups", ["syrup"]],
      ["tablet panadol", []],
    ];
    for (const [term, expected] of cases) assert.deepEqual(ids("all", term), expected, term);
  });

  it("words the empty view after the term", () => {
    assert.equal(M.emptyView(" zz ").title, 'Nothing matches "zz" yet');
    assert.equal(M.emptyView("").title, "No medicines match this view");
  });
});

describe("exports", () => {
  it("quotes every CSV value and doubles inner quotes", () => {
    const rows = [M.summaryRow(item({ medicine: { generic_name: 'Cough "Night" syrup', brand_name: "A,B" },
      packages: [{ retail_price: 1500, available_retail: true }] }))];
    const csv = M.csvText(rows, NOW);
    assert.equal(csv, '"Medicine","Description","Category","Quantity","Batches","Earliest Expiry","Retail Price (TZS)",' +
      '"Wholesale Price (TZS)","Status"\n' +
      '"Cough ""Night"" syrup","A,B · 500mg","Pain Relief","100","1","1/1/2028","1500","","In Stock"\n');
  });

  it("builds the report rows, flags and totals of the rows given", () => {
    const rows = [
      item({ id: "a", qty: 5, min: 10 }),
      item({ id: "b", qty: 20, min: 5, medicine: { brand_name: "" },
        packages: [{ retail_price: 100, wholesale_price: 900, available_wholesale: true, available_retail: true }] }),
    ].map(M.summaryRow);
    const doc = M.reportDoc(rows, { filter: "low", term: "para", now: NOW, money, pharmacyName: "", address: "", preparedBy: "Asha" });
    assert.deepEqual(doc.reference, [["Report date", "16 Dec 2026"], ["Filter", 'Low stock · search "para"'], ["Items listed", "2"]]);
    assert.deepEqual(doc.rows[0].item, { text: "Panadol", sub: "Paracetamol · 500mg · Low Stock" });
    assert.deepEqual(doc.rows[1].item, { text: "Paracetamol", sub: "500mg" });
    assert.deepEqual([doc.rows[0].qty.flag, doc.rows[1].qty.flag], [true, false]);
    assert.deepEqual([doc.rows[0].wholesale, doc.rows[1].wholesale], ["\u2014", "TZS 900"]);
    assert.deepEqual(doc.from.rows, [["Name", "Zelnar pharmacy"], ["Address", "\u2014"], ["Prepared by", "Asha"]]);
    assert.equal(doc.notes.lines[2], "1 item(s) flagged as low, out of stock or expiring soon.");
    assert.deepEqual(doc.grandTotal, ["Stock value", money(1000 + 2000)]);
  });
});

describe("batch history", () => {
  it("merges all batches: newest first, prices oldest first without repeats, related cut to six", () => {
    const merged = M.mergeHistory([
      { purchase_history: [{ received_date: "2026-01-02", quantity: 5, grn_number: "GRN-1", unit_cost: 10 }],
        inventory_logs: [{ created_at: "2026-03-01T09:00:00Z", delta: -2, reason: "", resulting_quantity: 3 }],
        total_sold: 4, price_history: [{ id: 1, changed_at: "2026-02-01", price_retail: 100 }],
        related_medicines: [1, 2, 3, 4].map((id) => ({ id })) },
      null,
      { sales_history: [{ created_at: "2026-02-10T08:00:00Z", quantity: 1, unit_price: 150, order_status: "completed" }],
        inventory_logs: [{ created_at: "2026-04-01T09:00:00Z", delta: 50, reason: "Recount", resulting_quantity: 53 }],
        total_sold: 6, price_history: [{ id: 1, changed_at: "2026-02-01", price_retail: 100 }, { id: 0, changed_at: "2025-12-01", price_retail: 90 }],
        related_medicines: [3, 4, 5, 6, 7, 8].map((id) => ({ id })) },
    ]);
    assert.equal(merged.totalSold, 10);
    assert.deepEqual(merged.prices.map((p) => p.id), [0, 1]);
    assert.deepEqual(merged.related.map((r) => r.id), [1, 2, 3, 4, 5, 6]);
    assert.deepEqual(M.activityEntries(merged, money).map((e) => [e.date, e.text]), [
      ["2026-04-01", "+50 adjustment · Recount (now 53)"],
      ["2026-03-01", "-2 adjustment (now 3)"],
      ["2026-02-10", "1 sold at TZS 150/unit · completed"],
      ["2026-01-02", "Received 5 units via GRN GRN-1 at TZS 10/unit"],
    ]);
    assert.equal(M.sparkline(merged.prices.slice(0, 1)), null);
    assert.equal(M.sparkline([{ price_retail: 5 }, { price_retail: 5 }]).points, "6,74 394,74");
  });
});

describe("Edit Information save steps", () => {
  const retail = { id: "r1", pack_name: "Strip", pack_size: 10, retail_price: 2000, available_retail: true };
  function values(over = {}) {
    return {
      buyingPerUnit: "150", discountPercent: "", minThreshold: "", batchNumber: " B-7 ", expiryDate: "2027-05-01",
      storageLocation: "", supplierName: "", delta: "", reason: "",
      retail: Object.assign({ packName: "Strip", packSize: "10", price: "2000" }, over.retail),
      online: Object.assign({ on: true, packName: "", packSize: "", price: "", minQty: "", discount: "" }, over.online),
      nickname: over.nickname || "",
      wholesale: Object.assign({ on: false, packName: "", packSize: "", price: "", minQty: "", discount: "" }, over.wholesale),
      ...(over.top || {}),
    };
  }
  const ctx = (over = {}) => Object.assign({ pharmacyId: "ph", medicineId: "m1", brand: "Panadol", batchId: "b1",
    retailPack: retail, wholesalePack: null, nowMs: 1700 }, over);
  const shape = (steps) => steps.map((s) => `${s.method} ${s.path}`);

  it("sends batch, adjustment, retail pack and nickname in order, with blank fallbacks", () => {
    const steps = M.savePlan(values({ top: { delta: "+50", reason: "Recount" } }), ctx());
    assert.deepEqual(shape(steps), ["PATCH /pharmacies/ph/inventory/b1", "POST /pharmacies/ph/inventory/b1/adjust-stock",
      "PATCH /pharmacies/ph/packages/r1", "PUT /pharmacies/ph/medicines/m1/nickname"]);
    assert.deepEqual(steps[0].body, { buying_price: 150, discount_percent: 0, min_threshold: 0, batch_number: "B-7",
      expiry_date: "2027-05-01", storage_location: null, supplier_name: null });
    assert.deepEqual(steps[1].body, { delta: 50, reason: "Recount" });
    assert.equal(steps[1].describe, "Stock adjustment · +50");
    assert.equal(steps[1].entityKind, "inventory_adjust_stock");
    // Cleared online fields save the counter's values.
    const pack = steps[2].body;
    assert.deepEqual([pack.online_price, pack.online_pack_name, pack.online_pack_size, pack.available_online], [2000, "Strip", 10, true]);
    assert.equal(steps[2].describe, "Retail pricing · Panadol");
    assert.deepEqual(steps[3].body, { nickname: null });
    assert.ok(steps.every((s) => s.optimistic._optimistic === true));
  });

  it("sends no adjustment for a blank or zero delta, and blank pack sizes count as one", () => {
    for (const delta of ["", "0", "-0"]) {
      const steps = M.savePlan(values({ top: { delta }, retail: { packSize: "" } }), ctx({ brand: "" }));
      assert.ok(!steps.some((s) => s.path.endsWith("/adjust-stock")), delta);
      assert.equal(steps[1].body.pack_size, 1);
      assert.equal(steps[1].body.online_pack_size, 1);
      assert.equal(steps[0].describe, "Batch details · item");
    }
  });

  it("chooses where the wholesale terms go", () => {
    const priced = { id: "w1", pack_name: "Box", pack_size: 100, wholesale_price: 15000, available_wholesale: false };
    const terms = { on: true, price: "15000", minQty: "2", discount: "5" };
    const cases = [
      ["existing wholesale pack, even when not offered, is edited in place", { on: false, price: "15000" }, { wholesalePack: priced },
        "PATCH /pharmacies/ph/packages/w1", { pack_size: 1, wholesale_price: 15000, wholesale_min_qty: null, discount_percent: null, available_wholesale: false }],
      ["switch on, no type chosen: the retail pack gets the terms", terms, {},
        "PATCH /pharmacies/ph/packages/r1", { wholesale_price: 15000, wholesale_min_qty: 2, discount_percent: 5, available_wholesale: true }],
      ["switch on, the retail pack's own type", { ...terms, packName: "Strip" }, {},
        "PATCH /pharmacies/ph/packages/r1", { wholesale_price: 15000, wholesale_min_qty: 2, discount_percent: 5, available_wholesale: true }],
      ["switch on, another type: a new pack named after it", { ...terms, packName: "Box", packSize: "100" }, {},
        "POST /pharmacies/ph/medicines/m1/packages", { pack_name: "Box", pack_size: 100, wholesale_price: 15000, wholesale_min_qty: 2,
          discount_percent: 5, available_retail: false, available_wholesale: true }],
      ["switch on, no retail pack and no type: a pack called Wholesale Pack", terms, { retailPack: null },
        "POST /pharmacies/ph/medicines/m1/packages", { pack_name: "Wholesale Pack", pack_size: 1, wholesale_price: 15000,
          wholesale_min_qty: 2, discount_percent: 5, available_retail: false, available_wholesale: true }],
    ];
    for (const [name, wholesale, over, call, body] of cases) {
      const steps = M.savePlan(values({ wholesale }), ctx(over));
      const last = steps[steps.length - 1];
      assert.equal(`${last.method} ${last.path}`, call, name);
      assert.deepEqual(last.body, body, name);
      assert.equal(steps.filter((s) => s.path.includes("/packages")).length, over.retailPack === null ? 1 : 2, name);
    }
    // One pack at two prices: the counter's units per pack stand, the wholesale step leaves
    // the size alone.
    const both = { ...retail, wholesale_price: 15000, available_wholesale: true };
    const twoPrices = M.savePlan(values({ retail: { packSize: "20" }, wholesale: { ...terms, packSize: "10" } }),
      ctx({ retailPack: both, wholesalePack: both }));
    assert.deepEqual(twoPrices.filter((s) => s.path.endsWith("/packages/r1")).map((s) => s.body.pack_size), [20, undefined]);
    const created = M.savePlan(values({ wholesale: { ...terms, packName: "Box" } }), ctx()).pop();
    assert.equal(created.optimistic.id, "local-pkg-1700");
    assert.equal(created.describe, "New wholesale pack · Panadol");
    assert.equal(M.savePlan(values(), ctx()).length, 3, "switch off and no wholesale pack: nothing about wholesale");
  });

  it("refuses bad input with a clear text", () => {
    const cases = [
      [{ top: { delta: "1.5" } }, "Adjust by must be a whole number, like +50 or -5."],
      [{ top: { buyingPerUnit: "-1" } }, "Buying price must be a number of 0 or more."],
      [{ top: { discountPercent: "120" } }, "Batch discount cannot be more than 100%."],
      [{ retail: { packSize: "0" } }, "Units per pack must be a whole number of 1 or more."],
      [{ wholesale: { price: "abc" } }, "Wholesale price must be a number of 0 or more."],
      [{ top: { delta: "-5" } }, null],
    ];
    for (const [over, expected] of cases) assert.equal(M.validateForm(values(over)), expected, JSON.stringify(over));
  });

  it("keeps the buying price inputs and the adjustment hint in step", () => {
    assert.equal(M.perUnitFromPack("1000", "3"), 333.33);
    assert.equal(M.perPackFromUnit("12.5", ""), 12.5);
    assert.deepEqual(["", "0", "+5", "-12"].map((d) => M.adjustHint(10, d).text), [
      "Current: 10 units. Leave blank for no change.", "Current: 10 units. Leave blank for no change.",
      "+5 \u2192 15 units after saving", "That would go negative -- reduce the adjustment."]);
  });
});
