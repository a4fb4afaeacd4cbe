"use strict";
// The stock list against the development backend: figures, tabs and the top-bar search; the
// Edit Information form with the wholesale switch, checked in the backend's own records; a
// double-clicked save that moves stock once; a refused write; the offline card; and the
// printed stock report read back from its PDF.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const M = require("../../web/js/pages/inventory-model.js");

let backend;
let browser;
let page;
let owner;
let outDir;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  browser = await launchBrowser({ serviceWorkers: "block" });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
  outDir = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-inventory-"));
});

after(async () => {
  await browser.close();
  await backend.stop();
  fs.rmSync(outDir, { recursive: true, force: true });
});

const pid = () => owner.pharmacyId;
const api = (method, rel, body) => backend.api(method, rel, body, owner.access_token);

async function openInventory() {
  await page.goto(`${backend.origin}/inventory.html`);
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0);
}

async function summaryRows() {
  const res = await api("GET", `/pharmacies/${pid()}/inventory/summary`);
  assert.equal(res.status, 200);
  return res.body.map(M.summaryRow);
}

const shownIds = () => page.$$eval("#inv-rows [data-id]", (rows) => rows.map((r) => r.dataset.id));

// Every row of the current view: the list draws in chunks as it scrolls, so scroll to the end.
async function allShownIds() {
  const scrollToMore = () => {
    const more = document.getElementById("inv-more");
    if (more) more.scrollIntoView();
    return !!more;
  };
  while (await page.evaluate(scrollToMore)) await page.waitForTimeout(50);
  return shownIds();
}

async function search(term) {
  await page.fill("#topbar-search", term);
}

async function openDetail(medicineId) {
  await search("");
  const row = (await summaryRows()).find((r) => String(r.id) === String(medicineId));
  await search(row.name);
  await page.click(`#inv-rows [data-id="${medicineId}"]`);
  await page.waitForSelector("#inv-edit");
}

async function openEdit(medicineId) {
  await openDetail(medicineId);
  await page.click("#inv-edit");
  await page.waitForSelector("#inv-save");
}

async function packagesOf(medicineId) {
  return (await api("GET", `/pharmacies/${pid()}/medicines/${medicineId}/packages`)).body;
}

async function batchesOf(medicineId) {
  return (await api("GET", `/pharmacies/${pid()}/inventory?medicine_id=${encodeURIComponent(medicineId)}`)).body;
}

// Saves the form (a click, or the given way of pressing the button) and waits for the form to
// close and the slide-over to be drawn again from fresh reads.
async function save(press = () => page.click("#inv-save")) {
  await page.evaluate(() => { document.getElementById("inv-edit").dataset.stale = "1"; });
  await press();
  await page.waitForSelector("#inv-edit-dialog", { state: "detached" });
  await page.waitForSelector("#inv-edit:not([data-stale])");
}

describe("list", () => {
  it("shows the figures, the tabs and the search over the backend's summary", async () => {
    await openInventory();
    const rows = await summaryRows();
    const now = new Date();
    const h = M.headline(rows, now);
    assert.equal(await page.textContent("#fig-stocked"), String(rows.length));
    assert.equal(await page.textContent("#fig-low"), String(h.low));
    assert.equal(await page.textContent("#fig-expiring"), String(h.expiring));
    assert.equal(await page.textContent("#inv-chip"), h.chip);
    assert.equal((await allShownIds()).length, rows.length);

    // The Low Stock tab lists every row at or under its reorder level, out of stock included.
    await page.click('[data-filter="low"]');
    const low = rows.filter((r) => r.qty <= r.minThreshold).map((r) => String(r.id));
    assert.ok(low.length > 0, "the demo data has low stock");
    assert.deepEqual((await allShownIds()).sort(), low.sort());
    await page.click('[data-filter="expiring"]');
    const expiring = rows.filter((r) => M.isExpiring(r.expiry, now)).map((r) => String(r.id));
    assert.ok(expiring.length > 0, "the demo data has stock expiring soon");
    assert.deepEqual((await allShownIds()).sort(), expiring.sort());
    await page.click('[data-filter="all"]');

    // A plural finds the singular dosage form; the grid shows the same rows.
    const tablets = rows.filter((r) => /tablet/i.test(r.dosageForm) || r.hay.includes("tablets")).map((r) => String(r.id));
    assert.ok(tablets.length > 0);
    await search("Tablets");
    assert.deepEqual((await allShownIds()).sort(), tablets.sort());
    await page.click('[data-view="grid"]');
    assert.equal(await page.locator("#inv-rows .inv-card").count(), Math.min(tablets.length, 50));
    await page.click('[data-view="list"]');

    await search("zzqx");
    assert.equal(await page.textContent("#inv-list .inv-state strong"), 'Nothing matches "zzqx" yet');
    await search("");
  });

  it("shows the offline card from the list's row when the batches cannot be read", async () => {
    await openInventory();
    const row = (await summaryRows())[0];
    await search(row.name);
    await page.context().setOffline(true);
    try {
      await page.click(`#inv-rows [data-id="${row.id}"]`);
      await page.waitForSelector(".inv-offline");
      const text = await page.textContent(".inv-offline");
      assert.match(text, /You're offline and this item's full details haven't been downloaded/);
      assert.ok(text.includes(row.name));
      assert.equal(await page.locator("#inv-detail button:not([data-close])").count(), 0, "no actions offline");
    } finally {
      await page.context().setOffline(false);
      await page.keyboard.press("Escape");
    }
  });
});

describe("slide-over requests", () => {
  it("refuses an empty label, then sends a preset and a verification request", async () => {
    await openInventory();
    const row = (await summaryRows()).find((r) => r.qty > 0);
    await openDetail(row.id);
    const primary = (await batchesOf(row.id))[0];

    await page.click("#inv-apply-label");
    await page.click("#inv-label-dialog .btn-primary");
    assert.equal(await page.textContent("#inv-label-dialog .inv-form-error"), "Pick a preset or type a label.");
    await page.click("#inv-label-dialog .inv-preset:has-text('Clearance')");
    await page.click("#inv-label-dialog .btn-primary");
    await page.waitForSelector("#inv-label-dialog", { state: "detached" });
    await page.waitForSelector("#inv-detail .inv-tag.pending:has-text('Clearance (pending)')");
    const labels = (await api("GET", `/pharmacies/${pid()}/inventory/${primary.id}/label-requests`)).body;
    assert.deepEqual(labels.map((l) => [l.label_text, l.status]), [["Clearance", "pending"]]);

    await page.click("#inv-request-verify");
    await page.fill("#inv-verify-note", "Check the registration number");
    await page.click("#inv-verify-dialog .btn-primary");
    await page.waitForSelector("#inv-detail .inv-verify.pending");
    assert.match(await page.textContent("#inv-detail .inv-verify"), /Pending Zelnar review.*Check the registration number/);
    assert.equal(await page.locator("#inv-request-verify").count(), 0, "no second request while one is pending");
    await page.keyboard.press("Escape");
  });
});

describe("Edit Information", () => {
  // A stocked medicine with no wholesale pack, made for the test by clearing the wholesale
  // terms of every pack of one (the backend writes only the fields it is sent).
  async function retailOnlyMedicine(skip = []) {
    const row = (await summaryRows()).find((r) => r.qty > 0 && !skip.includes(String(r.id)));
    const packs = await packagesOf(row.id);
    for (const pack of packs) {
      const res = await api("PATCH", `/pharmacies/${pid()}/packages/${pack.id}`,
        { wholesale_price: null, wholesale_min_qty: null, available_wholesale: false });
      assert.equal(res.status, 200, JSON.stringify(res.body));
    }
    return { id: String(row.id), packs, retail: M.retailPackageOf(packs) };
  }

  it("turns wholesale on: the retail pack takes the terms, or a new pack is made", async () => {
    await openInventory();
    const first = await retailOnlyMedicine();
    await openEdit(first.id);
    await page.check("#inv-wholesale-switch", { force: true });
    await page.fill("#inv-wholesale-price", "9999");
    await save();
    let packs = await packagesOf(first.id);
    assert.equal(packs.length, first.packs.length, "no new pack for one physical pack at two prices");
    const priced = packs.find((p) => p.id === first.retail.id);
    assert.equal(Number(priced.wholesale_price), 9999);
    assert.equal(!!priced.available_wholesale, true);
    await page.keyboard.press("Escape");

    const second = await retailOnlyMedicine([first.id]);
    await openEdit(second.id);
    await page.check("#inv-wholesale-switch", { force: true });
    await page.selectOption("#inv-wholesale-type", "Carton");
    await page.fill("#inv-wholesale-size", "50");
    await page.fill("#inv-wholesale-price", "120000");
    await save();
    packs = await packagesOf(second.id);
    const carton = packs.find((p) => p.pack_name === "Carton");
    assert.ok(carton, "a new pack named after the chosen type");
    assert.deepEqual([Number(carton.pack_size), Number(carton.wholesale_price), !!carton.available_retail, !!carton.available_wholesale],
      [50, 120000, false, true]);
    assert.equal(packs.length, second.packs.length + 1);
    const retail = packs.find((p) => p.id === second.retail.id);
    assert.equal(retail.wholesale_price, null, "the retail pack keeps no wholesale price");
    // The slide-over drew again from the new records.
    assert.match(await page.textContent("#inv-detail"), /Carton \(pack of 50\)/);
    await page.keyboard.press("Escape");
  });

  it("edits a priced pack that buyers are not offered in place, and leaves it held back", async () => {
    await openInventory();
    const medicine = await retailOnlyMedicine();
    const held = medicine.packs.find((p) => p.id !== medicine.retail.id) || medicine.retail;
    const res = await api("PATCH", `/pharmacies/${pid()}/packages/${held.id}`, { wholesale_price: 7000, available_wholesale: false });
    assert.equal(res.status, 200, JSON.stringify(res.body));
    await openEdit(medicine.id);
    assert.equal(await page.isChecked("#inv-wholesale-switch"), false);
    assert.equal(await page.isVisible("#inv-wholesale-type"), false, "no new-pack choice: the priced pack is the wholesale pack");
    await save();
    const packs = await packagesOf(medicine.id);
    assert.equal(packs.length, medicine.packs.length, "not duplicated");
    const after = packs.find((p) => p.id === held.id);
    assert.deepEqual([Number(after.wholesale_price), !!after.available_wholesale], [7000, false]);
    await page.keyboard.press("Escape");
  });

  it("sends one stock adjustment for a double-clicked save", async () => {
    await openInventory();
    const row = (await summaryRows()).find((r) => r.qty > 0);
    const before = (await batchesOf(row.id))[0];
    const posts = [];
    const count = (req) => { if (req.method() === "POST" && req.url().includes("/adjust-stock")) posts.push(req.url()); };
    page.on("request", count);
    try {
      await openEdit(row.id);
      await page.fill("#inv-delta", "+7");
      await page.fill("#inv-reason", "Recount");
      await save(() => page.dblclick("#inv-save"));
    } finally {
      page.off("request", count);
    }
    assert.equal(posts.length, 1);
    const after = (await batchesOf(row.id)).find((b) => b.id === before.id);
    assert.equal(Number(after.quantity), Number(before.quantity) + 7);
    await page.keyboard.press("Escape");
  });

  it("refuses bad input in the form and shows a refused adjustment's detail, moving no stock", async () => {
    await openInventory();
    const row = (await summaryRows()).find((r) => r.qty > 0);
    const before = (await batchesOf(row.id))[0];
    await openEdit(row.id);
    const writes = [];
    const count = (req) => { if (req.method() !== "GET" && req.url().includes("/api/v1/")) writes.push(req.url()); };
    page.on("request", count);
    try {
      await page.fill("#inv-delta", "2.5");
      await page.click("#inv-save");
      assert.equal(await page.textContent("#inv-edit-dialog .inv-form-error"), "Adjust by must be a whole number, like +50 or -5.");
      assert.deepEqual(writes, [], "bad input sends nothing");

      // The backend refuses to take the batch below zero: its words reach the toast.
      const delta = -(Number(before.quantity) + 5);
      const refusal = await api("POST", `/pharmacies/${pid()}/inventory/${before.id}/adjust-stock`, { delta, reason: null });
      assert.equal(refusal.status >= 400 && refusal.status < 500, true);
      await page.fill("#inv-delta", String(delta));
      await page.click("#inv-save");
      await page.waitForSelector(".toast.show.error");
      assert.equal(await page.textContent("#toastText"), refusal.body.detail);
      assert.equal(await page.isVisible("#inv-save"), true, "the form stays open");
      assert.equal(await page.textContent("#inv-save"), "Save Changes", "the button leaves its loading state");
      assert.deepEqual(writes.map((u) => new URL(u).pathname.split("/").pop()), [String(before.id), "adjust-stock"],
        "the batch step, the refused adjustment, and nothing after it");
    } finally {
      page.off("request", count);
    }
    const after = (await batchesOf(row.id)).find((b) => b.id === before.id);
    assert.equal(after.quantity, before.quantity);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
  });
});

describe("stock report", () => {
  it("prints exactly the rows in view, as the printer sees them", async () => {
    await openInventory();
    await page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
    const rows = await summaryRows();
    await page.click('[data-filter="low"]');
    const listed = M.filterRows(rows, "low", "", new Date());
    assert.ok(listed.length > 1 && listed.length < rows.length);
    await page.click("#inv-print");
    await page.waitForFunction(() => window.__printed > 0);
    const file = path.join(outDir, "stock-report.pdf");
    await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    // Reading order, one blank per run of white space: a name wrapped in its narrow column
    // reads as one again.
    const text = execFileSync("pdftotext", [file, "-"]).toString().replace(/\s+/g, " ");
    assert.match(text, /Filter: Low stock Items listed/, "the filter line names the tab alone");
    assert.match(text, new RegExp(`Items listed: ${listed.length} `));
    for (const row of listed) assert.ok(text.includes(row.brand || row.name), `${row.brand || row.name} printed`);
    // Rows out of view whose lead appears nowhere in the listed rows' own texts.
    const listedText = listed.map((l) => `${l.name} ${l.subtitle}`).join(" ");
    const others = rows.filter((r) => !listed.includes(r) && !listedText.includes(r.brand || r.name));
    for (const row of others.slice(0, 20)) assert.ok(!text.includes(row.brand || row.name), `${row.brand || row.name} left out`);
    await page.click('[data-filter="all"]');
  });
});
