"use strict";
// A cash sale on pos.html in headless Chromium against the development backend: from the click
// on "Confirm & Charge" to the receipt dialog shown, measured inside the page.
const { startBackend } = require("../../tests/support/backend");
const { launchBrowser, seedSession } = require("../../tests/support/browser");
const { stats } = require("./stats");

const RUNS = Number(process.env.POS_BENCH_RUNS || 25);

(async () => {
  const backend = await startBackend();
  const browser = await launchBrowser({ serviceWorkers: "block" });
  try {
    const owner = await backend.signIn("owner");
    const page = await browser.open(backend.origin, "welcome.html");
    await seedSession(page, owner);
    await page.goto(`${backend.origin}/pos.html`);
    await page.waitForFunction(() => document.body.dataset.pos === "ready");
    const rows = (await backend.api("GET", `/pharmacies/${owner.pharmacyId}/pos/lookup/search?q=a`, undefined,
      owner.access_token)).body.filter((r) => r.inventory_id && r.price_retail && r.quantity > RUNS);
    const product = rows[0];
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      const ms = await page.evaluate(async (p) => {
        const state = window.PosPage.state;
        state.cart = [{ inventory_id: p.inventory_id, medicine_id: p.medicine_id, name: p.medicine_name,
          price: p.price_retail, qty: 1, maxQty: p.quantity, discountPercent: 0 }];
        window.PosPage.renderCart();
        window.PosPage.showView("payment");
        document.getElementById("exact-pill").click();
        const modal = document.getElementById("receipt-modal");
        const shown = new Promise((resolve) => {
          const seen = new MutationObserver(() => {
            if (!modal.hidden) { seen.disconnect(); resolve(performance.now()); }
          });
          seen.observe(modal, { attributes: true, attributeFilter: ["hidden"] });
        });
        const start = performance.now();
        document.getElementById("charge-btn").click();
        const end = await shown;
        modal.querySelector(".btn-primary[data-close]").click();
        return end - start;
      }, product);
      times.push(ms);
    }
    console.log("pos sale, Confirm & Charge to receipt shown (Chromium, dev backend): " + stats(times).text);
  } finally {
    await browser.close();
    await backend.stop();
  }
})().catch((err) => { console.error(err); process.exit(1); });
