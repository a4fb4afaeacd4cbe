"use strict";
// The desktop mirror with the real API client and write queue in Chromium: reads mirrored
// online and answered offline, the exact/nearest rules, per-user keys and pulls, offline
// sign-in, dashboard snapshot merging, the sale-stock package rule, the order overlay, the image
// cache and the sync chip. The shell's commands are the in-page stand-in (support/fake-bridge).
const test = require("node:test");
const assert = require("node:assert/strict");
const { startRig, signedIn } = require("./support/harness");

const OFFLINE_PREFIX = "You’re offline — working from the data saved on this computer";

async function callGet(page, path, query) {
  return page.evaluate(
    ([p, q]) => window.Zelnar.get(p, q).then((data) => ({ data }), (err) => ({ error: err.message })),
    [path, query || {}]
  );
}

async function bannerText(page) {
  return page.evaluate(() => {
    const bar = document.getElementById("zelnar-offline-banner");
    return bar ? bar.textContent : null;
  });
}

async function cachePutKeys(page) {
  return page.evaluate(() => window.__bridgeCalls.filter((c) => c.name === "cache_put").map((c) => c.args.key));
}

test("desktop mirror", async (t) => {
  const rig = await startRig();
  t.after(() => rig.close());
  const { api } = rig;

  await t.test("cache keys and read patterns", async () => {
    const page = await rig.desktopPage(signedIn("u-1"));
    const got = await page.evaluate(() => {
      const D = window.ZelnarDesktopDB;
      const keys = [
        D.cacheKeyFor("/pharmacies/ph-1/pos/sales", { date_to: "2026-02-01", date_from: "2026-01-01" }),
        D.cacheKeyFor("/pharmacies/ph-1/pos/sales", { date_from: "2026-01-01", date_to: "2026-02-01" }),
        D.cacheKeyFor("/a", { z: 1, empty: "", none: null, gone: undefined, flag: false }),
        D.cacheKeyFor("/a?x=1", { b: "c d" }),
        D.cacheKeyFor("/a", {}),
      ];
      localStorage.setItem("zelnar_user", "not json");
      keys.push(D.cacheKeyFor("/a"));
      localStorage.setItem("zelnar_user", JSON.stringify({ id: "u-1" }));
      const paths = [
        "/auth/me", "/chat/rooms", "/pharmacies/ph-1/chat/x", "/notifications", "/notifications/pharmacy/ph-1",
        "/pharmacies/ph-1/rx-requests", "/prescriptions/1", "/pharmacies/ph-1/reports/export",
        "/salvira/sessions/s1", "/pharmacies/ph-1/salvira/visits", "/pharmacies/ph-1/salvira?patient=1",
        "/pharmacies/ph-1/inventory", "/medicines", "/pharmacies/ph-1/staff/search",
        "/pharmacies/ph-1/pos/customers", "/pharmacies/ph-1/reports/dashboard",
      ];
      return {
        keys,
        noCache: paths.filter((p) => D.NO_CACHE.test(p)),
        noNearest: paths.filter((p) => D.NO_NEAREST.test(p)),
      };
    });
    assert.deepEqual(got.keys, [
      "u-1|/pharmacies/ph-1/pos/sales?date_from=2026-01-01&date_to=2026-02-01",
      "u-1|/pharmacies/ph-1/pos/sales?date_from=2026-01-01&date_to=2026-02-01",
      "u-1|/a?flag=false&z=1",
      "u-1|/a?x=1&b=c d",
      "u-1|/a",
      "anon|/a",
    ]);
    assert.deepEqual(got.noCache, [
      "/auth/me", "/chat/rooms", "/pharmacies/ph-1/chat/x", "/notifications",
      "/pharmacies/ph-1/rx-requests", "/prescriptions/1", "/pharmacies/ph-1/reports/export",
      "/salvira/sessions/s1", "/pharmacies/ph-1/salvira/visits", "/pharmacies/ph-1/salvira?patient=1",
    ]);
    assert.deepEqual(got.noNearest, ["/medicines", "/pharmacies/ph-1/staff/search", "/pharmacies/ph-1/pos/customers"]);
    await page.close();
  });

  await t.test("reads made online are answered offline from the mirror", async () => {
    api.down(false);
    api.set("GET /pharmacies/ph-1/reports/revenue-series", (req, url) => ({
      status: 200,
      body: { from: url.searchParams.get("date_from"), to: url.searchParams.get("date_to"), total: 1200 },
    }));
    api.set("GET /pharmacies/ph-1/pos/lookup/search", (req, url) => ({
      status: 200, body: [{ name: url.searchParams.get("q") + " 500mg", quantity: 40 }],
    }));
    const page = await rig.desktopPage(signedIn("u-1"));
    const jan = { date_from: "2026-01-01", date_to: "2026-01-31", branch: "main" };
    const online = await callGet(page, "/pharmacies/ph-1/reports/revenue-series", jan);
    assert.deepEqual(online.data, { from: "2026-01-01", to: "2026-01-31", total: 1200 });
    await callGet(page, "/pharmacies/ph-1/pos/lookup/search", { q: "Amoxil" });

    api.down(true);
    const sameReadOtherOrder = await callGet(page, "/pharmacies/ph-1/reports/revenue-series",
      { branch: "main", date_to: "2026-01-31", date_from: "2026-01-01" });
    assert.deepEqual(sameReadOtherOrder.data, online.data);
    const banner = await bannerText(page);
    assert.ok(banner.startsWith(OFFLINE_PREFIX + " (last synced"), banner);

    // A search for another medicine never shows the cached answer of the first one.
    const otherSearch = await callGet(page, "/pharmacies/ph-1/pos/lookup/search", { q: "Panadol" });
    assert.equal(otherSearch.data, undefined);
    assert.match(otherSearch.error, /Could not reach the server|offline/);

    // A report for a range never fetched: the newest cached one for the path, flagged approximate.
    const feb = { date_from: "2026-02-01", date_to: "2026-02-28" };
    const nearest = await callGet(page, "/pharmacies/ph-1/reports/revenue-series", feb);
    assert.deepEqual(nearest.data, online.data);
    const flags = await page.evaluate(async ([p, febQuery, janQuery]) => {
      const D = window.ZelnarDesktopDB;
      return [
        (await D.cacheGetNearest(p, febQuery)).approximate,
        (await D.cacheGetNearest(p, janQuery)).approximate,
        await D.cacheGetNearest("/pharmacies/ph-1/pos/lookup/search", { q: "Panadol" }),
      ];
    }, ["/pharmacies/ph-1/reports/revenue-series", feb, jan]);
    assert.deepEqual(flags, [true, false, null]);
    await page.close();
  });

  await t.test("the nearest answer is the same path with other parameters, never a child or sibling", async () => {
    api.down(false);
    const P = "/pharmacies/ph-1";
    const cached = [
      [P + "/inventory/summary", {}], [P + "/inventory-alerts", {}], [P + "/staff/st1/permissions", {}],
      [P + "/reports/conversion", { period: "week" }], [P + "/expenses", {}],
    ];
    for (const [path] of cached) api.set("GET " + path, { from: path });
    const page = await rig.desktopPage(signedIn("u-1"));
    for (const [path, query] of cached) await callGet(page, path, query);
    api.down(true);
    // [path asked, query, the cached path that may answer it or null]
    const cases = [
      [P + "/inventory", {}, null],
      [P + "/staff/st1", {}, null],
      [P + "/reports/conversion", { period: "month" }, P + "/reports/conversion"],
      [P + "/expenses", { page: 2 }, P + "/expenses"],
      [P + "/reports", {}, null],
    ];
    for (const [path, query, from] of cases) {
      const row = await page.evaluate(([p, q]) => window.ZelnarDesktopDB.cacheGetNearest(p, q), [path, query]);
      assert.equal(row ? JSON.parse(row.body).from : null, from, path + " " + JSON.stringify(query));
    }
    await page.close();
  });

  await t.test("a pull that loses the network half way stamps nothing and the chip says so", async () => {
    api.down(false);
    const stamp = "2026-01-01T00:00:00.000Z";
    const page = await rig.desktopPage(Object.assign(signedIn("u-1"), { zelnar_desktop_synced_at: stamp }));
    // The network goes once the notes list has answered.
    api.set("GET /pharmacies/ph-1/grn", () => {
      api.down(true);
      return { status: 200, body: [] };
    });
    const chip = () => page.evaluate(() => document.getElementById("zelnarSyncChip").textContent);
    const times = () => page.evaluate(() => [localStorage.getItem("zelnar_desktop_synced_at"),
      localStorage.getItem("zelnar_desktop_core_u-1")]);
    const before = await times();
    await page.evaluate(() => window.ZelnarDesktopDB.syncAll(true));
    assert.deepEqual(await times(), before);
    // The pull's last read got no answer: the chip says offline, as the banner would.
    assert.match(await chip(), /^Offline · last synced /);

    api.routes.delete("GET /pharmacies/ph-1/grn");
    api.down(false);
    await page.evaluate(() => window.ZelnarDesktopDB.syncAll(true));
    const [synced, core] = await times();
    assert.ok(synced > stamp && Number(core) > Number(before[1]));
    assert.match(await chip(), /^Synced just now/);
    await page.close();
  });

  await t.test("care-session reads never reach the local database or the shared copy", async () => {
    api.down(false);
    api.set("GET /salvira/sessions/s1", { patient: "Neema", diagnosis: "malaria" });
    api.set("GET /pharmacies/ph-1/salvira/visits", [{ patient: "Neema" }]);
    const page = await rig.desktopPage(signedIn("u-1", {
      zelnar_lan: JSON.stringify({ mode: "host", key: "12345678", port: 8765 }),
    }));
    assert.deepEqual((await callGet(page, "/salvira/sessions/s1")).data, { patient: "Neema", diagnosis: "malaria" });
    await callGet(page, "/pharmacies/ph-1/salvira/visits");
    const stored = await page.evaluate(() => [...window.__fakeStore.cache.values()].map((r) => r.body).join("\n"));
    assert.doesNotMatch(stored, /Neema/);
    assert.equal(await page.evaluate(() => window.ZelnarLan.sharedKeyFor("/pharmacies/ph-1/salvira/visits", {})), null);
    api.down(true);
    assert.ok((await callGet(page, "/salvira/sessions/s1")).error);
    await page.close();
  });

  await t.test("pulls: throttle, per-user deep pull, lite mode, reads at a time, images", async () => {
    api.down(false);
    api.resetCounts();
    const img = api.origin + "/img/pill.png";
    const big = api.origin + "/img/big.png";
    const png = Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a5b2a4d50000000049454e44ae426082", "hex");
    api.set("GET /img/pill.png", () => ({ status: 200, body: png, type: "image/png" }));
    api.set("GET /img/big.png", () => ({ status: 200, body: Buffer.alloc(1500001, 1), type: "image/png" }));
    api.set("GET /pharmacies/ph-1/inventory/summary", [{ medicine_id: "m1", total_quantity: 30 }]);
    api.set("GET /pharmacies/ph-1/inventory", [
      { id: "b1", medicine_id: "m1", quantity: 30, medicine: { brand_name: "Amoxil", image_url: img } },
      { id: "b2", medicine_id: "m1", quantity: 0, photos: [big] },
    ]);
    api.set("GET /pharmacies/ph-1/staff", [{ id: "st1" }]);
    api.delay(20);
    const page = await rig.desktopPage(signedIn("u-1"));
    const run = (force) => page.evaluate((f) => window.ZelnarDesktopDB.syncAll(f), force);

    api.resetCounts();
    await run(false);
    const pulled = () => api.requests.some((r) => r.path === "/pharmacies/ph-1/grn-drafts");
    assert.ok(!pulled(), "a pull finished less than five minutes ago");

    await page.evaluate(() => localStorage.removeItem("zelnar_desktop_core_u-1"));
    await run(false);
    const paths = api.requests.map((r) => r.path);
    const deepPaths = ["/medicines/m1", "/pharmacies/ph-1/inventory/b1/history", "/pharmacies/ph-1/staff/st1/permissions",
      "/pharmacies/ph-1/medicines/m1/nickname"];
    for (const p of deepPaths) assert.ok(paths.includes(p), "deep read " + p);
    const isDeep = (r) =>
      /\/(history|label-requests|verification-requests|nickname|packages|permissions)$|^\/medicines\/m1$|\/staff\/st1$/.test(r.path) ||
      (r.path === "/pharmacies/ph-1/inventory" && r.query.medicine_id);
    const isCore = (r) => /^\/pharmacies\/ph-1\/(grn|grn-drafts|stocktake|reports\/|wholesale)/.test(r.path);
    assert.equal(api.overlap(api.requests.filter(isCore)), 5);
    assert.equal(api.overlap(api.requests.filter(isDeep)), 6);
    const images = await page.evaluate(() => [...window.__fakeStore.images.keys()]);
    assert.deepEqual(images, [img]);
    const times = await page.evaluate(() => ({
      deep: localStorage.getItem("zelnar_desktop_deep_u-1"),
      synced: localStorage.getItem("zelnar_desktop_synced_at"),
    }));
    assert.ok(Number(times.deep) > 0 && times.synced);

    // A second user of this computer: own keys, own (deep) pull.
    api.resetCounts();
    await page.evaluate(() => localStorage.setItem("zelnar_user", JSON.stringify({ id: "u-2" })));
    await run(false);
    assert.ok(api.requests.some((r) => r.path === "/medicines/m1"), "second user gets a deep pull");
    const keys = await cachePutKeys(page);
    assert.ok(keys.includes("u-2|/pharmacies/ph-1/inventory") && keys.includes("u-1|/pharmacies/ph-1/inventory"));
    api.down(true);
    const otherUsersSearch = await page.evaluate(async () => {
      localStorage.setItem("zelnar_user", JSON.stringify({ id: "u-3" }));
      return window.ZelnarDesktopDB.cacheGet(window.ZelnarDesktopDB.cacheKeyFor("/pharmacies/ph-1/inventory"));
    });
    assert.equal(otherUsersSearch, null);

    // A LAN client pulls lite: never a deep pull.
    api.down(false);
    api.resetCounts();
    await page.evaluate(() => {
      localStorage.setItem("zelnar_user", JSON.stringify({ id: "u-4" }));
      localStorage.setItem("zelnar_lan", JSON.stringify({ mode: "client", hostBase: "http://127.0.0.1:9", key: "1" }));
    });
    await run(true);
    assert.ok(api.requests.length > 70);
    assert.ok(!api.requests.some((r) => r.path === "/medicines/m1"));
    api.delay(0);
    await page.close();
  });

  await t.test("offline sign-in after an online one", async () => {
    api.down(false);
    const answer = { access_token: "a-9", refresh_token: "r-9", user: { id: "u-9", name: "Juma" } };
    api.set("POST /auth/login", (req, url, body) => {
      const { password } = JSON.parse(body);
      return password === "right-pass" ? { status: 200, body: answer } : { status: 401, body: { detail: "Invalid phone number or password." } };
    });
    api.set("GET /pharmacies/mine", [{ id: "ph-1" }]);
    const page = await rig.desktopPage({});
    const login = (phone, password) =>
      page.evaluate(([ph, pw]) => window.Zelnar.login(ph, pw).then((u) => u.id, (e) => "error: " + e.message), [phone, password]);
    assert.equal(await login("+255 712 000 009", "right-pass"), "u-9");
    const saved = await page.evaluate(() => window.__bridgeCalls.find((c) => c.name === "auth_save").args);
    assert.equal(saved.identifier, "712000009");
    assert.equal(saved.iterations, 150000);
    assert.match(saved.salt, /^[0-9a-f]{32}$/);
    assert.match(saved.hash, /^[0-9a-f]{64}$/);
    assert.ok(!JSON.stringify(saved).includes("right-pass"), "the password itself is never stored");

    api.down(true);
    const cases = [
      ["0712000009", "right-pass", "u-9"],
      ["0712000009", "wrong-pass", "error: Invalid phone number or password."],
      ["0755111222", "right-pass", "error: You’re offline, and this account has not signed in on this computer before. Connect to the internet to sign in the first time."],
    ];
    for (const [phone, password, expected] of cases) assert.equal(await login(phone, password), expected, phone + " " + password);
    assert.equal(await page.evaluate(() => localStorage.getItem("zelnar_access_token")), "a-9");
    await page.close();
  });

  await t.test("dashboard sections saved back to back both survive", async () => {
    const page = await rig.desktopPage(signedIn("u-1"));
    const snap = await page.evaluate(async () => {
      const D = window.ZelnarDesktopDB;
      window.__bridgeDelay.get_dashboard_snapshot = 30;
      await Promise.all([
        D.saveDashboardSnapshot("ph-1", { kpis: { revenue: 5000 } }),
        D.saveDashboardSnapshot("ph-1", { ordersByStatus: { pending: 2 } }),
      ]);
      await D.saveDashboardSnapshot("ph-1", { kpis: { revenue: 7000 } });
      return D.getDashboardSnapshot("ph-1");
    });
    assert.deepEqual(snap.kpis, { revenue: 7000 });
    assert.deepEqual(snap.ordersByStatus, { pending: 2 });
    assert.equal(snap.topProducts, null);
    assert.ok(snap.cachedAt);
    await page.close();
  });

  await t.test("sale stock rebuilt with the smallest active retail pack's price", async () => {
    api.down(false);
    const pack = (size, price, extra) => Object.assign({ pack_size: size, retail_price: price, is_active: true, available_retail: true }, extra);
    api.set("GET /pharmacies/ph-1/inventory/summary", [
      { medicine_id: "m1", packages: [pack(10, 5000), pack(1, 600), pack(0.5, 100, { is_active: false }), pack(2, 900, { available_retail: false })] },
      { medicine_id: "m2", packages: [pack(1, null)] },
    ]);
    const med = { brand_name: "Amoxil", generic_name: "Amoxicillin", strength: "500mg", dosage_form: "capsule" };
    api.set("GET /pharmacies/ph-1/inventory", [
      { id: "b1", medicine_id: "m1", quantity: 30, expiry_date: "2027-01-01", is_active: true, is_visible_online: true, medicine: med },
      { id: "b2", medicine_id: "m2", quantity: 4, is_active: true, is_visible_online: true, medicine: { brand_name: "Zinc" } },
      { id: "b3", medicine_id: "m1", quantity: 9, is_active: false, is_visible_online: true, medicine: med },
      { id: "b4", medicine_id: "m1", quantity: 9, is_active: true, is_visible_online: false, medicine: med },
    ]);
    const page = await rig.desktopPage(signedIn("u-1"));
    const rows = await page.evaluate(async () => {
      await window.ZelnarDesktopDB.refreshPosInventory("ph-1");
      return window.ZelnarDesktopDB.listPosInventory("ph-1");
    });
    assert.deepEqual(rows, [
      { inventory_id: "b1", medicine_id: "m1", brand_name: "Amoxil", generic_name: "Amoxicillin", strength: "500mg",
        dosage_form: "capsule", quantity: 30, expiry_date: "2027-01-01", price_retail: 600 },
      { inventory_id: "b2", medicine_id: "m2", brand_name: "Zinc", generic_name: null, strength: null,
        dosage_form: null, quantity: 4, expiry_date: null, price_retail: null },
    ]);
    await page.close();
  });

  await t.test("sale stock counts whole strips, lays queued sales over in tablets, and is rebuilt only from live answers", async () => {
    api.down(false);
    const pack = (size, price) => ({ pack_size: size, retail_price: price, is_active: true, available_retail: true });
    const med = { brand_name: "Panadol", strength: "500mg" };
    const lists = (tablets) => {
      api.set("GET /pharmacies/ph-1/inventory/summary",
        [{ medicine_id: "m1", total_quantity: tablets, packages: [pack(100, 9000), pack(10, 1000)], medicine: med }]);
      api.set("GET /pharmacies/ph-1/inventory",
        [{ id: "b1", medicine_id: "m1", quantity: tablets, is_active: true, is_visible_online: true, medicine: med }]);
    };
    lists(95);
    const page = await rig.desktopPage(signedIn("u-1"));
    const strips = () => page.evaluate(async () => {
      await window.ZelnarDesktopDB.refreshPosInventory("ph-1");
      return (await window.ZelnarDesktopDB.listPosInventory("ph-1")).map((r) => r.quantity);
    });
    assert.deepEqual(await strips(), [9], "95 tablets are 9 whole strips");

    // A strip sold online, then 2 offline (queued): each lowers the local stock at once.
    api.set("POST /pharmacies/ph-1/pos/sales", { id: "s-live" });
    const sell = (strips) => page.evaluate(async (n) => {
      await window.Zelnar.post("/pharmacies/ph-1/pos/sales", { items: [{ inventory_id: "b1", quantity: n }] });
      await window.ZelnarDesktopDB.applyLocalSaleToPosInventory("ph-1", [{ inventory_id: "b1", quantity: n }]);
    }, strips);
    await sell(1);
    api.down(true);
    await sell(2);
    const shown = await page.evaluate(async () => {
      const batches = await window.Zelnar.get("/pharmacies/ph-1/inventory");
      const summary = await window.Zelnar.get("/pharmacies/ph-1/inventory/summary");
      return [batches[0].quantity, summary[0].total_quantity];
    });
    assert.deepEqual(shown, [75, 75], "the queued strips come off the stored lists as tablets");
    // The stored lists predate the online sale: a refresh from them would hand its strip out
    // again, so without the backend the rows stay as they are.
    assert.deepEqual(await strips(), [6]);

    // Back online with the sale still queued: 120 tablets live, less the 20 queued, are 10 strips.
    lists(120);
    api.down(false);
    assert.deepEqual(await strips(), [10]);
    await page.close();
  });

  await t.test("a queued order action shows in every cached order list until sent", async () => {
    api.down(false);
    api.set("GET /pharmacies/ph-1/orders", [{ id: "o1", status: "awaiting_payment" }, { id: "o2", status: "awaiting_payment" }]);
    const page = await rig.desktopPage(signedIn("u-1"));
    await callGet(page, "/pharmacies/ph-1/orders");
    api.down(true);
    const orders = await page.evaluate(async () => {
      await window.ZelnarQueue.enqueue({ method: "POST", path: "/orders/o1/confirm-payment", body: {}, entityKind: "order" });
      return window.Zelnar.get("/pharmacies/ph-1/orders");
    });
    assert.deepEqual(orders, [
      { id: "o1", status: "preparing", _pending_sync: true },
      { id: "o2", status: "awaiting_payment" },
    ]);
    const stored = await page.evaluate(() => window.__fakeStore.cache.get("u-1|/pharmacies/ph-1/orders").body);
    assert.doesNotMatch(stored, /preparing/, "the mirror itself is never changed");
    await page.close();
  });

  await t.test("image cache: size limit and a one-time swap for the stored copy", async () => {
    api.down(false);
    const page = await rig.desktopPage(signedIn("u-1"));
    const result = await page.evaluate(async (origin) => {
      const D = window.ZelnarDesktopDB;
      await D.cacheImageUrl(origin + "/img/pill.png");
      await D.cacheImageUrl(origin + "/img/big.png");
      const stored = [...window.__fakeStore.images.keys()];
      const gone = origin + "/img/gone.png";
      window.__fakeStore.images.set(gone, window.__fakeStore.images.get(origin + "/img/pill.png"));
      const img = document.createElement("img");
      document.body.appendChild(img);
      const swapped = new Promise((resolve) => img.addEventListener("load", () => resolve(img.src.slice(0, 22))));
      img.src = gone;
      return { stored, swapped: await swapped, tried: img.dataset.zelnarCacheTried };
    }, api.origin);
    assert.deepEqual(result, { stored: [api.origin + "/img/pill.png"], swapped: "data:image/png;base64,", tried: "1" });
    await page.close();
  });

  await t.test("prescription requests and their photos never reach the local database", async () => {
    api.down(false);
    const png = Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a5b2a4d50000000049454e44ae426082", "hex");
    for (const name of ["rx-paper", "shelf"]) {
      api.set(`GET /img/${name}.png`, () => ({ status: 200, body: png, type: "image/png" }));
    }
    const paper = api.origin + "/img/rx-paper.png";
    api.set("GET /pharmacies/ph-1/rx-requests", [{ id: "r1", customer_name: "Neema Said", images: [paper] }]);
    const page = await rig.desktopPage(signedIn("u-1"));
    assert.equal((await callGet(page, "/pharmacies/ph-1/rx-requests")).data[0].customer_name, "Neema Said");
    const images = await page.evaluate(async (origin) => {
      const shown = (src, holder) => new Promise((resolve) => {
        const img = document.createElement("img");
        img.addEventListener("load", resolve);
        img.src = src;
        holder.appendChild(img);
      });
      const viewer = document.createElement("div");
      viewer.setAttribute("data-zelnar-private", "");
      document.body.append(viewer);
      await shown(origin + "/img/rx-paper.png", viewer);
      await shown(origin + "/img/shelf.png", document.body);
      // The cache writes after the load event: wait until the ordinary picture is stored.
      for (let i = 0; i < 50 && !window.__fakeStore.images.size; i++) await new Promise((r) => setTimeout(r, 50));
      return [...window.__fakeStore.images.keys()];
    }, api.origin);
    assert.deepEqual(images, [api.origin + "/img/shelf.png"]);
    const stored = await page.evaluate(() => [...window.__fakeStore.cache.values()].map((r) => r.body).join("\n"));
    assert.doesNotMatch(stored, /Neema/);
    await page.close();
    for (const route of ["GET /img/rx-paper.png", "GET /img/shelf.png", "GET /pharmacies/ph-1/rx-requests"]) {
      api.routes.delete(route);
    }
  });

  await t.test("sync chip texts and colours", async () => {
    const page = await rig.desktopPage(signedIn("u-1"));
    const now = Date.parse("2026-03-01T12:00:00Z");
    const ago = (ms) => new Date(now - ms).toISOString();
    const cases = [
      [{ online: false, pending: 1, syncedAt: ago(5 * 60000) }, "Offline · 1 change waiting to sync · last synced 5 min ago", "#8a5a12"],
      [{ online: false, pending: 0, syncedAt: null }, "Offline · last synced not yet", "#8a5a12"],
      [{ online: false, pending: 3, syncedAt: ago(20000), lanPart: " · via Front desk" }, "Offline · 3 changes waiting to sync · last synced just now · via Front desk", "#8a5a12"],
      [{ online: true, pending: 1, syncedAt: ago(0) }, "Syncing 1 change…", "#1d5fd6"],
      [{ online: true, pending: 2, syncedAt: ago(0), lanPart: " · Pharmacy Server" }, "Syncing 2 changes…", "#1d5fd6"],
      [{ online: true, pending: 0, syncedAt: ago(150 * 60000), lanPart: " · Pharmacy Server" }, "Synced 3 h ago · Pharmacy Server", "#1a7f48"],
      [{ online: true, pending: 0, syncedAt: ago(59 * 60000) }, "Synced 59 min ago", "#1a7f48"],
      [{ online: true, pending: 0, syncedAt: null }, "Not synced yet", "#8a5a12"],
    ];
    for (const [facts, text, color] of cases) {
      const state = await page.evaluate((f) => window.ZelnarDesktopDB.chipState(f), Object.assign({ now }, facts));
      assert.deepEqual(state, { text, color }, JSON.stringify(facts));
    }

    // The live chip: offline with one queued write, five minutes after the last pull.
    await page.evaluate(() => localStorage.setItem("zelnar_desktop_synced_at", new Date(Date.now() - 5 * 60000 - 5000).toISOString()));
    await page.context().setOffline(true);
    api.down(true);
    await page.evaluate(() => window.Zelnar.post("/pharmacies/ph-1/expenses", { amount: 3000, note: "Fuel" }));
    await page.waitForFunction(() => /waiting/.test(document.getElementById("zelnarSyncChip").textContent));
    const chip = await page.evaluate(() => {
      const el = document.getElementById("zelnarSyncChip");
      return [el.textContent, getComputedStyle(el).backgroundColor, getComputedStyle(el).position];
    });
    assert.deepEqual(chip, ["Offline · 1 change waiting to sync · last synced 5 min ago", "rgb(138, 90, 18)", "fixed"]);
    await page.context().setOffline(false);
    await page.close();
  });

  await t.test("the chip says offline whenever the banner does, though the browser's flag stays up", async () => {
    api.down(false);
    api.set("GET /pharmacies/ph-1/suppliers", [{ id: "s1" }]);
    const page = await rig.desktopPage(Object.assign(signedIn("u-1"),
      { zelnar_desktop_synced_at: new Date().toISOString() }));
    const seen = () => page.evaluate(() => ({
      banner: document.body.classList.contains("zelnar-offline"),
      chip: document.getElementById("zelnarSyncChip").textContent.startsWith("Offline"),
      flag: navigator.onLine,
    }));
    await page.evaluate(() => window.Zelnar.get("/pharmacies/ph-1/suppliers"));
    await page.waitForFunction(() => /^Synced/.test(document.getElementById("zelnarSyncChip").textContent));
    assert.deepEqual(await seen(), { banner: false, chip: false, flag: true });

    api.down(true);
    await page.evaluate(() => window.Zelnar.get("/pharmacies/ph-1/suppliers"));
    await page.waitForFunction(() => /^Offline/.test(document.getElementById("zelnarSyncChip").textContent));
    assert.deepEqual(await seen(), { banner: true, chip: true, flag: true });

    api.down(false);
    await page.evaluate(() => window.Zelnar.get("/pharmacies/ph-1/suppliers"));
    await page.waitForFunction(() => !/^Offline/.test(document.getElementById("zelnarSyncChip").textContent));
    assert.deepEqual(await seen(), { banner: false, chip: false, flag: true });
    await page.close();
  });
});
