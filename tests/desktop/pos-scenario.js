"use strict";
// The counter's desktop scenario, run in the real zelnar-pro window (tests/desktop/pos.test.js)
// and in Chromium over the in-page stand-in of the shell's store (tests/web/pos-desktop.test.js):
// an online sale saved on this computer and shown again from Saved receipts; with the backend
// unreachable, search answered from the local batch list without images, counted in the packs
// the counter sells (a strip of 10 tablets, a bottle sold by the unit) exactly as online, an
// expired batch never offered, pending sales that lower the local stock at once so a second
// sale cannot take the same strips and a term searched online shows the lowered stock, a
// customer and a retail credit account created offline and a sale to them sent later with their
// real ids, every sale recorded once; and a sale whose first answer is lost, recorded once
// after the resend.
const assert = require("node:assert/strict");

// A loopback port nothing listens on: the pages' backend "goes away" without stopping it.
const DEAD_API = "http://127.0.0.1:9/api/v1";

// ---- page actions, run inside the window ------------------------------------------------

// Each of these runs alone inside the page, so it carries everything it needs.
async function pageSearch(term) {
  const input = document.getElementById("product-search");
  const area = document.getElementById("product-area");
  // Emptied here, so that what the area shows next is this search's answer (the page searches
  // 300 ms after the last keystroke, and a busy machine can take a while to answer).
  area.replaceChildren();
  input.value = term;
  input.dispatchEvent(new Event("input", { bubbles: true }));
  const until = Date.now() + 15000;
  while (!area.firstChild) {
    if (Date.now() > until) throw new Error("the search never answered");
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    source: area.dataset.source,
    images: area.querySelectorAll("img").length,
    grid: !!area.querySelector(".pos-grid"),
    rows: [...area.querySelectorAll("[data-inventory-id]")].map((n) => ({
      id: n.dataset.inventoryId, text: n.textContent, disabled: n.disabled,
      stock: (n.querySelector(".pos-stock") || {}).textContent,
    })),
    empty: area.textContent.trim(),
  };
}

async function addBatch(inventoryId, qty) {
  const row = document.querySelector(`#product-area [data-inventory-id="${inventoryId}"]`);
  row.click();
  const input = document.getElementById("qty-input");
  input.value = String(qty);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  document.getElementById("qty-add").click();
  const until = Date.now() + 5000;
  while (!document.querySelector(`#cart-lines .pos-line[data-inventory-id="${inventoryId}"]`)) {
    if (Date.now() > until) throw new Error("the line never reached the cart");
    await new Promise((r) => setTimeout(r, 50));
  }
  return window.PosPage.state.cart.map((l) => [l.inventory_id, l.qty]);
}

// Shows the catalogue again, taps the card of a medicine and answers what the quantity dialog
// opened on, then closes it.
async function tapCard(medicineId) {
  const input = document.getElementById("product-search");
  input.value = "";
  input.dispatchEvent(new Event("input", { bubbles: true }));
  const until = Date.now() + 15000;
  const wait = async (ready, what) => {
    while (!ready()) {
      if (Date.now() > until) throw new Error(what + ": " + document.getElementById("toast").textContent);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  const card = () => document.querySelector(`#product-area [data-medicine-id="${medicineId}"]`);
  await wait(card, "no card");
  card().click();
  const modal = document.getElementById("qty-modal");
  await wait(() => !modal.hidden, "no quantity dialog");
  const out = {
    id: window.PosPage.state.dialogProduct.inventory_id,
    stock: document.getElementById("qty-stock").textContent,
  };
  modal.querySelector("[data-close]").click();
  return out;
}

async function chargeCash() {
  document.getElementById("process-btn").click();
  document.getElementById("exact-pill").click();
  document.getElementById("charge-btn").click();
  const modal = document.getElementById("receipt-modal");
  const until = Date.now() + 15000;
  while (modal.hidden) {
    if (Date.now() > until) throw new Error("no receipt: " + document.getElementById("toast").textContent);
    await new Promise((r) => setTimeout(r, 50));
  }
  const out = {
    slip: document.getElementById("receipt-preview").textContent,
    pendingNote: !document.getElementById("receipt-pending").hidden,
    toast: document.getElementById("toast").textContent,
  };
  modal.querySelector(".btn-primary[data-close]").click();
  return out;
}

// `window` runs a function with arguments in the counter page; `openCounter(session)` opens
// pos.html signed in and answers that runner.
async function runCounterScenario(t, { backend, openCounter }) {
  const owner = await backend.signIn("owner");
  const pid = owner.pharmacyId;
  const api = (method, rel, body) => backend.api(method, `/pharmacies/${pid}${rel}`, body, owner.access_token);

  // The counter's lookup counts whole packs of the default retail pack. `scarce` is sold in
  // strips of 10 tablets and is brought down to 37 tablets: 3 strips. `plenty` is a bottle sold
  // by the unit, with an expired batch beside it that would come first by expiry date.
  // Batches hidden from online sale are never in the local list, so none is chosen.
  const found = (await api("GET", "/pos/lookup/search?q=a")).body.filter((r) => r.inventory_id && r.price_retail);
  const picked = {};
  for (const r of found) {
    const batch = (await api("GET", `/inventory/${r.inventory_id}`)).body;
    if (!batch.is_visible_online || r.quantity <= 5 || batch.expiry_date < "2027") continue;
    if (Object.values(picked).some((b) => b.medicine_name === r.medicine_name)) continue;
    const unitsPerPack = batch.quantity / r.quantity;
    const role = r.dosage_form === "Tablet" && Math.floor(batch.quantity / 10) === r.quantity ? "scarce"
      : r.dosage_form === "Syrup" && unitsPerPack === 1 ? "plenty"
      : unitsPerPack === 1 ? "other" : null;
    if (role && !picked[role]) picked[role] = r;
    if (picked.scarce && picked.plenty && picked.other) break;
  }
  const { scarce, plenty, other } = picked;
  assert.ok(scarce && plenty && other, "the demo data sells tablets in strips and syrups by the bottle");
  const tabletsBefore = (await api("GET", `/inventory/${scarce.inventory_id}`)).body.quantity;
  await api("POST", `/inventory/${scarce.inventory_id}/adjust-stock`, { delta: 37 - tabletsBefore, reason: "count" });
  const bottlesBefore = (await api("GET", `/inventory/${plenty.inventory_id}`)).body.quantity;
  const expired = (await api("POST", "/inventory", {
    medicine_id: plenty.medicine_id, quantity: 40, expiry_date: "2020-01-31", batch_number: "OLD-1",
  })).body;
  assert.ok(expired.id && expired.is_visible_online, "an expired batch the local list receives");

  const run = await openCounter(owner);
  const until = async (fn, what, timeoutMs = 90000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await run(fn);
      if (value) return value;
      if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
      await new Promise((r) => setTimeout(r, 250));
    }
  };
  await until(() => document.body.dataset.pos === "ready", "the counter");
  const local = (inventoryId) => run(async (p, id) => {
    const rows = await window.ZelnarDesktopDB.listPosInventory(p);
    const row = rows.find((r) => String(r.inventory_id) === id);
    return row ? row.quantity : null;
  }, pid, inventoryId);
  // The list is renewed from the backend in the background after the catalogue loads.
  const deadline = Date.now() + 180000;
  while ((await local(scarce.inventory_id)) !== 3) {
    if (Date.now() > deadline) throw new Error("the local batch list never arrived");
    await new Promise((r) => setTimeout(r, 300));
  }
  const salesCount = async () => (await api("GET", "/pos/sales")).body.length;
  const flushAll = () => until(async () => {
    await window.ZelnarQueue.flush();
    return (await window.ZelnarQueue.pendingCount()) === 0;
  }, "the queue to empty", 120000);

  await t.test("an online sale is saved here and shown again from Saved receipts", async () => {
    const listed = await run(pageSearch, other.medicine_name);
    assert.equal(listed.source, "live");
    await run(addBatch, other.inventory_id, 1);
    const receipt = await run(chargeCash);
    const sale = (await api("GET", "/pos/sales?limit=1")).body[0];
    assert.match(receipt.slip, new RegExp(sale.invoice_number));

    const reopened = await run(async () => {
      document.getElementById("saved-receipts-btn").click();
      const list = document.getElementById("saved-list");
      const until = Date.now() + 5000;
      while (!list.querySelector(".pos-saved-row")) {
        if (Date.now() > until) throw new Error("no saved receipts: " + list.textContent);
        await new Promise((r) => setTimeout(r, 50));
      }
      const first = list.querySelector(".pos-saved-row");
      const label = first.textContent;
      first.click();
      // The PDF library stands in here: only the file name it is given matters.
      window.html2pdf = () => {
        const chain = { set(o) { window.pdfName = o.filename; return chain; }, from: () => chain, save: async () => {} };
        return chain;
      };
      document.getElementById("receipt-download").click();
      while (!window.pdfName) {
        if (Date.now() > until) throw new Error("the download never started");
        await new Promise((r) => setTimeout(r, 50));
      }
      return { label, slip: document.getElementById("receipt-preview").textContent, pdfName: window.pdfName };
    });
    assert.match(reopened.label, new RegExp(sale.invoice_number));
    assert.match(reopened.slip, new RegExp(sale.invoice_number));
    assert.equal(reopened.pdfName, `Zelnar-Receipt-${sale.invoice_number}.pdf`);
    await run(() => document.querySelector("#receipt-modal .btn-primary[data-close]").click());
    // A credit search online leaves the account list mirrored for the offline case below.
    await run(async () => {
      window.PosPage.showView("payment");
      document.querySelector('.pos-method[data-method="retail_credit"]').click();
      const input = document.getElementById("credit-search");
      input.value = "zz";
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((r) => setTimeout(r, 900));
      document.querySelector('.pos-method[data-method="cash"]').click();
      window.PosPage.showView("cart");
    });
  });

  await t.test("offline: local search without images, counted in packs, and pending sales lower the local stock at once", async () => {
    const before = await salesCount();
    // Searched online first, so the mirror holds an answer that knows nothing of the sales below.
    const online = await run(pageSearch, scarce.medicine_name);
    assert.equal(online.source, "live");
    assert.equal(online.rows.find((r) => r.id === scarce.inventory_id).stock, "3 in stock");

    await run((dead) => { window.Zelnar.API_BASE = dead; }, DEAD_API);
    await run(() => document.querySelector('.pos-view-btn[data-view="grid"]').click());
    const listed = await run(pageSearch, scarce.medicine_name);
    assert.equal(listed.source, "local");
    assert.equal(listed.images, 0);
    assert.equal(listed.grid, false, "local rows stay a list in the grid view");
    const row = listed.rows.find((r) => r.id === scarce.inventory_id);
    assert.equal(row.stock, "3 in stock", "the same strips as online, not 37 tablets");

    // The dialog stops at the three strips there are.
    assert.deepEqual(await run(addBatch, scarce.inventory_id, 5), [[scarce.inventory_id, 3]]);
    await run(() => { window.PosPage.state.cart[0].qty = 2; window.PosPage.renderCart(); });
    const first = await run(chargeCash);
    assert.match(first.slip, /Pending sync/);
    assert.equal(first.pendingNote, true);
    assert.match(first.toast, /saved offline — will sync automatically once you're back online\.$/);
    assert.equal(await local(scarce.inventory_id), 1);

    // The same term again shows the lowered stock, and the next sale cannot take more.
    const again = await run(pageSearch, scarce.medicine_name);
    assert.equal(again.source, "local");
    assert.equal(again.rows.find((r) => r.id === scarce.inventory_id).stock, "1 in stock");
    const cart = await run(addBatch, scarce.inventory_id, 5);
    assert.deepEqual(cart, [[scarce.inventory_id, 1]]);
    const second = await run(chargeCash);
    assert.match(second.slip, /Pending sync/);
    // A sold-out batch is either kept at 0 or dropped from the local list; either way no
    // strip of it can be sold again.
    assert.ok([0, null].includes(await local(scarce.inventory_id)));
    const soldOut = await run(pageSearch, scarce.medicine_name);
    const soldOutRow = soldOut.rows.find((r) => r.id === scarce.inventory_id);
    assert.ok(!soldOutRow || soldOutRow.disabled);

    // The bottle sells from its live batch; the expired one is never offered.
    const bottles = await run(pageSearch, plenty.medicine_name);
    assert.equal(bottles.source, "local");
    assert.ok(!bottles.rows.some((r) => r.id === expired.id), "the expired batch is not offered");
    assert.equal(bottles.rows.find((r) => r.id === plenty.inventory_id).stock, `${plenty.quantity} in stock`);
    // Its catalogue card resolves to the same batch of the local stock.
    assert.deepEqual(await run(tapCard, plenty.medicine_id),
      { id: plenty.inventory_id, stock: `${plenty.quantity} in stock` });
    await run(pageSearch, plenty.medicine_name);
    await run(addBatch, plenty.inventory_id, 1);
    assert.match((await run(chargeCash)).slip, /Pending sync/);
    assert.equal(await local(plenty.inventory_id), plenty.quantity - 1);
    assert.equal(await salesCount(), before, "nothing reached the backend yet");
  });

  await t.test("offline: a customer and a credit account made here, then a sale to them", async () => {
    const picked = await run(async (name, id) => {
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      document.getElementById("new-customer-btn").click();
      document.getElementById("nc-name").value = "Rehema Offline";
      document.getElementById("nc-phone").value = "0744 321 555";
      document.getElementById("nc-save").click();
      await wait(800);
      const customer = window.PosPage.state.selectedCustomer;
      return { customer };
    }, plenty.medicine_name, plenty.inventory_id);
    assert.match(picked.customer.id, /^local-poscust-/);

    await run(pageSearch, plenty.medicine_name);
    await run(addBatch, plenty.inventory_id, 1);
    const credit = await run(async () => {
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      document.getElementById("process-btn").click();
      document.querySelector('.pos-method[data-method="retail_credit"]').click();
      const input = document.getElementById("credit-search");
      input.value = "Shop 14 Offline";
      input.dispatchEvent(new Event("input", { bubbles: true }));
      const until = Date.now() + 8000;
      while (!document.querySelector("#credit-results:not([hidden]) .pos-result-pick")) {
        if (Date.now() > until) throw new Error("no credit results");
        await wait(50);
      }
      document.querySelector("#credit-results .pos-result-pick").click();
      while (!window.PosPage.state.creditCustomer) {
        if (Date.now() > until) throw new Error("no billed account");
        await wait(50);
      }
      return window.PosPage.state.creditCustomer;
    });
    assert.match(credit.id, /^local-whc-/);
    const receipt = await run(async () => {
      document.getElementById("charge-btn").click();
      const modal = document.getElementById("receipt-modal");
      const until = Date.now() + 15000;
      while (modal.hidden) {
        if (Date.now() > until) throw new Error("no receipt: " + document.getElementById("toast").textContent);
        await new Promise((r) => setTimeout(r, 50));
      }
      modal.querySelector(".btn-primary[data-close]").click();
      return document.getElementById("receipt-preview").textContent;
    });
    assert.match(receipt, /Pending sync/);
    assert.match(receipt, /Rehema,/);
  });

  await t.test("back online: every sale is recorded once, with the real ids", async () => {
    const before = await salesCount();
    await run((base) => { window.Zelnar.API_BASE = base; }, backend.apiBase);
    await flushAll();
    assert.equal(await salesCount(), before + 4);
    // Three strips of 37 tablets, one bottle (the third sale below bought one more), and
    // nothing from the expired batch.
    assert.equal((await api("GET", `/inventory/${scarce.inventory_id}`)).body.quantity, 7);
    assert.equal((await api("GET", `/inventory/${plenty.inventory_id}`)).body.quantity, bottlesBefore - 2);
    assert.equal((await api("GET", `/inventory/${expired.id}`)).body.quantity, 40);
    const customer = (await api("GET", "/pos/customers?phone=" + encodeURIComponent("0744 321 555"))).body;
    assert.equal(customer.found, true);
    const account = (await api("GET", "/wholesale/customers?customer_type=retail")).body
      .filter((c) => c.name === "Shop 14 Offline");
    assert.equal(account.length, 1);
    // The credit sale is the one billed to the account made offline (the demo data has credit
    // sales of its own, and sales of one second come back in no particular order).
    const creditSale = (await api("GET", "/pos/sales?limit=20")).body
      .find((sale) => sale.billed_to_customer_id === account[0].id);
    assert.ok(creditSale, "the credit sale reached the backend billed to the real account id");
    assert.equal(creditSale.customer_id, customer.existing_customer.id);
  });

  await t.test("a sale whose answer is lost is recorded once after the resend", async () => {
    const before = await salesCount();
    // The counter keeps the customer and the payment method after a sale.
    await run(() => {
      window.PosPage.state.selectedCustomer = null;
      document.querySelector('.pos-method[data-method="cash"]').click();
      window.PosPage.showView("cart");
    });
    // Every answer is lost until the fault is cleared: the browser resends by itself once per
    // kept-alive connection it holds, so a small count can run out within the page's one charge.
    await backend.fault({ mode: "drop", method: "POST", path: "/pos/sales", count: 1000 });
    await run(pageSearch, other.medicine_name);
    await run(addBatch, other.inventory_id, 1);
    const receipt = await run(chargeCash);
    assert.match(receipt.slip, /Pending sync/);
    await backend.clearFaults();
    await flushAll();
    assert.equal(await salesCount(), before + 1);
  });
}

module.exports = { runCounterScenario, DEAD_API };
