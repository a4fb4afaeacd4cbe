/* The receiving history's arithmetic and texts: headline figures, tabs and search, short lines,
 * the verify hint, what a line field's save sends, the pharmacy's current pack values, the
 * queued writes' optimistic answers and the printed report. Pure functions, no DOM. */
(function (root) {
  "use strict";

  const DASH = "\u2014";
  const TABS = ["all", "posted", "verified", "pending"];

  const text = (v) => (v === null || v === undefined ? "" : String(v));
  const blank = (v) => text(v).trim() === "";
  const num = (v) => (blank(v) || !Number.isFinite(Number(v)) ? 0 : Number(v));
  const list = (v) => (Array.isArray(v) ? v : []);
  // The printed note's layout, shared with the receiving form (loaded before this file on the page).
  const grnDocument = () => root.ZelnarGrnDocument || require("../grn-document.js");

  const dayMonthYear = (date) => grnDocument().dayMonthYear(date);

  // ---- list ----------------------------------------------------------------------------------

  // Over every note of the list (newest first): the oldest received date is where it starts.
  function figures(notes) {
    const all = list(notes);
    const last = all[all.length - 1];
    return {
      count: all.length,
      since: last && !blank(last.received_date) ? "since " + dayMonthYear(last.received_date) : "all time",
      value: all.reduce((s, n) => s + num(n.total_cost), 0),
      units: all.reduce((s, n) => s + num(n.total_quantity), 0),
      awaiting: all.filter((n) => n.status === "pending").length,
    };
  }

  function searchText(note) {
    return [note.grn_number, note.supplier_name, note.invoice_number, note.received_by_name,
      note.entered_by_name, note.verified_by_name]
      .concat(list(note.items).map((l) => l.medicine_name))
      .map(text).join("\n").toLowerCase();
  }

  function filterNotes(notes, tab, term) {
    const want = TABS.includes(tab) ? tab : "all";
    const t = text(term).trim().toLowerCase();
    return list(notes).filter((n) => (want === "all" || n.status === want) &&
      (!t || searchText(n).includes(t)));
  }

  // The list's "Received by": the person named, else who entered it (shown muted), else a dash.
  function receivedBy(note) {
    if (!blank(note.received_by_name)) return { text: text(note.received_by_name), muted: false };
    if (!blank(note.entered_by_name)) return { text: text(note.entered_by_name), muted: true };
    return { text: DASH, muted: false };
  }

  function emptyText(notes) {
    return list(notes).length ? { title: "No goods receipts match this filter", sub: "" }
      : { title: "No goods receipts yet", sub: "Every delivery you record will be listed here permanently." };
  }

  // ---- lines ---------------------------------------------------------------------------------

  const isShort = (line) => num(line.quantity_ordered) > 0 && num(line.quantity_received) < num(line.quantity_ordered);

  function shortLinesText(note) {
    const n = list(note.items).filter(isShort).length;
    return n ? n + " line(s) received short of the quantity ordered" : "";
  }

  const isPending = (note) => !!note && note.status === "pending";
  const isEditable = (note, line) => isPending(note) && !line.is_checked;

  // The verify button and the hint under it.
  function verifyState(note) {
    const items = list(note.items);
    if (note.status === "posted") return { show: false, enabled: false, hint: "Verified and posted \u2014 this record is locked." };
    if (note.status === "verified") return { show: false, enabled: false, hint: "Verified \u2014 stock has been added to inventory." };
    const checked = items.filter((l) => l.is_checked).length;
    const all = items.length > 0 && checked === items.length;
    return {
      show: true,
      enabled: all,
      hint: all ? "All lines checked \u2014 verifying will add this delivery to inventory."
        : "Check each line you have physically counted (" + checked + " of " + items.length + ").",
    };
  }

  // The line fields the page edits and how each saves.
  const FIELDS = {
    batch_number: "text", unit_cost: "cost", expiry_date: "pick", storage_location: "pick",
    pack_name: "pick", pack_size: "number", retail_price: "number", discount_percent: "number",
    online_pack_name: "pick", online_pack_size: "number", online_price: "number",
    online_min_qty: "number", online_discount_percent: "number", ws_pack_name: "pick",
    ws_pack_size: "number", wholesale_price: "number", ws_discount_percent: "number",
  };

  // What leaving a field sends: nothing when it is blank or unchanged since it was drawn (a
  // field is never cleared from here), numbers as numbers, the unit cost only when >= 0.
  function fieldSave(field, drawn, typed) {
    const kind = FIELDS[field];
    if (!kind) return null;
    const value = text(typed).trim();
    if (!value || value === text(drawn).trim()) return null;
    if (kind === "text" || kind === "pick") return { [field]: value };
    const n = Number(value);
    if (!Number.isFinite(n)) return null;
    if (kind === "cost" && n < 0) return null;
    if (kind === "number" && text(drawn).trim() !== "" && Number(drawn) === n) return null;
    return { [field]: n };
  }

  const subtotal = (line) => num(line.quantity_received) * num(line.unit_cost);

  // "= {price ÷ units} per unit" under a selling price, when the pack holds more than one; the
  // online and wholesale units fall back to the retail units.
  function perUnitText(price, units, retailUnits, fmtMoney) {
    const size = num(units) > 0 ? num(units) : num(retailUnits);
    if (!(num(price) > 0) || !(size > 1)) return "";
    return "= " + fmtMoney(num(price) / size) + " per unit";
  }

  // The pharmacy's current values of a medicine's packs, shown under the pricing fields:
  // retail from the first pack sold at the counter, wholesale from the first offered wholesale.
  function currentValues(packages, fmtMoney) {
    const packs = list(packages);
    const retail = packs.find((p) => p && p.available_retail);
    const ws = packs.find((p) => p && p.available_wholesale);
    const out = {};
    const put = (key, value, show) => {
      if (value !== null && value !== undefined && value !== "") out[key] = "Current: " + show(value);
    };
    const money = (v) => fmtMoney(v);
    const percent = (v) => num(v) + "%";
    const plain = (v) => text(v);
    if (retail) {
      put("pack_name", retail.pack_name, plain);
      put("pack_size", retail.pack_size, plain);
      put("retail_price", retail.retail_price, money);
    }
    if (ws) {
      put("ws_pack_name", ws.pack_name, plain);
      put("ws_pack_size", ws.pack_size, plain);
      put("wholesale_price", ws.wholesale_price, money);
      put("ws_discount_percent", ws.discount_percent, percent);
    }
    return out;
  }

  // ---- queued writes -------------------------------------------------------------------------

  function copyOf(note, changes) {
    return Object.assign(JSON.parse(JSON.stringify(note)), changes || {}, { _optimistic: true, _pending: true });
  }

  const isQueuedAnswer = (answer) => !!answer && (answer._optimistic === true || answer._pending === true);

  function writeOptions(kind, describe, note, changes) {
    return {
      queueableOffline: true,
      entityKind: kind,
      describe: describe,
      optimisticResponse: () => copyOf(note, changes),
    };
  }

  const lineWrite = (field, note) => writeOptions("grn_item", "GRN line \u00b7 " + field, note);
  const metaWrite = (field, note) => writeOptions("grn_meta", "GRN \u00b7 " + field, note);
  const checkWrite = (checked, note) => writeOptions("grn_check", "GRN line " + (checked ? "checked" : "unchecked"), note);
  const verifyWrite = (note) => writeOptions("grn_verify", "GRN verified", note, { status: "verified" });
  const postWrite = (note) => writeOptions("grn_post", "GRN posted", note, { status: "posted" });

  // Puts the answer in the list in place of the note it replaces.
  function replaceNote(notes, answer) {
    return list(notes).map((n) => (n.id === answer.id ? answer : n));
  }

  // ---- printed report ------------------------------------------------------------------------

  function stamp(note) {
    if (note.status === "posted") return { text: "Posted", muted: false };
    if (note.status === "verified") return { text: "Verified", muted: false };
    return { text: "Unverified", muted: true };
  }

  function verifiedByText(note, fmtDate) {
    if (blank(note.verified_by_name)) return "Not verified";
    return text(note.verified_by_name) + (blank(note.verified_at) ? "" : " \u00b7 " + fmtDate(note.verified_at));
  }

  // fmt: { money(n), date(iso), brandOnly(label), genericOnly(label) } from the API client.
  function printedReport(note, ctx, fmt) {
    const s = stamp(note);
    const dash = (v) => (blank(v) ? DASH : text(v));
    return grnDocument().build({
      number: note.grn_number, receivedDate: note.received_date, invoiceRef: note.invoice_number,
      supplierName: note.supplier_name, stamp: s.text, stampMuted: s.muted,
      people: [["Taken in by", dash(note.received_by_name)], ["Entered by", dash(note.entered_by_name)],
        ["Verified by", verifiedByText(note, fmt.date)]],
      lines: list(note.items).map((l) => ({
        label: l.medicine_name, batch: l.batch_number, expiry: l.expiry_date, ordered: l.quantity_ordered,
        received: l.quantity_received, cost: l.unit_cost, subtotal: subtotal(l), short: isShort(l),
      })),
      notes: ["Every line above was checked against the physical delivery before verification.",
        "This note is a permanent record and cannot be edited or deleted once created."],
      totalQuantity: note.total_quantity, totalValue: note.total_cost,
      signatureName: blank(note.received_by_name) ? note.entered_by_name : note.received_by_name,
    }, ctx.pharmacyName, fmt);
  }

  const api = {
    TABS: TABS,
    FIELDS: FIELDS,
    dayMonthYear: dayMonthYear,
    figures: figures,
    filterNotes: filterNotes,
    receivedBy: receivedBy,
    emptyText: emptyText,
    isShort: isShort,
    shortLinesText: shortLinesText,
    isPending: isPending,
    isEditable: isEditable,
    verifyState: verifyState,
    fieldSave: fieldSave,
    subtotal: subtotal,
    perUnitText: perUnitText,
    currentValues: currentValues,
    copyOf: copyOf,
    isQueuedAnswer: isQueuedAnswer,
    lineWrite: lineWrite,
    metaWrite: metaWrite,
    checkWrite: checkWrite,
    verifyWrite: verifyWrite,
    postWrite: postWrite,
    replaceNote: replaceNote,
    stamp: stamp,
    verifiedByText: verifiedByText,
    printedReport: printedReport,
  };
  root.GrnHistoryModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
