// ZelnarFileQueue: photo and scan uploads picked without a network, kept file and all in
// IndexedDB and sent again (same idempotency key) when the network is back.
(function () {
  "use strict";

  var DB_NAME = "zelnar-offline-file-queue";
  var STORE = "uploads";
  var MAX_SERVER_ERROR_ATTEMPTS = 8;

  var dbPromise = null;
  var listeners = [];
  var flushing = false;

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
    }
    return dbPromise;
  }

  function withStore(mode, work) {
    return openDb().then(function (db) {
      return new Promise(function (resolve, reject) {
        var tx = mode === "readwrite"
          ? db.transaction(STORE, mode, { durability: "strict" })
          : db.transaction(STORE, mode);
        var out = { value: undefined };
        work(tx.objectStore(STORE), out);
        tx.oncomplete = function () { resolve(out.value); };
        tx.onerror = tx.onabort = function () {
          reject(tx.error || new Error("offline file queue store failed"));
        };
      });
    });
  }

  function into(out, req) { req.onsuccess = function () { out.value = req.result; }; }

  function allRecords() {
    return withStore("readonly", function (store, out) { into(out, store.getAll()); })
      .then(function (rows) { return (rows || []).sort(byCreation); });
  }

  function byCreation(a, b) {
    if (a.createdAt < b.createdAt) return -1;
    if (a.createdAt > b.createdAt) return 1;
    return a.id - b.id;
  }

  // Saves a record only while it is still there: a discard during its upload wins.
  function updateIfPresent(record) {
    return withStore("readwrite", function (store) {
      var get = store.get(record.id);
      get.onsuccess = function () { if (get.result) store.put(record); };
    });
  }

  function notify() {
    listeners.slice().forEach(function (fn) {
      try { fn(); } catch (e) { /* a listener never stops the queue */ }
    });
  }

  function newKey() {
    if (window.crypto && typeof crypto.randomUUID === "function") {
      return "u-" + crypto.randomUUID();
    }
    return String(Date.now() + Math.random());
  }

  // Who picked the file: the sync panel shows it when another account is signed in later.
  function currentUser() {
    try {
      var u = JSON.parse(localStorage.getItem("zelnar_user") || "null");
      return u && u.id != null ? u : null;
    } catch (e) { return null; }
  }

  async function enqueue(req) {
    req = req || {};
    var file = req.file;
    var user = currentUser();
    var record = {
      idempotencyKey: req.idempotencyKey || newKey(),
      path: req.path,
      fieldName: req.fieldName || "file",
      blob: file,
      fileName: (file && file.name) || "upload",
      fields: req.fields || {},
      query: req.query ? String(req.query).replace(/^\?/, "") : "",
      describe: req.describe || "Upload " + req.path,
      entityKind: req.entityKind || "unknown",
      status: "pending",
      attempts: 0,
      lastError: null,
      lastAttemptAt: null,
      createdAt: new Date().toISOString(),
      actorUserId: user ? String(user.id) : null,
      actorName: user ? (user.full_name || user.name || null) : null,
    };
    var id = await withStore("readwrite", function (store, out) { into(out, store.add(record)); });
    notify();
    return id;
  }

  async function list() {
    return (await allRecords()).map(function (r) {
      return {
        id: r.id, describe: r.describe + " \u00b7 " + r.fileName, status: r.status,
        attempts: r.attempts, lastError: r.lastError, createdAt: r.createdAt,
        actorUserId: r.actorUserId == null ? null : r.actorUserId, actorName: r.actorName || null,
      };
    });
  }

  async function pendingCount() { return (await allRecords()).length; }

  async function hasFailures() {
    return (await allRecords()).some(function (r) { return r.status === "failed"; });
  }

  async function retry(id) {
    await withStore("readwrite", function (store) {
      var get = store.get(id);
      get.onsuccess = function () {
        if (!get.result) return;
        store.put(Object.assign(get.result, { status: "pending", attempts: 0, lastError: null }));
      };
    });
    notify();
  }

  async function discard(id) {
    await withStore("readwrite", function (store) { store.delete(id); });
    notify();
  }

  async function clearAll() {
    await withStore("readwrite", function (store) { store.clear(); });
    notify();
  }

  function asFile(record) {
    var blob = record.blob;
    if (blob && blob.name) return blob;
    try { return new File([blob], record.fileName, { type: (blob && blob.type) || "" }); }
    catch (e) { return blob; }
  }

  // One upload; answers false when the network or the session is gone and the flush should
  // stop.
  async function sendOne(record) {
    record.attempts = (record.attempts || 0) + 1;
    record.lastAttemptAt = new Date().toISOString();
    try {
      await window.Zelnar.uploadForSync(record.path, {
        blob: asFile(record), fieldName: record.fieldName, fields: record.fields,
        query: record.query, idempotencyKey: record.idempotencyKey,
      });
      await withStore("readwrite", function (store) { store.delete(record.id); });
      notify();
      return true;
    } catch (err) {
      var message = err && err.message;
      // A stale session is not a refusal: the upload waits, same key, for the next sign-in.
      var offline = !!(err && (err.offline === true || err.status === 401));
      if (offline) {
        record.status = "pending";
        if (err.status === 401) record.lastError = message || "Session expired";
      } else if (err && err.status >= 500 && record.attempts < MAX_SERVER_ERROR_ATTEMPTS) {
        record.status = "pending";
        record.lastError = message || "Server error";
      } else {
        record.status = "failed";
        record.lastError = message || "Upload rejected";
      }
      await updateIfPresent(record);
      notify();
      return !offline;
    }
  }

  async function flush() {
    var api = window.Zelnar;
    if (flushing || !api || !api.uploadForSync || !api.isLoggedIn()) return;
    flushing = true;
    try {
      var pending = (await allRecords()).filter(function (r) { return r.status === "pending"; });
      for (var i = 0; i < pending.length; i++) {
        if (!(await sendOne(pending[i]))) break;
      }
    } finally {
      flushing = false;
    }
  }

  window.ZelnarFileQueue = {
    enqueue: enqueue,
    list: list,
    pendingCount: pendingCount,
    hasFailures: hasFailures,
    retry: retry,
    discard: discard,
    clearAll: clearAll,
    flush: flush,
    onChange: function (fn) { if (typeof fn === "function") listeners.push(fn); },
  };
})();
