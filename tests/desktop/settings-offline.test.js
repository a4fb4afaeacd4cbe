"use strict";
// Settings in the real zelnar-pro window: the local-network card mounts in the left column,
// and with the backend out of reach a profile change and a new delivery zone are queued with
// their kinds and shown at once; once the backend answers again each is recorded once.
const test = require("node:test");
const assert = require("node:assert/strict");
const { skipReason, startDesktop } = require("../support/shell");
const { startBackend } = require("../support/backend");
const { openSignedIn, openPage, until } = require("./support/desktop-page");
const { DEAD_API } = require("./pos-scenario");

const ready = () => performance.getEntriesByName("page-ready").length > 0 &&
  document.body.classList.contains("settings-loaded");

// Runs inside the page: waits for the toast to read `text`.
async function toastReads(text) {
  const deadline = Date.now() + 20000;
  while (((document.getElementById("toastText") || {}).textContent || "") !== text) {
    if (Date.now() > deadline) throw new Error("no toast " + text + ": " + (document.getElementById("toastText") || {}).textContent);
    await new Promise((r) => setTimeout(r, 50));
  }
  return true;
}

test("settings offline in the desktop shell", { skip: skipReason() || false, timeout: 600000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  const owner = await backend.signIn("owner");
  const api = (method, rel, body) =>
    backend.api(method, `/pharmacies/${owner.pharmacyId}${rel}`, body, owner.access_token);
  const zonesBefore = (await api("GET", "/delivery-zones")).body.length;

  const desktop = await startDesktop({ env: { ZELNAR_API_BASE: backend.apiBase } });
  t.after(() => desktop.stop());
  await openSignedIn(desktop, owner, "settings.html");
  await until(desktop, ready, "the settings page");
  const run = (fn, ...args) => desktop.driver.run(fn, ...args);

  const lan = await run(() => {
    const mount = document.getElementById("lanPanelMount");
    return { mounted: mount.dataset.lanMounted, panel: !!mount.querySelector(".lan-panel"),
      left: !!mount.closest(".settings-left") };
  });
  assert.deepEqual(lan, { mounted: "1", panel: true, left: true });

  await run((dead) => { window.Zelnar.API_BASE = dead; }, DEAD_API);
  await run(() => {
    const city = document.getElementById("pf-city");
    city.value = "Kibaha";
    city.dispatchEvent(new Event("input", { bubbles: true }));
    document.getElementById("save-profile").click();
  });
  await run(toastReads, "Profile saved");
  assert.match(await run(() => document.getElementById("hero-place").textContent), /Kibaha/);

  await run(() => {
    document.querySelector('.settings-fold[data-fold="delivery"] .settings-fold-head').click();
    document.getElementById("zone-distance").value = "27";
    document.getElementById("zone-fee").value = "";
    document.getElementById("zone-add").click();
  });
  await run(toastReads, "Zone added");
  const shown = await run(() => Array.from(document.querySelectorAll("#zone-list .settings-zone"))
    .map((z) => z.textContent).filter((text) => text.includes("Up to 27 km")).length);
  assert.equal(shown, 1, "the queued zone shows at once");
  const queued = await run(async () => (await window.ZelnarQueue.list())
    .map((r) => [r.entityKind, r.describe]));
  assert.deepEqual(queued, [["pharmacy_profile", "Pharmacy profile"],
    ["pharmacy_delivery_zone", "Delivery zone · 27km"]]);
  assert.notEqual((await api("GET", "")).body.city, "Kibaha", "nothing reached the backend yet");

  // The backend answers again (a page opened afresh reaches it): each write goes out once.
  await openPage(desktop, "settings.html");
  await until(desktop, async () => {
    await window.ZelnarQueue.flush();
    return (await window.ZelnarQueue.pendingCount()) === 0;
  }, "the queue to empty", 120000);
  assert.equal((await api("GET", "")).body.city, "Kibaha");
  const zones = (await api("GET", "/delivery-zones")).body;
  assert.equal(zones.length, zonesBefore + 1);
  assert.equal(zones.filter((z) => z.max_distance_km === 27 && z.fee === 0).length, 1);
});
