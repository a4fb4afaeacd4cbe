"use strict";
// Measures one tick of the 25 s live poll as a signed-in owner sees it on a page with the
// standard sidebar and top bar: the four badge reads, the bell's feed, both queue flushes
// (empty, and with 20 records waiting for a host that does not answer) and the indicator
// repaint. Reports wall time per tick (median, p95) and API requests per tick.
const { startBackend } = require("../../tests/support/backend.js");
const { launchBrowser } = require("../../tests/support/browser.js");

const TICKS = Number(process.env.TICKS || 40);
const FRAME = `
<nav class="sidebar"><ul class="nav">
  <li><a href="orders-full.html">Orders</a></li><li><a href="quobin.html">Quobin</a></li>
  <li><a href="prescription-review.html">Prescriptions</a></li>
  <li><a href="messages.html">Messages</a></li></ul></nav>
<header class="topbar"><div class="right"><div class="avatar-wrap"></div></div></header>`;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), min: sorted[0], max: sorted[sorted.length - 1] };
}

async function measure(page, label) {
  const requests = [];
  const onRequest = (req) => { if (req.url().includes("/api/v1/")) requests.push(req); };
  page.on("request", onRequest);
  await page.evaluate(() => Zelnar.livePoll());  // warm
  await page.evaluate(() => performance.setResourceTimingBufferSize(100000));
  await page.evaluate(() => performance.clearResourceTimings());
  requests.length = 0;
  const times = [];
  for (let i = 0; i < TICKS; i++) {
    times.push(await page.evaluate(async () => {
      const t0 = performance.now();
      await Zelnar.livePoll();
      return performance.now() - t0;
    }));
  }
  page.off("request", onRequest);
  // Where the time goes: median duration of each backend read over the measured ticks.
  const perPath = await page.evaluate(() => {
    const groups = {};
    for (const e of performance.getEntriesByType("resource")) {
      if (!e.name.includes("/api/v1/")) continue;
      const path = new URL(e.name).pathname.replace(/^\/api\/v1/, "").replace(/ph_[a-z0-9]+/, "{id}");
      (groups[path] = groups[path] || []).push(e.duration);
    }
    performance.clearResourceTimings();
    return Object.entries(groups).map(([path, d]) => {
      d.sort((a, b) => a - b);
      return [path, d[Math.floor(d.length / 2)], d.length];
    });
  });
  const s = stats(times);
  console.log(`${label}: ${TICKS} ticks, median ${s.median.toFixed(1)} ms, p95 ` +
    `${s.p95.toFixed(1)} ms (min ${s.min.toFixed(1)}, max ${s.max.toFixed(1)}), ` +
    `${(requests.length / TICKS).toFixed(1)} API requests per tick`);
  for (const [path, median, n] of perPath) {
    console.log(`  ${path}: median ${median.toFixed(1)} ms over ${n} requests`);
  }
}

(async () => {
  const backend = await startBackend({ faults: true });
  const browser = await launchBrowser({ serviceWorkers: "block" });
  try {
    const scripts = ["js/api.js", "js/offline-queue.js", "js/offline-file-queue.js"];
    const first = await browser.openScripts(backend.origin, scripts);
    await first.evaluate(([p, w]) => Zelnar.login(p, w), [backend.demo.owner, backend.password]);
    await first.evaluate(() => Zelnar.ensurePharmacyId());
    const page = await browser.openScripts(backend.origin, scripts, { body: FRAME,
      pageName: "__bench.html" });
    await measure(page, "empty queues");

    // Twenty records whose answers are all lost: each tick sends the head of each group.
    await page.evaluate(async () => {
      const id = await Zelnar.ensurePharmacyId();
      const token = localStorage.getItem("zelnar_access_token");
      localStorage.removeItem("zelnar_access_token");
      for (let i = 0; i < 20; i++) {
        await ZelnarQueue.enqueue({ method: "POST", path: `/pharmacies/${id}/wholesale/customers`,
          body: { name: "Bench customer " + i } });
      }
      localStorage.setItem("zelnar_access_token", token);
    });
    await backend.fault({ mode: "drop", method: "POST", path: "/wholesale/customers",
      count: 1000000 });
    await measure(page, "20 records waiting, answers lost");
  } finally {
    await browser.close();
    await backend.stop();
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
