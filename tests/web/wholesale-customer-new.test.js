"use strict";
// The stand-alone new wholesale customer page in Chromium against the development backend:
// importing from its built-in directory on the way from the invoice form and going back to
// it with the new customer, and the manual form refusing a missing name or phone.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

let backend;
let browser;
let page;
let owner;
let pid;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  pid = owner.pharmacyId;
  browser = await launchBrowser({ serviceWorkers: "block" });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

const api = (method, rel, body) => backend.api(method, `/pharmacies/${pid}${rel}`, body, owner.access_token);

async function openNew(query) {
  await page.goto(`${backend.origin}/wholesale-customer-new.html${query}`);
  await page.waitForSelector("#wsNewSave");
}

describe("new wholesale customer page", () => {
  it("imports a directory business and goes back to the invoice form with it chosen", async () => {
    await page.goto(`${backend.origin}/welcome.html`);
    await page.evaluate(() => sessionStorage.setItem("ws_return_to", "wholesale-invoice-new.html"));
    await openNew("?return=invoice");
    assert.equal((await page.textContent(".topbar-subtitle")).trim(), "Add the customer to continue creating your invoice");
    assert.equal((await page.$$("#wsNewResults .add-cust-result")).length, 5);
    assert.equal(await page.isDisabled("#wsNewSave"), true);
    await page.fill("#wsNewTerm", "stone town");
    await page.click('#wsNewResults .add-cust-result[data-sample-id="dir-5"]');
    await page.selectOption("#wsNewTerms", "14");
    await page.fill("#wsNewLimit", "800000");
    await page.fill("#wsNewNotes", "Ships by ferry");
    await page.click("#wsNewSave");
    await page.waitForURL(/wholesale-invoice-new\.html\?/, { waitUntil: "commit" });
    const url = new URL(page.url());
    const made = (await api("GET", "/wholesale/customers")).body.find((c) => c.name === "Zanzibar Stone Town Chemists");
    assert.ok(made, "the customer exists");
    assert.deepEqual([made.customer_type, made.contact_name, made.credit_period_days, made.credit_limit],
      ["distributor", "Salma Abdalla", 14, 800000]);
    assert.equal(url.searchParams.get("customer"), made.id);
    assert.equal(url.searchParams.get("toast"), "Zanzibar Stone Town Chemists added — pick up your invoice below");
    assert.equal(await page.evaluate(() => sessionStorage.getItem("ws_return_to")), null);
    const notes = (await api("GET", `/wholesale/customers/${made.id}`)).body.notes.map((n) => n.body);
    assert.deepEqual(notes, ["Imported from the Zelnar network directory. Ships by ferry"]);
  });

  it("refuses a manual customer without a name or phone and sends nothing", async () => {
    await openNew("");
    await page.click('.wsc-new-sources button[data-source="manual"]');
    const posts = [];
    const listen = (req) => { if (req.method() === "POST") posts.push(req.url()); };
    page.on("request", listen);
    await page.click("#wsNewSave");
    page.off("request", listen);
    assert.deepEqual(await page.$$eval("#wsNewManual .wsc-inline-error:not([hidden])", (n) => n.map((x) => x.textContent)),
      ["Business name is required", "Phone number is required"]);
    assert.deepEqual(posts, []);

    await page.fill("#wsNewName", "Singida Family Clinic");
    await page.fill("#wsNewPhone", "0755 300 402");
    await page.selectOption("#wsNewSegment", "clinic");
    await page.click("#wsNewSave");
    await page.waitForURL(/wholesale\.html\?view=customers/, { waitUntil: "commit" });
    assert.equal(new URL(page.url()).searchParams.get("toast"), "Singida Family Clinic added as a wholesale customer");
  });
});
