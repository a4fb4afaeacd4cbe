/* Zelnar PRO offline teamwork: the page side of the pharmacy's local network. One computer is
 * the Pharmacy Server (host), the others are clients. While the internet is down a client hands
 * its unsent writes to the host and reads the host's copy of the data, so every computer shares
 * one queue and one view of stock; only the host talks to the backend. Also renders the
 * "Offline teamwork" card of the settings page.
 *
 * In the browser edition the global exists but every role test answers false and nothing runs. */
"use strict";

window.ZelnarLan = (function () {
  const bridge = window.__SHELL_BRIDGE__;
  const isDesktop = !!(bridge && typeof bridge.invoke === "function");

  const STORAGE_KEY = "zelnar_lan";
  const DEFAULT_PORT = 8765;
  const RECENT_DAYS = 14;
  const REACHABILITY_MS = 4000;
  const SHARED_LIST_MS = 2500;
  const TICK_MS = 5000;
  const CLOUD_DOWN_MS = 60000;
  const DEFAULTS = { mode: "off", port: DEFAULT_PORT, key: "", hostBase: "", hostName: "", clientId: "" };
  // Pharmacy-wide data that any staff member's computer may read from the host, whoever is
  // signed in there.
  const SHARED_PATH =
    /^\/(pharmacies\/(?!mine\b)[^/?]+\/|medicines|companies|pharmacy-services|storefront|supplier-directory|reviews)/;

  const MSG_NOT_OWNER =
    "Sign in as the pharmacy owner on this computer to make it the Pharmacy Server.";
  const MSG_CONNECT =
    "Could not connect. Check the address and the pairing key, and that the Pharmacy Server is running.";

  const scriptSrc = document.currentScript ? document.currentScript.src : "";

  let upAnswer = null;
  let upAt = 0;
  let pingInFlight = null;
  let pingGeneration = 0;
  let sharedList = null;
  let sharedAt = 0;
  let ticking = false;
  const appliedPeerSales = new Set();

  // ---- stored role ---------------------------------------------------------------------------

  function cfg() {
    let stored = {};
    try {
      const parsed = JSON.parse(localStorage.getItem(STORAGE_KEY));
      if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) stored = parsed;
    } catch (_) {
      /* unreadable role takes the defaults */
    }
    return Object.assign({}, DEFAULTS, stored);
  }

  function save(fields) {
    const next = Object.assign(cfg(), fields);
    if (!next.clientId) next.clientId = "pc-" + Math.random().toString(16).slice(2, 10);
    localStorage.setItem(STORAGE_KEY, JSON.stringify(next));
    return next;
  }

  function isHost() {
    return isDesktop && cfg().mode === "host";
  }

  function isClient() {
    const c = cfg();
    return isDesktop && c.mode === "client" && !!c.hostBase && !!c.key;
  }

  function baseAddress(c) {
    return c.mode === "host" ? "http://127.0.0.1:" + (Number(c.port) || DEFAULT_PORT) : c.hostBase;
  }

  function pharmacyId() {
    return localStorage.getItem("zelnar_pharmacy_id") || "";
  }

  function errorText(err) {
    if (typeof err === "string") return err;
    return (err && err.message) || String(err);
  }

  function stripQuery(path) {
    const text = String(path || "");
    const cut = text.indexOf("?");
    return cut < 0 ? text : text.slice(0, cut);
  }

  // One request to the host through the shell (the page itself cannot reach plain HTTP on the
  // LAN). An empty answer gives null; a failure rejects with the shell's text.
  async function call(method, path, body) {
    const c = cfg();
    const text = await bridge.invoke("lan_call", {
      base: baseAddress(c),
      key: c.key,
      method,
      path,
      body: body === undefined || body === null ? null : JSON.stringify(body),
    });
    return text ? JSON.parse(text) : null;
  }

  // ---- reachability --------------------------------------------------------------------------

  function forgetReachability() {
    upAnswer = null;
    upAt = 0;
    pingInFlight = null;
    pingGeneration++;
  }

  async function ping() {
    try {
      const answer = await call("GET", "/lan/ping");
      const mine = pharmacyId();
      // A host of another pharmacy counts as down: no data is ever shared across pharmacies.
      return !!(
        answer &&
        answer.ok === true &&
        (!mine || !answer.pharmacy_id || String(answer.pharmacy_id) === mine)
      );
    } catch (_) {
      return false;
    }
  }

  function hostUp(force) {
    if (!isDesktop) return Promise.resolve(false);
    if (isHost()) return Promise.resolve(true);
    if (!isClient()) return Promise.resolve(false);
    if (!force && upAnswer !== null && Date.now() - upAt < REACHABILITY_MS) {
      return Promise.resolve(upAnswer);
    }
    if (pingInFlight) return pingInFlight;
    const generation = pingGeneration;
    const running = ping().then((up) => {
      if (generation === pingGeneration) {
        upAnswer = up;
        upAt = Date.now();
        pingInFlight = null;
      }
      return up;
    });
    pingInFlight = running;
    return running;
  }

  function markDown() {
    upAnswer = false;
    upAt = 0;
  }

  // ---- shared queue ----------------------------------------------------------------------------

  function withoutLocalId(record) {
    const copy = Object.assign({}, record);
    delete copy.id;
    return copy;
  }

  async function forward(record, status) {
    if (!isClient() || !record) return false;
    if (!(await hostUp())) return false;
    try {
      await call("POST", "/lan/queue", {
        idem: record.idempotencyKey,
        origin: cfg().clientId,
        status: status || "pending",
        rec: withoutLocalId(record),
      });
      sharedList = null;
      return true;
    } catch (_) {
      markDown();
      return false;
    }
  }

  function mirrorEnqueued(record) {
    if (!isHost() || !record) return;
    call("POST", "/lan/queue", {
      idem: record.idempotencyKey,
      origin: cfg().clientId || "host",
      status: "imported",
      rec: withoutLocalId(record),
    }).catch(() => {});
  }

  function recordDone(record) {
    if (!isHost() || !record) return;
    call("POST", "/lan/queue/mark", {
      idem: record.idempotencyKey,
      status: record.status === "synced" ? "synced" : "failed",
      error: record.lastError || null,
    }).catch(() => {});
  }

  async function pendingRecords() {
    if (!isHost() && !isClient()) return [];
    if (sharedList && Date.now() - sharedAt < SHARED_LIST_MS) return sharedList;
    let records = [];
    try {
      const rows = (await call("GET", "/lan/queue?after=0")) || [];
      records = rows
        .filter((row) => row && (row.status === "pending" || row.status === "imported"))
        .filter((row) => row.rec && typeof row.rec === "object")
        .map((row) =>
          Object.assign({}, row.rec, { status: "pending", _lanSeq: row.seq, origin: row.origin })
        );
    } catch (_) {
      records = [];
    }
    sharedList = records;
    sharedAt = Date.now();
    return records;
  }

  async function ownPending() {
    if (!window.ZelnarQueue) return [];
    return ((await window.ZelnarQueue.list()) || []).filter((r) => r && r.status === "pending");
  }

  async function allPending() {
    const own = window.ZelnarQueue ? await window.ZelnarQueue.unsentView() : [];
    const keys = new Set(own.map((r) => r.idempotencyKey));
    const shared = (await pendingRecords()).filter((r) => !keys.has(r.idempotencyKey));
    return own.concat(shared).sort((a, b) => {
      const x = String(a.createdAt || "");
      const y = String(b.createdAt || "");
      return x < y ? -1 : x > y ? 1 : 0;
    });
  }

  async function failedMine() {
    if (!isClient() || !(await hostUp())) return [];
    try {
      const rows = (await call("GET", "/lan/queue?after=0&status=failed")) || [];
      const me = cfg().clientId;
      return rows.filter((row) => row && row.origin === me);
    } catch (_) {
      return [];
    }
  }

  // ---- the host's copies ---------------------------------------------------------------------

  function isShared(path) {
    return SHARED_PATH.test(String(path || ""));
  }

  function sharedKeyFor(path, query) {
    const db = window.ZelnarDesktopDB;
    if (!db || !isShared(path)) return null;
    // Whatever is never mirrored locally is never shared either (patient records among them).
    if (db.NO_CACHE && db.NO_CACHE.test(path)) return null;
    const key = db.cacheKeyFor(path, query);
    return "shared|" + key.slice(key.indexOf("|") + 1);
  }

  async function cacheGet(path, query) {
    const key = sharedKeyFor(path, query);
    if (!key || !isClient() || !(await hostUp())) return null;
    try {
      return (await call("GET", "/lan/cache?key=" + encodeURIComponent(key))) || null;
    } catch (_) {
      return null;
    }
  }

  // The host's newest copy of the same path with other parameters, else with none; never a
  // child or sibling path, which a bare prefix would also match.
  async function cacheNearest(path) {
    if (!sharedKeyFor(path, {}) || !isClient() || !(await hostUp())) return null;
    const shared = "shared|" + path;
    const asks = ["/lan/cache-like?prefix=" + encodeURIComponent(shared + "?"),
      "/lan/cache?key=" + encodeURIComponent(shared)];
    for (const ask of asks) {
      try {
        const row = await call("GET", ask);
        if (row) return row;
      } catch (_) {
        /* try the query-less copy, then give up */
      }
    }
    return null;
  }

  async function imageGet(url) {
    if (!isClient() || !(await hostUp())) return null;
    try {
      const answer = await call("GET", "/lan/image?url=" + encodeURIComponent(url));
      return (answer && answer.data_url) || null;
    } catch (_) {
      return null;
    }
  }

  // ---- periodic work -------------------------------------------------------------------------

  // Two cashiers sharing the network must not both sell the last units of a batch: a peer's
  // pending sale lowers this computer's sale stock once per page life.
  async function applyPeerSales() {
    const db = window.ZelnarDesktopDB;
    const pid = pharmacyId();
    if (!db || !pid) return;
    const me = cfg().clientId;
    for (const record of await pendingRecords()) {
      const key = record.idempotencyKey;
      if (record.origin === me || !key || appliedPeerSales.has(key)) continue;
      if (String(record.method).toUpperCase() !== "POST") continue;
      if (!/\/pos\/sales(\/|$)/.test(stripQuery(record.path))) continue;
      const items = record.body && Array.isArray(record.body.items) ? record.body.items : [];
      const lines = items
        .filter((it) => it && it.inventory_id !== undefined && it.inventory_id !== null)
        .map((it) => ({ inventory_id: it.inventory_id, quantity: it.quantity }));
      appliedPeerSales.add(key);
      if (lines.length) await db.applyLocalSaleToPosInventory(pid, lines);
    }
  }

  // Why the host does not take a shared record in, or null when it may. This computer sends
  // what it takes in with the owner's sign-in, so a client may hand in only the writes a page
  // may queue; anything else would let a paired computer act with the owner's rights.
  function refusalOf(row, queue) {
    const rec = row.rec;
    if (!rec || typeof rec !== "object" || rec.idempotencyKey !== row.idem) {
      return "The Pharmacy Server refused this change: it is not a queued change.";
    }
    if (typeof queue.isQueueableWrite === "function" && queue.isQueueableWrite(rec.method, rec.path)) {
      return null;
    }
    const what = (String(rec.method) + " " + String(rec.path)).slice(0, 160);
    return "The Pharmacy Server refused " + what + ": only changes that can wait for the internet are passed on.";
  }

  async function hostTick() {
    const queue = window.ZelnarQueue;
    if (!queue) return;
    const rows = (await call("GET", "/lan/queue?after=0&status=pending")) || [];
    let taken = false;
    for (const row of rows) {
      const refusal = refusalOf(row, queue);
      if (refusal) {
        await call("POST", "/lan/queue/mark", { idem: row.idem, status: "failed", error: refusal });
        continue;
      }
      // Marked first, so that a second page's tick never offers the same row again.
      await call("POST", "/lan/queue/mark", { idem: row.idem, status: "imported" });
      if (await queue.importRecord(row.rec)) taken = true;
    }
    if (taken || rows.length) queue.flush();
  }

  function backendUnreachable() {
    const downAt = Number(window.__zelnarCloudDownAt) || 0;
    return !navigator.onLine || (downAt > 0 && Date.now() - downAt < CLOUD_DOWN_MS);
  }

  async function clientTick() {
    const queue = window.ZelnarQueue;
    if (!queue || !backendUnreachable() || !(await hostUp())) return;
    const own = (await ownPending()).sort(
      (a, b) =>
        (Number(a.groupSeq) || 0) - (Number(b.groupSeq) || 0) ||
        String(a.createdAt || "").localeCompare(String(b.createdAt || ""))
    );
    for (const record of own) {
      if (!(await forward(record))) break;
      await queue.discard(record.id);
    }
  }

  async function tick() {
    if (ticking || (!isHost() && !isClient())) return;
    ticking = true;
    try {
      if (isHost()) await hostTick();
      else await clientTick();
      await applyPeerSales();
    } catch (_) {
      /* the next tick tries again */
    } finally {
      ticking = false;
    }
  }

  function ensureTicking() {
    if (!isDesktop || window.__zelnarLanTimer) return;
    window.__zelnarLanTimer = setInterval(tick, TICK_MS);
    tick();
  }

  // ---- settings operations -------------------------------------------------------------------

  function newPairingKey() {
    const draw = new Uint32Array(1);
    crypto.getRandomValues(draw);
    return String(10000000 + (draw[0] % 89999999)).padStart(8, "0");
  }

  async function startHost(port, name) {
    if (!isDesktop) return null;
    const Z = window.Zelnar;
    try {
      if (Z && Z.loadMembership) await Z.loadMembership(true);
    } catch (_) {
      /* the saved standing decides */
    }
    // The host sends other people's writes to the backend as them, which the backend allows only
    // with the owner signed in.
    if (!Z || !Z.isOwner || !Z.isOwner()) throw new Error(MSG_NOT_OWNER);
    const c = cfg();
    const key = c.mode === "host" && c.key ? c.key : newPairingKey();
    const chosenPort = Number(port) || DEFAULT_PORT;
    const hostName = name || "Pharmacy Server";
    let status;
    try {
      status = await bridge.invoke("lan_host_start", {
        port: chosenPort,
        key,
        name: hostName,
        pharmacyId: pharmacyId(),
      });
    } catch (err) {
      throw new Error(errorText(err));
    }
    save({ mode: "host", port: chosenPort, key, hostName, hostBase: "" });
    if (window.ZelnarDesktopDB) window.ZelnarDesktopDB.syncAll(true).catch(() => {});
    ensureTicking();
    return status;
  }

  async function stopHost() {
    if (!isDesktop) return;
    try {
      await bridge.invoke("lan_host_stop", {});
    } catch (err) {
      throw new Error(errorText(err));
    }
    save({ mode: "off" });
  }

  async function discover() {
    if (!isDesktop) return [];
    try {
      return (await bridge.invoke("lan_discover", {})) || [];
    } catch (_) {
      return [];
    }
  }

  function hostBaseOf(found) {
    const host = String(found.host || "");
    // An IPv6 address needs brackets inside a URL.
    const shown = host.includes(":") && !host.startsWith("[") ? "[" + host + "]" : host;
    return "http://" + shown + ":" + found.port;
  }

  async function connect(found, key) {
    if (!isDesktop || !found) throw new Error(MSG_CONNECT);
    const before = cfg();
    save({
      mode: "client",
      hostBase: hostBaseOf(found),
      key: String(key || "").trim(),
      hostName: found.name || "",
    });
    forgetReachability();
    // The ping needs the key, so a wrong key is caught here.
    if (await hostUp(true)) {
      ensureTicking();
      return true;
    }
    save({ mode: before.mode, hostBase: before.hostBase, key: before.key, hostName: before.hostName });
    forgetReachability();
    throw new Error(MSG_CONNECT);
  }

  function disconnect() {
    if (!isDesktop) return;
    save({ mode: "off", hostBase: "", key: "" });
    forgetReachability();
  }

  async function status() {
    const c = cfg();
    const result = {
      mode: c.mode,
      port: c.port,
      key: c.key,
      hostBase: c.hostBase,
      hostName: c.hostName,
      up: false,
      address: null,
      queued: 0,
    };
    if (!isDesktop) return result;
    if (c.mode === "host") {
      try {
        const native = await bridge.invoke("lan_host_status", {});
        result.up = !!(native && native.running);
        result.address = (native && native.address) || null;
      } catch (_) {
        /* shown as not running */
      }
    } else if (c.mode === "client") {
      result.up = await hostUp(true);
    }
    try {
      result.queued = (await pendingRecords()).length;
    } catch (_) {
      result.queued = 0;
    }
    return result;
  }

  // ---- start-up --------------------------------------------------------------------------------

  function init() {
    if (!isDesktop || window.__zelnarLanInitDone) return;
    window.__zelnarLanInitDone = true;
    const c = cfg();
    if (c.mode === "host") {
      if (c.key) {
        bridge
          .invoke("lan_host_start", {
            port: Number(c.port) || DEFAULT_PORT,
            key: c.key,
            name: c.hostName || "Pharmacy Server",
            pharmacyId: pharmacyId(),
          })
          .catch((err) => console.warn("Pharmacy Server could not start:", err));
      } else {
        // Never serve the pharmacy's data without a pairing key.
        console.warn("Pharmacy Server could not start:", "no pairing key stored");
      }
    } else if (c.mode === "client") {
      bridge.invoke("cache_prune", { days: RECENT_DAYS }).catch(() => {});
    }
    if (c.mode !== "off") ensureTicking();
    const mount = document.getElementById("lanPanelMount");
    if (mount) mountSettings(mount);
  }

  // ---- settings card ---------------------------------------------------------------------------

  function esc(value) {
    return window.Zelnar.escapeHtml(value);
  }

  function ensureStyles() {
    if (document.getElementById("zelnarLanPanelCss") || !scriptSrc) return;
    const link = document.createElement("link");
    link.id = "zelnarLanPanelCss";
    link.rel = "stylesheet";
    link.href = scriptSrc.replace(/js\/zelnar-desktop-lan\.js(\?.*)?$/, "css/lan-panel.css");
    document.head.appendChild(link);
  }

  function state(ok, okText, badText) {
    return ok
      ? '<span class="lan-state lan-state--ok">' + esc(okText) + "</span>"
      : '<span class="lan-state lan-state--warn">' + esc(badText) + "</span>";
  }

  function hostView(s) {
    return (
      "<p>" + state(s.up, "Running", "Not running") + " — this computer is the Pharmacy Server.</p>" +
      '<p class="lan-panel__facts">Address: <strong>' + esc(s.address || "?") + ":" + esc(s.port) +
      '</strong><br>Pairing key: <strong class="lan-panel__key">' + esc(s.key) + "</strong></p>" +
      '<p class="lan-panel__note">Other computers: Settings → Offline teamwork → find “' +
      esc(s.hostName) + "” and enter the key.</p>" +
      "<p>Changes waiting to send to Zelnar: <strong>" + esc(s.queued) + "</strong></p>" +
      '<button type="button" class="lan-btn lan-btn--ghost" data-lan-action="stop">Stop Pharmacy Server</button>'
    );
  }

  function clientView(s) {
    return (
      "<p>" + state(s.up, "Connected", "Server not reachable right now") + " — to “" +
      esc(s.hostName) + "” (" + esc(s.hostBase) + ").</p>" +
      '<p class="lan-panel__note">' +
      (s.up
        ? "Without internet, your work is shared through the Pharmacy Server."
        : "Working from this computer’s own copy; it is sent to the Pharmacy Server when it is back.") +
      "</p>" +
      '<button type="button" class="lan-btn lan-btn--ghost" data-lan-action="disconnect">Disconnect</button>'
    );
  }

  function foundChoices(ui) {
    if (!ui.found.length) return '<p class="lan-panel__note">None found yet.</p>';
    return ui.found
      .map(
        (f, i) =>
          '<label class="lan-choice"><input type="radio" name="lanHost" value="' + i + '"' +
          (i === ui.selected ? " checked" : "") + "> " + esc(f.name || "Pharmacy Server") +
          " · " + esc(f.host) + ":" + esc(f.port) + "</label>"
      )
      .join("");
  }

  function offView(ui) {
    return (
      '<p class="lan-panel__intro">With no internet, one computer can act as the shop’s server so every computer shares the same stock and records, and everything syncs to Zelnar once online.</p>' +
      '<div class="lan-panel__boxes">' +
      '<div class="lan-box"><h4>This computer is the Pharmacy Server</h4>' +
      '<div class="lan-row"><input class="lan-input" data-lan-field="name" placeholder="Name, e.g. Front desk" value="' +
      esc(ui.name) + '">' +
      '<label class="lan-port">Port <input class="lan-input lan-input--port" data-lan-field="port" type="number" min="1" max="65535" value="' +
      esc(ui.port) + '"></label></div>' +
      '<button type="button" class="lan-btn" data-lan-action="start">Start Pharmacy Server</button>' +
      '<p class="lan-panel__note">Keep this computer on and the app open during opening hours. Windows may ask to allow network access — allow it on private networks.</p></div>' +
      '<div class="lan-box"><h4>Connect this computer to a Pharmacy Server</h4>' +
      '<button type="button" class="lan-btn lan-btn--ghost" data-lan-action="find"' +
      (ui.searching ? " disabled" : "") + ">" + (ui.searching ? "Searching…" : "Find Pharmacy Server") +
      "</button>" + '<div class="lan-choices">' + foundChoices(ui) + "</div>" +
      '<input class="lan-input" data-lan-field="key" placeholder="Pairing key from the server" value="' +
      esc(ui.key) + '" autocomplete="off">' +
      '<button type="button" class="lan-btn" data-lan-action="connect">Connect</button></div>' +
      "</div>"
    );
  }

  function mountSettings(el) {
    if (!isDesktop || !el || el.dataset.lanMounted) return;
    el.dataset.lanMounted = "1";
    ensureStyles();
    const ui = { found: [], selected: 0, searching: false, message: "", name: "Front desk", port: DEFAULT_PORT, key: "" };

    function readInputs() {
      const field = (name) => el.querySelector('[data-lan-field="' + name + '"]');
      if (field("name")) ui.name = field("name").value;
      if (field("port")) ui.port = field("port").value;
      if (field("key")) ui.key = field("key").value;
      const chosen = el.querySelector('input[name="lanHost"]:checked');
      if (chosen) ui.selected = Number(chosen.value);
    }

    async function render() {
      readInputs();
      const s = await status();
      const body = s.mode === "host" ? hostView(s) : s.mode === "client" ? clientView(s) : offView(ui);
      el.innerHTML =
        '<section class="lan-panel">' +
        '<header class="lan-panel__head"><i class="ph ph-wifi-high" aria-hidden="true"></i>' +
        "<h3>Offline teamwork</h3><span class=\"lan-panel__hint\">Pharmacy Server</span></header>" +
        '<div class="lan-panel__body">' + body + "</div></section>" +
        '<p class="lan-panel__msg" role="status">' + esc(ui.message) + "</p>";
    }

    async function act(action) {
      readInputs();
      ui.message = "";
      try {
        if (action === "start") await startHost(Number(ui.port) || DEFAULT_PORT, ui.name.trim());
        else if (action === "stop") await stopHost();
        else if (action === "disconnect") disconnect();
        else if (action === "find") {
          ui.searching = true;
          await render();
          ui.found = await discover();
          ui.selected = 0;
          ui.searching = false;
          if (!ui.found.length) {
            ui.message = "No Pharmacy Server found on this network. Check it is running and on the same Wi-Fi.";
          }
        } else if (action === "connect") {
          const found = ui.found[ui.selected];
          if (!found) ui.message = "Find and choose a Pharmacy Server first.";
          else {
            await connect(found, ui.key);
            location.reload();
            return;
          }
        }
      } catch (err) {
        ui.searching = false;
        ui.message = errorText(err);
      }
      await render();
    }

    el.addEventListener("click", (event) => {
      const button = event.target.closest && event.target.closest("[data-lan-action]");
      if (button && el.contains(button)) act(button.getAttribute("data-lan-action"));
    });
    render();
    const timer = setInterval(() => {
      if (!document.body.contains(el)) {
        clearInterval(timer);
        return;
      }
      const focused = document.activeElement;
      if (focused && focused.tagName === "INPUT" && el.contains(focused)) return;
      render();
    }, 10000);
  }

  if (isDesktop) {
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init);
    else init();
  }

  return {
    isDesktop,
    RECENT_DAYS,
    isHost,
    isClient,
    cfg,
    hostUp,
    forward,
    mirrorEnqueued,
    recordDone,
    pendingRecords,
    allPending,
    failedMine,
    cacheGet,
    cacheNearest,
    imageGet,
    sharedKeyFor,
    isShared,
    startHost,
    stopHost,
    discover,
    connect,
    disconnect,
    status,
    init,
    tick,
    mountSettings,
  };
})();
