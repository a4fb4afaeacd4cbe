"use strict";
// The wholesale customer profile in Chromium against the development backend: an unknown id,
// a seeded customer's figures against the backend's own records, a previous balance that
// shows in the outstanding figure but not in the invoice-based credit usage, recording a
// payment online and offline, editing and marking inactive, answering a complaint, and no
// serious accessibility violation.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const { seriousViolations } = require("../support/axe.js");

let backend;
let browser;
let page;
let owner;
let pid;

before(async () => {
  backend = await startBackend({ extraArgs: ["--simulate"] });
  owner = await backend.signIn("owner");
  pid = owner.pharmacyId;
  browser = await launchBrowser({ serviceWorkers: "block" });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

const api = (method, rel, body) => backend.api(method, `/pharmacies/${pid}${rel}`, body, owner.access_token);
const text = (sel) => page.textContent(sel).then((t) => t.replace(/\s+/g, " ").trim());
const money = (n) => "TZS " + Math.round(n).toLocaleString("en-US");

async function openProfile(id) {
  await page.goto(`${backend.origin}/wholesale-customer.html?id=${encodeURIComponent(id)}`);
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0);
}

async function figure(label) {
  return page.$eval("#wsFigures", (box, want) => {
    const cell = [...box.querySelectorAll(".wsc-figure")].find((c) => c.firstChild.textContent === want);
    return cell ? [cell.children[1].textContent, cell.children[2].textContent] : null;
  }, label);
}

// Flushes until every queued write is sent (a predicate that returns a promise would count
// as done at once, so the polling is done from here).
async function queueEmptied(timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (await page.evaluate(async () => {
    await window.ZelnarQueue.flush();
    return window.ZelnarQueue.pendingCount();
  })) {
    if (Date.now() > deadline) throw new Error("the queue did not empty");
    await new Promise((r) => setTimeout(r, 300));
  }
}

async function newCustomer(body) {
  const made = await api("POST", "/wholesale/customers", Object.assign({ customer_type: "pharmacy", credit_period_days: 30 }, body));
  assert.equal(made.status, 201, JSON.stringify(made.body));
  return made.body;
}

describe("not found", () => {
  it("shows only the not-found card for an id that is not a customer here, or none at all", async () => {
    for (const address of ["wholesale-customer.html?id=whc_nobody", "wholesale-customer.html"]) {
      await page.goto(`${backend.origin}/${address}`);
      await page.waitForSelector("#wsNotFound");
      assert.equal(await text(".topbar-title"), "Customer not found", address);
      assert.equal(await page.getAttribute("#wsNotFound a", "href"), "wholesale.html?view=customers");
      assert.equal(await page.$("#wsFigures"), null);
    }
  });
});

describe("a seeded customer", () => {
  it("shows its figures from its own records and the ledger balance", async () => {
    const customers = (await api("GET", "/wholesale/customers")).body;
    const invoices = (await api("GET", "/wholesale/invoices")).body;
    const busiest = customers
      .map((c) => ({ c, rows: invoices.filter((i) => i.customer_id === c.id) }))
      .sort((a, b) => b.rows.length - a.rows.length)[0];
    assert.ok(busiest.rows.length > 1, "the demo has a customer with invoices");
    const live = busiest.rows.filter((i) => i.status !== "cancelled");
    await openProfile(busiest.c.id);
    assert.equal(await text(".topbar-title"), busiest.c.name);
    assert.equal(await text(".topbar-subtitle"), "Wholesale customer profile");
    const n = live.length;
    assert.deepEqual(await figure("Total invoiced"),
      [money(live.reduce((s, i) => s + i.amount, 0)), n + (n === 1 ? " invoice" : " invoices")]);
    assert.deepEqual(await figure("Outstanding balance"),
      [money(busiest.c.outstanding), busiest.c.outstanding > 0 ? "Awaiting payment" : "Fully settled"]);
    assert.deepEqual((await figure("Total paid"))[0], money(live.reduce((s, i) => s + Number(i.amount_paid || 0), 0)));
    assert.equal(await text("#wsTab-invoices .wsc-count"), String(busiest.rows.length));
    assert.ok((await page.$$("#wsHeat .wsc-heat-cell[data-date]")).length >= 26 * 7);

    // The Invoices tab lists every one of them, cancelled and paid included.
    await page.click("#wsTab-invoices");
    assert.equal((await page.$$("#wsPanel tbody tr")).length, busiest.rows.length);
  });
});

describe("accessibility", () => {
  it("has no serious violation on the overview at both widths, the invoices or the payment form", async () => {
    const customers = (await api("GET", "/wholesale/customers")).body;
    try {
      for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
        await page.setViewportSize(size);
        await openProfile(customers[0].id);
        await page.waitForTimeout(400); // transitions settled, so colours are read at rest
        assert.deepEqual(await seriousViolations(page), [], `overview ${size.width}`);
      }
      await page.click("#wsTab-invoices");
      assert.deepEqual(await seriousViolations(page), [], "invoices");
      await page.click("#wsRecordPayment");
      await page.waitForTimeout(400);
      assert.deepEqual(await seriousViolations(page), [], "payment form");
    } finally {
      await page.setViewportSize({ width: 1440, height: 900 });
    }
  });
});

describe("previous balance", () => {
  it("refuses nothing owed, then adds the debt to the outstanding while invoice credit usage stays at 0%", async () => {
    const c = await newCustomer({ name: "Mafinga Health Stores", phone: "0755 300 400", credit_limit: 1000000 });
    await openProfile(c.id);
    assert.deepEqual(await figure("Outstanding balance"), ["TZS 0", "Fully settled"]);
    await page.click("#wsHeadMenu");
    await page.click('.ws-menu-item:has-text("Add previous balance")');
    await page.fill("#wsBalanceAmount", "0");
    await page.click('#wsBalanceForm [data-role="save"]');
    assert.equal(await text("#wsBalanceForm .wsc-form-error"), "Enter an amount greater than zero");

    await page.fill("#wsBalanceAmount", "450000");
    await page.fill("#wsBalanceNote", "carried over from our old ledger book");
    await page.click('#wsBalanceForm [data-role="save"]');
    await page.waitForSelector("#toast.show");
    assert.equal(await text("#toastText"), "TZS 450,000 previous balance added to their credit account");
    assert.deepEqual(await figure("Outstanding balance"), ["TZS 450,000", "Awaiting payment"]);
    assert.deepEqual(await page.$$eval('#wsInsights [data-insight="credit"] .wsc-two > *', (n) => n.map((x) => x.textContent)),
      ["Healthy credit headroom", "TZS 0 of TZS 1,000,000 limit in use (0%)."]);

    // The ledger, not the page, is the truth: a fresh load says the same.
    await openProfile(c.id);
    assert.deepEqual(await figure("Outstanding balance"), ["TZS 450,000", "Awaiting payment"]);
    assert.equal(await text("#wsImpact .wsc-impact-cell:nth-child(3) strong"), "0%");
  });
});

describe("record payment", () => {
  it("refuses more than the balance, records a cash payment, and queues one offline", async () => {
    const c = await newCustomer({ name: "Kahama Medical Hall", phone: "0755 300 403" });
    const made = await api("POST", "/wholesale/invoices", { customer_id: c.id, due_at: "2099-01-31",
      items: [{ medicine_name: "Amoxicillin 500mg", quantity: 10, unit_price: 12000, medicine_id: null }] });
    assert.equal(made.status, 201, JSON.stringify(made.body));
    const number = made.body.invoice_number;
    await openProfile(c.id);
    assert.deepEqual(await figure("Outstanding balance"), ["TZS 120,000", "Awaiting payment"]);
    await page.click(`#wsOutstanding li[data-invoice-id="${made.body.id}"] button`);
    assert.equal(await page.inputValue("#wsPayAmount"), "120000");
    assert.equal(await page.inputValue("#wsPayMethod"), "Bank Transfer");
    await page.fill("#wsPayAmount", "120001");
    await page.click('#wsPaymentForm [data-role="save"]');
    assert.equal(await text("#wsPaymentForm .wsc-form-error"), "Amount exceeds outstanding balance of TZS 120,000");

    await page.fill("#wsPayAmount", "20000");
    await page.selectOption("#wsPayMethod", "Cash");
    await page.click('#wsPaymentForm [data-role="save"]');
    await page.waitForSelector("#toast.show");
    assert.equal(await text("#toastText"), `Payment of TZS 20,000 recorded against ${number}`);
    assert.deepEqual(await figure("Outstanding balance"), ["TZS 100,000", "Awaiting payment"]);
    const stored = (await api("GET", `/wholesale/invoices/${made.body.id}`)).body;
    assert.deepEqual([stored.amount_paid, stored.status], [20000, "partial"]);

    await page.click("#wsRecordPayment");
    await page.context().setOffline(true);
    try {
      await page.fill("#wsPayAmount", "30000");
      await page.click('#wsPaymentForm [data-role="save"]');
      await page.waitForFunction(() => /saved offline/.test((document.getElementById("toastText") || {}).textContent));
      assert.equal(await text("#toastText"), "Payment of TZS 30,000 saved offline — will sync automatically once you're back online.");
      assert.deepEqual(await figure("Outstanding balance"), ["TZS 70,000", "Awaiting payment"]);
      const queued = await page.evaluate(async () => (await window.ZelnarQueue.list()).map((r) => r.entityKind));
      assert.deepEqual(queued, ["wholesale_payment"]);
    } finally {
      await page.context().setOffline(false);
    }
    await queueEmptied();
    const synced = (await api("GET", `/wholesale/invoices/${made.body.id}`)).body;
    assert.equal(synced.amount_paid, 50000);
  });
});

describe("editing and status", () => {
  it("requires a name and phone, saves the edit with a new note, and marks the customer inactive", async () => {
    const c = await newCustomer({ name: "Songea Pharmacy", phone: "0755 300 404", contact_name: "Rose Ndunguru" });
    await openProfile(c.id);
    await page.click("#wsHeadMenu");
    await page.click('.ws-menu-item:has-text("Edit customer")');
    assert.equal(await page.inputValue("#wsEdit-contact_name"), "Rose Ndunguru");
    assert.equal(await page.inputValue("#wsEdit-email"), "");
    await page.fill("#wsEdit-phone", "");
    await page.click('#wsEditForm [data-role="save"]');
    assert.equal(await text("#wsEditForm .wsc-form-error"), "Business name and phone are required");

    await page.fill("#wsEdit-phone", "0755 300 405");
    await page.selectOption("#wsEdit-terms", "45");
    await page.fill("#wsEdit-note", "Prefers deliveries before noon");
    await page.click('#wsEditForm [data-role="save"]');
    await page.waitForFunction(() => (document.getElementById("toastText") || {}).textContent === "Customer details updated");
    await page.click("#wsTab-details");
    assert.match(await text("#wsDetails"), /Payment terms\s*Net 45/);
    assert.match(await text("#wsDetails"), /Recent notes\s*\d{2} \w{3,4}: Prefers deliveries before noon/);
    const stored = (await api("GET", `/wholesale/customers/${c.id}`)).body;
    assert.deepEqual([stored.phone, stored.credit_period_days, stored.notes.map((n) => n.body)],
      ["0755 300 405", 45, ["Prefers deliveries before noon"]]);

    await page.click("#wsHeadMenu");
    await page.click('.ws-menu-item:has-text("Mark inactive")');
    await page.waitForFunction(() => (document.getElementById("toastText") || {}).textContent === "Songea Pharmacy marked inactive");
    assert.equal(await text("#wsHead .wsc-pill"), "Inactive");
    const listed = (await api("GET", "/wholesale/customers")).body.find((x) => x.id === c.id);
    assert.equal(listed.is_suspended, true);
  });
});

describe("complaints", () => {
  it("answers an open complaint: an empty answer is refused, a sent one shows as the response", async () => {
    const c = await newCustomer({ name: "Ifakara Dispensary", phone: "0755 300 401" });
    // The customer pharmacy files its complaint from its own screens; the simulation plays it.
    const filed = await fetch(`${backend.origin}/__dev/supplier-complaints`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${owner.access_token}` },
      body: JSON.stringify({ pharmacy_id: pid, customer_id: c.id, category: "Late delivery",
        message: "The last order came four days late." }),
    });
    assert.equal(filed.status, 201, await filed.text());
    await openProfile(c.id);
    await page.waitForSelector("#wsComplaints .wsc-complaint.open");
    assert.match(await text("#wsComplaints"), /Late delivery.*The last order came four days late\./);
    await page.click('#wsComplaints button:has-text("Respond")');
    await page.click('#wsComplaints button:has-text("Send response")');
    await page.waitForSelector("#toast.show");
    assert.equal(await text("#toastText"), "Write a response first");

    await page.fill("#wsComplaints textarea", "Dispatch now leaves on Mondays.");
    await page.click('#wsComplaints button:has-text("Send response")');
    await page.waitForFunction(() => /Your response/.test(document.getElementById("wsComplaints").textContent));
    assert.equal(await text("#toastText"), "Response sent");
    assert.match(await text("#wsComplaints"), /Your response: Dispatch now leaves on Mondays\./);
    const stored = (await api("GET", `/wholesale/customers/${c.id}/complaints`)).body;
    assert.deepEqual(stored.map((x) => x.seller_response), ["Dispatch now leaves on Mondays."]);
  });
});
