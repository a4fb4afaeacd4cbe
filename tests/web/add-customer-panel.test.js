"use strict";
// The customer quick-add panel in Chromium against the development backend, on a small page
// that supplies its markup: the network search (prompt below two characters, a late answer to
// an older search dropped), the duplicate-phone guard, importing a platform pharmacy, the
// three chained writes made offline and sent later with the real id, and a refused opening
// balance that leaves the customer created.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

const MARKUP = `
<button id="openPanel" type="button">New credit customer</button>
<div id="addCustBackdrop" class="add-cust-backdrop" hidden>
  <section id="addCustPanel" class="add-cust-panel">
    <header class="add-cust-head"><h2>Add customer</h2><button id="addCustClose" type="button">×</button></header>
    <div class="add-cust-body"><div class="add-cust-form">
      <div class="add-cust-sources">
        <button type="button" data-cust-source="search">Search Zelnar network</button>
        <button type="button" data-cust-source="manual">Create new customer</button>
      </div>
      <div id="addCustSearchSection">
        <input id="addCustSearch">
        <div class="add-cust-state"><strong id="addCustStateTitle"></strong><span id="addCustStateText"></span></div>
        <div id="addCustResults" class="add-cust-results"></div>
      </div>
      <div id="addCustManualSection" hidden>
        <input id="addCustName"><input id="addCustContact"><input id="addCustPhone">
        <p id="addCustPhoneWarn" hidden></p>
        <input id="addCustEmail"><input id="addCustLocation">
        <select id="addCustSegment"><option value="pharmacy">Pharmacy</option><option value="clinic">Clinic</option>
          <option value="hospital">Hospital</option><option value="dispensary">Dispensary</option>
          <option value="distributor">Distributor</option><option value="retail">Retail</option></select>
        <select id="addCustTerms"><option value="0">Immediate payment</option><option value="7">Net 7 days</option>
          <option value="14">Net 14 days</option><option value="30">Net 30 days</option><option value="45">Net 45 days</option></select>
        <textarea id="addCustNotes"></textarea>
      </div>
      <input id="addCustLimit"><input id="addCustBalance">
    </div>
    <aside class="add-cust-side">
      <div class="add-cust-preview"><strong id="addCustPrevName"></strong><span id="addCustPrevSub"></span>
        <span id="addCustPrevPhone"></span><span id="addCustPrevEmail"></span><span id="addCustPrevLocation"></span>
        <div id="addCustPrevBadges"></div><span id="addCustPrevLimit"></span><span id="addCustPrevBalance"></span></div>
      <div id="addCustRing" class="add-cust-ring"><span id="addCustRingText"></span></div>
      <ul id="addCustChecklist"><li data-check="source">Choose search or manual entry</li><li data-check="name">Business name</li>
        <li data-check="phone">Phone number</li><li data-check="terms">Payment terms set</li></ul>
    </aside></div>
    <footer class="add-cust-foot"><button id="addCustCancel" type="button">Cancel</button><button id="addCustSave" type="button">Add customer</button></footer>
  </section>
</div>`;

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
    ["js/api.js", "js/offline-queue.js", "js/add-customer-panel.js"], { body: MARKUP, pageName: "panel-test.html" });
  await seedSession(page, owner);
  await page.reload();
  await mount();
});

after(async () => {
  await browser.close();
  await backend.stop();
});

async function mount() {
  await page.evaluate(() => {
    window.__created = [];
    window.__errors = [];
    window.__panel = window.mountAddCustomerPanel({
      openButtonId: "openPanel",
      onCreated: (customer, opening) => window.__created.push({ customer, opening }),
      onError: (err) => window.__errors.push(err.message),
    });
  });
}

async function openPanel() {
  await page.evaluate(() => { window.__created = []; window.__errors = []; });
  await page.click("#openPanel");
  await page.waitForSelector("#addCustBackdrop:not([hidden])");
}

const text = (sel) => page.textContent(sel).then((t) => t.trim());
const api = (method, rel, body) => backend.api(method, `/pharmacies/${pid}${rel}`, body, owner.access_token);

// Flushes until every queued write is sent (a predicate that returns a promise would count
// as done at once, so the polling is done from here).
async function queueEmptied(p, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (await p.evaluate(async () => {
    await window.ZelnarQueue.flush();
    return window.ZelnarQueue.pendingCount();
  })) {
    if (Date.now() > deadline) throw new Error("the queue did not empty");
    await new Promise((r) => setTimeout(r, 300));
  }
}

function watchRequests(match) {
  const seen = [];
  const listen = (req) => { if (match(req.url())) seen.push(req); };
  page.on("request", listen);
  return { seen, stop: () => page.off("request", listen) };
}

describe("mounting", () => {
  it("logs and returns nothing on a page without the markup", async () => {
    const other = await browser.openScripts(backend.origin, ["js/api.js", "js/add-customer-panel.js"], { pageName: "bare.html" });
    const logs = [];
    other.on("console", (m) => logs.push(m.text()));
    const answer = await other.evaluate(() => window.mountAddCustomerPanel({}) === undefined);
    assert.equal(answer, true);
    assert.deepEqual(logs, ["mountAddCustomerPanel: #addCustBackdrop not found on this page."]);
    await other.close();
  });
});

describe("network search", () => {
  it("sends nothing below two characters and drops a late answer to an older search", async () => {
    await openPanel();
    assert.equal(await text("#addCustStateTitle"), "Search the Zelnar network");
    const watch = watchRequests((u) => u.includes("/wholesale/network-search"));
    await page.fill("#addCustSearch", "A");
    await page.waitForTimeout(500);
    assert.equal(watch.seen.length, 0);

    // The first search is held back until after the second has answered.
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route("**/wholesale/network-search?q=Zelnar*", async (route) => {
      await held;
      await route.continue();
    });
    await page.fill("#addCustSearch", "Zelnar");
    await page.waitForFunction(() => document.getElementById("addCustStateTitle").textContent === "Searching…");
    await page.fill("#addCustSearch", "Arusha");
    await page.waitForSelector("#addCustResults .add-cust-result");
    const newer = await page.$$eval("#addCustResults .add-cust-result-name strong", (n) => n.map((x) => x.textContent));
    release();
    await page.waitForTimeout(600);
    await page.unroute("**/wholesale/network-search?q=Zelnar*");
    watch.stop();
    const after = await page.$$eval("#addCustResults .add-cust-result-name strong", (n) => n.map((x) => x.textContent));
    assert.ok(newer.length > 0 && newer.every((n) => /Arusha/.test(n)), newer.join());
    assert.deepEqual(after, newer, "the late answer did not replace the newer one");
    assert.deepEqual(watch.seen.map((r) => new URL(r.url()).searchParams.get("limit")), ["12", "12"]);
  });

  it("imports a platform pharmacy with its id, no contact name and 30-day terms", async () => {
    await openPanel();
    assert.equal(await page.isDisabled("#addCustSave"), true);
    assert.equal(await text("#addCustSave"), "Select a business or customer to import");
    await page.fill("#addCustSearch", "Arusha");
    await page.waitForSelector("#addCustResults .add-cust-result");
    const target = await page.getAttribute("#addCustResults .add-cust-result", "data-result-id");
    await page.click("#addCustResults .add-cust-result");
    assert.equal(await text("#addCustRingText"), "4/4");
    assert.equal(await text("#addCustSave"), "Import customer");
    const watch = watchRequests((u) => u.includes("/wholesale/customers"));
    await page.click("#addCustSave");
    await page.waitForFunction(() => window.__created.length === 1);
    watch.stop();
    const posts = watch.seen.filter((r) => r.method() === "POST");
    const body = JSON.parse(posts[0].postData());
    assert.equal(body.buyer_pharmacy_id, target);
    assert.deepEqual([body.customer_type, body.contact_name, body.credit_period_days], ["pharmacy", null, 30]);
    assert.deepEqual(JSON.parse(posts[1].postData()), { body: "Linked from the Zelnar network (real pharmacy account)." });
    const created = await page.evaluate(() => window.__created[0]);
    assert.equal(created.opening, null);
    assert.equal(await page.isHidden("#addCustBackdrop"), true);
    const notes = await api("GET", `/wholesale/customers/${created.customer.id}/notes`);
    assert.equal(notes.body.length, 1);
  });
  it("imports a person with the masked phone the search shows, stored as the account's number", async () => {
    await openPanel();
    await page.fill("#addCustSearch", "Baraka");
    await page.waitForSelector('#addCustResults .add-cust-result');
    const shown = await text("#addCustResults .add-cust-result");
    assert.ok(shown.includes("071*****03") && !shown.includes("0712000003"), shown);
    await page.click("#addCustResults .add-cust-result");
    await page.click("#addCustSave");
    await page.waitForFunction(() => window.__created.length === 1);
    const created = await page.evaluate(() => window.__created[0].customer);
    const stored = await api("GET", `/wholesale/customers/${created.id}`);
    assert.equal(stored.body.phone, "0712000003");
  });
});

describe("manual entry", () => {
  it("warns about a phone already on an account and blocks saving until it is cleared", async () => {
    const existing = await api("POST", "/wholesale/customers", { name: "Duka la Dawa Mbezi", customer_type: "retail", phone: "0713 555 010" });
    assert.equal(existing.status, 201);
    await openPanel();
    await page.click('[data-cust-source="manual"]');
    await page.fill("#addCustName", "Mbezi Clinic");
    await page.fill("#addCustPhone", "+255713555010");
    await page.waitForSelector("#addCustPhoneWarn:not([hidden])");
    assert.equal(await text("#addCustPhoneWarn"),
      "Duka la Dawa Mbezi already has a credit account with this phone number — search for them instead of creating a new one.");
    assert.equal(await page.isDisabled("#addCustSave"), true);
    await page.fill("#addCustPhone", "");
    await page.waitForSelector("#addCustPhoneWarn", { state: "hidden" });
    await page.fill("#addCustPhone", "0713555011");
    await page.waitForFunction(() => !document.getElementById("addCustSave").disabled);
    assert.equal(await text("#addCustRingText"), "4/4");
    await page.click("#addCustCancel");
  });

  it("queues the customer, note and balance offline and sends them later with the real id", async () => {
    await openPanel();
    await page.click('[data-cust-source="manual"]');
    await page.fill("#addCustName", "Kilimanjaro Dispensary");
    await page.fill("#addCustPhone", "0744 900 901");
    await page.selectOption("#addCustSegment", "dispensary");
    await page.selectOption("#addCustTerms", "14");
    await page.fill("#addCustNotes", "Pays on Fridays");
    await page.fill("#addCustBalance", "45000");
    await page.waitForFunction(() => !document.getElementById("addCustSave").disabled);
    await page.context().setOffline(true);
    await page.click("#addCustSave");
    await page.waitForFunction(() => window.__created.length === 1);
    const created = await page.evaluate(() => window.__created[0]);
    assert.match(created.customer.id, /^local-/);
    assert.equal(created.customer._pending, true);
    assert.deepEqual(created.opening, { amount: 45000, failed: false });
    const queued = await page.evaluate(async () => (await window.ZelnarQueue.list()).map((r) => [r.entityKind, r.path]));
    assert.deepEqual(queued.map((q) => q[0]), ["wholesale_customer", "wholesale_customer_note", "wholesale_customer_opening_balance"]);

    // Coming back online flushes the queue by itself: watch from before that.
    const watch = watchRequests((u) => u.includes("/wholesale/customers"));
    await page.context().setOffline(false);
    await queueEmptied(page);
    watch.stop();
    const sent = watch.seen.filter((r) => r.method() === "POST").map((r) => new URL(r.url()).pathname);
    const made = (await api("GET", "/wholesale/customers")).body.find((c) => c.name === "Kilimanjaro Dispensary");
    assert.ok(made, "the customer exists");
    const base = `/api/v1/pharmacies/${pid}/wholesale/customers`;
    assert.deepEqual(sent, [base, `${base}/${made.id}/notes`, `${base}/${made.id}/opening-balance`]);
    assert.equal(made.customer_type, "dispensary");
  });

  it("reports a refused opening balance and still leaves the customer created", async () => {
    await openPanel();
    await page.click('[data-cust-source="manual"]');
    await page.fill("#addCustName", "Moshi Health Centre");
    await page.fill("#addCustPhone", "0744 900 902");
    await page.fill("#addCustBalance", "1000");
    await page.waitForFunction(() => !document.getElementById("addCustSave").disabled);
    await backend.fault({ mode: "status", method: "POST", path: "/opening-balance", status: 409 });
    await page.click("#addCustSave");
    await page.waitForFunction(() => window.__created.length === 1);
    const created = await page.evaluate(() => window.__created[0]);
    assert.deepEqual(created.opening, { amount: 1000, failed: true });
    assert.equal((await api("GET", `/wholesale/customers/${created.customer.id}`)).status, 200);
  });

  it("keeps the panel open and reports a failed creation", async () => {
    await openPanel();
    await page.click('[data-cust-source="manual"]');
    await page.fill("#addCustName", "Tanga Pharmacy");
    await page.fill("#addCustPhone", "0744 900 903");
    await page.waitForFunction(() => !document.getElementById("addCustSave").disabled);
    await backend.fault({ mode: "status", method: "POST", path: "/wholesale/customers", status: 422 });
    await page.click("#addCustSave");
    await page.waitForFunction(() => window.__errors.length === 1);
    assert.equal(await page.isVisible("#addCustBackdrop"), true);
    assert.equal(await page.isDisabled("#addCustSave"), false);
    await page.click("#addCustClose");
  });
});
