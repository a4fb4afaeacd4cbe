/* Zelnar PRO desktop mirror: keeps every read the pages make in the shell's local database so a
 * counter with no network still has the last answer to show. Also holds the page snapshots
 * (dashboard figures, offline sale stock, receipts, profile photo), the image cache, the
 * periodic pull of the whole pharmacy, the offline sign-in record, the overlay of order actions
 * still queued and the small sync chip.
 *
 * The same file ships to the browser edition: there every operation answers its neutral value
 * at once and calls nothing. */
"use strict";

window.ZelnarDesktopDB = (function () {
  const bridge = window.__SHELL_BRIDGE__;
  const isDesktop = !!(bridge && typeof bridge.invoke === "function");

  // Reads never mirrored: messaging and prescription review need a live connection, and a care
  // session's patient record is kept in memory only, so it must never reach the disk or the
  // Pharmacy Server's shared copy. Notifications are mirrored only under /notifications/pharmacy/.
  const NO_CACHE =
    /^\/(auth|chat)\b|\/chat\/|\/notifications(?!\/pharmacy\/)|\/rx-requests|\/prescriptions|\/download|\/export|\/salvira(\/|\?|$)/;
  // Searches and lookups: an answer cached for another query could show the stock of another
  // medicine than the one asked for, so these get an exact hit or nothing.
  const NO_NEAREST =
    /\/staff\/search\b|\/pos\/lookup\/search\b|\/pos\/customers\b|\/wholesale\/network-search\b|\/supplier-directory\b|\/medicines\b/;
  const IMAGE_KEY = /(image|photo|logo|avatar|picture|thumbnail)/i;
  const ORDER_LIST = /\/pharmacies\/[^/?]+\/(orders|wholesale-orders)(\?|$)/;
  const SINGLE_ORDER = /^\/orders\/[^/?]+(\?|$)/;
  const ORDER_ACTION = /\/(?:pharmacies\/[^/]+\/wholesale-orders|orders)\/([^/]+)\/(.+)$/;

  const MAX_IMAGE_BYTES = 1500000;
  const CORE_EVERY_MS = 5 * 60 * 1000;
  const DEEP_EVERY_MS = 6 * 60 * 60 * 1000;
  const PBKDF2_ITERATIONS = 150000;
  const SYNCED_AT_KEY = "zelnar_desktop_synced_at";
  const CHIP_ID = "zelnarSyncChip";

  const MSG_NO_SERVER = "Could not reach the server. Please try again.";
  const MSG_NEVER_SIGNED_IN =
    "You’re offline, and this account has not signed in on this computer before. Connect to the internet to sign in the first time.";
  const MSG_BAD_PASSWORD = "Invalid phone number or password.";

  const triedImages = new Set();
  let pulling = false;
  let dashboardSaves = Promise.resolve();
  let repaintChip = null;
  // The last pull lost the network before it was done.
  let pullCut = false;

  // ---- small helpers -------------------------------------------------------------------------

  function invoke(name, args) {
    return bridge.invoke(name, args || {});
  }

  // Wraps an operation so that outside the shell it answers `neutral` and calls nothing, and a
  // failing command is logged under the operation's name and turned into the neutral answer.
  function guarded(name, neutral, fn) {
    return async function () {
      if (!isDesktop) return neutral;
      try {
        return await fn.apply(null, arguments);
      } catch (err) {
        console.warn(name + " failed:", err);
        return neutral;
      }
    };
  }

  function userScope() {
    try {
      const user = JSON.parse(localStorage.getItem("zelnar_user"));
      if (user && user.id !== undefined && user.id !== null && user.id !== "") return String(user.id);
    } catch (_) {
      /* unreadable user counts as nobody */
    }
    return "anon";
  }

  function currentPharmacyId() {
    return localStorage.getItem("zelnar_pharmacy_id") || "";
  }

  function stripQuery(path) {
    const cut = String(path).indexOf("?");
    return cut < 0 ? String(path) : String(path).slice(0, cut);
  }

  function parseOrNull(text) {
    if (text === null || text === undefined) return null;
    try {
      return JSON.parse(text);
    } catch (_) {
      return null;
    }
  }

  function jsonOrNull(value) {
    return value === null || value === undefined ? null : JSON.stringify(value);
  }

  function textOrNull(value) {
    return value === null || value === undefined ? null : value;
  }

  function numberOrNull(value) {
    if (value === null || value === undefined || value === "") return null;
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }

  // Lists from the backend come either bare or wrapped as {items: [...]}.
  function asList(value) {
    if (Array.isArray(value)) return value;
    if (value && Array.isArray(value.items)) return value.items;
    return [];
  }

  function storedMillis(key) {
    const n = Number(localStorage.getItem(key));
    return Number.isFinite(n) ? n : 0;
  }

  // Runs `worker` over `items` with at most `width` at a time through one shared work index; a
  // failing item is skipped.
  async function runPool(items, width, worker) {
    let next = 0;
    async function lane() {
      while (next < items.length) {
        const index = next++;
        try {
          await worker(items[index], index);
        } catch (_) {
          /* one failed read never stops the pull */
        }
      }
    }
    const lanes = [];
    for (let i = 0; i < Math.min(width, items.length); i++) lanes.push(lane());
    await Promise.all(lanes);
  }

  // ---- cache keys ----------------------------------------------------------------------------

  function cacheKeyFor(path, query) {
    let key = userScope() + "|" + path;
    const parts = Object.keys(query || {})
      .filter((name) => {
        const v = query[name];
        return v !== undefined && v !== null && v !== "";
      })
      .sort()
      .map((name) => name + "=" + query[name]);
    if (parts.length) key += (String(path).includes("?") ? "&" : "?") + parts.join("&");
    return key;
  }

  // ---- dashboard snapshot ----------------------------------------------------------------------

  // The command replaces all four sections on every save while pages save one section at a time,
  // so saves run one after another and each carries over the sections it was not given.
  function saveDashboardSnapshot(pharmacyId, sections) {
    if (!isDesktop) return Promise.resolve();
    const run = dashboardSaves.then(() => mergeDashboardSnapshot(pharmacyId, sections || {}));
    dashboardSaves = run;
    return run;
  }

  async function mergeDashboardSnapshot(pharmacyId, s) {
    try {
      const stored = (await invoke("get_dashboard_snapshot", { pharmacyId })) || {};
      const pick = (given, storedText) =>
        given !== null && given !== undefined ? JSON.stringify(given) : textOrNull(storedText);
      await invoke("save_dashboard_snapshot", {
        pharmacyId,
        kpisJson: pick(s.kpis, stored.kpis_json),
        topProductsJson: pick(s.topProducts, stored.top_products_json),
        ordersByStatusJson: pick(s.ordersByStatus, stored.orders_by_status_json),
        satisfactionJson: pick(s.satisfaction, stored.satisfaction_json),
      });
    } catch (err) {
      console.warn("saveDashboardSnapshot failed:", err);
    }
  }

  const getDashboardSnapshot = guarded("getDashboardSnapshot", null, async (pharmacyId) => {
    const row = await invoke("get_dashboard_snapshot", { pharmacyId });
    if (!row) return null;
    return {
      kpis: parseOrNull(row.kpis_json),
      topProducts: parseOrNull(row.top_products_json),
      ordersByStatus: parseOrNull(row.orders_by_status_json),
      satisfaction: parseOrNull(row.satisfaction_json),
      cachedAt: row.cached_at,
    };
  });

  // ---- offline sale stock --------------------------------------------------------------------

  function toPosRow(item) {
    return {
      inventory_id: String(item.inventory_id),
      medicine_id:
        item.medicine_id === undefined || item.medicine_id === null ? "" : String(item.medicine_id),
      brand_name: item.brand_name || item.medicine_name || "",
      generic_name: textOrNull(item.generic_name),
      strength: textOrNull(item.strength),
      dosage_form: textOrNull(item.dosage_form),
      quantity: numberOrNull(item.quantity) || 0,
      expiry_date: item.expiry_date || null,
      price_retail: numberOrNull(item.price_retail),
    };
  }

  const savePosInventory = guarded("savePosInventory", undefined, async (pharmacyId, items) => {
    await invoke("save_pos_inventory", { pharmacyId, items: (items || []).map(toPosRow) });
  });

  // The package the counter sells a medicine in: the API client's one rule for it.
  function defaultRetailPack(packages) {
    return window.Zelnar ? window.Zelnar.defaultRetailPack(asList(packages)) : null;
  }

  // Base units in one counter unit of a medicine: its default pack's size, or 1 when it has no
  // default pack (the backend then counts base units too).
  function unitsPerPack(packages) {
    const size = Math.floor(Number((defaultRetailPack(packages) || {}).pack_size));
    return size >= 1 ? size : 1;
  }

  // One row per sellable batch, counted as the counter's lookup counts it: whole packs of the
  // default retail pack, so a batch shows the same stock and the same maximum offline as online,
  // and a sale of N (packs, as the sale sends them) lowers the row by N.
  function posRowsFrom(batches, summary) {
    const packs = new Map();
    for (const entry of asList(summary)) {
      if (entry) packs.set(String(entry.medicine_id), entry.packages);
    }
    const rows = [];
    for (const batch of asList(batches)) {
      if (!batch || !batch.is_active || !batch.is_visible_online) continue;
      const med = batch.medicine || {};
      const medicineId = batch.medicine_id !== undefined ? batch.medicine_id : med.id;
      const packages = packs.get(String(medicineId));
      const pack = defaultRetailPack(packages);
      rows.push({
        inventory_id: batch.id,
        medicine_id: medicineId,
        brand_name: med.brand_name,
        generic_name: med.generic_name,
        strength: med.strength,
        dosage_form: med.dosage_form,
        quantity: Math.floor((numberOrNull(batch.quantity) || 0) / unitsPerPack(packages)),
        expiry_date: batch.expiry_date,
        price_retail: pack ? numberOrNull(pack.retail_price) : null,
      });
    }
    return rows;
  }

  // Rebuilt only from live answers: a stored copy predates the sales made since it was stored,
  // so rebuilding from it would hand those units out again. Without both answers live the rows
  // stay as they are, lowered by every local sale.
  async function refreshPosInventory(pharmacyId) {
    if (!isDesktop || !window.Zelnar || !pharmacyId) return;
    try {
      const base = "/pharmacies/" + pharmacyId + "/inventory";
      const live = { liveOnly: true };
      const [batches, summary] = await Promise.all([
        window.Zelnar.get(base, undefined, live),
        window.Zelnar.get(base + "/summary", undefined, live),
      ]);
      await invoke("save_pos_inventory", {
        pharmacyId,
        items: posRowsFrom(batches, summary).map(toPosRow),
      });
    } catch (err) {
      console.warn("refreshPosInventory failed:", err);
    }
  }

  const applyLocalSaleToPosInventory = guarded(
    "applyLocalSaleToPosInventory",
    undefined,
    async (pharmacyId, items) => {
      const lines = (items || [])
        .filter((it) => it && it.inventory_id !== undefined && it.inventory_id !== null)
        .map((it) => ({ inventory_id: String(it.inventory_id), quantity: numberOrNull(it.quantity) || 0 }));
      if (!lines.length) return;
      await invoke("apply_local_sale_to_pos_inventory", { pharmacyId, items: lines });
    }
  );

  // The item's quantity counts packs of the default retail pack, as every row does.
  const addLocalPosBatch = guarded("addLocalPosBatch", undefined, async (pharmacyId, item) => {
    if (!item || item.inventory_id === undefined || item.inventory_id === null) return;
    await invoke("upsert_local_pos_batch", { pharmacyId, item: toPosRow(item) });
  });

  const searchPosInventory = guarded("searchPosInventory", [], async (pharmacyId, query) => {
    return (await invoke("search_pos_inventory", { pharmacyId, query: query || "" })) || [];
  });

  const listPosInventory = guarded("listPosInventory", [], async (pharmacyId) => {
    return (await invoke("list_pos_inventory", { pharmacyId })) || [];
  });

  // ---- profile photo and receipts ------------------------------------------------------------

  const saveProfilePhotoFromUrl = guarded(
    "saveProfilePhotoFromUrl",
    undefined,
    async (userId, photoUrl) => {
      const res = await fetch(photoUrl);
      if (!res.ok) return;
      const bytes = Array.from(new Uint8Array(await res.arrayBuffer()));
      await invoke("save_profile_photo", { userId: String(userId), bytes });
    }
  );

  const getProfilePhotoDataUrl = guarded("getProfilePhotoDataUrl", null, async (userId) => {
    const b64 = await invoke("get_profile_photo", { userId: String(userId) });
    return b64 ? "data:image/jpeg;base64," + b64 : null;
  });

  const saveReceipt = guarded("saveReceipt", undefined, async (id, pharmacyId, saleId, receipt) => {
    await invoke("save_receipt", {
      id: String(id),
      pharmacyId,
      saleId: saleId === undefined || saleId === null ? null : String(saleId),
      payloadJson: JSON.stringify(receipt),
    });
  });

  function receiptFromRow(row) {
    return {
      id: row.id,
      saleId: row.sale_id,
      createdAt: row.created_at,
      payload: parseOrNull(row.payload_json),
    };
  }

  const listReceipts = guarded("listReceipts", [], async (pharmacyId, limit) => {
    const rows = await invoke("list_receipts", {
      pharmacyId,
      limit: Number.isInteger(limit) ? limit : 100,
    });
    return (rows || []).map(receiptFromRow);
  });

  const getReceipt = guarded("getReceipt", null, async (id) => {
    const row = await invoke("get_receipt", { id: String(id) });
    return row ? receiptFromRow(row) : null;
  });

  // ---- read mirror -----------------------------------------------------------------------------

  // Listeners told of every write of the mirror from this page once it has finished: (key, the
  // stored text, or null when the write failed and what is stored is unknown), and (null, null)
  // after a clear. The offline rules date and reuse what they read from the mirror by these.
  const mirrorWriteListeners = [];

  function onMirrorWrite(listener) {
    mirrorWriteListeners.push(listener);
  }

  // Listeners told of every answer read from the mirror by key: (key, the stored text). A page
  // that answers a read from the mirror hands the text on, so the offline rules need not carry
  // the same list over the bridge again.
  const mirrorReadListeners = [];

  function onMirrorRead(listener) {
    mirrorReadListeners.push(listener);
  }

  function tellListeners(listeners, key, body) {
    for (const listener of listeners) {
      try {
        listener(key, body);
      } catch (_) {
        // a listener never stops a read or a write
      }
    }
  }

  function reportMirrorWrite(key, body) {
    tellListeners(mirrorWriteListeners, key, body);
  }

  const cachePut = guarded("cachePut", undefined, async (key, bodyText) => {
    let stored = false;
    try {
      await invoke("cache_put", { key, body: bodyText });
      stored = true;
    } finally {
      reportMirrorWrite(key, stored ? bodyText : null);
    }
  });

  const cacheGet = guarded("cacheGet", null, async (key) => {
    const row = (await invoke("cache_get", { key })) || null;
    if (row && typeof row.body === "string") tellListeners(mirrorReadListeners, key, row.body);
    return row;
  });

  const cacheGetNearest = guarded("cacheGetNearest", null, async (path, query) => {
    const exact = await invoke("cache_get", { key: cacheKeyFor(path, query) });
    if (exact) return Object.assign({}, exact, { approximate: false });
    if (NO_NEAREST.test(path)) return null;
    // Only the same path with other parameters, or with none: a bare prefix would also take a
    // child or sibling path ("/inventory/summary" for "/inventory").
    const base = userScope() + "|" + path;
    const near =
      (await invoke("cache_get_like", { prefix: base + "?" })) ||
      (await invoke("cache_get", { key: base }));
    return near ? Object.assign({}, near, { approximate: true }) : null;
  });

  const lastSynced = guarded("lastSynced", null, async () => {
    return (await invoke("cache_last_synced", { prefix: userScope() + "|" })) || null;
  });

  const clearCache = guarded("clearCache", undefined, async () => {
    try {
      await invoke("cache_clear", {});
    } finally {
      reportMirrorWrite(null, null);
    }
  });

  // ---- image cache ----------------------------------------------------------------------------

  function isWebAddress(url) {
    return typeof url === "string" && /^https?:/i.test(url);
  }

  function blobToDataUrl(blob) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  }

  async function cacheImageUrl(url) {
    if (!isDesktop || !isWebAddress(url) || triedImages.has(url)) return;
    triedImages.add(url);
    try {
      if (await invoke("image_has", { url })) return;
      const res = await fetch(url, { mode: "cors" });
      if (!res.ok) return;
      const blob = await res.blob();
      const type = blob.type || res.headers.get("content-type") || "";
      if (!type.startsWith("image/") || blob.size > MAX_IMAGE_BYTES) return;
      await invoke("image_put", { url, dataUrl: await blobToDataUrl(blob) });
    } catch (_) {
      /* no CORS permission or offline: the picture simply stays uncached */
    }
  }

  async function swapBrokenImage(img) {
    const url = img.getAttribute("src");
    let stored = null;
    try {
      stored = await invoke("image_get", { url });
    } catch (_) {
      stored = null;
    }
    if (!stored && window.ZelnarLan && typeof window.ZelnarLan.imageGet === "function") {
      stored = await window.ZelnarLan.imageGet(url);
    }
    if (stored) img.src = stored;
  }

  // Pictures of patient papers (prescription photos) are marked "data-zelnar-private" on the
  // image or a container: like a care session's record they are shown, never kept on disk.
  function isPrivateImage(img) {
    return !!(img.closest && img.closest("[data-zelnar-private]"));
  }

  function installImageCache() {
    if (!isDesktop || window.__zelnarImageCacheInstalled) return;
    window.__zelnarImageCacheInstalled = true;
    document.addEventListener(
      "load",
      (event) => {
        const img = event.target;
        if (img && img.tagName === "IMG" && !isPrivateImage(img) && isWebAddress(img.currentSrc || img.src)) {
          cacheImageUrl(img.currentSrc || img.src);
        }
      },
      true
    );
    document.addEventListener(
      "error",
      (event) => {
        const img = event.target;
        if (!img || img.tagName !== "IMG" || !isWebAddress(img.getAttribute("src"))) return;
        if (img.dataset.zelnarCacheTried) return;
        img.dataset.zelnarCacheTried = "1";
        swapBrokenImage(img);
      },
      true
    );
  }

  function collectImageUrls(node, set, context) {
    if (!node || typeof node !== "object") return;
    const contextIsImage = IMAGE_KEY.test(context || "");
    for (const key of Object.keys(node)) {
      const value = node[key];
      const keyIsImage = IMAGE_KEY.test(key);
      if (typeof value === "string") {
        if (/^https?:\/\//.test(value) && (keyIsImage || contextIsImage)) set.add(value);
      } else if (value && typeof value === "object") {
        const next = keyIsImage ? "image" : /^\d+$/.test(key) ? context : "";
        collectImageUrls(value, set, next);
      }
    }
  }

  // ---- pulls ----------------------------------------------------------------------------------

  const REPORT_PERIODS = ["today", "week", "month", "year"];
  const PERIOD_REPORTS = [
    "dashboard",
    "revenue-series",
    "staff-performance",
    "conversion",
    "performance-score",
    "cash-summary",
  ];

  // The reads that make every page usable offline, even pages never opened.
  function coreReads(pid) {
    const P = "/pharmacies/" + pid;
    const plain = [
      "/pharmacies/mine", P, P + "/inventory/summary", P + "/inventory", P + "/suppliers",
      P + "/my-suppliers", P + "/customers", P + "/wholesale/customers", P + "/wholesale/invoices",
      P + "/wholesale/proforma", P + "/wholesale/invoice-drafts", P + "/wholesale-orders",
      P + "/orders", P + "/grn", P + "/grn-drafts",
    ];
    const reads = plain.map((path) => [path]);
    reads.push([P + "/transfer", { direction: "outgoing" }], [P + "/transfer", { direction: "incoming" }]);
    [
      P + "/stocktake", P + "/staff", P + "/staff/permission-catalog", P + "/payment-channels",
    ].forEach((path) => reads.push([path]));
    reads.push([P + "/payment-channels", { enabled_only: true }]);
    [
      P + "/delivery-zones", P + "/pos/sales", P + "/expenses", P + "/inventory/next-batch-number",
      "/pharmacy-services", "/medicines/taxonomy", "/companies", "/storefront/platform-assets",
      P + "/catalogue-copies", P + "/customers/history", P + "/disputes", P + "/medicine-requests",
      P + "/supplier-complaints", P + "/deal-room/status", P + "/reports/cash-reports",
      P + "/public", "/notifications/pharmacy/" + pid,
    ].forEach((path) => reads.push([path]));
    reads.push(
      [P + "/analytics/timeseries", { days: 365 }],
      [P + "/analytics/timeseries", { days: 30 }],
      [P + "/reports/cohort-retention", { weeks: 12 }],
      ["/pharmacies"],
      ["/supplier-directory"],
      ["/reviews", { target_type: "pharmacy", target_id: pid }]
    );
    for (const period of REPORT_PERIODS) {
      for (const report of PERIOD_REPORTS) reads.push([P + "/reports/" + report, { period }]);
      reads.push([P + "/reports/top-products", { period, limit: 100 }]);
      reads.push([P + "/reports/top-products", { period, limit: 5 }]);
    }
    return reads;
  }

  // Per-record reads built from the core answers: every medicine, batch, wholesale customer,
  // catalogue copy, receiving draft, stock take and staff member.
  function deepReads(pid, answers) {
    const P = "/pharmacies/" + pid;
    const ids = (path, field) =>
      asList(answers.get(path))
        .map((row) => row && row[field || "id"])
        .filter((id) => id !== undefined && id !== null && id !== "");
    const reads = [];
    const medicines = ids(P + "/inventory/summary", "medicine_id");
    for (const mid of medicines) {
      reads.push(["/medicines/" + mid], [P + "/medicines/" + mid + "/packages"]);
      reads.push([P + "/inventory", { medicine_id: mid }]);
    }
    for (const bid of ids(P + "/inventory")) {
      const B = P + "/inventory/" + bid;
      reads.push([B + "/history"], [B + "/label-requests"], [B + "/verification-requests"]);
    }
    for (const mid of medicines) reads.push([P + "/medicines/" + mid + "/nickname"]);
    for (const cid of ids(P + "/wholesale/customers")) {
      const C = P + "/wholesale/customers/" + cid;
      reads.push([C], [C + "/ledger"], [C + "/complaints"], [C + "/store-insights"]);
    }
    for (const id of ids(P + "/catalogue-copies")) reads.push([P + "/catalogue-copies/" + id]);
    for (const id of ids(P + "/grn-drafts")) reads.push([P + "/grn-drafts/" + id]);
    for (const id of ids(P + "/stocktake")) reads.push([P + "/stocktake/" + id]);
    for (const id of ids(P + "/staff")) {
      reads.push([P + "/staff/" + id], [P + "/staff/" + id + "/permissions"]);
    }
    return reads;
  }

  // A read the network never answered: a refusal (4xx, 5xx) still counts as answered.
  function unanswered(err) {
    return !!err && (err.status === undefined || err.status === null);
  }

  // Pulls the reads live (a copy from the mirror would make a pull look complete) and answers
  // how many of them got no answer at all.
  async function pullReads(reads, width, images, answers) {
    let lost = 0;
    await runPool(reads, width, async ([path, query]) => {
      let answer;
      try {
        answer = await window.Zelnar.request(path, { query, liveOnly: true });
      } catch (err) {
        if (unanswered(err)) lost++;
        throw err;
      }
      collectImageUrls(answer, images, "");
      if (answers) answers.set(path, answer);
    });
    return lost;
  }

  function isLanClient() {
    return !!(window.ZelnarLan && window.ZelnarLan.isClient && window.ZelnarLan.isClient());
  }

  async function syncAll(force) {
    if (!isDesktop || pulling || !navigator.onLine) return;
    if (!window.Zelnar || !window.Zelnar.isLoggedIn()) return;
    const pid = currentPharmacyId();
    if (!pid) return;
    const scope = userScope();
    const coreKey = "zelnar_desktop_core_" + scope;
    const deepKey = "zelnar_desktop_deep_" + scope;
    if (!force && Date.now() - storedMillis(coreKey) < CORE_EVERY_MS) return;
    pulling = true;
    try {
      // A LAN client reads everything else from the Pharmacy Server, so it pulls lite.
      const deep =
        !isLanClient() && (force === "deep" || Date.now() - storedMillis(deepKey) >= DEEP_EVERY_MS);
      const images = new Set();
      const answers = new Map();
      // A pull that lost the network half way is not a sync: nothing is stamped, the chip says
      // so, and the next pull is not held back by the five-minute wait.
      let lost = await pullReads(coreReads(pid), 5, images, answers);
      if (deep && !lost) {
        lost = await pullReads(deepReads(pid, answers), 6, images, null);
        if (!lost) localStorage.setItem(deepKey, String(Date.now()));
      }
      await runPool(Array.from(images), 5, cacheImageUrl);
      pullCut = lost > 0;
      if (!pullCut) {
        localStorage.setItem(coreKey, String(Date.now()));
        localStorage.setItem(SYNCED_AT_KEY, new Date().toISOString());
      }
    } finally {
      pulling = false;
      if (repaintChip) repaintChip();
    }
  }

  async function refreshLive() {
    if (!isDesktop || !navigator.onLine || !window.Zelnar || !window.Zelnar.isLoggedIn()) return;
    const pid = currentPharmacyId();
    if (!pid) return;
    const P = "/pharmacies/" + pid;
    const paths = [P + "/orders", P + "/wholesale-orders", P + "/wholesale/invoices",
      P + "/wholesale/customers", P + "/customers"];
    let lost = 0;
    for (const path of paths) {
      try {
        await window.Zelnar.request(path, { liveOnly: true });
      } catch (err) {
        /* the next refresh tries again */
        if (unanswered(err)) lost++;
      }
    }
    if (!lost) localStorage.setItem(SYNCED_AT_KEY, new Date().toISOString());
  }

  // ---- unsent writes and the order-action overlay ----------------------------------------------

  // The writes not yet accepted by the backend: the whole pharmacy's through the LAN link when
  // it is loaded, else this computer's own.
  async function unsentRecords() {
    if (window.ZelnarLan && typeof window.ZelnarLan.allPending === "function") {
      return window.ZelnarLan.allPending();
    }
    if (!window.ZelnarQueue) return [];
    return window.ZelnarQueue.unsentView();
  }

  function orderStatusFor(action, body) {
    switch (action) {
      case "status":
        return body && body.status;
      case "payment/confirm":
        return "order_confirmed";
      case "payment/reject":
        return "payment_rejected";
      case "cancel":
      case "reject":
      case "reject-payment":
        return "cancelled";
      case "confirm-payment":
        return "preparing";
      default:
        return undefined;
    }
  }

  // `records`, when given, are the unsent records the caller has just read, so that one read of
  // the queue serves the whole overlay.
  async function applyPending(path, data, records) {
    if (!isDesktop || data === null || data === undefined || !window.ZelnarQueue) return data;
    if (!ORDER_LIST.test(path) && !SINGLE_ORDER.test(path)) return data;
    if (!Array.isArray(records)) {
      try {
        records = await unsentRecords();
      } catch (_) {
        return data;
      }
    }
    const statuses = new Map();
    for (const record of records) {
      if (!record || record.entityKind !== "order") continue;
      const match = ORDER_ACTION.exec(stripQuery(record.path || ""));
      if (!match) continue;
      const status = orderStatusFor(match[2], record.body);
      if (status) statuses.set(match[1], status);
    }
    if (!statuses.size) return data;
    const orders = Array.isArray(data) ? data : asList(data).length ? asList(data) : [data];
    for (const order of orders) {
      if (!order || typeof order !== "object") continue;
      const status = statuses.get(String(order.id));
      if (status) {
        order.status = status;
        order._pending_sync = true;
      }
    }
    return data;
  }

  // ---- sync chip ---------------------------------------------------------------------------------

  function plural(n, word) {
    return n + " " + word + (n > 1 ? "s" : "");
  }

  function ageText(syncedAt, now) {
    const at = syncedAt ? Date.parse(syncedAt) : NaN;
    if (!Number.isFinite(at)) return "not yet";
    const minutes = (now - at) / 60000;
    if (minutes < 1) return "just now";
    if (minutes < 60) return Math.floor(minutes) + " min ago";
    return Math.round(minutes / 60) + " h ago";
  }

  // The chip's text and colour from plain facts, so it can be repainted cheaply.
  function chipState(facts) {
    const n = facts.pending || 0;
    const age = ageText(facts.syncedAt, facts.now === undefined ? Date.now() : facts.now);
    const lan = facts.lanPart || "";
    if (!facts.online) {
      let text = "Offline";
      if (n > 0) text += " · " + plural(n, "change") + " waiting to sync";
      return { text: text + " · last synced " + age + lan, color: "#8a5a12" };
    }
    if (n > 0) return { text: "Syncing " + plural(n, "change") + "…", color: "#1d5fd6" };
    if (facts.pullCut) {
      return { text: "Sync interrupted · last synced " + age + lan, color: "#8a5a12" };
    }
    // Nothing pulled yet is no success: it says so, in the waiting colour.
    if (!facts.syncedAt) return { text: "Not synced yet" + lan, color: "#8a5a12" };
    // A darker green than the house's success green, so the white text reads (5:1).
    return { text: "Synced " + age + lan, color: "#1a7f48" };
  }

  async function lanChipPart() {
    const lan = window.ZelnarLan;
    if (!lan || !lan.isDesktop) return "";
    if (lan.isHost()) return " · Pharmacy Server";
    if (!lan.isClient()) return "";
    let part;
    if (await lan.hostUp()) part = " · via " + (lan.cfg().hostName || "Pharmacy Server");
    else part = " · server unreachable, using own copy";
    const refused = await lan.failedMine();
    if (refused.length > 0) {
      part += " · " + plural(refused.length, "change") + " refused by Zelnar";
      // The newest refusal's reason, so the person at this computer sees why.
      const newest = refused[refused.length - 1];
      if (newest && newest.error) part += ": " + newest.error;
    }
    return part;
  }

  async function pendingCount() {
    try {
      return window.ZelnarQueue ? Number(await window.ZelnarQueue.pendingCount()) || 0 : 0;
    } catch (_) {
      return 0;
    }
  }

  // The API client's own signal, which the offline banner follows too: the browser's online
  // flag stays up while the backend is out of reach.
  function backendOutOfReach() {
    const api = window.Zelnar;
    return api && typeof api.isOffline === "function" ? api.isOffline() : navigator.onLine === false;
  }

  // Pages keep their last row of controls above the chip: it covers nothing.
  function reserveChipSpace(chip) {
    document.documentElement.style.setProperty("--zelnar-chip-h", (chip.offsetHeight + 16) + "px");
  }

  function installSyncBadge() {
    if (!isDesktop || document.getElementById(CHIP_ID) || !document.body) return;
    const chip = document.createElement("div");
    chip.id = CHIP_ID;
    chip.setAttribute("role", "status");
    chip.style.cssText =
      "position:fixed;right:16px;bottom:16px;z-index:2147483000;pointer-events:none;" +
      "padding:6px 12px;border-radius:999px;font:600 12px/1.4 system-ui,sans-serif;color:#fff;" +
      "box-shadow:0 2px 8px rgba(0,0,0,.18);max-width:60vw;white-space:nowrap;overflow:hidden;" +
      "text-overflow:ellipsis;";
    document.body.appendChild(chip);
    let lastCount = null;
    async function repaint() {
      const pending = await pendingCount();
      let lanPart = "";
      try {
        lanPart = await lanChipPart();
      } catch (_) {
        lanPart = "";
      }
      const state = chipState({
        online: !backendOutOfReach(),
        pending,
        syncedAt: localStorage.getItem(SYNCED_AT_KEY),
        pullCut,
        lanPart,
      });
      chip.textContent = state.text;
      chip.style.background = state.color;
      reserveChipSpace(chip);
      // Everything just went out: pull the server's own state and rebuild the sale stock, which
      // also swaps placeholder batches for their real ids.
      if (lastCount !== null && lastCount > 0 && pending === 0) {
        syncAll(true).then(repaint, repaint);
        refreshPosInventory(currentPharmacyId());
      }
      lastCount = pending;
    }
    repaintChip = repaint;
    repaint();
    setInterval(repaint, 15000);
    window.addEventListener("online", repaint);
    window.addEventListener("offline", repaint);
    window.addEventListener("zelnar:connection", repaint);
    if (window.ZelnarQueue && typeof window.ZelnarQueue.onChange === "function") {
      window.ZelnarQueue.onChange(repaint);
    }
  }

  // ---- offline sign-in -------------------------------------------------------------------------

  function accountIdentifier(phone) {
    const text = String(phone === undefined || phone === null ? "" : phone);
    const digits = text.replace(/\D/g, "");
    return digits ? digits.slice(-9) : text.trim().toLowerCase();
  }

  function toHex(bytes) {
    return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
  }

  function fromHex(hex) {
    const out = new Uint8Array(hex.length / 2);
    for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.substr(i * 2, 2), 16);
    return out;
  }

  function hasCrypto() {
    return !!(window.crypto && window.crypto.subtle && window.crypto.getRandomValues);
  }

  async function derivePasswordHash(password, saltHex, iterations) {
    const material = await crypto.subtle.importKey(
      "raw",
      new TextEncoder().encode(String(password)),
      "PBKDF2",
      false,
      ["deriveBits"]
    );
    const bits = await crypto.subtle.deriveBits(
      { name: "PBKDF2", hash: "SHA-256", salt: fromHex(saltHex), iterations },
      material,
      256
    );
    return toHex(bits);
  }

  async function saveOfflineCredential(phone, password, authData) {
    if (!isDesktop || !hasCrypto()) return;
    try {
      const salt = toHex(crypto.getRandomValues(new Uint8Array(16)));
      const hash = await derivePasswordHash(password, salt, PBKDF2_ITERATIONS);
      await invoke("auth_save", {
        identifier: accountIdentifier(phone),
        salt,
        hash,
        iterations: PBKDF2_ITERATIONS,
        authJson: JSON.stringify(authData),
      });
    } catch (err) {
      console.warn("saveOfflineCredential failed:", err);
    }
  }

  async function offlineLogin(phone, password) {
    if (!isDesktop || !hasCrypto()) throw new Error(MSG_NO_SERVER);
    let record = null;
    try {
      record = await invoke("auth_get", { identifier: accountIdentifier(phone) });
    } catch (err) {
      console.warn("offlineLogin failed:", err);
    }
    if (!record) throw new Error(MSG_NEVER_SIGNED_IN);
    const hash = await derivePasswordHash(password, record.salt, Number(record.iterations));
    if (hash !== record.hash) throw new Error(MSG_BAD_PASSWORD);
    const auth = parseOrNull(record.auth_json);
    if (!auth) throw new Error(MSG_NO_SERVER);
    return auth;
  }

  return {
    isDesktop,
    NO_CACHE,
    NO_NEAREST,
    saveDashboardSnapshot,
    getDashboardSnapshot,
    savePosInventory,
    refreshPosInventory,
    defaultRetailPack,
    unitsPerPack,
    applyLocalSaleToPosInventory,
    addLocalPosBatch,
    searchPosInventory,
    listPosInventory,
    saveProfilePhotoFromUrl,
    getProfilePhotoDataUrl,
    saveReceipt,
    listReceipts,
    getReceipt,
    cacheKeyFor,
    cachePut,
    cacheGet,
    cacheGetNearest,
    onMirrorWrite,
    onMirrorRead,
    lastSynced,
    clearCache,
    cacheImageUrl,
    installImageCache,
    collectImageUrls,
    syncAll,
    applyPending,
    refreshLive,
    installSyncBadge,
    // Repaints the chip now (when installed); answers when it is drawn.
    repaintSyncBadge: () => (repaintChip ? repaintChip() : Promise.resolve()),
    saveOfflineCredential,
    offlineLogin,
    // Shared with the offline rules and the LAN link, and used by the chip's repaint.
    unsentRecords,
    chipState,
    accountIdentifier,
    coreReads,
    posRowsFrom,
  };
})();
