// ZelnarQueue: the durable offline write queue. Writes made without a network are kept in
// IndexedDB with an idempotency key made once, and sent exactly once when the network is back.
// Writes that refer to something created offline ("local-..." placeholders) are chained behind
// their creator and sent with the real id once the creator has synced.
(function () {
  "use strict";

  var DB_NAME = "zelnar-offline-queue";
  var STORE = "writes";
  var RESOLVED_KEY = "zelnar_queue_resolved_ids";
  var MAX_SERVER_ERROR_ATTEMPTS = 8;
  // The backend keeps idempotency keys this long, so an older mapping can never be needed.
  var RESOLVED_KEEP_MS = 30 * 24 * 60 * 60 * 1000;
  var PLACEHOLDER = /local-[A-Za-z0-9-]+/g;
  var WHOLE_PLACEHOLDER = /^local-[A-Za-z0-9-]+$/;

  var dbPromise = null;
  var listeners = [];
  var flushing = null;
  var flushAgain = false;

  // --- storage ---------------------------------------------------------------------------
  function openDb() {
    if (!dbPromise) {
      dbPromise = new Promise(function (resolve, reject) {
        var req = indexedDB.open(DB_NAME, 1);
        req.onupgradeneeded = function () {
          if (!req.result.objectStoreNames.contains(STORE)) {
            req.result.createObjectStore(STORE, { keyPath: "id", autoIncrement: true });
          }
        };
        req.onsuccess = function () {
          var db = req.result;
          db.onversionchange = function () { db.close(); dbPromise = null; };
          resolve(db);
        };
        req.onerror = function () { dbPromise = null; reject(req.error); };
      });
      askForPersistentStorage();
    }
    return dbPromise;
  }

  // The browser may evict IndexedDB under storage pressure unless the site is persistent;
  // the desktop shell keeps its web data in the application data directory anyway.
  function askForPersistentStorage() {
    if (window.__SHELL_BRIDGE__) return;
    try {
      if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(noop);
    } catch (e) { /* not offered */ }
  }

  function noop() {}

  // Runs work(store) in one transaction and resolves with its result once the transaction
  // has completed; writes ask for strict durability, so "resolved" means "on disk". A write
  // may say, from its result, what it changed:
  //  - `follow(result)` gives a function from the records this page last read to the new
  //    ones, applied once the write is on disk; without it they are forgotten;
  //  - `ids(result)` names the records written, so that other pages read just those again;
  //    without it they forget the whole queue.
  function withStore(mode, work, write) {
    var writing = mode === "readwrite";
    write = write || {};
    if (writing && !write.follow) forgetKnownRecords();
    return openDb().then(function (db) {
      return new Promise(function (resolve, reject) {
        var tx = writing
          ? db.transaction(STORE, mode, { durability: "strict" })
          : db.transaction(STORE, mode);
        var out = { value: undefined };
        work(tx.objectStore(STORE), out);
        tx.oncomplete = function () {
          if (writing) {
            if (write.follow) chainKnownRecords(write.follow(out.value));
            else forgetKnownRecords();
            if (otherPages) otherPages.postMessage(write.ids ? { ids: write.ids(out.value) } : "changed");
          }
          resolve(out.value);
        };
        tx.onerror = tx.onabort = function () {
          if (writing) forgetKnownRecords();
          reject(tx.error || new Error("offline queue store failed"));
        };
      });
    });
  }

  function into(out, req) { req.onsuccess = function () { out.value = req.result; }; }

  // The records as this page last read them, until any write: every mirrored read lays the
  // queue over its answer, and most reads find the queue unchanged. This page's own adds and
  // saves change them in step; another page of this site that wrote names the records it
  // wrote, and just those are read again. Any other write forgets them.
  var knownRecords = null;
  var otherPages = typeof BroadcastChannel === "function" ? new BroadcastChannel(DB_NAME) : null;
  if (otherPages) {
    otherPages.onmessage = function (event) {
      var ids = event.data && event.data.ids;
      if (Array.isArray(ids)) rereadKnownRecords(ids);
      else forgetKnownRecords();
    };
  }

  function forgetKnownRecords() { knownRecords = null; }

  // A change applies after every earlier one, and after a read still under way that started
  // before the write.
  function chainKnownRecords(change) {
    if (!knownRecords) return;
    var next = knownRecords.then(change);
    knownRecords = next;
    next.catch(function () { if (knownRecords === next) knownRecords = null; });
  }

  // Reads the named records as they are now (the other page's write is on disk before it
  // says so, and a read started later sees it and anything newer) and puts them in place of
  // what was known of them; a record no longer stored is dropped. The records stay in key
  // order, as a read of the whole store answers them.
  function rereadKnownRecords(ids) {
    if (!knownRecords) return;
    var fresh = withStore("readonly", function (store, out) {
      out.value = new Map();
      ids.forEach(function (id) {
        var get = store.get(id);
        get.onsuccess = function () { out.value.set(id, get.result); };
      });
    });
    chainKnownRecords(function (rows) {
      return fresh.then(function (now) {
        var kept = rows.filter(function (r) { return !now.has(r.id); });
        now.forEach(function (record) { if (record) kept.push(record); });
        return kept.sort(function (a, b) { return a.id - b.id; });
      });
    });
  }

  function copyOf(rows) {
    return typeof structuredClone === "function" ? structuredClone(rows) : JSON.parse(JSON.stringify(rows));
  }

  function lastRead() {
    if (!knownRecords) {
      var reading = withStore("readonly", function (store, out) { into(out, store.getAll()); })
        .then(function (rows) { return rows || []; });
      knownRecords = reading;
      reading.catch(function () { if (knownRecords === reading) knownRecords = null; });
    }
    return knownRecords;
  }

  function allRecords() {
    // Callers change the records they are given (status, attempts) before writing them back.
    return lastRead().then(copyOf);
  }

  // The unsent records in creation order, shared rather than copied and frozen so that no
  // reader can change them: the overlay looks at the whole queue on every mirrored read, and
  // copying hundreds of records each time costs more than laying them over the answer. The
  // records kept are never changed in place (a write replaces them), so a record frozen once
  // stays right for every later view.
  var pendingView = { from: null, rows: [] };

  function deepFreeze(value) {
    if (!value || typeof value !== "object" || Object.isFrozen(value)) return value;
    Object.freeze(value);
    Object.keys(value).forEach(function (k) { deepFreeze(value[k]); });
    return value;
  }

  function unsentView() {
    return lastRead().then(function (rows) {
      if (pendingView.from !== rows) {
        var unsent = rows.filter(function (r) { return r && r.status === "pending"; });
        unsent.forEach(deepFreeze);
        pendingView = { from: rows, rows: Object.freeze(unsent.sort(byCreation)) };
      }
      return pendingView.rows;
    });
  }

  // Adding and saving records keep what this page last read in step instead of reading the
  // whole queue again: at a counter every sale queued offline and every record sent is such a
  // write, and the overlay of each following read needs the records.
  function addRecord(record) {
    var stored = copyOf(record);
    return withStore("readwrite", function (store, out) { into(out, store.add(record)); }, {
      follow: function (id) {
        stored.id = id;
        return function (rows) {
          var known = rows.some(function (r) { return r.id === id; });
          return known ? rows : rows.concat([stored]);
        };
      },
      ids: function (id) { return [id]; },
    });
  }

  // Saves a record only while it is still in the store: a record discarded (or a queue
  // cleared) while its send was under way must not come back.
  function updateIfPresent(record) {
    var stored = copyOf(record);
    var present = false;
    return withStore("readwrite", function (store) {
      var get = store.get(record.id);
      get.onsuccess = function () {
        if (!get.result) return;
        present = true;
        store.put(record);
      };
    }, {
      follow: function () {
        return function (rows) {
          if (!present) return rows.filter(function (r) { return r.id !== stored.id; });
          return rows.map(function (r) { return r.id === stored.id ? stored : r; });
        };
      },
      ids: function () { return [record.id]; },
    });
  }

  function notify() {
    listeners.slice().forEach(function (fn) {
      try { fn(); } catch (e) { /* a listener never stops the queue */ }
    });
  }

  // --- records ---------------------------------------------------------------------------
  function newKey() {
    if (window.crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
    return "id-" + Date.now() + "-" + Math.random().toString(16).slice(2);
  }

  function valueOf(v) { return typeof v === "function" ? v() : v; }

  function isPlaceholder(v) { return typeof v === "string" && WHOLE_PLACEHOLDER.test(v); }

  function localIdsOf(answer) {
    var a = answer && typeof answer === "object" ? answer : {};
    return {
      top: isPlaceholder(a.id) ? a.id : null,
      items: Array.isArray(a.items) ? a.items.map(function (it) {
        return it && isPlaceholder(it.id) ? it.id : null;
      }) : [],
    };
  }

  function placeholdersOf(localIds) {
    if (!localIds) return [];
    return [localIds.top].concat(localIds.items || []).filter(Boolean);
  }

  function currentUser() {
    try {
      var u = JSON.parse(localStorage.getItem("zelnar_user") || "null");
      return u && u.id != null ? u : null;
    } catch (e) { return null; }
  }

  function currentUserId() {
    var u = currentUser();
    return u ? String(u.id) : null;
  }

  // The author's name travels with the record, so that whoever sends it later (another account
  // on this computer, or the Pharmacy Server) can show whose change it was.
  function currentUserName() {
    var u = currentUser();
    var name = u && (u.full_name || u.name);
    return name ? String(name) : null;
  }

  // The group of a new write: the first unsent record whose placeholders the write mentions.
  function findGroup(path, body, records, key) {
    var haystack = path + " " + JSON.stringify(body);
    var owner = records.find(function (r) {
      return r.status !== "synced" && r.localIds && placeholdersOf(r.localIds).some(
        function (p) { return haystack.indexOf(p) >= 0; });
    });
    if (!owner) return { groupId: key, groupSeq: 0, joined: false };
    var top = records.filter(function (r) { return r.groupId === owner.groupId; })
      .reduce(function (max, r) { return Math.max(max, r.groupSeq || 0); }, 0);
    return { groupId: owner.groupId, groupSeq: top + 1, joined: true };
  }

  function lanLink() { return window.ZelnarLan || null; }

  // --- which writes may wait --------------------------------------------------------------
  // A record is only a method, a path and a body, so a record from another computer can name
  // any write at all. The LAN host sends what it takes in with the owner's sign-in, so it takes
  // in only the writes a page may queue: those matching the desktop's offline rules, and those
  // pages queue on their own (listed here; a page that opts in a write outside the offline
  // rules adds it here).
  var PAGE_QUEUED_WRITES = [
    ["POST", /^\/pharmacies\/[^/]+\/salvira\/pos-note$/],
    ["POST", /^\/salvira\/[^/]+\/(visits|sticky-notes|close)$/],
    ["PATCH", /^\/salvira\/[^/]+\/visits\/[^/]+$/],
    ["POST", /^\/salvira\/[^/]+\/visits\/[^/]+\/(finalize|addendums)$/],
  ];
  // PUT replaces a whole record, and pages send it to these paths only.
  var PUT_PATHS =
    /^\/pharmacies\/[^/]+\/(medicines\/[^/]+\/nickname|grn-drafts\/[^/]+|services|payment-channels)$/;
  var WRITE_METHODS = ["POST", "PUT", "PATCH", "DELETE"];
  // Dot segments (the network layer resolves them, so "inventory/../staff" reaches the staff
  // routes), encoded slashes and backslashes: no page path has them.
  var ROUTE_TRICKS = /(^|\/)(\.|%2e){1,2}(\/|$)|%2f|%5c|\\/i;

  function isQueueableWrite(method, path) {
    if (typeof method !== "string" || typeof path !== "string") return false;
    var verb = method.toUpperCase();
    var bare = path.split("?")[0];
    if (WRITE_METHODS.indexOf(verb) < 0 || bare.charAt(0) !== "/" || ROUTE_TRICKS.test(bare)) {
      return false;
    }
    var byPage = PAGE_QUEUED_WRITES.some(function (w) { return w[0] === verb && w[1].test(bare); });
    if (byPage) return true;
    if (verb === "PUT" && !PUT_PATHS.test(bare)) return false;
    var sync = window.ZelnarDesktopSync;
    return !!(sync && typeof sync.queueRule === "function" && sync.queueRule(verb, bare, null, false));
  }

  async function enqueue(req) {
    req = req || {};
    // The API client hands over the key its own first attempt carried.
    var key = req.idempotencyKey || newKey();
    var optimistic = valueOf(req.optimisticResponse);
    if (optimistic === undefined || optimistic === null) optimistic = {};
    var hasBody = req.body !== undefined && req.body !== null;
    var body = hasBody ? req.body : {};
    var method = String(req.method || "POST").toUpperCase();
    var records = await allRecords();
    var group = findGroup(req.path, body, records, key);
    var record = {
      idempotencyKey: key,
      method: method,
      path: req.path,
      body: body,
      groupId: group.groupId,
      groupSeq: group.groupSeq,
      localIds: localIdsOf(optimistic),
      describe: valueOf(req.describe) || method + " " + req.path,
      entityKind: req.entityKind || "unknown",
      optimisticResponse: optimistic,
      status: "pending",
      attempts: 0,
      lastError: null,
      lastAttemptAt: null,
      realResponse: null,
      createdAt: new Date().toISOString(),
      actorUserId: currentUserId(),
      actorName: currentUserName(),
    };
    // A write sent without a body is resent without one, so the backend sees the same request.
    if (!hasBody) record.noBody = true;

    var lan = lanLink();
    if (lan && !group.joined && typeof lan.forward === "function" &&
        (!lan.isClient || lan.isClient())) {
      var taken = false;
      try { taken = await lan.forward(record); } catch (e) { taken = false; }
      if (taken) { notify(); return optimistic; }
    }
    if (lan && typeof lan.mirrorEnqueued === "function") {
      try { lan.mirrorEnqueued(record); } catch (e) { /* mirroring is best effort */ }
    }
    record.id = await addRecord(record);
    notify();
    flush();
    return optimistic;
  }

  function importRecord(record) {
    var stored = false;
    return withStore("readwrite", function (store, out) {
      var all = store.getAll();
      all.onsuccess = function () {
        var records = all.result || [];
        if (records.some(function (r) { return r.idempotencyKey === record.idempotencyKey; })) {
          return;
        }
        var group = findGroup(record.path, record.body, records, record.idempotencyKey);
        var copy = Object.assign({}, record, {
          groupId: group.groupId, groupSeq: group.groupSeq, status: "pending", attempts: 0,
          lastError: null, lastAttemptAt: null, realResponse: null,
        });
        delete copy.id;
        into(out, store.add(copy));
        stored = true;
      };
    }, { ids: function (id) { return id === undefined ? [] : [id]; } }).then(function () {
      if (stored) notify();
      return stored;
    });
  }

  function byCreation(a, b) {
    if (a.createdAt < b.createdAt) return -1;
    if (a.createdAt > b.createdAt) return 1;
    return (a.id || 0) - (b.id || 0);
  }

  async function list() { return (await allRecords()).sort(byCreation); }

  async function pendingCount() {
    return (await allRecords()).filter(function (r) { return r.status !== "synced"; }).length;
  }

  async function hasFailures() {
    return (await allRecords()).some(function (r) { return r.status === "failed"; });
  }

  async function retry(id) {
    var found = false;
    await withStore("readwrite", function (store) {
      var get = store.get(id);
      get.onsuccess = function () {
        var r = get.result;
        if (!r || r.status !== "failed") return;
        found = true;
        store.put(Object.assign(r, { status: "pending", attempts: 0, lastError: null }));
      };
    }, { ids: function () { return [id]; } });
    notify();
    if (found) flush();
  }

  async function discard(id) {
    await withStore("readwrite", function (store) { store.delete(id); },
      { ids: function () { return [id]; } });
    notify();
  }

  async function clearAll() {
    await withStore("readwrite", function (store) { store.clear(); });
    notify();
  }

  // --- resolved placeholders -------------------------------------------------------------
  function readResolved() {
    try {
      var map = JSON.parse(localStorage.getItem(RESOLVED_KEY) || "{}");
      return map && typeof map === "object" ? map : {};
    } catch (e) { return {}; }
  }

  function rememberResolved(pairs) {
    if (!pairs.length) return;
    try {
      var map = readResolved();
      var now = Date.now();
      pairs.forEach(function (p) { map[p[0]] = { real: p[1], at: now }; });
      Object.keys(map).forEach(function (k) {
        if (!map[k] || !(now - map[k].at < RESOLVED_KEEP_MS)) delete map[k];
      });
      localStorage.setItem(RESOLVED_KEY, JSON.stringify(map));
    } catch (e) { /* the record stays blocked until a later flush resolves it */ }
  }

  // --- sending ---------------------------------------------------------------------------
  function substitute(value, map, keys) {
    if (typeof value === "string") {
      return keys.reduce(function (s, k) { return s.split(k).join(map[k]); }, value);
    }
    if (Array.isArray(value)) return value.map(function (v) { return substitute(v, map, keys); });
    if (value && typeof value === "object") {
      var out = {};
      Object.keys(value).forEach(function (k) { out[k] = substitute(value[k], map, keys); });
      return out;
    }
    return value;
  }

  // Fills the group's map with every placeholder the record needs; false while one is unknown.
  // The record's own new placeholders are not needed: only its answer gives them a real id.
  function resolveNeeded(record, map) {
    var text = record.path + " " + JSON.stringify(record.body);
    var own = placeholdersOf(record.localIds);
    var needed = (text.match(PLACEHOLDER) || []).filter(function (p) {
      return own.indexOf(p) < 0;
    });
    var resolved = null;
    return needed.every(function (p) {
      if (map[p] !== undefined) return true;
      resolved = resolved || readResolved();
      if (resolved[p] && resolved[p].real != null) {
        map[p] = String(resolved[p].real);
        return true;
      }
      return false;
    });
  }

  function mapAnswer(record, answer, map) {
    var pairs = [];
    var ids = record.localIds || {};
    if (ids.top && answer && answer.id != null) pairs.push([ids.top, String(answer.id)]);
    var items = answer && Array.isArray(answer.items) ? answer.items : [];
    pairs = pairs.concat(linePairs(ids.items || [], items), batchPairs(record, items, map));
    pairs.forEach(function (p) { map[p[0]] = p[1]; });
    rememberResolved(pairs);
  }

  // An answer's line that names a placeholder in a field of its own (the page sent it with the
  // line and the backend echoes it) is that placeholder's line.
  function echoes(line, placeholder) {
    return !!line && typeof line === "object" && Object.keys(line).some(function (k) {
      return k !== "id" && line[k] === placeholder;
    });
  }

  // Placeholder lines and the answer's lines: by the echoed placeholder, else by position, but
  // only when the answer has exactly as many lines as were sent; the backend may leave lines
  // out or order them its own way, and a line mapped to another line's id would check, verify
  // or sell the wrong one. A placeholder left unmapped keeps the writes that need it waiting.
  function linePairs(wanted, lines) {
    var byEcho = wanted.some(function (p) {
      return p && lines.some(function (line) { return echoes(line, p); });
    });
    var pairs = [];
    wanted.forEach(function (p, i) {
      if (!p) return;
      var line = byEcho ? lines.find(function (l) { return echoes(l, p); })
        : lines.length === wanted.length ? lines[i] : null;
      if (line && line.id != null) pairs.push([p, String(line.id)]);
    });
    return pairs;
  }

  // The batch a line received offline goes into has a placeholder of its own, made from the
  // line's: a sale of that stock must name the batch, never the receiving line.
  function batchPlaceholderFor(lineId) {
    var text = String(lineId);
    return "local-batch-" + (WHOLE_PLACEHOLDER.test(text) ? text.slice("local-".length) : text);
  }

  // A verified note names, per line, the batch the line created or topped up ("inventory_id"):
  // that resolves the batch placeholder of each line received offline.
  function batchPairs(record, lines, map) {
    if (!/\/grn\/[^/]+\/verify$/.test(String(record.path).split("?")[0])) return [];
    var resolved = null;
    var placeholderOf = function (realId) {
      var known = Object.keys(map).find(function (p) { return map[p] === realId; });
      if (known) return known;
      resolved = resolved || readResolved();
      return Object.keys(resolved).find(function (p) {
        return resolved[p] && String(resolved[p].real) === realId;
      }) || null;
    };
    var pairs = [];
    lines.forEach(function (line) {
      if (!line || line.id == null || line.inventory_id == null) return;
      var placeholder = placeholderOf(String(line.id));
      if (placeholder) pairs.push([batchPlaceholderFor(placeholder), String(line.inventory_id)]);
    });
    return pairs;
  }

  function reportDone(record) {
    var lan = lanLink();
    if (lan && typeof lan.recordDone === "function") {
      try { lan.recordDone(record); } catch (e) { /* reporting is best effort */ }
    }
  }

  // Outcomes of one send: sent, this group waits, every group waits (a 401: nothing can be
  // sent under this session), or that and the session has ended.
  var SENT = "sent";
  var WAIT = "wait";
  var UNAUTHORISED = "unauthorised";
  var SIGNED_OUT = "signed-out";

  // The backend counts a write relayed for another member as that member's only when the
  // caller is the owner of the pharmacy the write is for, and then holds it to that member's
  // own rights; anyone else sends the write as their own.
  async function actingUserFor(record) {
    var actor = record.actorUserId;
    if (actor == null || String(actor) === currentUserId()) return null;
    var api = window.Zelnar;
    var pid = api.getPharmacyId && api.getPharmacyId();
    var inPharmacy = pid && String(record.path).indexOf("/pharmacies/" + pid + "/") === 0;
    if (!inPharmacy || typeof api.loadMembership !== "function") return null;
    var membership = await api.loadMembership();
    return membership && membership.is_owner ? String(actor) : null;
  }

  async function sendOne(record, map) {
    if (!resolveNeeded(record, map)) return WAIT;
    var keys = Object.keys(map).sort(function (a, b) { return b.length - a.length; });
    var path = substitute(record.path, map, keys);
    var body = record.noBody ? undefined : substitute(record.body, map, keys);
    var actingUserId;
    try {
      actingUserId = await actingUserFor(record);
    } catch (e) {
      // Without the caller's standing the author cannot be named: wait rather than send the
      // write as someone else's.
      return e && e.status === 401 ? UNAUTHORISED : WAIT;
    }
    record.attempts = (record.attempts || 0) + 1;
    record.lastAttemptAt = new Date().toISOString();
    try {
      var answer = await window.Zelnar.request(path, {
        method: record.method, body: body, idempotencyKey: record.idempotencyKey,
        actingUserId: actingUserId, _fromQueue: true,
      });
      record.status = "synced";
      record.realResponse = answer === undefined ? null : answer;
      record.lastError = null;
      mapAnswer(record, answer, map);
      await updateIfPresent(record);
      reportDone(record);
      return SENT;
    } catch (err) {
      applyFailure(record, err);
      await updateIfPresent(record);
      if (record.status === "failed") reportDone(record);
      if (err && err.status === 401) return err.sessionExpired ? SIGNED_OUT : UNAUTHORISED;
      return WAIT;
    }
  }

  function applyFailure(record, err) {
    var message = err && err.message;
    if (err && err.offline === true) {
      record.status = "pending";
    } else if (err && err.status === 401) {
      // The session went stale (an offline sign-in keeps an old refresh token): the write is
      // still the user's to send, under the same key, once someone signs in again.
      record.status = "pending";
      record.lastError = message || "Session expired";
    } else if (err && err.status >= 500) {
      record.status = record.attempts < MAX_SERVER_ERROR_ATTEMPTS ? "pending" : "failed";
      record.lastError = message || "Server error";
    } else {
      // A refusal is a business rule that changed while offline: only the user may retry.
      record.status = "failed";
      record.lastError = message || "Rejected";
    }
  }

  function groupsOf(records) {
    var groups = new Map();
    records.forEach(function (r) {
      if (r.status === "synced") return;
      if (!groups.has(r.groupId)) groups.set(r.groupId, []);
      groups.get(r.groupId).push(r);
    });
    return Array.from(groups.values());
  }

  // A flush asked for while one runs is not dropped: the running one goes round once more when
  // it ends, since the records it read may already be stale (the network came back, or a write
  // was queued, after it began). Every caller's promise ends when the last round has.
  function flush() {
    if (!window.Zelnar || !window.Zelnar.isLoggedIn()) return Promise.resolve();
    if (flushing) {
      flushAgain = true;
      return flushing;
    }
    flushing = (async function () {
      try {
        do {
          flushAgain = false;
          await flushOnce();
        } while (flushAgain && window.Zelnar.isLoggedIn());
      } finally {
        flushing = null;
      }
    })();
    return flushing;
  }

  async function flushOnce() {
    var signedOut = false;
    try {
      var groups = groupsOf(await allRecords());
      sending: for (var g = 0; g < groups.length; g++) {
        var group = groups[g].sort(function (a, b) { return a.groupSeq - b.groupSeq; });
        var map = {};
        for (var i = 0; i < group.length; i++) {
          if (group[i].status === "failed") break;
          var outcome = await sendOne(group[i], map);
          signedOut = signedOut || outcome === SIGNED_OUT;
          if (outcome === SIGNED_OUT || outcome === UNAUTHORISED) break sending;
          if (outcome !== SENT) break;
        }
      }
    } finally {
      notify();
    }
    // The record is saved: now the stale session ends, and the sign-in page takes over.
    if (signedOut && window.Zelnar.isLoggedIn()) window.Zelnar.logout({ expired: true });
  }

  window.ZelnarQueue = {
    enqueue: enqueue,
    importRecord: importRecord,
    isQueueableWrite: isQueueableWrite,
    // The writes pages queue on their own and the paths a PUT may go to, as copies of their
    // [method, pattern] pairs: the route-list test checks them against the backend's routes.
    pageWritePatterns: function () {
      return PAGE_QUEUED_WRITES.concat([["PUT", PUT_PATHS]]).map(function (w) {
        return [w[0], new RegExp(w[1].source)];
      });
    },
    batchPlaceholderFor: batchPlaceholderFor,
    list: list,
    unsentView: unsentView,
    pendingCount: pendingCount,
    hasFailures: hasFailures,
    retry: retry,
    discard: discard,
    flush: flush,
    clearAll: clearAll,
    onChange: function (fn) { if (typeof fn === "function") listeners.push(fn); },
  };

  window.addEventListener("online", function () { flush(); });

  // A signed-in page of the desktop shell reads the queue as it starts, while its first
  // answers are still on the way: there every mirrored read lays the queue over its answer, and
  // reading hundreds of records takes longer than laying them. A browser page reads the queue
  // only when it sends.
  if (window.__SHELL_BRIDGE__ && window.Zelnar && window.Zelnar.isLoggedIn() &&
      typeof indexedDB !== "undefined") {
    lastRead().catch(noop);
  }
})();
