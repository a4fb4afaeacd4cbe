"use strict";
// The counter in the real zelnar-pro window, at 1024x700: a one-item cash sale made with key
// presses alone (real key events through WebDriver), then, with the backend gone, the banner
// and the sync chip both saying offline while the action buttons and the cash field stay on
// screen and uncovered by the chip, and axe-core finding no critical or serious violation.
// POS_SCREENSHOTS=DIR keeps a picture of the offline counter.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { skipReason, startDesktop } = require("../support/shell");
const { startBackend } = require("../support/backend");
const { openSignedIn, until } = require("./support/desktop-page");
const { DEAD_API } = require("./pos-scenario");

const KEY = { Enter: "\uE007", Escape: "\uE00C", Control: "\uE009" };
const AXE = require.resolve("axe-core/axe.min.js", { paths: [path.resolve(__dirname, "..", "..")] });

// Real key events: each entry is a key name of KEY (pressed alone), "Control+Enter", or text.
async function press(desktop, ...entries) {
  const actions = [];
  const tap = (v) => actions.push({ type: "keyDown", value: v }, { type: "keyUp", value: v });
  for (const entry of entries) {
    if (entry === "Control+Enter") {
      actions.push({ type: "keyDown", value: KEY.Control });
      tap(KEY.Enter);
      actions.push({ type: "keyUp", value: KEY.Control });
    } else if (KEY[entry]) {
      tap(KEY[entry]);
    } else {
      for (const ch of entry) tap(ch);
    }
  }
  await desktop.driver.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await desktop.driver.command("DELETE", "/actions");
}

// Inside the window and topmost across its middle: the element is on screen and uncovered.
function placement(sel) {
  const node = document.querySelector(sel);
  const r = node.getBoundingClientRect();
  const inside = r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
  const midY = r.top + r.height / 2;
  const points = [[r.left + r.width * 0.15, midY], [r.left + r.width / 2, midY], [r.right - r.width * 0.15, midY],
    [r.left + r.width / 2, r.bottom - 3]];
  const uncovered = points.every(([x, y]) => {
    const hit = document.elementFromPoint(x, y);
    return !!hit && (hit === node || node.contains(hit));
  });
  return { inside, uncovered };
}

test("the counter by keyboard and offline in the desktop window", { skip: skipReason() || false, timeout: 600000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  const owner = await backend.signIn("owner");
  const res = await backend.api("GET", `/pharmacies/${owner.pharmacyId}/pos/lookup/search?q=a`, undefined, owner.access_token);
  const product = res.body.find((r) => r.inventory_id && r.quantity > 3 && r.price_retail);
  const salesCount = async () => (await backend.api("GET", `/pharmacies/${owner.pharmacyId}/pos/sales`, undefined, owner.access_token)).body.length;

  const desktop = await startDesktop({ env: { ZELNAR_API_BASE: backend.apiBase } });
  t.after(() => desktop.stop());
  await desktop.driver.command("POST", "/window/rect", { width: 1024, height: 700 });
  await openSignedIn(desktop, owner, "pos.html");
  await until(desktop, () => document.body.dataset.pos === "ready", "the counter");
  const run = (fn, ...args) => desktop.driver.run(fn, ...args);
  const focused = () => run(() => document.activeElement && document.activeElement.id);
  // Where an element lies once the window has settled (a line still unrolling, a view just
  // shown): polled for a moment, the last answer kept.
  const settledPlacement = async (sel) => {
    let got;
    for (let i = 0; i < 12; i++) {
      got = await run(placement, sel);
      if (got.inside && got.uncovered) break;
      await new Promise((r) => setTimeout(r, 250));
    }
    return got;
  };

  await t.test("a one-item cash sale with key presses alone", async () => {
    const before = await salesCount();
    assert.equal(await focused(), "product-search");
    await press(desktop, product.medicine_name, "Enter");
    await until(desktop, () => !document.getElementById("qty-modal").hidden, "the quantity dialog");
    await press(desktop, "Enter");
    await until(desktop, () => document.querySelector("#cart-lines .pos-line"), "the cart line");
    assert.equal(await focused(), "product-search", "focus is back in the search box after Add");
    await press(desktop, "Control+Enter");
    await until(desktop, () => document.activeElement.id === "cash-received", "the cash field");
    await press(desktop, String(product.price_retail), "Enter");
    await until(desktop, () => !document.getElementById("receipt-modal").hidden, "the receipt");
    await press(desktop, "Escape");
    await until(desktop, () => document.getElementById("receipt-modal").hidden, "the receipt to close");
    assert.equal(await focused(), "product-search", "focus is back in the search box after the receipt");
    assert.equal(await salesCount(), before + 1);
  });

  await t.test("offline: banner and chip agree, and nothing of a sale is covered", async () => {
    await run(async (dead, pid) => {
      window.Zelnar.API_BASE = dead;
      await window.Zelnar.get("/pharmacies/" + pid + "/inventory/summary");
    }, DEAD_API, owner.pharmacyId);
    await until(desktop, () => /^Offline/.test(document.getElementById("zelnarSyncChip").textContent), "the chip");
    assert.equal(await run(() => document.body.classList.contains("zelnar-offline")), true, "the banner is up");

    await run(() => document.getElementById("product-search").dispatchEvent(new Event("input", { bubbles: true })));
    const pick = await until(desktop, () => document.querySelector("#product-area .pos-row:not(:disabled)"), "a local row");
    assert.ok(pick);
    await run(() => document.querySelector("#product-area .pos-row:not(:disabled)").click());
    await until(desktop, () => !document.getElementById("qty-modal").hidden, "the quantity dialog");
    await run(() => document.getElementById("qty-add").click());
    await until(desktop, () => document.querySelector("#cart-lines .pos-line"), "the cart line");
    assert.deepEqual(await settledPlacement("#process-btn"), { inside: true, uncovered: true }, "Process Transaction");
    if (process.env.POS_SCREENSHOTS) {
      const png = await desktop.driver.command("GET", "/screenshot");
      fs.writeFileSync(path.join(process.env.POS_SCREENSHOTS, "desktop-offline-1024x700-cart.png"), Buffer.from(png, "base64"));
    }
    await run(() => document.getElementById("process-btn").click());
    if (process.env.POS_SCREENSHOTS) {
      const png = await desktop.driver.command("GET", "/screenshot");
      fs.writeFileSync(path.join(process.env.POS_SCREENSHOTS, "desktop-offline-1024x700-payment.png"), Buffer.from(png, "base64"));
    }
    for (const sel of ["#cash-received", "#charge-btn"]) {
      assert.deepEqual(await settledPlacement(sel), { inside: true, uncovered: true }, sel);
    }
  });

  await t.test("axe-core finds no critical or serious violation", async () => {
    const found = await run(async (source) => {
      (0, eval)(source);
      const result = await window.axe.run(document, { resultTypes: ["violations"] });
      return result.violations.filter((v) => v.impact === "critical" || v.impact === "serious")
        .flatMap((v) => v.nodes.map((n) => v.id + ": " + n.target.join(" ")));
    }, fs.readFileSync(AXE, "utf8"));
    assert.deepEqual(found, []);
  });
});
