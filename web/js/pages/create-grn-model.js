/* The receiving form's rules as pure functions: the draft snapshot and when it counts as empty,
 * which lines are valid, why a submission is refused, the totals, the pricing dot, the body the
 * note is created with, the answers the offline queue gives in place of the backend's, the
 * rows seeded into the counter's local stock, the item picker's lists and the printed note.
 * No DOM, no clock (times are passed in), no requests.
 */
(function (root) {
  "use strict";

  const DRAFT_VERSION = 1;
  const OWN_ITEMS_SHOWN = 8;
  const PRICING_TEXT_FIELDS = ["packSize", "sellingPrice", "discount", "onlinePackSize",
    "onlineSellingPrice", "onlineMinQty", "onlineDiscount", "wsPackSize", "wsSellingPrice", "wsDiscount"];
  const PACK_TYPE_FIELDS = ["packType", "onlinePackType", "wsPackType"];
  const LINE_CONTENT_FIELDS = ["medicineId", "batch", "ordered", "received", "cost", "expiry"];

  const text = (v) => (v === null || v === undefined ? "" : String(v));
  const blank = (v) => text(v).trim() === "";

  // A typed number, or NaN when the field is blank or not a number.
  function num(v) {
    if (blank(v)) return NaN;
    const n = Number(text(v).trim());
    return Number.isFinite(n) ? n : NaN;
  }

  const positiveOrNull = (v) => (num(v) > 0 ? num(v) : null);
  const textOrNull = (v) => (blank(v) ? null : text(v).trim());

  // ---- the draft ---------------------------------------------------------------------------

  function emptyPricing() {
    return {
      location: "In-store", packType: "", packSize: "1", sellingPrice: "", discount: "",
      onlinePackType: "", onlinePackSize: "", onlineSellingPrice: "", onlineMinQty: "", onlineDiscount: "",
      wsPackType: "", wsPackSize: "1", wsSellingPrice: "", wsDiscount: "", pricingOpen: false,
    };
  }

  function emptyLine() {
    return {
      medicineId: "", inventoryId: "", itemLabel: "", strength: "", existing: false, image: "",
      batch: "", ordered: "", received: "", cost: "", expiry: "", pricing: emptyPricing(),
    };
  }

  // A line as stored: every field present, raw strings kept as typed.
  function normaliseLine(line) {
    const l = Object.assign(emptyLine(), line || {});
    l.pricing = Object.assign(emptyPricing(), (line && line.pricing) || {});
    l.pricing.pricingOpen = !!l.pricing.pricingOpen;
    l.existing = !!l.existing;
    return l;
  }

  function draftKey(pharmacyId) {
    return "zelnar_grn_draft_v" + DRAFT_VERSION + "_" + (pharmacyId ? String(pharmacyId) : "unknown");
  }

  // The whole form as one JSON-able object, stamped with when it was taken.
  function snapshot(form, now) {
    return {
      v: DRAFT_VERSION,
      savedAt: now,
      supplier: text(form.supplier),
      supplierLabel: text(form.supplierLabel),
      invoiceRef: text(form.invoiceRef),
      receivedDate: text(form.receivedDate),
      receivedBy: text(form.receivedBy),
      notes: text(form.notes),
      serverId: form.serverId == null ? null : form.serverId,
      lines: (form.lines || []).map((l) => JSON.parse(JSON.stringify(normaliseLine(l)))),
    };
  }

  function lineHasContent(line) {
    return LINE_CONTENT_FIELDS.some((k) => !blank(line && line[k]));
  }

  // Empty: nothing a person put in. The form fills in today's date by itself, so that date
  // (passed as `filledDate`) is not something put in; any other date is.
  function isDraftEmpty(draft, filledDate) {
    if (!draft) return true;
    const date = text(draft.receivedDate).trim();
    return blank(draft.supplier) && blank(draft.invoiceRef) && blank(draft.notes) &&
      (date === "" || date === text(filledDate)) && !(draft.lines || []).some(lineHasContent);
  }

  // Parses a stored draft; anything that is not one of ours answers null.
  function readDraft(json) {
    try {
      const d = typeof json === "string" ? JSON.parse(json) : json;
      if (!d || typeof d !== "object" || d.v !== DRAFT_VERSION || !Array.isArray(d.lines)) return null;
      return d;
    } catch (e) {
      return null;
    }
  }

  function ageText(savedAt, now) {
    const minutes = Math.floor((now - Number(savedAt)) / 60000);
    if (!(minutes >= 0) || !Number.isFinite(minutes)) return "earlier";
    if (minutes < 1) return "moments ago";
    if (minutes === 1) return "1 minute ago";
    if (minutes < 60) return minutes + " minutes ago";
    return "earlier";
  }

  function restoredText(savedAt, now) {
    return "Restored your unsaved GRN from " + ageText(savedAt, now) + " \u2014 nothing was lost.";
  }

  const lineCountText = (n) => (Number(n) === 1 ? "1 line" : (Number(n) || 0) + " lines");

  function draftTitle(row) {
    const name = blank(row && row.supplier_name) ? "No supplier yet" : text(row.supplier_name);
    return blank(row && row.invoice_number) ? name : name + " \u00b7 Invoice " + text(row.invoice_number);
  }

  // ---- lines and totals ----------------------------------------------------------------------

  function isValidLine(line) {
    return !!line && !blank(line.medicineId) && num(line.received) > 0 && num(line.cost) > 0;
  }

  function isShort(line) {
    return num(line.ordered) > 0 && (num(line.received) || 0) < num(line.ordered);
  }

  function subtotal(line) {
    return (num(line.received) || 0) * (num(line.cost) || 0);
  }

  function totals(lines) {
    const list = lines || [];
    return {
      lineItems: list.length,
      totalQuantity: list.reduce((sum, l) => sum + (num(l.received) || 0), 0),
      totalValue: list.reduce((sum, l) => sum + subtotal(l), 0),
    };
  }

  // The dot on a line's Pricing button: the panel holds something other than its defaults.
  function hasPricing(pricing) {
    const p = pricing || {};
    return PRICING_TEXT_FIELDS.some((k) => !blank(p[k]) && text(p[k]).trim() !== "1") ||
      PACK_TYPE_FIELDS.some((k) => !blank(p[k]));
  }

  // "= {price ÷ units} per unit" is shown when the price is set and the pack holds more than one
  // unit; null otherwise. The online pack falls back to the retail units when its own is blank.
  function perUnit(price, units, fallbackUnits) {
    const p = num(price);
    const u = blank(units) ? num(fallbackUnits) : num(units);
    return p > 0 && u > 1 ? p / u : null;
  }

  // The first refusal of a submission, in the order a person fixes them, or null.
  function submitRefusal(form) {
    if (blank(form.supplier)) return { message: "Choose the supplier this delivery came from" };
    if (blank(form.invoiceRef)) return { message: "Enter the supplier invoice / delivery note number" };
    if (blank(form.receivedDate)) return { message: "Please set the date received" };
    const lines = form.lines || [];
    if (!lines.some(isValidLine)) {
      return { message: "Add at least one item with quantity received and unit cost" };
    }
    const unpriced = lines.findIndex((l) => isValidLine(l) && !(num(l.pricing && l.pricing.sellingPrice) > 0));
    if (unpriced >= 0) {
      return {
        message: "Set a retail selling price on line " + (unpriced + 1) +
          " \u2014 open Pricing. Received stock with no price cannot be sold",
        lineIndex: unpriced,
      };
    }
    return null;
  }

  // ---- the note sent -------------------------------------------------------------------------

  function createItem(line) {
    const p = Object.assign(emptyPricing(), line.pricing || {});
    return {
      medicine_id: line.medicineId,
      medicine_name: blank(line.itemLabel) ? "Item" : text(line.itemLabel),
      quantity_ordered: num(line.ordered) > 0 ? num(line.ordered) : 0,
      quantity_received: num(line.received),
      unit_cost: num(line.cost),
      batch_number: textOrNull(line.batch),
      expiry_date: textOrNull(line.expiry),
      retail_price: num(p.sellingPrice) > 0 ? num(p.sellingPrice) : 0,
      wholesale_price: positiveOrNull(p.wsSellingPrice),
      discount_percent: positiveOrNull(p.discount),
      ws_discount_percent: positiveOrNull(p.wsDiscount),
      pack_name: textOrNull(p.packType),
      pack_size: num(p.packSize) > 0 ? num(p.packSize) : 1,
      ws_pack_name: textOrNull(p.wsPackType),
      ws_pack_size: positiveOrNull(p.wsPackSize),
      online_price: positiveOrNull(p.onlineSellingPrice),
      online_pack_name: textOrNull(p.onlinePackType),
      online_pack_size: positiveOrNull(p.onlinePackSize),
      online_min_qty: positiveOrNull(p.onlineMinQty),
      online_discount_percent: positiveOrNull(p.onlineDiscount),
      storage_location: blank(p.location) ? "In-store" : text(p.location),
    };
  }

  // The notes stay out: they belong to the draft and the printed note only.
  function createBody(form) {
    return {
      supplier_id: form.supplier,
      invoice_number: textOrNull(form.invoiceRef),
      received_date: text(form.receivedDate),
      received_by_name: textOrNull(form.receivedBy),
      items: (form.lines || []).filter(isValidLine).map(createItem),
    };
  }

  const createDescription = (body) => "GRN receiving " + body.items.length + " item(s)";

  // What the queue answers for a note created with no network: placeholder ids for the note and
  // each of its lines, so that the check, verify and post steps chain behind it.
  function optimisticCreate(body, uuid) {
    return Object.assign({}, body, {
      id: "local-" + uuid(),
      grn_number: null,
      status: "pending",
      items: body.items.map((item) => Object.assign({}, item, { id: "local-" + uuid(), is_checked: false })),
      _pending: true,
      _optimistic: true,
    });
  }

  const optimisticStep = (grnId) => ({ id: grnId, _pending: true, _optimistic: true });

  const isPlaceholder = (id) => /^local-/.test(text(id));

  // One local stock row per line of a note verified offline, so that the counter can sell the
  // delivery at once. The counter counts whole retail packs, at the retail pack's price; the row
  // names the batch placeholder that the verify's answer later resolves.
  function localStockRows(created, batchPlaceholderFor) {
    return (created.items || []).map((item) => {
      const units = Number(item.pack_size) > 0 ? Number(item.pack_size) : 1;
      return {
        inventory_id: batchPlaceholderFor(item.id),
        medicine_id: item.medicine_id,
        brand_name: item.medicine_name,
        quantity: Math.floor((Number(item.quantity_received) || 0) / units),
        expiry_date: item.expiry_date || null,
        price_retail: item.retail_price,
      };
    });
  }

  function submittedText(created, queued, count) {
    return queued
      ? "GRN saved offline \u2014 " + count + " item(s) will be added to inventory once it syncs"
      : text(created && created.grn_number) + " submitted \u2014 " + count + " item(s) added to inventory";
  }

  // ---- the item picker -----------------------------------------------------------------------

  function primaryImage(m) {
    const images = Array.isArray(m && m.images) ? m.images : [];
    const img = images.find((i) => i && i.is_primary) || images[0];
    return (img && (img.image_url || img.url)) || (m && m.image_url) || "";
  }

  function companyText(m) {
    const c = m && m.company;
    if (c && typeof c === "object") return [c.name, c.country].filter((s) => !blank(s)).join(", ");
    return text(c || (m && m.manufacturer));
  }

  // The pharmacy's own items: one per summary row, with the first batch the batch list gives
  // for that medicine as its inventory id.
  function ownItems(summary, batches, labelOf) {
    const firstBatch = new Map();
    for (const b of batches || []) {
      const mid = text(b && (b.medicine_id != null ? b.medicine_id : b.medicine && b.medicine.id));
      if (mid && !firstBatch.has(mid)) firstBatch.set(mid, text(b.id));
    }
    return (summary || []).map((row) => {
      const m = row.medicine || row;
      const medicineId = text(row.medicine_id != null ? row.medicine_id : m.id);
      return {
        medicineId: medicineId,
        inventoryId: firstBatch.get(medicineId) || "",
        label: labelOf(m),
        generic: text(m.generic_name),
        strength: text(m.strength),
        company: companyText(m),
        image: primaryImage(m),
        stock: Number(row.total_quantity) || 0,
        existing: true,
      };
    });
  }

  function ownMatches(items, term) {
    const t = text(term).trim().toLowerCase();
    if (!t) return (items || []).slice(0, OWN_ITEMS_SHOWN);
    return (items || []).filter((i) => i.label.toLowerCase().includes(t));
  }

  function catalogueExtras(results, own, labelOf) {
    const mine = new Set((own || []).map((i) => i.medicineId));
    return (Array.isArray(results) ? results : [])
      .filter((m) => m && !mine.has(text(m.id)))
      .map((m) => ({
        medicineId: text(m.id), inventoryId: "", label: labelOf(m), generic: text(m.generic_name),
        strength: text(m.strength), company: companyText(m), image: primaryImage(m), stock: null,
        existing: false,
      }));
  }

  const stockText = (n) => (Number(n) > 0 ? Number(n) + " in stock" : "Out of stock");

  // ---- the printed note ----------------------------------------------------------------------

  const grnDocument = () => root.ZelnarGrnDocument || require("../grn-document.js");
  const dayMonthYear = (date) => grnDocument().dayMonthYear(date);

  // fmt: { money(n), brandOnly(label), genericOnly(label) } from the API client.
  function printedNote(form, ctx, fmt) {
    const lines = form.lines || [];
    const t = totals(lines);
    const dash = (v) => (blank(v) ? "\u2014" : text(v));
    return grnDocument().build({
      number: ctx.badge, receivedDate: form.receivedDate, invoiceRef: form.invoiceRef,
      supplierName: form.supplierLabel, stamp: "Draft", stampMuted: true,
      people: [["Taken in by", dash(form.receivedBy)]],
      lines: lines.map((l) => ({
        label: l.itemLabel, batch: l.batch, expiry: l.expiry, ordered: l.ordered, received: l.received,
        cost: l.cost, subtotal: subtotal(l), short: isShort(l),
      })),
      notes: text(form.notes).split(/\r?\n/).map((s) => s.trim()).filter(Boolean),
      totalQuantity: t.totalQuantity, totalValue: t.totalValue, signatureName: form.receivedBy,
    }, ctx.pharmacyName, fmt);
  }

  const api = {
    DRAFT_VERSION: DRAFT_VERSION,
    emptyLine: emptyLine,
    emptyPricing: emptyPricing,
    normaliseLine: normaliseLine,
    draftKey: draftKey,
    snapshot: snapshot,
    isDraftEmpty: isDraftEmpty,
    lineHasContent: lineHasContent,
    readDraft: readDraft,
    restoredText: restoredText,
    lineCountText: lineCountText,
    draftTitle: draftTitle,
    isValidLine: isValidLine,
    isShort: isShort,
    subtotal: subtotal,
    totals: totals,
    hasPricing: hasPricing,
    perUnit: perUnit,
    submitRefusal: submitRefusal,
    createBody: createBody,
    createDescription: createDescription,
    optimisticCreate: optimisticCreate,
    optimisticStep: optimisticStep,
    isPlaceholder: isPlaceholder,
    localStockRows: localStockRows,
    submittedText: submittedText,
    ownItems: ownItems,
    ownMatches: ownMatches,
    catalogueExtras: catalogueExtras,
    stockText: stockText,
    dayMonthYear: dayMonthYear,
    printedNote: printedNote,
  };
  root.CreateGrnModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
