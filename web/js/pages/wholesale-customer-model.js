/* The wholesale customer profile's arithmetic over the wholesale data layer's page shapes
 * (customer, invoices with their embedded payments, proformas): key figures, the six-month
 * contribution grid, activity, insights, revenue impact and the outstanding invoices. Pure
 * functions of their arguments: no DOM, no clock ("today" is passed in as YYYY-MM-DD). */
(function (root) {
  "use strict";

  const W = root.ZelnarWholesale || (typeof require === "function" ? require("../wholesale-data.js") : null);
  const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const OPEN_PROFORMA = ["draft", "sent", "accepted"];
  const CREDIT_WARN_PERCENT = 80;
  const DECLINE_FACTOR = 1.6;
  const ACTIVITY_SHOWN = 10;
  // The profile marks M-Pesa in the house green; every other method keeps the desk's colour.
  const PROFILE_METHOD_COLOURS = { "Mobile Money (M-Pesa)": "#1f4842" };

  const money = (n) => W.fmtMoney(n);
  const daysBetween = (a, b) => W.daysBetween(a, b);
  const addDays = (d, n) => W.addDays(d, n);
  const balanceOf = (inv) => W.balanceOf(inv);
  const displayStatus = (inv, today) => W.displayStatus(inv, today);

  function dateOf(text) {
    return text ? String(text).slice(0, 10) : "";
  }

  function dayMs(date) {
    return Date.parse(dateOf(date) + "T00:00:00Z");
  }

  function longDate(date) {
    return W.fmtDate(dateOf(date) || null);
  }

  // Two-digit day and short month.
  function shortDate(date) {
    return longDate(date).replace(/ \d{4}$/, "");
  }

  function methodColour(method) {
    return PROFILE_METHOD_COLOURS[method] || W.methodColour(method);
  }

  function live(invoices) {
    return (invoices || []).filter((inv) => inv.status !== "cancelled");
  }

  function newestFirst(rows, dateKey) {
    return rows.slice().sort((a, b) => String(b[dateKey] || "").localeCompare(String(a[dateKey] || "")));
  }

  function paymentsOf(invoices) {
    return newestFirst(W.flattenPayments(invoices || []), "date");
  }

  // ---- key figures -------------------------------------------------------------------------

  // Cancelled invoices carry no weight; the outstanding is the ledger's own balance, which
  // holds previous balances that no invoice shows.
  function keyFigures(customer, invoices, proformas) {
    const counted = live(invoices);
    const open = (proformas || []).filter((pf) => OPEN_PROFORMA.includes(pf.status));
    const payments = paymentsOf(counted);
    const outstanding = (customer && customer.outstanding) || 0;
    return {
      totalInvoiced: counted.reduce((s, inv) => s + inv.amount, 0),
      invoiceText: counted.length + (counted.length === 1 ? " invoice" : " invoices"),
      outstanding: outstanding,
      outstandingText: outstanding > 0 ? "Awaiting payment" : "Fully settled",
      totalPaid: counted.reduce((s, inv) => s + inv.paid, 0),
      paymentText: payments.length + (payments.length === 1 ? " payment" : " payments"),
      openProformaValue: open.reduce((s, pf) => s + pf.amount, 0),
      proformaText: open.length + " active quote" + (open.length === 1 ? "" : "s"),
    };
  }

  // "Customer since": the earliest of its documents; "Last activity": the latest document or
  // payment, in words.
  function customerSince(invoices, proformas) {
    const dates = (invoices || []).map((i) => dateOf(i.date))
      .concat((proformas || []).map((p) => dateOf(p.date))).filter(Boolean).sort();
    return dates.length ? shortDate(dates[0]) : "—";
  }

  function lastActivity(invoices, proformas, today) {
    const dates = (invoices || []).map((i) => dateOf(i.date))
      .concat((proformas || []).map((p) => dateOf(p.date)))
      .concat(paymentsOf(invoices).map((p) => dateOf(p.date))).filter(Boolean).sort();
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
      const d = dateOf(inv.date);
      if (d >= start && d <= today) perDay.set(d, (perDay.get(d) || 0) + inv.amount);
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
      rows.push({ kind: "invoice", date: inv.date, text: "Invoice " + inv.number + " issued", amount: inv.amount });
    }
    for (const p of W.flattenPayments(invoices || [])) {
      rows.push({ kind: "payment", date: p.date,
        text: "Payment received against " + p.invoiceNumber + " (" + p.method + ")", amount: -p.amount });
    }
    for (const pf of proformas || []) {
      if (pf.status === "converted") continue;
      rows.push({ kind: "proforma", date: pf.date, amount: null,
        text: "Proforma " + pf.number + " " +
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
    const limit = (customer && customer.creditLimit) || 0;
    if (!(limit > 0)) return null;
    const used = live(invoices).reduce((s, inv) => s + Math.max(0, balanceOf(inv)), 0);
    return { used: used, limit: limit, percent: Math.round((used / limit) * 100) };
  }

  function orderGap(invoices, today) {
    const dates = live(invoices).map((inv) => dateOf(inv.date)).filter(Boolean).sort();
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
        text: W.plural(overdue.length, "invoice") + " overdue -- " + money(atRisk) + " at risk.",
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
      return daysBetween(inv.date, latest);
    });
    const avgDays = paidDays.length ? Math.round(paidDays.reduce((s, d) => s + d, 0) / paidDays.length) : null;
    const terms = (customer && customer.terms) || 0;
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
    const rows = (invoices || []).map((inv) => ({ id: inv.id, number: inv.number, kind: "Invoice", date: inv.date, amount: inv.amount }))
      .concat((proformas || []).map((pf) => ({ id: pf.id, number: pf.number, kind: "Proforma", date: pf.date, amount: pf.amount })));
    return newestFirst(rows, "date");
  }

  // A voided invoice keeps its amount but is owed by nobody: never listed, never payable.
  function payableInvoices(invoices) {
    return live(invoices).filter((inv) => balanceOf(inv) > 0);
  }

  function outstandingInvoices(invoices, today) {
    return payableInvoices(invoices)
      .slice().sort((a, b) => String(a.dueDate || "9999").localeCompare(String(b.dueDate || "9999")))
      .map((inv) => {
        const overdue = displayStatus(inv, today) === "overdue";
        return { invoice: inv, balance: balanceOf(inv), overdue: overdue,
          dueText: (overdue ? "Overdue since " : "Due ") + shortDate(inv.dueDate) };
      });
  }

  function recentNotes(notes) {
    const list = newestFirst(notes || [], "created_at").slice(0, 3);
    if (!list.length) return "—";
    return list.map((n) => shortDate(n.created_at) + ": " + n.body).join(" · ");
  }

  // What the page holds after a payment went through (or was queued): the backend answers
  // with the whole invoice, the queue with the payment row. A credit settlement moves no
  // money, so the customer's outstanding stays.
  function applyPayment(customer, invoice, answer, sent) {
    if (answer && Array.isArray(answer.payments) && answer.amount_paid !== undefined) {
      Object.assign(invoice, W.invoiceShape(answer));
    } else {
      W.applyInvoicePayment(invoice, Object.assign({ amount: sent.amount, method: sent.method, paid_at: sent.paidAt }, answer));
    }
    W.lowerOutstanding(customer, sent.amount, sent.method);
  }

  const api = {
    dateOf: dateOf,
    longDate: longDate,
    shortDate: shortDate,
    methodColour: methodColour,
    newestFirst: newestFirst,
    paymentsOf: paymentsOf,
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
    applyPayment: applyPayment,
  };
  root.WholesaleCustomerModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
