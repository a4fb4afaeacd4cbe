"use strict";
// Figures of the page-side offline machinery, in headless Chromium with the real API client and
// write queue and the in-page stand-in for the shell's store (tests/desktop/support):
//   1. applyPending over a 5,000-batch stock list and its per-medicine summary with 500 unsent
//      records covering every record rule (target: at most 20 ms per read), back to back and
//      with a mirror write before each read;
//   2. the core pull of syncAll (77 reads, five at a time) against the development backend when
//      it is built, else against the loopback stand-in API;
//   3. one repaint of the sync chip (queue count, texts, colour).
// DESKTOP_BENCH_ONLY=overlay stops after the first figures; DESKTOP_BENCH_RUNS sets the repeats.
const { startRig, signedIn } = require("../../tests/desktop/support/harness");
const { backendBinary, startBackend } = require("../../tests/support/backend");
const { installFakeBridge } = require("../../tests/desktop/support/fake-bridge");
const { launchBrowser } = require("../../tests/support/browser");

const RUNS = Number(process.env.DESKTOP_BENCH_RUNS || 15);
const BATCHES = 5000;
const MEDICINES = 1000;
const RECORDS = 500;

function stats(values) {
  const s = [...values].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  const median = s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
  return `median ${median.toFixed(1)} ms, min ${s[0].toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`;
}

const batchId = (i) => "ba7c" + String(i).padStart(6, "0");
const STOCK_TAKES = RECORDS / 20;

function stockLists() {
  const batches = [];
  for (let i = 0; i < BATCHES; i++) {
    batches.push({ id: batchId(i), medicine_id: "m" + (i % MEDICINES), batch_number: "N" + i, quantity: 50,
      expiry_date: "2027-01-01", is_active: true, is_visible_online: true,
      medicine: { brand_name: "Brand " + (i % MEDICINES), generic_name: "Generic", strength: "500mg" } });
  }
  const summary = [];
  for (let m = 0; m < MEDICINES; m++) {
    summary.push({ medicine_id: "m" + m, total_quantity: 250, medicine: { brand_name: "Brand " + m } });
  }
  return { batches, summary };
}

const takeId = (t) => "5e7a0000-" + String(t).padStart(4, "0");

// What else the mirror holds that the rules look up: the receiving notes list and the stock
// takes that are applied offline, each with 20 lines over batches across the whole list.
function otherMirrored() {
  const P = "/pharmacies/ph-1";
  const out = { [P + "/grn"]: [] };
  for (let n = 0; n < 300; n++) out[P + "/grn"].push({ id: "9e0a" + String(n).padStart(6, "0"), status: "posted" });
  for (let t = 0; t < STOCK_TAKES; t++) {
    const items = [];
    for (let k = 0; k < 20; k++) {
      const b = (t * 197 + k * 241) % BATCHES;
      items.push({ id: takeId(t) + "-" + k, inventory_id: batchId(b), system_qty: 50,
        is_counted: k % 4 === 0, counted_qty: k % 4 === 0 ? 45 : null });
    }
    out[P + "/stocktake/" + takeId(t)] = { id: takeId(t), status: "in_progress", items };
  }
  return out;
}

// 500 unsent writes, every record rule among them, in a cycle of 20: six sales, two stock
// adjustments, two new batches, a receiving note created and then verified (one line raising a
// batch anywhere in the list, one adding a new batch), a stock take counted and then applied, a
// new transfer, a transfer action, a pharmacy profile edit, a batch edit, an expense deleted and
// an expense created.
function records() {
  const P = "/pharmacies/ph-1";
  const list = [];
  const at = (i) => new Date(Date.UTC(2026, 0, 1, 8) + i * 1000).toISOString();
  for (let i = 0; i < RECORDS; i++) {
    const slot = i % 20;
    const take = takeId(Math.floor(i / 20));
    const base = { idempotencyKey: "k" + i, status: "pending", createdAt: at(i), groupId: "k" + i, groupSeq: 0 };
    const rec = (method, path, entityKind, body, optimisticResponse) =>
      list.push({ ...base, method, path, entityKind, body, optimisticResponse });
    if (slot < 6) {
      rec("POST", P + "/pos/sales", "pos",
        { items: [{ inventory_id: batchId((i * 7) % BATCHES), quantity: 1 }, { inventory_id: batchId((i * 13) % BATCHES), quantity: 2 }] },
        { id: "local-sale-" + i });
    } else if (slot < 8) {
      rec("POST", P + "/inventory/" + batchId((i * 31) % BATCHES) + "/adjust-stock", "inventory", { delta: -3 }, { ok: true });
    } else if (slot < 10) {
      rec("POST", P + "/inventory", "inventory",
        { medicine_id: "m" + ((i * 3) % MEDICINES), quantity: 20, batch_number: "NEW" + i }, { id: "local-batch-" + i });
    } else if (slot === 10) {
      const k = (i * 37) % BATCHES;
      rec("POST", P + "/grn", "grn", { items: [
        { id: "gi-" + i + "-a", medicine_id: "m" + (k % MEDICINES), batch_number: "N" + k, quantity_received: 10 },
        { id: "gi-" + i + "-b", medicine_id: "m" + (i % MEDICINES), batch_number: "R" + i, quantity_received: 6, unit_cost: 90 },
      ] }, { id: "local-grn-" + i });
    } else if (slot === 11) {
      rec("POST", P + "/grn/local-grn-" + (i - 1) + "/verify", "grn", {}, { ok: true });
    } else if (slot === 12) {
      const counts = [];
      for (let k = 1; k < 20; k += 2) counts.push({ item_id: take + "-" + k, counted_qty: 40 + k });
      rec("POST", P + "/stocktake/" + take + "/submit", "stocktake", { counts }, { ok: true });
    } else if (slot === 13) {
      rec("POST", P + "/stocktake/" + take + "/apply", "stocktake", {}, { ok: true });
    } else if (slot === 14) {
      rec("POST", P + "/transfer/direct", "transfer", { to_pharmacy_id: "ph-2", items: [] }, { id: "local-tr-" + i });
    } else if (slot === 15) {
      rec("POST", "/transfer/tr-0000" + i + "/send", "transfer", {}, { ok: true });
    } else if (slot === 16) {
      rec("PATCH", P, "settings", { phone: "0755" + i }, { ok: true });
    } else if (slot === 17) {
      rec("PATCH", P + "/inventory/" + batchId((i * 11) % BATCHES), "inventory",
        { storage_location: "Shelf " + (i % 9), min_threshold: 5 }, { ok: true });
    } else if (slot === 18) {
      rec("DELETE", P + "/expenses/e0000" + String(i).padStart(4, "0"), "records", {}, { ok: true });
    } else {
      rec("POST", P + "/expenses", "records", { amount: 100 }, { id: "local-exp-" + i });
    }
  }
  return list;
}

async function putRecords(page, list) {
  await page.evaluate((recs) => new Promise((resolve, reject) => {
    const open = indexedDB.open("zelnar-offline-queue", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("writes", { keyPath: "id", autoIncrement: true });
    open.onsuccess = () => {
      const tx = open.result.transaction("writes", "readwrite");
      for (const r of recs) tx.objectStore("writes").add(r);
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  }), list);
  await page.evaluate(() => window.announceQueueChange());
}

// Page side, acting as another page of the site:
//  - announceQueueChange() says the whole queue changed (as a sign-out clear does), so the
//    queue module reads all of it afresh, as on a page's first read;
//  - otherPageWrites(id) saves record `id` again with one more attempt, as another page's send
//    does, and names it.
// Each resolves once the message has been delivered.
function installQueueAnnouncer(page) {
  return page.evaluate(() => {
    const announce = (message) => new Promise((resolve) => {
      const heard = new BroadcastChannel("zelnar-offline-queue");
      heard.onmessage = () => { heard.close(); resolve(); };
      new BroadcastChannel("zelnar-offline-queue").postMessage(message);
    });
    window.announceQueueChange = () => announce("changed");
    window.otherPageWrites = (id) => new Promise((resolve, reject) => {
      const open = indexedDB.open("zelnar-offline-queue", 1);
      open.onsuccess = () => {
        const tx = open.result.transaction("writes", "readwrite");
        const store = tx.objectStore("writes");
        const get = store.get(id);
        get.onsuccess = () => store.put({ ...get.result, attempts: (get.result.attempts || 0) + 1 });
        tx.oncomplete = () => { open.result.close(); resolve(announce({ ids: [id] })); };
        tx.onerror = () => reject(tx.error);
      };
    });
  });
}

// A signed-in desktop page whose mirror holds the stock lists and the other cached answers the
// rules look up, with the unsent records in its write queue.
async function overlayPage(rig) {
  const { batches, summary } = stockLists();
  const page = await rig.desktopPage(signedIn("u-1"));
  await putMirrored(page, { batches, summary });
  await installQueueAnnouncer(page);
  await putRecords(page, records());
  return { page, batches, summary };
}

// Puts the stock lists and the other lists the rules look up in the page's stand-in mirror.
function putMirrored(page, lists) {
  return page.evaluate(({ b, s, o }) => {
    const put = (path, value) =>
      window.__fakeStore.cache.set("u-1|" + path, { body: JSON.stringify(value), cached_at: "2026-01-01T00:00:00Z" });
    put("/pharmacies/ph-1/inventory", b);
    put("/pharmacies/ph-1/inventory/summary", s);
    for (const [path, value] of Object.entries(o)) put(path, value);
  }, { b: lists.batches, s: lists.summary, o: otherMirrored() });
}

// Times the overlay of the first read of a page just loaded again, with the network down: the
// API client answers the read from the mirror (filled anew, as another page left it) and lays
// the queue over it, and nothing of either was read in the page before.
async function firstReadInPage(rig, rigged, path) {
  const result = [];
  rig.api.down(true);
  try {
    for (let i = 0; i < Math.ceil(RUNS / 3); i++) {
      await rigged.page.reload({ waitUntil: "load" });
      await putMirrored(rigged.page, rigged);
      result.push(await rigged.page.evaluate(async (p) => {
        const sync = window.ZelnarDesktopSync;
        const overlay = sync.applyPending;
        let took = NaN;
        sync.applyPending = async (...args) => {
          const t0 = performance.now();
          try {
            return await overlay(...args);
          } finally {
            took = performance.now() - t0;
          }
        };
        await window.Zelnar.get(p);
        sync.applyPending = overlay;
        return took;
      }, path));
    }
  } finally {
    rig.api.down(false);
  }
  await installQueueAnnouncer(rigged.page);
  return result;
}

// Times applyPending on a fresh copy of `data`, the way the API client calls it. `before` is
// what happens (untimed) ahead of each read: nothing; "mirror", a write of another list to the
// mirror, as during a pull; "own", the read list itself stored again unchanged, as a live read
// of it does; "queue", a record of the write queue saved by another page; "whole", the whole
// queue said to have changed, so it is read afresh, as on a page's first read; or "queued", a
// write queued by this page, as each offline sale at the counter is (its
// send is left out: it would try the 500 records before it, and the figure is of the read).
function timeOverlay(page, path, data, before) {
  return page.evaluate(async ({ p, d, runs, mode }) => {
    const result = [];
    for (let i = 0; i <= runs; i++) {
      const copy = structuredClone(d);
      if (mode === "mirror") await window.ZelnarDesktopDB.cachePut("u-1|/pharmacies/ph-1/expenses", "[]");
      if (mode === "own") {
        const db = window.ZelnarDesktopDB;
        const key = db.cacheKeyFor(p, {});
        await db.cachePut(key, (await db.cacheGet(key)).body);
      }
      if (mode === "queue") await window.otherPageWrites(1 + (i % 500));
      if (mode === "whole") await window.announceQueueChange();
      if (mode === "queued") {
        const signedIn = window.Zelnar.isLoggedIn;
        window.Zelnar.isLoggedIn = () => false;
        try {
          await window.ZelnarQueue.enqueue({ method: "POST", path: "/bench/unmatched", body: { n: i },
            optimisticResponse: { ok: true }, entityKind: "bench" });
        } finally {
          window.Zelnar.isLoggedIn = signedIn;
        }
      }
      const t0 = performance.now();
      await window.ZelnarDesktopSync.applyPending(p, copy);
      if (i > 0) result.push(performance.now() - t0);
    }
    return result;
  }, { p: path, d: data, runs: RUNS, mode: before });
}

const STOCK_READS = [["stock list", "/pharmacies/ph-1/inventory", "batches"],
  ["summary", "/pharmacies/ph-1/inventory/summary", "summary"]];

async function overlayFigures(rig) {
  const rigged = await overlayPage(rig);
  const page = rigged.page;
  const out = {};
  for (const [label, path, which] of STOCK_READS) {
    out[label] = await timeOverlay(page, path, rigged[which], null);
    out[label + " after a mirror write"] = await timeOverlay(page, path, rigged[which], "mirror");
    out[label + " after storing it again"] = await timeOverlay(page, path, rigged[which], "own");
    out[label + " after a queue change"] = await timeOverlay(page, path, rigged[which], "queue");
    out[label + " after a write queued here"] = await timeOverlay(page, path, rigged[which], "queued");
    out[label + " after the whole queue changed"] = await timeOverlay(page, path, rigged[which], "whole");
    out[label + " first in a page"] = await firstReadInPage(rig, rigged, path);
    // What one read changes, so the figure is known to time the rules at work.
    out[label + " changed"] = await page.evaluate(async ({ p, d }) => {
      const rows = await window.ZelnarDesktopSync.applyPending(p, d);
      return { rows: rows.length, marked: rows.filter((r) => r && r._pending_sync).length };
    }, { p: path, d: rigged[which] });
  }
  out.records = await page.evaluate(async (runs) => {
    const result = [];
    for (let i = 0; i <= runs; i++) {
      const t0 = performance.now();
      await window.ZelnarLan.allPending();
      if (i > 0) result.push(performance.now() - t0);
    }
    return result;
  }, RUNS);
  const chip = await page.evaluate(async (runs) => {
    const result = [];
    for (let i = 0; i <= runs; i++) {
      const t0 = performance.now();
      await window.ZelnarDesktopDB.repaintSyncBadge();
      if (i > 0) result.push(performance.now() - t0);
    }
    return { result, text: document.getElementById("zelnarSyncChip").textContent };
  }, RUNS);
  await page.close();
  return { ...out, chip };
}

// Forced pulls one after another (the first warms up and is not counted); answers the times.
function timePulls(page) {
  return page.evaluate(async (runs) => {
    const result = [];
    for (let i = 0; i <= runs; i++) {
      const t0 = performance.now();
      await window.ZelnarDesktopDB.syncAll(true);
      if (i > 0) result.push(performance.now() - t0);
    }
    return result;
  }, Math.min(RUNS, 8));
}

// The core pull against the loopback stand-in API (every read answered at once with a list).
async function pullOnStandIn(rig) {
  rig.api.routes.clear();
  const answer = () => ({ status: 200, body: [{ id: "x1", name: "row" }] });
  const page = await rig.desktopPage(signedIn("u-1", { "zelnar_desktop_deep_u-1": String(Date.now()) }));
  for (const read of await page.evaluate(() => window.ZelnarDesktopDB.coreReads("ph-1"))) {
    rig.api.set("GET " + read[0], answer);
  }
  const times = await timePulls(page);
  await page.close();
  return times;
}

// The core pull against the development backend serving the pages, when it is built.
async function pullOnBackend() {
  const backend = await startBackend({ faults: false });
  const browser = await launchBrowser({ serviceWorkers: "block" });
  try {
    const session = await backend.signIn("owner");
    const page = await browser.newPage();
    await page.addInitScript((src) => new Function("(" + src + ")()")(), installFakeBridge.toString());
    await page.goto(backend.origin + "/welcome.html");
    await page.evaluate((s) => {
      localStorage.setItem("zelnar_seen_welcome", "1");
      // The page's own scheduled pull stays quiet; the figure is the forced pulls below.
      localStorage.setItem("zelnar_desktop_core_" + s.user.id, String(Date.now()));
      localStorage.setItem("zelnar_access_token", s.access_token);
      localStorage.setItem("zelnar_refresh_token", s.refresh_token);
      localStorage.setItem("zelnar_user", JSON.stringify(s.user));
      localStorage.setItem("zelnar_pharmacy_id", s.pharmacyId);
      localStorage.setItem("zelnar_desktop_deep_" + s.user.id, String(Date.now()));
    }, session);
    await page.goto(backend.origin + "/index.html");
    await page.waitForFunction(() => !!(window.ZelnarDesktopDB && window.Zelnar));
    return await timePulls(page);
  } finally {
    await browser.close();
    await backend.stop();
  }
}

async function main() {
  const rig = await startRig();
  try {
    const figures = await overlayFigures(rig);
    for (const [label] of STOCK_READS) {
      console.log(`applyPending, ${BATCHES} batches, ${MEDICINES} medicines, ${RECORDS} unsent records, ${label}: ${stats(figures[label])}`);
      console.log(`  ${label}, each read after a mirror write of another list: ${stats(figures[label + " after a mirror write"])}`);
      console.log(`  ${label}, each read after the list itself is stored again: ${stats(figures[label + " after storing it again"])}`);
      console.log(`  ${label}, each read after a write queued on this page: ${stats(figures[label + " after a write queued here"])}`);
      console.log(`  ${label}, each read after another page saved a record: ${stats(figures[label + " after a queue change"])}`);
      console.log(`  ${label}, the first read in a page just loaded, answered from the mirror: ${stats(figures[label + " first in a page"])}`);
      console.log(`  ${label}, each read after the whole queue changed (read afresh, as on a page's first read): ${stats(figures[label + " after the whole queue changed"])}`);
      const changed = figures[label + " changed"];
      console.log(`  ${label}: ${changed.marked} of ${changed.rows} rows changed or added by the overlay`);
    }
    console.log(`  of which reading the ${RECORDS} unsent records from the write queue, unchanged since the last read: ${stats(figures.records)}`);
    if (process.env.DESKTOP_BENCH_ONLY === "overlay") return;
    console.log(`sync chip repaint ("${figures.chip.text}"): ${stats(figures.chip.result)}`);
    if (backendBinary()) {
      console.log(`syncAll core pull, development backend: ${stats(await pullOnBackend())}`);
    } else {
      console.log(`syncAll core pull, loopback stand-in API (development backend not built): ${stats(await pullOnStandIn(rig))}`);
    }
  } finally {
    await rig.close();
  }
}

if (require.main === module) {
  main().catch((err) => {
    console.error(err);
    process.exit(1);
  });
}

module.exports = { overlayPage, timeOverlay, STOCK_READS, stats };
