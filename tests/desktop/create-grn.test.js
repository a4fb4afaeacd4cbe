"use strict";
// Receiving in the real zelnar-pro window with the backend out of reach: a note created,
// checked and verified offline puts the delivery into the counter's local stock at once (in
// whole retail packs, under the batch placeholder the verify later resolves, offered first as
// it expires first), and once the backend answers again the queued chain records the note
// once, posted, with one new batch.
const test = require("node:test");
const assert = require("node:assert/strict");
const { skipReason, startDesktop } = require("../support/shell");
const { startBackend } = require("../support/backend");
const { openSignedIn, openPage, until } = require("./support/desktop-page");
const { DEAD_API } = require("./pos-scenario");

// Each of these runs alone inside the page, so it carries everything it needs.
// Fills one line for the medicine whose label starts with `brand`, expiring on the 15th of next month.
async function fillNote(brand, values) {
  const wait = async (ready, what) => {
    const deadline = Date.now() + 20000;
    while (!ready()) {
      if (Date.now() > deadline) throw new Error(what);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  const type = (input, value) => {
    input.value = String(value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  document.getElementById("supplier-btn").click();
  document.querySelector(".zdd-menu .zdd-option:not(.placeholder)").click();
  type(document.getElementById("invoice-ref"), values.invoice);
  const line = document.querySelector(".grn-line-wrap");
  const item = line.querySelector(".grn-item-input");
  item.focus();
  type(item, brand);
  const offered = () => [...document.querySelectorAll("#grn-picker .grn-pick")]
    .find((n) => n.querySelector(".grn-pick-name").textContent.startsWith(brand));
  await wait(offered, "the catalogue never offered " + brand);
  offered().click();
  type(line.querySelector(".c-batch input"), values.batch);
  type(line.querySelector(".c-received input"), values.received);
  type(line.querySelector(".c-cost input"), values.cost);
  line.querySelector(".c-expiry .zdp-button").click();
  document.querySelector(".zdp-pop .zdp-nav[aria-label='Next month']").click();
  [...document.querySelectorAll(".zdp-pop .zdp-cell:not(.outside)")].find((c) => c.textContent === "15").click();
  line.querySelector(".grn-pricing-btn").click();
  type(line.querySelector('[aria-label="Retail selling price per pack"]'), values.price);
  type(line.querySelector('[aria-label="Retail units per pack"]'), values.packSize);
  return line.querySelector(".grn-item-badge").textContent;
}

async function submitNote() {
  document.getElementById("submit-btn").click();
  const deadline = Date.now() + 20000;
  while (!/saved offline/.test((document.getElementById("toastText") || {}).textContent || "")) {
    if (Date.now() > deadline) throw new Error("no offline toast: " + (document.getElementById("toastText") || {}).textContent);
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    toast: document.getElementById("toastText").textContent,
    badge: document.getElementById("grn-badge").textContent,
  };
}

test("receiving offline in the desktop shell", { skip: skipReason() || false, timeout: 600000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  const owner = await backend.signIn("owner");
  const pid = owner.pharmacyId;
  const api = (method, rel, body) => backend.api(method, `/pharmacies/${pid}${rel}`, body, owner.access_token);
  // A medicine whose stock on hand all expires well after next month: the batch received
  // offline, expiring on the 15th of next month, is the one the counter offers first.
  const later = new Date(Date.now() + 70 * 86400000).toISOString().slice(0, 10);
  const target = (await api("GET", "/inventory/summary")).body
    .find((r) => {
      const earliest = r.earliest_expiry_date || r.nearest_expiry;
      return (r.medicine || r).brand_name && earliest && earliest > later;
    });
  assert.ok(target, "a medicine whose stock expires late");
  const medicineId = String(target.medicine_id);
  const m = target.medicine || target;
  const brand = [m.brand_name, m.strength].filter(Boolean).join(" ");
  const batchesOf = async () => (await api("GET", `/inventory?medicine_id=${medicineId}`)).body;

  const desktop = await startDesktop({ env: { ZELNAR_API_BASE: backend.apiBase } });
  t.after(() => desktop.stop());
  await openSignedIn(desktop, owner, "create-grn.html");
  await until(desktop, () => document.body.dataset.grn === "ready", "the receiving form");
  const run = (fn, ...args) => desktop.driver.run(fn, ...args);

  const values = { invoice: "DESK-INV-1", batch: "DESK-1", received: 36, cost: 90, price: 1200, packSize: 12 };
  assert.equal(await run(fillNote, brand, values), "In stock");
  const batchesBefore = await batchesOf();
  await run((dead) => { window.Zelnar.API_BASE = dead; }, DEAD_API);
  const done = await run(submitNote);
  assert.equal(done.toast, "GRN saved offline — 1 item(s) will be added to inventory once it syncs");
  assert.equal(done.badge, "Pending sync");

  // The counter can sell the delivery at once: 36 units are 3 packs of 12 at the pack price.
  const seeded = await run(async (p, mid) => {
    const rows = await window.ZelnarDesktopDB.listPosInventory(p);
    return rows.filter((r) => String(r.medicine_id) === mid && /^local-batch-/.test(String(r.inventory_id)))
      .map((r) => ({ quantity: r.quantity, price: r.price_retail }));
  }, pid, medicineId);
  assert.deepEqual(seeded, [{ quantity: 3, price: 1200 }]);
  const kinds = await run(async () => (await window.ZelnarQueue.list()).map((r) => r.entityKind));
  assert.deepEqual(kinds, ["grn_create", "grn_check", "grn_verify", "grn_post"]);

  // The backend answers again (a page opened afresh reaches it): the chain goes out once.
  await openPage(desktop, "create-grn.html");
  await until(desktop, async () => {
    await window.ZelnarQueue.flush();
    return (await window.ZelnarQueue.pendingCount()) === 0;
  }, "the queue to empty", 120000);

  const notes = (await api("GET", "/grn")).body.filter((g) => g.invoice_number === values.invoice);
  assert.equal(notes.length, 1, "recorded once");
  assert.equal(notes[0].status, "posted");
  const batches = await batchesOf();
  assert.equal(batches.length, batchesBefore.length + 1, "one batch");
  const received = batches.find((b) => b.batch_number === values.batch);
  assert.equal(received.quantity, values.received);
});
