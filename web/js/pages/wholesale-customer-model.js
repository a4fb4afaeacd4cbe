/* The wholesale customer profile's arithmetic, over the backend's own records (customer,
 * invoices with their embedded payments, proformas): key figures, the six-month contribution
 * grid, activity, insights, revenue impact, outstanding invoices and the payment form's rules.
 * Pure functions of their arguments: no DOM, no clock ("today" is passed in as YYYY-MM-DD). */
(function (root) {
  "use strict";

  const DAY_MS = 86400000;
  const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const OPEN_PROFORMA = ["draft", "sent", "accepted"];
  const CREDIT_WARN_PERCENT = 80;
  const DECLINE_FACTOR = 1.6;
  const ACTIVITY_SHOWN = 10;
  const TYPE_LABELS = { pharmacy: "Pharmacy", clinic: "Clinic", hospital: "Hospital", dispensary: "Dispensary",
    distributor: "Distributor", retail: "Retail" };
  const AVATAR_COLOURS = ["#1f4842", "#2a5a52", "#8b5cf6", "#1d5fd6", "#c88a2c", "#1f9254", "#f73540", "#0f766e"];
  // The profile marks M-Pesa in the house green; the rest as on the desk.
  const METHOD_COLOURS = { "Bank Transfer": "#1d5fd6", "Cash": "#1f9254", "Mobile Money (M-Pesa)": "#1f4842",
    "Mobile Money (Tigo Pesa)": "#8b5cf6", "Mobile Money (Airtel Money)": "#f73540", "Cheque": "#6b6f6e" };
  const PAYMENT_METHODS = [["Bank Transfer", "Bank Transfer"], ["Cash", "Cash"],
    ["Mobile Money (M-Pesa)", "Mobile Money (M-Pesa)"], ["Mobile Money (Tigo Pesa)", "Mobile Money (Tigo Pesa)"],
    ["Mobile Money (Airtel Money)", "Mobile Money (Airtel Money)"], ["Cheque", "Cheque"], ["credit", "Credit (bill to account)"]];
  const INVOICE_STATUS = { paid: "Paid", partial: "Partial", unpaid: "Unpaid", overdue: "Overdue", cancelled: "Cancelled" };
  const PROFORMA_STATUS = { draft: "Draft", sent: "Sent", accepted: "Accepted", expired: "Expired",
    converted: "Converted", rejected: "Rejected" };

  // ---- small helpers -----------------------------------------------------------------------

  function num(value) {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }

  function money(amount) {
    const whole = Math.round(num(amount));
    const digits = String(Math.abs(whole)).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
    return "TZS " + (whole < 0 ? "-" : "") + digits;
  }

  function plural(n, word) {
    return n + " " + word + (n === 1 ? "" : "s");
  }

  function dateOf(text) {
    return text ? String(text).slice(0, 10) : "";
  }

  function dayMs(date) {
    return Date.parse(dateOf(date) + "T00:00:00Z");
  }

  // Whole days from a to b (b later gives a positive number).
  function daysBetween(a, b) {
    return Math.round((dayMs(b) - dayMs(a)) / DAY_MS);
  }

  function addDays(date, days) {
    return new Date(dayMs(date) + days * DAY_MS).toISOString().slice(0, 10);
  }

  function shortDate(date) {
    const d = dateOf(date);
    if (!d) return "—";
    return d.slice(8, 10) + " " + SHORT_MONTHS[Number(d.slice(5, 7)) - 1];
  }

  function longDate(date) {
    const d = dateOf(date);
    return d ? shortDate(d) + " " + d.slice(0, 4) : "—";
  }

  function typeLabel(type) {
    if (!type) return "Not specified";
    return TYPE_LABELS[type] || type;
  }

  function avatarColour(id) {
    let h = 0;
    for (const ch of String(id || "")) h = (ch.charCodeAt(0) + h * 31) | 0;
    return AVATAR_COLOURS[Math.abs(h) % AVATAR_COLOURS.length];
  }

  function methodColour(method) {
    return METHOD_COLOURS[method] || "#6b6f6e";
  }

  // ---- invoices and proformas --------------------------------------------------------------

  function isCancelled(inv) {
    return inv.status === "cancelled";
  }

  function balanceOf(inv) {
    return num(inv.amount) - num(inv.amount_paid);
  }

  // Paid and cancelled stay; anything else due at least a day before today is overdue.
  function displayStatus(inv, today) {
    if (inv.status === "paid" || inv.status === "cancelled") return inv.status;
    if (inv.due_at && daysBetween(inv.due_at, today) > 0) return "overdue";
    return inv.status || "unpaid";
  }

  function proformaAmount(pf) {
    return (pf.items || []).reduce((sum, it) => sum + num(it.quantity) * num(it.unit_price), 0);
  }

  function proformaStatus(pf) {
    return pf.converted_to_invoice_id ? "converted" : pf.status;
  }

  function live(invoices) {
    return (invoices || []).filter((inv) => !isCancelled(inv));
  }

  function paymentsOf(invoices) {
    const out = [];
    for (const inv of invoices || []) {
      for (const p of inv.payments || []) {
        out.push(Object.assign({}, p, { invoice_id: inv.id, invoice_number: inv.invoice_number || "Pending sync" }));
      }
    }
    return out.sort((a, b) => String(b.paid_at || "").localeCompare(String(a.paid_at || "")));
  }

  function newestFirst(rows, dateKey) {
    return rows.slice().sort((a, b) => String(b[dateKey] || "").localeCompare(String(a[dateKey] || "")));
  }

  // ---- key figures -------------------------------------------------------------------------

  // Cancelled invoices carry no weight; the outstanding is the ledger's own balance, which
  // holds previous balances that no invoice shows.
  function keyFigures(customer, invoices, proformas) {
    const counted = live(invoices);
    const open = (proformas || []).filter((pf) => OPEN_PROFORMA.includes(proformaStatus(pf)));
    const payments = paymentsOf(counted);
    const outstanding = num(customer && customer.outstanding);
    return {
      totalInvoiced: counted.reduce((s, inv) => s + num(inv.amount), 0),
      invoiceText: counted.length + (counted.length === 1 ? " invoice" : " invoices"),
      outstanding: outstanding,
      outstandingText: outstanding > 0 ? "Awaiting payment" : "Fully settled",
      totalPaid: counted.reduce((s, inv) => s + num(inv.amount_paid), 0),
      paymentText: payments.length + (payments.length === 1 ? " payment" : " payments"),
      openProformaValue: open.reduce((s, pf) => s + proformaAmount(pf), 0),
      proformaText: open.length + " active quote" + (open.length === 1 ? "" : "s"),
    };
  }

  // "Customer since": the earliest of its documents; "Last activity": the latest document or
  // payment, in words.
  function customerSince(invoices, proformas) {
    const dates = (invoices || []).map((i) => dateOf(i.issued_at))
      .concat((proformas || []).map((p) => dateOf(p.created_at))).filter(Boolean).sort();
    return dates.length ? shortDate(dates[0]) : "—";
  }

  function lastActivity(invoices, proformas, today) {
    const dates = (invoices || []).map((i) => dateOf(i.issued_at))
      .concat((proformas || []).map((p) => dateOf(p.created_at)))
      .concat(paymentsOf(invoices).map((p) => dateOf(p.paid_at))).filter(Boolean).sort();
    if (!dates.length) return "No activity yet";
    const days = daysBetween(dates[dates.length - 1], today);
    if (days <= 0) return "Today";
    if (days === 1) return "Yesterday";
    return days + " days ago";
  }

  // ---- contribution grid -------------------------------------------------------------------

  function monthsBack(today, months) {
    const y = Number(today.slice(0, 4));
    const m = Number(today.slice(5, 7)) - 1 - months;
    const d = Number(today.slice(8, 10));
    const first = new Date(Date.UTC(y, m, 1));
    const lastDay = new Date(Date.UTC(first.getUTCFullYear(), first.getUTCMonth() + 1, 0)).getUTCDate();
    return new Date(Date.UTC(first.getUTCFullYear(), first.getUTCMonth(), Math.min(d, lastDay)))
      .toISOString().slice(0, 10);
  }

  function levelOf(value, max) {
    if (!(value > 0) || !(max > 0)) return 0;
    const ratio = value / max;
    if (ratio > 0.75) return 4;
    if (ratio > 0.5) return 3;
    if (ratio > 0.25) return 2;
    return 1;
  }

  // Week columns Sunday to Saturday, from the Sunday on or before six months ago to today.
  // A month label sits on the first week of its month unless the previous label is within
  // three weeks.
  function contributionGrid(invoices, today) {
    const sixAgo = monthsBack(today, 6);
    const start = addDays(sixAgo, -new Date(dayMs(sixAgo)).getUTCDay());
    const perDay = new Map();
    for (const inv of live(invoices)) {
      const d = dateOf(inv.issued_at);
      if (d >= start && d <= today) perDay.set(d, (perDay.get(d) || 0) + num(inv.amount));
    }
    let max = 0;
    let total = 0;
    for (const v of perDay.values()) { max = Math.max(max, v); total += v; }
    const weeks = [];
    const labels = [];
    let lastLabelWeek = -Infinity;
    let lastMonth = null;
    for (let day = start; day <= today; day = addDays(day, 1)) {
      const weekday = new Date(dayMs(day)).getUTCDay();
      if (weekday === 0) weeks.push([]);
      const value = perDay.get(day) || 0;
      weeks[weeks.length - 1].push({
        date: day,
        value: value,
        level: levelOf(value, max),
        title: longDate(day) + " — " + (value > 0 ? money(value) : "No activity"),
      });
      const month = day.slice(0, 7);
      if (month !== lastMonth) {
        lastMonth = month;
        const week = weeks.length - 1;
        if (week - lastLabelWeek >= 3) {
          labels.push({ week: week, text: SHORT_MONTHS[Number(day.slice(5, 7)) - 1] });
          lastLabelWeek = week;
        }
      }
    }
    return { weeks: weeks, labels: labels, total: total, max: max,
      totalText: money(total) + " invoiced over the last 6 months" };
  }

  // ---- activity ----------------------------------------------------------------------------

  function activity(invoices, proformas) {
    const rows = [];
    for (const inv of invoices || []) {
      const number = inv.invoice_number || "Pending sync";
      rows.push({ kind: "invoice", date: inv.issued_at, text: "Invoice " + number + " issued", amount: num(inv.amount) });
      for (const p of inv.payments || []) {
        rows.push({ kind: "payment", date: p.paid_at,
          text: "Payment received against " + number + " (" + p.method + ")", amount: -num(p.amount) });
      }
    }
    for (const pf of proformas || []) {
      if (proformaStatus(pf) === "converted") continue;
      rows.push({ kind: "proforma", date: pf.created_at, amount: null,
        text: "Proforma " + (pf.proforma_number || "Pending sync") + " " +
          (pf.status === "draft" ? "saved as draft" : "sent to customer") });
    }
    return newestFirst(rows, "date").slice(0, ACTIVITY_SHOWN);
  }

  // ---- insights and revenue impact ---------------------------------------------------------

  function overdueOf(invoices, today) {
    return live(invoices).filter((inv) => displayStatus(inv, today) === "overdue" && balanceOf(inv) > 0);
  }

  // Invoice-based credit usage: a previous balance lives only on the ledger and is not in it.
  function creditUsage(customer, invoices) {
    const limit = num(customer && customer.credit_limit);
    if (!(limit > 0)) return null;
    const used = live(invoices).reduce((s, inv) => s + Math.max(0, balanceOf(inv)), 0);
    return { used: used, limit: limit, percent: Math.round((used / limit) * 100) };
  }

  function orderGap(invoices, today) {
    const dates = live(invoices).map((inv) => dateOf(inv.issued_at)).filter(Boolean).sort();
    if (dates.length < 2) return null;
    const average = daysBetween(dates[0], dates[dates.length - 1]) / (dates.length - 1);
    return { average: Math.round(average), exact: average, sinceLast: daysBetween(dates[dates.length - 1], today) };
  }

  function insights(customer, invoices, today) {
    const out = [];
    const overdue = overdueOf(invoices, today);
    if (overdue.length) {
      const atRisk = overdue.reduce((s, inv) => s + balanceOf(inv), 0);
      out.push({ tone: "danger", key: "overdue", title: "Payment risk rising",
        text: plural(overdue.length, "invoice") + " overdue -- " + money(atRisk) + " at risk.",
        link: { label: "View overdue invoices", tab: "invoices" } });
    }
    const usage = creditUsage(customer, invoices);
    if (usage) {
      const high = usage.percent >= CREDIT_WARN_PERCENT;
      out.push({ tone: high ? "warning" : "good", key: "credit",
        title: high ? "Credit limit nearly reached" : "Healthy credit headroom",
        text: money(usage.used) + " of " + money(usage.limit) + " limit in use (" + usage.percent + "%).",
        link: high ? { label: "Review credit terms", tab: "details" } : null });
    }
    const gap = orderGap(invoices, today);
    if (gap) {
      if (gap.sinceLast > DECLINE_FACTOR * gap.exact) {
        out.push({ tone: "warning", key: "frequency", title: "Order frequency declining",
          text: "Usually orders every " + gap.average + " days -- it's been " + gap.sinceLast + " since the last one.",
          link: { label: "View activity", tab: "invoices" } });
      } else {
        out.push({ tone: "good", key: "frequency", title: "Steady ordering pattern",
          text: "Ordering roughly every " + gap.average + " days, in line with usual activity.", link: null });
      }
    }
    if (!out.length) {
      out.push({ tone: "good", key: "standing", title: "Account in good standing",
        text: "No overdue balances or unusual activity to flag right now.", link: null });
    }
    return out;
  }

  function revenueImpact(customer, invoices, today) {
    const atRisk = overdueOf(invoices, today).reduce((s, inv) => s + balanceOf(inv), 0);
    const paidDays = live(invoices).filter((inv) => (inv.payments || []).length).map((inv) => {
      const latest = inv.payments.map((p) => dateOf(p.paid_at)).sort().pop();
      return daysBetween(inv.issued_at, latest);
    });
    const avgDays = paidDays.length ? Math.round(paidDays.reduce((s, d) => s + d, 0) / paidDays.length) : null;
    const terms = num(customer && customer.credit_period_days);
    const usage = creditUsage(customer, invoices);
    const gap = orderGap(invoices, today);
    return {
      atRisk: { value: money(atRisk), alert: atRisk > 0 },
      daysToPay: { value: avgDays === null ? "—" : avgDays + (avgDays === 1 ? " day" : " days"),
        alert: avgDays !== null && avgDays > terms },
      utilisation: { value: usage ? usage.percent + "%" : "No limit set",
        alert: !!usage && usage.percent >= CREDIT_WARN_PERCENT },
      frequency: { value: gap ? "Every " + gap.average + (gap.average === 1 ? " day" : " days") : "—", alert: false },
    };
  }

  // ---- lists -------------------------------------------------------------------------------

  function orderBreakdown(invoices, proformas) {
    const rows = (invoices || []).map((inv) => ({ id: inv.id, number: inv.invoice_number || "Pending sync",
      kind: "Invoice", date: inv.issued_at, amount: num(inv.amount) }))
      .concat((proformas || []).map((pf) => ({ id: pf.id, number: pf.proforma_number || "Pending sync",
        kind: "Proforma", date: pf.created_at, amount: proformaAmount(pf) })));
    return newestFirst(rows, "date");
  }

  // A voided invoice keeps its amount but is owed by nobody: never listed, never payable.
  function payableInvoices(invoices) {
    return live(invoices).filter((inv) => balanceOf(inv) > 0);
  }

  function outstandingInvoices(invoices, today) {
    return payableInvoices(invoices)
      .slice().sort((a, b) => String(a.due_at || "9999").localeCompare(String(b.due_at || "9999")))
      .map((inv) => {
        const overdue = displayStatus(inv, today) === "overdue";
        return { invoice: inv, balance: balanceOf(inv), overdue: overdue,
          dueText: (overdue ? "Overdue since " : "Due ") + shortDate(inv.due_at) };
      });
  }

  function recentNotes(notes) {
    const list = newestFirst(notes || [], "created_at").slice(0, 3);
    if (!list.length) return "—";
    return list.map((n) => shortDate(n.created_at) + ": " + n.body).join(" · ");
  }

  function paymentCode(id) {
    return "PMT-" + String(id || "").slice(0, 8).toUpperCase();
  }

  // ---- record payment ----------------------------------------------------------------------

  // The refusal text, or null when the payment may be sent.
  function paymentError(invoice, amountText) {
    if (!invoice) return "Select an invoice to apply this payment to";
    const amount = Number(String(amountText == null ? "" : amountText).replace(/,/g, "").trim());
    if (!String(amountText == null ? "" : amountText).trim() || !Number.isFinite(amount) || amount <= 0) {
      return "Enter a valid payment amount";
    }
    const balance = balanceOf(invoice);
    if (amount > balance + 1e-9) return "Amount exceeds outstanding balance of " + money(balance);
    return null;
  }

  // What the page holds after a payment went through (or was queued): the invoice's paid and
  // status, the payment row, and the customer's outstanding unless it was a credit settlement,
  // which moves no money and leaves the debt on the account.
  function applyPayment(customer, invoice, payment) {
    const amount = num(payment.amount);
    invoice.amount_paid = num(invoice.amount_paid) + amount;
    invoice.status = balanceOf(invoice) <= 0 ? "paid" : "partial";
    invoice.payments = (invoice.payments || []).concat([payment]);
    if (payment.method !== "credit" && customer) {
      customer.outstanding = Math.max(0, num(customer.outstanding) - amount);
    }
  }

  const api = {
    TYPE_LABELS: TYPE_LABELS,
    PAYMENT_METHODS: PAYMENT_METHODS,
    INVOICE_STATUS: INVOICE_STATUS,
    PROFORMA_STATUS: PROFORMA_STATUS,
    typeLabel: typeLabel,
    avatarColour: avatarColour,
    methodColour: methodColour,
    dateOf: dateOf,
    money: money,
    daysBetween: daysBetween,
    addDays: addDays,
    shortDate: shortDate,
    longDate: longDate,
    balanceOf: balanceOf,
    displayStatus: displayStatus,
    proformaAmount: proformaAmount,
    proformaStatus: proformaStatus,
    paymentsOf: paymentsOf,
    newestFirst: newestFirst,
    keyFigures: keyFigures,
    customerSince: customerSince,
    lastActivity: lastActivity,
    contributionGrid: contributionGrid,
    activity: activity,
    insights: insights,
    revenueImpact: revenueImpact,
    orderBreakdown: orderBreakdown,
    payableInvoices: payableInvoices,
    outstandingInvoices: outstandingInvoices,
    recentNotes: recentNotes,
    paymentCode: paymentCode,
    paymentError: paymentError,
    applyPayment: applyPayment,
  };
  root.WholesaleCustomerModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
