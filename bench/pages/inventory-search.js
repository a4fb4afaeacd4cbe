"use strict";
// Typing in the stock list's search box to the list redrawn, in headless Chromium against the
// development backend on loopback. Each keystroke is timed from the input event to the
// page's "inventory-list-drawn" mark; the figures are the median and p90 over every keystroke.
//
//   node bench/pages/inventory-search.js
//   DEMO_SCALE  passed to the backend as --demo-scale when set (for example "large")
//   SEARCH_ROUNDS=5  how many times the words below are typed and cleared
const { startBackend } = require("../../tests/support/backend.js");
const { launchBrowser, seedSession } = require("../../tests/support/browser.js");
const { summary } = require("./stats.js");

const ROUNDS = Number(process.env.SEARCH_ROUNDS || 5);
const WORDS = ["tablets", "amox", "syrup", "pan"];

// Types `word` one key at a time into the top-bar search and answers, per keystroke, the time
// from the input event to the list's drawn mark (the page's own work) and to the next frame
// after it (style, layout and paint of the new list included).
async function typeAndTime(word) {
  const box = document.getElementById("topbar-search");
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const drawn = [];
  const painted = [];
  box.value = "";
  box.dispatchEvent(new Event("input", { bubbles: true }));
  await nextFrame();
  for (const ch of word) {
    performance.clearMarks("inventory-list-drawn");
    box.value += ch;
    const start = performance.now();
    box.dispatchEvent(new Event("input", { bubbles: true }));
    const mark = performance.getEntriesByName("inventory-list-drawn")[0];
    await nextFrame();
    if (mark) {
      drawn.push(mark.startTime - start);
      painted.push(performance.now() - start);
    }
  }
  return { drawn, painted };
}

async function main() {
  const backend = await startBackend({
    faults: false,
    extraArgs: process.env.DEMO_SCALE ? ["--demo-scale", process.env.DEMO_SCALE] : undefined,
    startTimeoutMs: 600000,
  });
  const browser = await launchBrowser({ serviceWorkers: "block" });
  try {
    const session = await backend.signIn("owner");
    const page = await browser.open(backend.origin, "welcome.html");
    await seedSession(page, session);
    await page.goto(`${backend.origin}/inventory.html`);
    await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 180000 });
    const rows = await page.evaluate(() => document.getElementById("inv-count").textContent);
    const drawn = [];
    const painted = [];
    for (let round = 0; round < ROUNDS; round++) {
      for (const word of WORDS) {
        const one = await page.evaluate(typeAndTime, word);
        drawn.push(...one.drawn);
        painted.push(...one.painted);
      }
    }
    console.log(`inventory.html (${rows})`);
    console.log(summary("keystroke to list redrawn", drawn).replace("loads", "keystrokes"));
    console.log(summary("keystroke to next frame", painted).replace("loads", "keystrokes"));
  } finally {
    await browser.close();
    await backend.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
