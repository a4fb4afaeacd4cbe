"use strict";
// The settings page against the development backend: a profile change saved from the save bar
// (a cleared field sent as null) and shown after a reload, a delivery zone refused at distance
// 0 and added with an empty fee as a free zone that a reload still shows, a channel without a
// paybill that opens the editor and sends nothing, the gallery's add tile at five photos, a
// refused switch that flips back with the backend's message, the saved pin on the map, and the
// accessibility check.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const { seriousViolations } = require("../support/axe.js");

let backend;
let browser;
let page;
let owner;

// A tiny valid JPEG header is enough: the backend checks the signature.
const JPEG = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46, 0x49, 0x46]);

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  browser = await launchBrowser({ serviceWorkers: "block", viewport: { width: 1440, height: 900 } });
  // Map tiles live outside 127.0.0.1: never fetch them.
  await browser.context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

const base = (rest = "") => `/pharmacies/${owner.pharmacyId}${rest}`;
const backendGet = async (rest) => (await backend.api("GET", base(rest), undefined, owner.access_token)).body;

async function openSettings() {
  await page.goto(`${backend.origin}/settings.html`);
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
}

function waitToast(text) {
  return page.waitForFunction((t) => {
    const node = document.getElementById("toastText");
    return !!node && node.textContent === t;
  }, text);
}

async function openFold(name) {
  const open = await page.$eval(`.settings-fold[data-fold="${name}"]`, (s) => s.classList.contains("open"));
  if (!open) await page.click(`.settings-fold[data-fold="${name}"] .settings-fold-head`);
}

describe("settings page", () => {
  it("saves the profile form together, a cleared field as null, and shows it after a reload", async () => {
    await openSettings();
    assert.equal(await page.isHidden("#save-bar"), true);
    assert.equal(await page.textContent("#hero-name"), (await backendGet("")).name);
    await page.fill("#pf-city", "  Bagamoyo ");
    await page.fill("#pf-website", "");
    assert.equal(await page.textContent("#save-count"), "2 unsaved changes");
    const sent = page.waitForRequest((r) => r.method() === "PATCH" && r.url().endsWith(base()));
    await page.click("#save-profile");
    const body = JSON.parse((await sent).postData());
    assert.equal(Object.keys(body).length, 10);
    assert.equal(body.website, null);
    await waitToast("Profile saved");
    assert.equal(await page.isHidden("#save-bar"), true);
    const record = await backendGet("");
    assert.equal(record.city, "Bagamoyo");
    assert.equal(record.website, null);
    await openSettings();
    assert.equal(await page.inputValue("#pf-city"), "Bagamoyo");
    assert.match(await page.textContent("#hero-place"), /Bagamoyo/);
  });

  it("refuses a zone at distance 0, adds one with an empty fee as free, and shows it after a reload", async () => {
    await openSettings();
    await openFold("delivery");
    const before = (await backendGet("/delivery-zones")).length;
    await page.fill("#zone-distance", "0");
    await page.fill("#zone-fee", "500");
    await page.click("#zone-add");
    await waitToast("Enter a valid max distance");
    assert.equal((await backendGet("/delivery-zones")).length, before);
    await page.fill("#zone-distance", "12");
    await page.fill("#zone-fee", "");
    await page.click("#zone-add");
    await waitToast("Zone added");
    const zone = (await backendGet("/delivery-zones")).find((z) => z.max_distance_km === 12);
    assert.equal(zone.fee, 0);
    assert.equal(await page.inputValue("#zone-distance"), "");
    await openSettings();
    await openFold("delivery");
    const texts = await page.$$eval("#zone-list .settings-zone", (rows) => rows.map((r) => r.textContent));
    assert.ok(texts.some((t) => t.includes("Up to 12 km") && t.includes("TZS 0 delivery fee")), texts.join(" | "));
  });

  it("opens the editor for a channel without a paybill and sends nothing", async () => {
    await openSettings();
    let sent = 0;
    const count = (r) => { if (r.method() === "PUT" && r.url().includes("/payment-channels")) sent++; };
    page.on("request", count);
    await page.click('input[data-channel="airtelmoney"]');
    await waitToast("Add a paybill number first");
    assert.equal(await page.isVisible("#channel-editor"), true);
    assert.equal(await page.textContent("#channel-editor-title"), "Airtel Money");
    assert.equal(await page.isChecked('input[data-channel="airtelmoney"]'), false);
    await page.click("#channel-save");
    await waitToast("Paybill number and account name are both required");
    page.off("request", count);
    assert.equal(sent, 0);
    assert.equal((await backendGet("/payment-channels")).some((c) => c.channel === "airtelmoney"), false);
  });

  it("hides the add tile at five gallery photos and brings it back after a removal", async () => {
    await openSettings();
    while ((await page.$$(".settings-gallery-tile")).length < 5) {
      const before = (await page.$$(".settings-gallery-tile")).length;
      await page.setInputFiles(".settings-gallery-add input", { name: "shop.jpg", mimeType: "image/jpeg", buffer: JPEG });
      await page.waitForFunction((n) => document.querySelectorAll(".settings-gallery-tile").length === n + 1, before);
    }
    assert.equal(await page.$(".settings-gallery-add"), null);
    assert.equal(await page.textContent("#gallery-hint"), "5 / 5");
    await page.click(".settings-gallery-tile .settings-gallery-remove");
    await waitToast("Photo removed");
    await page.waitForSelector(".settings-gallery-add");
    assert.equal((await backendGet("")).gallery_images.length, 4);
  });

  it("flips a refused switch back and shows the backend's message", async () => {
    await openSettings();
    await openFold("alerts");
    const input = 'input[data-key="notify_low_stock"]';
    const was = await page.isChecked(input);
    await backend.fault({ mode: "status", method: "PATCH", path: base(), status: 422, count: 1 });
    await page.click(input);
    await page.waitForFunction(() => document.querySelector(".toast.error"));
    assert.equal(await page.isChecked(input), was);
    assert.equal((await backendGet("")).notify_low_stock, was);
    await backend.clearFaults();
  });

  it("shows the saved pin on the map once the location section opens", async () => {
    const record = await backendGet("");
    await openSettings();
    assert.equal(await page.$("#settings-map.leaflet-container"), null, "no map while the section is closed");
    await openFold("location");
    await page.waitForSelector("#settings-map.leaflet-container .leaflet-marker-icon");
    assert.deepEqual([await page.inputValue("#pin-lat"), await page.inputValue("#pin-lng")].map(Number),
      [Number(record.latitude), Number(record.longitude)]);
  });

  it("passes the accessibility check", async () => {
    await openSettings();
    assert.deepEqual(await seriousViolations(page), []);
  });
});
