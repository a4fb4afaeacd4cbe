/* ZelnarWholesale: the wholesale data layer shared by the desk, the customer pages and the
 * invoice and proforma forms. It resolves the pharmacy path once, reads the backend's
 * customers, invoices and proformas into the shapes the pages show, describes every write
 * with its offline kind, describe text and optimistic answer, and holds the wholesale labels,
 * formatting and arithmetic. Everything but the reads and writes is a pure function of its
 * arguments (no DOM, no clock: "today" and "now" are passed in), so node tests cover it. */
(function (root) {
  "use strict";

  const CUSTOMER_TYPES = [
    ["pharmacy", "Pharmacy"], ["clinic", "Clinic"], ["hospital", "Hospital"],
    ["dispensary", "Dispensary"], ["distributor", "Distributor"], ["retail", "Retail"],
  ];

  // The value is what the backend stores; "credit" is the one value it treats as a credit
  // settlement (no money received, the debt stays on the customer's running balance).
  const PAYMENT_METHODS = [
    { value: "Bank Transfer", label: "Bank Transfer", colour: "#1d5fd6" },
    { value: "Cash", label: "Cash", colour: "#1f9254" },
    { value: "Mobile Money (M-Pesa)", label: "Mobile Money (M-Pesa)", colour: "#c88a2c" },
    { value: "Mobile Money (Tigo Pesa)", label: "Mobile Money (Tigo Pesa)", colour: "#8b5cf6" },
    { value: "Mobile Money (Airtel Money)", label: "Mobile Money (Airtel Money)", colour: "#f73540" },
    { value: "Cheque", label: "Cheque", colour: "#6b6f6e" },
    { value: "credit", label: "Credit (bill to account)", colour: "#6b6f6e" },
  ];
  const OTHER_METHOD_COLOUR = "#6b6f6e";
  const DEFAULT_METHOD = "Bank Transfer";
  const CREDIT_METHOD = "credit";

  const REASON_TAGS = [
    ["wrong_medicine", "Wrong medicine"], ["wrong_quantity", "Wrong quantity"],
    ["wrong_strength", "Wrong strength"], ["missing_batch", "Missing batch"],
    ["near_expiry", "Near expiry"], ["damaged", "Damaged"], ["incorrect_pricing", "Incorrect pricing"],
  ];

  const PROFORMA_STATUSES = {
    draft: "Draft", sent: "Sent", accepted: "Accepted", expired: "Expired",
    converted: "Converted", rejected: "Rejected",
  };
  const INVOICE_STATUSES = {
    paid: "Paid", partial: "Partial", unpaid: "Unpaid", overdue: "Overdue", cancelled: "Cancelled",
  };

  const AVATAR_COLOURS = ["#1f4842", "#2a5a52", "#8b5cf6", "#1d5fd6", "#c88a2c", "#1f9254", "#f73540", "#0f766e"];

  const CHANNEL_LABELS = {
    mpesa: "M-Pesa", tigopesa: "Tigo Pesa", airtelmoney: "Airtel Money", halopesa: "Halo Pesa",
  };

  const PENDING_NUMBER = "Pending sync";
  const DAY_MS = 86400000;

  // --- small helpers -----------------------------------------------------------------------
  function num(value) {
    const n = Number(value);
    return value === null || value === undefined || value === "" || !isFinite(n) ? 0 : n;
  }

  function text(value) {
    return value === null || value === undefined ? "" : String(value);
  }

  function list(value) {
    return Array.isArray(value) ? value : [];
  }

  function dayOf(value) {
    return text(value).slice(0, 10);
  }

  function plural(n, word) {
    return n + " " + word + (n === 1 ? "" : "s");
  }

  // --- labels ------------------------------------------------------------------------------
  function customerTypeLabel(value) {
    if (value === null || value === undefined || value === "") return "Not specified";
    const known = CUSTOMER_TYPES.find((t) => t[0] === value);
    return known ? known[1] : String(value);
  }

  function paymentMethodLabel(value) {
    const known = PAYMENT_METHODS.find((m) => m.value === value);
    return known ? known.label : text(value);
  }

  function methodColour(value) {
    const known = PAYMENT_METHODS.find((m) => m.value === value);
    return known ? known.colour : OTHER_METHOD_COLOUR;
  }

  function reasonTagLabel(value) {
    const known = REASON_TAGS.find((t) => t[0] === value);
    return known ? known[1] : text(value).replace(/_/g, " ");
  }

  function proformaStatusLabel(value) {
    return PROFORMA_STATUSES[value] || text(value);
  }

  function invoiceStatusLabel(value) {
    return INVOICE_STATUSES[value] || text(value);
  }

  // --- formatting --------------------------------------------------------------------------
  // Each formatter is made once: toLocaleString and toLocaleDateString build a new one on every
  // call, which over the desk's thousands of invoices cost tens of milliseconds.
  const AMOUNT_FORMAT = new Intl.NumberFormat();
  const DATE_FORMAT = new Intl.DateTimeFormat("en-GB",
    { day: "2-digit", month: "short", year: "numeric", timeZone: "UTC" });

  function fmtAmount(value) {
    return AMOUNT_FORMAT.format(Math.round(num(value)));
  }

  function fmtMoney(value) {
    return "TZS " + fmtAmount(value);
  }

  function fmtPercent(value) {
    return (Math.round(num(value) * 10) / 10).toFixed(1).replace(/\.0$/, "");
  }

  // Dates are read as UTC so that a due date "2026-03-05" is the 5th wherever the computer is.
  function fmtDate(value) {
    if (value === null || value === undefined || value === "") return "—";
    const d = new Date(/^\d{4}-\d{2}-\d{2}$/.test(value) ? value + "T00:00:00Z" : value);
    if (isNaN(d.getTime())) return "—";
    return DATE_FORMAT.format(d);
  }

  function initials(name) {
    const words = text(name).trim().split(/\s+/).filter(Boolean).slice(0, 2);
    return words.map((w) => w.charAt(0)).join("").toUpperCase();
  }

  function avatarColour(id) {
    let h = 0;
    for (const ch of text(id)) h = (ch.charCodeAt(0) + h * 31) | 0;
    return AVATAR_COLOURS[Math.abs(h) % AVATAR_COLOURS.length];
  }

  // --- dates ----------------------------------------------------------------------------
  function todayOf(now) {
    return new Date(now === undefined ? Date.now() : now).toISOString().slice(0, 10);
  }

  function addDays(day, n) {
    const d = new Date(dayOf(day) + "T00:00:00Z");
    d.setUTCDate(d.getUTCDate() + n);
    return d.toISOString().slice(0, 10);
  }

  function daysBetween(from, to) {
    return Math.round((Date.parse(dayOf(to) + "T00:00:00Z") - Date.parse(dayOf(from) + "T00:00:00Z")) / DAY_MS);
  }

  // --- item label and line merging -------------------------------------------------------
  function itemLabel(item) {
    const it = item || {};
    const name = text(it.medicine_name || it.name);
    const strength = text(it.strength).trim();
    if (!strength || name.toLowerCase().indexOf(strength.toLowerCase()) >= 0) return name;
    return name ? name + " " + strength : strength;
  }

  // A stored label is "brand strength — generic · form": the brand heads a document line, the
  // rest is its sub-line.
  function splitLabel(label) {
    const full = text(label);
    const at = full.indexOf("—");
    if (at < 0) return { brand: full.trim(), generic: "" };
    return { brand: full.slice(0, at).trim(), generic: full.slice(at + 1).trim() };
  }

  // The same product twice at one price is one line: a document listing it twice is hard to
  // check. Lines take { medicine_id?, medicine_name | name, quantity, unit_price }.
  function mergeLines(lines) {
    const groups = new Map();
    const out = [];
    for (const line of list(lines)) {
      const product = text(line.medicine_id != null && line.medicine_id !== "" ? line.medicine_id
        : line.medicine_name || line.name).toLowerCase();
      const key = product + "|" + num(line.unit_price);
      const kept = groups.get(key);
      if (kept) {
        kept.quantity = num(kept.quantity) + num(line.quantity);
      } else {
        const copy = Object.assign({}, line);
        groups.set(key, copy);
        out.push(copy);
      }
    }
    return out;
  }

  function grossOf(lines) {
    return list(lines).reduce((sum, l) => sum + num(l.quantity) * num(l.unit_price), 0);
  }

  // --- page shapes ------------------------------------------------------------------------
  function customerShape(raw) {
    const c = raw || {};
    return {
      id: c.id,
      name: text(c.name),
      contact: c.contact_name || "Not specified",
      phone: c.phone || "—",
      email: c.email || "—",
      location: c.address || "Not specified",
      type: c.customer_type || null,
      typeLabel: customerTypeLabel(c.customer_type),
      photo: c.buyer_pharmacy_image_url || null,
      terms: c.credit_period_days == null ? null : num(c.credit_period_days),
      creditLimit: num(c.credit_limit),
      outstanding: num(c.outstanding),
      since: c.created_at || null,
      status: c.is_suspended ? "inactive" : "active",
      pending: !!(c._optimistic || c._pending),
      raw: c,
    };
  }

  function itemShape(raw) {
    const it = raw || {};
    return {
      id: it.id,
      name: itemLabel(it),
      quantity: num(it.quantity),
      price: num(it.unit_price),
      discountPercent: it.discount_percent == null ? null : num(it.discount_percent),
      returned: num(it.quantity_returned),
      medicineId: it.medicine_id == null ? null : it.medicine_id,
    };
  }

  function invoiceShape(raw) {
    const v = raw || {};
    return {
      id: v.id,
      number: v.invoice_number || PENDING_NUMBER,
      customerId: v.customer_id,
      customerName: v.customer_name || "",
      date: v.issued_at || null,
      dueDate: v.due_at || null,
      items: list(v.items).map(itemShape),
      discountPercent: v.discount_percent == null ? null : num(v.discount_percent),
      amount: num(v.amount),
      paid: num(v.amount_paid),
      status: v.status || "unpaid",
      payments: list(v.payments),
      returns: list(v.returns),
      stockReleased: !!v.stock_released_at,
      fromProformaId: v.from_proforma_id || null,
      pending: !!(v._pending || v._optimistic),
      unsynced: !!(v._pending || v._optimistic || v._pending_sync),
    };
  }

  function proformaShape(raw) {
    const p = raw || {};
    const items = list(p.items).map(itemShape);
    return {
      id: p.id,
      number: p.proforma_number || PENDING_NUMBER,
      customerId: p.customer_id,
      customerName: p.customer_name || "",
      date: p.created_at || null,
      validUntil: p.valid_until || null,
      items: items,
      amount: items.reduce((sum, it) => sum + it.quantity * it.price, 0),
      status: p.converted_to_invoice_id ? "converted" : p.status || "draft",
      convertedInvoiceId: p.converted_to_invoice_id || null,
      pending: !!(p._optimistic || p._pending),
    };
  }

  // There is no list of payments on the backend: payments live inside their invoices.
  function flattenPayments(invoices) {
    const out = [];
    for (const inv of list(invoices)) {
      for (const p of inv.payments) {
        out.push({
          id: p.id,
          customerId: inv.customerId,
          invoiceId: inv.id,
          invoiceNumber: inv.number,
          date: p.paid_at || null,
          method: p.method,
          amount: num(p.amount),
          recordedBy: p.received_by == null ? null : p.received_by,
          pending: !!p._pending,
          implied: false,
        });
      }
    }
    return out;
  }

  // --- invoice arithmetic ------------------------------------------------------------------
  function balanceOf(inv) {
    return inv.amount - inv.paid;
  }

  function overdueDays(inv, today) {
    if (!inv.dueDate) return 0;
    return Math.max(0, daysBetween(inv.dueDate, today));
  }

  function displayStatus(inv, today) {
    if (inv.status === "paid" || inv.status === "cancelled") return inv.status;
    if (overdueDays(inv, today) > 0) return "overdue";
    return inv.status === "partial" ? "partial" : "unpaid";
  }

  function isOpen(inv, today) {
    const s = displayStatus(inv, today);
    return s !== "paid" && s !== "cancelled";
  }

  // "Returned" once every line came back in full, "Partially returned" once any quantity did.
  function returnState(inv) {
    const items = inv.items || [];
    if (!items.some((it) => it.returned > 0)) return "";
    return items.every((it) => it.returned >= it.quantity) ? "Returned" : "Partially returned";
  }

  function keyFigures(customers, invoices, today) {
    const month = dayOf(today).slice(0, 7);
    const open = invoices.filter((inv) => isOpen(inv, today));
    const overdue = invoices.filter((inv) => displayStatus(inv, today) === "overdue");
    const thisMonth = invoices.filter((inv) => dayOf(inv.date).slice(0, 7) === month);
    const sumBalance = (rows) => rows.reduce((s, inv) => s + balanceOf(inv), 0);
    return {
      outstanding: sumBalance(open),
      outstandingNote: plural(open.length, "invoice") + " unpaid",
      monthInvoiced: thisMonth.filter((inv) => inv.status !== "cancelled").reduce((s, inv) => s + inv.amount, 0),
      monthNote: thisMonth.length + " invoices issued",
      activeCustomers: customers.filter((c) => c.status === "active").length,
      customersNote: customers.length + " total on record",
      overdue: sumBalance(overdue),
      overdueCount: overdue.length,
      overdueNote: plural(overdue.length, "invoice") + " past due",
    };
  }

  // Outstanding is the backend's running balance of a known customer (it includes credit
  // settlements and previous balances); the invoice balances stand in only for one not listed.
  function customerFigures(customerId, customers, invoices) {
    const own = invoices.filter((inv) => inv.customerId === customerId);
    const known = customers.find((c) => c.id === customerId);
    return {
      outstanding: known ? known.outstanding : own.reduce((s, inv) => s + balanceOf(inv), 0),
      totalSpent: own.reduce((s, inv) => s + inv.paid, 0),
      orders: own.length,
    };
  }

  // --- date range filter --------------------------------------------------------------
  const RANGE_WORDS = { today: "today", week: "this week", month: "this month", custom: "this range" };

  function rangeFor(kind, today, custom) {
    const t = dayOf(today);
    if (kind === "week") return { kind: kind, from: addDays(t, -6), to: t };
    if (kind === "month") return { kind: kind, from: addDays(t, -29), to: t };
    if (kind === "custom" && custom && custom.from && custom.to) {
      const a = dayOf(custom.from);
      const b = dayOf(custom.to);
      return { kind: kind, from: a <= b ? a : b, to: a <= b ? b : a };
    }
    return { kind: "today", from: t, to: t };
  }

  function inRange(date, range) {
    const d = dayOf(date);
    return d.length === 10 && d >= range.from && d <= range.to;
  }

  function rangeWords(range) {
    return RANGE_WORDS[range && range.kind] || RANGE_WORDS.today;
  }

  // --- tabs -----------------------------------------------------------------------------
  function contains(haystack, needle) {
    return text(haystack).toLowerCase().indexOf(needle) >= 0;
  }

  function customerRows(customers, search) {
    const q = text(search).trim().toLowerCase();
    return customers.filter((c) => !q || contains(c.name, q) || contains(c.contact, q) || contains(c.location, q));
  }

  function byDateDesc(a, b) {
    const x = text(a.date);
    const y = text(b.date);
    return x < y ? 1 : x > y ? -1 : 0;
  }

  function customerNameOf(customers, id, fallback) {
    const c = customers.find((x) => x.id === id);
    return c ? c.name : fallback || "";
  }

  function invoiceRows(invoices, customers, range, search, today) {
    const q = text(search).trim().toLowerCase();
    return invoices
      .filter((inv) => isOpen(inv, today) && inRange(inv.date, range))
      .filter((inv) => !q || contains(inv.number, q) || contains(customerNameOf(customers, inv.customerId, inv.customerName), q))
      .sort(byDateDesc);
  }

  function proformaRows(proformas, customers, range, search) {
    const q = text(search).trim().toLowerCase();
    return proformas
      .filter((p) => inRange(p.date, range))
      .filter((p) => !q || contains(p.number, q) || contains(customerNameOf(customers, p.customerId, p.customerName), q))
      .sort(byDateDesc);
  }

  // A paid invoice with no payment row (settled before payments were itemised, or by the
  // backend itself) still shows on Payments as an implied settlement. `extra` holds payments
  // not tied to an invoice (account payments recorded on this page).
  function paymentRows(invoices, customers, range, search, today, extra) {
    const rows = flattenPayments(invoices).concat(list(extra));
    for (const inv of invoices) {
      if (displayStatus(inv, today) === "paid" && !inv.payments.length) {
        rows.push({
          id: null, customerId: inv.customerId, invoiceId: inv.id, invoiceNumber: inv.number,
          date: inv.date, method: "Settled", amount: inv.paid || inv.amount, recordedBy: null,
          pending: false, implied: true,
        });
      }
    }
    const q = text(search).trim().toLowerCase();
    return rows
      .filter((p) => inRange(p.date, range))
      .filter((p) => !q || contains(p.invoiceNumber, q) || contains(customerNameOf(customers, p.customerId), q))
      .sort(byDateDesc);
  }

  // A proforma past its date that never became an invoice.
  function proformaExpired(p, today) {
    return !!p.validUntil && p.status !== "converted" && dayOf(p.validUntil) < dayOf(today);
  }

  function paymentReference(p) {
    return p.implied ? p.invoiceNumber : "PMT-" + text(p.id).slice(0, 8).toUpperCase();
  }

  function recordedText(p, user) {
    if (p.implied) return "Invoice settled in full";
    if (user && user.id != null && p.recordedBy != null && String(p.recordedBy) === String(user.id)) {
      return "Recorded by " + text(user.full_name || user.name);
    }
    return "Pharmacy staff";
  }

  // --- payment form ---------------------------------------------------------------------
  function creditHint(customer, method) {
    if (method !== CREDIT_METHOD || !customer) return "";
    const name = customer.name;
    if (customer.status === "inactive") return name + "'s credit account is suspended.";
    if (!(customer.creditLimit > 0)) {
      return name + " has no credit account. Set a credit limit for them first, or record this payment by a real payment method.";
    }
    if (customer.outstanding > customer.creditLimit) {
      return name + " already owes " + fmtMoney(customer.outstanding) + ", over their " +
        fmtMoney(customer.creditLimit) + " limit. Take a real payment against the overage first.";
    }
    return name + " owes " + fmtMoney(customer.outstanding) + " of a " + fmtMoney(customer.creditLimit) +
      " limit -- within range to extend credit.";
  }

  // What the payment form offers for one customer: its invoices still owing (a voided invoice
  // keeps its amount but is owed by nobody) and, while the account owes anything, the account
  // itself (the only way to pay down a debt an invoice settled by credit moved onto it).
  function paymentChoices(customer, invoices) {
    if (!customer) return [];
    const choices = invoices
      .filter((inv) => inv.customerId === customer.id && inv.status !== "cancelled" && balanceOf(inv) > 0)
      .map((inv) => ({
        kind: "invoice", id: inv.id, balance: balanceOf(inv),
        label: inv.number + " — Balance " + fmtMoney(balanceOf(inv)),
      }));
    if (customer.outstanding > 0) {
      choices.push({
        kind: "account", id: "account", balance: customer.outstanding,
        label: "Account balance — " + fmtMoney(customer.outstanding) + " (not tied to one invoice)",
      });
    }
    return choices;
  }

  // The checks before a payment is sent; "" when it may go.
  function paymentProblem(choice, amount) {
    if (!choice) return "Select an invoice to apply this payment to";
    const n = Number(amount);
    if (amount === "" || amount === null || amount === undefined || !isFinite(n) || !(n > 0)) {
      return "Enter a valid payment amount";
    }
    if (n > choice.balance) {
      return (choice.kind === "account" ? "Amount exceeds current balance of " : "Amount exceeds outstanding balance of ") +
        fmtMoney(choice.balance);
    }
    return "";
  }

  // The in-memory effect of a recorded invoice payment.
  function applyInvoicePayment(inv, payment) {
    inv.paid += num(payment.amount);
    inv.status = balanceOf(inv) <= 0 ? "paid" : "partial";
    inv.payments = inv.payments.concat([payment]);
  }

  // A credit settlement receives no money: the debt stays on the account.
  function lowerOutstanding(customer, amount, method) {
    if (!customer || method === CREDIT_METHOD) return;
    customer.outstanding = Math.max(0, customer.outstanding - num(amount));
  }

  // --- returns ---------------------------------------------------------------------------
  function returnableLines(inv) {
    return inv.items
      .map((it) => ({ item: it, remaining: it.quantity - it.returned }))
      .filter((l) => l.remaining > 0);
  }

  // entries: [{ itemId, quantity, batch, expiry }] → the request body, or { problem }.
  function returnBody(entries, reason, reasonTag) {
    const items = list(entries)
      .filter((e) => num(e.quantity) > 0)
      .map((e) => ({
        invoice_item_id: e.itemId,
        quantity: num(e.quantity),
        batch_number: text(e.batch).trim() || null,
        expiry_date: text(e.expiry).trim() || null,
      }));
    if (!items.length) return { problem: "Enter a quantity to return on at least one line" };
    const why = text(reason).trim();
    if (why.length < 3) return { problem: "Add a short reason for this return" };
    return { body: { reason: why, reason_tag: reasonTag || null, items: items } };
  }

  // --- letterhead -------------------------------------------------------------------------
  function letterhead(pharmacies, currentId, channels) {
    const all = list(pharmacies);
    const p = all.find((x) => x && String(x.id) === String(currentId)) || all[0] || {};
    const address = [p.address, p.city, p.region].filter((x) => x !== null && x !== undefined && x !== "").join(", ");
    return {
      name: p.name || "",
      address: address,
      phone: p.contact_number || "",
      email: p.email || "",
      logo_url: p.document_logo_url || "",
      paperSize: p.document_paper_size || "A4",
      paymentMethods: list(channels)
        .filter((ch) => ch && ch.paybill_number)
        .map((ch) => ({
          label: CHANNEL_LABELS[ch.channel] || text(ch.channel),
          value: "Paybill " + ch.paybill_number + (ch.account_name ? " — " + ch.account_name : ""),
        })),
    };
  }

  // --- writes -----------------------------------------------------------------------------
  function newUuid() {
    const c = root.crypto;
    if (c && typeof c.randomUUID === "function") return c.randomUUID();
    return String(Date.now());
  }

  // The whole invoice a queued create answers with: listed as "Pending sync" and payable at
  // once, its "local-" ids chained by the queue to the real ones when it syncs.
  function optimisticInvoice(body, nowMs, uuid) {
    const b = body || {};
    const makeId = uuid || newUuid;
    const lines = list(b.items);
    const gross = grossOf(lines);
    const discount = num(b.discount_percent);
    return {
      id: "local-" + makeId(),
      invoice_number: null,
      customer_id: b.customer_id,
      issued_at: new Date(nowMs).toISOString(),
      due_at: b.due_at || null,
      items: lines.map((l) => ({
        id: "local-" + makeId(),
        medicine_id: l.medicine_id == null ? null : l.medicine_id,
        medicine_name: l.medicine_name,
        quantity: num(l.quantity),
        unit_price: num(l.unit_price),
        discount_percent: l.discount_percent == null ? null : num(l.discount_percent),
        quantity_returned: 0,
      })),
      discount_percent: b.discount_percent == null ? null : discount,
      amount: gross - gross * discount / 100,
      amount_paid: 0,
      status: "unpaid",
      payments: [],
      returns: [],
      stock_released_at: null,
      _pending: true,
    };
  }

  function optimisticPayment(body, nowMs, uuid) {
    const b = body || {};
    return {
      id: "local-" + (uuid || newUuid)(),
      amount: num(b.amount),
      method: b.method,
      reference: b.reference == null ? null : b.reference,
      notes: b.notes == null ? null : b.notes,
      received_by: null,
      paid_at: new Date(nowMs).toISOString(),
      _pending: true,
    };
  }

  function seg(id) {
    return encodeURIComponent(text(id));
  }

  function itemCount(body) {
    return list(body && body.items).length + " item(s)";
  }

  // One row per write: the request, and how it waits offline (kind, describe text and the
  // optimistic answer made when it is queued). A row without `kind` is never queued.
  const WRITES = {
    createCustomer: {
      method: "POST", path: () => "/wholesale/customers",
      kind: "wholesale_customer", describe: (a) => "Wholesale customer · " + text(a.body.name),
      optimistic: (a, now) => Object.assign({ id: "local-whc-" + now, outstanding: 0, is_suspended: false, _optimistic: true }, a.body),
    },
    updateCustomer: {
      method: "PATCH", path: (a) => "/wholesale/customers/" + seg(a.id),
      kind: "wholesale_customer", describe: () => "Wholesale customer updated",
      optimistic: (a) => Object.assign({ id: a.id }, a.body),
    },
    suspendCustomer: {
      method: "POST", path: (a) => "/wholesale/customers/" + seg(a.id) + "/suspend?suspended=" + (a.suspended ? "true" : "false"),
      noBody: true,
      kind: "wholesale_customer", describe: (a) => a.suspended ? "Customer suspended" : "Customer un-suspended",
      optimistic: (a) => ({ id: a.id, is_suspended: !!a.suspended }),
    },
    customerNote: {
      method: "POST", path: (a) => "/wholesale/customers/" + seg(a.id) + "/notes",
      kind: "wholesale_customer_note", describe: () => "Customer note",
      optimistic: (a, now) => ({ id: "local-whcnote-" + now }),
    },
    openingBalance: {
      method: "POST", path: (a) => "/wholesale/customers/" + seg(a.id) + "/opening-balance",
    },
    createInvoice: {
      method: "POST", path: () => "/wholesale/invoices",
      kind: "wholesale_invoice", describe: (a) => "Wholesale invoice for " + itemCount(a.body),
      optimistic: (a, now, uuid) => optimisticInvoice(a.body, now, uuid),
    },
    invoicePayment: {
      method: "POST", path: (a) => "/wholesale/invoices/" + seg(a.id) + "/payment",
      kind: "wholesale_payment", describe: (a) => "Payment of " + fmtMoney(a.body.amount),
      optimistic: (a, now, uuid) => optimisticPayment(a.body, now, uuid),
    },
    accountPayment: {
      method: "POST", path: (a) => "/wholesale/customers/" + seg(a.id) + "/payments",
      kind: "wholesale_account_payment", describe: (a) => "Account payment of " + fmtMoney(a.body.amount),
      optimistic: (a, now, uuid) => Object.assign(optimisticPayment(a.body, now, uuid),
        { customer_id: a.id, unallocated_amount: 0, reversed_at: null }),
    },
    createProforma: {
      method: "POST", path: () => "/wholesale/proforma",
      kind: "wholesale_proforma", describe: (a) => "Proforma · " + itemCount(a.body),
      optimistic: (a, now) => Object.assign({ id: "local-whpf-" + now, status: "draft", _optimistic: true }, a.body),
    },
    convertProforma: {
      method: "POST", path: (a) => "/wholesale/proforma/" + seg(a.id) + "/convert", noBody: true,
      kind: "wholesale_proforma", describe: () => "Proforma converted to invoice",
      optimistic: (a, now) => ({ id: "local-whinv-" + now, status: "unpaid", from_proforma_id: a.id }),
    },
    deleteProforma: {
      method: "DELETE", path: (a) => "/wholesale/proforma/" + seg(a.id), noBody: true,
    },
    voidInvoice: {
      method: "POST", path: (a) => "/wholesale/invoices/" + seg(a.id) + "/cancel", noBody: true,
      kind: "wholesale_invoice", describe: (a) => "Invoice " + text(a.number) + " voided",
      optimistic: (a) => ({ id: a.id, status: "cancelled" }),
    },
    returnItems: {
      method: "POST", path: (a) => "/wholesale/invoices/" + seg(a.id) + "/returns",
      kind: "wholesale_invoice", describe: (a) => "Return against " + text(a.number),
      optimistic: (a) => ({ id: a.id }),
    },
  };

  // The request of one write, its path still relative to the pharmacy: { method, path, body,
  // options }. `onQueued` is told when the queue takes the write in (its optimistic answer is
  // made only then), which is how a page knows to show the offline wording.
  function writeRequest(op, args, env) {
    const row = WRITES[op];
    if (!row) throw new Error("Unknown wholesale write: " + op);
    const a = Object.assign({ body: {} }, args || {});
    const e = env || {};
    const options = {};
    if (row.kind) {
      options.queueableOffline = true;
      options.entityKind = row.kind;
      options.describe = row.describe(a);
      options.optimisticResponse = () => {
        const now = e.now ? e.now() : Date.now();
        if (e.onQueued) e.onQueued();
        return row.optimistic(a, now, e.uuid);
      };
    }
    return { method: row.method, path: row.path(a), body: row.noBody ? undefined : a.body, options: options };
  }

  // --- unsent writes laid over a read --------------------------------------------------------
  // The wholesale reads have no overlay of their own, so the desk lays the queue's unsent
  // invoice writes over the backend's invoice list: an invoice created offline is listed (and
  // payable) at once, a queued payment or void shows on its invoice. `records` are the offline
  // queue's records; the raw list is changed in place and returned.
  const INVOICE_WRITE = /\/wholesale\/invoices(?:\/([^/?]+)\/(payment|cancel))?(?:\?|$)/;

  function layPending(rawInvoices, records) {
    const rows = list(rawInvoices);
    const byId = new Map(rows.map((r) => [String(r && r.id), r]));
    const unsent = list(records).filter((r) => r && r.status !== "synced" && String(r.method).toUpperCase() === "POST");
    for (const r of unsent) {
      const m = INVOICE_WRITE.exec(text(r.path));
      const answer = r.optimisticResponse;
      if (!m || !answer || typeof answer !== "object") continue;
      if (!m[1]) {
        if (answer.id != null && !byId.has(String(answer.id))) {
          const copy = Object.assign({}, answer, { payments: list(answer.payments).slice() });
          rows.unshift(copy);
          byId.set(String(copy.id), copy);
        }
        continue;
      }
      const inv = byId.get(decodeURIComponent(m[1]));
      if (!inv) continue;
      if (m[2] === "cancel") {
        inv.status = "cancelled";
        inv._pending_sync = true;
      } else if (!list(inv.payments).some((p) => p && p.id === answer.id)) {
        inv.payments = list(inv.payments).concat([answer]);
        inv.amount_paid = num(inv.amount_paid) + num(answer.amount);
        inv.status = num(inv.amount) - inv.amount_paid <= 0 ? "paid" : "partial";
        inv._pending_sync = true;
      }
    }
    return rows;
  }

  // --- backend access (browser only) --------------------------------------------------------
  let pharmacyBase = null;

  // The pharmacy is resolved once per page: every path of the layer hangs under it.
  function base() {
    if (!pharmacyBase) {
      pharmacyBase = root.Zelnar.ensurePharmacyId().then((id) => "/pharmacies/" + encodeURIComponent(id));
    }
    return pharmacyBase;
  }

  async function path(rest) {
    return (await base()) + rest;
  }

  function asArray(answer, key) {
    if (Array.isArray(answer)) return answer;
    if (answer && Array.isArray(answer[key])) return answer[key];
    if (answer && Array.isArray(answer.items)) return answer.items;
    return [];
  }

  async function loadCustomers() {
    return asArray(await root.Zelnar.get(await path("/wholesale/customers")), "customers").map(customerShape);
  }

  async function unsentRecords() {
    const Q = root.ZelnarQueue;
    if (!Q || typeof Q.list !== "function") return [];
    try { return await Q.list(); } catch (e) { return []; }
  }

  async function loadInvoices() {
    const [answer, records] = await Promise.all([root.Zelnar.get(await path("/wholesale/invoices")), unsentRecords()]);
    return layPending(asArray(answer, "invoices"), records).map(invoiceShape);
  }

  async function loadProformas() {
    return asArray(await root.Zelnar.get(await path("/wholesale/proforma")), "proformas").map(proformaShape);
  }

  async function loadCustomer(id) {
    return root.Zelnar.get(await path("/wholesale/customers/" + seg(id)));
  }

  async function loadInventorySummary() {
    return asArray(await root.Zelnar.get(await path("/inventory/summary")), "medicines");
  }

  async function loadLetterhead() {
    const Z = root.Zelnar;
    const [mine, channels] = await Promise.all([
      Z.get("/pharmacies/mine").catch(() => []),
      Z.get(await path("/payment-channels"), { enabled_only: true }).catch(() => []),
    ]);
    return letterhead(asArray(mine, "pharmacies"), Z.getPharmacyId(), asArray(channels, "channels"));
  }

  // A write about a record made offline names it by its "local-" placeholder, which the
  // backend has never heard of. Sent live it would fail, so it goes to the queue behind the
  // record's own create, which gives it the real id once that create is through.
  const PLACEHOLDER_SEGMENT = /\/local-[A-Za-z0-9-]+(?:[/?]|$)/;

  // Sends one write: { answer, queued }.
  async function write(op, args) {
    let queued = false;
    const req = writeRequest(op, args, { onQueued: () => { queued = true; } });
    const Z = root.Zelnar;
    const full = await path(req.path);
    const o = req.options;
    let answer;
    if (o.queueableOffline && PLACEHOLDER_SEGMENT.test(req.path) && root.ZelnarQueue) {
      answer = await root.ZelnarQueue.enqueue({
        method: req.method, path: full, body: req.body, describe: o.describe,
        optimisticResponse: o.optimisticResponse, entityKind: o.entityKind,
      });
    } else if (req.method === "DELETE") {
      answer = await Z.delete(full, o);
    } else {
      answer = await Z[req.method.toLowerCase()](full, req.body, o);
    }
    return { answer: answer, queued: queued };
  }

  const api = {
    CUSTOMER_TYPES: CUSTOMER_TYPES,
    PAYMENT_METHODS: PAYMENT_METHODS,
    DEFAULT_METHOD: DEFAULT_METHOD,
    CREDIT_METHOD: CREDIT_METHOD,
    REASON_TAGS: REASON_TAGS,
    PROFORMA_STATUSES: PROFORMA_STATUSES,
    INVOICE_STATUSES: INVOICE_STATUSES,
    AVATAR_COLOURS: AVATAR_COLOURS,
    PENDING_NUMBER: PENDING_NUMBER,
    WRITES: WRITES,
    customerTypeLabel: customerTypeLabel,
    paymentMethodLabel: paymentMethodLabel,
    methodColour: methodColour,
    reasonTagLabel: reasonTagLabel,
    proformaStatusLabel: proformaStatusLabel,
    invoiceStatusLabel: invoiceStatusLabel,
    fmtAmount: fmtAmount,
    fmtMoney: fmtMoney,
    fmtPercent: fmtPercent,
    fmtDate: fmtDate,
    initials: initials,
    avatarColour: avatarColour,
    plural: plural,
    todayOf: todayOf,
    addDays: addDays,
    daysBetween: daysBetween,
    itemLabel: itemLabel,
    splitLabel: splitLabel,
    mergeLines: mergeLines,
    grossOf: grossOf,
    customerShape: customerShape,
    itemShape: itemShape,
    invoiceShape: invoiceShape,
    proformaShape: proformaShape,
    flattenPayments: flattenPayments,
    balanceOf: balanceOf,
    overdueDays: overdueDays,
    displayStatus: displayStatus,
    isOpen: isOpen,
    returnState: returnState,
    keyFigures: keyFigures,
    customerFigures: customerFigures,
    rangeFor: rangeFor,
    inRange: inRange,
    rangeWords: rangeWords,
    customerRows: customerRows,
    invoiceRows: invoiceRows,
    proformaRows: proformaRows,
    paymentRows: paymentRows,
    proformaExpired: proformaExpired,
    paymentReference: paymentReference,
    recordedText: recordedText,
    customerNameOf: customerNameOf,
    creditHint: creditHint,
    paymentChoices: paymentChoices,
    paymentProblem: paymentProblem,
    applyInvoicePayment: applyInvoicePayment,
    lowerOutstanding: lowerOutstanding,
    returnableLines: returnableLines,
    returnBody: returnBody,
    letterhead: letterhead,
    optimisticInvoice: optimisticInvoice,
    layPending: layPending,
    writeRequest: writeRequest,
    path: path,
    loadCustomers: loadCustomers,
    loadInvoices: loadInvoices,
    loadProformas: loadProformas,
    loadCustomer: loadCustomer,
    loadInventorySummary: loadInventorySummary,
    loadLetterhead: loadLetterhead,
    write: write,
  };
  root.ZelnarWholesale = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
