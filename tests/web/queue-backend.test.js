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

// An open care-session visit of a platform member, for attachment uploads.
async function careVisit() {
  const call = (method, path, body) => backend.api(method, path, body, session.access_token);
  const care = `/pharmacies/${pid()}/salvira`;
  const customers = await call("GET", `/pharmacies/${pid()}/customers?limit=200`);
  for (const c of customers.body.filter((row) => row.phone)) {
    const found = await call("POST", `${care}/lookup`, { phone: c.phone });
    if (found.body.kind !== "member") continue;
    const patient = found.body.patient_user_id;
    await call("POST", `${care}/otp/send`, { patient_user_id: patient, reason: "new_visit" });
    const code = (await call("GET", `/salvira/test/last-code?patient_user_id=${patient}`)).body.code;
    const grant = await call("POST", `${care}/otp/verify`, { patient_user_id: patient, code,
      device_info: "queue-test" });
    const visit = await call("POST", `/salvira/${grant.body.id}/visits`, {});
    if (visit.status < 300) return { grant: grant.body.id, visit: visit.body.id };
  }
  throw new Error("no platform member among the demo customers");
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

describe("sessions, accounts and uploads", () => {
  it("keeps a record waiting when the session went stale and sends it after sign-in with its key", async () => {
    const inventoryId = await sellableBatch();
    const name = "Stale session " + Date.now();
    await enqueueQuietly([{ method: "POST", path: `/pharmacies/${pid()}/pos/sales`,
      body: { payment_method: "cash", walk_in_name: name, items: [{ inventory_id: inventoryId, quantity: 1 }] },
      entityKind: "pos_sale" }]);
    const [queued] = await records();
    const keys = [];
    page.on("request", (req) => {
      if (req.method() === "POST" && req.url().endsWith("/pos/sales")) keys.push(req.headers()["idempotency-key"]);
    });
    // As after an offline sign-in: the stored tokens are no longer good and the refresh token
    // was rotated since. The refused refresh signs the page out.
    const signedOut = page.waitForURL(/\/login\.html$/);
    await page.evaluate(() => {
      localStorage.setItem("zelnar_seen_welcome", "1");
      localStorage.setItem("zelnar_access_token", "stale");
      localStorage.setItem("zelnar_refresh_token", "rotated");
      ZelnarQueue.flush();
    });
    await signedOut;
    await page.waitForLoadState("load");
    const waiting = await records();
    assert.deepEqual(waiting.map((r) => [r.status, r.lastError, r.idempotencyKey]),
      [["pending", "Session expired", queued.idempotencyKey]]);
    assert.equal((await salesNamed(name)).length, 0);

    await page.evaluate(async ([phone, password, id]) => {
      await Zelnar.login(phone, password);
      Zelnar.setPharmacyId(id);
    }, [backend.demo.owner, backend.password, pid()]);
    await waitForQueue((list) => list.length === 1 && list[0].status === "synced");
    assert.equal((await salesNamed(name)).length, 1);
    assert.deepEqual([...new Set(keys)], [queued.idempotencyKey]);
  });

  it("keeps the last account's unsent sale at a shift change and records it once as theirs", async () => {
    const cashier = await backend.signIn("cashier");
    const inventoryId = await sellableBatch();
    const name = "Shift change " + Date.now();
    const sale = { method: "POST", path: `/pharmacies/${pid()}/pos/sales`, entityKind: "pos_sale",
      describe: "Sale", body: { payment_method: "cash", walk_in_name: name,
        items: [{ inventory_id: inventoryId, quantity: 1 }] } };
    // The desktop keeps unsent work across a sign-out (a browser clears it on purpose).
    const desk = await launchBrowser({ serviceWorkers: "block" });
    try {
      await desk.context.addInitScript(() => {
        window.__SHELL_BRIDGE__ = { invoke: () => Promise.reject(new Error("none")) };
        window.ZelnarDesktopDB = { isDesktop: false };
        localStorage.setItem("zelnar_seen_welcome", "1");
      });
      const till = await desk.openScripts(backend.origin, SCRIPTS, { body: TOPBAR });
      const signIn = (who) => till.evaluate(async ([phone, password, id]) => {
        await Zelnar.login(phone, password);
        Zelnar.setPharmacyId(id);
      }, [backend.demo[who], backend.password, pid()]);
      await signIn("cashier");
      await till.evaluate(async (write) => {
        const token = localStorage.getItem("zelnar_access_token");
        localStorage.removeItem("zelnar_access_token");
        await ZelnarQueue.enqueue(write);
        localStorage.setItem("zelnar_access_token", token);
      }, sale);
      const signedOut = till.waitForURL(/\/login\.html$/);
      await till.evaluate(() => { Zelnar.logout(); });
      await signedOut;
      const notice = till.locator("#login-waiting-text");
      await notice.waitFor();
      assert.equal(await notice.textContent(), `1 change made by ${cashier.user.full_name} on this ` +
        "computer is waiting to sync. Signing in sends it.");

      await signIn("owner");
      const panel = await desk.openScripts(backend.origin, SCRIPTS, { body: TOPBAR });
      await panel.locator(".zelnar-sync-btn").click();
      const author = panel.locator(".zelnar-sync-panel .zelnar-sync-author");
      await author.waitFor();
      assert.equal(await author.textContent(), `By ${cashier.user.full_name}`);
      for (let i = 0; i < 50; i++) {
        const list = await panel.evaluate(async () => {
          await ZelnarQueue.flush();
          return ZelnarQueue.list();
        });
        if (list.every((r) => r.status === "synced")) break;
        await new Promise((r) => setTimeout(r, 200));
      }
    } finally {
      await desk.close();
    }
    const stored = await salesNamed(name);
    assert.deepEqual(stored.map((s) => s.cashier_id), [cashier.user.id]);
  });

  it("stores an upload whose answer was lost once, and one attachment per key", async () => {
    const { grant, visit } = await careVisit();
    const uploads = `/salvira/${grant}/visits/${visit}/attachments`;
    await backend.fault({ mode: "drop", method: "POST", path: "/attachments", count: 10 });
    const answer = await page.evaluate(async (path) => {
      const form = new FormData();
      form.append("file", new File(["%PDF-1 scan"], "scan.pdf", { type: "application/pdf" }));
      return Zelnar.postForm(path, form, { queueableOffline: true, describe: "Visit scan" });
    }, uploads);
    assert.equal(answer._pendingUpload, true);
    for (let i = 0; i < 50; i++) {
      const left = await page.evaluate(async () => {
        await ZelnarFileQueue.flush();
        return ZelnarFileQueue.pendingCount();
      });
      if (left === 0) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    const attachments = async () => (await backend.api("GET", `/salvira/${grant}/visits`, undefined,
      session.access_token)).body.find((v) => v.id === visit).attachments;
    assert.deepEqual((await attachments()).map((a) => a.file_name), ["scan.pdf"]);

    // Two uploads under one key: one attachment, both answered with it.
    const send = async () => {
      const form = new FormData();
      form.append("file", new Blob(["png"], { type: "image/png" }), "shelf.png");
      const res = await fetch(backend.apiBase + uploads, { method: "POST", body: form,
        headers: { Authorization: `Bearer ${session.access_token}`, "Idempotency-Key": "one-photo" } });
      return { status: res.status, id: (await res.json()).id };
    };
    const [first, second] = [await send(), await send()];
    assert.deepEqual([first.status, second.status, second.id], [201, 201, first.id]);
    assert.deepEqual((await attachments()).map((a) => a.file_name), ["scan.pdf", "shelf.png"]);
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
    // The panel's title says what its rows are: all waiting, some of each, all sent.
    const title = () => page.textContent(".zelnar-sync-panel .zelnar-panel-head strong");
    assert.equal(await title(), "Waiting to sync");

    await rows.nth(0).getByRole("button", { name: "Retry" }).click();
    await page.locator(".zelnar-sync-row.synced").waitFor();
    assert.equal(await title(), "Sync status");
    await rows.nth(1).getByRole("button", { name: "Discard" }).click();
    await page.waitForFunction(() =>
      document.querySelectorAll(".zelnar-sync-panel .zelnar-sync-row").length === 1);
    assert.equal(await rows.nth(0).locator(".zelnar-sync-status").textContent(), "Synced");
    assert.equal(await title(), "Synced");
    assert.equal(await page.locator(".zelnar-sync-count").count(), 0);

    const customers = await backend.api("GET", `/pharmacies/${pid()}/wholesale/customers`,
      undefined, session.access_token);
    const names = customers.body.map((c) => c.name).filter((n) => n.endsWith(String(stamp)));
    assert.deepEqual(names, ["Retry me " + stamp]);
  });
});
