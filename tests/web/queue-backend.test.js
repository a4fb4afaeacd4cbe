"use strict";
// The offline write queue against the development backend and its fault injection: a lost
// answer never doubles a sale, chains reach the backend with real ids, server errors and
// refusals end where they should, and the sync panel's Retry and Discard work.
const { describe, it, before, after, beforeEach, afterEach } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser } = require("../support/browser.js");

const SCRIPTS = ["js/api.js", "js/offline-queue.js", "js/offline-file-queue.js"];
// The frame's top bar, where the sync indicator mounts itself.
const TOPBAR = '<header class="topbar"><div class="right"><div class="avatar-wrap"></div></div></header>';

let backend;
let browser;
let session;
let page;

before(async () => {
  backend = await startBackend();
  session = await backend.signIn("owner");
  browser = await launchBrowser({ serviceWorkers: "block" });
  const first = await browser.openScripts(backend.origin, SCRIPTS);
  await first.evaluate(([phone, password]) => Zelnar.login(phone, password),
    [backend.demo.owner, backend.password]);
  await first.evaluate((id) => Zelnar.setPharmacyId(id), session.pharmacyId);
  await first.close();
});

after(async () => {
  await browser.close();
  await backend.stop();
});

beforeEach(async () => {
  await backend.clearFaults();
  page = await browser.openScripts(backend.origin, SCRIPTS, { body: TOPBAR });
  await page.evaluate(() => ZelnarQueue.clearAll());
});

// One page at a time: another open page would flush the same queue too.
afterEach(async () => { await page.close(); });

const pid = () => session.pharmacyId;
const records = () => page.evaluate(() => ZelnarQueue.list());
// Flushes until the queue's records satisfy the predicate (the live poll would, every 25 s).
async function waitForQueue(predicate) {
  for (let i = 0; i < 50; i++) {
    const list = await page.evaluate(async () => {
      await ZelnarQueue.flush();
      return ZelnarQueue.list();
    });
    if (predicate(list)) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.fail(`queue never settled: ${JSON.stringify(await records())}`);
}

// Queues writes without sending them: a queue flushes only for a signed-in user.
async function enqueueQuietly(writes) {
  await page.evaluate(async (list) => {
    const token = localStorage.getItem("zelnar_access_token");
    localStorage.removeItem("zelnar_access_token");
    try {
      for (const w of list) await ZelnarQueue.enqueue(w);
    } finally {
      localStorage.setItem("zelnar_access_token", token);
    }
  }, writes);
}

// A batch the counter can sell one unit of right now.
async function sellableBatch() {
  const res = await backend.api("GET", `/pharmacies/${pid()}/inventory`, undefined,
    session.access_token);
  const today = new Date().toISOString().slice(0, 10);
  const batches = res.body.filter((b) => b.is_active !== false && b.quantity > 20 &&
    (!b.expiry_date || b.expiry_date > today)).slice(0, 25);
  for (const b of batches) {
    const probe = await backend.api("POST", `/pharmacies/${pid()}/pos/sales`,
      { payment_method: "cash", items: [{ inventory_id: b.id, quantity: 1 }] },
      session.access_token);
    if (probe.status < 300) return b.id;
  }
  throw new Error("no sellable batch in the demo data");
}

async function salesNamed(name) {
  const res = await backend.api("GET", `/pharmacies/${pid()}/pos/sales`, undefined,
    session.access_token);
  return res.body.filter((s) => s.walk_in_name === name);
}

describe("queue with the development backend", () => {
  it("sends a sale whose answer was lost exactly once", async () => {
    const inventoryId = await sellableBatch();
    const name = "Lost answer " + Date.now();
    // Chromium resends a request by itself when a kept-alive connection is cut, so several
    // answers are lost: the page's attempt with its own resends, then the queue's first
    // tries. Every one carries the same key, so the backend performs the sale once.
    await backend.fault({ mode: "drop", method: "POST", path: "/pos/sales", count: 10 });
    const optimistic = await page.evaluate(([id, inv, walkIn]) =>
      Zelnar.post(`/pharmacies/${id}/pos/sales`,
        { payment_method: "cash", walk_in_name: walkIn, items: [{ inventory_id: inv, quantity: 1 }] },
        { queueableOffline: true, entityKind: "pos_sale",
          optimisticResponse: () => ({ id: "local-" + crypto.randomUUID(), _pending: true }) }),
    [pid(), inventoryId, name]);
    assert.equal(optimistic._pending, true);
    assert.match(optimistic.id, /^local-/);

    await waitForQueue((list) => list.length === 1 && list[0].status === "synced");
    const [record] = await records();
    const stored = await salesNamed(name);
    assert.equal(stored.length, 1, "the backend holds one sale");
    assert.equal(record.realResponse.id, stored[0].id);
    assert.equal(record.entityKind, "pos_sale");
  });

  it("sends a create and its follow-ups in order with the real ids", async () => {
    const name = "Chain customer " + Date.now();
    await page.context().setOffline(true);
    const answers = await page.evaluate(async ([id, customerName]) => {
      const opts = (kind, optimistic) => ({ queueableOffline: true, entityKind: kind,
        optimisticResponse: optimistic });
      const customer = await Zelnar.post(`/pharmacies/${id}/wholesale/customers`,
        { name: customerName, customer_type: "wholesale" },
        opts("wholesale_customer", { id: "local-" + crypto.randomUUID(), name: customerName }));
      const invoice = await Zelnar.post(`/pharmacies/${id}/wholesale/invoices`,
        { customer_id: customer.id, items: [{ description: "Gloves", quantity: 2, unit_price: 1500 }] },
        opts("wholesale_invoice", { id: "local-inv-" + Date.now() }));
      await Zelnar.post(`/pharmacies/${id}/wholesale/invoices/${invoice.id}/payments`,
        { amount: 1000, method: "cash" }, opts("wholesale_invoice_payment", {}));
      return { customer, invoice };
    }, [pid(), name]);
    const queued = await records();
    assert.equal(queued.length, 3);
    assert.equal(new Set(queued.map((r) => r.groupId)).size, 1);
    assert.deepEqual(queued.map((r) => r.groupSeq), [0, 1, 2]);

    await page.context().setOffline(false);
    await waitForQueue((list) => list.every((r) => r.status === "synced"));
    const synced = await records();
    const customerId = synced[0].realResponse.id;
    assert.notEqual(customerId, answers.customer.id);
    assert.equal(synced[1].realResponse.customer_id, customerId);
    assert.equal(synced[2].realResponse.id, synced[1].realResponse.id);

    const invoices = await backend.api("GET", `/pharmacies/${pid()}/wholesale/invoices`, undefined,
      session.access_token);
    const mine = invoices.body.filter((i) => i.customer_id === customerId);
    assert.equal(mine.length, 1);
    assert.deepEqual(mine[0].payments.map((p) => p.amount), [1000]);
  });

  it("throws a 500 to the page instead of queueing it", async () => {
    await backend.fault({ mode: "status", status: 500, method: "POST", path: "/wholesale/customers" });
    const got = await page.evaluate((id) => Zelnar.post(`/pharmacies/${id}/wholesale/customers`,
      { name: "Never queued" }, { queueableOffline: true, optimisticResponse: { id: "local-x" } })
      .then(() => null, (e) => ({ status: e.status })), pid());
    assert.deepEqual(got, { status: 500 });
    assert.equal((await records()).length, 0);
  });

  it("fails a record on the eighth 5xx", async () => {
    await enqueueQuietly([{ method: "POST", path: `/pharmacies/${pid()}/wholesale/customers`,
      body: { name: "Eight tries " + Date.now() } }]);
    await backend.fault({ mode: "status", status: 503, method: "POST", path: "/wholesale/customers",
      count: 8 });
    const states = [];
    for (let i = 0; i < 8; i++) {
      await page.evaluate(() => ZelnarQueue.flush());
      const [r] = await records();
      states.push(`${r.attempts}:${r.status}`);
    }
    assert.deepEqual(states, ["1:pending", "2:pending", "3:pending", "4:pending", "5:pending",
      "6:pending", "7:pending", "8:failed"]);
  });
});

describe("sync panel", () => {
  it("shows a refusal with Retry and Discard that work", async () => {
    const stamp = Date.now();
    await backend.fault({ mode: "status", status: 422, method: "POST", path: "/wholesale/customers",
      count: 2 });
    await enqueueQuietly([
      { method: "POST", path: `/pharmacies/${pid()}/wholesale/customers`,
        body: { name: "Retry me " + stamp }, describe: "New customer Retry me" },
      { method: "POST", path: `/pharmacies/${pid()}/wholesale/customers`,
        body: { name: "Discard me " + stamp }, describe: "New customer Discard me" },
    ]);
    await waitForQueue((list) => list.every((r) => r.status === "failed"));
    const lastError = (await records())[0].lastError;
    assert.ok(lastError);

    const button = page.locator(".topbar .right .zelnar-sync-btn");
    await page.waitForFunction(() =>
      document.querySelector(".zelnar-sync-count.failed")?.textContent === "2");
    await button.click();
    const rows = page.locator(".zelnar-sync-panel .zelnar-sync-row");
    await rows.nth(1).waitFor();
    assert.deepEqual(await rows.locator(".zelnar-sync-describe").allTextContents(),
      ["New customer Retry me", "New customer Discard me"]);
    assert.deepEqual(await rows.locator(".zelnar-sync-status").allTextContents(),
      [lastError, lastError]);

    await rows.nth(0).getByRole("button", { name: "Retry" }).click();
    await page.locator(".zelnar-sync-row.synced").waitFor();
    await rows.nth(1).getByRole("button", { name: "Discard" }).click();
    await page.waitForFunction(() =>
      document.querySelectorAll(".zelnar-sync-panel .zelnar-sync-row").length === 1);
    assert.equal(await rows.nth(0).locator(".zelnar-sync-status").textContent(), "Synced");
    assert.equal(await page.locator(".zelnar-sync-count").count(), 0);

    const customers = await backend.api("GET", `/pharmacies/${pid()}/wholesale/customers`,
      undefined, session.access_token);
    const names = customers.body.map((c) => c.name).filter((n) => n.endsWith(String(stamp)));
    assert.deepEqual(names, ["Retry me " + stamp]);
  });
});
