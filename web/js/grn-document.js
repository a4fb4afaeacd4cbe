/* The printed goods-received note. The receiving form prints its draft and the history prints a
 * saved note; both describe the delivery in the same terms and this one builder lays it out, so
 * the two printouts cannot drift apart. Pure functions, no DOM. */
(function (root) {
  "use strict";

  const DASH = "\u2014";
  const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const text = (v) => (v === null || v === undefined ? "" : String(v));
  const blank = (v) => text(v).trim() === "";
  const num = (v) => (blank(v) || !Number.isFinite(Number(v)) ? 0 : Number(v));
  const dash = (v) => (blank(v) ? DASH : text(v));

  const COLUMNS = [
    { key: "item", label: "Item", primary: true }, { key: "batch", label: "Batch" },
    { key: "expiry", label: "Expiry" }, { key: "ordered", label: "Ordered", num: true },
    { key: "received", label: "Received", num: true }, { key: "cost", label: "Unit cost", num: true },
    { key: "subtotal", label: "Subtotal", num: true },
  ];

  // "2026-03-05" → "5 Mar 2026"; anything else → a dash.
  function dayMonthYear(date) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text(date));
    return m ? Number(m[3]) + " " + MONTHS[Number(m[2]) - 1] + " " + m[1] : DASH;
  }

  // One line as printed. line: { label, batch, expiry, ordered, received, cost, subtotal, short }.
  function row(line, fmt) {
    return {
      item: blank(line.label) ? DASH : { text: fmt.brandOnly(line.label), sub: fmt.genericOnly(line.label) },
      batch: dash(line.batch),
      expiry: dash(line.expiry),
      ordered: num(line.ordered) > 0 ? String(num(line.ordered)) : DASH,
      received: line.short ? { text: dash(line.received) + " (short)", flag: true } : dash(line.received),
      cost: blank(line.cost) ? DASH : fmt.money(num(line.cost)),
      subtotal: line.subtotal > 0 ? fmt.money(line.subtotal) : DASH,
    };
  }

  // note: { number, receivedDate, invoiceRef, supplierName, stamp, stampMuted, people (rows after
  // the pharmacy's), lines, notes (lines of text, or null), totalQuantity, totalValue,
  // signatureName }. fmt: { money(n), brandOnly(label), genericOnly(label) }.
  function build(note, pharmacyName, fmt) {
    const date = dayMonthYear(note.receivedDate);
    const lines = note.lines || [];
    return {
      title: "Goods Received",
      subtitle: "Stock receiving note",
      stamp: note.stamp,
      stampMuted: note.stampMuted,
      reference: [["GRN No.", dash(note.number)], ["Date received", date], ["Supplier invoice / DN", dash(note.invoiceRef)]],
      from: { label: "Received by", rows: [["Pharmacy", blank(pharmacyName) ? "Zelnar pharmacy" : pharmacyName]]
        .concat(note.people || []) },
      to: { label: "Supplier", rows: [["Name", blank(note.supplierName) ? "Not recorded" : note.supplierName],
        ["Invoice / DN", dash(note.invoiceRef)], ["Delivery date", date]] },
      columns: COLUMNS,
      rows: lines.map((l) => row(l, fmt)),
      notes: note.notes && note.notes.length ? { label: "Receiving notes", lines: note.notes } : null,
      totalsLabel: "Delivery summary",
      totals: [["Line items", String(lines.length)], ["Total quantity", String(num(note.totalQuantity))]],
      grandTotal: ["Total value", fmt.money(num(note.totalValue))],
      thanks: "Goods received in good order",
      terms: "Discrepancies must be raised with the supplier within 7 days of the delivery date quoting the " +
        "GRN number above. Quantities shown are those physically counted at receiving.",
      signature: { name: text(note.signatureName), role: "Received by" },
    };
  }

  const api = { dayMonthYear: dayMonthYear, build: build };
  root.ZelnarGrnDocument = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
