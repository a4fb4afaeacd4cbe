"use strict";
// The invoice and proforma slide-overs on the wholesale desk against the development backend:
// an invoice with a discount given in shillings and one medicine on two rows, invoice drafts
// saved while typing and dropped when cleared, a proforma created and edited, and an invoice
// made offline queued with its entity kind.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const { seriousViolations } = require("../support/axe.js");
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

describe("invoice drafts", () => {
  const drafts = async () => api("GET", "/wholesale/invoice-drafts");
  const draftWrite = (method) => page.waitForResponse((r) => r.request().method() === method &&
    /\/wholesale\/invoice-drafts(\/[^/]+)?$/.test(r.url()));

  it("saves a draft once notes are typed and deletes it when the notes are emptied", async () => {
    for (const d of await drafts()) await api("DELETE", `/wholesale/invoice-drafts/${d.id}`);
    await openDesk("invoices");
    await page.click("#ws-primary");
    const posted = draftWrite("POST");
    await panel("wsp-invoice").locator(".wsp-notes").fill("Deliver to the back door");
    await posted;
    const saved = await drafts();
    assert.deepEqual(saved.map((d) => [d.draft_type, d.notes, d.customer_id]), [["invoice", "Deliver to the back door", null]]);

    const deleted = draftWrite("DELETE");
    await panel("wsp-invoice").locator(".wsp-notes").fill("");
    await deleted;
    assert.deepEqual(await drafts(), []);
  });

  it("starts blank beside a saved draft, lists only invoice drafts, and resumes the chosen one into a new invoice", async () => {
    for (const d of await drafts()) await api("DELETE", `/wholesale/invoice-drafts/${d.id}`);
    const line = { medicine_name: stocked.label, quantity: 4, unit_price: stocked.price, medicine_id: stocked.id };
    const kept = await api("POST", "/wholesale/invoice-drafts", { draft_type: "invoice", customer_id: customer.id,
      items: [line], due_at: null, discount_percent: 5, notes: "Second delivery" });
    await api("POST", "/wholesale/invoice-drafts", { draft_type: "proforma", customer_id: customer.id,
      items: [line], due_at: null, discount_percent: null, notes: null });

    await openDesk("invoices");
    await page.locator("#ws-drafts-count").filter({ hasText: "1" }).waitFor();
    await page.click("#ws-primary");
    assert.equal(await panel("wsp-invoice").locator(".wsp-notes").inputValue(), "");
    assert.equal(await panel("wsp-invoice").locator(".wsp-chip").isHidden(), true, "no customer");
    await panel("wsp-invoice").locator(".wsp-close").click();
    const untouched = (await drafts()).find((d) => d.id === kept.id);
    assert.deepEqual([untouched.notes, untouched.updated_at], [kept.notes, kept.updated_at]);

    await page.click("#ws-drafts");
    const rows = page.locator("#wsp-drafts .wsp-draft");
    await rows.first().waitFor();
    assert.equal(await rows.count(), 1, "the proforma-type draft is not offered");
    assert.match(await rows.first().textContent(), new RegExp(`${customer.name}.*1 item`));
    await rows.first().getByRole("button", { name: "Resume" }).click();
    await waitToast("Resumed your saved draft");
    assert.match(await panel("wsp-invoice").locator(".wsp-chip").textContent(), new RegExp(customer.name));
    assert.equal(await panel("wsp-invoice").locator(".wsp-notes").inputValue(), "Second delivery");
    assert.equal(await panel("wsp-invoice").locator(".wsp-discount-input").inputValue(), "5");
    assert.equal(await panel("wsp-invoice").locator(".wsp-line-qty").first().inputValue(), "4");

    const created = page.waitForResponse((r) => r.request().method() === "POST" && /\/wholesale\/invoices$/.test(r.url()));
    await panel("wsp-invoice").locator(".wsp-submit").click();
    assert.equal((await created).request().postDataJSON().discount_percent, 5);
    await page.waitForFunction(() => document.getElementById("ws-drafts").hidden);
    assert.deepEqual((await drafts()).map((d) => d.draft_type), ["proforma"], "the resumed draft is gone with the invoice made");
  });
});

describe("proforma panel", () => {
  it("creates a proforma valid for 14 days whatever the terms, then edits its lines", async () => {
    await openDesk("proforma");
    await page.click("#ws-primary");
    assert.match(await panel("wsp-proforma").locator("h2").textContent(), /Wholesale \u203a New proforma/);
    await chooseCustomer("wsp-proforma", customer.name);
    await pickItem("wsp-proforma", 0, stocked.brand);
    await setQuantity("wsp-proforma", 0, 6);
    const created = page.waitForResponse((r) => r.request().method() === "POST" && /\/wholesale\/proforma$/.test(r.url()));
    await panel("wsp-proforma").locator(".wsp-submit").click();
    const response = await created;
    const sent = response.request().postDataJSON();
    const today = new Date().toISOString().slice(0, 10);
    assert.equal(sent.valid_until, M.defaultValidUntil(today));
    const proforma = await response.json();
    await waitToast(`${proforma.proforma_number} saved as a draft for ${customer.name}`);

    const row = page.locator(".ws-row", { hasText: proforma.proforma_number });
    await row.locator(".ws-menu-btn").click();
    await page.locator(".ws-menu-item", { hasText: "Edit proforma" }).click();
    assert.match(await panel("wsp-proforma").locator("h2").textContent(), /Edit proforma/);
    assert.equal(await panel("wsp-proforma").locator(".wsp-submit").textContent(), "Save changes");
    assert.equal(await panel("wsp-proforma").locator(".wsp-line-qty").first().inputValue(), "6");
    await setQuantity("wsp-proforma", 0, 9);
    const patched = page.waitForResponse((r) => r.request().method() === "PATCH" && /\/wholesale\/proforma\/[^/]+$/.test(r.url()));
    await panel("wsp-proforma").locator(".wsp-submit").click();
    await patched;
    await waitToast(`${proforma.proforma_number} updated`);
    const stored = (await api("GET", "/wholesale/proforma")).find((p) => p.id === proforma.id);
    assert.deepEqual(stored.items.map((i) => i.quantity), [9]);
  });
});

describe("looks and accessibility", () => {
  it("has no serious accessibility fault with the invoice panel, its item search and the drafts dialog open", async () => {
    await api("POST", "/wholesale/invoice-drafts", { draft_type: "invoice", customer_id: customer.id,
      items: [], due_at: null, discount_percent: null, notes: "Call before delivery" });
    await openDesk("invoices");
    await page.click("#ws-primary");
    await chooseCustomer("wsp-invoice", customer.name);
    await panel("wsp-invoice").locator(".wsp-line-item").click();
    await page.fill(".wsp-search input", stocked.brand);
    await page.locator(".wsp-search .wsp-result").first().waitFor();
    assert.deepEqual(await seriousViolations(page), [], "panel with the item search");
    await page.keyboard.press("Escape");
    await panel("wsp-invoice").locator(".wsp-close").click();
    await page.locator("#ws-drafts:not([hidden])").waitFor();
    await page.click("#ws-drafts");
    await page.locator("#wsp-drafts .wsp-draft").first().waitFor();
    assert.deepEqual(await seriousViolations(page), [], "drafts dialog");
  });
});
