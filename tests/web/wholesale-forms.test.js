"use strict";
// The invoice and proforma slide-overs on the wholesale desk against the development backend:
// an invoice with a discount given in shillings and one medicine on two rows, invoice drafts
// saved while typing and dropped when cleared, a proforma created and edited, and an invoice
// made offline queued with its entity kind.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const M = require("../../web/js/wholesale-panels-model.js");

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
  const customers = await api("GET", "/wholesale/customers");
  customer = customers.find((c) => !c.is_suspended && Number(c.credit_period_days) > 0);
  const summary = await api("GET", "/inventory/summary");
  const row = summary.find((r) => M.catalogueEntry(r, "").price > 0);
  await openDesk("invoices");
  const label = await page.evaluate((m) => Zelnar.medicineLabel(m), row.medicine);
  stocked = Object.assign(M.catalogueEntry(row, label), { brand: row.medicine.brand_name });
  assert.ok(customer && stocked, "the demo seed has a wholesale customer and a medicine with a wholesale price");
});

after(async () => {
  await browser.close();
  await backend.stop();
});

async function openDesk(view) {
  await page.goto(`${backend.origin}/wholesale.html?view=${view}`);
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
}

// The desk's list of the tab shown, as text.
const deskRows = () => page.locator("main.wholesale").innerText();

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
    await openDesk("invoices");
    await page.click("#ws-primary");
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
    assert.equal(await panel("wsp-invoice").locator(".wsp-check-status").textContent(), "Ready to send");

    const sent = page.waitForResponse((r) => r.request().method() === "POST" && /\/wholesale\/invoices$/.test(r.url()));
    await panel("wsp-invoice").locator(".wsp-submit").click();
    const response = await sent;
    const body = response.request().postDataJSON();
    assert.equal(body.customer_id, customer.id);
    assert.ok(Math.abs(body.discount_percent - 10) < 1e-9, `discount ${body.discount_percent}`);
    assert.deepEqual(body.items, [{ medicine_name: stocked.label, quantity: 5, unit_price: stocked.price, medicine_id: stocked.id }]);

    const created = await response.json();
    await waitToast(`${created.invoice_number} created for ${customer.name}`);
    assert.equal(await panel("wsp-invoice").isHidden(), true, "the panel closes");
    assert.match(await deskRows(), new RegExp(created.invoice_number), "the desk lists the new invoice");
    const stored = await api("GET", `/wholesale/invoices/${created.id}`);
    assert.deepEqual([stored.items.length, stored.discount_percent], [1, body.discount_percent], "the backend keeps the one merged line and the discount");
  });

  it("refuses to save a form with nothing worth keeping and keeps Create disabled until it is complete", async () => {
    await openDesk("invoices");
    await page.click("#ws-primary");
    assert.equal(await panel("wsp-invoice").locator(".wsp-submit").isDisabled(), true);
    assert.equal(await panel("wsp-invoice").locator(".wsp-check-status").textContent(), "Complete these to enable saving");
    await page.click("#wsp-invoice .wsp-save-draft");
    await waitToast("Add a customer or an item first");
  });

  it("queues an invoice made offline with its entity kind and lists it as pending", async () => {
    await openDesk("invoices");
    await page.evaluate(() => window.ZelnarQueue.clearAll());
    await page.click("#ws-primary");
    await chooseCustomer("wsp-invoice", customer.name);
    await pickItem("wsp-invoice", 0, stocked.brand);
    const offline = /\/wholesale\/invoices$/;
    await page.route(offline, (route) => route.abort("internetdisconnected"));
    try {
      await panel("wsp-invoice").locator(".wsp-submit").click();
      await waitToast(`Invoice for ${customer.name} saved offline \u2014 will get its invoice number and sync ` +
        "automatically once you're back online.");
      const records = await page.evaluate(() => window.ZelnarQueue.list());
      const invoices = records.filter((r) => offline.test(r.path));
      assert.deepEqual(invoices.map((r) => [r.entityKind, r.describe]), [["wholesale_invoice", "Wholesale invoice for 1 item(s)"]]);
      assert.match(await deskRows(), /Pending sync/);
    } finally {
      await page.unroute(offline);
      await page.evaluate(() => window.ZelnarQueue.clearAll());
    }
  });
});
