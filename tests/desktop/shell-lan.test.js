"use strict";
// Two real zelnar-pro windows with separate data directories share work over the Pharmacy
// Server on a loopback port while the backend is unreachable: a client's sale reaches the
// backend exactly once through the host, as the client's user; a peer's pending sale lowers
// the other computer's sale stock once; a client whose host is off forwards later, oldest first;
// a wrong pairing key leaves the previous role. The backend is the loopback API of the harness,
// which records what reaches it (the development backend does not serve these routes yet).
const test = require("node:test");
const assert = require("node:assert/strict");
const { skipReason } = require("../support/shell");
const { freePort, sleep } = require("../support/webdriver");
const { startFakeApi, signedIn } = require("./support/harness");
const { startSignedInShell, until } = require("./support/desktop-page");

const CONNECT_MESSAGE =
  "Could not connect. Check the address and the pairing key, and that the Pharmacy Server is running.";

function cashier() {
  return signedIn("u-cashier", {
    zelnar_membership: JSON.stringify({ pharmacy_id: "ph-1", is_owner: false, staff_role: "cashier", permissions: [] }),
  });
}

async function failureOf(desktop, fn, ...args) {
  try {
    await desktop.driver.run(fn, ...args);
    return null;
  } catch (err) {
    // The driver prefixes the page's error text with the request it answered.
    return err.message.replace(/^POST \S+: /, "").trim();
  }
}

// The host's shared-queue rows, read through the client's own link.
function sharedRows(client) {
  return client.driver.run(async () => {
    const c = window.ZelnarLan.cfg();
    const text = await window.__SHELL_BRIDGE__.invoke("lan_call", {
      base: c.hostBase, key: c.key, method: "GET", path: "/lan/queue?after=0", body: null,
    });
    return JSON.parse(text);
  });
}

test("two computers and the Pharmacy Server", { skip: skipReason() || false, timeout: 600000 }, async (t) => {
  const api = await startFakeApi();
  t.after(() => api.close());
  api.set("GET /pharmacies/ph-1/me", (req) => ({
    status: 200,
    body: { is_owner: req.headers.authorization === "Bearer token-u-owner", permissions: [] },
  }));
  let saleNumber = 0;
  api.set("POST /pharmacies/ph-1/pos/sales", () => ({ status: 201, body: { id: "sale-" + ++saleNumber } }));
  api.set("POST /pharmacies/ph-1/expenses", () => ({ status: 201, body: { id: "exp-" + Date.now() } }));

  const host = await startSignedInShell(api.origin, signedIn("u-owner"));
  t.after(() => host.stop());
  const client = await startSignedInShell(api.origin, cashier());
  t.after(() => client.stop());
  const port = await freePort();

  await t.test("only the owner starts the Pharmacy Server; a wrong key keeps the old role", async () => {
    assert.equal(
      await failureOf(client, (p) => window.ZelnarLan.startHost(p, "Till 2"), port),
      "Sign in as the pharmacy owner on this computer to make it the Pharmacy Server."
    );
    const status = await host.driver.run((p) => window.ZelnarLan.startHost(p, "Front desk"), port);
    assert.deepEqual([status.running, status.port], [true, port]);
    const key = await host.driver.run(() => window.ZelnarLan.cfg().key);
    assert.match(key, /^[1-9]\d{7}$/);

    const found = { host: "127.0.0.1", port, name: "Front desk", pharmacy_id: "ph-1" };
    assert.equal(await failureOf(client, (f) => window.ZelnarLan.connect(f, "11111111"), found), CONNECT_MESSAGE);
    assert.deepEqual(await client.driver.run(() => [window.ZelnarLan.cfg().mode, window.ZelnarLan.isClient()]), ["off", false]);
    assert.equal(await client.driver.run((f, k) => window.ZelnarLan.connect(f, " " + k + " "), found, key), true);
    assert.deepEqual(
      await client.driver.run(() => [window.ZelnarLan.isClient(), window.ZelnarLan.cfg().hostBase]),
      [true, "http://127.0.0.1:" + port]
    );
  });

  await t.test("a client's sale goes through the host to the backend once, as the client's user", async () => {
    await host.driver.run(() => window.ZelnarDesktopDB.savePosInventory("ph-1", [
      { inventory_id: "b1", medicine_id: "m1", brand_name: "Amoxil", quantity: 10 },
      { inventory_id: "b2", medicine_id: "m2", brand_name: "Zinkid", quantity: 5 },
    ]));
    api.down(true);
    const sale = await client.driver.run(() => window.Zelnar.post("/pharmacies/ph-1/pos/sales",
      { items: [{ inventory_id: "b1", quantity: 2 }], total: 2000 }));
    assert.match(sale.id, /^local-/);
    assert.equal(await client.driver.run(async () => (await window.ZelnarQueue.list()).length), 0, "handed to the host");

    // The host's tick marks the row imported and takes it into its own queue.
    const imported = await until(host, async () => {
      const mine = await window.ZelnarQueue.list();
      return mine.length === 1 ? mine[0] : null;
    }, "the host's import");
    assert.equal(imported.actorUserId, "u-cashier");
    assert.equal(imported.entityKind, "pos");
    const rows = await sharedRows(client);
    assert.deepEqual(rows.map((r) => [r.idem, r.status]), [[imported.idempotencyKey, "imported"]]);

    // The peer's pending sale lowers the host's own sale stock, once.
    await until(host, async () => {
      const stock = await window.ZelnarDesktopDB.listPosInventory("ph-1");
      return stock.find((r) => r.inventory_id === "b1").quantity === 8;
    }, "the peer sale on the host's stock");
    await sleep(11000);
    const stock = await host.driver.run(() => window.ZelnarDesktopDB.listPosInventory("ph-1"));
    assert.deepEqual(stock.map((r) => [r.inventory_id, r.quantity]), [["b1", 8], ["b2", 5]]);

    // The backend returns: the host sends it with the record's key and the client's user.
    api.down(false);
    await host.driver.run(() => window.ZelnarQueue.flush());
    await until(host, async () => (await window.ZelnarQueue.list())[0].status === "synced", "the sale to sync");
    await host.driver.run(() => window.ZelnarQueue.flush());
    const posted = api.requests.filter((r) => r.method === "POST" && r.path === "/pharmacies/ph-1/pos/sales");
    assert.equal(posted.length, 1);
    assert.equal(posted[0].headers["idempotency-key"], imported.idempotencyKey);
    assert.equal(posted[0].headers["x-acting-user-id"], "u-cashier");
    assert.equal(posted[0].headers.authorization, "Bearer token-u-owner");
    assert.deepEqual(JSON.parse(posted[0].body).items, [{ inventory_id: "b1", quantity: 2 }]);
    await until(client, async () => {
      const c = window.ZelnarLan.cfg();
      const text = await window.__SHELL_BRIDGE__.invoke("lan_call",
        { base: c.hostBase, key: c.key, method: "GET", path: "/lan/queue?after=0", body: null });
      return JSON.parse(text)[0].status === "synced";
    }, "the shared row marked synced");
  });

  await t.test("with the host off a client queues locally and forwards oldest first later", async () => {
    const before = (await sharedRows(client)).length;
    await host.driver.run(() => window.__SHELL_BRIDGE__.invoke("lan_host_stop", {}));
    api.down(true);
    for (const note of ["first", "second", "third"]) {
      await client.driver.run((n) => window.Zelnar.post("/pharmacies/ph-1/expenses", { amount: 100, note: n }), note);
    }
    const waiting = await client.driver.run(async () => (await window.ZelnarQueue.list()).map((r) => [r.body.note, r.status]));
    assert.deepEqual(waiting, [["first", "pending"], ["second", "pending"], ["third", "pending"]]);

    await host.driver.run(() => {
      const c = window.ZelnarLan.cfg();
      return window.__SHELL_BRIDGE__.invoke("lan_host_start",
        { port: c.port, key: c.key, name: c.hostName, pharmacyId: "ph-1" });
    });
    await until(client, async () => (await window.ZelnarQueue.list()).length === 0, "the client to forward", 60000);
    const rows = (await sharedRows(client)).slice(before);
    assert.deepEqual(rows.map((r) => r.rec.body.note), ["first", "second", "third"]);
    assert.ok(rows.every((r) => r.origin === rows[0].origin && /^pc-[0-9a-f]{1,8}$/.test(r.origin)));
  });
});
