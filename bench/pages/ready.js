"use strict";
// Navigation to a page's ready mark (performance.mark("page-ready"), set when its data is first
// drawn) in headless Chromium against the development backend on loopback. The first load
// warms the caches and is not counted; the figures are the median and p90 of the rest.
//
//   node bench/pages/ready.js [page.html ...]      default: index.html pos.html
//   PAGE_LOADS=15  number of counted loads per page
//   PAGE_DETAIL=1  also print, for the median load, where the time went: the document and its
//                  scripts, the backend reads (each with its server time), and the client's
//                  own work after the last read came back
//   DEMO_SCALE     passed to the backend as --demo-scale when set (for example "large")
//   PAGE_SW=allow  let the service worker run, as in the browser edition: the page's own files
//                  then come from its cache (default "block": every file from the backend)
const { startBackend } = require("../../tests/support/backend.js");
const { launchBrowser, seedSession } = require("../../tests/support/browser.js");
const { summary } = require("./stats.js");

const LOADS = Number(process.env.PAGE_LOADS || 15);
const DETAIL = process.env.PAGE_DETAIL === "1";

// What one load spent, read from the page's own timing entries.
function breakdown() {
  const ready = performance.getEntriesByName("page-ready")[0].startTime;
  const nav = performance.getEntriesByType("navigation")[0];
  const reads = performance.getEntriesByType("resource")
    .filter((r) => r.name.includes("/api/v1/") && r.startTime < ready)
    .map((r) => ({
      path: new URL(r.name).pathname.replace(/^\/api\/v1/, ""),
      start: r.startTime,
      end: r.responseEnd,
      wait: r.responseStart - r.requestStart,
    }));
  const lastRead = reads.reduce((m, r) => Math.max(m, r.end), 0);
  const files = performance.getEntriesByType("resource")
    .filter((r) => !r.name.includes("/api/v1/") && r.startTime < ready);
  return {
    files: files.length,
    filesBack: files.reduce((m, r) => Math.max(m, r.responseEnd), 0),
    ready: ready,
    domContentLoaded: nav.domContentLoadedEventEnd,
    reads: reads,
    firstRead: reads.reduce((m, r) => Math.min(m, r.start), Infinity),
    lastRead: lastRead,
    afterLastRead: ready - lastRead,
  };
}

async function measure(browser, origin, page, name) {
  const loads = [];
  for (let i = 0; i <= LOADS; i++) {
    await page.goto(`${origin}/${name}`);
    await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0,
      null, { timeout: 180000 });
    const one = await page.evaluate(breakdown);
    if (i > 0) loads.push(one);
  }
  loads.sort((a, b) => a.ready - b.ready);
  console.log(summary(`${name} navigation to page-ready`, loads.map((l) => l.ready)));
  if (!DETAIL) return;
  const mid = loads[Math.floor(loads.length / 2)];
  console.log(`  median load: ${mid.files} page files, the last back at ${mid.filesBack.toFixed(0)} ms, ` +
    `DOMContentLoaded ${mid.domContentLoaded.toFixed(0)} ms, ` +
    `first read ${mid.firstRead.toFixed(0)} ms, last read back ${mid.lastRead.toFixed(0)} ms, ` +
    `drawing after it ${mid.afterLastRead.toFixed(0)} ms, ${mid.reads.length} reads`);
  for (const r of mid.reads.sort((a, b) => a.start - b.start)) {
    console.log(`    ${r.start.toFixed(0).padStart(5)} -> ${r.end.toFixed(0).padStart(5)} ms ` +
      `(server ${r.wait.toFixed(0)} ms)  ${r.path}`);
  }
}

async function main() {
  const pages = process.argv.slice(2).length ? process.argv.slice(2) : ["index.html", "pos.html"];
  const backend = await startBackend({
    faults: false,
    extraArgs: process.env.DEMO_SCALE ? ["--demo-scale", process.env.DEMO_SCALE] : undefined,
    startTimeoutMs: 600000,
  });
  const browser = await launchBrowser({ serviceWorkers: process.env.PAGE_SW || "block" });
  try {
    const session = await backend.signIn("owner");
    const page = await browser.open(backend.origin, "welcome.html");
    await seedSession(page, session);
    for (const name of pages) await measure(browser, backend.origin, page, name);
  } finally {
    await browser.close();
    await backend.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
