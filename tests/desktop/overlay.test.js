"use strict";
// Offline rules and overlay with the real API client and write queue in Chromium: which
// unflagged writes are queued and with what entity kind, what their optimistic answers are, how
// unsent writes show at once in the lists they touch, and the local answers built from the
// mirror. Receiving, stock take and transfers have no backend routes yet, so their lists are
// mirrored from the loopback API's answers and the writes go through the real client offline.
const test = require("node:test");
const assert = require("node:assert/strict");
const { startRig, signedIn } = require("./support/harness");

const P = "/pharmacies/ph-1";
const MEDS = {
  m1: { brand_name: "Amoxil", generic_name: "Amoxicillin", strength: "500mg" },
  m2: { brand_name: "Zinkid", generic_name: "Zinc", strength: "20mg" },
  m3: { brand_name: "Cetrizin", generic_name: "Cetirizine", strength: "10mg" },
};
const MIRRORED = {
  [P + "/inventory"]: [
    { id: "b1", medicine_id: "m1", batch_number: "A1", quantity: 3, medicine: MEDS.m1 },
    { id: "b2", medicine_id: "m2", batch_number: "Z9", quantity: 10, medicine: MEDS.m2 },
  ],
  [P + "/inventory/summary"]: [
    { medicine_id: "m1", total_quantity: 3, medicine: MEDS.m1 },
    { medicine_id: "m2", total_quantity: 10, medicine: MEDS.m2 },
    { medicine_id: "m3", total_quantity: 0, medicine: MEDS.m3 },
  ],
  [P + "/grn"]: [{ id: "grn-00000001", status: "posted" }],
  [P + "/stocktake"]: [{ id: "st-00000001", status: "in_progress" }],
  [P + "/stocktake/st-00000001"]: {
    id: "st-00000001",
    status: "in_progress",
    items: [
      { id: "sti-0000001", inventory_id: "b2", system_qty: 10, is_counted: false },
      { id: "sti-0000002", inventory_id: "b1", system_qty: 3, is_counted: true, counted_qty: 2 },
    ],
  },
  [P + "/transfer"]: [{ id: "tr-00000001", status: "draft" }, { id: "tr-00000002", status: "draft" }],
  [P]: { id: "ph-1", name: "Uhuru Pharmacy", phone: "0712" },
  "/pharmacies/mine": [{ id: "ph-1", name: "Uhuru Pharmacy" }, { id: "ph-2", name: "Other" }],
  [P + "/wholesale/customers"]: [
    { id: "wc-1", name: "Duka la Dawa", phone: "+255 754 111 222" },
    { id: "wc-2", name: "Kliniki", phone: "0713 999 888" },
  ],
  [P + "/pos/sales"]: [
    { id: "s1", sold_at: "2026-01-05T10:00:00Z", total: 100 },
    { id: "s2", sold_at: "2026-02-10T10:00:00Z", total: 200 },
    { id: "s3", created_at: "2026-02-28T23:00:00Z", total: 300 },
  ],
  [P + "/suppliers"]: [{ id: "5a1e-0000001", name: "Shelys" }, { id: "5a1e-0000002", name: "Laborex" }],
  [P + "/expenses"]: [{ id: "e0000001-aa", amount: 500 }, { id: "e0000002-bb", amount: 700 }],
};

// A fresh page whose mirror holds every MIRRORED answer, then the API goes down.
async function offlinePageWithMirror(rig) {
  rig.api.down(false);
  for (const [path, body] of Object.entries(MIRRORED)) rig.api.set("GET " + path, body);
  const page = await rig.desktopPage(signedIn("u-1"));
  await page.evaluate((paths) => Promise.all(paths.map((p) => window.Zelnar.get(p))), Object.keys(MIRRORED));
  rig.api.down(true);
  return page;
}

// Runs writes through the API client in order (each without a network, so queued by rule) and
// answers the optimistic answers.
async function write(page, calls) {
  return page.evaluate(async (list) => {
    const answers = [];
    for (const [method, path, body] of list) {
      const realPath = path.replace("{last}", answers.length ? answers[answers.length - 1].id : "");
      answers.push(await window.Zelnar[method](realPath, body));
    }
    return answers;
  }, calls);
}

async function read(page, path, query) {
  return page.evaluate(([p, q]) => window.Zelnar.get(p, q), [path, query || {}]);
}

const byId = (list, id) => list.find((row) => row.id === id);

test("offline rules and overlay", async (t) => {
  const rig = await startRig();
  t.after(() => rig.close());

  await t.test("queue rules, file rules and optimistic answers", async () => {
    const page = await rig.desktopPage(signedIn("u-1"));
    const cases = [
      ["POST", P + "/inventory", ["inventory", "Inventory change"]],
      ["POST", P + "/inventory/b1/adjust-stock", ["inventory", "Inventory change"]],
      ["PATCH", P + "/medicines/m1/packages/pk1", ["inventory", "Pricing / packs"]],
      ["PUT", P + "/medicines/m1/nickname", ["inventory", "Pricing / packs"]],
      ["PATCH", P + "/packages/pk1", ["inventory", "Pricing / packs"]],
      ["PATCH", "/medicines/m1/fields", ["inventory", "Item details"]],
      ["POST", P + "/grn-drafts", ["grn", "Goods received"]],
      ["POST", P + "/grn/g1/verify?notify=1", ["grn", "Goods received"]],
      ["POST", P + "/stocktake/st1/apply", ["stocktake", "Stock take"]],
      ["POST", P + "/pos/sales", ["pos", "Sale"]],
      ["POST", P + "/pos/customers", ["pos", "Sale"]],
      ["POST", P + "/pos/sales/s1/return", null],
      ["POST", P + "/transfer/direct", ["transfer", "Transfer"]],
      ["POST", "/transfer/t1/send", ["transfer", "Transfer"]],
      ["PATCH", P + "/staff/u2", ["staff", "Staff"]],
      ["PUT", P + "/working-hours", ["settings", "Settings"]],
      ["POST", P + "/delivery-zones/z1", ["settings", "Settings"]],
      ["PATCH", P, ["settings", "Pharmacy profile"]],
      ["POST", P + "/expenses", ["records", "Records"]],
      ["POST", P + "/catalogue-copy/c1", ["records", "Records"]],
      ["POST", P + "/wholesale/invoices/i1/payment", ["wholesale", "Wholesale"]],
      ["POST", P + "/catalogue-copies", ["records", "Catalogue copy"]],
      ["DELETE", "/medicines/m1/images/img1", ["inventory", "Medicine photo"]],
      ["DELETE", P + "/gallery/ph1", ["settings", "Gallery photo"]],
      ["POST", P + "/supplier-complaints", ["records", "Supplier complaint"]],
      ["POST", P + "/deal-room/apply", ["records", "Deal room application"]],
      ["POST", P + "/reports/cash-reports", ["records", "Cash report"]],
      ["POST", P + "/medicine-requests", ["inventory", "New item request"]],
      ["POST", P + "/orders/o1/status", ["orders", "Order"]],
      ["GET", P + "/inventory", null],
      ["PATCH", P + "/notifications/n1", null],
      ["POST", P + "/chat/rooms", null],
      ["POST", "/chat/send", null],
      ["POST", P + "/rx-requests/r1/approve", null],
      ["POST", P + "/prescriptions", null],
      ["POST", P + "/messages", null],
      ["POST", P + "/support/tickets", null],
      ["POST", "/auth/login", null],
      ["POST", "/orders", null],
      ["PATCH", "/users/me", null],
    ];
    const got = await page.evaluate((list) => list.map(([method, path]) => {
      const rule = window.ZelnarDesktopSync.queueRule(method, path, {}, false);
      return rule && [rule.entityKind, rule.describe];
    }), cases);
    assert.deepEqual(got, cases.map((c) => c[2]));

    const other = await page.evaluate(() => {
      const S = window.ZelnarDesktopSync;
      const create = S.queueRule("POST", "/pharmacies/ph-1/grn", { supplier: "Shelys" }).optimistic();
      const own = S.queueRule("POST", "/pharmacies/ph-1/expenses", { id: "exp-mine", amount: 5 }).optimistic();
      const action = S.queueRule("POST", "/pharmacies/ph-1/grn/g1/verify", { note: "ok" }).optimistic();
      const update = S.queueRule("PATCH", "/pharmacies/ph-1/staff/u2", ["not", "an", "object"]).optimistic();
      return {
        create, own, action, update,
        form: S.queueRule("POST", "/pharmacies/ph-1/expenses", {}, true),
        files: ["/pharmacies/ph-1/photos", "/pharmacies/ph-1/gallery?x=1", "/pharmacies/ph-1/document-logo",
          "/medicines/m1/images", "/pharmacies/ph-1/inventory"].map((p) => S.fileRule(p)),
      };
    });
    assert.match(other.create.id, /^local-[0-9a-f-]{36}$/);
    assert.ok(!Number.isNaN(Date.parse(other.create.created_at)));
    assert.deepEqual({ ...other.create, id: 0, created_at: 0 }, { id: 0, created_at: 0, supplier: "Shelys", _optimistic: true });
    assert.equal(other.own.id, "exp-mine");
    assert.deepEqual(other.action, { ok: true, note: "ok", _optimistic: true });
    assert.deepEqual(other.update, { ok: true, _optimistic: true });
    assert.equal(other.form, null);
    assert.deepEqual(other.files, [
      { entityKind: "settings", describe: "Pharmacy photo" },
      { entityKind: "settings", describe: "Pharmacy photo" },
      { entityKind: "settings", describe: "Pharmacy photo" },
      { entityKind: "inventory", describe: "Medicine photo" },
      null,
    ]);
    await page.close();
  });

  await t.test("goods received and verified offline raise stock before either write syncs", async () => {
    const page = await offlinePageWithMirror(rig);
    const [note, verified] = await write(page, [
      ["post", P + "/grn", { supplier: "Shelys", items: [
        { id: "it-1", medicine_id: "m2", batch_number: "Z9", quantity_received: 5 },
        { medicine_id: "m3", batch_number: "N1", quantity_received: 7, unit_cost: 120, expiry_date: "2027-05-01" },
      ] }],
      ["post", P + "/grn/{last}/verify", {}],
    ]);
    assert.match(note.id, /^local-/);
    assert.deepEqual(verified, { ok: true, _optimistic: true });
    const kinds = await page.evaluate(async () => (await window.ZelnarQueue.list()).map((r) => [r.entityKind, r.describe, r.status]));
    assert.deepEqual(kinds, [["grn", "Goods received", "pending"], ["grn", "Goods received", "pending"]]);

    const notes = await read(page, P + "/grn");
    assert.deepEqual(notes.map((n) => [n.id, n.status, !!n._pending_sync]), [[note.id, "verified", true], ["grn-00000001", "posted", false]]);
    const batches = await read(page, P + "/inventory");
    assert.equal(batches.length, 3);
    const added = batches[0];
    assert.equal(byId(batches, "b2").quantity, 15);
    assert.match(added.id, /^local-/);
    assert.deepEqual(
      { medicine_id: added.medicine_id, quantity: added.quantity, batch_number: added.batch_number, buying_price: added.buying_price,
        expiry_date: added.expiry_date, storage_location: added.storage_location, medicine: added.medicine, pending: added._pending_sync },
      { medicine_id: "m3", quantity: 7, batch_number: "N1", buying_price: 120, expiry_date: "2027-05-01",
        storage_location: "In-store", medicine: MEDS.m3, pending: true }
    );
    const summary = await read(page, P + "/inventory/summary");
    assert.deepEqual(summary.map((e) => e.total_quantity), [3, 15, 7]);
    await page.close();
  });

  await t.test("stock changes: adjustment clamped at 0, a sale, a new batch, a stock take applied", async () => {
    const page = await offlinePageWithMirror(rig);
    const [, sale] = await write(page, [
      ["post", P + "/inventory/b1/adjust-stock", { delta: -5, reason: "damaged" }],
      ["post", P + "/pos/sales", { items: [{ inventory_id: "b2", quantity: 4 }], total: 4000 }],
      ["post", P + "/inventory", { medicine_id: "m1", quantity: 12, batch_number: "A2" }],
    ]);
    let batches = await read(page, P + "/inventory");
    assert.deepEqual(batches.map((b) => [b.medicine_id, b.quantity, b.batch_number]), [["m1", 12, "A2"], ["m1", 0, "A1"], ["m2", 6, "Z9"]]);
    assert.deepEqual(batches[0].medicine, MEDS.m1);
    let summary = await read(page, P + "/inventory/summary");
    // m1: 3 - 5 clamps at 0, then the new batch adds 12.
    assert.deepEqual(summary.map((e) => e.total_quantity), [12, 6, 0]);
    const sales = await read(page, P + "/pos/sales");
    assert.deepEqual([sales[0].id, sales[0].status, sales[0].total, sales.length], [sale.id, "completed", 4000, 4]);

    await write(page, [
      ["post", P + "/stocktake/st-00000001/submit", { counts: [{ item_id: "sti-0000001", counted_qty: 8 }] }],
      ["post", P + "/stocktake/st-00000001/apply", {}],
    ]);
    const take = await read(page, P + "/stocktake/st-00000001");
    assert.equal(take.status, "completed");
    assert.deepEqual(take.items.map((i) => [i.counted_qty, i.is_counted, i.variance]), [[8, true, -2], [2, true, undefined]]);
    assert.equal(byId(await read(page, P + "/stocktake"), "st-00000001").status, "completed");
    batches = await read(page, P + "/inventory");
    // The counts become the quantities: b2 counted 8 offline, b1 already counted 2 on the server.
    assert.deepEqual(batches.map((b) => [b.id === "b1" || b.id === "b2" ? b.id : "new", b.quantity]), [["new", 12], ["b1", 2], ["b2", 8]]);
    summary = await read(page, P + "/inventory/summary");
    // Summary moves by count - mirrored quantity: m1 by 2 - 3, m2 by 8 - 10.
    assert.deepEqual(summary.map((e) => e.total_quantity), [11, 4, 0]);
    await page.close();
  });

  await t.test("what the overlay keeps between reads follows later writes and mirror updates", async () => {
    const page = await offlinePageWithMirror(rig);
    const totals = async () => (await read(page, P + "/inventory/summary")).map((e) => e.total_quantity);
    await write(page, [
      ["post", P + "/stocktake/st-00000001/submit", { counts: [{ item_id: "sti-0000001", counted_qty: 8 }] }],
      ["post", P + "/stocktake/st-00000001/apply", {}],
    ]);
    // m1 moves by 2 - 3 and m2 by 8 - 10 against the mirrored batches.
    assert.deepEqual(await totals(), [2, 8, 0]);
    assert.deepEqual(await totals(), [2, 8, 0]);

    // Live reads store newer mirrored lists; the next overlay reads from them.
    const rewrite = (path, change) => page.evaluate(async ({ path, change }) => {
      const db = window.ZelnarDesktopDB;
      const key = db.cacheKeyFor(path, {});
      const list = JSON.parse((await db.cacheGet(key)).body);
      new Function("list", change)(list);
      await db.cachePut(key, JSON.stringify(list));
    }, { path, change });
    // Another list's write leaves what was kept as it was.
    await rewrite(P + "/expenses", "list.push({ id: 'e-new', amount: 1 });");
    assert.deepEqual(await totals(), [2, 8, 0]);
    // b2 now holds 12; the list this page stored is not read back over the bridge.
    const batchReads = () => page.evaluate((key) => window.__bridgeCalls
      .filter((c) => c.name === "cache_get" && c.args.key === key).length, "u-1|" + P + "/inventory");
    await rewrite(P + "/inventory", "list.find((b) => b.id === 'b2').quantity = 12;");
    const readsBefore = await batchReads();
    assert.deepEqual(await totals(), [2, 6, 0]);
    assert.equal(await batchReads(), readsBefore);
    // A renamed medicine in the summary names the batches added offline.
    await rewrite(P + "/inventory/summary", "list.find((e) => e.medicine_id === 'm3').medicine.brand_name = 'Cetrizin Kids';");

    // A write queued after a read shows in the next one.
    await write(page, [["post", P + "/inventory", { medicine_id: "m3", quantity: 4, batch_number: "C1" }]]);
    assert.deepEqual(await totals(), [2, 6, 4]);
    const added = (await read(page, P + "/inventory"))[0];
    assert.deepEqual([added.medicine_id, added.quantity, added.medicine], ["m3", 4, { ...MEDS.m3, brand_name: "Cetrizin Kids" }]);

    // A cleared mirror leaves the overlay nothing kept to read from: the applied stock take and
    // the medicine of the added batch are no longer known, so b2 keeps the quantity read.
    await page.evaluate(() => window.ZelnarDesktopDB.clearCache());
    const cleared = await page.evaluate((path) => window.ZelnarDesktopSync.applyPending(path,
      [{ id: "b2", medicine_id: "m2", batch_number: "Z9", quantity: 10 }]), P + "/inventory");
    assert.deepEqual(cleared.map((b) => [b.id === "b2" ? "b2" : "new", b.quantity, b.medicine || null]),
      [["new", 4, null], ["b2", 10, null]]);
    await page.close();
  });

  await t.test("a page carries a stock list it read from the mirror over the bridge once", async () => {
    // The mirror was filled by another page: nothing of it is known here yet.
    const page = await rig.desktopPage(signedIn("u-1"));
    rig.api.down(true);
    await page.evaluate((entries) => {
      for (const [path, body] of entries) {
        window.__fakeStore.cache.set("u-1|" + path, { body: JSON.stringify(body), cached_at: "2026-01-01T00:00:00Z" });
      }
    }, Object.entries(MIRRORED));
    await write(page, [
      ["post", P + "/inventory/b1/adjust-stock", { delta: -1, reason: "damaged" }],
      ["post", P + "/inventory", { medicine_id: "m3", quantity: 4, batch_number: "C1" }],
    ]);
    const reads = (path) => page.evaluate((key) => window.__bridgeCalls
      .filter((c) => c.name === "cache_get" && c.args.key === key).length, "u-1|" + path);
    // The new batch is named from the stock lists, which the overlay looks up: the batches list
    // the read itself brought is not carried again.
    const batches = await read(page, P + "/inventory");
    assert.deepEqual(batches.map((b) => [b.medicine_id, b.quantity, b.medicine.brand_name]),
      [["m3", 4, "Cetrizin"], ["m1", 2, "Amoxil"], ["m2", 10, "Zinkid"]]);
    assert.equal(await reads(P + "/inventory"), 1);
    assert.deepEqual((await read(page, P + "/inventory/summary")).map((e) => e.total_quantity), [2, 10, 4]);
    assert.equal(await reads(P + "/inventory"), 1);
    await page.close();
  });

  await t.test("transfers, pharmacy profile, generic edits and never-queued writes", async () => {
    const page = await offlinePageWithMirror(rig);
    await write(page, [
      ["post", "/transfer/tr-00000001/send", {}],
      ["post", P + "/transfer/tr-00000002/cancel", {}],
      ["post", P + "/transfer/direct", { to_pharmacy_id: "ph-2", items: [] }],
      ["patch", P, { name: "Uhuru Pharmacy Ltd", phone: "0755" }],
      ["patch", P + "/suppliers/5a1e-0000002", { name: "Laborex Tz" }],
      ["delete", P + "/expenses/e0000001-aa"],
    ]);
    const transfers = await read(page, P + "/transfer", { direction: "outgoing" });
    assert.deepEqual(transfers.map((x) => [x.status, !!x._pending_sync]), [["draft", true], ["sent", true], ["cancelled", true]]);
    assert.equal(transfers[0].to_pharmacy_id, "ph-2");
    assert.deepEqual(await read(page, P), { id: "ph-1", name: "Uhuru Pharmacy Ltd", phone: "0755", _pending_sync: true });
    const mine = await read(page, "/pharmacies/mine");
    assert.deepEqual(mine.map((x) => x.name), ["Uhuru Pharmacy Ltd", "Other"]);
    assert.deepEqual((await read(page, P + "/suppliers")).map((x) => x.name), ["Shelys", "Laborex Tz"]);
    assert.deepEqual((await read(page, P + "/expenses")).map((x) => x.id), ["e0000002-bb"]);

    const refused = await page.evaluate(async () => {
      const tries = [
        () => window.Zelnar.patch("/pharmacies/ph-1/notifications/n1", { read: true }),
        () => window.Zelnar.post("/pharmacies/ph-1/chat/rooms/r1/messages", { text: "hi" }),
        () => window.Zelnar.post("/chat/rooms", { name: "x" }),
      ];
      const out = [];
      for (const attempt of tries) out.push(await attempt().then(() => "answered", (e) => e.message));
      return { out, queued: (await window.ZelnarQueue.list()).length };
    });
    assert.deepEqual(refused.out, Array(3).fill("Could not reach the server. Please try again."));
    assert.equal(refused.queued, 6);
    await page.close();
  });

  await t.test("rows the overlay adds or merges are the page's own, never the queue's records", async () => {
    const page = await offlinePageWithMirror(rig);
    await write(page, [
      ["post", P + "/pos/sales", { items: [{ inventory_id: "b2", quantity: 1 }], total: 900 }],
      ["patch", P + "/suppliers/5a1e-0000001", { contacts: [{ name: "Asha" }] }],
      ["patch", P, { hours: { open: "08:00" } }],
      ["post", P + "/grn", { items: [{ id: "local-ln-7", medicine_id: "m3", batch_number: "N2", quantity_received: 4 }] }],
      ["post", P + "/grn/{last}/verify", {}],
    ]);
    // Each case reads a list or object, then changes a nested value the overlay put there; the
    // change must be possible and must not reach the next read of the same path.
    const cases = [
      [P + "/pos/sales", (d) => d[0].items[0]],
      [P + "/suppliers", (d) => d.find((x) => x.id === "5a1e-0000001").contacts[0]],
      [P, (d) => d.hours],
      [P + "/inventory", (d) => d[0].medicine],
    ];
    for (const [path, pick] of cases) {
      const got = await page.evaluate(async ([p, pickSource]) => {
        const nested = (data) => new Function("d", "return (" + pickSource + ")(d)")(data);
        const first = nested(await window.Zelnar.get(p));
        const frozen = Object.isFrozen(first);
        first.changed = true;
        return { frozen, again: nested(await window.Zelnar.get(p)).changed };
      }, [path, pick.toString()]);
      assert.deepEqual(got, { frozen: false, again: undefined }, path);
    }
    // A batch received offline from a placeholder line carries the queue's batch placeholder.
    const batches = await read(page, P + "/inventory");
    assert.equal(batches[0].id, "local-batch-ln-7");
    await page.close();
  });

  await t.test("local answers from the mirror", async () => {
    const page = await offlinePageWithMirror(rig);
    const got = await page.evaluate(async () => {
      const Z = window.Zelnar;
      const names = (list) => list.map((m) => m.brand_name);
      return {
        amox: names(await Z.get("/medicines", { q: "AMOX" })),
        // A page changing an answer never changes the next one.
        afterChange: await (async () => {
          (await Z.get("/medicines", { q: "amox" }))[0].brand_name = "changed";
          return names(await Z.get("/medicines", { q: "amox" }));
        })(),
        strength: names(await Z.get("/medicines", { q: "mg", limit: 2 })),
        generic: names(await Z.get("/medicines", { q: "cetiri" })),
        none: await Z.get("/medicines", { q: "paracetamol" }),
        phone: (await Z.get("/pharmacies/ph-1/pos/customers", { phone: "0754-111-222" })).id,
        wholesalePhone: (await Z.get("/pharmacies/ph-1/wholesale/customers/lookup", { phone: "255713999888" })).id,
        unknownPhone: await Z.get("/pharmacies/ph-1/pos/customers", { phone: "0700000000" }),
        feb: (await Z.get("/pharmacies/ph-1/pos/sales", { date_from: "2026-02-01", date_to: "2026-02-28" })).map((s) => s.id),
        upTo: (await Z.get("/pharmacies/ph-1/pos/sales", { date_to: "2026-01-31" })).map((s) => s.id),
      };
    });
    assert.deepEqual(got, {
      amox: ["Amoxil"],
      afterChange: ["Amoxil"],
      strength: ["Amoxil", "Zinkid"],
      generic: ["Cetrizin"],
      none: [],
      phone: "wc-1",
      wholesalePhone: "wc-2",
      unknownPhone: null,
      feb: ["s2", "s3"],
      upTo: ["s1"],
    });
    await page.close();
  });
});
