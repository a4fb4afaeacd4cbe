/* The dashboard's arithmetic: period windows, chart buckets and every figure drawn from the
 * loaded lists. Pure functions of their arguments (the clock is passed in), with no DOM, so the
 * page's figures can be checked in node as well as in the page itself.
 */
(function (root) {
  "use strict";

  const HOUR = 3600 * 1000;
  const DAY = 24 * HOUR;

  const COMPARE_LABELS = {
    day: "Compare to yesterday",
    week: "Compare to last week",
    month: "Compare to last month",
    year: "Compare to last year",
    alltime: "All-time total",
    custom: "Compare to previous period",
  };

  const STATUS_GROUPS = {
    pending: ["pending_prescription", "awaiting_payment", "payment_submitted", "payment_rejected"],
    processing: ["order_confirmed", "preparing", "ready_for_pickup", "out_for_delivery"],
    delivered: ["delivered"],
    cancelled: ["cancelled", "prescription_rejected"],
  };

  function startOfDay(date) {
    return new Date(date.getFullYear(), date.getMonth(), date.getDate());
  }

  function addMonths(date, months) {
    return new Date(date.getFullYear(), date.getMonth() + months, date.getDate(),
      date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds());
  }

  function firstOfMonth(date) {
    return new Date(date.getFullYear(), date.getMonth(), 1);
  }

  // "YYYY-MM-DD" read as a local calendar day.
  function parseDay(text) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text || ""));
    return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
  }

  // The calendar date of an instant on this computer's clock. The backend reads these
  // dates as the pharmacy's days; taking them from the UTC form would shift every
  // window by a day for most of the evening hours in East Africa.
  function dayText(date) {
    const pad = (n) => String(n).padStart(2, "0");
    return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate());
  }

  // [start, end) of the period and of the window just before it (null for all time).
  function periodWindow(period, now, custom) {
    const t = now.getTime();
    let start;
    let end;
    let prevStart = null;
    let prevEnd = null;
    switch (period) {
      case "day":
        start = startOfDay(now);
        end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1);
        prevStart = new Date(start.getFullYear(), start.getMonth(), start.getDate() - 1);
        prevEnd = start;
        break;
      case "month":
        start = new Date(t - 30 * DAY);
        end = new Date(t);
        prevStart = new Date(t - 60 * DAY);
        prevEnd = start;
        break;
      case "year":
        start = addMonths(now, -12);
        end = new Date(t);
        prevStart = addMonths(now, -24);
        prevEnd = start;
        break;
      case "alltime":
        start = new Date(0);
        end = new Date(t);
        break;
      case "custom": {
        const from = parseDay(custom && custom.from);
        const to = parseDay(custom && custom.to);
        if (!from || !to) return periodWindow("week", now);
        start = from;
        // Exclusive end: the whole to-date, through 23:59:59.999, is inside.
        end = new Date(to.getFullYear(), to.getMonth(), to.getDate() + 1);
        const length = Math.max(end.getTime() - start.getTime(), DAY);
        prevEnd = start;
        prevStart = new Date(start.getTime() - length);
        break;
      }
      default:
        start = new Date(t - 7 * DAY);
        end = new Date(t);
        prevStart = new Date(t - 14 * DAY);
        prevEnd = start;
    }
    return { period: period, start: start, end: end, prevStart: prevStart, prevEnd: prevEnd };
  }

  // Query of the backend's date-range reports for [start, end).
  function rangeQuery(start, end, allTime) {
    return {
      period: "custom",
      date_from: allTime ? "2000-01-01" : dayText(start),
      date_to: dayText(new Date(end.getTime() - 1)),
    };
  }

  // Query of the counter-sales read: only the days the chart and both windows can show, so
  // the page never downloads a year of sales to draw a week. The backend and the desktop
  // mirror's offline rule both filter on the calendar day of "sold_at" as stored (UTC), so a
  // day of margin on each side keeps a sale near midnight on this computer's clock inside;
  // the figures themselves are counted by instant. Only the fields the figures use are asked
  // for: a sale's lines made most of the answer. All time reads everything, the same read as
  // the desktop mirror's pull, so it is there offline.
  const SALE_FIELDS = "id,sold_at,total";

  function salesQuery(win, now) {
    if (win.period === "alltime") return {};
    const { list } = buckets(win, now);
    let from = win.prevStart ? win.prevStart.getTime() : win.start.getTime();
    let to = win.end.getTime();
    for (const b of list) {
      from = Math.min(from, b.start.getTime());
      to = Math.max(to, b.end.getTime());
    }
    return {
      date_from: dayText(new Date(from - DAY)),
      date_to: dayText(new Date(to + DAY)),
      fields: SALE_FIELDS,
    };
  }

  function pctChange(current, previous) {
    const prev = Number(previous) || 0;
    if (prev === 0) return null;
    return ((Number(current) || 0) - prev) / prev * 100;
  }

  // Made once: toLocaleDateString builds a new formatter on every call.
  const SHORT_DAY = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
  const SHORT_MONTH = new Intl.DateTimeFormat("en-US", { month: "short" });
  const HOUR_OF_DAY = new Intl.DateTimeFormat("en-US", { hour: "numeric" });

  function fmtShortDay(date) {
    return SHORT_DAY.format(date);
  }

  function fmtShortMonth(date) {
    return SHORT_MONTH.format(date);
  }

  function fmtHour(date) {
    return HOUR_OF_DAY.format(date);
  }

  function stepBuckets(start, count, stepMs, label) {
    const out = [];
    for (let i = 0; i < count; i++) {
      const s = new Date(start.getTime() + i * stepMs);
      const e = new Date(start.getTime() + (i + 1) * stepMs);
      out.push({ start: s, end: e, label: label(s, e) });
    }
    return out;
  }

  function monthBuckets(first, count) {
    const out = [];
    for (let i = 0; i < count; i++) {
      const s = new Date(first.getFullYear(), first.getMonth() + i, 1);
      const e = new Date(first.getFullYear(), first.getMonth() + i + 1, 1);
      out.push({ start: s, end: e, label: fmtShortMonth(s) });
    }
    return out;
  }

  // Chart buckets of a window, each [start, end) with its label, and the index of the
  // bucket to highlight: the one holding now, else the last.
  function buckets(win, now) {
    let list;
    switch (win.period) {
      case "day":
        list = stepBuckets(win.start, 8, 3 * HOUR, fmtHour);
        break;
      case "month":
        list = stepBuckets(win.start, Math.ceil(30 / 7), 7 * DAY, fmtShortDay);
        break;
      case "year":
        list = monthBuckets(firstOfMonth(win.start), 12);
        break;
      case "alltime": {
        const first = new Date(now.getFullYear(), now.getMonth() - 11, 1);
        list = monthBuckets(first, 12);
        break;
      }
      case "custom": {
        const span = (win.end.getTime() - win.start.getTime()) / DAY;
        if (span <= 10) {
          list = stepBuckets(win.start, Math.ceil(span), DAY, fmtShortDay);
        } else if (span <= 70) {
          list = stepBuckets(win.start, Math.ceil(span / 7), 7 * DAY, fmtShortDay);
        } else {
          // 30-day steps from the first chosen day, named after the month each mostly covers.
          list = stepBuckets(win.start, Math.ceil(span / 30), 30 * DAY,
            (s, e) => fmtShortMonth(new Date((s.getTime() + e.getTime()) / 2)));
        }
        break;
      }
      default:
        // Each of the last seven 24-hour spans is named after the day it ends in, so the bar
        // holding now reads today's date, not yesterday's.
        list = stepBuckets(win.start, 7, DAY, (s, e) => fmtShortDay(new Date(e.getTime() - 1)));
    }
    const t = now.getTime();
    let highlight = list.findIndex((b) => b.start.getTime() <= t && t < b.end.getTime());
    if (highlight < 0) highlight = list.length - 1;
    return { list: list, highlight: highlight };
  }

  function timeOf(value) {
    if (!value) return NaN;
    const t = new Date(value).getTime();
    return Number.isFinite(t) ? t : NaN;
  }

  function bucketIndex(list, value) {
    const t = timeOf(value);
    if (!Number.isFinite(t)) return -1;
    return list.findIndex((b) => b.start.getTime() <= t && t < b.end.getTime());
  }

  function inRange(value, start, end) {
    const t = timeOf(value);
    return Number.isFinite(t) && t >= start.getTime() && t < end.getTime();
  }

  function statusGroup(status) {
    for (const group of Object.keys(STATUS_GROUPS)) {
      if (STATUS_GROUPS[group].includes(status)) return group;
    }
    return null;
  }

  function revenueEligible(order) {
    const group = statusGroup(order.status);
    return group !== "pending" && group !== "cancelled";
  }

  function num(value) {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }

  // Revenue events: eligible orders, counter sales and wholesale payments. Payments on an
  // invoice raised from an order are already in that order's total, and a "credit"
  // payment moves no money, so neither counts.
  function revenueEvents(data) {
    const events = [];
    for (const o of data.orders || []) {
      if (revenueEligible(o)) events.push({ at: o.created_at, amount: num(o.total) });
    }
    for (const s of data.sales || []) events.push({ at: s.sold_at, amount: num(s.total) });
    for (const inv of data.invoices || []) {
      if (inv.order_id) continue;
      for (const p of inv.payments || []) {
        if (String(p.method || "").toLowerCase() === "credit") continue;
        events.push({ at: p.paid_at, amount: num(p.amount) });
      }
    }
    return events;
  }

  function creditEvents(data) {
    return (data.invoices || []).map((inv) => ({ at: inv.issued_at, amount: num(inv.amount) }));
  }

  function sumIn(events, start, end) {
    let total = 0;
    for (const e of events) if (inRange(e.at, start, end)) total += e.amount;
    return total;
  }

  function customersIn(orders, start, end) {
    const ids = new Set();
    for (const o of orders || []) {
      if (revenueEligible(o) && o.customer_id != null && inRange(o.created_at, start, end)) {
        ids.add(String(o.customer_id));
      }
    }
    return ids.size;
  }

  function countIn(items, field, start, end) {
    let n = 0;
    for (const item of items || []) if (inRange(item[field], start, end)) n += 1;
    return n;
  }

  // Per-bucket values of one metric, plus its window total and the previous window's.
  function metricSeries(metric, list, win, data) {
    const within = (prevOnly) =>
      prevOnly ? (win.prevStart ? [win.prevStart, win.prevEnd] : null) : [win.start, win.end];
    const cur = within(false);
    const prev = within(true);
    if (metric === "orders") {
      const placed = list.map(() => 0);
      const fulfilled = list.map(() => 0);
      for (const o of data.orders || []) {
        const p = bucketIndex(list, o.created_at);
        if (p >= 0) placed[p] += 1;
        const f = bucketIndex(list, o.delivered_at);
        if (f >= 0) fulfilled[f] += 1;
      }
      return {
        values: placed.map((v, i) => v + fulfilled[i]),
        placed: placed,
        fulfilled: fulfilled,
        total: countIn(data.orders, "created_at", cur[0], cur[1]),
        previous: prev ? countIn(data.orders, "created_at", prev[0], prev[1]) : null,
      };
    }
    if (metric === "customers") {
      const values = list.map((b) => customersIn(data.orders, b.start, b.end));
      return {
        values: values,
        total: customersIn(data.orders, cur[0], cur[1]),
        previous: prev ? customersIn(data.orders, prev[0], prev[1]) : null,
      };
    }
    const events = metric === "credits" ? creditEvents(data) : revenueEvents(data);
    return {
      values: list.map((b) => sumIn(events, b.start, b.end)),
      total: sumIn(events, cur[0], cur[1]),
      previous: prev ? sumIn(events, prev[0], prev[1]) : null,
    };
  }

  // Gridline values of the chart axis, bottom to top.
  function axisLines(values) {
    const top = 1.15 * Math.max(10, ...values.map(num));
    return [0, 1, 2, 3, 4].map((k) => (top * k) / 4);
  }

  // Orders created in the window by status group, with the counter sales of the window.
  function ordersByStatus(data, win) {
    const counts = { delivered: 0, pending: 0, processing: 0, pos: 0, cancelled: 0 };
    for (const o of data.orders || []) {
      if (!inRange(o.created_at, win.start, win.end)) continue;
      const group = statusGroup(o.status);
      if (group) counts[group] += 1;
    }
    counts.pos = countIn(data.sales, "sold_at", win.start, win.end);
    return [
      { key: "delivered", label: "Delivered", count: counts.delivered },
      { key: "pending", label: "Pending", count: counts.pending },
      { key: "processing", label: "Processing", count: counts.processing },
      { key: "pos", label: "In-Store (POS)", count: counts.pos },
      { key: "cancelled", label: "Cancelled", count: counts.cancelled },
    ];
  }

  // 24 dial ticks: tick i takes the first segment whose cumulative share reaches i / 23;
  // -1 (grey) everywhere when there is nothing to show.
  function dialTicks(segments) {
    const total = segments.reduce((s, seg) => s + num(seg.count), 0);
    const ticks = [];
    for (let i = 0; i < 24; i++) {
      if (total === 0) {
        ticks.push(-1);
        continue;
      }
      let cumulative = 0;
      let chosen = segments.length - 1;
      for (let k = 0; k < segments.length; k++) {
        cumulative += num(segments[k].count);
        if (cumulative / total >= i / 23 && num(segments[k].count) > 0) {
          chosen = k;
          break;
        }
      }
      ticks.push(chosen);
    }
    return ticks;
  }

  function satisfaction(reviews) {
    const list = Array.isArray(reviews) ? reviews : [];
    const out = { count: list.length, positive: 0, neutral: 0, negative: 0 };
    for (const r of list) {
      const rating = num(r.rating);
      if (rating >= 4) out.positive += 1;
      else if (rating === 3) out.neutral += 1;
      else out.negative += 1;
    }
    const pct = (n) => (list.length ? Math.round((n / list.length) * 100) : 0);
    out.positivePct = pct(out.positive);
    out.neutralPct = pct(out.neutral);
    out.negativePct = pct(out.negative);
    return out;
  }

  const api = {
    COMPARE_LABELS: COMPARE_LABELS,
    periodWindow: periodWindow,
    rangeQuery: rangeQuery,
    salesQuery: salesQuery,
    dayText: dayText,
    parseDay: parseDay,
    pctChange: pctChange,
    buckets: buckets,
    metricSeries: metricSeries,
    axisLines: axisLines,
    ordersByStatus: ordersByStatus,
    dialTicks: dialTicks,
    satisfaction: satisfaction,
    revenueEvents: revenueEvents,
    statusGroup: statusGroup,
  };

  root.DashboardModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
