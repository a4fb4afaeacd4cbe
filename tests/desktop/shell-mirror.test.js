"use strict";
// The mirror, the offline sign-in and the offline rules in the real zelnar-pro window (its own
// SQLite store) against the development backend, reached through a relay that the test switches
// off to take the network away.
const test = require("node:test");
const assert = require("node:assert/strict");
const { skipReason } = require("../support/shell");
const { backendBinary, startBackend } = require("../support/backend");
const { startSwitchableProxy } = require("./support/switchable-proxy");
const { startSignedInShell, openPage, until } = require("./support/desktop-page");

const OFFLINE_PREFIX = "You’re offline — working from the data saved on this computer";
const skip = skipReason() || (backendBinary() ? false : "the development backend is not built");

async function outcome(desktop, fn, ...args) {
  try {
    return { value: await desktop.driver.run(fn, ...args) };
  } catch (err) {
    return { error: err.message.replace(/^POST \S+: /, "").trim() };
  }
}

test("the mirror in the real window", { skip, timeout: 600000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  const relay = await startSwitchableProxy(backend.port);
  t.after(() => relay.close());
  const desktop = await startSignedInShell(relay.origin, {});
  t.after(() => desktop.stop());
  const run = (fn, ...args) => desktop.driver.run(fn, ...args);
  const owner = backend.demo.owner;
  const password = backend.password;

  await openPage(desktop, "login.html");
  const user = await run((phone, pw) => window.Zelnar.login(phone, pw), owner, password);
  const pid = await run(() => window.Zelnar.ensurePharmacyId());
  const P = "/pharmacies/" + pid;

  await t.test("reads made online answer offline from the mirror, exact searches only", async () => {
    const online = await run(async (p) => {
      const Z = window.Zelnar;
      return {
        sales: await Z.get(p + "/pos/sales", { limit: 5, offset: 0 }),
        search: await Z.get(p + "/pos/lookup/search", { q: "amo", limit: 10 }),
        summary: await Z.get(p + "/inventory/summary"),
        customers: await Z.get(p + "/wholesale/customers"),
        expenses: await Z.get(p + "/expenses"),
      };
    }, P);
    assert.ok(online.summary.length > 0 && online.search.length > 0);

    relay.setUp(false);
    const offline = await run(async (p) => {
      const Z = window.Zelnar;
      const D = window.ZelnarDesktopDB;
      const attempt = (path, query) => Z.get(path, query).then((d) => ({ data: d }), (e) => ({ error: e.message }));
      return {
        sales: await attempt(p + "/pos/sales", { offset: 0, limit: 5 }),
        banner: (document.getElementById("zelnar-offline-banner") || {}).textContent || null,
        search: await attempt(p + "/pos/lookup/search", { limit: 10, q: "amo" }),
        otherSearch: await attempt(p + "/pos/lookup/search", { q: "zinc", limit: 10 }),
        otherPage: await attempt(p + "/pos/sales", { offset: 5, limit: 5 }),
        flags: [
          (await D.cacheGetNearest(p + "/pos/sales", { limit: 5, offset: 5 })).approximate,
          (await D.cacheGetNearest(p + "/pos/sales", { limit: 5, offset: 0 })).approximate,
        ],
      };
    }, P);
    assert.deepEqual(offline.sales.data, online.sales);
    assert.ok(offline.banner && offline.banner.startsWith(OFFLINE_PREFIX + " (last synced"), offline.banner);
    assert.deepEqual(offline.search.data, online.search);
    assert.equal(offline.otherSearch.data, undefined, "another medicine's search is never shown");
    assert.deepEqual(offline.otherPage.data, online.sales, "a page never fetched gives the nearest one");
    assert.deepEqual(offline.flags, [true, false]);
    relay.setUp(true);
  });

  await t.test("offline: catalogue search and phone lookups from the mirror, unflagged writes queued and shown", async () => {
    relay.setUp(false);
    const got = await run(async (p) => {
      const Z = window.Zelnar;
      const summary = JSON.parse((await window.ZelnarDesktopDB.cacheGet(window.ZelnarDesktopDB.cacheKeyFor(p + "/inventory/summary"))).body);
      const first = summary[0].medicine || summary[0];
      const word = String(first.brand_name).slice(0, 4);
      const found = await Z.get("/medicines", { q: word.toUpperCase() });
      const customers = JSON.parse((await window.ZelnarDesktopDB.cacheGet(window.ZelnarDesktopDB.cacheKeyFor(p + "/wholesale/customers"))).body);
      const withPhone = customers.find((c) => c.phone);
      const lookup = withPhone ? await Z.get(p + "/pos/customers", { phone: "+255" + String(withPhone.phone).replace(/\D/g, "").slice(-9) }) : "no customer";
      const nobody = await Z.get(p + "/pos/customers", { phone: "0799 000 111" });
      const expense = await Z.post(p + "/expenses", { amount: 4500, description: "Taxi for stock" });
      const chatAttempt = await Z.post("/chat/threads", { text: "hi" }).then(() => "answered", (e) => e.message);
      const records = (await window.ZelnarQueue.list()).map((r) => [r.entityKind, r.describe, r.path]);
      const expenses = await Z.get(p + "/expenses");
      return {
        word, found: found.map((m) => m.brand_name), limit: found.length,
        lookup: lookup && lookup.id === (withPhone && withPhone.id), nobody, expense, chatAttempt, records, expenses,
      };
    }, P);
    assert.ok(got.found.length > 0 && got.limit <= 20);
    assert.equal(got.lookup, true);
    assert.equal(got.nobody, null);
    assert.match(got.expense.id, /^local-/);
    assert.equal(got.chatAttempt, "Could not reach the server. Please try again.");
    assert.deepEqual(got.records, [["records", "Records", P + "/expenses"]]);
    assert.deepEqual([got.expenses[0].id, got.expenses[0].amount, got.expenses[0]._pending_sync], [got.expense.id, 4500, true]);
    const chip = await run(() => {
      const el = document.getElementById("zelnarSyncChip");
      return [el.textContent, getComputedStyle(el).backgroundColor];
    });
    // The backend is out of reach though the browser's flag is up: the chip says offline, as
    // the banner does, with the queued change waiting.
    assert.match(chip[0], /^Offline · 1 change waiting to sync · last synced /);
    assert.equal(chip[1], "rgb(138, 90, 18)");
    await run(async () => {
      for (const r of await window.ZelnarQueue.list()) await window.ZelnarQueue.discard(r.id);
    });
    relay.setUp(true);
  });

  await t.test("offline sign-in after an online one", async () => {
    relay.setUp(false);
    const cases = await run(async (phone, pw) => {
      const attempt = (ph, p) => window.Zelnar.login(ph, p).then((u) => "user " + u.id, (e) => e.message);
      return [await attempt(phone, pw), await attempt(phone, pw + "x"), await attempt("0744123456", pw)];
    }, owner, password);
    assert.deepEqual(cases, [
      "user " + user.id,
      "Invalid phone number or password.",
      "You’re offline, and this account has not signed in on this computer before. Connect to the internet to sign in the first time.",
    ]);
    relay.setUp(true);
  });

  await t.test("a second user of this computer gets their own keys and a deep pull", async () => {
    const cashier = await run((phone, pw) => window.Zelnar.login(phone, pw), backend.demo.cashier, password);
    assert.notEqual(cashier.id, user.id);
    await run(() => window.Zelnar.ensurePharmacyId());
    // A pull started for the owner (the chip pulls once the queue empties) may still run; one
    // pull at a time, so ask again until this user's own pull has happened.
    await until(desktop, (cashierId) => {
      if (localStorage.getItem("zelnar_desktop_deep_" + cashierId)) return true;
      window.ZelnarDesktopDB.syncAll(false);
      return false;
    }, "the second user's pull", 400000, cashier.id);
    const got = await run(async (p, ownerId, cashierId) => {
      const key = (uid, path) => window.__SHELL_BRIDGE__.invoke("cache_get", { key: uid + "|" + path });
      return {
        deep: Number(localStorage.getItem("zelnar_desktop_deep_" + cashierId)) > 0,
        cashierSummary: !!(await key(cashierId, p + "/inventory/summary")),
        ownerSummary: !!(await key(ownerId, p + "/inventory/summary")),
        keyNow: window.ZelnarDesktopDB.cacheKeyFor(p + "/inventory"),
      };
    }, P, user.id, cashier.id);
    assert.deepEqual(got, {
      deep: true, cashierSummary: true, ownerSummary: true, keyNow: cashier.id + "|" + P + "/inventory",
    });
  });
});
