"use strict";
// Wholesale in the real zelnar-pro window with the backend out of reach: an invoice created
// from the desk's panel is listed as "Pending sync" and paid at once; once the backend
// answers again the queue records the invoice once and the payment against its real id.
const test = require("node:test");
const assert = require("node:assert/strict");
const { skipReason, startDesktop } = require("../support/shell");
const { startBackend } = require("../support/backend");
const { openSignedIn, openPage, until } = require("./support/desktop-page");
const { DEAD_API } = require("./pos-scenario");

// Each of these runs alone inside the page, so it carries everything it needs.
// Fills the invoice panel for `customerName` with one typed-in line and creates it; answers
// the toast.
async function createInvoice(customerName, brand, quantity, price) {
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
  document.getElementById("ws-primary").click();
  const panel = document.getElementById("wsp-invoice");
  const picker = panel.querySelector(".wsp-picker input");
  picker.focus();
  type(picker, customerName);
  const person = () => [...panel.querySelectorAll(".wsp-picker-item")].find((n) => n.textContent.includes(customerName));
  await wait(person, "the picker never offered " + customerName);
  person().click();
  panel.querySelector(".wsp-line-item").click();
  type(document.querySelector(".wsp-search input"), brand);
  const result = () => [...document.querySelectorAll(".wsp-search .wsp-result")].find((n) => n.textContent.includes(brand));
  await wait(result, "the item search never offered " + brand);
  result().click();
  type(panel.querySelector(".wsp-line-qty"), quantity);
  type(panel.querySelector(".wsp-line-price"), price);
  panel.querySelector(".wsp-submit").click();
  await wait(() => /saved offline/.test((document.getElementById("toastText") || {}).textContent || ""),
    "no offline toast: " + ((document.getElementById("toastText") || {}).textContent || ""));
  return document.getElementById("toastText").textContent;
}

// Pays the pending invoice in full from its row menu; answers the toast.
async function payPendingInvoice() {
  const wait = async (ready, what) => {
    const deadline = Date.now() + 20000;
    while (!ready()) {
      if (Date.now() > deadline) throw new Error(what);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  document.querySelector(".ws-row.is-pending .ws-menu-btn").click();
  const item = () => [...document.querySelectorAll(".ws-menu-item")].find((n) => n.textContent === "Record payment");
  await wait(item, "no Record payment in the row menu");
  item().click();
  await wait(() => document.querySelector(".ws-pay-submit"), "no payment form");
  document.querySelector(".ws-pay-submit").click();
  await wait(() => /Payment of .* saved offline/.test((document.getElementById("toastText") || {}).textContent || ""),
    "no offline payment toast: " + ((document.getElementById("toastText") || {}).textContent || ""));
  return document.getElementById("toastText").textContent;
}

test("wholesale invoice and its payment made offline in the desktop shell", { skip: skipReason() || false, timeout: 600000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  const owner = await backend.signIn("owner");
  const pid = owner.pharmacyId;
  const api = async (method, rel, body) => (await backend.api(method, `/pharmacies/${pid}${rel}`, body, owner.access_token)).body;
  const customer = (await api("GET", "/wholesale/customers")).find((c) => !c.is_suspended);
  const row = (await api("GET", "/inventory/summary")).find((r) => r.medicine && r.medicine.brand_name);
  assert.ok(customer && row, "the demo seed has a wholesale customer and a stocked medicine");
  const brand = row.medicine.brand_name;
  const invoicesOf = async () => {
    const answer = await api("GET", "/wholesale/invoices");
    return (Array.isArray(answer) ? answer : answer.items).filter((inv) => inv.customer_id === customer.id);
  };
  const before = new Set((await invoicesOf()).map((inv) => inv.id));

  const desktop = await startDesktop({ env: { ZELNAR_API_BASE: backend.apiBase } });
  t.after(() => desktop.stop());
  await openSignedIn(desktop, owner, "wholesale.html?view=invoices");
  await until(desktop, () => performance.getEntriesByName("page-ready").length > 0, "the wholesale desk");
  const run = (fn, ...args) => desktop.driver.run(fn, ...args);
  await until(desktop, () => window.ZelnarQueue.clearAll().then(() => true), "an empty queue");

  await run((dead) => { window.Zelnar.API_BASE = dead; }, DEAD_API);
  const created = await run(createInvoice, customer.name, brand, 3, 7000);
  assert.equal(created, `Invoice for ${customer.name} saved offline \u2014 will get its invoice number and sync ` +
    "automatically once you're back online.");
  assert.match(await run(() => document.querySelector(".ws-row.is-pending").textContent), /Pending sync/);
  const paid = await run(payPendingInvoice);
  // Amounts carry the locale's thousands separator, which the window's locale may not have.
  assert.match(paid, /^Payment of TZS 21,?000 saved offline \u2014 will sync automatically once you're back online\.$/);
  const kinds = await run(async () => (await window.ZelnarQueue.list()).map((r) => r.entityKind));
  assert.deepEqual(kinds, ["wholesale_invoice", "wholesale_payment"]);

  // The backend answers again (a page opened afresh reaches it): both writes go out once.
  await openPage(desktop, "wholesale.html?view=invoices");
  await until(desktop, async () => {
    await window.ZelnarQueue.flush();
    return (await window.ZelnarQueue.pendingCount()) === 0;
  }, "the queue to empty", 120000);

  const fresh = (await invoicesOf()).filter((inv) => !before.has(inv.id));
  assert.equal(fresh.length, 1, "recorded once");
  assert.equal(Number(fresh[0].amount), 21000);
  assert.deepEqual(fresh[0].payments.map((p) => Number(p.amount)), [21000], "the payment reached the real invoice");
  assert.equal(fresh[0].status, "paid");
});
