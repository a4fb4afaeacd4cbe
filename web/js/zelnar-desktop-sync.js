/* Zelnar PRO offline rules and overlay. Turns the desktop mirror into an offline-first store:
 * - queueRule / fileRule: which writes may wait for the network although their page did not
 *   opt them in;
 * - applyPending: lays every unsent write over what a page reads, so offline work shows at once
 *   (the stored mirror itself is never changed; the next pull after a sync shows the server);
 * - cacheFallback: answers a few reads never cached under their exact query from what the
 *   mirror already holds.
 * In the browser edition only the neutral members exist. */
"use strict";

window.ZelnarDesktopSync = (function () {
  const bridge = window.__SHELL_BRIDGE__;
  const isDesktop = !!(bridge && typeof bridge.invoke === "function");

  if (!isDesktop) {
    return {
      isDesktop: false,
      queueRule: () => null,
      fileRule: () => null,
      applyPending: (path, data) => Promise.resolve(data),
      cacheFallback: () => Promise.resolve(undefined),
    };
  }

  const P = "/pharmacies/[^/]+";
  const SEG = "[^/]+";
  const ID = /^(?:[0-9a-fA-F-]{8,}|local-[0-9a-zA-Z-]+)$/;

  // Writes that need a live connection: messaging, notifications, prescription review, support
  // and sign-in.
  const NEVER_QUEUE =
    /\/(chat|notifications?|rx-requests?|prescriptions?|support|auth|messages?)(\/|$)|^\/(auth|chat|notifications)/;

  function rule(pattern, entityKind, describe) {
    return { re: new RegExp("^" + pattern), entityKind, describe };
  }

  // First match wins, so the order matters.
  const QUEUE_RULES = [
    rule(P + "/inventory(/|$)", "inventory", "Inventory change"),
    rule(P + "/medicines/" + SEG + "/(packages|nickname)", "inventory", "Pricing / packs"),
    rule(P + "/packages/", "inventory", "Pricing / packs"),
    rule("/medicines/" + SEG + "/fields", "inventory", "Item details"),
    rule(P + "/(grn|grn-drafts)(/|$)", "grn", "Goods received"),
    rule(P + "/stocktake(/|$)", "stocktake", "Stock take"),
    rule(P + "/pos/(sales|customers)$", "pos", "Sale"),
    rule(P + "/transfer(/|$)", "transfer", "Transfer"),
    rule("/transfer/", "transfer", "Transfer"),
    rule(P + "/staff(/|$)", "staff", "Staff"),
    rule(
      P + "/(working-hours|online-status|services|payment-channels|delivery-zones)(/|$)",
      "settings",
      "Settings"
    ),
    rule(P + "$", "settings", "Pharmacy profile"),
    rule(P + "/(suppliers|expenses|customers|catalogue-copy)(/|$)", "records", "Records"),
    rule(P + "/wholesale/", "wholesale", "Wholesale"),
    rule(P + "/catalogue-copies(/|$)", "records", "Catalogue copy"),
    rule("/medicines/" + SEG + "/images/" + SEG + "$", "inventory", "Medicine photo"),
    rule(P + "/gallery/" + SEG + "$", "settings", "Gallery photo"),
    rule(P + "/supplier-complaints$", "records", "Supplier complaint"),
    rule(P + "/deal-room/apply$", "records", "Deal room application"),
    rule(P + "/reports/cash-reports$", "records", "Cash report"),
    rule(P + "/medicine-requests(/|$)", "inventory", "New item request"),
    rule(P + "/orders(/|$)", "orders", "Order"),
  ];

  const FILE_RULES = [
    rule(P + "/(photos|gallery|document-logo)", "settings", "Pharmacy photo"),
    rule("/medicines/" + SEG + "/images", "inventory", "Medicine photo"),
  ];

  const ACTION_ENDING =
    /\/(verify|post|check|send|accept|complete|cancel|return|resend|apply|submit|adjust-stock|approve|reject|payment|suspend|notes|convert|returns)$/;

  const TRANSFER_STATUS = {
    send: "sent",
    resend: "sent",
    accept: "accepted",
    complete: "completed",
    cancel: "cancelled",
    return: "returned",
  };

  // ---- helpers -------------------------------------------------------------------------------

  function stripQuery(path) {
    const text = String(path || "");
    const cut = text.indexOf("?");
    return cut < 0 ? text : text.slice(0, cut);
  }

  function isPlainObject(value) {
    return !!value && typeof value === "object" && !Array.isArray(value);
  }

  function newUuid() {
    if (window.crypto && typeof window.crypto.randomUUID === "function") {
      return window.crypto.randomUUID();
    }
    return "x" + Date.now() + Math.random().toString(16).slice(2);
  }

  function num(value) {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }

  // Ids are compared as text, so a numeric id in a list still matches the text id of a path.
  function sameId(a, b) {
    return a !== undefined && a !== null && b !== undefined && b !== null && String(a) === String(b);
  }

  function mark(obj) {
    if (obj && typeof obj === "object") obj._pending_sync = true;
    return obj;
  }

  // Lays a record's fields over an object of a page's data, marked as not yet synced. The
  // fields are copied: a record's body is shared and frozen.
  function mergeCopy(target, fields) {
    return Object.assign(mark(target), copyOf(fields));
  }

  function listOf(value) {
    if (Array.isArray(value)) return value;
    if (value && Array.isArray(value.items)) return value.items;
    return null;
  }

  function bodyOf(record) {
    return isPlainObject(record.body) ? record.body : {};
  }

  function optimisticOf(record) {
    return isPlainObject(record.optimisticResponse) ? record.optimisticResponse : {};
  }

  // ---- queue and file rules ------------------------------------------------------------------

  function queueRule(method, path, body, isForm) {
    const verb = String(method || "GET").toUpperCase();
    if (isForm || verb === "GET") return null;
    const bare = stripQuery(path);
    if (NEVER_QUEUE.test(bare)) return null;
    const match = QUEUE_RULES.find((r) => r.re.test(bare));
    if (!match) return null;
    const isCreate = verb === "POST" && !ACTION_ENDING.test(bare);
    return {
      entityKind: match.entityKind,
      describe: match.describe,
      optimistic() {
        const answer = isCreate
          ? { id: "local-" + newUuid(), created_at: new Date().toISOString() }
          : { ok: true };
        if (isPlainObject(body)) Object.assign(answer, body);
        answer._optimistic = true;
        return answer;
      },
    };
  }

  function fileRule(path) {
    const bare = stripQuery(path);
    const match = FILE_RULES.find((r) => r.re.test(bare));
    return match ? { entityKind: match.entityKind, describe: match.describe } : null;
  }

  // ---- reading the mirror --------------------------------------------------------------------

  // Parsed cached answers by key, reused while the stored text is unchanged: every overlaid read
  // of a stock page needs the mirrored stock lists, and parsing thousands of batches each time
  // costs more than the rest of the overlay. An entry is parsed when first asked for.
  const parsedMirror = new Map();

  function parsedValue(entry) {
    if (entry.value === undefined) {
      try {
        entry.value = JSON.parse(entry.body);
      } catch (_) {
        entry.value = null;
      }
    }
    return entry.value;
  }

  function parseCached(key, body) {
    const known = parsedMirror.get(key);
    if (known && known.body === body) return parsedValue(known);
    const entry = { body, value: undefined };
    parsedMirror.set(key, entry);
    return parsedValue(entry);
  }

  // What this page stores in and reads from the mirror, as the desktop mirror module reports
  // each finished write and each answer read. Every key counts its writes (a clear changes every
  // key): what the overlay keeps between calls is dated by these counts. A list already parsed,
  // or a stock list, is then known to be what is stored ("current") and read without the
  // bridge, which for a stock list of thousands of batches costs more than the whole overlay;
  // unchanged text keeps its parsed form. Other lists are followed only once parsed, so a pull
  // keeps none of its answers.
  let followedMirror = null;
  let mirrorClears = 0;
  let keyWrites = new Map();
  const STOCK_KEY = /\|\/pharmacies\/[^/?|]+\/inventory(\/summary)?$/;

  function knowStored(key, body) {
    const name = "local|" + key;
    const known = parsedMirror.get(name);
    if (typeof body !== "string") parsedMirror.delete(name);
    else if (known && known.body === body) known.current = true;
    else if (known || STOCK_KEY.test(key)) parsedMirror.set(name, { body, value: undefined, current: true });
  }

  function followMirrorWrites(db) {
    if (followedMirror === db || typeof db.onMirrorWrite !== "function") return;
    followedMirror = db;
    db.onMirrorWrite((key, body) => {
      if (key === null) {
        mirrorClears++;
        keyWrites = new Map();
        return parsedMirror.clear();
      }
      keyWrites.set(key, (keyWrites.get(key) || 0) + 1);
      knowStored(key, body);
    });
    if (typeof db.onMirrorRead === "function") db.onMirrorRead(knowStored);
  }

  function mirrorVersion(key) {
    return mirrorClears + ":" + (keyWrites.get(key) || 0);
  }

  // One cached answer, parsed: this computer's mirror first and, on a LAN client without a local
  // copy, the Pharmacy Server's shared copy. Absent or unparsable gives null. The answer is
  // shared between calls: rules read it and copy what they put into a page's data.
  async function cachedJson(path, query) {
    const db = window.ZelnarDesktopDB;
    if (!db) return null;
    followMirrorWrites(db);
    const key = db.cacheKeyFor(path, query || {});
    const stored = parsedMirror.get("local|" + key);
    if (stored && stored.current) return parsedValue(stored);
    let row = await db.cacheGet(key);
    let source = "local|";
    const lan = window.ZelnarLan;
    if (!row && lan && lan.isClient && lan.isClient()) {
      row = await lan.cacheGet(path, query || {});
      source = "host|";
    }
    if (!row || typeof row.body !== "string") return null;
    return parseCached(source + key, row.body);
  }

  // ---- answers kept between overlays ---------------------------------------------------------

  // The cached lists the rules look up (the stock context, stock takes, receiving notes) are
  // the same for every read until their mirror keys are written, and carrying thousands of
  // batches over the bridge on every read costs more than the whole overlay. So they are kept
  // between calls, each with the versions of the mirror keys it was read from, and read again
  // once one of those keys was written or the mirror cleared (the pages write the mirror only
  // through the desktop mirror module, which reports its writes). Nothing kept comes
  // from the write queue: the records are read for every call. A LAN client keeps nothing: its
  // lists may be the Pharmacy Server's copies, which change without a word to this page.
  let kept = { db: null, answers: new Map() };

  // The answers kept between calls, or null when nothing may be kept.
  function keptAnswers(db) {
    const lan = window.ZelnarLan;
    if (typeof db.onMirrorWrite !== "function") return null;
    if (lan && typeof lan.isClient === "function" && lan.isClient()) return null;
    followMirrorWrites(db);
    if (kept.db !== db) kept = { db, answers: new Map() };
    return kept.answers;
  }

  // Lookup tables over a parsed cached list, made once per list: the parsed form is reused
  // while its text is unchanged, and the rules only read it.
  const tables = new WeakMap();

  function tableOf(list, name, build) {
    let all = tables.get(list);
    if (!all) tables.set(list, (all = {}));
    if (!all[name]) all[name] = build(list);
    return all[name];
  }

  // Key -> first element whose `field` is set (not null or undefined), compared as text.
  function firstBy(list, field, accept) {
    const map = new Map();
    for (const item of list) {
      if (!item || item[field] === undefined || item[field] === null) continue;
      if (accept && !accept(item)) continue;
      const key = String(item[field]);
      if (!map.has(key)) map.set(key, item);
    }
    return map;
  }

  function lookup(map, id) {
    return id === undefined || id === null ? null : map.get(String(id)) || null;
  }

  // ---- the overlay ---------------------------------------------------------------------------

  // What one call of applyPending knows: the read path, the data, and lazily the stock context
  // and other cached lists a rule may need.
  function makeContext(readPath, data, records) {
    const db = window.ZelnarDesktopDB;
    const keeping = keptAnswers(db);
    const memo = keeping || new Map();
    // The version of the mirror key of a path, taken before it is read, so that a write landing
    // during the read makes the next call read again.
    const versionOf = (path) => (keeping ? mirrorVersion(db.cacheKeyFor(path, {})) : "");
    function remembered(name, version, load) {
      const known = memo.get(name);
      if (known && known.version === version) return known.pending;
      const entry = { version, pending: load() };
      // A failed load is not kept: the next read tries again.
      entry.pending.catch(() => memo.get(name) === entry && memo.delete(name));
      memo.set(name, entry);
      return entry.pending;
    }
    const cached = (path) => remembered(path, versionOf(path), () => cachedJson(path, {}));
    return {
      readPath,
      data,
      rows: rowsOf(listOf(data)),
      offlineCounts: gatherOfflineCounts(records),
      offlineNotes: gatherOfflineNotes(records),
      cached,
      // An element of a cached list by its id.
      async cachedById(path, id) {
        const list = listOf(await cached(path));
        return list ? lookup(tableOf(list, "byId", (l) => firstBy(l, "id")), id) : null;
      },
      stock(pid) {
        const paths = inventoryPaths(pid);
        const version = versionOf(paths.batches) + "," + versionOf(paths.summary);
        return remembered("stock|" + pid, version, () => loadStock(cached, pid));
      },
    };
  }

  // The list being read, with lookups by id, by medicine (a summary) and by medicine and batch
  // number (a batches list). Lists of several thousand batches meet hundreds of records, so the
  // lookups are tables made on first use and kept in step with every row the overlay adds; a
  // removal, or a merge that touches a looked-up field, drops them.
  function rowsOf(list) {
    let byId = null;
    let byMedicine = null;
    let byBatch = null;
    const batchNumberOf = (row) => (row.batch_number === undefined ? null : row.batch_number);
    const isNaNumber = (v) => typeof v === "number" && v !== v;
    function batchTable() {
      if (!byBatch) {
        byBatch = new Map();
        for (const row of list) if (row) indexBatch(row, false);
      }
      return byBatch;
    }
    function indexBatch(row, first) {
      if (row.medicine_id === undefined || row.medicine_id === null) return;
      const number = batchNumberOf(row);
      if (isNaNumber(number)) return;
      const key = String(row.medicine_id);
      if (!byBatch.has(key)) byBatch.set(key, new Map());
      const numbers = byBatch.get(key);
      if (first || !numbers.has(number)) numbers.set(number, row);
    }
    if (!list) return null;
    return {
      list,
      find(id) {
        if (!byId) byId = firstBy(list, "id");
        return lookup(byId, id);
      },
      // The summary entry of a medicine, when the list being read is a summary.
      entryOf(medicineId) {
        if (!byMedicine) byMedicine = firstBy(list, "medicine_id");
        return lookup(byMedicine, medicineId);
      },
      // The first batch with the same medicine and the same batch number (both missing counting
      // as equal), when the list being read is the batches list.
      batchLike(medicineId, batchNumber) {
        if (medicineId === undefined || medicineId === null || isNaNumber(batchNumber)) return null;
        const numbers = batchTable().get(String(medicineId));
        return (numbers && numbers.get(batchNumber)) || null;
      },
      // Puts a row at the front of the list, marked as not yet synced. The row is a copy: its
      // values come from queue records, which are shared and frozen, and a page may change
      // what it is given.
      add(fresh) {
        const row = copyOf(fresh);
        list.unshift(mark(row));
        if (row.id !== undefined && row.id !== null && byId) byId.set(String(row.id), row);
        if (row.medicine_id !== undefined && row.medicine_id !== null && byMedicine) {
          byMedicine.set(String(row.medicine_id), row);
        }
        if (byBatch) indexBatch(row, true);
      },
      // Removing is rare, so the tables are simply made again when next needed.
      remove(id) {
        const at = list.findIndex((row) => row && sameId(row.id, id));
        if (at < 0) return;
        list.splice(at, 1);
        byId = byMedicine = byBatch = null;
      },
      // Merges a copy of fields into a row, marked as not yet synced.
      merge(row, fields) {
        mergeCopy(row, fields);
        const has = (name) => Object.prototype.hasOwnProperty.call(fields, name);
        if (has("id")) byId = null;
        if (has("medicine_id")) byMedicine = byBatch = null;
        if (has("batch_number")) byBatch = null;
      },
    };
  }

  async function loadStock(cached, pid) {
    const paths = inventoryPaths(pid);
    const [batches, summary] = await Promise.all([cached(paths.batches), cached(paths.summary)]);
    const batchList = listOf(batches) || [];
    const summaryList = listOf(summary) || [];
    // A batch by id: the last one with that id, as the mirror's own order would have it.
    const batchById = tableOf(batchList, "batchById", (list) => {
      const map = new Map();
      for (const b of list) if (b && b.id !== undefined) map.set(String(b.id), b);
      return map;
    });
    const entryByMedicine = tableOf(summaryList, "byMedicine", (l) => firstBy(l, "medicine_id"));
    const batchByMedicine = tableOf(batchList, "withMedicine", (l) =>
      firstBy(l, "medicine_id", (b) => !!b.medicine)
    );
    return {
      batch: (id) => batchById.get(String(id)) || null,
      // Base units in one pack of the medicine as the counter sells it (its default retail
      // pack); 1 when the summary does not know the medicine.
      unitsPerPack(medicineId) {
        const entry = lookup(entryByMedicine, medicineId);
        const db = window.ZelnarDesktopDB;
        return entry && db && db.unitsPerPack ? db.unitsPerPack(entry.packages) : 1;
      },
      stub(medicineId) {
        const entry = lookup(entryByMedicine, medicineId);
        if (entry && entry.medicine) return structuredClone(entry.medicine);
        const batch = lookup(batchByMedicine, medicineId);
        return batch ? structuredClone(batch.medicine) : null;
      },
    };
  }

  // Stock-take counts entered offline: stock take id -> (item id -> counted quantity); a later
  // record overrides an earlier one.
  function gatherOfflineCounts(records) {
    const byTake = new Map();
    for (const record of records) {
      const m = /\/stocktake\/([^/]+)\/submit$/.exec(stripQuery(record.path));
      if (!m) continue;
      const counts = byTake.get(m[1]) || new Map();
      for (const entry of bodyOf(record).counts || []) {
        if (entry && entry.item_id !== undefined) counts.set(String(entry.item_id), entry.counted_qty);
      }
      byTake.set(m[1], counts);
    }
    return byTake;
  }

  // Goods-received notes created offline, by their placeholder id.
  function gatherOfflineNotes(records) {
    const notes = new Map();
    for (const record of records) {
      if (String(record.method).toUpperCase() !== "POST") continue;
      if (!/\/grn$/.test(stripQuery(record.path))) continue;
      const opt = optimisticOf(record);
      if (opt.id !== undefined && opt.id !== null) {
        notes.set(String(opt.id), Object.assign({}, bodyOf(record), opt));
      }
    }
    return notes;
  }

  // total_quantity of a medicine's summary entry moves by delta, never below 0.
  function bumpSummary(ctx, medicineId, delta) {
    const entry = ctx.rows && ctx.rows.entryOf(medicineId);
    if (!entry) return;
    entry.total_quantity = Math.max(0, num(entry.total_quantity) + delta);
    mark(entry);
  }

  function inventoryPaths(pid) {
    const batches = "/pharmacies/" + pid + "/inventory";
    return { batches, summary: batches + "/summary" };
  }

  // The read is the pharmacy's batches list or its summary, as a list.
  function onStockRead(ctx, pid) {
    const paths = inventoryPaths(pid);
    return (ctx.readPath === paths.batches || ctx.readPath === paths.summary) && !!ctx.rows;
  }

  // Record rules in order. Each has `test(record, recordPath)` giving a match (or null) and
  // `apply(ctx, record, match)`. The first rule whose test passes handles the record. A rule
  // that looks up cached lists one record at a time also has `loads(ctx, match)`, which starts
  // those loads before any record is applied, so that they travel over the bridge together.
  const RECORD_RULES = [
    {
      name: "adjust stock",
      test: (r, p) => /^\/pharmacies\/([^/]+)\/inventory\/([^/]+)\/adjust-stock$/.exec(p),
      async apply(ctx, r, [, pid, batchId]) {
        const delta = num(bodyOf(r).delta);
        const paths = inventoryPaths(pid);
        if (ctx.readPath === paths.batches && ctx.rows) {
          const batch = ctx.rows.find(batchId);
          if (batch) mark(batch).quantity = Math.max(0, num(batch.quantity) + delta);
        } else if (ctx.readPath === paths.summary && ctx.rows) {
          const batch = (await ctx.stock(pid)).batch(batchId);
          if (batch) bumpSummary(ctx, batch.medicine_id, delta);
        }
      },
    },
    {
      name: "new batch",
      test: (r, p) => isPost(r) && /^\/pharmacies\/([^/]+)\/inventory$/.exec(p),
      async apply(ctx, r, [, pid]) {
        const body = bodyOf(r);
        const opt = optimisticOf(r);
        const paths = inventoryPaths(pid);
        if (ctx.readPath === paths.batches && ctx.rows) {
          if (ctx.rows.find(opt.id)) return;
          const batch = Object.assign(
            {
              pharmacy_id: pid,
              buying_price: 0,
              is_active: true,
              is_visible_online: true,
              date_added: r.createdAt,
              updated_at: r.createdAt,
            },
            body,
            opt
          );
          const stub = (await ctx.stock(pid)).stub(body.medicine_id);
          if (stub) batch.medicine = stub;
          ctx.rows.add(batch);
        } else if (ctx.readPath === paths.summary && ctx.rows) {
          bumpSummary(ctx, body.medicine_id, num(body.quantity));
        }
      },
    },
    {
      name: "goods received verify or post",
      test: (r, p) => /^\/pharmacies\/([^/]+)\/grn\/([^/]+)\/(verify|post)$/.exec(p),
      async apply(ctx, r, [, pid, gid, action]) {
        const status = action === "verify" ? "verified" : "posted";
        const notesPath = "/pharmacies/" + pid + "/grn";
        if (ctx.readPath === notesPath && ctx.rows) {
          const note = ctx.rows.find(gid);
          if (note) mark(note).status = status;
          return;
        }
        if (ctx.readPath === notesPath + "/" + gid && isPlainObject(ctx.data)) {
          mark(ctx.data).status = status;
          return;
        }
        if (action !== "verify" || !onStockRead(ctx, pid)) return;
        const note = (await ctx.cachedById(notesPath, gid)) || ctx.offlineNotes.get(gid);
        if (note) await receiveNote(ctx, r, pid, note);
      },
      loads(ctx, [, pid, , action]) {
        if (action !== "verify" || !onStockRead(ctx, pid)) return;
        ctx.cached("/pharmacies/" + pid + "/grn");
        ctx.stock(pid);
      },
    },
    {
      name: "stock take",
      test: (r, p) => /^\/pharmacies\/([^/]+)\/stocktake\/([^/]+)\/(submit|apply)$/.exec(p),
      async apply(ctx, r, [, pid, sid, action]) {
        const takePath = "/pharmacies/" + pid + "/stocktake/" + sid;
        if (action === "submit") {
          if (ctx.readPath === takePath && isPlainObject(ctx.data)) enterCounts(ctx.data, r);
          return;
        }
        if (ctx.readPath === "/pharmacies/" + pid + "/stocktake" && ctx.rows) {
          const take = ctx.rows.find(sid);
          if (take) mark(take).status = "completed";
          return;
        }
        if (ctx.readPath === takePath && isPlainObject(ctx.data)) {
          mark(ctx.data).status = "completed";
          return;
        }
        if (onStockRead(ctx, pid)) await applyStockTake(ctx, pid, sid, takePath);
      },
      loads(ctx, [, pid, sid, action]) {
        if (action !== "apply" || !onStockRead(ctx, pid)) return;
        ctx.cached("/pharmacies/" + pid + "/stocktake/" + sid);
        ctx.stock(pid);
      },
    },
    {
      // A sale line counts packs of the medicine's default retail pack (the backend lowers the
      // batch by quantity times pack size); stock lists count base units.
      name: "sale",
      test: (r, p) => isPost(r) && /^\/pharmacies\/([^/]+)\/pos\/sales$/.exec(p),
      loads(ctx, [, pid]) {
        if (onStockRead(ctx, pid)) ctx.stock(pid);
      },
      async apply(ctx, r, [, pid]) {
        const body = bodyOf(r);
        const items = Array.isArray(body.items) ? body.items : [];
        const paths = inventoryPaths(pid);
        if (ctx.readPath === paths.batches && ctx.rows) {
          const stock = await ctx.stock(pid);
          for (const item of items) {
            const batch = item && ctx.rows.find(item.inventory_id);
            if (!batch) continue;
            const units = num(item.quantity) * stock.unitsPerPack(batch.medicine_id);
            mark(batch).quantity = Math.max(0, num(batch.quantity) - units);
          }
        } else if (ctx.readPath === paths.summary && ctx.rows) {
          const stock = await ctx.stock(pid);
          for (const item of items) {
            const batch = item && stock.batch(item.inventory_id);
            if (!batch) continue;
            bumpSummary(ctx, batch.medicine_id, -num(item.quantity) * stock.unitsPerPack(batch.medicine_id));
          }
        } else if (ctx.readPath === "/pharmacies/" + pid + "/pos/sales" && ctx.rows) {
          const opt = optimisticOf(r);
          if (opt.id === undefined || opt.id === null || ctx.rows.find(opt.id)) return;
          ctx.rows.add(
            Object.assign({ created_at: r.createdAt, sold_at: r.createdAt, status: "completed" }, body, opt)
          );
        }
      },
    },
    {
      name: "new transfer",
      test: (r, p) => /^\/pharmacies\/([^/]+)\/transfer\/(direct|invoice)$/.exec(p),
      async apply(ctx, r, [, pid]) {
        if (ctx.readPath !== "/pharmacies/" + pid + "/transfer" || !ctx.rows) return;
        const opt = optimisticOf(r);
        if (ctx.rows.find(opt.id)) return;
        ctx.rows.add(Object.assign({ status: "draft", created_at: r.createdAt }, bodyOf(r), opt));
      },
    },
    {
      name: "transfer action",
      test: (r, p) =>
        /(?:^|^\/pharmacies\/[^/]+)\/transfer\/([^/]+)\/(send|resend|accept|complete|cancel|return)$/.exec(p),
      async apply(ctx, r, [, tid, action]) {
        const status = TRANSFER_STATUS[action];
        if (/^\/pharmacies\/[^/]+\/transfer$/.test(ctx.readPath) && ctx.rows) {
          const transfer = ctx.rows.find(tid);
          if (transfer) mark(transfer).status = status;
        } else if (
          isPlainObject(ctx.data) &&
          (ctx.readPath === "/transfer/" + tid || ctx.readPath.endsWith("/transfer/" + tid))
        ) {
          mark(ctx.data).status = status;
        }
      },
    },
    {
      name: "pharmacy profile",
      test: (r, p) => isUpdate(r) && /^\/pharmacies\/([^/]+)$/.exec(p),
      async apply(ctx, r, [, pid]) {
        if (ctx.readPath === "/pharmacies/" + pid && isPlainObject(ctx.data)) {
          mergeCopy(ctx.data, bodyOf(r));
        } else if (ctx.readPath === "/pharmacies/mine" && ctx.rows) {
          const mine = ctx.rows.find(pid);
          if (mine) ctx.rows.merge(mine, bodyOf(r));
        }
      },
    },
    {
      name: "generic create",
      test: (r, p) => isPost(r) && [p],
      async apply(ctx, r, [recordPath]) {
        if (recordPath !== ctx.readPath || !ctx.rows) return;
        const opt = optimisticOf(r);
        if (opt.id === undefined || opt.id === null || ctx.rows.find(opt.id)) return;
        const row = Object.assign(
          { created_at: r.createdAt },
          /\/grn$/.test(recordPath) ? { status: "pending" } : {},
          bodyOf(r),
          opt
        );
        ctx.rows.add(row);
      },
    },
    {
      name: "generic update",
      test: (r, p) => isUpdate(r) && idTail(p),
      async apply(ctx, r, [recordPath, parent, id]) {
        if (ctx.readPath === parent && ctx.rows) {
          const row = ctx.rows.find(id);
          if (row) ctx.rows.merge(row, bodyOf(r));
        } else if (ctx.readPath === recordPath && isPlainObject(ctx.data)) {
          mergeCopy(ctx.data, bodyOf(r));
        }
      },
    },
    {
      name: "generic delete",
      test: (r, p) => String(r.method).toUpperCase() === "DELETE" && idTail(p),
      async apply(ctx, r, [, parent, id]) {
        if (ctx.readPath === parent && ctx.rows) ctx.rows.remove(id);
      },
    },
  ];

  function isPost(record) {
    return String(record.method).toUpperCase() === "POST";
  }

  function isUpdate(record) {
    const verb = String(record.method).toUpperCase();
    return verb === "PATCH" || verb === "PUT";
  }

  // [path, parent collection, id] when the last segment of the path is id-like.
  function idTail(path) {
    const cut = path.lastIndexOf("/");
    const id = path.slice(cut + 1);
    return cut > 0 && ID.test(id) ? [path, path.slice(0, cut), id] : null;
  }

  // Verifying a note is what moves stock: each line raises its batch, or adds a placeholder
  // batch when the mirror has none with that medicine and batch number.
  async function receiveNote(ctx, record, pid, note) {
    const paths = inventoryPaths(pid);
    const stock = await ctx.stock(pid);
    for (const item of Array.isArray(note.items) ? note.items : []) {
      if (!item) continue;
      const q = num(item.quantity_received);
      if (ctx.readPath === paths.summary) {
        bumpSummary(ctx, item.medicine_id, q);
        continue;
      }
      const batchNumber = item.batch_number === undefined ? null : item.batch_number;
      const batch = ctx.rows.batchLike(item.medicine_id, batchNumber);
      if (batch) {
        mark(batch).quantity = num(batch.quantity) + q;
        continue;
      }
      ctx.rows.add({
        id: receivedBatchId(item.id),
        pharmacy_id: pid,
        medicine_id: item.medicine_id,
        buying_price: item.unit_cost,
        quantity: q,
        min_threshold: 10,
        batch_number: batchNumber,
        expiry_date: item.expiry_date === undefined ? null : item.expiry_date,
        storage_location: item.storage_location || "In-store",
        is_active: true,
        is_visible_online: true,
        date_added: record.createdAt,
        updated_at: record.createdAt,
        medicine: stock.stub(item.medicine_id),
      });
    }
  }

  // The placeholder of the batch a line received offline goes into: the queue's own, which it
  // resolves to the real batch once the note is verified, so that a sale of this stock names
  // the batch and not the receiving line.
  function receivedBatchId(lineId) {
    const queue = window.ZelnarQueue;
    if (lineId === undefined || lineId === null) return "local-" + newUuid();
    if (/^local-/.test(String(lineId)) && queue && queue.batchPlaceholderFor) {
      return queue.batchPlaceholderFor(lineId);
    }
    return "local-" + lineId;
  }

  function enterCounts(take, record) {
    const counts = new Map();
    for (const entry of bodyOf(record).counts || []) {
      if (entry && entry.item_id !== undefined) counts.set(String(entry.item_id), entry.counted_qty);
    }
    const items = Array.isArray(take.items) ? take.items : [];
    for (const item of items) {
      if (!item || !counts.has(String(item.id))) continue;
      item.counted_qty = counts.get(String(item.id));
      item.is_counted = true;
      item.variance = num(item.counted_qty) - num(item.system_qty);
      mark(item);
    }
    if (items.length) mark(take);
  }

  // Applying a stock take sets each counted batch to its count: counts entered offline first,
  // then those the cached stock take already holds.
  async function applyStockTake(ctx, pid, sid, takePath) {
    const take = await ctx.cached(takePath);
    const items = take && Array.isArray(take.items) ? take.items : [];
    const counts = new Map(ctx.offlineCounts.get(sid) || []);
    for (const item of items) {
      if (!item || counts.has(String(item.id))) continue;
      if (item.is_counted && item.counted_qty !== undefined && item.counted_qty !== null) {
        counts.set(String(item.id), item.counted_qty);
      }
    }
    const stock = await ctx.stock(pid);
    const onSummary = ctx.readPath === inventoryPaths(pid).summary;
    for (const item of items) {
      if (!item || !counts.has(String(item.id))) continue;
      const batch = stock.batch(item.inventory_id);
      if (!batch) continue;
      const count = num(counts.get(String(item.id)));
      if (onSummary) {
        bumpSummary(ctx, batch.medicine_id, count - num(batch.quantity));
      } else {
        const row = ctx.rows.find(item.inventory_id);
        if (row) mark(row).quantity = count;
      }
    }
  }

  async function applyPending(path, data) {
    const db = window.ZelnarDesktopDB;
    if (!db || !data || typeof data !== "object" || !window.ZelnarQueue) return data;
    // One reading of the queue serves both the order actions and the rules below.
    let all;
    try {
      all = await db.unsentRecords();
      if (!Array.isArray(all)) return data;
    } catch (_) {
      return data;
    }
    if (typeof db.applyPending === "function") data = await db.applyPending(path, data, all);
    const records = all.filter((r) => r && r.entityKind !== "order");
    if (!records.length) return data;
    const ctx = makeContext(stripQuery(path), data, records);
    const handled = records.map((record) => [record, ruleFor(record)]);
    for (const [, found] of handled) {
      if (found && found.rule.loads) found.rule.loads(ctx, found.match);
    }
    for (const [record, found] of handled) {
      try {
        if (found) await found.rule.apply(ctx, record, found.match);
      } catch (err) {
        console.warn("overlay skipped:", err);
      }
    }
    return data;
  }

  // The rule that handles a record depends only on its method and path, which a queued record
  // keeps for life, so the match is made once and reused by every later read.
  const ruleMatches = new Map();

  function ruleFor(record) {
    const recordPath = stripQuery(record.path);
    const key = String(record.method) + " " + recordPath;
    if (!ruleMatches.has(key)) {
      if (ruleMatches.size >= 5000) ruleMatches.clear();
      let found = null;
      for (const rule of RECORD_RULES) {
        const match = rule.test(record, recordPath);
        if (match) {
          found = { rule, match };
          break;
        }
      }
      ruleMatches.set(key, found);
    }
    return ruleMatches.get(key);
  }

  // ---- local answers -------------------------------------------------------------------------

  function copyOf(value) {
    return value === undefined || value === null ? value : structuredClone(value);
  }

  function digitsOf(value) {
    return String(value === undefined || value === null ? "" : value).replace(/\D/g, "");
  }

  async function salesInRange(path, q) {
    const sales = listOf(await cachedJson(path, {}));
    if (!sales) return undefined;
    const from = q.date_from || "";
    const to = q.date_to || "";
    return sales.filter((sale) => {
      const day = String((sale && (sale.sold_at || sale.created_at)) || "").slice(0, 10);
      return (!from || day >= from) && (!to || day <= to);
    });
  }

  async function stockedMedicines(q) {
    const pid = localStorage.getItem("zelnar_pharmacy_id") || "";
    const summary = listOf(await cachedJson("/pharmacies/" + pid + "/inventory/summary", {})) || [];
    const text = String(q.q).toLowerCase();
    const given = q.limit === undefined || q.limit === null || q.limit === "" ? NaN : Number(q.limit);
    const limit = Number.isFinite(given) ? given : 20;
    const found = [];
    for (const entry of summary) {
      if (!entry) continue;
      const med = entry.medicine || entry;
      const fields = ["brand_name", "generic_name", "strength"].map((f) =>
        String((med[f] !== undefined ? med[f] : entry[f]) || "").toLowerCase()
      );
      if (!fields.some((f) => f.includes(text))) continue;
      found.push(entry.medicine ? Object.assign({ id: entry.medicine_id }, entry.medicine) : entry);
      if (found.length >= limit) break;
    }
    return found;
  }

  async function customerByPhone(pid, phone) {
    const wanted = digitsOf(phone).slice(-9);
    if (!wanted) return null;
    const customers = listOf(await cachedJson("/pharmacies/" + pid + "/wholesale/customers", {})) || [];
    return customers.find((c) => c && digitsOf(c.phone).endsWith(wanted)) || null;
  }

  async function cacheFallback(path, query) {
    const q = query || {};
    const bare = stripQuery(path);
    try {
      // Answers are copies: the parsed mirror is shared with later calls.
      if (/^\/pharmacies\/[^/]+\/pos\/sales$/.test(bare) && (q.date_from || q.date_to)) {
        return copyOf(await salesInRange(bare, q));
      }
      if (bare === "/medicines" && q.q !== undefined && q.q !== null && q.q !== "") {
        return copyOf(await stockedMedicines(q));
      }
      const lookup = /^\/pharmacies\/([^/]+)\/(pos\/customers|wholesale\/customers\/lookup)$/.exec(bare);
      if (lookup && q.phone) return copyOf(await customerByPhone(lookup[1], q.phone));
    } catch (err) {
      console.warn("cacheFallback failed:", err);
    }
    return undefined;
  }

  // From the start, so that the page's first reads are known before the first overlay.
  if (isDesktop && window.ZelnarDesktopDB) followMirrorWrites(window.ZelnarDesktopDB);

  // The path patterns of the write and file rules, as copies: the route-list test checks them
  // against the routes the backend serves.
  const rulePatterns = () => QUEUE_RULES.concat(FILE_RULES).map((r) => new RegExp(r.re.source));

  return { isDesktop, queueRule, fileRule, applyPending, cacheFallback, rulePatterns };
})();
