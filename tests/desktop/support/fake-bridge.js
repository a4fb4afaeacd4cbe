"use strict";
// An in-page stand-in for the shell's command bridge, for tests of the page-side desktop
// modules' own logic in Chromium: the store commands keep their rows in memory with the same
// answers as the native commands, and "lan_call" reaches in-page LAN hosts (window.__fakeLan)
// that keep a shared queue the way the Pharmacy Server does. Every call is recorded in
// window.__bridgeCalls. The real shell is exercised by the end-to-end tests.

// Runs inside the page (serialised with Function.prototype.toString), before any page script.
function installFakeBridge() {
  const calls = [];
  const cache = new Map();
  const images = new Map();
  const auth = new Map();
  const snapshots = new Map();
  const stock = new Map();
  const receipts = new Map();
  let tick = 0;
  // Strictly increasing whole-second stamps, so "newest" is well defined within one test.
  const stamp = () => new Date(Date.UTC(2026, 0, 1) + 1000 * tick++).toISOString().slice(0, 19) + "Z";
  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const newest = (prefix) => {
    let best = null;
    for (const [key, row] of cache) {
      if (key.startsWith(prefix) && (!best || row.cached_at > best.cached_at)) best = row;
    }
    return best;
  };

  const lan = { hosts: {}, hostStatus: { running: false, port: 0, address: null }, found: [] };
  window.__fakeLan = lan;
  // A fake Pharmacy Server reachable at `base` with the given pairing key.
  lan.addHost = (base, opts) => {
    lan.hosts[base] = Object.assign(
      { key: "12345678", name: "Front desk", pharmacy_id: "", up: true, rows: [], cache: {}, images: {}, requests: [] },
      opts || {}
    );
    return lan.hosts[base];
  };

  function lanRoute(host, method, path, body) {
    const [route, queryText] = path.split("?");
    const query = new URLSearchParams(queryText || "");
    host.requests.push(method + " " + path);
    if (method === "GET" && route === "/lan/ping") {
      return { app: "zelnar-pro", name: host.name, ok: true, pharmacy_id: host.pharmacy_id };
    }
    if (method === "GET" && route === "/lan/queue") {
      const after = Number(query.get("after")) || 0;
      const status = query.get("status");
      return host.rows.filter((r) => r.seq > after && (status === null || r.status === status)).map(clone);
    }
    if (method === "POST" && route === "/lan/queue") {
      const input = JSON.parse(body);
      const existing = host.rows.find((r) => r.idem === input.idem);
      if (existing) return { duplicate: true, seq: existing.seq };
      const row = { error: null, idem: input.idem, origin: input.origin || "", rec: input.rec,
        seq: host.rows.length + 1, status: input.status || "pending" };
      host.rows.push(row);
      return { duplicate: false, seq: row.seq };
    }
    if (method === "POST" && route === "/lan/queue/mark") {
      const input = JSON.parse(body);
      const row = host.rows.find((r) => r.idem === input.idem);
      if (row) Object.assign(row, { status: input.status, error: input.error || null });
      return { updated: row ? 1 : 0 };
    }
    if (method === "GET" && route === "/lan/cache") {
      const row = host.cache[query.get("key")];
      if (!row) throw "404:" + JSON.stringify({ error: "not cached" });
      return row;
    }
    if (method === "GET" && route === "/lan/cache-like") {
      const prefix = query.get("prefix");
      const keys = Object.keys(host.cache).filter((k) => k.startsWith(prefix));
      if (!keys.length) throw "404:" + JSON.stringify({ error: "not cached" });
      return keys.map((k) => host.cache[k]).sort((a, b) => (a.cached_at < b.cached_at ? 1 : -1))[0];
    }
    if (method === "GET" && route === "/lan/image") {
      if (!host.images[query.get("url")]) throw "404:" + JSON.stringify({ error: "not cached" });
      return { data_url: host.images[query.get("url")] };
    }
    throw "404:" + JSON.stringify({ error: "unknown route" });
  }

  function lanCall(a) {
    const host = lan.hosts[String(a.base).replace(/\/+$/, "")];
    if (!host || !host.up) throw "unreachable:Couldn't connect to server";
    if (a.key !== host.key) throw "401:" + JSON.stringify({ error: "wrong or missing pairing key" });
    return JSON.stringify(lanRoute(host, a.method, a.path, a.body));
  }

  const commands = {
    cache_put: (a) => void cache.set(a.key, { body: a.body, cached_at: stamp() }),
    cache_get: (a) => clone(cache.get(a.key)),
    cache_get_like: (a) => clone(newest(a.prefix)),
    cache_last_synced: (a) => (newest(a.prefix) || {}).cached_at || null,
    cache_prune: () => null,
    cache_clear: () => void cache.clear(),
    image_put: (a) => void images.set(a.url, a.dataUrl),
    image_get: (a) => images.get(a.url) || null,
    image_has: (a) => images.has(a.url),
    auth_save: (a) => void auth.set(a.identifier,
      { salt: a.salt, hash: a.hash, iterations: a.iterations, auth_json: a.authJson }),
    auth_get: (a) => clone(auth.get(a.identifier)),
    get_dashboard_snapshot: (a) => clone(snapshots.get(a.pharmacyId)),
    save_dashboard_snapshot: (a) => void snapshots.set(a.pharmacyId, {
      kpis_json: a.kpisJson, top_products_json: a.topProductsJson,
      orders_by_status_json: a.ordersByStatusJson, satisfaction_json: a.satisfactionJson,
      cached_at: stamp() }),
    save_pos_inventory: (a) => void stock.set(a.pharmacyId, clone(a.items)),
    list_pos_inventory: (a) => clone(stock.get(a.pharmacyId) || []),
    search_pos_inventory: (a) => clone((stock.get(a.pharmacyId) || []).filter((r) =>
      r.brand_name.toLowerCase().includes(String(a.query).toLowerCase()))),
    apply_local_sale_to_pos_inventory: (a) => {
      for (const line of a.items) {
        const row = (stock.get(a.pharmacyId) || []).find((r) => r.inventory_id === line.inventory_id);
        if (row) row.quantity = Math.max(0, row.quantity - line.quantity);
      }
    },
    upsert_local_pos_batch: (a) => {
      const rows = stock.get(a.pharmacyId) || [];
      stock.set(a.pharmacyId, rows.filter((r) => r.inventory_id !== a.item.inventory_id).concat([a.item]));
    },
    save_receipt: (a) => void receipts.set(a.id, { id: a.id, pharmacy_id: a.pharmacyId,
      sale_id: a.saleId === undefined ? null : a.saleId, payload_json: a.payloadJson, created_at: stamp() }),
    get_receipt: (a) => clone(receipts.get(a.id)),
    list_receipts: (a) => clone([...receipts.values()].filter((r) => r.pharmacy_id === a.pharmacyId)),
    lan_call: lanCall,
    lan_host_start: (a) => {
      if (lan.portTaken === a.port) throw "port " + a.port + " is not available: Address already in use";
      lan.started = clone(a);
      lan.hostStatus = { running: true, port: a.port, address: "127.0.0.1" };
      return clone(lan.hostStatus);
    },
    lan_host_stop: () => void (lan.hostStatus = { running: false, port: 0, address: null }),
    lan_host_status: () => clone(lan.hostStatus),
    lan_discover: () => clone(lan.found),
  };

  window.__bridgeCalls = calls;
  window.__fakeStore = { cache, images, auth, snapshots, stock, receipts };
  // Delay (ms) before a command answers, per command name: lets tests overlap calls.
  window.__bridgeDelay = {};
  window.__SHELL_BRIDGE__ = {
    invoke(name, args) {
      calls.push({ name, args: clone(args) });
      const delay = window.__bridgeDelay[name] || 0;
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          const command = commands[name];
          if (!command) return reject("Command " + name + " not found");
          try {
            const answer = command(clone(args || {}));
            resolve(answer === undefined ? null : answer);
          } catch (err) {
            reject(typeof err === "string" ? err : String(err));
          }
        }, delay);
      });
    },
  };
}

module.exports = { installFakeBridge };
