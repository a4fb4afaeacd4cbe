/* The arithmetic of the invoice and proforma forms: which lines count, the discount and its
 * effective percentage, whether a form is worth keeping as a draft, the requests and drafts
 * they send, the dates they default to, and the texts they show. Pure functions of their
 * arguments: no DOM, no clock (today is passed in as "YYYY-MM-DD"). Dates, money, gross and
 * line merging are the wholesale data layer's (wholesale-data.js, loaded first), so the forms
 * and the desk count by the one rule. */
(function (root) {
  "use strict";

  const W = root.ZelnarWholesale ||
    (typeof require === "function" ? require("./wholesale-data.js") : null);
  const DEFAULT_DUE_DAYS = 30;
  const PROFORMA_VALID_DAYS = 14;
  const SEARCH_LIMIT = 8;

  const num = (value) => {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  };
  const text = (value) => (value == null ? "" : String(value));
  const lower = (value) => text(value).toLowerCase();

  // ---- dates -------------------------------------------------------------------------------

  function defaultDueDate(today) { return W.addDays(today, DEFAULT_DUE_DAYS); }
  function defaultValidUntil(today) { return W.addDays(today, PROFORMA_VALID_DAYS); }

  // An invoice falls due its customer's terms after the invoice date; a customer without
  // terms leaves the due date as it is (null).
  function dueFromTerms(invoiceDate, terms) {
    if (terms === null || terms === undefined || terms === "" || !Number.isFinite(Number(terms))) {
      return null;
    }
    return invoiceDate ? W.addDays(invoiceDate, Number(terms)) : null;
  }

  // ---- lines -------------------------------------------------------------------------------

  function lineCounts(line) {
    return !!line && text(line.name).trim() !== "" && num(line.quantity) > 0 && num(line.price) > 0;
  }

  // The lines that count, in the shape a request and a draft carry, not merged.
  function countingItems(lines) {
    return (lines || []).filter(lineCounts).map((line) => ({
      medicine_name: text(line.name).trim(),
      quantity: num(line.quantity),
      unit_price: num(line.price),
      medicine_id: line.medicineId || null,
    }));
  }

  const gross = (items) => W.grossOf(items);
  const merge = (items) => W.mergeLines(items);

  // The line as the form holds it, from a stored item (a draft's or a proforma's).
  function lineFromItem(item) {
    return {
      name: text(item.medicine_name || item.name),
      quantity: num(item.quantity) || 1,
      price: item.unit_price == null ? "" : num(item.unit_price),
      medicineId: item.medicine_id || null,
      image: null,
      stocked: null,
    };
  }

  function blankLine() {
    return { name: "", quantity: 1, price: "", medicineId: null, image: null, stocked: null };
  }

  // ---- discount ----------------------------------------------------------------------------

  // The percentage the invoice carries, read against the gross of the moment, so a flat
  // amount stays that many shillings when lines change. Null for no discount.
  function effectiveDiscount(mode, value, grossAmount) {
    const n = num(value);
    if (n <= 0) return null;
    if (mode === "amount") {
      if (!(grossAmount > 0)) return null;
      return Math.min(100, (n / grossAmount) * 100);
    }
    return Math.min(100, n);
  }

  // The text beside the discount field: the other unit's view of the same discount.
  function discountHint(mode, value, grossAmount) {
    const n = num(value);
    if (mode === "amount") {
      if (n <= 0 || !(grossAmount > 0)) return "0% off";
      return W.fmtPercent((Math.min(n, grossAmount) / grossAmount) * 100) + "% off";
    }
    const pct = effectiveDiscount("percent", value, grossAmount);
    return W.fmtMoney(pct ? (grossAmount * pct) / 100 : 0) + " off";
  }

  // ---- drafts ------------------------------------------------------------------------------

  // form: { customer, lines, notes, discountMode, discountValue, dueDate }
  function worthKeeping(form) {
    return !!form.customer || countingItems(form.lines).length > 0 ||
      text(form.notes).trim() !== "" || num(form.discountValue) > 0;
  }

  function draftBody(form) {
    const items = countingItems(form.lines);
    return {
      draft_type: "invoice",
      customer_id: form.customer ? form.customer.id : null,
      items: items,
      due_at: form.dueDate || null,
      discount_percent: effectiveDiscount(form.discountMode, form.discountValue,
        gross(merge(items))),
      notes: text(form.notes).trim() || null,
    };
  }

  // Only invoice drafts are offered: this form never submits a proforma.
  function invoiceDrafts(list) {
    return (Array.isArray(list) ? list : []).filter((d) => d && (d.draft_type || "invoice") === "invoice");
  }

  function draftSummary(draft, customerName) {
    const items = Array.isArray(draft.items) ? draft.items : [];
    return {
      name: customerName || "No customer yet",
      detail: items.length + (items.length === 1 ? " item" : " items") + " \u00b7 " +
        W.fmtMoney(gross(items)),
      updatedAt: draft.updated_at || null,
    };
  }

  function discardPrompt(customerName) {
    return "Discard " + (customerName ? "the draft for " + customerName : "this draft") +
      "? This can't be undone.";
  }

  // ---- requests ----------------------------------------------------------------------------

  function invoiceRequest(form, today) {
    const items = merge(countingItems(form.lines));
    return {
      customer_id: form.customer.id,
      due_at: form.dueDate || defaultDueDate(today),
      discount_percent: effectiveDiscount(form.discountMode, form.discountValue, gross(items)),
      items: items,
    };
  }

  function proformaRequest(form, today) {
    return {
      customer_id: form.customer.id,
      valid_until: form.validUntil || defaultValidUntil(today),
      items: merge(countingItems(form.lines)),
    };
  }

  // The first refusal of a form before anything is sent, or null when it may be sent.
  function submitProblem(form) {
    if (!form.customer) return "Select a customer first";
    if (!countingItems(form.lines).length) return "Add at least one valid line item";
    return null;
  }

  function checklist(form, dateKey) {
    return [
      { label: "Customer selected", done: !!form.customer },
      { label: "At least one line item", done: countingItems(form.lines).length > 0 },
      { label: dateKey === "validUntil" ? "Valid until set" : "Due date set", done: !!form[dateKey] },
    ];
  }

  function invoiceCreatedMessage(invoice, customerName, queued) {
    if (queued) {
      return "Invoice for " + customerName + " saved offline \u2014 will get its invoice number " +
        "and sync automatically once you're back online.";
    }
    return text(invoice && invoice.invoice_number) + " created for " + customerName;
  }

  // ---- customer picker ---------------------------------------------------------------------

  function matchCustomers(customers, query) {
    const q = lower(query).trim();
    return (customers || []).filter((c) => c.status !== "inactive" &&
      (!q || [c.name, c.location, c.contact].some((field) => lower(field).includes(q))));
  }

  // ---- item search -------------------------------------------------------------------------

  // The pack a wholesale line sells in: the first offered wholesale with a price, else the
  // first with a price, else none.
  function wholesalePack(packages) {
    const list = Array.isArray(packages) ? packages : [];
    const priced = (p) => p && p.wholesale_price !== null && p.wholesale_price !== undefined;
    return list.find((p) => priced(p) && p.available_wholesale) || list.find(priced) || null;
  }

  function primaryImage(images) {
    const list = Array.isArray(images) ? images : [];
    const chosen = list.find((im) => im && im.is_primary) || list[0];
    if (!chosen) return null;
    return typeof chosen === "string" ? chosen : chosen.image_url || null;
  }

  function companyText(company) {
    if (!company) return "";
    return [company.name, company.country].filter(Boolean).join(", ");
  }

  // One search entry from a medicine record; `label` is the catalogue label of the medicine.
  function medicineEntry(medicine, label) {
    const m = medicine || {};
    return {
      id: m.id,
      label: label,
      genericName: m.generic_name || "",
      image: primaryImage(m.images),
      strength: m.strength || "",
      company: companyText(m.company),
    };
  }

  // One catalogue entry from a row of the inventory summary.
  function catalogueEntry(row, label) {
    const entry = medicineEntry(Object.assign({ id: row.medicine_id }, row.medicine || {}), label);
    const pack = wholesalePack(row.packages);
    entry.id = row.medicine_id || entry.id;
    entry.stocked = true;
    entry.price = pack ? num(pack.wholesale_price) : null;
    entry.packName = pack ? pack.pack_name : "";
    entry.packSize = pack ? num(pack.pack_size) : 0;
    entry.stock = num(row.total_quantity);
    return entry;
  }

  function searchCatalogue(catalogue, query) {
    const q = lower(query).trim();
    const list = catalogue || [];
    if (!q) return list.slice(0, SEARCH_LIMIT);
    return list.filter((entry) => lower(entry.label).includes(q));
  }

  // The shared catalogue's answers that the pharmacy does not stock yet.
  function newToYou(medicines, catalogue) {
    const stocked = new Set((catalogue || []).map((entry) => String(entry.id)));
    return (medicines || []).filter((m) => m && !stocked.has(String(m.id)));
  }

  function packText(entry) {
    if (!entry.packName) return "";
    return entry.packSize > 1 ? entry.packName + " (" + entry.packSize + ")" : entry.packName;
  }

  function stockText(stock) {
    return num(stock) > 0 ? num(stock) + " in stock" : "Out of stock";
  }

  // ---- stand-alone pages -------------------------------------------------------------------

  // The stand-alone invoice page queues its invoice with the items as typed; the optimistic
  // answer is the payload with a placeholder id, unpaid.
  function standaloneInvoiceQueueing(payload, nowMs) {
    return {
      describe: "Wholesale invoice \u00b7 " + payload.items.length + " item(s)",
      optimistic: Object.assign({}, payload, {
        id: "local-whinv-" + nowMs, status: "unpaid", _optimistic: true,
      }),
    };
  }

  // Where a stand-alone page goes once its document is saved: the desk's tab with a toast.
  function returnAddress(kind, doc, customerName) {
    const number = kind === "proforma" ? doc && doc.proforma_number : doc && doc.invoice_number;
    const shown = number || "Pending sync";
    const message = kind === "proforma"
      ? shown + " saved as a draft for " + customerName
      : shown + " created for " + customerName;
    return "wholesale.html?view=" + (kind === "proforma" ? "proforma" : "invoices") +
      "&toast=" + encodeURIComponent(message);
  }

  const api = {
    defaultDueDate: defaultDueDate,
    defaultValidUntil: defaultValidUntil,
    dueFromTerms: dueFromTerms,
    lineCounts: lineCounts,
    countingItems: countingItems,
    gross: gross,
    lineFromItem: lineFromItem,
    blankLine: blankLine,
    effectiveDiscount: effectiveDiscount,
    discountHint: discountHint,
    worthKeeping: worthKeeping,
    draftBody: draftBody,
    invoiceDrafts: invoiceDrafts,
    draftSummary: draftSummary,
    discardPrompt: discardPrompt,
    invoiceRequest: invoiceRequest,
    proformaRequest: proformaRequest,
    submitProblem: submitProblem,
    checklist: checklist,
    invoiceCreatedMessage: invoiceCreatedMessage,
    matchCustomers: matchCustomers,
    wholesalePack: wholesalePack,
    medicineEntry: medicineEntry,
    catalogueEntry: catalogueEntry,
    searchCatalogue: searchCatalogue,
    newToYou: newToYou,
    packText: packText,
    stockText: stockText,
    standaloneInvoiceQueueing: standaloneInvoiceQueueing,
    returnAddress: returnAddress,
  };
  root.ZelnarWholesalePanelsModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
