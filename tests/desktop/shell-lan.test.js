"use strict";
// Two real zelnar-pro windows with separate data directories share work over the Pharmacy
// Server on a loopback port while the backend is unreachable: a client's sale reaches the
// backend exactly once through the host, as the client's user; a peer's pending sale lowers
// the other computer's sale stock once; a client whose host is off forwards later, oldest first;
// a wrong pairing key leaves the previous role; a record that no page may queue is refused by the
// host with its reason shown on the client. The backend is the development backend behind a
// relay that the test switches off.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { invokeShell, skipReason } = require("../support/shell");
const { freePort, sleep } = require("../support/webdriver");
const { backendBinary, startBackend } = require("../support/backend");
const { startSwitchableProxy } = require("./support/switchable-proxy");
const { startSignedInShell, openPage, until } = require("./support/desktop-page");

const CONNECT_MESSAGE =
  "Could not connect. Check the address and the pairing key, and that the Pharmacy Server is running.";

const skip = skipReason() || (backendBinary() ? false : "the development backend is not built");

// A window signed in through the sign-in call, as a person at that computer would be.
async function signedInWindow(relay, phone, password) {
  const desktop = await startSignedInShell(relay.origin, {});
  await openPage(desktop, "login.html");
  const user = await desktop.driver.run((ph, pw) => window.Zelnar.login(ph, pw), phone, password);
  const pid = await desktop.driver.run(() => window.Zelnar.ensurePharmacyId());
  await openPage(desktop, "index.html");
  return { desktop, user, pid };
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

// The shell answers the LAN commands only once they are in its command table.
async function lanCommandsMissing() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-lan-probe-"));
  try {
    const answer = await invokeShell(["--data-dir", dir, "invoke", "lan_host_status"]);
    return /not found/.test(answer.stderr);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test("two computers and the Pharmacy Server", { skip, timeout: 900000 }, async (t) => {
  if (await lanCommandsMissing()) {
    t.skip("this zelnar-pro has no LAN commands in its command table");
    return;
  }
  const backend = await startBackend();
  t.after(() => backend.stop());
  const relay = await startSwitchableProxy(backend.port);
  t.after(() => relay.close());
  const ownerSide = await signedInWindow(relay, backend.demo.owner, backend.password);
  const host = ownerSide.desktop;
  t.after(() => host.stop());
  const cashierSide = await signedInWindow(relay, backend.demo.cashier, backend.password);
  const client = cashierSide.desktop;
  t.after(() => client.stop());
  const pid = ownerSide.pid;
  assert.equal(cashierSide.pid, pid);
  const P = "/pharmacies/" + pid;
  const port = await freePort();
  const session = await backend.signIn("owner");
  const salesNow = async () => (await backend.api("GET", P + "/pos/sales?limit=500", undefined, session.access_token)).body;

  await t.test("only the owner starts the Pharmacy Server; a wrong key keeps the old role", async () => {
    assert.equal(
      await failureOf(client, (p) => window.ZelnarLan.startHost(p, "Till 2"), port),
      "Sign in as the pharmacy owner on this computer to make it the Pharmacy Server."
    );
    const status = await host.driver.run((p) => window.ZelnarLan.startHost(p, "Front desk"), port);
    assert.deepEqual([status.running, status.port], [true, port]);
    const key = await host.driver.run(() => window.ZelnarLan.cfg().key);
    assert.match(key, /^[1-9]\d{7}$/);

    const found = { host: "127.0.0.1", port, name: "Front desk", pharmacy_id: pid };
    assert.equal(await failureOf(client, (f) => window.ZelnarLan.connect(f, "11111111"), found), CONNECT_MESSAGE);
    assert.deepEqual(await client.driver.run(() => [window.ZelnarLan.cfg().mode, window.ZelnarLan.isClient()]), ["off", false]);
    assert.equal(await client.driver.run((f, k) => window.ZelnarLan.connect(f, " " + k + " "), found, key), true);
    assert.deepEqual(
      await client.driver.run(() => [window.ZelnarLan.isClient(), window.ZelnarLan.cfg().hostBase]),
      [true, "http://127.0.0.1:" + port]
    );
  });

  await t.test("a client's sale goes through the host to the backend once, as the client's user", async () => {
    const batches = (await backend.api("GET", P + "/inventory", undefined, session.access_token)).body;
    const batch = batches.find((b) => b.quantity >= 50 && (!b.expiry_date || b.expiry_date > "2027"));
    const other = batches.find((b) => b.id !== batch.id);
    await host.driver.run((p, a, b) => window.ZelnarDesktopDB.savePosInventory(p, [
      { inventory_id: a, medicine_id: "m1", brand_name: "First", quantity: 10 },
      { inventory_id: b, medicine_id: "m2", brand_name: "Second", quantity: 5 },
    ]), pid, batch.id, other.id);
    const salesBefore = new Set((await salesNow()).map((s) => s.id));
    relay.setUp(false);
    const sale = await client.driver.run((p, id) => window.Zelnar.post(p + "/pos/sales",
      { payment_method: "cash", items: [{ inventory_id: id, quantity: 2 }] }), P, batch.id);
    assert.match(sale.id, /^local-/);
    assert.equal(await client.driver.run(async () => (await window.ZelnarQueue.list()).length), 0, "handed to the host");

    // The host's tick marks the row imported and takes it into its own queue.
    const imported = await until(host, async () => {
      const mine = await window.ZelnarQueue.list();
      return mine.length === 1 ? mine[0] : null;
    }, "the host's import");
    assert.equal(imported.actorUserId, cashierSide.user.id);
    assert.equal(imported.entityKind, "pos");
    const rows = await sharedRows(client);
    assert.deepEqual(rows.map((r) => [r.idem, r.status]), [[imported.idempotencyKey, "imported"]]);

    // The peer's pending sale lowers the host's own sale stock, once.
    await until(host, async (p, id) => {
      const stock = await window.ZelnarDesktopDB.listPosInventory(p);
      return stock.find((r) => r.inventory_id === id).quantity === 8;
    }, "the peer sale on the host's stock", 60000, pid, batch.id);
    await sleep(11000);
    const stock = await host.driver.run((p) => window.ZelnarDesktopDB.listPosInventory(p), pid);
    assert.deepEqual(stock.map((r) => r.quantity), [8, 5]);

    // The backend returns: the host sends it with the record's key, as the client's user.
    relay.setUp(true);
    await host.driver.run(() => window.ZelnarQueue.flush());
    await until(host, async () => (await window.ZelnarQueue.list())[0].status === "synced", "the sale to sync", 60000);
    await host.driver.run(() => window.ZelnarQueue.flush());
    // Newest first, so the sales made since are at the top of the list.
    const fresh = (await salesNow()).filter((s) => !salesBefore.has(s.id));
    assert.equal(fresh.length, 1, "recorded exactly once");
    assert.deepEqual(fresh[0].items.map((i) => [i.inventory_id, i.quantity]), [[batch.id, 2]]);
    assert.equal(fresh[0].cashier_id, cashierSide.user.id);
    await until(client, async () => {
      const c = window.ZelnarLan.cfg();
      const text = await window.__SHELL_BRIDGE__.invoke("lan_call",
        { base: c.hostBase, key: c.key, method: "GET", path: "/lan/queue?after=0", body: null });
      return JSON.parse(text)[0].status === "synced";
    }, "the shared row marked synced");
  });

  await t.test("a record that no page may queue is refused by the host, with the reason on the client", async () => {
    const cashierId = cashierSide.user.id;
    const permissionsPath = P + "/staff/" + cashierId + "/permissions";
    const permissionsNow = async () => (await backend.api("GET", permissionsPath, undefined, session.access_token)).body;
    const before = await permissionsNow();
    // Handed in directly, as a tampered computer would: every right for the cashier, as the cashier.
    const hostile = [permissionsPath, P + "/inventory/../staff/" + cashierId + "/permissions"];
    const idems = [];
    for (const where of hostile) {
      idems.push(await client.driver.run(async (p, actor) => {
        const c = window.ZelnarLan.cfg();
        const idem = crypto.randomUUID();
        const rec = {
          idempotencyKey: idem, method: "PUT", path: p, actorUserId: actor, status: "pending",
          body: { permissions: ["pos_sales", "inventory_edit", "financial_management", "financial_reports"] },
          entityKind: "staff", describe: "Staff", createdAt: new Date().toISOString(),
        };
        await window.__SHELL_BRIDGE__.invoke("lan_call", {
          base: c.hostBase, key: c.key, method: "POST", path: "/lan/queue",
          body: JSON.stringify({ idem, origin: c.clientId, status: "pending", rec }),
        });
        return idem;
      }, where, cashierId));
    }
    const refusedRows = await until(client, async (keys) => {
      const c = window.ZelnarLan.cfg();
      const rows = JSON.parse(await window.__SHELL_BRIDGE__.invoke("lan_call",
        { base: c.hostBase, key: c.key, method: "GET", path: "/lan/queue?after=0", body: null }));
      const mine = rows.filter((r) => keys.includes(r.idem));
      return mine.every((r) => r.status === "failed") ? mine : null;
    }, "the host's refusal", 60000, idems);
    for (const row of refusedRows) {
      assert.equal(row.error, "The Pharmacy Server refused PUT " + row.rec.path +
        ": only changes that can wait for the internet are passed on.");
    }
    const shown = await until(client, () => {
      const chip = document.getElementById("zelnarSyncChip");
      return chip && chip.textContent.includes("2 changes refused by Zelnar") ? chip.textContent : null;
    }, "the reason on the client", 60000);
    assert.ok(shown.includes("2 changes refused by Zelnar: " + refusedRows[refusedRows.length - 1].error), shown);

    const hostKeys = await host.driver.run(async () => (await window.ZelnarQueue.list()).map((r) => r.idempotencyKey));
    assert.deepEqual(idems.filter((k) => hostKeys.includes(k)), [], "nothing taken into the host's queue");
    assert.deepEqual(await permissionsNow(), before);
  });

  await t.test("a write the host passes on is done with its author's rights: refused when they lack them", async () => {
    const cashierId = cashierSide.user.id;
    const invoicesNow = async () => (await backend.api("GET", P + "/wholesale/invoices", undefined, session.access_token)).body;
    const before = await invoicesNow();
    const [customer] = (await backend.api("GET", P + "/wholesale/customers", undefined, session.access_token)).body;
    // A wholesale invoice may wait for the internet, but only a member with financial rights
    // may issue one, and the cashier has none: the owner's computer sends it as the cashier's.
    const idem = await client.driver.run(async (p, actor, customerId) => {
      const c = window.ZelnarLan.cfg();
      const idem = crypto.randomUUID();
      const rec = {
        idempotencyKey: idem, method: "POST", path: p + "/wholesale/invoices", actorUserId: actor,
        status: "pending", entityKind: "wholesale", describe: "Invoice", createdAt: new Date().toISOString(),
        body: { customer_id: customerId, items: [{ description: "Amoxicillin 500mg", quantity: 1, unit_price: 1000 }] },
      };
      await window.__SHELL_BRIDGE__.invoke("lan_call", {
        base: c.hostBase, key: c.key, method: "POST", path: "/lan/queue",
        body: JSON.stringify({ idem, origin: c.clientId, status: "pending", rec }),
      });
      return idem;
    }, P, cashierId, customer.id);
    const row = await until(client, async (key) => {
      const c = window.ZelnarLan.cfg();
      const rows = JSON.parse(await window.__SHELL_BRIDGE__.invoke("lan_call",
        { base: c.hostBase, key: c.key, method: "GET", path: "/lan/queue?after=0", body: null }));
      const mine = rows.find((r) => r.idem === key);
      return mine && mine.status === "failed" ? mine : null;
    }, "the backend's refusal of the cashier's invoice", 60000, idem);
    assert.match(row.error, /^Acting member: /);
    assert.deepEqual(await invoicesNow(), before);
  });

  await t.test("with the host off a client queues locally and forwards oldest first later", async () => {
    const before = (await sharedRows(client)).length;
    await host.driver.run(() => window.__SHELL_BRIDGE__.invoke("lan_host_stop", {}));
    relay.setUp(false);
    for (const note of ["first", "second", "third"]) {
      await client.driver.run((p, n) => window.Zelnar.post(p + "/expenses", { amount: 100, note: n }), P, note);
    }
    const waiting = await client.driver.run(async () => (await window.ZelnarQueue.list()).map((r) => [r.body.note, r.status]));
    assert.deepEqual(waiting, [["first", "pending"], ["second", "pending"], ["third", "pending"]]);

    await host.driver.run(() => {
      const c = window.ZelnarLan.cfg();
      return window.__SHELL_BRIDGE__.invoke("lan_host_start",
        { port: c.port, key: c.key, name: c.hostName, pharmacyId: localStorage.getItem("zelnar_pharmacy_id") });
    });
    await until(client, async () => (await window.ZelnarQueue.list()).length === 0, "the client to forward", 60000);
    const rows = (await sharedRows(client)).slice(before);
    assert.deepEqual(rows.map((r) => r.rec.body.note), ["first", "second", "third"]);
    assert.ok(rows.every((r) => r.origin === rows[0].origin && /^pc-[0-9a-f]{1,8}$/.test(r.origin)));
  });
});
