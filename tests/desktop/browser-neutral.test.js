"use strict";
// In a plain browser the three desktop modules must answer their neutral values, call nothing
// and never throw, whatever is stored in local storage.
const test = require("node:test");
const assert = require("node:assert/strict");
const { startRig, signedIn } = require("./support/harness");

test("desktop modules in a plain browser", async (t) => {
  const rig = await startRig();
  t.after(() => rig.close());
  const page = await rig.desktopPage(
    signedIn("u-1", { zelnar_lan: JSON.stringify({ mode: "host", key: "12345678", hostBase: "http://x:1" }) }),
    { bridge: false, page: "bare-test.html" }
  );

  await t.test("every operation answers its neutral value", async () => {
    const results = await page.evaluate(async () => {
      const D = window.ZelnarDesktopDB;
      const S = window.ZelnarDesktopSync;
      const L = window.ZelnarLan;
      const data = { rows: [1] };
      const cases = {
        "db.isDesktop": D.isDesktop,
        "db.getDashboardSnapshot": await D.getDashboardSnapshot("ph-1"),
        "db.searchPosInventory": await D.searchPosInventory("ph-1", "a"),
        "db.listPosInventory": await D.listPosInventory("ph-1"),
        "db.getProfilePhotoDataUrl": await D.getProfilePhotoDataUrl("u"),
        "db.listReceipts": await D.listReceipts("ph-1"),
        "db.getReceipt": await D.getReceipt("r"),
        "db.cacheGet": await D.cacheGet("k"),
        "db.cacheGetNearest": await D.cacheGetNearest("/a", {}),
        "db.lastSynced": await D.lastSynced(),
        "db.applyPending is the same object": (await D.applyPending("/pharmacies/ph-1/orders", data)) === data,
        "db.writes answer nothing": [
          await D.saveDashboardSnapshot("ph-1", { kpis: {} }),
          await D.savePosInventory("ph-1", [{ inventory_id: "b" }]),
          await D.refreshPosInventory("ph-1"),
          await D.applyLocalSaleToPosInventory("ph-1", [{ inventory_id: "b", quantity: 1 }]),
          await D.addLocalPosBatch("ph-1", { inventory_id: "b" }),
          await D.saveReceipt("r", "ph-1", null, {}),
          await D.cachePut("k", "{}"),
          await D.clearCache(),
          await D.cacheImageUrl("https://img.example/a.png"),
          await D.syncAll(true),
          await D.refreshLive(),
          await D.saveOfflineCredential("0712", "pw", {}),
          D.installImageCache(),
          D.installSyncBadge(),
        ].every((v) => v === undefined),
        "db.offlineLogin": await D.offlineLogin("0712", "pw").then(() => "answered", (e) => e.message),
        "sync.isDesktop": S.isDesktop,
        "sync.members": Object.keys(S).sort().join(","),
        "sync.queueRule": S.queueRule("POST", "/pharmacies/ph-1/grn", {}, false),
        "sync.fileRule": S.fileRule("/pharmacies/ph-1/photos"),
        "sync.applyPending is the same object": (await S.applyPending("/x", data)) === data,
        "sync.cacheFallback": String(await S.cacheFallback("/medicines", { q: "a" })),
        "lan.roles": [L.isDesktop, L.isHost(), L.isClient(), await L.hostUp(true)],
        "lan.forward": await L.forward({ idempotencyKey: "k" }),
        "lan.reads": [await L.pendingRecords(), await L.allPending(), await L.failedMine()],
        "lan.copies": [await L.cacheGet("/pharmacies/ph-1/x", {}), await L.cacheNearest("/pharmacies/ph-1/x"), await L.imageGet("u")],
        "lan.discover": await L.discover(),
        "no chip, no banner": !document.getElementById("zelnarSyncChip"),
      };
      return cases;
    });
    assert.deepEqual(results, {
      "db.isDesktop": false,
      "db.getDashboardSnapshot": null,
      "db.searchPosInventory": [],
      "db.listPosInventory": [],
      "db.getProfilePhotoDataUrl": null,
      "db.listReceipts": [],
      "db.getReceipt": null,
      "db.cacheGet": null,
      "db.cacheGetNearest": null,
      "db.lastSynced": null,
      "db.applyPending is the same object": true,
      "db.writes answer nothing": true,
      "db.offlineLogin": "Could not reach the server. Please try again.",
      "sync.isDesktop": false,
      "sync.members": "applyPending,cacheFallback,fileRule,isDesktop,queueRule",
      "sync.queueRule": null,
      "sync.fileRule": null,
      "sync.applyPending is the same object": true,
      "sync.cacheFallback": "undefined",
      "lan.roles": [false, false, false, false],
      "lan.forward": false,
      "lan.reads": [[], [], []],
      "lan.copies": [null, null, null],
      "lan.discover": [],
      "no chip, no banner": true,
    });
    assert.deepEqual(page.__errors, []);
  });
});
