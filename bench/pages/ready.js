"use strict";
// Navigation to a page's ready mark (performance.mark("page-ready"), set when its data is first
// drawn) in headless Chromium against the development backend on loopback. The first load
// warms the caches and is not counted; the figures are the median and p90 of the rest.
// Chromium is driven over its bare DevTools pipe (chromium-pipe.js), as a person's browser
// runs: no request instrumentation.
//
//   node bench/pages/ready.js [page.html ...]      default: index.html pos.html
//   PAGE_LOADS=15  number of counted loads per page
//   PAGE_DETAIL=1  also print, for the median load, where the time went: the document and its
//                  scripts, the backend reads (each with its server time), and the client's
//                  own work after the last read came back
//   DEMO_SCALE     passed to the backend as --demo-scale when set (for example "large")
//   PAGE_SW=allow  let the service worker run, as in the browser edition: the page's own files
//                  then come from its cache (default "block": every file from the backend)
//   PAGE_DRIVER=playwright  drive Chromium through Playwright instead, as the tests do, with its
//                  network and runtime instrumentation on (for comparison with older figures)
//   PAGE_SETTLE_MS=600  quiet time the page before must have had before each load (0: none;
//                  see settle.js)
//   PAGE_COMPARE=dir  A/B: also serve the pages of dir/web (and dir/zelnar-dev-backend when it
//                  exists) on a second backend and alternate the two load by load, so both see
//                  the same machine load; prints "this" and "other" figures side by side
const fs = require("node:fs");
const path = require("node:path");
const { startBackend } = require("../../tests/support/backend.js");
const { launchBrowser, seedSession } = require("../../tests/support/browser.js");
const { launchPipeChromium } = require("./chromium-pipe.js");
const { summary } = require("./stats.js");
const { settle, watchRequests, machineBusy } = require("./settle.js");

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

async function loadOnce(target, name) {
  await settle((fn) => target.page.evaluate(fn), target.inFlight);
  await target.driver.navigate(target.page, `${target.origin}/${name}`);
  await target.driver.waitFor(target.page,
    () => performance.getEntriesByName("page-ready").length > 0, 180000);
  return target.page.evaluate(breakdown);
}

// Loads the page on every target in turn, LOADS + 1 times (the first round not counted).
async function measure(targets, name) {
  const loads = targets.map(() => []);
  for (let i = 0; i <= LOADS; i++) {
    for (let t = 0; t < targets.length; t++) {
      const one = await loadOnce(targets[t], name);
      if (i > 0) loads[t].push(one);
    }
  }
  targets.forEach((target, t) => report(`${name}${target.label}`, loads[t]));
}

function report(name, loads) {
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

// A backend serving this checkout's pages, or with dir those of dir/web and, when it holds
// one, its own backend binary.
async function backendFor(dir) {
  const extraArgs = process.env.DEMO_SCALE ? ["--demo-scale", process.env.DEMO_SCALE] : [];
  const options = { faults: false, extraArgs: extraArgs, startTimeoutMs: 600000 };
  if (!dir) return startBackend(options);
  const binary = path.join(dir, "zelnar-dev-backend");
  const saved = process.env.ZELNAR_DEV_BACKEND;
  if (fs.existsSync(binary)) process.env.ZELNAR_DEV_BACKEND = binary;
  try {
    return await startBackend({ ...options, web: false,
      extraArgs: [...extraArgs, "--web", path.join(dir, "web")] });
  } finally {
    if (saved === undefined) delete process.env.ZELNAR_DEV_BACKEND;
    else process.env.ZELNAR_DEV_BACKEND = saved;
  }
}

// What ready.js needs of a browser: tabs that navigate, wait on a check in the page, and tell
// when the page before is still at work. Service workers are blocked (unless PAGE_SW=allow)
// so that every file comes from the backend.
const drivers = {
  async pipe() {
    const browser = await launchPipeChromium();
    const busy = machineBusy();
    return {
      async newTab() {
        const page = await browser.newPage();
        // The page then finds no service worker to register, as in a browser without one.
        if (process.env.PAGE_SW !== "allow") {
          await page.addInitScript("delete Navigator.prototype.serviceWorker;");
        }
        return { page, inFlight: busy };
      },
      navigate: (page, url) => page.navigate(url),
      waitFor: (page, fn, timeoutMs) => page.waitFor(fn, timeoutMs),
      close: () => browser.close(),
    };
  },
  async playwright() {
    const browser = await launchBrowser({ serviceWorkers: process.env.PAGE_SW || "block" });
    return {
      async newTab() {
        const page = browser.context.pages().find((p) => p.url() === "about:blank") ||
          await browser.newPage();
        return { page, inFlight: watchRequests(page) };
      },
      navigate: (page, url) => page.goto(url),
      waitFor: (page, fn, timeoutMs) => page.waitForFunction(fn, null, { timeout: timeoutMs }),
      close: () => browser.close(),
    };
  },
};

async function main() {
  const pages = process.argv.slice(2).length ? process.argv.slice(2) : ["index.html", "pos.html"];
  const compare = process.env.PAGE_COMPARE;
  const backends = [await backendFor(null)];
  if (compare) backends.push(await backendFor(path.resolve(compare)));
  const driverName = process.env.PAGE_DRIVER || "pipe";
  if (!drivers[driverName]) throw new Error(`PAGE_DRIVER must be one of ${Object.keys(drivers)}`);
  const driver = await drivers[driverName]();
  try {
    const targets = [];
    for (const backend of backends) {
      const session = await backend.signIn("owner");
      const { page, inFlight } = await driver.newTab();
      await driver.navigate(page, `${backend.origin}/welcome.html`);
      await seedSession(page, session);
      targets.push({ origin: backend.origin, page, inFlight, driver,
        label: compare ? (targets.length ? " (other)" : " (this)") : "" });
    }
    for (const name of pages) await measure(targets, name);
  } finally {
    await driver.close();
    for (const backend of backends) await backend.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
