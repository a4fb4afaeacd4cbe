"use strict";
// The counter at a busy till, in Chromium against the development backend: a whole cash sale
// made with key presses alone (where focus lands after each step, Tab held inside a dialog),
// and every control of a sale on screen and uncovered at three window sizes, online and with
// the offline banner, with the product list scrolling by itself under the search row.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

let backend;
let browser;
let page;
let owner;
let product;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  browser = await launchBrowser({ serviceWorkers: "block", viewport: { width: 1024, height: 700 } });
  page = await browser.open(backend.origin, "welcome.html");
  const res = await backend.api("GET", `/pharmacies/${owner.pharmacyId}/pos/lookup/search?q=a`, undefined, owner.access_token);
  // A medicine whose search answers one sellable batch first, so Enter in the box picks it.
  product = res.body.find((r) => r.inventory_id && r.quantity > 5 && r.price_retail);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

async function openPos(size = { width: 1024, height: 700 }) {
  await page.setViewportSize(size);
  await page.goto(`${backend.origin}/welcome.html`);
  await page.evaluate(() => localStorage.clear());
  await seedSession(page, owner);
  await page.goto(`${backend.origin}/pos.html`);
  await page.waitForFunction(() => document.body.dataset.pos === "ready");
}

const focused = () => page.evaluate(() => {
  const a = document.activeElement;
  return a ? (a.id || a.closest("[id]")?.id || a.tagName) : null;
});

const salesOf = async () => (await backend.api("GET", `/pharmacies/${owner.pharmacyId}/pos/sales`, undefined, owner.access_token)).body;

describe("keyboard", () => {
  it("makes a whole cash sale with key presses alone", async () => {
    await openPos();
    const salesBefore = (await salesOf()).length;
    assert.equal(await focused(), "product-search", "the search box has focus on load");

    await page.keyboard.type(product.medicine_name);
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => document.activeElement.closest("#product-area"));
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains("pos-row")), true);
    await page.keyboard.press("ArrowUp");
    assert.equal(await focused(), "product-search", "ArrowUp from the first row goes back to the box");

    await page.keyboard.press("Enter");
    await page.waitForSelector("#qty-modal:not([hidden])");
    assert.equal(await focused(), "qty-input");
    // Tab and Shift+Tab go round the dialog's own controls only.
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => !!document.activeElement.closest("#qty-modal")), true, key);
    }
    await page.focus("#qty-input");
    await page.keyboard.press("Control+a");
    await page.keyboard.type("2");
    await page.keyboard.press("Enter");
    await page.waitForSelector(`#cart-lines .pos-line[data-inventory-id="${product.inventory_id}"]`);
    assert.equal(await focused(), "product-search", "focus is back in the search box after Add");
    assert.equal(await page.textContent("#item-count"), "2 items");

    await page.keyboard.press("Control+Enter");
    assert.equal(await page.isVisible("#payment-view"), true);
    assert.equal(await focused(), "cash-received", "the payment view opens on the cash field");
    await page.keyboard.type(String(product.price_retail * 2));
    await page.keyboard.press("Enter");
    await page.waitForSelector("#receipt-modal:not([hidden])");
    assert.equal(await page.evaluate(() => !!document.activeElement.closest("#receipt-modal")), true);
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#receipt-modal"), true);
    assert.equal(await focused(), "product-search", "focus is back in the search box after the receipt");

    const sales = await salesOf();
    assert.equal(sales.length, salesBefore + 1, "one sale recorded");
    assert.equal(await page.textContent("#item-count"), "0 items");
  });

  it("Enter in the search box chooses the first result, even before the typing pause is over", async () => {
    await openPos();
    await page.keyboard.type(product.medicine_name);
    await page.keyboard.press("Enter");
    await page.waitForSelector("#qty-modal:not([hidden])");
    assert.equal(await page.textContent("#qty-name") !== "", true);
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#qty-modal"), true);
  });
});

// Whether an element lies inside the window and is the topmost thing across its middle and at
// the middle of its top and bottom edges (its corners may be rounded away).
const placement = (sel) => page.evaluate((s) => {
  const node = document.querySelector(s);
  const r = node.getBoundingClientRect();
  const inside = r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
  const midX = r.left + r.width / 2;
  const midY = r.top + r.height / 2;
  const points = [[r.left + r.width * 0.15, midY], [midX, midY], [r.right - r.width * 0.15, midY], [midX, r.top + 3], [midX, r.bottom - 3]];
  const uncovered = points.every(([x, y]) => {
    const hit = document.elementFromPoint(x, y);
    return !!hit && (hit === node || node.contains(hit));
  });
  return { inside, uncovered };
}, sel);

async function setOffline(offline) {
  await page.evaluate((off) => {
    if (off) Zelnar.showOfflineBanner(new Date(Date.now() - 5 * 60000).toISOString());
    else Zelnar.hideOfflineBanner();
  }, offline);
  await page.waitForTimeout(350);
}

describe("layout", () => {
  const sizes = [{ width: 1440, height: 900 }, { width: 1024, height: 700 }, { width: 800, height: 600 }];

  it("keeps the search, the charge button and the cash field on screen and uncovered", async () => {
    await openPos();
    await page.fill("#product-search", product.medicine_name);
    await page.click(`#product-area [data-inventory-id="${product.inventory_id}"]`);
    await page.click("#qty-add");
    await page.waitForSelector("#cart-lines .pos-line");
    for (const size of sizes) {
      for (const offline of [false, true]) {
        const label = `${size.width}x${size.height} ${offline ? "offline" : "online"}`;
        await page.setViewportSize(size);
        await setOffline(offline);
        await page.evaluate(() => PosPage.showView("cart"));
        for (const sel of ["#product-search", "#process-btn"]) {
          assert.deepEqual(await placement(sel), { inside: true, uncovered: true }, `${label} ${sel}`);
        }
        await page.click("#process-btn");
        for (const sel of ["#cash-received", "#charge-btn", "#exact-pill"]) {
          assert.deepEqual(await placement(sel), { inside: true, uncovered: true }, `${label} ${sel}`);
        }
      }
    }
    await setOffline(false);
  });

  it("shows the receipt's title below the offline banner", async () => {
    await setOffline(true);
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.click("#exact-pill");
    await page.click("#charge-btn");
    await page.waitForSelector("#receipt-modal:not([hidden])");
    assert.deepEqual(await placement("#receipt-title"), { inside: true, uncovered: true });
    await page.keyboard.press("Escape");
    await setOffline(false);
  });

  it("scrolls the product list by itself, the search row staying put", async () => {
    await openPos({ width: 1024, height: 700 });
    const got = await page.evaluate(async () => {
      const area = document.getElementById("product-area");
      const searchTop = document.getElementById("product-search").getBoundingClientRect().top;
      area.scrollTop = area.scrollHeight;
      window.scrollTo(0, document.body.scrollHeight);
      await new Promise((r) => requestAnimationFrame(r));
      return {
        listScrolls: area.scrollHeight > area.clientHeight && area.scrollTop > 0,
        pageScroll: document.scrollingElement.scrollTop,
        searchMoved: document.getElementById("product-search").getBoundingClientRect().top - searchTop,
      };
    });
    assert.deepEqual(got, { listScrolls: true, pageScroll: 0, searchMoved: 0 });
  });
});
