"use strict";
// The invoice and proforma slide-overs against the development backend: an invoice with a
// discount given in shillings and one medicine on two rows, invoice drafts saved while typing
// and dropped when cleared, a proforma created and edited, and an invoice made offline queued
// with its entity kind.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const M = require("../../web/js/wholesale-panels-model.js");

const HARNESS = path.join(__dirname, "..", "fixtures", "wholesale-panels-harness.html");

let backend;
let browser;
let page;
let owner;
let customer;
let stocked;

const api = async (method, rest, body) =>
  (await backend.api(method, `/pharmacies/${owner.pharmacyId}${rest}`, body, owner.access_token)).body;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  browser = await launchBrowser({ serviceWorkers: "block", viewport: { width: 1440, height: 900 } });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
  await page.route(`${backend.origin}/panels-harness.html`, (route) => route.fulfill({ path: HARNESS }));
  const customers = await api("GET", "/wholesale/customers");
  customer = customers.find((c) => !c.is_suspended && Number(c.credit_period_days) > 0);
  const summary = await api("GET", "/inventory/summary");
  const row = summary.find((r) => M.catalogueEntry(r, "").price > 0);
  await openHarness();
  const label = await page.evaluate((m) => Zelnar.medicineLabel(m), row.medicine);
  stocked = Object.assign(M.catalogueEntry(row, label), { brand: row.medicine.brand_name });
  assert.ok(customer && stocked, "the demo seed has a wholesale customer and a medicine with a wholesale price");
});

after(async () => {
  await browser.close();
  await backend.stop();
});

async function openHarness() {
  await page.goto(`${backend.origin}/panels-harness.html`);
  await page.waitForFunction(() => window.ZelnarWholesalePanels && performance.getEntriesByName("page-ready").length);
}

function waitToast(text) {
  return page.waitForFunction((t) => {
    const node = document.getElementById("toastText");
    return node && node.textContent === t;
  }, text);
}

const panel = (id) => page.locator(`#${id}`);

async function chooseCustomer(panelId, name) {
  const input = panel(panelId).locator(".wsp-picker input");
  await input.fill(name);
  await panel(panelId).locator(".wsp-picker-item", { hasText: name }).first().click();
}

async function pickItem(panelId, row, brand) {
  await panel(panelId).locator(".wsp-line").nth(row).locator(".wsp-line-item").click();
  await page.fill(".wsp-search input", brand);
  await page.locator(".wsp-result-group", { hasText: "In your inventory" })
    .locator(".wsp-result", { hasText: brand }).first().click();
  await page.locator(".wsp-search").waitFor({ state: "hidden" });
}

async function setQuantity(panelId, row, quantity) {
  await panel(panelId).locator(".wsp-line").nth(row).locator(".wsp-line-qty").fill(String(quantity));
}

describe("invoice panel", () => {
  it("sends a shilling discount as a percentage and one medicine on two rows as one line", async () => {
    await openHarness();
    await page.evaluate(() => ZelnarWholesalePanels.openInvoice({ onSaved: window.onSaved }));
    await chooseCustomer("wsp-invoice", customer.name);
    await pickItem("wsp-invoice", 0, stocked.brand);
    await setQuantity("wsp-invoice", 0, 2);
    await panel("wsp-invoice").locator(".wsp-add-line").click();
    await pickItem("wsp-invoice", 1, stocked.brand);
    await setQuantity("wsp-invoice", 1, 3);
    assert.equal(await panel("wsp-invoice").locator(".wsp-line-price").nth(1).inputValue(), String(stocked.price),
      "choosing a stocked item fills its wholesale price");

    const gross = 5 * stocked.price;
    await panel("wsp-invoice").locator(".wsp-toggle-btn", { hasText: "TZS" }).click();
    await panel("wsp-invoice").locator(".wsp-discount-input").fill(String(gross / 10));
    assert.equal(await panel("wsp-invoice").locator(".wsp-discount-hint").textContent(), "10% off");
    assert.equal(await panel("wsp-invoice").locator(".wsp-submit").isEnabled(), true);

    const sent = page.waitForRequest((r) => r.method() === "POST" && /\/wholesale\/invoices$/.test(r.url()));
    await panel("wsp-invoice").locator(".wsp-submit").click();
    const body = (await sent).postDataJSON();
    assert.equal(body.customer_id, customer.id);
    assert.ok(Math.abs(body.discount_percent - 10) < 1e-9, `discount ${body.discount_percent}`);
    assert.deepEqual(body.items, [{ medicine_name: stocked.label, quantity: 5, unit_price: stocked.price, medicine_id: stocked.id }]);

    const saved = await page.waitForFunction(() => window.saved[0]).then((h) => h.jsonValue());
    assert.equal(saved.kind, "invoice");
    assert.equal(saved.info.queued, false);
    await waitToast(`${saved.doc.invoice_number} created for ${customer.name}`);
    assert.equal(await panel("wsp-invoice").isHidden(), true, "the panel closes");
    const stored = await api("GET", `/wholesale/invoices/${saved.doc.id}`);
    assert.equal(stored.items.length, 1, "the backend keeps the one merged line");
  });

  it("refuses to create without a customer or a counting line", async () => {
    await openHarness();
    await page.evaluate(() => ZelnarWholesalePanels.openInvoice({}));
    const submit = panel("wsp-invoice").locator(".wsp-submit");
    assert.equal(await submit.isDisabled(), true);
    assert.equal(await panel("wsp-invoice").locator(".wsp-check-status").textContent(), "Complete these to enable saving");
    await page.click("#wsp-invoice .wsp-save-draft");
    await waitToast("Add a customer or an item first");
  });

  it("queues an invoice made offline with its entity kind and says so", async () => {
    await openHarness();
    await page.evaluate(() => window.ZelnarQueue.clearAll());
    await page.evaluate((c) => ZelnarWholesalePanels.openInvoice({ onSaved: window.onSaved,
      customer: ZelnarWholesale.customerShape(c) }), customer);
    await pickItem("wsp-invoice", 0, stocked.brand);
    await page.route(/\/wholesale\/invoices$/, (route) => route.abort("internetdisconnected"));
    try {
      await panel("wsp-invoice").locator(".wsp-submit").click();
      await waitToast(`Invoice for ${customer.name} saved offline \u2014 will get its invoice number and sync ` +
        "automatically once you're back online.");
    } finally {
      await page.unroute(/\/wholesale\/invoices$/);
    }
    const records = await page.evaluate(() => window.ZelnarQueue.list());
    const invoices = records.filter((r) => /\/wholesale\/invoices$/.test(r.path));
    assert.deepEqual(invoices.map((r) => [r.entityKind, r.describe]), [["wholesale_invoice", "Wholesale invoice for 1 item(s)"]]);
    const saved = await page.evaluate(() => window.saved[0]);
    assert.deepEqual([saved.info.queued, saved.doc.invoice_number, saved.doc._pending], [true, null, true]);
    await page.evaluate(() => window.ZelnarQueue.clearAll());
  });
});
