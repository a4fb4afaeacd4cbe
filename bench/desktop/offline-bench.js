"use strict";
// Figures of the page-side offline machinery, in headless Chromium with the real API client and
// write queue and the in-page stand-in for the shell's store (tests/desktop/support):
//   1. applyPending over a 5,000-batch stock list and its per-medicine summary with 500 unsent
//      records of mixed kinds (target: at most 20 ms per read);
//   2. the core pull of syncAll (77 reads, five at a time) against the development backend when
//      it is built, else against the loopback stand-in API;
//   3. one repaint of the sync chip (queue count, texts, colour).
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

function stockLists() {
  const batches = [];
  for (let i = 0; i < BATCHES; i++) {
    batches.push({ id: "b" + i, medicine_id: "m" + (i % MEDICINES), batch_number: "N" + i, quantity: 50,
      expiry_date: "2027-01-01", is_active: true, is_visible_online: true,
      medicine: { brand_name: "Brand " + (i % MEDICINES), generic_name: "Generic", strength: "500mg" } });
  }
  const summary = [];
  for (let m = 0; m < MEDICINES; m++) {
    summary.push({ medicine_id: "m" + m, total_quantity: 250, medicine: { brand_name: "Brand " + m } });
  }
  return { batches, summary };
}

// 500 unsent writes: sales, adjustments, new batches, receiving notes created and verified,
// stock-take counts, transfer actions and other records.
function records() {
  const P = "/pharmacies/ph-1";
  const list = [];
  const at = (i) => new Date(Date.UTC(2026, 0, 1, 8) + i * 1000).toISOString();
  for (let i = 0; i < RECORDS; i++) {
    const kind = i % 10;
    const base = { idempotencyKey: "k" + i, status: "pending", createdAt: at(i), groupId: "k" + i, groupSeq: 0 };
    if (kind < 4) {
      list.push({ ...base, method: "POST", path: P + "/pos/sales", entityKind: "pos",
        body: { items: [{ inventory_id: "b" + ((i * 7) % BATCHES), quantity: 1 }, { inventory_id: "b" + ((i * 13) % BATCHES), quantity: 2 }] },
        optimisticResponse: { id: "local-sale-" + i } });
    } else if (kind === 4) {
      list.push({ ...base, method: "POST", path: P + "/inventory/b" + i + "/adjust-stock", entityKind: "inventory",
        body: { delta: -3 }, optimisticResponse: { ok: true } });
    } else if (kind === 5) {
      list.push({ ...base, method: "POST", path: P + "/inventory", entityKind: "inventory",
        body: { medicine_id: "m" + i, quantity: 20, batch_number: "NEW" + i }, optimisticResponse: { id: "local-batch-" + i } });
    } else if (kind === 6) {
      list.push({ ...base, method: "POST", path: P + "/grn", entityKind: "grn",
        body: { items: [{ medicine_id: "m" + i, batch_number: "N" + i, quantity_received: 10 }] },
        optimisticResponse: { id: "local-grn-" + i } });
    } else if (kind === 7) {
      list.push({ ...base, method: "POST", path: P + "/grn/local-grn-" + (i - 1) + "/verify", entityKind: "grn",
        body: {}, optimisticResponse: { ok: true } });
    } else if (kind === 8) {
      list.push({ ...base, method: "POST", path: "/transfer/tr-0000" + i + "/send", entityKind: "transfer",
        body: {}, optimisticResponse: { ok: true } });
    } else {
      list.push({ ...base, method: "POST", path: P + "/expenses", entityKind: "records",
        body: { amount: 100 }, optimisticResponse: { id: "local-exp-" + i } });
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
}

async function overlayFigures(rig) {
  const { batches, summary } = stockLists();
  const page = await rig.desktopPage(signedIn("u-1"));
  await page.evaluate(({ b, s }) => {
    window.__fakeStore.cache.set("u-1|/pharmacies/ph-1/inventory", { body: JSON.stringify(b), cached_at: "2026-01-01T00:00:00Z" });
    window.__fakeStore.cache.set("u-1|/pharmacies/ph-1/inventory/summary", { body: JSON.stringify(s), cached_at: "2026-01-01T00:00:00Z" });
  }, { b: batches, s: summary });
  await putRecords(page, records());
  const out = {};
  for (const [label, path, data] of [["stock list", "/pharmacies/ph-1/inventory", batches],
    ["summary", "/pharmacies/ph-1/inventory/summary", summary]]) {
    const times = await page.evaluate(async ({ p, d, runs }) => {
      const result = [];
      for (let i = 0; i <= runs; i++) {
        const copy = structuredClone(d);
        const t0 = performance.now();
        await window.ZelnarDesktopSync.applyPending(p, copy);
        if (i > 0) result.push(performance.now() - t0);
      }
      return result;
    }, { p: path, d: data, runs: RUNS });
    out[label] = times;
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
    console.log(`applyPending, ${BATCHES} batches, ${RECORDS} unsent records: stock list ${stats(figures["stock list"])}`);
    console.log(`applyPending, ${MEDICINES}-medicine summary, ${RECORDS} unsent records: ${stats(figures.summary)}`);
    console.log(`  of which reading the ${RECORDS} unsent records from the write queue: ${stats(figures.records)}`);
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

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
