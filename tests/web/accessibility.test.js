"use strict";
// axe-core over the counter's states (empty, a line in the cart, the quantity dialog, payment,
// the receipt, offline with the banner) at 1440x900 and 1024x700 (where the top bar shows
// icons only), over the dashboard and over the stock list with its slide-over and form: no
// critical or serious violation.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const { seriousViolations } = require("../support/axe.js");

let backend;
let browser;
let page;
let owner;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  browser = await launchBrowser({ serviceWorkers: "block" });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

async function expectClean(state) {
  // Animations and transitions settled, so colours are read at rest.
  await page.waitForTimeout(400);
  assert.deepEqual(await seriousViolations(page), [], state);
}

describe("accessibility", () => {
  for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
    it(`the counter's states at ${size.width}x${size.height}`, async () => {
      await page.setViewportSize(size);
      await page.goto(`${backend.origin}/pos.html`);
      await page.waitForFunction(() => document.body.dataset.pos === "ready");
      await expectClean("empty counter");

      const res = await backend.api("GET", `/pharmacies/${owner.pharmacyId}/pos/lookup/search?q=a`, undefined, owner.access_token);
      const product = res.body.find((r) => r.inventory_id && r.quantity > 3 && r.price_retail);
      await page.fill("#product-search", product.medicine_name);
      await page.click(`#product-area [data-inventory-id="${product.inventory_id}"]`);
      await page.waitForSelector("#qty-modal:not([hidden])");
      await expectClean("quantity dialog");
      await page.click("#qty-add");
      await page.waitForSelector("#cart-lines .pos-line");
      await expectClean("a line in the cart");

      await page.evaluate(() => Zelnar.showOfflineBanner(new Date().toISOString()));
      await expectClean("offline");
      await page.click("#process-btn");
      await expectClean("payment view");
      await page.click("#exact-pill");
      await page.click("#charge-btn");
      await page.waitForSelector("#receipt-modal:not([hidden])");
      await expectClean("receipt");
      await page.keyboard.press("Escape");
    });
  }

  it("the stock list, its slide-over and the Edit Information form", async () => {
    for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
      await page.setViewportSize(size);
      await page.goto(`${backend.origin}/inventory.html`);
      await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0);
      await expectClean(`stock list at ${size.width}`);
      await page.click('[data-view="grid"]');
      await expectClean(`stock grid at ${size.width}`);
      await page.click('[data-view="list"]');
      await page.click("#inv-rows [data-id]");
      await page.waitForSelector("#inv-edit");
      await expectClean(`slide-over at ${size.width}`);
      await page.click("#inv-edit");
      await page.waitForSelector("#inv-save");
      await expectClean(`Edit Information at ${size.width}`);
      await page.keyboard.press("Escape");
      await page.keyboard.press("Escape");
    }
  });

  it("the dashboard", async () => {
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${backend.origin}/index.html`);
    await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0);
    await expectClean("dashboard");
  });
});
