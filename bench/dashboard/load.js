"use strict";
// Page load to a fully drawn dashboard (every section filled, the "dashboard-drawn" mark of
// index.html) against the development backend on loopback, in headless Chromium. The first
// load warms the caches and is not counted; the figure is the median of the rest.
const { startBackend } = require("../../tests/support/backend.js");
const { launchBrowser, seedSession } = require("../../tests/support/browser.js");

const LOADS = Number(process.env.DASHBOARD_LOADS || 15);

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

async function main() {
  const backend = await startBackend({ faults: false });
  const browser = await launchBrowser({ serviceWorkers: "block" });
  try {
    const session = await backend.signIn("owner");
    const page = await browser.open(backend.origin, "welcome.html");
    await seedSession(page, session);
    const times = [];
    for (let i = 0; i <= LOADS; i++) {
      await page.goto(`${backend.origin}/index.html`);
      await page.waitForFunction(() => performance.getEntriesByName("dashboard-drawn").length > 0,
        null, { timeout: 180000 });
      const ms = await page.evaluate(() => performance.getEntriesByName("dashboard-drawn")[0].startTime);
      if (i > 0) times.push(ms);
    }
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`dashboard load to drawn, ${times.length} loads: median ${median(times).toFixed(0)} ms, ` +
      `min ${sorted[0].toFixed(0)} ms, max ${sorted[sorted.length - 1].toFixed(0)} ms`);
  } finally {
    await browser.close();
    await backend.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
