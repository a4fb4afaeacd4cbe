/* The stock list's arithmetic: summary rows, pack choice, status, figures, search, the CSV and
 * report rows, the merged batch history and the Edit Information save steps as data. Pure
 * functions of their arguments: no DOM, no clock (`now` is passed in), no requests.
 */
(function (root) {
  "use strict";

  const EXPIRY_WARNING_DAYS = 90;
  const DAY_MS = 86400000;
  const DASH = "\u2014";

  const STATUS_LABELS = {
    out: "Out of Stock",
    low: "Low Stock",
    expiring: "Expiring Soon",
    ok: "In Stock",
  };

  const FILTER_LABELS = { all: "All items", low: "Low stock", expiring: "Expiring soon" };

  const list = (value) => (Array.isArray(value) ? value : []);
  const text = (value) => (value === null || value === undefined ? "" : String(value).trim());
  const has = (value) => value !== null && value !== undefined && value !== "";

  function num(value) {
    const n = Number(value);
    return has(value) && Number.isFinite(n) ? n : 0;
  }

  // "1,250": made once, since toLocaleString builds a new formatter on every call.
  const COUNT_FORMAT = new Intl.NumberFormat("en-US");
  const fmtCount = (n) => COUNT_FORMAT.format(n);

  // "vitamins_supplements" reads "Vitamins Supplements".
  function categoryLabel(category) {
    return text(category).replace(/_/g, " ").replace(/(^|\s)(\S)/g, (m, gap, first) => gap + first.toUpperCase());
  }

  // The pack the counter sells: never decided by position alone, since the backend may list the
  // wholesale pack first.
  function retailPackageOf(packages) {
    const packs = list(packages).filter(Boolean);
    return packs.find((p) => p.available_retail && p.retail_price != null) ||
      packs.find((p) => p.retail_price != null) || packs[0] || null;
  }

  // A pack that carries a wholesale price is the wholesale pack even when buyers are not offered
  // it at the moment: the form edits it in place rather than making a second one.
  function wholesalePackOf(packages) {
    const packs = list(packages).filter(Boolean);
    return packs.find((p) => p.available_wholesale) || packs.find((p) => p.wholesale_price != null) || null;
  }

  // The list's wholesale figure: an offered pack with a price first, then any priced pack.
  function listWholesalePrice(packages) {
    const packs = list(packages).filter(Boolean);
    const pack = packs.find((p) => p.available_wholesale && num(p.wholesale_price) !== 0) ||
      packs.find((p) => num(p.wholesale_price) !== 0);
    return pack ? Number(pack.wholesale_price) : null;
  }

  function primaryImage(images) {
    const all = list(images).filter((i) => i && i.image_url);
    const chosen = all.find((i) => i.is_primary) || all[0];
    return chosen ? chosen.image_url : null;
  }

  function packSizeOf(pack) {
    const size = Number(pack && pack.pack_size);
    return pack && has(pack.pack_size) && size > 0 ? size : 1;
  }

  // One list row from one element of the summary answer. `hay` is the lower-cased text that the
  // search runs over, made once so that typing only scans strings.
  function summaryRow(item) {
    const m = (item && item.medicine) || {};
    const packages = list(item && item.packages);
    const retail = retailPackageOf(packages);
    const brand = text(m.brand_name);
    const row = {
      id: item.medicine_id,
      name: text(m.generic_name),
      brand: brand,
      subtitle: [brand, text(m.strength)].filter(Boolean).join(" \u00b7 "),
      category: categoryLabel(m.category),
      subcategoryText: text(m.subcategory),
      dosageForm: text(m.dosage_form),
      packNames: packages.map((p) => [text(p && p.pack_name), text(p && p.online_pack_name)].filter(Boolean).join(" "))
        .filter(Boolean).join(" "),
      image: primaryImage(m.images),
      qty: num(item.total_quantity),
      batches: num(item.batch_count),
      expiry: item.earliest_expiry_date || null,
      price: retail && retail.retail_price != null ? num(retail.retail_price) : 0,
      packSize: packSizeOf(retail),
      wholesalePrice: listWholesalePrice(packages),
      isTmdaVerified: !!m.is_tmda_verified,
      isControlled: !!m.is_controlled,
      minThreshold: num(item.min_threshold),
    };
    // Fields apart by a character nobody types, so a term never matches across two of them.
    row.hay = [row.name, row.subtitle, row.category, row.subcategoryText, row.dosageForm, row.packNames]
      .join("\u0001").toLowerCase();
    row.form = row.dosageForm.toLowerCase();
    return row;
  }

  // Whole days from now to the local midnight that starts the date, rounded down; a missing
  // date is infinitely far.
  function daysUntil(date, now) {
    const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(date));
    if (!match) return Infinity;
    const midnight = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
    return Math.floor((midnight.getTime() - now.getTime()) / DAY_MS);
  }

  function isExpiring(date, now) {
    return daysUntil(date, now) <= EXPIRY_WARNING_DAYS;
  }

  // "2027-03-05" shows as 3/5/2027.
  function formatDate(date) {
    const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(date));
    if (!match) return DASH;
    return Number(match[2]) + "/" + Number(match[3]) + "/" + match[1];
  }

  function statusOf(row, now) {
    let key = "ok";
    if (row.qty <= 0) key = "out";
    else if (row.qty <= row.minThreshold) key = "low";
    else if (isExpiring(row.expiry, now)) key = "expiring";
    return { key: key, label: STATUS_LABELS[key] };
  }

  // The retail value of a row's stock: quantity counts units and the price is per whole pack.
  function stockValue(row) {
    return (row.qty * row.price) / (row.packSize || 1);
  }

  function headline(rows, now) {
    let low = 0;
    let expiring = 0;
    let out = 0;
    let value = 0;
    for (const row of rows) {
      if (row.qty > 0 && row.qty <= row.minThreshold) low++;
      if (row.qty <= 0) out++;
      if (isExpiring(row.expiry, now)) expiring++;
      value += stockValue(row);
    }
    return {
      stocked: rows.length,
      low: low,
      expiring: expiring,
      value: value,
      out: out,
      chip: out > 0 ? out + " Out of Stock" : "All in stock",
    };
  }

  function normaliseTerm(term) {
    return text(term).toLowerCase();
  }

  // Substring over the row's searched fields; "tablets" also finds the dosage form "Tablet".
  function matchesTerm(row, term) {
    if (!term) return true;
    if (row.hay.indexOf(term) >= 0) return true;
    return term.length > 3 && term.endsWith("s") && row.form.indexOf(term.slice(0, -1)) >= 0;
  }

  // The rows of one tab and search. The "Low Stock" tab lists out-of-stock rows too, unlike
  // its headline figure.
  function filterRows(rows, filter, term, now) {
    const t = normaliseTerm(term);
    return rows.filter((row) => {
      if (filter === "low" && !(row.qty <= row.minThreshold)) return false;
      if (filter === "expiring" && !isExpiring(row.expiry, now)) return false;
      return matchesTerm(row, t);
    });
  }

  function emptyView(term) {
    const t = text(term);
    if (t) {
      return {
        title: "Nothing matches \"" + t + "\" yet",
        line: "Search looks across brand, generic name, dosage form (syrup, tablet...), category and pack size -- try a shorter word.",
      };
    }
    return { title: "No medicines match this view", line: "Add stock via GRN or Add Stock to see products here." };
  }

  // ---- exports ---------------------------------------------------------------------------

  function csvCell(value) {
    return '"' + String(value === null || value === undefined ? "" : value).replace(/"/g, '""') + '"';
  }

  const CSV_HEADER = ["Medicine", "Description", "Category", "Quantity", "Batches", "Earliest Expiry",
    "Retail Price (TZS)", "Wholesale Price (TZS)", "Status"];

  function csvText(rows, now) {
    const lines = [CSV_HEADER.map(csvCell).join(",")];
    for (const row of rows) {
      lines.push([row.name, row.subtitle, row.category, row.qty, row.batches, formatDate(row.expiry),
        row.price, row.wholesalePrice === null ? "" : row.wholesalePrice, statusOf(row, now).label]
        .map(csvCell).join(","));
    }
    return lines.join("\n") + "\n";
  }

  const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

  function reportDate(now) {
    return now.getDate() + " " + SHORT_MONTHS[now.getMonth()] + " " + now.getFullYear();
  }

  // The printable stock report of the rows in view, as the document renderer takes it.
  // ctx: { filter, term, now, money(n), pharmacyName, address, preparedBy }
  function reportDoc(rows, ctx) {
    const money = ctx.money;
    const term = text(ctx.term);
    let flagged = 0;
    let units = 0;
    let total = 0;
    const lines = rows.map((row) => {
      const status = statusOf(row, ctx.now);
      const value = stockValue(row);
      if (status.key !== "ok") flagged++;
      units += row.qty;
      total += value;
      const lead = row.brand || row.name;
      const strength = row.brand && row.subtitle.indexOf(row.brand + " \u00b7 ") === 0
        ? row.subtitle.slice(row.brand.length + 3) : (row.brand ? "" : row.subtitle);
      const sub = [row.brand ? row.name : "", strength, status.key !== "ok" ? status.label : ""]
        .filter(Boolean).join(" \u00b7 ");
      return {
        item: { text: lead, sub: sub },
        category: row.category,
        batches: String(row.batches),
        expiry: formatDate(row.expiry),
        qty: { text: fmtCount(row.qty), flag: status.key !== "ok" },
        retail: money(row.price),
        wholesale: row.wholesalePrice === null ? DASH : money(row.wholesalePrice),
        value: money(value),
      };
    });
    const filterText = (FILTER_LABELS[ctx.filter] || FILTER_LABELS.all) +
      (term ? " \u00b7 search \"" + term + "\"" : "");
    return {
      title: "Stock Report",
      subtitle: "Inventory on hand",
      reference: [["Report date", reportDate(ctx.now)], ["Filter", filterText], ["Items listed", String(rows.length)]],
      from: {
        label: "Pharmacy",
        rows: [["Name", ctx.pharmacyName || "Zelnar pharmacy"], ["Address", ctx.address || DASH],
          ["Prepared by", ctx.preparedBy || DASH]],
      },
      columns: [
        { key: "item", label: "Item", primary: true },
        { key: "category", label: "Category" },
        { key: "batches", label: "Batches", num: true },
        { key: "expiry", label: "Earliest expiry" },
        { key: "qty", label: "Qty", num: true },
        { key: "retail", label: "Retail price", num: true },
        { key: "wholesale", label: "Wholesale price", num: true },
        { key: "value", label: "Stock value", num: true },
      ],
      rows: lines,
      notes: {
        label: "Basis",
        lines: [
          "Quantities are live system balances at the time this report was printed.",
          "Stock value is quantity on hand at current retail price, not cost.",
          flagged ? flagged + " item(s) flagged as low, out of stock or expiring soon." : "No items currently flagged.",
        ],
      },
      totals: [["Items listed", String(rows.length)], ["Units on hand", fmtCount(units)],
        ["Needing attention", String(flagged)]],
      grandTotal: ["Stock value", money(total)],
      thanks: "Stock report",
      terms: "This report reflects system balances only. Any variance found during a physical count should be resolved through a stocktake, not by editing item quantities directly.",
      signature: { name: ctx.preparedBy || "", role: "Prepared by" },
    };
  }

  // ---- the detail's history --------------------------------------------------------------

  function newestFirst(key) {
    return (a, b) => (text(b[key]) > text(a[key]) ? 1 : text(b[key]) < text(a[key]) ? -1 : 0);
  }

  function uniqueById(items) {
    const seen = new Set();
    return items.filter((item) => {
      if (!item || seen.has(item.id)) return false;
      seen.add(item.id);
      return true;
    });
  }

  // The histories of all of a medicine's batches as one (a failed read arrives as null).
  function mergeHistory(histories) {
    const all = list(histories).filter(Boolean);
    const flat = (key) => all.flatMap((h) => list(h[key]));
    const prices = uniqueById(flat("price_history")).sort((a, b) => -newestFirst("changed_at")(a, b));
    return {
      purchases: flat("purchase_history").sort(newestFirst("received_date")),
      sales: flat("sales_history").sort(newestFirst("created_at")),
      logs: flat("inventory_logs").sort(newestFirst("created_at")),
      totalSold: all.reduce((sum, h) => sum + num(h.total_sold), 0),
      prices: prices,
      related: uniqueById(flat("related_medicines")).slice(0, 6),
    };
  }

  // The activity timeline: purchases, sales and adjustments, newest first, at most 30.
  function activityEntries(merged, money) {
    const entries = [];
    for (const p of merged.purchases) {
      entries.push({ at: text(p.received_date), kind: "purchase",
        text: "Received " + num(p.quantity) + " units via GRN " + text(p.grn_number) + " at " + money(p.unit_cost) + "/unit" });
    }
    for (const s of merged.sales) {
      entries.push({ at: text(s.created_at), kind: "sale",
        text: num(s.quantity) + " sold at " + money(s.unit_price) + "/unit \u00b7 " + text(s.order_status) });
    }
    for (const l of merged.logs) {
      const delta = num(l.delta);
      entries.push({ at: text(l.created_at), kind: "adjustment",
        text: (delta > 0 ? "+" : "") + delta + " adjustment" + (text(l.reason) ? " \u00b7 " + text(l.reason) : "") +
          " (now " + num(l.resulting_quantity) + ")" });
    }
    return entries.sort(newestFirst("at")).slice(0, 30).map((e) => Object.assign(e, { date: e.at.slice(0, 10) }));
  }

  // The price trend drawn in a 400 by 80 box with a margin of 6; null below two points.
  function sparkline(prices) {
    const values = list(prices).map((p) => num(p.price_retail));
    if (values.length < 2) return null;
    const W = 400;
    const H = 80;
    const M = 6;
    const low = Math.min(...values);
    const high = Math.max(...values);
    const range = high - low || 1;
    const points = values.map((v, i) => {
      const x = M + (i * (W - 2 * M)) / (values.length - 1);
      const y = H - M - ((v - low) * (H - 2 * M)) / range;
      return Math.round(x * 10) / 10 + "," + Math.round(y * 10) / 10;
    });
    return { points: points.join(" "), low: low, high: high, width: W, height: H };
  }

  // The latest verification request (the list comes newest first) as what the panel says.
  function verificationState(requests) {
    const latest = list(requests)[0];
    if (!latest) return { key: "none", title: "Not yet requested", text: "", canRequest: true };
    if (latest.status === "pending") {
      return { key: "pending", title: "Pending Zelnar review", text: text(latest.note) ? "\u201c" + text(latest.note) + "\u201d" : "", canRequest: false };
    }
    if (latest.status === "approved") {
      return { key: "approved", title: "Verified by Zelnar", text: text(latest.response), canRequest: true };
    }
    return { key: "rejected", title: "Rejected", text: text(latest.response), canRequest: true };
  }

  function labelChips(requests) {
    return list(requests).filter((r) => r && (r.status === "approved" || r.status === "pending"))
      .map((r) => ({ text: text(r.label_text) + (r.status === "pending" ? " (pending)" : ""), pending: r.status === "pending" }));
  }

  // ---- the Edit Information form -----------------------------------------------------------

  function round2(n) {
    return Math.round(n * 100) / 100;
  }

  // The buying price inputs kept in step: one side typed, the other computed.
  function perUnitFromPack(perPack, size) {
    return has(text(perPack)) ? round2(num(perPack) / (num(size) > 0 ? num(size) : 1)) : "";
  }

  function perPackFromUnit(perUnit, size) {
    return has(text(perUnit)) ? round2(num(perUnit) * (num(size) > 0 ? num(size) : 1)) : "";
  }

  // The hint under the stock adjustment: { text, bad }.
  function adjustHint(quantity, deltaText) {
    const q = num(quantity);
    const delta = Number(text(deltaText));
    if (!text(deltaText) || delta === 0 || !Number.isFinite(delta)) {
      return { text: "Current: " + q + " units. Leave blank for no change.", bad: false };
    }
    if (q + delta < 0) return { text: "That would go negative -- reduce the adjustment.", bad: true };
    return { text: (delta > 0 ? "+" : "") + delta + " \u2192 " + (q + delta) + " units after saving", bad: false };
  }

  // What the form refuses before anything is sent: the first fault's text, or null.
  function validateForm(v) {
    const numbers = [
      [v.buyingPerUnit, "Buying price"], [v.discountPercent, "Batch discount"], [v.minThreshold, "Min threshold"],
      [v.retail.price, "Selling price"], [v.online.price, "Online selling price"], [v.online.minQty, "Online min order qty"],
      [v.online.discount, "Online discount"], [v.wholesale.price, "Wholesale price"], [v.wholesale.minQty, "Wholesale min order qty"],
      [v.wholesale.discount, "Bulk discount"],
    ];
    for (const [value, label] of numbers) {
      if (!text(value)) continue;
      const n = Number(text(value));
      if (!Number.isFinite(n) || n < 0) return label + " must be a number of 0 or more.";
    }
    for (const [value, label] of [[v.discountPercent, "Batch discount"], [v.online.discount, "Online discount"], [v.wholesale.discount, "Bulk discount"]]) {
      if (text(value) && Number(text(value)) > 100) return label + " cannot be more than 100%.";
    }
    for (const [value, label] of [[v.retail.packSize, "Units per pack"], [v.online.packSize, "Online units per pack"], [v.wholesale.packSize, "Wholesale units per pack"]]) {
      if (text(value) && !/^[1-9]\d*$/.test(text(value))) return label + " must be a whole number of 1 or more.";
    }
    if (text(v.delta) && !/^[+-]?\d+$/.test(text(v.delta))) return "Adjust by must be a whole number, like +50 or -5.";
    if (text(v.expiryDate) && !/^\d{4}-\d{2}-\d{2}$/.test(text(v.expiryDate))) return "Expiry date must be a date.";
    return null;
  }

  const orNull = (value) => (text(value) ? text(value) : null);
  const numOrNull = (value) => (text(value) ? Number(text(value)) : null);
  const sizeOr = (value, fallback) => (text(value) ? Number(text(value)) : fallback);

  // The save steps of the Edit Information form, in the order they are sent, each a request
  // with its offline opt-in. The plan is data so that every branch can be checked without a
  // network. ctx: { pharmacyId, medicineId, brand, batchId, retailPack, wholesalePack, nowMs }
  function savePlan(v, ctx) {
    const base = "/pharmacies/" + ctx.pharmacyId;
    const who = text(ctx.brand) || "item";
    const steps = [];
    const patch = (path, body, entityKind, describe, id) => steps.push({
      method: "PATCH", path: path, body: body, entityKind: entityKind, describe: describe,
      optimistic: Object.assign({ id: id }, body, { _optimistic: true }),
    });

    const batchBody = {
      buying_price: text(v.buyingPerUnit) ? Number(text(v.buyingPerUnit)) : 0,
      discount_percent: text(v.discountPercent) ? Number(text(v.discountPercent)) : 0,
      min_threshold: text(v.minThreshold) ? Number(text(v.minThreshold)) : 0,
      batch_number: orNull(v.batchNumber),
      expiry_date: orNull(v.expiryDate),
      storage_location: orNull(v.storageLocation),
      supplier_name: orNull(v.supplierName),
    };
    patch(base + "/inventory/" + ctx.batchId, batchBody, "inventory_batch", "Batch details \u00b7 " + who, ctx.batchId);

    const delta = text(v.delta) ? Number(text(v.delta)) : 0;
    if (Number.isInteger(delta) && delta !== 0) {
      const signed = (delta > 0 ? "+" : "") + delta;
      steps.push({
        method: "POST", path: base + "/inventory/" + ctx.batchId + "/adjust-stock",
        body: { delta: delta, reason: orNull(v.reason) },
        entityKind: "inventory_adjust_stock", describe: "Stock adjustment \u00b7 " + signed,
        optimistic: { id: ctx.batchId, _optimistic: true },
      });
    }

    const retail = ctx.retailPack;
    const retailName = text(v.retail.packName) || text(retail && retail.pack_name);
    const retailSize = sizeOr(v.retail.packSize, 1);
    if (retail) {
      const retailPrice = numOrNull(v.retail.price);
      // A cleared online field follows the counter from then on: the counter value is written.
      patch(base + "/packages/" + retail.id, {
        pack_name: retailName,
        pack_size: retailSize,
        retail_price: retailPrice,
        online_price: text(v.online.price) ? Number(text(v.online.price)) : retailPrice,
        online_pack_name: text(v.online.packName) || retailName,
        online_pack_size: sizeOr(v.online.packSize, retailSize),
        online_min_qty: numOrNull(v.online.minQty),
        online_discount_percent: numOrNull(v.online.discount),
        available_online: !!v.online.on,
      }, "package", "Retail pricing \u00b7 " + who, retail.id);
    }

    steps.push({
      method: "PUT", path: base + "/medicines/" + ctx.medicineId + "/nickname",
      body: { nickname: orNull(v.nickname) }, entityKind: "medicine_nickname", describe: "Nickname",
      optimistic: { nickname: orNull(v.nickname), _optimistic: true },
    });

    const w = v.wholesale;
    const wholesaleTerms = {
      wholesale_price: numOrNull(w.price),
      wholesale_min_qty: numOrNull(w.minQty),
      discount_percent: numOrNull(w.discount),
    };
    const existing = ctx.wholesalePack;
    if (existing) {
      // When the counter pack is also the wholesale pack, its size was set by the retail step
      // and is not written a second time from the wholesale field.
      const size = retail && retail.id === existing.id ? {} : { pack_size: sizeOr(w.packSize, 1) };
      patch(base + "/packages/" + existing.id, Object.assign(size, wholesaleTerms,
        { available_wholesale: !!w.on }), "package", "Wholesale pricing \u00b7 " + who, existing.id);
    } else if (w.on) {
      const chosen = text(w.packName);
      if (retail && (!chosen || chosen === text(retail.pack_name))) {
        // One physical pack sold at two prices.
        patch(base + "/packages/" + retail.id, Object.assign({}, wholesaleTerms, { available_wholesale: true }),
          "package", "Wholesale pricing \u00b7 " + who, retail.id);
      } else {
        const body = Object.assign({ pack_name: chosen || "Wholesale Pack", pack_size: sizeOr(w.packSize, 1) },
          wholesaleTerms, { available_retail: false, available_wholesale: true });
        steps.push({
          method: "POST", path: base + "/medicines/" + ctx.medicineId + "/packages", body: body,
          entityKind: "package", describe: "New wholesale pack \u00b7 " + who,
          optimistic: Object.assign({ id: "local-pkg-" + ctx.nowMs }, body, { _optimistic: true }),
        });
      }
    }
    return steps;
  }

  const api = {
    EXPIRY_WARNING_DAYS: EXPIRY_WARNING_DAYS,
    STATUS_LABELS: STATUS_LABELS,
    categoryLabel: categoryLabel,
    retailPackageOf: retailPackageOf,
    wholesalePackOf: wholesalePackOf,
    packSizeOf: packSizeOf,
    summaryRow: summaryRow,
    daysUntil: daysUntil,
    isExpiring: isExpiring,
    formatDate: formatDate,
    statusOf: statusOf,
    stockValue: stockValue,
    headline: headline,
    normaliseTerm: normaliseTerm,
    matchesTerm: matchesTerm,
    filterRows: filterRows,
    emptyView: emptyView,
    csvText: csvText,
    reportDoc: reportDoc,
    mergeHistory: mergeHistory,
    activityEntries: activityEntries,
    sparkline: sparkline,
    verificationState: verificationState,
    labelChips: labelChips,
    perUnitFromPack: perUnitFromPack,
    perPackFromUnit: perPackFromUnit,
    adjustHint: adjustHint,
    validateForm: validateForm,
    savePlan: savePlan,
    fmtCount: fmtCount,
  };
  root.InventoryModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
