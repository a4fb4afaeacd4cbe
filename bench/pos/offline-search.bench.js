"use strict";
// The offline search of pos.html in the real zelnar-pro window: 5,000 batches in the local
// list, the pages' backend unreachable; from the keystroke to the product list drawn. The page
// waits 300 ms after the last keystroke before it searches, so the figure is given both with
// that pause and without it (the search and the drawing themselves; target at most 50 ms).
const { skipReason, startDesktop } = require("../../tests/support/shell");
const { openPage, until } = require("../../tests/desktop/support/desktop-page");
const { stats } = require("./stats");

const RUNS = Number(process.env.POS_BENCH_RUNS || 25);
const BATCHES = 5000;
const DEBOUNCE_MS = 300;

(async () => {
  const reason = skipReason();
  if (reason) {
    console.log("pos offline search: skipped (" + reason + ")");
    return;
  }
  const desktop = await startDesktop();
  try {
    await desktop.driver.run(() => {
      localStorage.setItem("zelnar_seen_welcome", "1");
      localStorage.setItem("zelnar_access_token", "bench-token");
      localStorage.setItem("zelnar_user", JSON.stringify({ id: "u-bench", full_name: "Bench Cashier" }));
      localStorage.setItem("zelnar_pharmacy_id", "ph-bench");
    });
    await openPage(desktop, "pos.html");
    await until(desktop, () => !!document.body.dataset.pos, "the counter");
    await desktop.driver.run(async (n) => {
      const items = [];
      for (let i = 0; i < n; i++) {
        items.push({ inventory_id: "b" + i, medicine_id: "m" + (i % 1000), brand_name: "Brand " + (i % 1000),
          generic_name: "Generic " + (i % 50), strength: "500mg", dosage_form: "Tablet",
          quantity: 40, expiry_date: "2027-06-30", price_retail: 1500 });
      }
      await window.ZelnarDesktopDB.savePosInventory("ph-bench", items);
    }, BATCHES);
    const terms = [];
    for (let i = 0; i < RUNS; i++) terms.push("Brand " + (100 + i * 7));
    const total = [];
    const own = [];
    for (const term of terms) {
      const ms = await desktop.driver.run(async (t) => {
        const area = document.getElementById("product-area");
        const drawn = new Promise((resolve) => {
          const seen = new MutationObserver(() => {
            if (area.dataset.source === "local" && area.textContent.includes(t)) {
              seen.disconnect();
              resolve(performance.now());
            }
          });
          seen.observe(area, { childList: true, subtree: true });
        });
        const input = document.getElementById("product-search");
        const start = performance.now();
        input.value = t;
        input.dispatchEvent(new Event("input", { bubbles: true }));
        return (await drawn) - start;
      }, term);
      total.push(ms);
      own.push(ms - DEBOUNCE_MS);
    }
    console.log(`pos offline search over ${BATCHES} local batches (real shell), keystroke to list drawn: ` + stats(total).text);
    const mine = stats(own);
    console.log(`  of which after the 300 ms typing pause: ${mine.text}; target <= 50 ms: ${mine.median <= 50 ? "met" : "missed"}`);
  } finally {
    await desktop.stop();
  }
})().catch((err) => { console.error(err); process.exit(1); });
