// Zelnar API client: the one road from a page to the backend, the session and the caller's
// standing, permission gating, formatting helpers, and the live widgets of the frame.
// Loaded first by every page; the same file runs in a browser and in the desktop shell.
(function () {
  "use strict";

  // ---------------------------------------------------------------------------------------
  // Desktop modules. In the shell they must run before the page's own script, and a
  // synchronous document.write is the one way to slot them in while the parser waits here.
  // ---------------------------------------------------------------------------------------
  var ownScript = document.currentScript;
  if (window.__SHELL_BRIDGE__ && !window.ZelnarDesktopDB && ownScript && ownScript.src) {
    ["zelnar-desktop-db.js", "zelnar-desktop-sync.js", "zelnar-desktop-lan.js"].forEach(
      function (name) {
        var src = ownScript.src.replace(/api\.js(\?.*)?$/, name);
        document.write('<script src="' + src.replace(/"/g, "&quot;") + '"><\/script>');
      });
  }

  var KEY = {
    access: "zelnar_access_token",
    refresh: "zelnar_refresh_token",
    user: "zelnar_user",
    pharmacy: "zelnar_pharmacy_id",
    membership: "zelnar_membership",
    queueOwner: "zelnar_queue_owner",
    seenDisputes: "zelnar_seen_disputes",
  };
  var API_CACHE = "norvik-pro-api-v1";
  var TEXT = {
    unreachable: "Could not reach the server. Please try again.",
    offlineRead: "You\u2019re offline and no saved copy of this is available yet.",
    offlineWrite: "You\u2019re offline \u2014 this needs a connection. Try again once you\u2019re back online.",
    expired: "Session expired",
    badLogin: "Invalid phone number or password.",
    noPharmacy: "This account has no pharmacy yet.",
  };

  function chooseApiBase() {
    var dep = window.ZELNAR_DEPLOYMENT || {};
    var host = location.hostname;
    if (dep.demo_web_host && host === dep.demo_web_host) return dep.demo_api_base;
    if (location.protocol === "http:" && host !== "shell.localhost") {
      return "http://" + host + ":" + (dep.dev_backend_port || 8003) + "/api/v1";
    }
    return dep.api_base;
  }

  // --- storage ---------------------------------------------------------------------------
  function store(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }
  function storeSet(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { /* storage full or blocked */ }
  }
  function storeRemove(key) {
    try { localStorage.removeItem(key); } catch (e) { /* blocked */ }
  }
  function storedJson(key) {
    var text = store(key);
    if (!text) return null;
    try { return JSON.parse(text); } catch (e) { return null; }
  }

  // --- optional modules ------------------------------------------------------------------
  function isDesktop() { return !!window.__SHELL_BRIDGE__; }
  function desktopModule(name) {
    var m = window[name];
    return isDesktop() && m && m.isDesktop ? m : null;
  }
  function lanRole(role) {
    var lan = desktopModule("ZelnarLan");
    try { return !!(lan && lan[role] && lan[role]()); } catch (e) { return false; }
  }
  async function quietly(fn) {
    try { return await fn(); } catch (e) { return undefined; }
  }

  function makeError(message, fields) {
    var err = new Error(message);
    if (fields) Object.keys(fields).forEach(function (k) { err[k] = fields[k]; });
    return err;
  }

  function detailMessage(body) {
    if (!body) return null;
    var detail = body.detail;
    if (typeof detail === "string" && detail) return detail;
    if (Array.isArray(detail)) {
      var msgs = detail.map(function (d) { return d && d.msg; }).filter(Boolean);
      if (msgs.length) return msgs.join(", ");
    }
    return null;
  }

  async function readJsonSafely(res) {
    try { return JSON.parse(await res.text()); } catch (e) { return null; }
  }

  // --- URL -------------------------------------------------------------------------------
  function queryString(query) {
    if (!query) return "";
    var params = new URLSearchParams();
    Object.keys(query).forEach(function (k) {
      var v = query[k];
      if (v === undefined || v === null || v === "") return;
      params.set(k, String(v));
    });
    return params.toString();
  }

  function buildUrl(path, query) {
    var qs = queryString(query);
    var url = Zelnar.API_BASE + path;
    if (!qs) return url;
    return url + (path.indexOf("?") >= 0 ? "&" : "?") + qs;
  }

  // --- session ---------------------------------------------------------------------------
  function getUser() { return storedJson(KEY.user); }
  function currentUserId() {
    var u = getUser();
    return u && u.id != null ? String(u.id) : null;
  }
  function isLoggedIn() { return !!store(KEY.access); }

  function clearSession() {
    [KEY.access, KEY.refresh, KEY.user, KEY.pharmacy, KEY.membership].forEach(storeRemove);
  }

  // Empties one queue database. When the queue module is not on this page the store is
  // cleared directly; opening a database that does not exist yet is aborted so that the
  // queue module later creates it with its own schema.
  function clearQueueStore(dbName, storeName) {
    return new Promise(function (resolve) {
      if (!window.indexedDB) return resolve();
      var req;
      try { req = indexedDB.open(dbName); } catch (e) { return resolve(); }
      req.onupgradeneeded = function () { req.transaction.abort(); };
      req.onerror = function () { resolve(); };
      req.onsuccess = function () {
        var db = req.result;
        if (!db.objectStoreNames.contains(storeName)) { db.close(); return resolve(); }
        var tx = db.transaction(storeName, "readwrite");
        tx.objectStore(storeName).clear();
        tx.oncomplete = tx.onerror = tx.onabort = function () {
          db.close();
          announceQueueChange(dbName);
          resolve();
        };
      };
    });
  }

  // Other pages of this site that hold the queue module keep what they last read of it until
  // told that it changed.
  function announceQueueChange(dbName) {
    if (typeof BroadcastChannel !== "function") return;
    var channel = new BroadcastChannel(dbName);
    channel.postMessage("changed");
    channel.close();
  }

  async function clearQueues() {
    var writes = window.ZelnarQueue
      ? quietly(function () { return window.ZelnarQueue.clearAll(); })
      : clearQueueStore("zelnar-offline-queue", "writes");
    var files = window.ZelnarFileQueue
      ? quietly(function () { return window.ZelnarFileQueue.clearAll(); })
      : clearQueueStore("zelnar-offline-file-queue", "uploads");
    await Promise.all([writes, files]);
  }

  // Unsent work is kept whoever signs in next: the queue sends each write as its author's where
  // the backend allows it, else as the new user's (a shift change during an outage must not
  // wipe the previous cashier's sales).
  async function finishSignIn(data) {
    var user = data.user || {};
    storeRemove(KEY.queueOwner);
    storeSet(KEY.access, data.access_token);
    storeSet(KEY.refresh, data.refresh_token);
    storeSet(KEY.user, JSON.stringify(user));
  }

  async function login(phone, password) {
    var res;
    try {
      res = await fetch(Zelnar.API_BASE + "/auth/login", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ phone: phone, password: password }),
      });
    } catch (e) {
      var db = desktopModule("ZelnarDesktopDB");
      if (!db) throw makeError(TEXT.unreachable);
      var saved = await db.offlineLogin(phone, password);
      await finishSignIn(saved);
      return saved.user;
    }
    var body = await readJsonSafely(res);
    if (!res.ok) throw makeError(detailMessage(body) || TEXT.badLogin, { status: res.status });
    await finishSignIn(body);
    var desktopDb = desktopModule("ZelnarDesktopDB");
    if (desktopDb) {
      await quietly(function () { return desktopDb.saveOfflineCredential(phone, password, body); });
    }
    return body.user;
  }

  var loggingOut = null;
  // `expired` (the write queue's call once it has saved what a stale session left unsent): the
  // session ran out, the user did not choose to leave.
  function logout(opts) { return endSession(!!(opts && opts.expired)); }

  // A session that expired is not a sign-out: the user has not chosen to leave, and the work
  // still queued is sent once someone signs in again, in a browser too.
  function endSession(expired) {
    if (loggingOut) return loggingOut;
    loggingOut = (async function () {
      var userId = currentUserId();
      clearSession();
      // Cached answers are keyed by address alone and would show this account's data to the
      // next person who signs in on this computer while offline.
      if (window.caches) await quietly(function () { return caches.delete(API_CACHE); });
      if (isDesktop() || expired) {
        if (userId) storeSet(KEY.queueOwner, userId);
      } else {
        await clearQueues();
      }
      location.href = "login.html";
    })();
    return loggingOut;
  }

  // A page calls this as early as it can, so a signed-out start goes to the sign-in page
  // without building the page first, and again before its own script; the second call must
  // not start the same navigation over.
  var redirectingToLogin = false;
  function requireAuth() {
    if (isLoggedIn()) return;
    if (!redirectingToLogin) {
      redirectingToLogin = true;
      var parts = location.pathname.split("/");
      var next = (parts[parts.length - 1] || "index.html") + location.search;
      location.href = "login.html?next=" + encodeURIComponent(next);
    }
    throw new Error("redirecting to login");
  }

  // --- token refresh (one in flight per page: the backend rotates refresh tokens) -------
  var refreshing = null;
  function refreshTokens() {
    if (!refreshing) {
      refreshing = doRefresh().finally(function () { refreshing = null; });
    }
    return refreshing;
  }
  async function doRefresh() {
    var token = store(KEY.refresh);
    if (!token) return false;
    try {
      var res = await fetch(Zelnar.API_BASE + "/auth/refresh", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ refresh_token: token }),
      });
      if (!res.ok) return false;
      var body = await res.json();
      if (!body || !body.access_token) return false;
      storeSet(KEY.access, body.access_token);
      if (body.refresh_token) storeSet(KEY.refresh, body.refresh_token);
      return true;
    } catch (e) {
      return false;
    }
  }

  // --- request ---------------------------------------------------------------------------
  function requestHeaders(options) {
    var headers = {};
    var token = store(KEY.access);
    if (token) headers.Authorization = "Bearer " + token;
    if (options.idempotencyKey) headers["Idempotency-Key"] = options.idempotencyKey;
    if (options.actingUserId != null && String(options.actingUserId) !== currentUserId()) {
      headers["X-Acting-User-Id"] = String(options.actingUserId);
    }
    return headers;
  }

  function noCacheMatches(db, path) {
    var rule = db.NO_CACHE;
    if (!rule) return false;
    if (rule instanceof RegExp) return rule.test(path);
    return new RegExp(rule).test(path);
  }

  function newIdempotencyKey() {
    if (window.crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
    return "id-" + Date.now() + "-" + Math.random().toString(16).slice(2);
  }

  async function request(path, options) {
    options = options || {};
    var method = (options.method || "GET").toUpperCase();
    var url = buildUrl(path, options.query);
    var early = method === "GET" && isPlainRead(options) ? takeEarlyRead(url) : null;
    if (early) return early;

    var sync = desktopModule("ZelnarDesktopSync");
    var rule = null;
    if (sync && method !== "GET" && !options.queueableOffline && !options._fromQueue) {
      rule = await quietly(function () {
        return sync.queueRule(method, path, options.body, !!options.isForm);
      }) || null;
    }
    // A write that may be queued carries its key from the first attempt: when that attempt
    // is committed but its answer lost, the queued resend is then answered from the stored
    // first answer instead of being performed a second time.
    var mayQueue = method !== "GET" && !options._fromQueue && (options.queueableOffline || rule);
    if (mayQueue && !options.idempotencyKey) {
      options = Object.assign({}, options, { idempotencyKey: newIdempotencyKey() });
    }

    var headers = requestHeaders(options);
    var body;
    if (options.isForm) {
      body = options.body;
    } else if (options.body !== undefined) {
      body = JSON.stringify(options.body);
      headers["Content-Type"] = "application/json";
    }

    var db = desktopModule("ZelnarDesktopDB");
    var mirror = null;
    if (db && method === "GET" && !noCacheMatches(db, path)) {
      mirror = { db: db, sync: sync, key: db.cacheKeyFor(path, options.query) };
    }

    var res;
    try {
      res = await fetch(url, { method: method, headers: headers, body: body });
    } catch (e) {
      noteConnection(false);
      if (options.liveOnly) throw notLive();
      return answerWithoutNetwork(path, method, options, mirror, rule);
    }
    noteConnection(true);

    var cachedAt = res.headers.get("X-Zelnar-Cached-At");
    if (cachedAt && options.liveOnly) throw notLive();
    if (method === "GET") {
      if (cachedAt) showOfflineBanner(cachedAt); else hideOfflineBanner();
    }
    if (res.status === 401 && !options._retried) {
      if (await refreshTokens()) {
        return request(path, Object.assign({}, options, { _retried: true }));
      }
      // A queue resend leaves the sign-out to the queue, which first saves the record: the
      // sign-in page must not take over while that is under way.
      if (!options._fromQueue) await endSession(true);
      throw makeError(TEXT.expired, { status: 401, sessionExpired: true });
    }
    if (res.status === 204) return null;
    if (!res.ok) {
      var errBody = await readJsonSafely(res);
      throw makeError(detailMessage(errBody) || "Request failed (" + res.status + ")",
        { status: res.status });
    }
    var text = await res.text();
    if (mirror && !cachedAt && text) await storeMirror(mirror, path, options.query, text);
    var data = parseBody(text);
    if (mirror && text) return overlay(mirror.sync, path, data);
    return data;
  }

  // --- early reads -------------------------------------------------------------------------
  // A page whose first draw waits on a large read names it in the head, in the script right
  // after this file (after the mirror scripts in the desktop shell): the read then leaves while
  // the browser is still loading the page's style sheets and scripts, instead of once they
  // have all run. The page's own request for the same URL, made when it boots, takes that
  // answer (or refusal) instead of asking again. Each is taken once; one not taken within
  // EARLY_READ_MS is dropped. "{pharmacy}" in a path stands for the current pharmacy.
  var EARLY_READ_MS = 15000;
  var earlyReads = new Map();

  function readEarly(paths) {
    if (!isLoggedIn()) return;
    var pharmacyId = getPharmacyId();
    paths.forEach(function (path) {
      if (path.indexOf("{pharmacy}") >= 0) {
        if (!pharmacyId) return;
        path = path.split("{pharmacy}").join(encodeURIComponent(pharmacyId));
      }
      var url = buildUrl(path);
      var read = request(path);
      read.catch(function () { /* the page's own request reports it */ });
      earlyReads.set(url, read);
      setTimeout(function () {
        if (earlyReads.get(url) === read) earlyReads.delete(url);
      }, EARLY_READ_MS);
    });
  }

  function takeEarlyRead(url) {
    var read = earlyReads.get(url);
    earlyReads.delete(url);
    return read;
  }

  // A read with nothing asked of it beyond its URL: one that wants only the live answer, or any
  // other treatment, makes its own request.
  function isPlainRead(options) {
    return Object.keys(options).every(function (k) {
      return k === "method" || k === "query" || options[k] === undefined;
    });
  }

  // A read asked for with `liveOnly` wants the backend's answer or nothing: no stored copy, no
  // answer built from other copies (an offline stock count must not come back from the past).
  function notLive() {
    return makeError(TEXT.unreachable, { offline: navigator.onLine === false });
  }

  function parseBody(text) {
    if (!text) return null;
    try { return JSON.parse(text); } catch (e) { return text; }
  }

  async function overlay(sync, path, data) {
    if (!sync || !sync.applyPending) return data;
    try { return await sync.applyPending(path, data); } catch (e) { return data; }
  }

  async function storeMirror(mirror, path, query, text) {
    await quietly(function () { return mirror.db.cachePut(mirror.key, text); });
    if (lanRole("isHost")) {
      var lan = window.ZelnarLan;
      var shared = await quietly(function () { return lan.sharedKeyFor(path, query); });
      if (shared) await quietly(function () { return mirror.db.cachePut(shared, text); });
    }
  }

  async function cachedMirrorRow(mirror, path, query) {
    var row = await quietly(function () { return mirror.db.cacheGet(mirror.key); }) || null;
    var lanClient = lanRole("isClient");
    if (lanClient) {
      var hostRow = await quietly(function () { return window.ZelnarLan.cacheGet(path, query); });
      if (hostRow && (!row || String(hostRow.cached_at) > String(row.cached_at))) row = hostRow;
    }
    if (row) return { row: row };
    if (mirror.sync && mirror.sync.cacheFallback) {
      var built = await quietly(function () { return mirror.sync.cacheFallback(path, query); });
      if (built !== undefined) return { built: built };
    }
    row = await quietly(function () { return mirror.db.cacheGetNearest(path, query); }) || null;
    if (!row && lanClient) {
      row = await quietly(function () { return window.ZelnarLan.cacheNearest(path, query); }) || null;
    }
    return row ? { row: row } : null;
  }

  async function answerWithoutNetwork(path, method, options, mirror, rule) {
    if (mirror) {
      var found = await cachedMirrorRow(mirror, path, options.query);
      if (found && found.built !== undefined) {
        showOfflineBanner(null);
        return found.built;
      }
      if (found && found.row) {
        var parsed;
        try { parsed = JSON.parse(found.row.body); } catch (e) { parsed = undefined; }
        if (parsed !== undefined) {
          showOfflineBanner(found.row.cached_at || null);
          return overlay(mirror.sync, path, parsed);
        }
      }
    }
    var queue = window.ZelnarQueue;
    if (method !== "GET" && !options._fromQueue && queue) {
      var optIn = options.queueableOffline ? options : rule;
      if (optIn) {
        return queue.enqueue({
          method: method, path: path, body: options.body, describe: optIn.describe,
          optimisticResponse: options.queueableOffline ? options.optimisticResponse
            : rule.optimistic,
          entityKind: optIn.entityKind, idempotencyKey: options.idempotencyKey,
        });
      }
    }
    if (navigator.onLine === false) {
      throw makeError(method === "GET" ? TEXT.offlineRead : TEXT.offlineWrite, { offline: true });
    }
    throw makeError(TEXT.unreachable, { offline: !!options._fromQueue });
  }

  function withMethod(method) {
    return function (path, body, opts) {
      return request(path, Object.assign({}, opts || {}, { method: method, body: body }));
    };
  }

  // --- uploads and binaries --------------------------------------------------------------
  function previewUrl(file) {
    try { return file ? URL.createObjectURL(file) : ""; } catch (e) { return ""; }
  }

  async function postForm(path, formData, opts) {
    // The first attempt carries the key that a spooled resend keeps: when that attempt was
    // stored but its answer lost, the resend is answered from it instead of storing the file
    // twice.
    opts = Object.assign({}, opts || {});
    if (!opts.idempotencyKey) opts.idempotencyKey = newIdempotencyKey();
    try {
      return await request(path, Object.assign({}, opts, {
        method: "POST", body: formData, isForm: true, queueableOffline: false,
      }));
    } catch (err) {
      // No answer at all is a missing connection, as for the write queue: the upload may have
      // been stored with its answer lost, and the spooled resend keeps its key.
      var reallyOffline = navigator.onLine === false || err.offline === true ||
        err.status === undefined;
      var describe = opts.describe;
      var entityKind = opts.entityKind;
      var optedIn = !!opts.queueableOffline;
      var sync = desktopModule("ZelnarDesktopSync");
      if (!optedIn && sync && sync.fileRule) {
        var rule = await quietly(function () { return sync.fileRule(path); });
        if (rule) { optedIn = true; describe = rule.describe; entityKind = rule.entityKind; }
      }
      if (!reallyOffline || !optedIn || !window.ZelnarFileQueue) throw err;
      return spoolUpload(path, formData, opts, describe, entityKind);
    }
  }

  async function spoolUpload(path, formData, opts, describe, entityKind) {
    var fieldName = opts.fileField || "file";
    var file = formData.get(fieldName);
    var fields = {};
    formData.forEach(function (value, name) {
      if (name !== fieldName && !(value instanceof Blob)) fields[name] = value;
    });
    var cut = path.indexOf("?");
    await window.ZelnarFileQueue.enqueue({
      path: cut >= 0 ? path.slice(0, cut) : path,
      query: cut >= 0 ? path.slice(cut + 1) : "",
      file: file, fieldName: fieldName, fields: fields,
      describe: describe, entityKind: entityKind, idempotencyKey: opts.idempotencyKey,
    });
    var optimistic = opts.optimisticResponse;
    if (typeof optimistic === "function") optimistic = optimistic();
    if (optimistic !== undefined) return optimistic;
    var preview = previewUrl(file);
    return { _optimistic: true, _pendingUpload: true, image_url: preview, url: preview };
  }

  async function uploadForSync(path, args, retried) {
    var form = new FormData();
    var fields = args.fields || {};
    Object.keys(fields).forEach(function (k) { form.append(k, fields[k]); });
    var blob = args.blob;
    form.append(args.fieldName || "file", blob, (blob && blob.name) || "upload");
    var headers = {};
    var token = store(KEY.access);
    if (token) headers.Authorization = "Bearer " + token;
    if (args.idempotencyKey) headers["Idempotency-Key"] = args.idempotencyKey;
    var url = Zelnar.API_BASE + path + (args.query ? "?" + args.query : "");
    var res;
    try {
      res = await fetch(url, { method: "POST", headers: headers, body: form });
    } catch (e) {
      throw makeError("offline", { offline: true });
    }
    if (res.status === 401) {
      if (!retried && await refreshTokens()) return uploadForSync(path, args, true);
      throw makeError(TEXT.expired, { status: 401 });
    }
    if (!res.ok) {
      var body = await readJsonSafely(res);
      throw makeError(detailMessage(body) || "Upload failed (" + res.status + ")",
        { status: res.status });
    }
    return parseBody(await res.text());
  }

  async function getBlob(path) {
    var headers = {};
    var token = store(KEY.access);
    if (token) headers.Authorization = "Bearer " + token;
    var res = await fetch(Zelnar.API_BASE + path, { headers: headers });
    if (!res.ok) throw makeError("Request failed (" + res.status + ")", { status: res.status });
    return res.blob();
  }

  // --- pharmacy and membership -----------------------------------------------------------
  function getPharmacyId() { return store(KEY.pharmacy); }
  function setPharmacyId(id) {
    var value = String(id);
    // One account can be owner at one pharmacy and cashier at another.
    if (store(KEY.pharmacy) !== value) storeRemove(KEY.membership);
    storeSet(KEY.pharmacy, value);
  }
  async function ensurePharmacyId() {
    var id = getPharmacyId();
    if (id) return id;
    var list = await request("/pharmacies/mine");
    if (!Array.isArray(list) || !list.length) throw makeError(TEXT.noPharmacy);
    setPharmacyId(list[0].id);
    return String(list[0].id);
  }

  function getMembership() { return storedJson(KEY.membership); }

  var membershipLoading = null;
  async function loadMembership(force) {
    var pharmacyId = await ensurePharmacyId();
    var stored = getMembership();
    if (!force && stored && String(stored.pharmacy_id) === pharmacyId) return stored;
    if (!membershipLoading) {
      membershipLoading = request("/pharmacies/" + encodeURIComponent(pharmacyId) + "/me")
        .then(function (m) {
          var value = Object.assign({ pharmacy_id: pharmacyId }, m || {});
          storeSet(KEY.membership, JSON.stringify(value));
          return value;
        })
        .finally(function () { membershipLoading = null; });
    }
    return membershipLoading;
  }

  function flatKeys(args) {
    return Array.prototype.concat.apply([], Array.prototype.slice.call(args)).filter(Boolean);
  }

  function can() {
    var keys = flatKeys(arguments);
    var m = getMembership();
    if (!m || m.is_owner || !keys.length) return true;
    var perms = Array.isArray(m.permissions) ? m.permissions : [];
    return keys.some(function (k) { return perms.indexOf(k) >= 0; });
  }

  function isOwner() {
    var m = getMembership();
    return !!(m && m.is_owner);
  }

  function showNoAccess(message) {
    if (document.getElementById("zelnar-no-access")) return;
    var cover = document.createElement("div");
    cover.id = "zelnar-no-access";
    cover.className = "zelnar-no-access";
    var card = document.createElement("div");
    card.className = "zelnar-no-access-card";
    var icon = document.createElement("i");
    icon.className = "ph ph-lock-simple zelnar-no-access-icon";
    var title = document.createElement("h2");
    title.textContent = "You don\u2019t have access to this";
    var text = document.createElement("p");
    text.textContent = message ||
      "Ask the pharmacy owner to grant you this permission, or head back to your dashboard.";
    var link = document.createElement("a");
    link.href = "index.html";
    link.className = "zelnar-no-access-link";
    link.textContent = "Back to dashboard";
    card.append(icon, title, text, link);
    cover.appendChild(card);
    (document.body || document.documentElement).appendChild(cover);
  }

  async function requirePermission() {
    var keys = flatKeys(arguments);
    await loadMembership();
    if (can(keys)) return;
    showNoAccess();
    throw new Error("insufficient permissions: " + keys.join(", "));
  }

  async function requireOwner() {
    await loadMembership();
    if (isOwner()) return;
    showNoAccess("Only the pharmacy owner can open this screen.");
    throw new Error("owner only");
  }

  var OWNER = "OWNER";
  var PAGE_NEEDS = {};
  [
    [["pos.html"], ["pos_sales"]],
    [["add-stock.html", "create-grn.html", "grn-history.html", "transfer.html",
      "catalogue-copy.html", "item-request.html", "suppliers.html"], ["inventory_edit"]],
    [["stocktake.html"], ["stocktake", "inventory_edit"]],
    [["expenses.html", "credit.html"], ["financial_management"]],
    [["transactions.html", "analytics.html", "fast-moving-items.html", "customers.html"],
      ["financial_reports"]],
    [["wholesale.html", "wholesale-customer.html"], ["inventory_edit", "view_wholesale"]],
    [["wholesale-customer-new.html"], ["inventory_edit"]],
    [["wholesale-invoice-new.html", "wholesale-proforma-new.html"], ["financial_management"]],
    [["quobin.html", "quobin-new.html", "quobin-quote.html"], ["inventory_edit", "view_wholesale"]],
    [["prescription-review.html", "prescription-detail.html"], ["rx_review"]],
    [["staff.html", "staff-detail.html", "settings.html"], OWNER],
  ].forEach(function (row) {
    row[0].forEach(function (page) { PAGE_NEEDS[page] = row[1]; });
  });

  function linkPage(a) {
    var href = a.getAttribute("href") || "";
    var path = href.split("#")[0].split("?")[0];
    var parts = path.split("/");
    return parts[parts.length - 1];
  }

  function linkAllowed(a) {
    var needs = PAGE_NEEDS[linkPage(a)];
    if (!needs) return true;
    if (needs === OWNER) return isOwner();
    return can(needs);
  }

  function filterNav(root) {
    var m = getMembership();
    if (!m || m.is_owner) return;
    var scope = root || document;
    scope.querySelectorAll("a[href]").forEach(function (a) {
      if (linkAllowed(a)) return;
      var item = a.closest("li") || a;
      item.style.display = "none";
      a.setAttribute("data-zelnar-hidden", "1");
    });
    // A group whose child links are all hidden goes too (its own header link is not a child).
    scope.querySelectorAll("li.nav-group").forEach(function (group) {
      var children = group.querySelectorAll(":scope li a[href]");
      if (!children.length) return;
      var allHidden = Array.prototype.every.call(children, function (a) {
        return a.hasAttribute("data-zelnar-hidden");
      });
      if (allHidden) group.style.display = "none";
    });
  }

  // --- offline banner --------------------------------------------------------------------
  function bannerText(cachedAt) {
    var time = cachedAt ? timeAgo(cachedAt) : "earlier";
    if (isDesktop()) {
      return "You\u2019re offline \u2014 working from the data saved on this computer" +
        (cachedAt ? " (last synced " + time + ")" : "") +
        ". Everything you do is saved here and syncs automatically when you\u2019re back online." +
        " Messages, notifications and prescription review need a connection.";
    }
    return "You\u2019re offline \u2014 showing data from " + time + ". Sales, stock and payments" +
      " will keep working and sync automatically; anything needing a live connection (orders," +
      " transfers, messages, prescriptions) is disabled until you\u2019re back online.";
  }

  function showOfflineBanner(cachedAt) {
    if (!document.body) return;
    var bar = document.getElementById("zelnar-offline-banner");
    var fresh = !bar;
    if (fresh) {
      bar = document.createElement("div");
      bar.id = "zelnar-offline-banner";
      bar.className = "zelnar-offline-banner";
      bar.setAttribute("role", "status");
      var icon = document.createElement("i");
      icon.className = "ph ph-wifi-slash";
      var text = document.createElement("span");
      text.className = "zelnar-offline-text";
      bar.append(icon, text);
      document.body.appendChild(bar);
    }
    bar.querySelector(".zelnar-offline-text").textContent = bannerText(cachedAt);
    changeConnection(function () { document.body.classList.add("zelnar-offline"); });
    // A new bar slides in from its first frame; a later answer may have hidden it meanwhile.
    if (!fresh) bar.classList.add("show");
    else requestAnimationFrame(function () {
      if (document.body.classList.contains("zelnar-offline")) bar.classList.add("show");
    });
    reserveBannerSpace();
  }

  // The page moves down by the banner's height, so the top bar (and the sync indicator in
  // it, which matters most while offline) stays in sight.
  function reserveBannerSpace() {
    var bar = document.getElementById("zelnar-offline-banner");
    var shown = bar && document.body.classList.contains("zelnar-offline");
    document.documentElement.style.setProperty("--zelnar-banner-h",
      shown ? bar.offsetHeight + "px" : "0px");
  }
  window.addEventListener("resize", function () {
    if (document.body && document.body.classList.contains("zelnar-offline")) reserveBannerSpace();
  });

  // The one connection signal of the page: the fate of the last request (an answer or none)
  // and the offline banner (a stored answer shown). The banner and the desktop sync chip both
  // read it; "zelnar:connection" tells them when it changes.
  function noteConnection(answered) {
    changeConnection(function () { window.__zelnarCloudDownAt = answered ? 0 : Date.now(); });
  }

  // Makes a change to what the signal reads and announces it when offline-or-not flips.
  function changeConnection(change) {
    var was = isOffline();
    change();
    if (isOffline() !== was) window.dispatchEvent(new Event("zelnar:connection"));
  }

  function isOffline() {
    return navigator.onLine === false || Number(window.__zelnarCloudDownAt) > 0 ||
      !!(document.body && document.body.classList.contains("zelnar-offline"));
  }

  function hideOfflineBanner() {
    var bar = document.getElementById("zelnar-offline-banner");
    changeConnection(function () {
      if (bar) bar.classList.remove("show");
      if (document.body) document.body.classList.remove("zelnar-offline");
      if (bar) reserveBannerSpace();
    });
  }

  // --- formatting ------------------------------------------------------------------------
  var MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
    "Dec"];

  function toDate(iso) {
    if (iso === undefined || iso === null || iso === "") return null;
    var d = iso instanceof Date ? iso : new Date(iso);
    return isNaN(d.getTime()) ? null : d;
  }

  function fmtMoney(amount) {
    var n = Number(amount);
    if (amount === null || amount === undefined || amount === "" || !isFinite(n)) n = 0;
    var whole = Math.round(n);
    var sign = whole < 0 ? "-" : "";
    var digits = String(Math.abs(whole)).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
    return "TZS " + sign + digits;
  }

  function fmtDate(iso) {
    var d = toDate(iso);
    if (!d) return "\u2014";
    return MONTHS[d.getMonth()] + " " + d.getDate() + ", " + d.getFullYear();
  }

  function fmtDateTime(iso) {
    var d = toDate(iso);
    if (!d) return "\u2014";
    var h = d.getHours();
    var hour12 = h % 12 === 0 ? 12 : h % 12;
    var minutes = String(d.getMinutes()).padStart(2, "0");
    return MONTHS[d.getMonth()] + " " + d.getDate() + ", " + hour12 + ":" + minutes + " " +
      (h < 12 ? "AM" : "PM");
  }

  function timeAgo(iso) {
    var d = toDate(iso);
    if (!d) return "\u2014";
    var seconds = (Date.now() - d.getTime()) / 1000;
    if (seconds < 60) return "Just now";
    var minutes = Math.floor(seconds / 60);
    if (minutes < 60) return minutes + "m ago";
    var hours = Math.floor(minutes / 60);
    if (hours < 24) return hours + "h ago";
    var days = Math.floor(hours / 24);
    if (days < 7) return days + "d ago";
    return fmtDate(d);
  }

  function initials(name) {
    var words = String(name == null ? "" : name).trim().split(/\s+/).filter(Boolean);
    if (!words.length) return "?";
    var first = words[0].charAt(0);
    var last = words.length > 1 ? words[words.length - 1].charAt(0) : "";
    return (first + last).toUpperCase();
  }

  function escapeHtml(s) {
    if (s === null || s === undefined) return "";
    return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
  }

  function joinParts(parts, sep) {
    return parts.map(function (p) { return p == null ? "" : String(p).trim(); })
      .filter(Boolean).join(sep);
  }

  // The package the counter sells a medicine in: the active retail package with a price and
  // the smallest pack, the backend's own default. Null when the medicine has none.
  function defaultRetailPack(packages) {
    var best = null;
    (Array.isArray(packages) ? packages : []).forEach(function (pack) {
      if (!pack || !pack.is_active || !pack.available_retail) return;
      if (pack.retail_price === null || pack.retail_price === undefined) return;
      if (best === null || Number(pack.pack_size) < Number(best.pack_size)) best = pack;
    });
    return best;
  }

  function medicineLabel(m) {
    if (!m) return "";
    var brand = joinParts([m.brand_name, m.strength], " ");
    var generic = joinParts([m.generic_name, m.dosage_form], " \u00b7 ");
    return joinParts([brand, generic], " \u2014 ");
  }

  function medicineLabelHtml(m) {
    var html = escapeHtml(medicineLabel(m));
    var strength = m && m.strength != null ? escapeHtml(String(m.strength).trim()) : "";
    if (!strength) return html;
    var at = html.indexOf(strength);
    if (at < 0) return html;
    return html.slice(0, at) + '<span class="med-strength">' + strength + "</span>" +
      html.slice(at + strength.length);
  }

  function brandOnly(label) {
    var text = String(label == null ? "" : label);
    var at = text.indexOf("\u2014");
    return at < 0 ? text : text.slice(0, at).trim();
  }

  function genericOnly(label) {
    var text = String(label == null ? "" : label);
    var at = text.indexOf("\u2014");
    if (at < 0) return "";
    return text.slice(at + 1).split("\u00b7")[0].trim();
  }

  // --- pack types ------------------------------------------------------------------------
  var PACK_TYPES = [
    ["pc", "Piece", "Pc"], ["tab", "Tablet", "Tab"], ["cap", "Capsule", "Cap"],
    ["strip", "Strip", "Strip"], ["blister", "Blister", "Blister"], ["box", "Box", "Box"],
    ["bottle", "Bottle", "Btl"], ["vial", "Vial", "Vial"], ["amp", "Ampoule", "Amp"],
    ["sachet", "Sachet", "Sch"], ["tube", "Tube", "Tube"], ["syringe", "Syringe", "Syr"],
    ["inhaler", "Inhaler", "Inh"], ["nebule", "Nebule", "Neb"], ["patch", "Patch", "Patch"],
    ["suppository", "Suppository", "Supp"], ["pessary", "Pessary", "Pess"],
    ["packet", "Packet", "Pkt"], ["kit", "Kit", "Kit"], ["pair", "Pair", "Pr"],
    ["roll", "Roll", "Roll"], ["carton", "Carton", "Ctn"], ["jar", "Jar", "Jar"],
    ["other", "Other", "Other"],
  ].map(function (t) { return Object.freeze({ code: t[0], name: t[1], abbr: t[2] }); });

  function packTypeOptions(placeholder) {
    var sorted = PACK_TYPES.slice().sort(function (a, b) { return a.name.localeCompare(b.name); });
    return [{ value: "", label: placeholder || "Select" }].concat(sorted.map(function (t) {
      return { value: t.name, label: t.name };
    }));
  }

  function packAbbr(value) {
    if (value === null || value === undefined) return "";
    var key = String(value).trim().toLowerCase();
    if (!key) return "";
    var type = PACK_TYPES.find(function (t) {
      return t.code === key || t.name.toLowerCase() === key;
    });
    return type ? type.abbr : value;
  }

  function rankMatches(options, term) {
    var list = Array.isArray(options) ? options : [];
    var t = String(term == null ? "" : term).trim().toLowerCase();
    if (!t) return list.slice();
    var starts = [];
    var contains = [];
    list.forEach(function (o) {
      var label = String(typeof o === "string" ? o : (o && o.label) || "").toLowerCase();
      if (label.indexOf(t) === 0) starts.push(o);
      else if (label.indexOf(t) > 0) contains.push(o);
    });
    return starts.concat(contains);
  }

  // --- busy buttons ----------------------------------------------------------------------
  var busyMarkup = new WeakMap();

  function injectBusyStyle() {
    if (document.getElementById("zelnar-busy-style")) return;
    var style = document.createElement("style");
    style.id = "zelnar-busy-style";
    style.textContent =
      ".zelnar-spinner{display:inline-block;width:14px;height:14px;margin-right:8px;" +
      "vertical-align:-2px;border:2px solid rgba(255,255,255,.45);border-top-color:#fff;" +
      "border-radius:50%;animation:zelnar-spin .7s linear infinite}" +
      ".zelnar-spinner.dark{border-color:rgba(22,51,47,.25);border-top-color:#16332f}" +
      "[data-zelnar-busy]{cursor:progress}" +
      "@keyframes zelnar-spin{to{transform:rotate(360deg)}}";
    (document.head || document.documentElement).appendChild(style);
  }

  function setButtonLoading(button, loading, label) {
    if (!button) return;
    if (loading) {
      if (button.hasAttribute("data-zelnar-busy")) return;
      button.setAttribute("data-zelnar-busy", "1");
      busyMarkup.set(button, button.innerHTML);
      button.disabled = true;
      var dark = button.classList.contains("dark-spinner") ? " dark" : "";
      button.innerHTML = '<span class="zelnar-spinner' + dark + '"></span>' +
        escapeHtml(label || "Please wait\u2026");
      return;
    }
    if (!button.hasAttribute("data-zelnar-busy")) return;
    button.removeAttribute("data-zelnar-busy");
    button.disabled = false;
    if (busyMarkup.has(button)) button.innerHTML = busyMarkup.get(button);
    busyMarkup.delete(button);
  }

  // --- the public object -----------------------------------------------------------------
  var Zelnar = {
    API_BASE: chooseApiBase(),
    requireAuth: requireAuth,
    isLoggedIn: isLoggedIn,
    login: login,
    logout: logout,
    getUser: getUser,
    refreshUser: async function () {
      var user = await request("/users/me");
      storeSet(KEY.user, JSON.stringify(user));
      return user;
    },
    getPharmacyId: getPharmacyId,
    setPharmacyId: setPharmacyId,
    ensurePharmacyId: ensurePharmacyId,
    getMembership: getMembership,
    loadMembership: loadMembership,
    can: can,
    isOwner: isOwner,
    requirePermission: requirePermission,
    requireOwner: requireOwner,
    filterNav: filterNav,
    get: function (path, query, opts) {
      return request(path, Object.assign({}, opts || {}, { method: "GET", query: query }));
    },
    post: withMethod("POST"),
    patch: withMethod("PATCH"),
    put: withMethod("PUT"),
    delete: function (path, opts) {
      return request(path, Object.assign({}, opts || {}, { method: "DELETE" }));
    },
    postForm: postForm,
    getBlob: getBlob,
    uploadForSync: function (path, args) { return uploadForSync(path, args || {}, false); },
    request: request,
    readEarly: readEarly,
    fmtMoney: fmtMoney,
    fmtDate: fmtDate,
    fmtDateTime: fmtDateTime,
    timeAgo: timeAgo,
    initials: initials,
    escapeHtml: escapeHtml,
    medicineLabel: medicineLabel,
    defaultRetailPack: defaultRetailPack,
    medicineLabelHtml: medicineLabelHtml,
    brandOnly: brandOnly,
    genericOnly: genericOnly,
    setButtonLoading: setButtonLoading,
    PACK_TYPES: PACK_TYPES,
    packTypeOptions: packTypeOptions,
    packAbbr: packAbbr,
    rankMatches: rankMatches,
    showOfflineBanner: showOfflineBanner,
    hideOfflineBanner: hideOfflineBanner,
    isOffline: isOffline,
  };
  window.Zelnar = Zelnar;

  // ---------------------------------------------------------------------------------------
  // Live widgets: badges, notification bell, sync indicator, refresh button, polling.
  // A widget never breaks a page: each one swallows its own failures.
  // ---------------------------------------------------------------------------------------
  var LIVE_POLL_MS = 25000;
  var openQuobinIds = null;
  var warmedUp = false;

  function toast(message) {
    if (typeof window.showToast === "function") {
      try { window.showToast(message); } catch (e) { /* page toast failed */ }
    }
  }

  function countText(n) { return n > 99 ? "99+" : String(n); }

  function navLink(target) {
    var links = document.querySelectorAll(".nav li a");
    for (var i = 0; i < links.length; i++) {
      if (links[i].getAttribute("href") === target) return links[i];
    }
    return null;
  }

  function setLinkBadge(link, count) {
    var old = link.querySelector(".zelnar-orders-badge");
    if (old) old.remove();
    if (!(count > 0)) return;
    var badge = document.createElement("span");
    badge.className = "zelnar-orders-badge";
    badge.textContent = countText(count);
    link.appendChild(badge);
  }

  function asList(value) { return Array.isArray(value) ? value : []; }

  function pharmacyPath(id, rest) { return "/pharmacies/" + encodeURIComponent(id) + rest; }

  // Mounts one sidebar badge: finds its link, counts, paints. Errors leave the badge as it was.
  function badgeMounter(target, count) {
    return async function () {
      try {
        var link = navLink(target);
        if (!link || !isLoggedIn()) return;
        var id = await ensurePharmacyId();
        var n = await count(id);
        if (typeof n === "number") setLinkBadge(link, n);
      } catch (e) { /* badge stays as it was */ }
    };
  }

  var SETTLED_ORDER = ["preparing", "ready_for_pickup", "out_for_delivery", "delivered",
    "cancelled", "prescription_rejected"];

  var mountOrdersBadge = badgeMounter("orders-full.html", async function (id) {
    var orders = asList(await request(pharmacyPath(id, "/orders")));
    return orders.filter(function (o) { return SETTLED_ORDER.indexOf(o && o.status) < 0; }).length;
  });

  var mountRxBadge = badgeMounter("prescription-review.html", async function (id) {
    var rows = await request(pharmacyPath(id, "/rx-requests"), { query: { status: "pending" } });
    return asList(rows).length;
  });

  function playQuobinRing() {
    var Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return;
    var ctx = new Ctx();
    var osc = ctx.createOscillator();
    var gain = ctx.createGain();
    osc.type = "sine";
    osc.frequency.value = 880;
    var t = ctx.currentTime;
    gain.gain.setValueAtTime(0.0001, t);
    gain.gain.exponentialRampToValueAtTime(0.15, t + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.35);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(t);
    osc.stop(t + 0.35);
    osc.onended = function () { ctx.close(); };
  }

  // The first poll only learns what is already open: a backlog present at load never rings.
  function noteQuobinIds(ids) {
    var previous = openQuobinIds;
    openQuobinIds = new Set(ids);
    if (!previous) return;
    var fresh = ids.some(function (x) { return !previous.has(x); });
    if (!fresh) return;
    try { playQuobinRing(); } catch (e) { /* no audio */ }
    toast("New Quobin request received");
  }

  var mountQuobinBadge = badgeMounter("quobin.html", async function (id) {
    var rows = asList(await request(pharmacyPath(id, "/quobin/inbox"))).filter(function (r) {
      return r && (r.status === "pending" || r.status === "viewed");
    });
    noteQuobinIds(rows.map(function (r) { return String(r.id); }));
    return rows.length;
  });

  function newDisputeCount(disputes) {
    var seen = storedJson(KEY.seenDisputes) || {};
    return disputes.filter(function (d) {
      if (!d || !d.resolution_notes) return false;
      var current = d.resolved_at || d.status;
      return seen[d.id] !== current;
    }).length;
  }

  var mountMessagesBadge = badgeMounter("messages.html", async function (id) {
    var empty = function () { return []; };
    var lists = await Promise.all([
      request("/chat/threads", { query: { pharmacy_id: id } }).catch(empty),
      request("/support/tickets/mine", { query: { pharmacy_id: id } }).catch(empty),
      request(pharmacyPath(id, "/disputes")).catch(empty),
    ]);
    var unread = asList(lists[0]).reduce(function (sum, t) {
      return sum + (Number(t && t.unread_count) || 0);
    }, 0);
    var open = asList(lists[1]).filter(function (t) { return t && t.status !== "resolved"; });
    return unread + open.length + newDisputeCount(asList(lists[2]));
  });

  function decrementMessagesBadge(by) {
    if (!by) return;
    var link = navLink("messages.html");
    var badge = link && link.querySelector(".zelnar-orders-badge");
    if (!badge) return;
    var current = parseInt(badge.textContent, 10);
    if (isNaN(current)) return;
    setLinkBadge(link, current - by);
  }

  // --- popover panels --------------------------------------------------------------------
  var openPanels = [];

  function closeAllPanels(except) {
    openPanels.slice().forEach(function (p) { if (p !== except) p.close(); });
  }

  // A drop-down panel anchored under a top-bar button. place() computes its left edge.
  function makePanel(className, width, place) {
    var el = document.createElement("div");
    el.className = "zelnar-panel " + className;
    el.style.width = width + "px";
    el.hidden = true;
    document.body.appendChild(el);
    var panel = {
      el: el,
      anchor: null,
      isOpen: function () { return !el.hidden; },
      position: function () {
        if (!panel.anchor) return;
        var r = panel.anchor.getBoundingClientRect();
        el.style.left = place(r) + "px";
        el.style.top = (r.bottom + 10) + "px";
      },
      open: function (anchor) {
        closeAllPanels(panel);
        panel.anchor = anchor;
        el.hidden = false;
        panel.position();
        if (openPanels.indexOf(panel) < 0) openPanels.push(panel);
      },
      close: function () {
        el.hidden = true;
        openPanels = openPanels.filter(function (p) { return p !== panel; });
      },
    };
    return panel;
  }

  document.addEventListener("click", function (e) {
    openPanels.slice().forEach(function (p) {
      if (!p.el.contains(e.target) && !(p.anchor && p.anchor.contains(e.target))) p.close();
    });
  });
  document.addEventListener("keydown", function (e) {
    if (e.key === "Escape") closeAllPanels(null);
  });
  window.addEventListener("resize", function () {
    openPanels.forEach(function (p) { p.position(); });
  });

  function topbarRight() { return document.querySelector(".topbar .right"); }

  function iconButton(iconClass, title) {
    var btn = document.createElement("button");
    btn.type = "button";
    btn.className = "icon-btn";
    btn.title = title;
    btn.setAttribute("aria-label", title);
    var icon = document.createElement("i");
    icon.className = "ph " + iconClass;
    btn.appendChild(icon);
    return btn;
  }

  function insertBeforeAvatar(group, node) {
    var avatar = group.querySelector(".avatar-wrap");
    if (avatar && avatar.parentElement === group) group.insertBefore(node, avatar);
    else group.appendChild(node);
  }

  // A button's count badge; its accessible name carries the count it shows.
  function setCounter(btn, className, n) {
    var el = btn.querySelector("." + className);
    btn.setAttribute("aria-label", btn.title + (n > 0 ? ", " + countText(n) : ""));
    if (!(n > 0)) { if (el) el.remove(); return null; }
    if (!el) {
      el = document.createElement("span");
      el.className = className;
      btn.appendChild(el);
    }
    el.textContent = countText(n);
    return el;
  }

  // --- notification bell -----------------------------------------------------------------
  var NOTIFICATION_TYPES = [
    { match: ["delivered"], label: "Delivered", icon: "ph-package", target: orderTarget },
    { match: ["new_order", "order_status", "order"], label: "Orders", icon: "ph-shopping-bag",
      target: orderTarget },
    { match: ["payment"], label: "Payments", icon: "ph-currency-circle-dollar",
      target: fixed("transactions.html") },
    { match: ["medicine_request"], label: "New items", icon: "ph-clipboard-text",
      target: fixed("item-request.html") },
    { match: ["quobin"], label: "Quobin", icon: "ph-shopping-cart-simple",
      target: fixed("quobin.html") },
    { match: ["review"], label: "Reviews", icon: "ph-star", target: fixed("settings.html") },
    { match: ["stock", "inventory"], label: "Stock", icon: "ph-stack",
      target: fixed("inventory.html") },
    { match: ["prescription", "rx"], label: "Prescriptions", icon: "ph-first-aid-kit",
      target: fixed("prescription-review.html") },
  ];
  var GENERAL_TYPE = { label: "General", icon: "ph-bell", target: function () { return null; } };

  function fixed(page) { return function () { return page; }; }
  function orderTarget(n) {
    var payload = (n && n.payload) || {};
    return payload.order_id ? "orders-full.html?order=" + encodeURIComponent(payload.order_id)
      : "orders-full.html";
  }

  function notificationType(n) {
    var type = String((n && n.type) || "").toLowerCase();
    return NOTIFICATION_TYPES.find(function (t) {
      return t.match.some(function (m) { return type.indexOf(m) >= 0; });
    }) || GENERAL_TYPE;
  }

  var bell = null;

  function findBell(group) {
    var buttons = group.querySelectorAll(".icon-btn");
    for (var i = 0; i < buttons.length; i++) {
      var html = buttons[i].innerHTML;
      if (html.indexOf("ph-bell") >= 0 || html.indexOf("M18 8a6 6 0 1 0-12 0") >= 0) {
        return buttons[i];
      }
    }
    return null;
  }

  // Builds the bell in the top bar and reads its notifications; with quiet, only builds it (the
  // load-time mount reads them later, see readWidgetsWhenReady).
  function mountNotificationBell(quiet) {
    try {
      if (bell || /notifications\.html$/i.test(location.pathname)) return;
      var group = topbarRight();
      if (!group) return;
      var btn = findBell(group);
      if (!btn) {
        btn = iconButton("ph-bell", "Notifications");
        insertBeforeAvatar(group, btn);
      }
      btn.querySelectorAll(".dot, .badge-dot, .notif-dot").forEach(function (d) { d.remove(); });
      btn.classList.add("zelnar-bell");
      bell = buildBell(btn);
      btn.addEventListener("click", function (e) {
        e.stopPropagation();
        if (bell.panel.isOpen()) bell.panel.close(); else bell.panel.open(btn);
      });
      if (quiet !== true) bell.load();
    } catch (e) { /* no bell on this page */ }
  }

  function buildBell(btn) {
    var panel = makePanel("zelnar-notif-panel", 352, function (r) {
      return Math.max(12, Math.min(r.right - 352, window.innerWidth - 352 - 12));
    });
    var head = document.createElement("div");
    head.className = "zelnar-panel-head";
    var title = document.createElement("strong");
    title.textContent = "Notifications";
    var markAll = document.createElement("button");
    markAll.type = "button";
    markAll.className = "zelnar-link-btn zelnar-mark-all";
    markAll.textContent = "Mark all read";
    head.append(title, markAll);
    var list = document.createElement("div");
    list.className = "zelnar-panel-list";
    var foot = document.createElement("a");
    foot.className = "zelnar-panel-foot";
    foot.href = "notifications.html";
    foot.textContent = "See all notifications";
    panel.el.append(head, list, foot);

    var state = { btn: btn, panel: panel, list: list, markAll: markAll, items: [] };
    state.load = function () { return loadNotifications(state); };
    markAll.addEventListener("click", function (e) { e.stopPropagation(); markAllRead(state); });
    return state;
  }

  async function loadNotifications(state) {
    var items = [];
    try {
      var id = getPharmacyId() || (isLoggedIn() ? await ensurePharmacyId() : null);
      if (id) items = asList(await request("/notifications/pharmacy/" + encodeURIComponent(id)));
    } catch (e) { items = []; }
    state.items = items;
    paintBell(state);
  }

  function paintBell(state) {
    var unread = state.items.filter(function (n) { return n && !n.is_read; }).length;
    setCounter(state.btn, "zelnar-bell-count", unread);
    state.markAll.disabled = unread === 0;
    state.list.textContent = "";
    var shown = state.items.slice(0, 12);
    if (!shown.length) {
      var empty = document.createElement("div");
      empty.className = "zelnar-panel-empty";
      empty.textContent = "Nothing new right now.";
      state.list.appendChild(empty);
      return;
    }
    shown.forEach(function (n, i) { state.list.appendChild(notificationRow(state, n, i)); });
  }

  function notificationRow(state, n, index) {
    var type = notificationType(n);
    var row = document.createElement("button");
    row.type = "button";
    row.className = "zelnar-notif" + (n.is_read ? "" : " unread");
    row.style.animationDelay = (index * 26) + "ms";
    var icon = document.createElement("i");
    icon.className = "ph " + type.icon + " zelnar-notif-icon";
    icon.title = type.label;
    var text = document.createElement("div");
    text.className = "zelnar-notif-text";
    var title = document.createElement("div");
    title.className = "zelnar-notif-title";
    title.textContent = n.title || "Notification";
    if (!n.is_read) {
      var dot = document.createElement("span");
      dot.className = "zelnar-unread-dot";
      title.appendChild(dot);
    }
    var body = document.createElement("div");
    body.className = "zelnar-notif-body";
    body.textContent = n.body || "";
    var time = document.createElement("div");
    time.className = "zelnar-notif-time";
    time.textContent = timeAgo(n.created_at);
    text.append(title, body, time);
    row.append(icon, text);
    row.addEventListener("click", function (e) {
      e.stopPropagation();
      openNotification(state, n, type);
    });
    return row;
  }

  async function openNotification(state, n, type) {
    if (!n.is_read) {
      n.is_read = true;
      paintBell(state);
      try {
        var id = getPharmacyId();
        await request("/notifications/pharmacy/" + encodeURIComponent(id) + "/" +
          encodeURIComponent(n.id) + "/read", { method: "PATCH", body: {} });
      } catch (e) {
        n.is_read = false;
        paintBell(state);
        return;
      }
    }
    var target = type.target(n);
    if (target) location.href = target;
  }

  async function markAllRead(state) {
    if (!state.items.some(function (n) { return n && !n.is_read; })) return;
    state.items.forEach(function (n) { n.is_read = true; });
    paintBell(state);
    try {
      await request("/notifications/pharmacy/" + encodeURIComponent(getPharmacyId()) +
        "/mark-all-read", { method: "POST", body: {} });
    } catch (e) {
      state.load();
    }
  }

  // --- sync indicator --------------------------------------------------------------------
  var syncIndicator = null;

  function queueSources() {
    var sources = [];
    if (window.ZelnarQueue) sources.push(window.ZelnarQueue);
    if (window.ZelnarFileQueue) sources.push(window.ZelnarFileQueue);
    return sources;
  }

  function mountSyncIndicator() {
    try {
      if (syncIndicator || !window.ZelnarQueue || !isLoggedIn()) return;
      var group = topbarRight();
      if (!group) return;
      var btn = iconButton("ph-cloud-arrow-up", "Waiting to sync");
      btn.classList.add("zelnar-sync-btn");
      var bellBtn = bell && bell.btn && bell.btn.parentElement === group ? bell.btn : null;
      if (bellBtn) group.insertBefore(btn, bellBtn); else insertBeforeAvatar(group, btn);
      var panel = makePanel("zelnar-sync-panel", 340, function (r) {
        return Math.max(12, Math.min(r.right - 340, window.innerWidth - 352));
      });
      syncIndicator = { btn: btn, panel: panel };
      btn.addEventListener("click", function (e) {
        e.stopPropagation();
        if (panel.isOpen()) { panel.close(); return; }
        panel.open(btn);
        paintSyncPanel();
      });
      queueSources().forEach(function (q) {
        if (q.onChange) q.onChange(function () { refreshSyncIndicator(); });
      });
      refreshSyncIndicator();
    } catch (e) { /* no indicator on this page */ }
  }

  async function refreshSyncIndicator() {
    if (!syncIndicator) return;
    try {
      var sources = queueSources();
      var counts = await Promise.all(sources.map(function (q) { return q.pendingCount(); }));
      var failures = await Promise.all(sources.map(function (q) { return q.hasFailures(); }));
      var total = counts.reduce(function (a, b) { return a + (Number(b) || 0); }, 0);
      var counter = setCounter(syncIndicator.btn, "zelnar-sync-count", total);
      if (counter) counter.classList.toggle("failed", failures.some(Boolean));
      if (syncIndicator.panel.isOpen()) await paintSyncPanel();
    } catch (e) { /* keep the last count */ }
  }

  function syncStatusText(r) {
    if (r.status === "pending") {
      // A record a stale session could not send waits for a sign-in, not for the network.
      return r.lastError === TEXT.expired ? "Waiting for sign-in" : "Waiting for connection";
    }
    if (r.status === "failed") return r.lastError || "Could not sync";
    return "Synced";
  }

  // The panel's title says what its rows are: all waiting, all sent, or some of each.
  function syncPanelTitle(records) {
    var sent = records.filter(function (r) { return syncStatusText(r) === "Synced"; }).length;
    if (!records.length || sent === 0) return "Waiting to sync";
    return sent === records.length ? "Synced" : "Sync status";
  }

  // Whose change a row is: work left by another account is sent by whoever is signed in now.
  function syncAuthorText(r) {
    if (r.actorUserId == null) return "";
    if (String(r.actorUserId) === currentUserId()) return "By you";
    return "By " + (r.actorName || "another account");
  }

  async function paintSyncPanel() {
    var el = syncIndicator.panel.el;
    var rows = [];
    for (var source of queueSources()) {
      var records = asList(await quietly(function () { return source.list(); }));
      records.forEach(function (r) { rows.push({ queue: source, record: r }); });
    }
    el.textContent = "";
    var head = document.createElement("div");
    head.className = "zelnar-panel-head";
    var title = document.createElement("strong");
    title.textContent = syncPanelTitle(rows.map(function (row) { return row.record; }));
    head.appendChild(title);
    var list = document.createElement("div");
    list.className = "zelnar-panel-list";
    if (!rows.length) {
      var empty = document.createElement("div");
      empty.className = "zelnar-panel-empty";
      empty.textContent = "Nothing waiting to sync.";
      list.appendChild(empty);
    }
    rows.forEach(function (row) { list.appendChild(syncRow(row.queue, row.record)); });
    el.append(head, list);
  }

  function syncRow(queue, r) {
    var row = document.createElement("div");
    row.className = "zelnar-sync-row " + (r.status || "");
    var text = document.createElement("div");
    text.className = "zelnar-sync-text";
    var what = document.createElement("div");
    what.className = "zelnar-sync-describe";
    what.textContent = r.describe || "";
    var status = document.createElement("div");
    status.className = "zelnar-sync-status";
    status.textContent = syncStatusText(r);
    text.append(what, status);
    var author = syncAuthorText(r);
    if (author) {
      var by = document.createElement("div");
      by.className = "zelnar-sync-author";
      by.textContent = author;
      text.appendChild(by);
    }
    row.appendChild(text);
    if (r.status === "failed") {
      var actions = document.createElement("div");
      actions.className = "zelnar-sync-actions";
      actions.append(syncAction("Retry", function () { return queue.retry(r.id); }),
        syncAction("Discard", function () { return queue.discard(r.id); }));
      row.appendChild(actions);
    }
    return row;
  }

  function syncAction(label, run) {
    var btn = document.createElement("button");
    btn.type = "button";
    btn.className = "zelnar-sync-action " + label.toLowerCase();
    btn.textContent = label;
    btn.addEventListener("click", async function (e) {
      e.stopPropagation();
      await quietly(run);
      await refreshSyncIndicator();
      await paintSyncPanel();
    });
    return btn;
  }

  // --- refresh button --------------------------------------------------------------------
  var refreshMounted = false;
  function mountRefreshButton() {
    try {
      if (refreshMounted) return;
      var group = topbarRight();
      if (!group) return;
      var btn = iconButton("ph-arrow-clockwise", "Refresh");
      btn.classList.add("zelnar-refresh-btn");
      btn.addEventListener("click", function () {
        btn.classList.add("spinning");
        location.reload();
      });
      insertBeforeAvatar(group, btn);
      refreshMounted = true;
    } catch (e) { /* no refresh button */ }
  }

  // --- polling, warm-up, push ------------------------------------------------------------
  function flushQueues() {
    if (window.ZelnarQueue) quietly(function () { return window.ZelnarQueue.flush(); });
    if (window.ZelnarFileQueue) quietly(function () { return window.ZelnarFileQueue.flush(); });
  }

  async function livePoll() {
    if (!isLoggedIn() || document.visibilityState === "hidden") return;
    await Promise.all([mountOrdersBadge(), mountQuobinBadge(), mountRxBadge(),
      mountMessagesBadge()]);
    if (bell) await quietly(bell.load);
    await Promise.all([
      window.ZelnarQueue ? quietly(function () { return window.ZelnarQueue.flush(); }) : null,
      window.ZelnarFileQueue ? quietly(function () { return window.ZelnarFileQueue.flush(); })
        : null,
    ]);
    await refreshSyncIndicator();
  }

  function startLivePolling() {
    setInterval(livePoll, LIVE_POLL_MS);
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "visible") livePoll();
    });
  }

  var WARM_PATHS = ["", "/me", "/reports/dashboard?period=month", "/inventory/summary",
    "/suppliers", "/wholesale/customers", "/wholesale/invoices", "/expenses", "/stocktake",
    "/grn", "/pos/sales"];

  function warmCaches() {
    if (warmedUp || navigator.onLine === false) return;
    var id = getPharmacyId();
    if (!id) return;
    warmedUp = true;
    var paths = WARM_PATHS.map(function (p) { return pharmacyPath(id, p); })
      .concat(["/medicines/taxonomy", "/companies"]);
    paths.forEach(function (p) { request(p).catch(function () { /* warm-up only */ }); });
  }

  // Reads made for the frame (badges, bell, switcher, warm-up) would compete with the page's own first
  // reads for the browser's few connections to the backend and for the backend's time, so they
  // wait for the page's ready mark ("page-ready", set when its data is first drawn;
  // ZelnarUI.markReady also sends the "zelnar:page-ready" event), or fallbackMs on a page that
  // sets none. Runs fn once.
  function afterPageReady(fn, fallbackMs) {
    var started = false;
    var go = function () {
      if (started) return;
      started = true;
      fn();
    };
    if (performance.getEntriesByName("page-ready").length) return go();
    window.addEventListener("zelnar:page-ready", go);
    if (typeof PerformanceObserver === "function") {
      try {
        new PerformanceObserver(function (list, observer) {
          if (!list.getEntriesByName("page-ready").length) return;
          observer.disconnect();
          go();
        }).observe({ type: "mark" });
      } catch (e) { /* the fallback below still runs */ }
    }
    setTimeout(go, fallbackMs);
  }

  var WARM_FALLBACK_MS = 3000;
  var WIDGET_READ_FALLBACK_MS = 1500;

  function warmCachesWhenReady() {
    afterPageReady(warmCaches, WARM_FALLBACK_MS);
  }

  // The widgets are built at once, so the top bar keeps its shape; their counts come after.
  function readWidgetsWhenReady() {
    afterPageReady(function () {
      mountOrdersBadge();
      mountQuobinBadge();
      mountRxBadge();
      mountMessagesBadge();
      if (bell) quietly(bell.load);
    }, WIDGET_READ_FALLBACK_MS);
  }

  var FIREBASE_SDK = "https://www.gstatic.com/firebasejs/10.14.1/";

  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      var s = document.createElement("script");
      s.src = src;
      s.crossOrigin = "anonymous";
      s.onload = resolve;
      s.onerror = function () { reject(new Error("could not load " + src)); };
      document.head.appendChild(s);
    });
  }

  async function startPush(registration) {
    var dep = window.ZELNAR_DEPLOYMENT || {};
    var config = dep.firebase_config || {};
    if (!("Notification" in window) || !isLoggedIn() || !dep.web_push_public_key ||
        !config.apiKey) return;
    try {
      await loadScript(FIREBASE_SDK + "firebase-app-compat.js");
      await loadScript(FIREBASE_SDK + "firebase-messaging-compat.js");
      var fb = window.firebase;
      if (!fb.apps.length) fb.initializeApp(config);
      var messaging = fb.messaging();
      if (await Notification.requestPermission() !== "granted") return;
      var token = await messaging.getToken({
        vapidKey: dep.web_push_public_key, serviceWorkerRegistration: registration,
      });
      if (token) {
        await request("/notifications/device-token", {
          method: "POST", body: { token: token, platform: "web", app: "norvik_pro" },
        });
      }
      messaging.onMessage(showForegroundPush);
    } catch (e) {
      console.warn("Push notification setup failed:", e);
    }
  }

  function showForegroundPush(payload) {
    var n = (payload && payload.notification) || {};
    var title = n.title || "Zelnar Pro";
    if (typeof window.showToast === "function") {
      toast(title + (n.body ? ": " + n.body : ""));
      return;
    }
    try { new Notification(title, { body: n.body || "", icon: "images/icons/icon-192.png" }); }
    catch (e) { /* notifications unavailable */ }
  }

  async function registerServiceWorker() {
    if (location.protocol === "file:" || !("serviceWorker" in navigator)) return;
    var registration;
    try {
      registration = await navigator.serviceWorker.register("service-worker.js");
    } catch (e) {
      console.log("Service worker registration failed:", e);
      return;
    }
    startPush(registration);
  }

  Object.assign(Zelnar, {
    afterPageReady: afterPageReady,
    mountOrdersBadge: mountOrdersBadge,
    mountRxBadge: mountRxBadge,
    mountMessagesBadge: mountMessagesBadge,
    mountQuobinBadge: mountQuobinBadge,
    decrementMessagesBadge: decrementMessagesBadge,
    mountNotificationBell: mountNotificationBell,
    mountRefreshButton: mountRefreshButton,
    livePoll: livePoll,
  });

  // --- load-time registrations, in order -------------------------------------------------
  injectBusyStyle();
  window.addEventListener("pageshow", function (e) {
    if (!e.persisted) return;
    document.querySelectorAll("[data-zelnar-busy]").forEach(function (b) {
      setButtonLoading(b, false);
    });
  });
  document.addEventListener("DOMContentLoaded", function () {
    mountNotificationBell(true);
    mountSyncIndicator();
    mountRefreshButton();
    readWidgetsWhenReady();
  });
  window.addEventListener("online", flushQueues);
  window.addEventListener("load", registerServiceWorker);
  if (isLoggedIn()) {
    startLivePolling();
    window.addEventListener("load", warmCachesWhenReady);
  }

  document.addEventListener("DOMContentLoaded", function () {
    if (!isLoggedIn()) return;
    loadMembership().then(function () { filterNav(); }, function () { /* nav stays */ });
  });

  registerDesktopSchedule();

  function registerDesktopSchedule() {
    if (!isDesktop()) return;
    document.addEventListener("DOMContentLoaded", function () {
      var db = desktopModule("ZelnarDesktopDB");
      if (!db) return;
      var run = function (name, arg) {
        return function () { quietly(function () { return db[name](arg); }); };
      };
      run("installImageCache")();
      run("installSyncBadge")();
      setInterval(run("refreshLive"), 60000);
      setTimeout(run("syncAll", false), 3000);
      setInterval(run("syncAll", false), 300000);
      var pharmacyId = getPharmacyId();
      if (pharmacyId) setTimeout(run("refreshPosInventory", pharmacyId), 3000);
      window.addEventListener("online", function () {
        run("syncAll", true)();
        var id = getPharmacyId();
        if (id) run("refreshPosInventory", id)();
      });
    });
  }
})();
