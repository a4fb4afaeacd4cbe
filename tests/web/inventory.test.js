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
  for (;;) {
    const more = await page.$("#inv-more");
    if (!more) return shownIds();
    await more.scrollIntoViewIfNeeded();
    await page.waitForTimeout(50);
  }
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

// Waits for the form's save to finish: the form closes and the detail opens again.
async function saved() {
  await page.waitForSelector("#inv-edit-dialog", { state: "detached" });
  await page.waitForSelector("#inv-edit");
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
  // A medicine with one retail pack and no wholesale price on any pack, made for the test by
  // clearing the wholesale terms of a stocked medicine with a single pack.
  async function retailOnlyMedicine(skip = []) {
    for (const row of await summaryRows()) {
      if (skip.includes(String(row.id)) || row.qty <= 0) continue;
      const packs = await packagesOf(row.id);
      if (packs.length !== 1) continue;
      const res = await api("PATCH", `/pharmacies/${pid()}/packages/${packs[0].id}`,
        { wholesale_price: null, wholesale_min_qty: null, discount_percent: null, available_wholesale: false });
      assert.equal(res.status, 200, JSON.stringify(res.body));
      return { id: String(row.id), pack: packs[0] };
    }
    throw new Error("no single-pack medicine in the demo data");
  }

  it("turns wholesale on: the retail pack takes the terms, or a new pack is made", async () => {
    await openInventory();
    const first = await retailOnlyMedicine();
    await openEdit(first.id);
    await page.check(".inv-switch:has-text('Sell Wholesale') input", { force: true });
    await page.fill("#inv-edit-dialog .inv-field:has-text('Price / Pack (TZS)') input", "9999");
    await page.click("#inv-save");
    await saved();
    let packs = await packagesOf(first.id);
    assert.equal(packs.length, 1, "no second pack for one physical pack");
    assert.equal(Number(packs[0].wholesale_price), 9999);
    assert.equal(!!packs[0].available_wholesale, true);

    const second = await retailOnlyMedicine([first.id]);
    await openEdit(second.id);
    await page.check(".inv-switch:has-text('Sell Wholesale') input", { force: true });
    await page.selectOption("#inv-edit-dialog .inv-field:has-text('Wholesale Pack Type') select", "Carton");
    await page.fill("#inv-edit-dialog .inv-field:has-text('Units per Pack'):not(:has-text('(counter)')) input >> nth=-1", "50");
    await page.fill("#inv-edit-dialog .inv-field:has-text('Price / Pack (TZS)') input", "120000");
    await page.click("#inv-save");
    await saved();
    packs = await packagesOf(second.id);
    const carton = packs.find((p) => p.pack_name === "Carton");
    assert.ok(carton, "a new pack named after the chosen type");
    assert.deepEqual([Number(carton.pack_size), Number(carton.wholesale_price), !!carton.available_retail, !!carton.available_wholesale],
      [50, 120000, false, true]);
    const retail = packs.find((p) => p.id === second.pack.id);
    assert.equal(Number(retail.wholesale_price) || 0, 0, "the retail pack keeps no wholesale price");
    // The slide-over drew again from the new records.
    assert.match(await page.textContent("#inv-detail"), /Carton \(pack of 50\)/);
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
      await page.fill("#inv-edit-dialog input[aria-label='Adjust by']", "+7");
      await page.fill("#inv-edit-dialog .inv-field:has-text('Adjustment Reason') input", "Recount");
      await page.dblclick("#inv-save");
      await saved();
    } finally {
      page.off("request", count);
    }
    assert.equal(posts.length, 1);
    const after = (await batchesOf(row.id)).find((b) => b.id === before.id);
    assert.equal(Number(after.quantity), Number(before.quantity) + 7);
    await page.keyboard.press("Escape");
  });

  it("refuses bad input in the form and shows a refused write's detail, changing nothing", async () => {
    await openInventory();
    const row = (await summaryRows()).find((r) => r.qty > 0);
    const before = (await batchesOf(row.id))[0];
    await openEdit(row.id);
    const writes = [];
    const count = (req) => { if (req.method() !== "GET" && req.url().includes("/api/v1/")) writes.push(req.url()); };
    page.on("request", count);
    try {
      await page.fill("#inv-edit-dialog input[aria-label='Adjust by']", "2.5");
      await page.click("#inv-save");
      assert.equal(await page.textContent("#inv-edit-dialog .inv-form-error"), "Adjust by must be a whole number, like +50 or -5.");
      assert.deepEqual(writes, [], "bad input sends nothing");

      await page.fill("#inv-edit-dialog input[aria-label='Adjust by']", "");
      await backend.fault({ mode: "status", method: "PATCH", path: `/api/v1/pharmacies/${pid()}/inventory/${before.id}`, status: 422, count: 1 });
      await page.click("#inv-save");
      await page.waitForSelector(".toast.show.error");
      assert.equal(await page.isVisible("#inv-save"), true, "the form stays open");
      assert.equal(await page.textContent("#inv-save"), "Save Changes", "the button leaves its loading state");
      assert.equal(writes.length, 1, "nothing after the refused first step");
    } finally {
      page.off("request", count);
      await backend.clearFaults();
    }
    const after = (await batchesOf(row.id)).find((b) => b.id === before.id);
    assert.deepEqual(after, before);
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
    const low = rows.filter((r) => r.qty <= r.minThreshold);
    const term = low[0].name.split(/\s+/)[0];
    await search(term);
    const listed = M.filterRows(rows, "low", term, new Date());
    await page.click("#inv-print");
    await page.waitForFunction(() => window.__printed > 0);
    const file = path.join(outDir, "stock-report.pdf");
    await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    const text = execFileSync("pdftotext", ["-layout", file, "-"]).toString();
    assert.match(text, /Stock Report/);
    assert.ok(text.includes(`Low stock · search "${term}"`), "the filter line names the tab and the term");
    for (const row of listed) assert.ok(text.includes(row.brand || row.name), `${row.brand || row.name} printed`);
    const others = rows.filter((r) => !listed.includes(r) && !listed.some((l) => (l.brand || l.name).includes(r.brand || r.name)));
    for (const row of others.slice(0, 20)) assert.ok(!text.includes(row.brand || row.name), `${row.brand || row.name} left out`);
    await page.click('[data-filter="all"]');
    await search("");
  });
});
