"use strict";
// The API client's desktop branches, with the shell bridge present and recording stand-ins
// for the desktop mirror, the offline rules and the LAN link: live reads mirrored (never a
// worker's stamped copy), answers without a network taken from the mirror in its order,
// writes matched by an offline rule queued, and sign-in falling back to the offline record.
const { describe, it, before, after, beforeEach } = require("node:test");
const assert = require("node:assert/strict");
const { serveScripted } = require("../support/backend.js");
const { launchBrowser } = require("../support/browser.js");

// Stand-ins record their calls in window.calls; window.rows holds the mirror's cached rows
// (by key), window.hostRows the LAN host's, window.nearest and window.built the fallbacks.
const STANDINS = `
window.__SHELL_BRIDGE__ = { invoke: () => Promise.reject(new Error("no shell")) };
window.calls = [];
window.rows = {}; window.hostRows = {}; window.nearest = null; window.hostNearest = null;
window.built = undefined; window.lanRole = "off";
const note = (name, args) => window.calls.push([name, ...args]);
window.ZelnarDesktopDB = {
  isDesktop: true,
  NO_CACHE: "^\\\\/(auth|chat)\\\\b|\\\\/chat\\\\/|\\\\/rx-requests",
  cacheKeyFor: (path, query) => "u1|" + path + (query ? "?" + new URLSearchParams(query) : ""),
  cachePut: async (...a) => note("cachePut", a),
  cacheGet: async (key) => { note("cacheGet", [key]); return window.rows[key] || null; },
  cacheGetNearest: async (...a) => { note("cacheGetNearest", a); return window.nearest; },
  offlineLogin: async (phone, password) => {
    note("offlineLogin", [phone]);
    if (password !== "right") throw new Error("Wrong password for offline sign-in");
    return { access_token: "off-a", refresh_token: "off-r", user: { id: "u1", name: "Offline" } };
  },
  saveOfflineCredential: async (phone, password, data) => note("saveOfflineCredential", [phone, data.user.id]),
};
window.ZelnarDesktopSync = {
  isDesktop: true,
  queueRule: (method, path) => path.includes("/expenses")
    ? { entityKind: "expense_create", describe: "Expense", optimistic: () => ({ id: "local-exp-1", _optimistic: true }) }
    : null,
  fileRule: () => null,
  applyPending: async (path, data) => Array.isArray(data) ? data.concat([{ pending: true }]) : data,
  cacheFallback: async (...a) => { note("cacheFallback", a); return window.built; },
};
window.ZelnarLan = {
  isDesktop: true,
  isHost: () => window.lanRole === "host",
  isClient: () => window.lanRole === "client",
  cacheGet: async (path) => { note("lanCacheGet", [path]); return window.hostRows[path] || null; },
  cacheNearest: async (path) => { note("lanCacheNearest", [path]); return window.hostNearest; },
  sharedKeyFor: (path) => "shared|" + path,
  forward: async () => false,
};`;

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><script src="js/deployment.js"></script>
<script>${STANDINS}</script>
<script src="js/api.js"></script><script src="js/offline-queue.js"></script></head><body></body></html>`;

let api;
let browser;
let page;
let online = true;
const items = [{ id: "a" }];

before(async () => {
  api = await serveScripted();
  api.page("/desk.html", PAGE);
  api.script([
    { path: /./, answer: (r) => {
      if (!online) return "drop";
      if (r.path === "/auth/login") {
        return { status: 200, body: { access_token: "a", refresh_token: "r", user: { id: "u1" } } };
      }
      return { status: 200, body: items };
    } },
  ]);
  browser = await launchBrowser({ serviceWorkers: "block" });
});

after(async () => {
  await browser.close();
  await api.close();
});

beforeEach(async () => {
  online = true;
  page = await browser.open(api.origin, "desk.html");
  await page.evaluate(async () => {
    localStorage.setItem("zelnar_access_token", "a");
    localStorage.setItem("zelnar_user", JSON.stringify({ id: "u1" }));
    await ZelnarQueue.clearAll();
  });
});

const calls = () => page.evaluate(() => window.calls.splice(0));

describe("desktop mirror", () => {
  it("mirrors live reads, with unsent writes laid over, except the ones it must not keep", async () => {
    const got = await page.evaluate(async () => {
      await Zelnar.get("/items", { q: "x" });
      window.lanRole = "host";
      const data = await Zelnar.get("/items");
      await Zelnar.get("/chat/threads");
      return data;
    });
    assert.deepEqual(got, [{ id: "a" }, { pending: true }]);
    assert.deepEqual((await calls()).filter((c) => c[0] === "cachePut").map((c) => c[1]),
      ["u1|/items?q=x", "u1|/items", "shared|/items"]);
  });

  it("answers without a network from the exact row, the host's newer copy, the rules, then the nearest", async () => {
    online = false;
    const rows = [
      // [role, exact row, host row, built answer, nearest row, expected answer, banner]
      ["off", { body: "[1]", cached_at: "2026-01-01T00:00:00Z" }, null, undefined, null, [1, { pending: true }], true],
      ["client", { body: "[1]", cached_at: "2026-01-01T00:00:00Z" },
        { body: "[2]", cached_at: "2026-01-02T00:00:00Z" }, undefined, null, [2, { pending: true }], true],
      ["client", { body: "[1]", cached_at: "2026-01-03T00:00:00Z" },
        { body: "[2]", cached_at: "2026-01-02T00:00:00Z" }, undefined, null, [1, { pending: true }], true],
      ["off", null, null, { built: true }, { body: "[9]", cached_at: "x" }, { built: true }, true],
      ["off", { body: "not json", cached_at: "x" }, null, undefined, { body: "[3]", cached_at: "x" },
        "You\u2019re offline and no saved copy of this is available yet.", false],
      ["off", null, null, undefined, { body: "[3]", cached_at: "2026-01-01T00:00:00Z" }, [3, { pending: true }], true],
    ];
    await page.context().setOffline(true);
    for (const [role, exact, host, built, nearest, expected, banner] of rows) {
      const got = await page.evaluate(async ([r, e, h, b, n]) => {
        document.getElementById("zelnar-offline-banner")?.remove();
        Object.assign(window, { lanRole: r, rows: e ? { "u1|/items": e } : {},
          hostRows: h ? { "/items": h } : {}, built: b, nearest: n });
        const answer = await Zelnar.get("/items").catch((err) => err.message);
        return { answer, banner: !!document.getElementById("zelnar-offline-banner") };
      }, [role, exact, host, built, nearest]);
      assert.deepEqual(got, { answer: expected, banner }, JSON.stringify([role, exact, host, built]));
    }
    await page.context().setOffline(false);
  });

  it("queues a write that an offline rule matches, and signs in from the offline record", async () => {
    online = false;
    const got = await page.evaluate(async () => {
      const expense = await Zelnar.post("/pharmacies/p/expenses", { amount: 5 });
      const other = await Zelnar.post("/pharmacies/p/orders", {}).catch((e) => e.message);
      const list = await ZelnarQueue.list();
      localStorage.clear();
      const wrong = await Zelnar.login("0712000001", "wrong").catch((e) => e.message);
      const user = await Zelnar.login("0712000001", "right");
      return { expense, other, kinds: list.map((r) => [r.entityKind, r.describe]), wrong, user,
        token: localStorage.getItem("zelnar_access_token") };
    });
    assert.deepEqual(got, {
      expense: { id: "local-exp-1", _optimistic: true },
      other: "Could not reach the server. Please try again.",
      kinds: [["expense_create", "Expense"]],
      wrong: "Wrong password for offline sign-in",
      user: { id: "u1", name: "Offline" },
      token: "off-a",
    });

    online = true;
    await page.evaluate(() => Zelnar.login("0712000001", "pw"));
    assert.deepEqual((await calls()).filter((c) => c[0] === "saveOfflineCredential"),
      [["saveOfflineCredential", "0712000001", "u1"]]);
  });
});
