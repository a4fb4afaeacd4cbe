"use strict";
// The LAN link's own rules in Chromium, against in-page Pharmacy Servers (support/fake-bridge):
// roles from storage, the shared-key rule, reachability reuse and the single ping, the shared
// list reuse, merging this computer's records with the shared ones, refused changes, the host's
// copies, start-up per role and the settings card. The real host and two real windows are
// covered by shell-lan.test.js.
const test = require("node:test");
const assert = require("node:assert/strict");
const { startRig, signedIn } = require("./support/harness");

const BASE = "http://127.0.0.1:8765";
const client = (extra) => signedIn("u-1", {
  zelnar_lan: JSON.stringify(Object.assign({ mode: "client", hostBase: BASE, key: "12345678", hostName: "Front desk", clientId: "pc-aaaa0001" }, extra)),
});

test("LAN link", async (t) => {
  const rig = await startRig();
  t.after(() => rig.close());

  await t.test("roles, stored defaults and the shared-key rule", async () => {
    const page = await rig.desktopPage(signedIn("u-1"));
    const got = await page.evaluate(() => {
      const L = window.ZelnarLan;
      const role = (value) => {
        if (value === undefined) localStorage.removeItem("zelnar_lan");
        else localStorage.setItem("zelnar_lan", value);
        return [L.isHost(), L.isClient()];
      };
      const roles = [
        role(undefined), role("{broken"), role('{"mode":"host"}'),
        role('{"mode":"client","hostBase":"http://h:1"}'), role('{"mode":"client","hostBase":"http://h:1","key":"1"}'),
      ];
      localStorage.removeItem("zelnar_lan");
      const defaults = L.cfg();
      L.disconnect();
      const saved = JSON.parse(localStorage.getItem("zelnar_lan"));
      L.disconnect();
      const again = JSON.parse(localStorage.getItem("zelnar_lan"));
      const paths = ["/pharmacies/ph-1/inventory", "/pharmacies/mine", "/pharmacies/ph-1", "/pharmacies/ph-1/salvira/visits",
        "/medicines/m1", "/companies", "/pharmacy-services", "/storefront/platform-assets", "/supplier-directory",
        "/reviews", "/users/me", "/notifications/pharmacy/ph-1", "/pharmacies"];
      return {
        roles, defaults, saved, sameId: again.clientId === saved.clientId,
        keys: paths.map((p) => L.sharedKeyFor(p, { b: 2, a: 1 })),
        recentDays: L.RECENT_DAYS,
      };
    });
    assert.deepEqual(got.roles, [[false, false], [false, false], [true, false], [false, false], [false, true]]);
    assert.deepEqual(got.defaults, { mode: "off", port: 8765, key: "", hostBase: "", hostName: "", clientId: "" });
    assert.match(got.saved.clientId, /^pc-[0-9a-f]{1,8}$/);
    assert.ok(got.sameId, "the computer's id never changes");
    assert.deepEqual(got.keys, [
      "shared|/pharmacies/ph-1/inventory?a=1&b=2", null, null, null, "shared|/medicines/m1?a=1&b=2",
      "shared|/companies?a=1&b=2", "shared|/pharmacy-services?a=1&b=2", "shared|/storefront/platform-assets?a=1&b=2",
      "shared|/supplier-directory?a=1&b=2", "shared|/reviews?a=1&b=2", null, null, null,
    ]);
    assert.equal(got.recentDays, 14);
    await page.close();
  });

  await t.test("client reads: one ping reused for 4 s, shared list reused for 2.5 s, merged pending", async () => {
    const page = await rig.desktopPage(client());
    const got = await page.evaluate(async (base) => {
      const L = window.ZelnarLan;
      const host = window.__fakeLan.addHost(base, { pharmacy_id: "ph-1" });
      const pings = () => host.requests.filter((r) => r === "GET /lan/ping").length;
      // The shared rows are there from the start: the page's own 5 s tick may read the list at
      // any moment, and a read before the rows existed would be what the test reads back.
      const peerSale = { idempotencyKey: "k-peer", method: "POST", path: "/pharmacies/ph-1/pos/sales", createdAt: "2026-01-01T08:00:00Z", body: {} };
      host.rows.push(
        { seq: 1, idem: "k-peer", origin: "pc-bbbb0002", status: "imported", error: null, rec: peerSale },
        { seq: 2, idem: "k-done", origin: "pc-bbbb0002", status: "synced", error: null, rec: { idempotencyKey: "k-done" } },
        { seq: 3, idem: "k-bad", origin: "pc-aaaa0001", status: "failed", error: "Stock too low", rec: { idempotencyKey: "k-bad" } },
        { seq: 4, idem: "k-mine", origin: "pc-aaaa0001", status: "pending", error: null, rec: { idempotencyKey: "k-mine", createdAt: "2026-01-01T07:00:00Z" } }
      );
      // The page's first tick found no host; once that answer is 4 s old the next asks again.
      const early = await L.hostUp();
      await new Promise((resolve) => setTimeout(resolve, 4100));
      host.requests.length = 0;
      const together = [early].concat(await Promise.all([L.hostUp(), L.hostUp(), L.hostUp()]));
      const afterBurst = pings();
      await L.hostUp();
      const reused = pings();
      await L.hostUp(true);
      const forced = pings();

      const shared = await L.pendingRecords();
      host.rows.push({ seq: 5, idem: "k-late", origin: "x", status: "pending", rec: { idempotencyKey: "k-late", createdAt: "2026-01-01T09:00:00Z" } });
      const reusedList = (await L.pendingRecords()).length;
      // With the host away the write stays here; the same record in the shared list counts once.
      host.up = false;
      await window.ZelnarQueue.enqueue({ method: "POST", path: "/pharmacies/ph-1/expenses", body: {}, entityKind: "records" });
      host.up = true;
      const own = (await window.ZelnarQueue.list())[0];
      host.rows.push({ seq: 6, idem: own.idempotencyKey, origin: "pc-aaaa0001", status: "pending", error: null, rec: own });
      await new Promise((resolve) => setTimeout(resolve, 2600));
      const all = await L.allPending();
      return {
        together, afterBurst, reused, forced,
        shared: shared.map((r) => [r.idempotencyKey, r.status, r._lanSeq, r.origin]),
        reusedList,
        all: all.map((r) => (r.idempotencyKey === own.idempotencyKey ? "own" : r.idempotencyKey)),
        refused: (await L.failedMine()).map((r) => [r.idem, r.error]),
      };
    }, BASE);
    assert.deepEqual(got.together, [false, true, true, true]);
    assert.deepEqual([got.afterBurst, got.reused, got.forced], [1, 1, 2]);
    assert.deepEqual(got.shared, [["k-peer", "pending", 1, "pc-bbbb0002"], ["k-mine", "pending", 4, "pc-aaaa0001"]]);
    assert.equal(got.reusedList, 2);
    // Sorted by creation time, this computer's record once although the host lists it too.
    assert.deepEqual(got.all, ["k-mine", "k-peer", "k-late", "own"]);
    assert.deepEqual(got.refused, [["k-bad", "Stock too low"]]);
    await page.close();
  });

  await t.test("the host's copies; another pharmacy's host and a wrong key count as down", async () => {
    const page = await rig.desktopPage(client());
    const got = await page.evaluate(async (base) => {
      const L = window.ZelnarLan;
      const host = window.__fakeLan.addHost(base, { pharmacy_id: "ph-1" });
      host.cache["shared|/pharmacies/ph-1/inventory?a=1"] = { body: "[1]", cached_at: "2026-01-01T00:00:01Z" };
      host.cache["shared|/pharmacies/ph-1/reports/dashboard?period=week"] = { body: "{\"w\":1}", cached_at: "2026-01-01T00:00:02Z" };
      host.images["https://img.example/a.png"] = "data:image/png;base64,AAAA";
      // The page's first tick found no host; that answer is reused for 4 s unless forced.
      const reusedDown = await L.cacheGet("/pharmacies/ph-1/inventory", { a: 1 });
      await L.hostUp(true);
      host.requests.length = 0;
      const out = {
        exact: await L.cacheGet("/pharmacies/ph-1/inventory", { a: 1 }),
        missing: await L.cacheGet("/pharmacies/ph-1/inventory", { a: 2 }),
        nearest: await L.cacheNearest("/pharmacies/ph-1/reports/dashboard", { period: "year" }),
        notShared: await L.cacheNearest("/pharmacies/mine", {}),
        image: await L.imageGet("https://img.example/a.png"),
        noImage: await L.imageGet("https://img.example/b.png"),
      };
      out.calledForNotShared = host.requests.some((r) => r.includes("mine"));
      out.reusedDown = reusedDown;
      host.pharmacy_id = "ph-2";
      out.otherPharmacy = await L.hostUp(true);
      host.pharmacy_id = "ph-1";
      host.key = "87654321";
      out.wrongKey = await L.hostUp(true);
      out.forwardWhenDown = await L.forward({ idempotencyKey: "k1", id: 7 });
      return out;
    }, BASE);
    assert.deepEqual(got, {
      exact: { body: "[1]", cached_at: "2026-01-01T00:00:01Z" },
      missing: null,
      nearest: { body: "{\"w\":1}", cached_at: "2026-01-01T00:00:02Z" },
      notShared: null,
      image: "data:image/png;base64,AAAA",
      noImage: null,
      calledForNotShared: false,
      reusedDown: null,
      otherPharmacy: false,
      wrongKey: false,
      forwardWhenDown: false,
    });
    await page.close();
  });

  await t.test("start-up per role and the overlay of a peer's unsent sale", async () => {
    const hostPage = await rig.desktopPage(signedIn("u-1", {
      zelnar_lan: JSON.stringify({ mode: "host", port: 9123, key: "55554444", hostName: "Back office", clientId: "pc-0000000a" }),
    }));
    const started = await hostPage.evaluate(() => window.__fakeLan.started);
    assert.deepEqual(started, { port: 9123, key: "55554444", name: "Back office", pharmacyId: "ph-1" });
    await hostPage.close();

    const page = await rig.desktopPage(client());
    const got = await page.evaluate(async (base) => {
      const host = window.__fakeLan.addHost(base, { pharmacy_id: "ph-1" });
      const pruned = window.__bridgeCalls.filter((c) => c.name === "cache_prune").map((c) => c.args);
      host.rows.push({ seq: 1, idem: "k-peer", origin: "pc-bbbb0002", status: "pending", error: null, rec: {
        idempotencyKey: "k-peer", method: "POST", path: "/pharmacies/ph-1/pos/sales", entityKind: "pos",
        createdAt: "2026-01-01T08:00:00Z", body: { items: [{ inventory_id: "b1", quantity: 2 }] }, optimisticResponse: { id: "local-x" } } });
      await window.ZelnarDesktopDB.savePosInventory("ph-1", [{ inventory_id: "b1", medicine_id: "m1", brand_name: "A", quantity: 9 }]);
      // The first tick found no host; its empty shared list is reused for 2.5 s.
      await new Promise((resolve) => setTimeout(resolve, 2600));
      await window.ZelnarLan.tick();
      await window.ZelnarLan.tick();
      const stock = await window.ZelnarDesktopDB.listPosInventory("ph-1");
      const batches = await window.ZelnarDesktopSync.applyPending("/pharmacies/ph-1/inventory", [{ id: "b1", quantity: 9 }]);
      return { pruned, stock: stock[0].quantity, batches };
    }, BASE);
    assert.deepEqual(got, { pruned: [{ days: 14 }], stock: 7, batches: [{ id: "b1", quantity: 7, _pending_sync: true }] });
    await page.close();
  });

  await t.test("the Offline teamwork card", async () => {
    const page = await rig.desktopPage(signedIn("u-1"));
    const text = () => page.evaluate(() => document.getElementById("lanPanelMount").innerText.replace(/\s+/g, " ").trim());
    await page.waitForFunction(() => /Offline teamwork/.test(document.getElementById("lanPanelMount").textContent));
    let shown = await text();
    assert.ok(shown.includes("With no internet, one computer can act as the shop’s server"), shown);
    assert.equal(await page.inputValue('[data-lan-field="name"]'), "Front desk");
    assert.equal(await page.inputValue('[data-lan-field="port"]'), "8765");

    await page.click('[data-lan-action="connect"]');
    await page.waitForFunction(() => /Find and choose/.test(document.querySelector(".lan-panel__msg").textContent));
    await page.evaluate(() => { window.__fakeLan.found = []; });
    await page.click('[data-lan-action="find"]');
    await page.waitForFunction(() => /No Pharmacy Server found on this network/.test(document.querySelector(".lan-panel__msg").textContent));

    await page.evaluate(() => {
      window.__fakeLan.found = [{ host: "127.0.0.1", port: 8765, name: "<b>Front</b>", pharmacy_id: "ph-1" }];
    });
    await page.click('[data-lan-action="find"]');
    await page.waitForSelector('input[name="lanHost"]');
    shown = await text();
    assert.ok(shown.includes("<b>Front</b> · 127.0.0.1:8765"), "names are shown as text: " + shown);

    await page.fill('[data-lan-field="name"]', "Till 1");
    await page.click('[data-lan-action="start"]');
    await page.waitForFunction(() => /Pairing key/.test(document.getElementById("lanPanelMount").textContent));
    shown = await text();
    const key = await page.evaluate(() => window.ZelnarLan.cfg().key);
    assert.match(key, /^[1-9]\d{7}$/);
    assert.ok(shown.includes("Running — this computer is the Pharmacy Server."), shown);
    assert.ok(shown.includes("Address: 127.0.0.1:8765"), shown);
    assert.ok(shown.includes("Other computers: Settings → Offline teamwork → find “Till 1” and enter the key."), shown);
    assert.ok(shown.includes("Changes waiting to send to Zelnar: 0"), shown);

    await page.click('[data-lan-action="stop"]');
    await page.waitForFunction(() => /Start Pharmacy Server/.test(document.getElementById("lanPanelMount").textContent));
    assert.deepEqual(await page.evaluate(() => [window.ZelnarLan.cfg().mode, window.ZelnarLan.cfg().key.length]), ["off", 8]);
    await page.screenshot({ path: require("node:path").join(require("node:os").tmpdir(), "zelnar-lan-card.png") });
    await page.close();
  });
});
