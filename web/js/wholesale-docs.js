/* ZelnarWholesaleDocs: the wholesale documents. The A4 invoice and proforma are described as
 * document objects for ZelnarDoc (one house style for every printout), the settlement receipt
 * as a payload for the 80 mm ZelnarReceipt. The builders are pure (the letterhead, shapes and
 * today are passed in); print* hand the result to the renderers. Needs wholesale-data.js. */
(function (root) {
  "use strict";

  const W = root.ZelnarWholesale || (typeof require === "function" ? require("./wholesale-data.js") : null);
  const NO_RECEIPT = "A receipt can only be issued once the invoice is paid";

  // Documents travel: their dates follow the reader's own locale, day before month or not.
  function docDate(value) {
    if (value === null || value === undefined || value === "") return "—";
    const d = new Date(/^\d{4}-\d{2}-\d{2}$/.test(value) ? value + "T00:00:00Z" : value);
    if (isNaN(d.getTime())) return "—";
    return d.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric", timeZone: "UTC" });
  }

  function orDash(value) {
    return value === null || value === undefined || value === "" ? "—" : String(value);
  }

  function pharmacyName(head) {
    return (head && head.name) || "Zelnar pharmacy";
  }

  function fromParty(head, withEmail) {
    const h = head || {};
    const rows = [["Pharmacy", pharmacyName(h)], ["Address", orDash(h.address)], ["Phone", orDash(h.phone)]];
    if (withEmail) rows.push(["Email", orDash(h.email)]);
    return { label: "From", rows: rows };
  }

  // The customer's own record, not the desk's display words ("Not specified" has no place on
  // a document a customer receives).
  function customerParty(label, customer, fallbackName) {
    const raw = (customer && customer.raw) || {};
    return {
      label: label,
      rows: [
        ["Name", orDash(raw.name || fallbackName)], ["Contact", orDash(raw.contact_name)],
        ["Phone", orDash(raw.phone)], ["Address", orDash(raw.address)],
      ],
    };
  }

  const COLUMNS = [
    { key: "description", label: "Description", primary: true },
    { key: "qty", label: "Qty", num: true },
    { key: "price", label: "Unit price", num: true },
    { key: "total", label: "Total", num: true },
  ];

  function lineRows(items) {
    return items.map((it) => {
      const parts = W.splitLabel(it.name);
      return {
        description: parts.generic ? { text: parts.brand, sub: parts.generic } : parts.brand,
        qty: String(it.quantity),
        price: W.fmtMoney(it.price),
        total: W.fmtMoney(it.quantity * it.price),
      };
    });
  }

  const INVOICE_STAMPS = {
    paid: ["Paid", false], cancelled: ["Cancelled", false], overdue: ["Overdue", false],
    partial: ["Part paid", true], unpaid: ["Unpaid", true],
  };

  function invoiceDocument(inv, customer, head, today) {
    const stamp = INVOICE_STAMPS[W.displayStatus(inv, today)] || INVOICE_STAMPS.unpaid;
    const terms = customer && customer.terms ? "Net " + customer.terms + " days" : "as agreed";
    return {
      title: "Invoice",
      subtitle: "Wholesale invoice",
      stamp: stamp[0],
      stampMuted: stamp[1],
      reference: [["Invoice No.", inv.number], ["Issued", docDate(inv.date)], ["Payment due", docDate(inv.dueDate)]],
      from: fromParty(head, true),
      to: customerParty("Bill to", customer, inv.customerName),
      columns: COLUMNS,
      rows: lineRows(inv.items),
      notes: {
        label: "Payment",
        lines: ["Please quote invoice number " + inv.number + " with your payment.", "Payment terms: " + terms + "."],
      },
      paymentMethods: (head && head.paymentMethods) || [],
      totalsLabel: "Amount due",
      totals: [["Subtotal", W.fmtMoney(inv.amount)], ["Paid to date", W.fmtMoney(inv.paid)]],
      grandTotal: ["Balance due", W.fmtMoney(W.balanceOf(inv))],
      thanks: "Thank you for your business",
      terms: "Goods remain the property of the seller until paid for in full. " +
        "Queries on this invoice must be raised within 7 days of the issue date.",
      signature: { name: pharmacyName(head), role: "Authorised signature" },
      pharmacy: head || undefined,
    };
  }

  function proformaStamp(p, today) {
    if (p.status === "converted") return ["Converted", true];
    if (p.status === "cancelled" || p.status === "rejected") return ["Cancelled", false];
    if (p.status === "expired" || W.proformaExpired(p, today)) return ["Expired", false];
    return ["Proforma", true];
  }

  function proformaDocument(p, customer, head, today) {
    const stamp = proformaStamp(p, today);
    return {
      title: "Proforma",
      subtitle: "Proforma invoice — not a demand for payment",
      stamp: stamp[0],
      stampMuted: stamp[1],
      reference: [["Proforma No.", p.number], ["Issued", docDate(p.date)], ["Valid until", docDate(p.validUntil)]],
      from: fromParty(head, false),
      to: customerParty("Prepared for", customer, p.customerName),
      columns: COLUMNS,
      rows: lineRows(p.items),
      notes: {
        label: "About this proforma",
        lines: ["This is a quotation, not a tax invoice, and no payment is due against it.",
          "Prices hold until " + docDate(p.validUntil) + " and are subject to stock availability."],
      },
      paymentMethods: (head && head.paymentMethods) || [],
      totalsLabel: "Quotation",
      totals: [["Line items", String(p.items.length)]],
      grandTotal: ["Total quoted", W.fmtMoney(p.amount)],
      thanks: "We look forward to supplying you",
      terms: "This proforma is an offer to supply at the prices shown and becomes a payable " +
        "invoice only once converted and issued as one.",
      signature: { name: pharmacyName(head), role: "Prepared by" },
      pharmacy: head || undefined,
    };
  }

  // The settlement slip of a paid invoice: { payload } or { problem }.
  function receiptPayload(inv, customer, head, today) {
    if (W.displayStatus(inv, today) !== "paid") return { problem: NO_RECEIPT };
    const last = inv.payments.length ? inv.payments[inv.payments.length - 1] : null;
    const gross = inv.items.reduce((s, it) => s + it.quantity * it.price, 0);
    let method = "Settled in full";
    if (last) method = last.method ? W.paymentMethodLabel(last.method) : "Recorded payment";
    return {
      payload: {
        headline: "Payment received",
        description: "Thank you. This receipt confirms the invoice below has been paid in full.",
        reference: inv.number,
        date: docDate(last && last.paid_at ? last.paid_at : inv.date),
        customer: (customer && customer.name) || inv.customerName || "Customer",
        items: inv.items.map((it) => ({ name: W.splitLabel(it.name).brand, qty: it.quantity, unitPrice: it.price })),
        subtotal: gross,
        discount: Math.max(0, gross - inv.amount),
        total: inv.amount,
        method: method,
        paidAmount: inv.paid || inv.amount,
        plainPaidBand: true,
        pharmacy: { name: pharmacyName(head), address: (head && head.address) || "" },
      },
    };
  }

  function printInvoice(inv, customer, head, today) {
    root.ZelnarDoc.print(invoiceDocument(inv, customer, head, today));
  }

  function printProforma(p, customer, head, today) {
    root.ZelnarDoc.print(proformaDocument(p, customer, head, today));
  }

  // Answers "" once printing, else why not.
  function printReceipt(inv, customer, head, today) {
    const made = receiptPayload(inv, customer, head, today);
    if (made.problem) return made.problem;
    root.ZelnarReceipt.print(made.payload);
    return "";
  }

  const api = {
    NO_RECEIPT: NO_RECEIPT,
    docDate: docDate,
    invoiceDocument: invoiceDocument,
    proformaDocument: proformaDocument,
    receiptPayload: receiptPayload,
    printInvoice: printInvoice,
    printProforma: printProforma,
    printReceipt: printReceipt,
  };
  root.ZelnarWholesaleDocs = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
