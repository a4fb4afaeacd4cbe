"use strict";
// The stand-alone new invoice and new proforma pages against the development backend: an
// invoice made with typed lines returns to the desk's invoices with its toast, the refusals
// send nothing, the page passes the customer link on for the way back, and an invoice made
// offline is queued with its entity kind and returns as "Pending sync".
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const { seriousViolations } = require("../support/axe.js");

let backend;
let browser;
let page;
let owner;
let customer;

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
  assert.ok(customer, "the demo seed has an active wholesale customer with terms");
});

after(async () => {
  await browser.close();
  await backend.stop();
});

async function openPage(rel) {
  await page.goto(`${backend.origin}/${rel}`);
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
}

function waitToast(text) {
  return page.waitForFunction((t) => {
    const node = document.getElementById("toastText");
    return node && node.textContent === t;
  }, text);
}

// The desk's address the page went back to; the desk soon rewrites it, so it is caught on
// the way out.
function deskAddress() {
  return page.waitForRequest((r) => r.isNavigationRequest() && /\/wholesale\.html\?/.test(r.url()))
    .then((r) => new URL(r.url()));
}

async function chooseCustomer(name) {
  await page.fill(".wsp-picker input", name);
  await page.locator(".wsp-picker-item", { hasText: name }).first().click();
}

async function typeLine(row, name, quantity, price) {
  const line = page.locator(".wsp-line").nth(row);
  await line.locator(".wsp-line-name").fill(name);
  await line.locator(".wsp-line-qty").fill(String(quantity));
  await line.locator(".wsp-line-price").fill(String(price));
}

describe("new invoice page", () => {
  it("refuses without a customer, then without a valid line, and sends nothing", async () => {
    await openPage("wholesale-invoice-new.html");
    const posts = [];
    const watch = (r) => { if (r.method() === "POST" && /\/wholesale\/invoices$/.test(r.url())) posts.push(r.url()); };
    page.on("request", watch);
    try {
      await typeLine(0, "Amoxil 500mg", 2, 4000);
      await page.click("#submit-btn");
      await waitToast("Select a customer first");
      assert.equal(await page.locator(".wsp-picker.invalid").count(), 1, "the customer field is marked");
      await chooseCustomer(customer.name);
      await typeLine(0, "Amoxil 500mg", 2, 0);
      await page.click("#submit-btn");
      await waitToast("Add at least one valid line item");
    } finally {
      page.off("request", watch);
    }
    assert.deepEqual(posts, []);
  });

  it("creates the invoice with the lines as typed and returns to the desk's invoices with the toast", async () => {
    await openPage(`wholesale-invoice-new.html?customer=${encodeURIComponent(customer.id)}`);
    assert.match(await page.locator(".wsp-chip").textContent(), new RegExp(customer.name), "the address preselects the customer");
    await typeLine(0, "Zinc syrup", 2, 1500);
    await page.click("#add-line");
    await typeLine(1, "Zinc syrup", 1, 1500);
    assert.equal(await page.textContent("#doc-grand-total"), "TZS 4,500");

    const sent = page.waitForRequest((r) => r.method() === "POST" && /\/wholesale\/invoices$/.test(r.url()));
    const back = deskAddress();
    await page.click("#submit-btn");
    const body = (await sent).postDataJSON();
    assert.deepEqual(body.items.map((i) => [i.medicine_name, i.quantity, i.unit_price]),
      [["Zinc syrup", 2, 1500], ["Zinc syrup", 1, 1500]], "no merging on this page");
    const address = await back;
    assert.equal(address.searchParams.get("view"), "invoices");
    const toast = address.searchParams.get("toast");
    assert.match(toast, new RegExp(`^\\S+ created for ${customer.name}$`));
    await waitToast(toast);
    const number = toast.split(" ")[0];
    const invoices = await api("GET", "/wholesale/invoices");
    const list = Array.isArray(invoices) ? invoices : invoices.items;
    assert.equal(list.filter((inv) => inv.invoice_number === number).length, 1, "recorded once under the number shown");
  });

  it("keeps the way back when a new customer is added from the picker", async () => {
    await openPage("wholesale-invoice-new.html?toast=Welcome%20back");
    await waitToast("Welcome back");
    await page.click(".wsp-picker input");
    await page.locator(".wsp-picker-add").click();
    await page.waitForURL(/wholesale-customer-new\.html\?return=invoice$/);
    assert.equal(await page.evaluate(() => sessionStorage.getItem("ws_return_to")), "wholesale-invoice-new.html");
  });

  it("queues an invoice made offline, returns with the pending number and records it once back online", async () => {
    await openPage(`wholesale-invoice-new.html?customer=${encodeURIComponent(customer.id)}`);
    await page.evaluate(() => window.ZelnarQueue.clearAll());
    await typeLine(0, "Oral rehydration salts", 10, 300);
    const offline = /\/wholesale\/invoices$/;
    await page.route(offline, (route) => route.abort("internetdisconnected"));
    let records;
    try {
      const back = deskAddress();
      await page.click("#submit-btn");
      assert.equal((await back).searchParams.get("toast"), `Pending sync created for ${customer.name}`);
      // The way back is asked for, not yet arrived: let it land before leaving again.
      await page.waitForURL(/\/wholesale\.html\?/, { waitUntil: "load" });
      await openPage("wholesale-invoice-new.html");
      records = await page.evaluate(() => window.ZelnarQueue.list());
    } finally {
      await page.unroute(offline);
    }
    const queued = records.filter((r) => offline.test(r.path));
    assert.deepEqual(queued.map((r) => [r.entityKind, r.describe]), [["wholesale_invoice", "Wholesale invoice \u00b7 1 item(s)"]]);

    await page.evaluate(() => window.ZelnarQueue.flush());
    await page.waitForFunction(() => window.ZelnarQueue.pendingCount().then((n) => n === 0));
    const invoices = await api("GET", "/wholesale/invoices");
    const list = Array.isArray(invoices) ? invoices : invoices.items;
    const mine = list.filter((inv) => inv.customer_id === customer.id && Number(inv.amount) === 3000);
    assert.equal(mine.length, 1, "recorded once");
  });
});

describe("looks and accessibility", () => {
  for (const [rel, size] of [["wholesale-invoice-new.html", { width: 1440, height: 900 }],
    ["wholesale-proforma-new.html", { width: 1024, height: 700 }]]) {
    it(`${rel} has no serious accessibility fault at ${size.width}x${size.height}`, async () => {
      await page.setViewportSize(size);
      try {
        await openPage(rel);
        await chooseCustomer(customer.name);
        await typeLine(0, "Amoxil 500mg", 2, 4000);
        assert.deepEqual(await seriousViolations(page), []);
      } finally {
        await page.setViewportSize({ width: 1440, height: 900 });
      }
    });
  }
});
