"use strict";
// The wholesale desk's add-customer slide-over in Chromium against the development backend,
// on a page that carries only its script (the shared panel comes along on first use): the
// network search (nothing below two characters, a slow older answer never replacing a newer
// one), importing a platform pharmacy and an individual, and a customer made offline whose
// note chains behind it while its previous balance is reported as not recorded.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

let backend;
let browser;
let page;
let owner;
let pid;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  pid = owner.pharmacyId;
  browser = await launchBrowser({ serviceWorkers: "block" });
  page = await browser.openScripts(backend.origin,
    ["js/api.js", "js/offline-queue.js", "js/ui.js", "js/wholesale-data.js", "js/wholesale-customer-panel.js"], { pageName: "desk-test.html" });
  await seedSession(page, owner);
  await page.reload();
});

after(async () => {
  await browser.close();
  await backend.stop();
});

async function openPanel() {
  await page.evaluate(() => {
    window.__created = [];
    return window.ZelnarWholesaleCustomerPanel.open({ onCreated: (c) => window.__created.push(c) });
  });
  await page.waitForSelector("#addCustBackdrop:not([hidden])");
}

const text = (sel) => page.textContent(sel).then((t) => t.trim());
const api = (method, rel, body) => backend.api(method, `/pharmacies/${pid}${rel}`, body, owner.access_token);
const toast = () => page.waitForSelector("#toast.show").then(() => text("#toastText"));

function watchRequests(match) {
  const seen = [];
  const listen = (req) => { if (match(req.url())) seen.push(req); };
  page.on("request", listen);
  return { seen, stop: () => page.off("request", listen) };
}

describe("network search", () => {
  it("sends nothing below two characters and never lets a slow older answer replace a newer one", async () => {
    await openPanel();
    assert.equal(await text("#addCustStateTitle"), "Search the Zelnar network");
    assert.equal(await page.getAttribute("#addCustSearch", "placeholder"), "Search by name, phone number, or location…");
    const watch = watchRequests((u) => u.includes("/wholesale/network-search"));
    await page.fill("#addCustSearch", "A");
    await page.waitForTimeout(500);
    assert.equal(watch.seen.length, 0);

    let release;
    const held = new Promise((r) => { release = r; });
    await page.route("**/wholesale/network-search?q=Zelnar*", async (route) => { await held; await route.continue(); });
    await page.fill("#addCustSearch", "Zelnar");
    await page.waitForFunction(() => document.getElementById("addCustStateTitle").textContent === "Searching…");
    await page.fill("#addCustSearch", "Arusha");
    await page.waitForSelector("#addCustResults .add-cust-result");
    const newer = await page.$$eval("#addCustResults .add-cust-result-name strong", (n) => n.map((x) => x.textContent));
    release();
    await page.waitForTimeout(600);
    await page.unroute("**/wholesale/network-search?q=Zelnar*");
    watch.stop();
    const later = await page.$$eval("#addCustResults .add-cust-result-name strong", (n) => n.map((x) => x.textContent));
    assert.ok(newer.length > 0 && newer.every((n) => /Arusha/.test(n)), newer.join());
    assert.deepEqual(later, newer);
    assert.deepEqual(watch.seen.map((r) => new URL(r.url()).searchParams.get("q")), ["Zelnar", "Arusha"]);
  });
});

describe("importing from the network", () => {
  const cases = [
    { name: "a pharmacy", term: "Arusha", badge: "Pharmacy", type: "pharmacy", linked: true,
      note: "Linked from the Zelnar network (real pharmacy account)." },
    { name: "an individual", term: "Baraka", badge: "Individual", type: "retail", linked: false,
      note: "Linked from the Zelnar network (real customer account)." },
  ];
  for (const c of cases) {
    it(`imports ${c.name} with its type, link, contact and note`, async () => {
      await openPanel();
      assert.equal(await text("#addCustSave"), "Select a business or customer to import");
      assert.equal(await page.isDisabled("#addCustSave"), true);
      await page.fill("#addCustSearch", c.term);
      const card = `#addCustResults .add-cust-result:has(.add-cust-badge:text-is("${c.badge}"))`;
      await page.waitForSelector(card);
      const resultId = await page.getAttribute(card, "data-result-id");
      const resultName = await page.textContent(`${card} .add-cust-result-name strong`);
      await page.click(card);
      assert.equal(await text("#addCustSave"), "Import customer");
      await page.fill("#addCustLimit", "200000");
      const watch = watchRequests((u) => u.includes("/wholesale/customers"));
      await page.click("#addCustSave");
      await page.waitForFunction(() => window.__created.length === 1);
      watch.stop();
      const posts = watch.seen.filter((r) => r.method() === "POST");
      const body = JSON.parse(posts[0].postData());
      assert.equal(body.customer_type, c.type);
      assert.equal(body.contact_name, c.linked ? null : resultName);
      assert.equal(body.buyer_pharmacy_id, c.linked ? resultId : undefined);
      assert.deepEqual([body.credit_period_days, body.credit_limit], [30, 200000]);
      assert.deepEqual(JSON.parse(posts[1].postData()), { body: c.note });
      assert.equal(await toast(), resultName + " added to your wholesale customers");
      assert.equal(await page.isHidden("#addCustBackdrop"), true);
    });
  }
});

describe("manual entry", () => {
  it("records the previous balance on the ledger and says so", async () => {
    await openPanel();
    await page.click('[data-cust-source="manual"]');
    assert.equal(await page.inputValue("#addCustTerms"), "30");
    await page.fill("#addCustName", "Tanga Clinic Supplies");
    await page.fill("#addCustPhone", "0744 100 200");
    await page.fill("#addCustBalance", "450000");
    await page.waitForFunction(() => !document.getElementById("addCustSave").disabled);
    assert.equal(await text("#addCustSave"), "Add customer");
    await page.click("#addCustSave");
    await page.waitForFunction(() => window.__created.length === 1);
    assert.equal(await toast(), "Tanga Clinic Supplies added with a TZS 450,000 previous balance on the credit ledger");
    const created = await page.evaluate(() => window.__created[0]);
    assert.equal(created.outstanding, 450000);
    const stored = (await api("GET", "/wholesale/customers")).body.find((r) => r.id === created.id);
    assert.equal(Number(stored.outstanding), 450000);
  });

  it("offline: queues the customer and its note, and reports the balance as not recorded", async () => {
    await openPanel();
    await page.click('[data-cust-source="manual"]');
    await page.fill("#addCustName", "Moshi Medics");
    await page.fill("#addCustPhone", "0744 100 201");
    await page.selectOption("#addCustTerms", "45");
    await page.fill("#addCustNotes", "Delivers on Mondays");
    await page.fill("#addCustBalance", "9000");
    await page.waitForFunction(() => !document.getElementById("addCustSave").disabled);
    await page.context().setOffline(true);
    try {
      await page.click("#addCustSave");
      await page.waitForFunction(() => window.__created.length === 1);
      assert.equal(await toast(), "Moshi Medics added, but the previous balance couldn't be recorded — add it from their profile");
      const created = await page.evaluate(() => window.__created[0]);
      assert.match(created.id, /^local-whc-\d+$/);
      assert.deepEqual([created.outstanding, created.is_suspended, created._optimistic, created.credit_period_days], [0, false, true, 45]);
      const queued = await page.evaluate(async () => (await window.ZelnarQueue.list()).map((r) => [r.entityKind, r.describe]));
      assert.deepEqual(queued, [["wholesale_customer", "Wholesale customer · Moshi Medics"], ["wholesale_customer_note", "Customer note"]]);
    } finally {
      await page.context().setOffline(false);
    }
  });
});
