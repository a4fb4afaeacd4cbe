"use strict";
// The live widgets the API client mounts, against a scripted stand-in backend whose answers
// each case changes between polls: badge counts, the Quobin ring, the messages count, the
// bell's read marks and where widgets are not mounted.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { serveScripted } = require("../support/backend.js");
const { launchBrowser } = require("../support/browser.js");

const FRAME = `
<ul class="nav">
  <li><a href="orders-full.html">Orders</a></li><li><a href="quobin.html">Quobin</a></li>
  <li><a href="prescription-review.html">Rx</a></li><li><a href="messages.html">Messages</a></li>
</ul>
<header class="topbar"><div class="right">
  <button class="icon-btn"><i class="ph ph-bell"></i><span class="dot"></span></button>
  <div class="avatar-wrap"></div></div></header>`;

function page(body) {
  return `<!doctype html><html><head><meta charset="utf-8"><script src="js/deployment.js"></script>
<script>
  window.toasts = [];
  window.showToast = (m) => window.toasts.push(m);
  // Counts tones instead of playing them.
  window.tones = 0;
  window.AudioContext = class {
    constructor() { this.currentTime = 0; this.destination = {}; }
    createOscillator() { window.tones++; return { frequency: {}, connect() {}, start() {}, stop() {} }; }
    createGain() { return { gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {} }; }
    close() {}
  };
</script>
<script src="js/api.js"></script><script src="js/offline-queue.js"></script></head>
<body>${body}</body></html>`;
}

const data = {};
const json = (key) => () => ({ status: 200, body: data[key] });
let api;
let browser;
let tab;

before(async () => {
  api = await serveScripted();
  api.page("/frame.html", page(FRAME));
  api.page("/notifications.html", page(FRAME));
  api.page("/inventory.html", "<!doctype html><title>Inventory</title>");
  api.page("/bare.html", page('<ul class="nav"><li><a href="orders-full.html">O</a></li></ul>'));
  api.script([
    { path: /\/orders$/, answer: json("orders") },
    { path: /\/quobin\/inbox$/, answer: json("quobin") },
    { path: /\/rx-requests\?status=pending$/, answer: json("rx") },
    { path: /^\/chat\/threads\?pharmacy_id=p1$/, answer: json("threads") },
    { path: /^\/support\/tickets\/mine\?pharmacy_id=p1$/, answer: () => ({ status: 500, body: {} }) },
    { path: /\/disputes$/, answer: json("disputes") },
    { method: "GET", path: /^\/notifications\/pharmacy\/p1$/, answer: json("notes") },
    { method: "PATCH", path: /\/n1\/read$/, answer: () => ({ status: 500, body: {} }) },
    { method: "PATCH", path: /\/read$/, answer: () => ({ status: 200, body: {} }) },
    { path: /mark-all-read$/, answer: () => ({ status: 200, body: {} }) },
    { path: /./, answer: () => ({ status: 200, body: [] }) },
  ]);
  browser = await launchBrowser({ serviceWorkers: "block" });
  const setup = await browser.open(api.origin, "bare.html");
  await setup.evaluate(() => {
    localStorage.setItem("zelnar_access_token", "tok");
    localStorage.setItem("zelnar_user", JSON.stringify({ id: "u1" }));
    localStorage.setItem("zelnar_pharmacy_id", "p1");
    localStorage.setItem("zelnar_seen_disputes", JSON.stringify({ d1: "2026-01-02T00:00:00Z", d2: "open" }));
  });
  await setup.close();
});

after(async () => {
  await browser.close();
  await api.close();
});

const badges = () => tab.evaluate(() => Object.fromEntries(
  [...document.querySelectorAll(".nav a")].map((a) =>
    [a.getAttribute("href"), a.querySelector(".zelnar-orders-badge")?.textContent || null])));
const poll = () => tab.evaluate(() => Zelnar.livePoll());

describe("sidebar badges", () => {
  it("count what needs attention, cap at 99+ and disappear at 0", async () => {
    data.orders = [...Array(100)].map((_, i) => ({ id: i, status: "pending" }))
      .concat([{ status: "delivered" }, { status: "preparing" }]);
    data.quobin = [{ id: "q1", status: "pending" }, { id: "q2", status: "closed" }];
    data.rx = [{ id: 1 }, { id: 2 }];
    data.threads = [{ unread_count: 2 }, { unread_count: 1 }];
    // d1: answered again since seen; d2: seen as it is; d3: never seen; d4: no answer yet.
    data.disputes = [
      { id: "d1", resolution_notes: "Refunded", resolved_at: "2026-02-01T00:00:00Z" },
      { id: "d2", resolution_notes: "Noted", status: "open" },
      { id: "d3", resolution_notes: "Replaced", status: "closed" },
      { id: "d4", resolution_notes: "", status: "open" },
    ];
    data.notes = [];
    tab = await browser.open(api.origin, "frame.html");
    await tab.waitForFunction(() => document.querySelectorAll(".zelnar-orders-badge").length === 4);
    assert.deepEqual(await badges(), { "orders-full.html": "99+", "quobin.html": "1",
      "prescription-review.html": "2", "messages.html": "5" });

    await tab.evaluate(() => Zelnar.decrementMessagesBadge(2));
    assert.equal((await badges())["messages.html"], "3");
    await tab.evaluate(() => Zelnar.decrementMessagesBadge(7));
    assert.equal((await badges())["messages.html"], null);

    data.orders = [{ status: "cancelled" }];
    data.rx = [];
    await poll();
    const after = await badges();
    assert.deepEqual([after["orders-full.html"], after["prescription-review.html"]], [null, null]);
  });

  it("rings once for a Quobin request that arrives between polls, never for the backlog", async () => {
    data.quobin = [{ id: "q1", status: "pending" }, { id: "q2", status: "viewed" }];
    tab = await browser.open(api.origin, "frame.html");
    await tab.waitForFunction(() => document.querySelector("a[href='quobin.html'] .zelnar-orders-badge"));
    await poll();
    data.quobin = [{ id: "q2", status: "viewed" }, { id: "q3", status: "pending" }];
    await poll();
    await poll();
    assert.deepEqual(await tab.evaluate(() => [window.tones, window.toasts]),
      [1, ["New Quobin request received"]]);
  });
});

describe("notification bell", () => {
  const NOTES = () => [
    { id: "n1", type: "NEW_ORDER", title: "Order in", body: "3 items", is_read: false,
      created_at: new Date().toISOString(), payload: { order_id: "o 9" } },
    { id: "n2", type: "stock_low", title: "<b>Low</b>", body: "Panadol", is_read: false,
      created_at: new Date().toISOString() },
    { id: "n3", type: "misc", body: "Hello", is_read: true, created_at: new Date().toISOString() },
  ];
  const bellState = () => tab.evaluate(() => ({
    count: document.querySelector(".zelnar-bell-count")?.textContent || null,
    unread: [...document.querySelectorAll(".zelnar-notif.unread .zelnar-notif-title")]
      .map((e) => e.textContent),
    icons: [...document.querySelectorAll(".zelnar-notif-icon")].map((e) => e.className.split(" ")[1]),
    dots: document.querySelectorAll(".topbar .dot").length,
    markAllDisabled: document.querySelector(".zelnar-mark-all").disabled,
  }));

  it("marks read on screen at once, puts a failed mark back, and follows the type's target", async () => {
    data.notes = NOTES();
    tab = await browser.open(api.origin, "frame.html");
    await tab.waitForFunction(() => document.querySelector(".zelnar-bell-count"));
    await tab.click(".zelnar-bell");
    let state = await bellState();
    assert.deepEqual(state, { count: "2", unread: ["Order in", "<b>Low</b>"],
      icons: ["ph-shopping-bag", "ph-stack", "ph-bell"], dots: 0, markAllDisabled: false });
    assert.equal(await tab.locator(".zelnar-notif-title").nth(2).textContent(), "Notification");

    // n1's PATCH fails: the entry goes back to unread and the page stays.
    await tab.locator(".zelnar-notif").nth(0).click();
    await tab.waitForFunction(() => document.querySelectorAll(".zelnar-notif.unread").length === 2);
    assert.match(tab.url(), /frame\.html$/);

    await Promise.all([tab.waitForURL(/inventory\.html$/),
      tab.locator(".zelnar-notif").nth(1).click()]);
    const patches = api.requests.filter((r) => r.method === "PATCH").map((r) => r.path);
    assert.deepEqual(patches.slice(-2), ["/notifications/pharmacy/p1/n1/read",
      "/notifications/pharmacy/p1/n2/read"]);
  });

  it("marks all read, and is not mounted on the notifications page or without a top bar", async () => {
    data.notes = NOTES();
    tab = await browser.open(api.origin, "frame.html");
    await tab.waitForFunction(() => document.querySelector(".zelnar-bell-count"));
    await tab.click(".zelnar-bell");
    await tab.click(".zelnar-mark-all");
    const state = await bellState();
    assert.deepEqual([state.count, state.unread, state.markAllDisabled], [null, [], true]);
    // The bell clears at once; its write reaches the backend a moment later.
    const markedAll = () => api.requests.some((r) => r.path.endsWith("/mark-all-read"));
    for (let i = 0; i < 50 && !markedAll(); i++) await new Promise((done) => setTimeout(done, 100));
    assert.equal(markedAll(), true);

    for (const name of ["notifications.html", "bare.html"]) {
      const other = await browser.open(api.origin, name);
      await other.waitForLoadState("load");
      await other.evaluate(() => Zelnar.livePoll());
      const mounted = await other.evaluate(() => ({
        panel: document.querySelectorAll(".zelnar-notif-panel").length,
        sync: document.querySelectorAll(".zelnar-sync-btn").length,
      }));
      assert.deepEqual(mounted, name === "bare.html" ? { panel: 0, sync: 0 } : { panel: 0, sync: 1 },
        name);
      await other.close();
    }
  });
});
