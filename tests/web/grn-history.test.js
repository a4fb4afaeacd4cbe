"use strict";
// The receiving history in Chromium against the development backend (its pure model is checked
// in node, tests/web/grn-history-model.test.js): a price typed and the line's box clicked at
// once (the save lands before the check, even when slow), a pending note finished and
// verified from the page, the viewer's name saved on a note that names nobody, "?open=", a
// posted note drawn locked, a non-owner's verify resting at verified without an error, and
// no serious accessibility fault.
// GRN_HISTORY_SCREENSHOTS=DIR writes screenshots of the list and the detail at 1440x900.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const { seriousViolations } = require("../support/axe.js");

let backend;
let browser;
let page;
let owner;
let pid;

const SHOTS = process.env.GRN_HISTORY_SCREENSHOTS || "";

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  pid = owner.pharmacyId;
  browser = await launchBrowser({ serviceWorkers: "block", timezoneId: "Africa/Dar_es_Salaam" });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

const api = (method, rel, body) => backend.api(method, `/pharmacies/${pid}${rel}`, body, owner.access_token);
const notes = async () => (await api("GET", "/grn")).body;
const shot = async (name) => {
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, `grn-history-${name}.png`) });
};

async function openPage(query = "") {
  await page.goto(`${backend.origin}/grn-history.html${query}`);
  await page.waitForFunction(() => document.body.dataset.gh === "ready");
}

async function openNote(note) {
  await page.click(`.gh-row[data-id="${note.id}"]`);
  await page.locator("#gh-detail:not([hidden])").waitFor();
  await page.locator("#gh-detail-number", { hasText: note.grn_number }).waitFor();
}

const lineRow = (lineId) => page.locator(`.gh-line[data-line="${lineId}"]`);

describe("receiving history", () => {
  it("lists every note with its figures and opens one by its address", async () => {
    const all = await notes();
    await openPage();
    assert.equal(await page.locator(".gh-row").count(), all.length);
    assert.equal((await page.textContent("#fig-count")).trim(), String(all.length));
    assert.equal((await page.textContent("#fig-awaiting")).trim(),
      String(all.filter((n) => n.status === "pending").length));
    await shot("list");
    assert.deepEqual(await seriousViolations(page), [], "the list");
    await page.click('.gh-tab[data-tab="pending"]');
    assert.equal(await page.locator(".gh-row").count(), all.filter((n) => n.status === "pending").length);
    await page.fill("#gh-search", "no such delivery anywhere");
    assert.equal((await page.textContent("#gh-empty-title")).trim(), "No goods receipts match this filter");

    const posted = all.find((n) => n.status === "posted");
    await openPage(`?open=${posted.id}`);
    await page.locator("#gh-detail-number", { hasText: posted.grn_number }).waitFor();
    assert.equal(new URL(page.url()).search, "", "the address is plain again");
    // A posted note is locked: no box, no input, no verify, and the locked hint.
    assert.equal(await page.locator("#gh-detail .gh-check, #gh-detail .gh-input, #gh-received-by").count(), 0);
    assert.equal(await page.isVisible("#gh-verify"), false);
    assert.equal((await page.textContent("#gh-verify-hint")).trim(), "Verified and posted \u2014 this record is locked.");
    await page.locator(".gh-pricing-btn").first().click();
    assert.equal(await page.locator(".gh-pricing .gh-input, .gh-pricing .zdd-button").count(), 0);
    await shot("posted");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#gh-detail"), false);
  });

  it("saves a typed price before the check that the same click sends, then verifies", async () => {
    const note = (await notes()).find((n) => n.status === "pending" && !n.transfer_id &&
      n.items.some((l) => l.is_checked) && n.items.some((l) => !l.is_checked));
    const target = note.items.find((l) => !l.is_checked);
    await openPage();
    await openNote(note);
    await shot("pending");
    // The field's save is slow: the check must still come after it.
    await backend.fault({ mode: "delay", method: "PATCH", path: `/items/${target.id}`, delay_ms: 700, count: 1 });
    const row = lineRow(target.id);
    await row.locator(".gh-pricing-btn").click();
    const price = page.locator(`.gh-line[data-line="${target.id}"] + .gh-pricing-row input[data-field="retail_price"]`);
    await price.fill("4321");
    await shot("pricing");
    assert.deepEqual(await seriousViolations(page), [], "a pending note with its pricing open");
    await row.locator(".gh-check").click();
    await page.waitForFunction((id) => {
      const r = document.querySelector(`.gh-line[data-line="${id}"]`);
      return r && r.classList.contains("checked") && !r.classList.contains("busy");
    }, target.id);
    await backend.clearFaults();
    let stored = (await api("GET", `/grn/${note.id}`)).body;
    let line = stored.items.find((l) => l.id === target.id);
    assert.equal(line.retail_price, 4321);
    assert.equal(line.is_checked, true);
    assert.equal(await lineRow(target.id).locator(".gh-input").count(), 0, "a checked line is read-only");

    for (const l of stored.items.filter((x) => !x.is_checked)) {
      await lineRow(l.id).locator(".gh-check").click();
      await page.waitForFunction((id) => document.querySelector(`.gh-line[data-line="${id}"]`).classList.contains("checked"), l.id);
    }
    assert.equal(await page.isEnabled("#gh-verify"), true);
    const unitsBefore = Number((await page.textContent("#fig-units")).replace(/,/g, ""));
    await page.click("#gh-verify");
    await page.locator("#toast.show", { hasText: `${note.grn_number} verified \u2014 stock added to inventory` }).waitFor();
    stored = (await api("GET", `/grn/${note.id}`)).body;
    assert.equal(stored.status, "posted", "the owner's verify is followed by the post");
    assert.ok(stored.items.every((l) => l.inventory_id));
    await page.locator("#gh-verify-hint", { hasText: "Verified and posted" }).waitFor();
    assert.equal(await page.locator("#gh-detail .gh-check").count(), 0);
    assert.equal(Number((await page.textContent("#fig-units")).replace(/,/g, "")), unitsBefore);
    await shot("verified");
  });

  it("saves the viewer's name on a pending note that names nobody", async () => {
    const note = (await notes()).find((n) => n.status === "pending" && !n.received_by_name);
    await openPage();
    await openNote(note);
    assert.equal(await page.inputValue("#gh-received-by"), owner.user.full_name);
    await page.waitForFunction(async ([base, rel, token]) => {
      const res = await fetch(base + rel, { headers: { Authorization: "Bearer " + token } });
      return (await res.json()).received_by_name !== null;
    }, [backend.apiBase, `/pharmacies/${pid}/grn/${note.id}`, owner.access_token]);
    assert.equal((await api("GET", `/grn/${note.id}`)).body.received_by_name, owner.user.full_name);
    if (note.transfer_id) {
      const first = lineRow(note.items[0].id).locator('input[data-field="batch_number"]');
      assert.equal(await first.getAttribute("readonly"), "", "a transfer note's batch stays as sent");
    }
    assert.deepEqual(browser.pageErrors, []);
  });

  it("lets a non-owner verify a transfer's note, which rests at verified", async () => {
    const pharmacist = await backend.signIn("pharmacist");
    await seedSession(page, pharmacist);
    const note = (await notes()).find((n) => n.status === "pending" && n.transfer_id);
    const stockOf = async (line) => (await api("GET", `/inventory?medicine_id=${line.medicine_id}`)).body
      .find((b) => b.batch_number === line.batch_number).quantity;
    const before = await Promise.all(note.items.map(stockOf));
    await openPage();
    await openNote(note);
    const batch = lineRow(note.items[0].id).locator('input[data-field="batch_number"]');
    assert.equal(await batch.getAttribute("readonly"), "", "its batch already holds the transferred stock");
    for (const l of note.items) {
      await lineRow(l.id).locator(".gh-check").click();
      await page.waitForFunction((id) => document.querySelector(`.gh-line[data-line="${id}"]`).classList.contains("checked"), l.id);
    }
    await page.click("#gh-verify");
    await page.locator("#toast.show", { hasText: "verified \u2014 stock added to inventory" }).waitFor();
    await page.locator("#gh-verify-hint", { hasText: "Verified \u2014 stock has been added to inventory." }).waitFor();
    assert.equal((await api("GET", `/grn/${note.id}`)).body.status, "verified");
    assert.deepEqual(await Promise.all(note.items.map(stockOf)), before, "the transfer already brought the goods");
    await seedSession(page, owner);
  });
});
