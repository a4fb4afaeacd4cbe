"use strict";
// The wholesale desk against the development backend: its figures agree with the backend's
// records, a seeded invoice paid in two parts, a void, a return that puts the units back on
// their batch, the A4 invoice as a printer gets it, a proforma converted, and an invoice made
// offline listed as "Pending sync", paid before it syncs, and both recorded once on return.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const { seriousViolations } = require("../support/axe.js");
const W = require("../../web/js/wholesale-data.js");

let backend;
let browser;
let page;
let owner;
let outDir;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  browser = await launchBrowser({ serviceWorkers: "block", viewport: { width: 1440, height: 900 } });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
  outDir = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-wsdesk-"));
});

after(async () => {
  await browser.close();
  await backend.stop();
  fs.rmSync(outDir, { recursive: true, force: true });
});

const api = async (method, rest, body) => {
  const res = await backend.api(method, `/pharmacies/${owner.pharmacyId}${rest}`, body, owner.access_token);
  assert.ok(res.status < 300, `${method} ${rest}: ${res.status} ${JSON.stringify(res.body)}`);
  return res.body;
};
const listOf = (body, key) => (Array.isArray(body) ? body : body[key] || body.items || []);
const invoices = async () => listOf(await api("GET", "/wholesale/invoices"), "invoices");
const invoice = async (id) => api("GET", `/wholesale/invoices/${id}`);
const today = () => new Date().toISOString().slice(0, 10);

async function openDesk(view = "customers") {
  await page.goto(`${backend.origin}/wholesale.html?view=${view}`);
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
}

async function chooseRange(kind) {
  await page.click("#ws-range");
  await page.click(`.ws-range-preset[data-kind="${kind}"]`);
}

function waitToast(text) {
  return page.waitForFunction((t) => {
    const node = document.getElementById("toastText");
    return !!node && node.textContent === t;
  }, text);
}

async function rowAction(id, action) {
  await page.click(`.ws-row[data-id="${id}"] .ws-menu-btn`);
  await page.click(`.ws-menu [data-action="${action}"]`);
}

// An invoice of the last 30 days in the given state, from the backend's own list.
async function seeded(test) {
  const from = W.addDays(today(), -29);
  const found = (await invoices()).find((v) => String(v.issued_at).slice(0, 10) >= from && test(v));
  assert.ok(found, "the demo seed has a recent invoice for this case");
  return found;
}

// The queue is sent by flushes; each call starts one unless one is already under way.
async function waitQueueEmpty() {
  for (let i = 0; i < 100; i++) {
    const left = await page.evaluate(async () => { await ZelnarQueue.flush(); return ZelnarQueue.pendingCount(); });
    if (left === 0) return;
    await page.waitForTimeout(200);
  }
  assert.fail("the offline queue did not empty");
}

// The toast is cleared first: two payments of the same amount show the same text, and the
// second must not pass for recorded on the strength of the first one's toast.
async function recordPayment(amount, method) {
  await page.evaluate(() => {
    const toast = document.getElementById("toastText");
    if (toast) toast.textContent = "";
  });
  await page.fill(".ws-pay-amount", String(amount));
  if (method) {
    await page.click('.ws-payment .zdd-button[aria-label^="Payment method"]');
    await page.click(`.zdd-option:text-is("${method}")`);
  }
  await page.click(".ws-pay-submit");
}

describe("wholesale desk", () => {
  it("shows key figures and tab counts that agree with the backend's records", async () => {
    await openDesk("invoices");
    const customers = listOf(await api("GET", "/wholesale/customers"), "customers").map(W.customerShape);
    const shaped = (await invoices()).map(W.invoiceShape);
    const f = W.keyFigures(customers, shaped, today());
    const shown = await page.evaluate(() => ["fig-outstanding", "fig-outstanding-note", "fig-month", "fig-customers",
      "fig-customers-note", "fig-overdue", "fig-overdue-note"].map((id) => document.getElementById(id).textContent));
    assert.deepEqual(shown, [W.fmtMoney(f.outstanding), f.outstandingNote, W.fmtMoney(f.monthInvoiced),
      String(f.activeCustomers), f.customersNote, W.fmtMoney(f.overdue), f.overdueNote]);
    assert.ok(customers.length > 0 && shaped.length > 0, "the demo seed has customers and invoices");

    await chooseRange("month");
    const month = W.rangeFor("month", today());
    const open = shaped.filter((v) => W.isOpen(v, today()) && W.inRange(v.date, month));
    assert.ok(open.length > 0, "the demo seed has open invoices this month");
    assert.equal(await page.locator("#ws-rows .ws-row").count(), open.length);
    assert.equal(await page.textContent("#ws-tab-invoices .ws-count"), String(open.length));
    // Switching tabs clears the search and the placeholder follows the tab.
    await page.fill("#ws-search", "no-such-invoice");
    assert.equal(await page.textContent("#ws-rows"), "No unpaid invoices match your search");
    await page.click("#ws-tab-proforma");
    assert.deepEqual([await page.inputValue("#ws-search"), await page.getAttribute("#ws-search", "placeholder")],
      ["", "Search proforma or customers..."]);
    assert.deepEqual(await seriousViolations(page), []);
  });

  it("draws a long list to its end a chunk at a time, and a search meanwhile shows only its matches", async () => {
    for (let i = 0; i < 70; i++) {
      await api("POST", "/wholesale/customers", { name: `Chunk Clinic ${String(i).padStart(2, "0")}`,
        phone: `+2557110${String(i).padStart(5, "0")}`, customer_type: "clinic" });
    }
    const total = listOf(await api("GET", "/wholesale/customers"), "customers").length;
    await openDesk("customers");
    await page.waitForFunction((n) => document.querySelectorAll("#ws-rows .ws-row").length === n, total);

    // A search typed while the rest of a list is still to come: the tab's draw and the search
    // in one go, so the draw's later chunks are still waiting when the search draws.
    await page.evaluate(() => {
      document.getElementById("ws-tab-invoices").click();
      document.getElementById("ws-tab-customers").click();
      const search = document.getElementById("ws-search");
      search.value = "Chunk Clinic 42";
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(await page.locator("#ws-rows .ws-row strong").allTextContents(), ["Chunk Clinic 42"]);
  });

  it("opens the tab the address names and shows its message, then keeps only the tab in the address", async () => {
    await page.goto(`${backend.origin}/wholesale.html?view=payments&toast=${encodeURIComponent("INV-9 created for Duka")}`);
    await waitToast("INV-9 created for Duka");
    assert.equal(await page.getAttribute("#ws-tab-payments", "aria-selected"), "true");
    assert.equal(new URL(page.url()).search, "?view=payments");
  });

  it("records a payment in two parts: partial, then paid", async () => {
    const target = await seeded((v) => v.status === "unpaid" && Number(v.amount) >= 2);
    const amount = Number(target.amount);
    const first = Math.floor(amount / 2);
    await openDesk("invoices");
    await chooseRange("month");
    await rowAction(target.id, "payment");
    assert.equal(await page.inputValue(".ws-pay-amount"), String(amount));
    // More than the balance is refused before anything is sent.
    await recordPayment(amount + 1);
    await waitToast(`Amount exceeds outstanding balance of ${W.fmtMoney(amount)}`);
    await recordPayment(first, "Cash");
    await waitToast(`Payment of ${W.fmtMoney(first)} recorded against ${target.invoice_number}`);
    let after = await invoice(target.id);
    assert.deepEqual([after.status, Number(after.amount_paid)], ["partial", first]);

    await rowAction(target.id, "payment");
    assert.equal(await page.inputValue(".ws-pay-amount"), String(amount - first));
    await recordPayment(amount - first, "Cash");
    await waitToast(`Payment of ${W.fmtMoney(amount - first)} recorded against ${target.invoice_number}`);
    after = await invoice(target.id);
    assert.deepEqual([after.status, Number(after.amount_paid), after.payments.length], ["paid", amount, 2]);
    // Paid, it leaves the Invoices tab and shows twice on Payments.
    assert.equal(await page.locator(`#ws-rows .ws-row[data-id="${target.id}"]`).count(), 0);
    await page.click("#ws-tab-payments");
    await page.fill("#ws-search", target.invoice_number);
    assert.equal(await page.locator("#ws-rows .ws-row").count(), 2);
  });

  it("voids an invoice with nothing paid, after asking", async () => {
    const target = await seeded((v) => v.status === "unpaid" && Number(v.amount_paid) === 0 && !(v.payments || []).length);
    await openDesk("invoices");
    await chooseRange("month");
    await rowAction(target.id, "void");
    assert.match(await page.textContent(".ws-confirm-text"), new RegExp(`^Delete ${target.invoice_number}\\?`));
    await page.click('.ws-confirm .btn-danger');
    await waitToast(`${target.invoice_number} deleted`);
    assert.equal((await invoice(target.id)).status, "cancelled");
    assert.equal(await page.locator(`#ws-rows .ws-row[data-id="${target.id}"]`).count(), 0);
  });

  it("returns items onto their batch, and the invoice keeps its amount", async () => {
    const target = await seeded((v) => v.stock_released_at && v.status !== "cancelled" &&
      (v.items || []).some((it) => Number(it.quantity) - Number(it.quantity_returned || 0) >= 2 && it.medicine_id));
    const line = target.items.find((it) => Number(it.quantity) - Number(it.quantity_returned || 0) >= 2 && it.medicine_id);
    const batches = listOf(await api("GET", "/inventory"), "items").filter((b) => String(b.medicine_id) === String(line.medicine_id));
    assert.ok(batches.length > 0, "the returned medicine has a batch in stock");
    const batch = batches[0];
    await openDesk("payments");
    await chooseRange("month");
    await page.click("#ws-tab-invoices");
    const onInvoices = await page.locator(`#ws-rows .ws-row[data-id="${target.id}"]`).count();
    if (!onInvoices) await page.click("#ws-tab-payments");
    await page.fill("#ws-search", target.invoice_number);
    await page.locator("#ws-rows .ws-menu-btn").first().click();
    await page.click('.ws-menu [data-action="return"]');
    const row = page.locator(".ws-return-row", { hasText: W.itemLabel(line) }).first();
    await row.locator(".ws-return-qty").fill("1");
    await page.fill(".ws-return-reason", "ok");
    await page.click(".ws-return-submit");
    await waitToast("Add a short reason for this return");
    await page.fill(".ws-return-reason", "Box crushed in transit");
    await row.locator(".ws-return-batch").fill(batch.batch_number);
    await page.click(".ws-return-submit");
    await waitToast(`Return recorded against ${target.invoice_number}`);

    const after = await invoice(target.id);
    const item = after.items.find((it) => it.id === line.id);
    assert.equal(Number(item.quantity_returned), Number(line.quantity_returned || 0) + 1);
    assert.equal(Number(after.amount), Number(target.amount));
    const restocked = listOf(await api("GET", "/inventory"), "items").find((b) => b.id === batch.id);
    assert.ok(Number(restocked.quantity) > Number(batch.quantity), "the batch holds the returned units again");
  });

  it("prints the A4 invoice with its number, customer, lines and balance", async () => {
    const target = await seeded((v) => v.status !== "cancelled" && (v.items || []).length > 0);
    await openDesk("payments");
    await chooseRange("month");
    await page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
    const shaped = W.invoiceShape(target);
    await page.evaluate((inv) => {
      const shape = ZelnarWholesale.invoiceShape(inv);
      WholesaleDeskInvoice.printInvoice(shape);
    }, target);
    await page.waitForFunction(() => (window.__printed || 0) > 0);
    const file = path.join(outDir, "invoice.pdf");
    await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
    const text = execFileSync("pdftotext", ["-layout", file, "-"]).toString();
    const customer = listOf(await api("GET", "/wholesale/customers"), "customers").find((c) => c.id === target.customer_id);
    for (const want of ["INVOICE", target.invoice_number, "Balance due", W.fmtMoney(W.balanceOf(shaped)),
      "Please quote invoice number " + target.invoice_number, customer.name, W.splitLabel(shaped.items[0].name).brand]) {
      assert.ok(text.includes(want), `the printed invoice shows ${JSON.stringify(want)}`);
    }
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  });

  it("converts a proforma into an invoice", async () => {
    const buyer = listOf(await api("GET", "/wholesale/customers"), "customers").find((c) => !c.is_suspended);
    const target = await api("POST", "/wholesale/proforma", {
      customer_id: buyer.id, valid_until: W.addDays(today(), 14),
      items: [{ medicine_name: "Cotton wool 500g", quantity: 4, unit_price: 6000, medicine_id: null }],
    });
    await openDesk("proforma");
    await chooseRange("month");
    await rowAction(target.id, "convert");
    await page.waitForFunction(() => /converted to/.test((document.getElementById("toastText") || {}).textContent || ""));
    const after = listOf(await api("GET", "/wholesale/proforma"), "proformas").find((p) => p.id === target.id);
    assert.ok(after.converted_to_invoice_id, "the backend links the proforma to its invoice");
    const made = await invoice(after.converted_to_invoice_id);
    assert.equal(await page.textContent("#toastText"), `${target.proforma_number} converted to ${made.invoice_number}`);
    assert.equal(made.from_proforma_id, target.id);
  });

  it("lists an invoice made offline as Pending sync, takes a payment for it, and sends both once", async () => {
    const customers = listOf(await api("GET", "/wholesale/customers"), "customers");
    const buyer = customers.find((c) => !c.is_suspended);
    const before = (await invoices()).length;
    await openDesk("invoices");
    await page.route(/\/api\/v1\//, (route) => route.abort("internetdisconnected"));
    let made;
    try {
      made = await page.evaluate(async (customerId) => {
        const res = await ZelnarWholesale.write("createInvoice", { body: {
          customer_id: customerId, due_at: null, discount_percent: null,
          items: [{ medicine_name: "Gauze roll", quantity: 3, unit_price: 1500, medicine_id: null }],
        } });
        WholesaleDesk.onSaved("invoice", res.answer);
        return res;
      }, buyer.id);
    } finally {
      await page.unroute(/\/api\/v1\//);
    }
    assert.equal(made.queued, true);
    assert.match(await page.locator(`#ws-rows .ws-row[data-id="${made.answer.id}"]`).textContent(), /Pending sync/);
    // Back online but the invoice not yet sent: its payment must wait behind it, never go
    // live with an id the backend has never seen.
    await rowAction(made.answer.id, "payment");
    await recordPayment(2000, "Cash");
    await waitToast("Payment of TZS 2,000 saved offline — will sync automatically once you're back online.");
    await waitQueueEmpty();
    const now = await invoices();
    assert.equal(now.length, before + 1);
    const synced = now.find((v) => v.customer_id === buyer.id && Number(v.amount) === 4500 &&
      String(v.issued_at).slice(0, 10) === today());
    assert.ok(synced && synced.invoice_number, "the invoice reached the backend and got its number");
    assert.deepEqual([synced.status, Number(synced.amount_paid), synced.payments.length], ["partial", 2000, 1]);
  });
});
