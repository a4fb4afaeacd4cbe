"use strict";
// Opens pages that run the real API client, the real offline write queue and the desktop
// modules in Chromium, against a small loopback API whose answers each test sets and which can
// be taken down (every request then gets no HTTP answer, as with no network).
const http = require("node:http");
const { launchBrowser } = require("../../support/browser");
const { startStaticServer } = require("../../support/static-server");
const { installFakeBridge } = require("./fake-bridge");

// routes: "GET /path" -> JSON value, or a function (req, url, body) -> {status, body, type}.
async function startFakeApi() {
  const routes = new Map();
  const requests = [];
  let down = false;
  let inFlight = 0;
  let maxInFlight = 0;
  let delayMs = 0;
  const server = http.createServer((req, res) => {
    if (down) {
      req.socket.destroy();
      return;
    }
    const headers = {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Allow-Headers": "Authorization, Content-Type, Idempotency-Key, X-Acting-User-Id",
      "Access-Control-Allow-Methods": "GET, POST, PATCH, PUT, DELETE, OPTIONS",
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, headers);
      res.end();
      return;
    }
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", async () => {
      const url = new URL(req.url, "http://127.0.0.1");
      const path = url.pathname.replace(/^\/api\/v1/, "");
      inFlight++;
      const entry = { method: req.method, path, query: Object.fromEntries(url.searchParams),
        headers: req.headers, body, start: process.hrtime.bigint(), end: null };
      requests.push(entry);
      maxInFlight = Math.max(maxInFlight, inFlight);
      if (delayMs) await new Promise((r) => setTimeout(r, delayMs));
      inFlight--;
      entry.end = process.hrtime.bigint();
      let route = routes.get(req.method + " " + path);
      if (typeof route === "function") route = route(req, url, body);
      else if (route !== undefined) route = { status: 200, body: route };
      else route = { status: 404, body: { detail: "Not found" } };
      const type = route.type || "application/json";
      res.writeHead(route.status, Object.assign({ "Content-Type": type }, headers));
      res.end(Buffer.isBuffer(route.body) ? route.body : JSON.stringify(route.body));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    port: server.address().port,
    origin: "http://127.0.0.1:" + server.address().port,
    routes,
    requests,
    set: (key, value) => routes.set(key, value),
    down: (flag) => (down = flag),
    delay: (ms) => (delayMs = ms),
    maxInFlight: () => maxInFlight,
    // The most of the given requests that were being answered at the same moment.
    overlap(list) {
      let most = 0;
      for (const r of list) {
        most = Math.max(most, list.filter((o) => o.start <= r.start && o.end > r.start).length);
      }
      return most;
    },
    resetCounts: () => {
      maxInFlight = 0;
      requests.length = 0;
    },
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

const PAGE = `<!doctype html><html><head><meta charset="utf-8">
<script src="js/deployment.js"></script><script src="js/api.js"></script>
<script src="js/offline-queue.js"></script></head><body><main id="main"></main>
<div id="lanPanelMount"></div></body></html>`;

const BARE_PAGE = `<!doctype html><html><head><meta charset="utf-8">
<script src="js/zelnar-desktop-db.js"></script><script src="js/zelnar-desktop-sync.js"></script>
<script src="js/zelnar-desktop-lan.js"></script></head><body></body></html>`;

// One browser, one static origin for web/, one fake API; pages opened on it share local storage.
async function startRig() {
  const api = await startFakeApi();
  const deployment = "window.ZELNAR_DEPLOYMENT = " + JSON.stringify({
    api_base: api.origin + "/api/v1", dev_backend_port: api.port, image_host: "", firebase_config: {},
  }) + ";";
  const site = await startStaticServer(undefined, {
    "/js/deployment.js": ["text/javascript", deployment],
    "/desktop-test.html": ["text/html", PAGE],
    "/bare-test.html": ["text/html", BARE_PAGE],
    "/empty.html": ["text/html", "<!doctype html><title>empty</title>"],
  });
  const browser = await launchBrowser({ serviceWorkers: "block" });
  return {
    api,
    site,
    browser,
    // A page running in the (fake) shell. `storage` seeds local storage before any script runs.
    async desktopPage(storage = {}, { bridge = true, page = "desktop-test.html" } = {}) {
      const tab = await browser.newPage();
      tab.on("pageerror", (err) => tab.__errors.push(err));
      tab.__errors = [];
      // Pages of one origin share storage: start every page from empty storage and an empty
      // write queue.
      await tab.goto(site.origin + "/empty.html");
      await tab.evaluate(() => {
        localStorage.clear();
        sessionStorage.clear();
        return new Promise((resolve) => {
          const req = indexedDB.deleteDatabase("zelnar-offline-queue");
          req.onsuccess = req.onerror = req.onblocked = () => resolve();
        });
      });
      await tab.addInitScript(
        ({ seed, withBridge, bridgeSource }) => {
          if (!sessionStorage.getItem("__seeded")) {
            sessionStorage.setItem("__seeded", "1");
            for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
          }
          // eslint-disable-next-line no-new-func
          if (withBridge) new Function("(" + bridgeSource + ")()")();
        },
        { seed: storage, withBridge: bridge, bridgeSource: installFakeBridge.toString() }
      );
      await tab.goto(site.origin + "/" + page, { waitUntil: "load" });
      return tab;
    },
    async close() {
      await browser.close();
      await site.close();
      await api.close();
    },
  };
}

// Local storage of a signed-in owner of pharmacy "ph-1".
function signedIn(userId = "u-owner", extra = {}) {
  return Object.assign(
    {
      zelnar_access_token: "token-" + userId,
      zelnar_refresh_token: "refresh-" + userId,
      zelnar_user: JSON.stringify({ id: userId, name: "Asha" }),
      zelnar_pharmacy_id: "ph-1",
      zelnar_membership: JSON.stringify({ pharmacy_id: "ph-1", is_owner: true, staff_role: "owner", permissions: [] }),
      // A pull just finished, so the page's own scheduled pull stays out of the way of a test.
      ["zelnar_desktop_core_" + userId]: String(Date.now()),
    },
    extra
  );
}

module.exports = { startRig, startFakeApi, signedIn };
