/* The settings page's pure logic: what the hero, summaries and hints say, which profile
 * fields changed, the working-hours texts, the checks of the delivery and channel forms, the
 * visitor statistics and chart, and the Monday-first range calendar. No DOM; today's date and
 * the clock are passed in. */
(function (root) {
  "use strict";

  const GALLERY_MAX = 5;

  // The profile form, saved together: input id → record key.
  const PROFILE_FIELDS = [
    { id: "name", key: "name", label: "Pharmacy Name" },
    { id: "contact", key: "contact_number", label: "Mobile Number" },
    { id: "whatsapp", key: "whatsapp_number", label: "WhatsApp Number" },
    { id: "email", key: "email", label: "Email Address" },
    { id: "website", key: "website", label: "Website" },
    { id: "address", key: "address", label: "Address" },
    { id: "city", key: "city", label: "City" },
    { id: "region", key: "region", label: "Region" },
    { id: "description", key: "description", label: "Description" },
    { id: "paper", key: "document_paper_size", label: "Paper size" },
  ];

  const PAPER_SIZES = [
    { value: "A4", label: "Standard, 210 × 297mm" },
    { value: "A5", label: "Compact, 148 × 210mm" },
  ];

  const CHANNELS = [
    { value: "mpesa", label: "M-Pesa", line: "Vodacom Tanzania", colour: "#e60000" },
    { value: "tigopesa", label: "Tigo Pesa", line: "Yas / Tigo Tanzania", colour: "#00377b" },
    { value: "airtelmoney", label: "Airtel Money", line: "Airtel Tanzania", colour: "#ed1c24" },
    { value: "halopesa", label: "Halo Pesa", line: "Halotel Tanzania", colour: "#f28c00" },
    { value: "other", label: "Other", line: "Bank transfer, cash deposit, etc.", colour: "#4b5563" },
  ];

  const PAYMENT_SWITCHES = [
    { key: "cash_payment_enabled", label: "Cash Payment", toast: "Cash payment",
      hint: "Customers can choose \u201cCash Pay\u201d at checkout in the app" },
    { key: "cash_on_delivery_enabled", label: "Cash on Delivery", toast: "Cash on delivery",
      hint: "Customers can pay in cash when their delivery arrives" },
    { key: "accepts_corvem", label: "CORVEM Credit", toast: "CORVEM credit",
      hint: "Chronic patients repay within 60 days" },
    { key: "wholesale_credit_enabled", label: "Wholesale Credit", toast: "Wholesale credit",
      hint: "Business customers pay later on account" },
  ];

  const ALERTS = [
    { key: "notify_new_orders", label: "New Orders", hint: "Alert when a new order arrives" },
    { key: "notify_low_stock", label: "Low Stock Alerts", hint: "When medicine falls below its threshold" },
    { key: "notify_prescriptions", label: "Prescription Reviews", hint: "When a customer uploads a prescription" },
    { key: "notify_payments", label: "Payments Received", hint: "When a payment is confirmed" },
    { key: "notify_corvem", label: "CORVEM Activity", hint: "New enrollments and credit requests" },
  ];

  const PRIVACY = [
    { key: "show_phone_publicly", label: "Show Phone Number", hint: "Visible to customers on your public page" },
    { key: "show_email_publicly", label: "Show Email Address", hint: "Visible to customers on your public page" },
  ];

  const DAYS = [
    { key: "monday", label: "Mon" }, { key: "tuesday", label: "Tue" },
    { key: "wednesday", label: "Wed" }, { key: "thursday", label: "Thu" },
    { key: "friday", label: "Fri" }, { key: "saturday", label: "Sat" },
    { key: "sunday", label: "Sun" },
  ];

  const RANGES = [
    { key: "7", label: "7 Days", days: 7 },
    { key: "30", label: "30 Days", days: 30 },
    { key: "90", label: "3 Months", days: 90 },
    { key: "365", label: "1 Year", days: 365 },
    { key: "custom", label: "Custom" },
  ];

  const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December"];
  const WEEKDAYS_SUN_FIRST = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

  const text = (v) => (v === null || v === undefined ? "" : String(v));
  const plural = (n, one, many) => n + (n === 1 ? one : many);

  // ---- hero --------------------------------------------------------------------------------

  function heroName(p) { return text(p.name).trim() || "Unnamed pharmacy"; }

  function businessMode(p) { return (text(p.business_mode) || "retail").replace("_", " "); }

  function place(p) {
    const parts = [p.address, p.city, p.region].map((v) => text(v).trim()).filter(Boolean);
    return parts.length ? parts.join(", ") : "No address set";
  }

  function onlineBanner(isOnline) {
    return isOnline
      ? { title: "Online now", line: "Customers can find you and place orders" }
      : { title: "Currently offline", line: "Hidden from search \u2014 customers cannot order" };
  }

  function logoText(p) { return (text(p.name).trim() || "Your Pharmacy").toUpperCase(); }

  function galleryPhotos(p) {
    return (Array.isArray(p.gallery_images) ? p.gallery_images.slice() : [])
      .sort((a, b) => (Number(a.sort_order) || 0) - (Number(b.sort_order) || 0));
  }

  function galleryHint(p) { return galleryPhotos(p).length + " / " + GALLERY_MAX; }
  function galleryHasRoom(p) { return galleryPhotos(p).length < GALLERY_MAX; }

  // ---- profile form ------------------------------------------------------------------------

  function storedValue(p, key) {
    const v = text(p[key]).trim();
    return key === "document_paper_size" && !v ? "A4" : v;
  }

  // The keys whose trimmed form value differs from the stored one.
  function changedKeys(p, values) {
    return PROFILE_FIELDS.filter((f) => text(values[f.key]).trim() !== storedValue(p, f.key))
      .map((f) => f.key);
  }

  function unsavedText(count) {
    return count === 1 ? "1 unsaved change" : count + " unsaved changes";
  }

  // All ten keys, each trimmed, empty as null.
  function profileBody(values) {
    const body = {};
    for (const f of PROFILE_FIELDS) body[f.key] = text(values[f.key]).trim() || null;
    return body;
  }

  // ---- services and rating -----------------------------------------------------------------

  function selectedServiceIds(p) {
    return (Array.isArray(p.services) ? p.services : []).map((s) => String(s.id));
  }

  function rating(p) {
    const count = Number(p.rating_count) || 0;
    if (!count) return null;
    const avg = Number(p.rating_average) || 0;
    const whole = Math.max(0, Math.min(5, Math.round(avg)));
    return {
      average: avg.toFixed(1),
      stars: "\u2605".repeat(whole) + "\u2606".repeat(5 - whole),
      count: plural(count, " review", " reviews"),
    };
  }

  // ---- payments ----------------------------------------------------------------------------

  function channelOf(channels, value) {
    return (channels || []).find((c) => c.channel === value) || null;
  }

  function paymentSummary(channels) {
    const live = CHANNELS.filter((c) => {
      const row = channelOf(channels, c.value);
      return row && row.is_enabled;
    }).length;
    return live ? live + " of " + CHANNELS.length + " mobile money channels live" : "No mobile money set up yet";
  }

  function channelLine(channels, def) {
    const row = channelOf(channels, def.value);
    return row && text(row.paybill_number).trim() ? "Paybill " + row.paybill_number : def.line;
  }

  // The editor's check: null when both texts are there, else the message.
  function channelFormError(paybill, account) {
    return text(paybill).trim() && text(account).trim()
      ? null : "Paybill number and account name are both required";
  }

  function replaceChannel(channels, saved) {
    const rest = (channels || []).filter((c) => c.channel !== saved.channel);
    return rest.concat([saved]);
  }

  // ---- working hours -----------------------------------------------------------------------

  function clockText(part) {
    const m = /(\d{1,2}):(\d{2})/.exec(text(part));
    if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return "";
    return (m[1].length === 1 ? "0" : "") + m[1] + ":" + m[2];
  }

  // Each weekday as { key, label, from, to, open } from the stored rows.
  function hoursRows(p) {
    const stored = Array.isArray(p.working_hours) ? p.working_hours : [];
    return DAYS.map((d) => {
      const row = stored.find((r) => text(r.day).toLowerCase() === d.key);
      const halves = text(row && row.hours).split("-");
      return {
        key: d.key, label: d.label,
        from: clockText(halves[0]),
        to: halves.length > 1 ? clockText(halves.slice(1).join("-")) : "",
        open: !!row && !row.is_closed,
      };
    });
  }

  function hoursSummary(p) {
    const stored = Array.isArray(p.working_hours) ? p.working_hours : [];
    if (!stored.length) return "Not set up yet";
    return hoursRows(p).filter((r) => r.open).length + " of 7 days open";
  }

  function hoursBody(rows) {
    return rows.map((r) => ({
      day: r.key,
      hours: r.open && r.from && r.to ? r.from + " - " + r.to : "",
      is_closed: !r.open,
    }));
  }

  // ---- delivery ----------------------------------------------------------------------------

  function numberOrZero(value) {
    const n = Number(text(value).trim());
    return text(value).trim() && Number.isFinite(n) ? n : 0;
  }

  function deliverySummary(p, zones) {
    const n = (zones || []).length;
    let s = n ? plural(n, " zone", " zones") : "No zones";
    const minutes = Number(p.estimated_delivery_minutes);
    if (p.estimated_delivery_minutes !== null && p.estimated_delivery_minutes !== undefined &&
        text(p.estimated_delivery_minutes) !== "" && Number.isFinite(minutes)) {
      s += " \u00b7 ~" + minutes + " min";
    }
    return s;
  }

  function sortedZones(zones) {
    return (zones || []).slice().sort((a, b) => Number(a.max_distance_km) - Number(b.max_distance_km));
  }

  // { error } or { body } for a new zone from the two inputs.
  function zoneInput(distanceText, feeText) {
    const km = Number(text(distanceText).trim());
    if (!text(distanceText).trim() || !Number.isFinite(km) || !(km > 0)) {
      return { error: "Enter a valid max distance" };
    }
    const feeRaw = text(feeText).trim();
    const fee = feeRaw === "" ? 0 : Number(feeRaw);
    if (!Number.isFinite(fee) || fee < 0) return { error: "Enter a valid delivery fee" };
    return { body: { max_distance_km: km, fee: fee } };
  }

  // ---- alerts, privacy, location -----------------------------------------------------------

  function alertsSummary(p) {
    return ALERTS.filter((a) => !!p[a.key]).length + " of " + ALERTS.length + " alerts on";
  }

  function privacySummary(p) {
    const n = PRIVACY.filter((s) => !!p[s.key]).length;
    return n === 2 ? "Phone and email visible" : n === 1 ? "One contact visible" : "Contacts hidden";
  }

  function hasPin(p) {
    return p.latitude !== null && p.latitude !== undefined && p.longitude !== null &&
      p.longitude !== undefined && Number.isFinite(Number(p.latitude)) &&
      Number.isFinite(Number(p.longitude));
  }

  // { error } or { body } from the two coordinate inputs.
  function pinInput(latText, lngText) {
    const lat = Number(text(latText).trim());
    const lng = Number(text(lngText).trim());
    if (!text(latText).trim() || !text(lngText).trim() || !Number.isFinite(lat) || !Number.isFinite(lng)) {
      return { error: "Enter both a latitude and a longitude" };
    }
    return { body: { latitude: lat, longitude: lng } };
  }

  // ---- visitor statistics ------------------------------------------------------------------

  function pad(n) { return (n < 10 ? "0" : "") + n; }
  function dayText(date) { return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate()); }
  function parseDay(day) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text(day));
    return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
  }
  function dayLabel(day) {
    const d = parseDay(day);
    return d ? pad(d.getDate()) + " " + MONTHS[d.getMonth()] : text(day);
  }

  // How many days to ask for so that the series reaches back to `first` (YYYY-MM-DD, a local
  // day), counted from `now`.
  function customDays(first, now) {
    const start = parseDay(first);
    if (!start) return 1;
    const since = Math.ceil((now.getTime() - start.getTime()) / 86400000) + 1;
    return Math.max(1, Math.min(366, since));
  }

  // The points of a custom range: the days from `first` to `last`, both included. Days are
  // compared as texts, so the computer's time zone never moves a day in or out.
  function pointsBetween(points, first, last) {
    return (points || []).filter((p) => text(p.bucket) >= first && text(p.bucket) <= last);
  }

  function visitorStats(points, range) {
    const list = Array.isArray(points) ? points : [];
    const visits = list.map((p) => Number(p.visits) || 0);
    const total = visits.reduce((a, b) => a + b, 0);
    const caption = "people browsed your stock " + (range && range.first
      ? dayLabel(range.first) + " \u2013 " + dayLabel(range.last)
      : "in the last " + (range ? range.days : list.length) + " days");
    if (!list.length || total === 0) {
      return { empty: true, total: total, caption: caption,
        emptyTitle: "No visits recorded in this window yet.",
        emptyLine: "Visitor tracking counts each time a customer opens your stock in the Zelnar app." };
    }
    const half = Math.floor(list.length / 2);
    const firstSum = visits.slice(0, half).reduce((a, b) => a + b, 0);
    const secondSum = visits.slice(half).reduce((a, b) => a + b, 0);
    let trend = null;
    if (firstSum > 0) {
      const change = Math.round(((secondSum - firstSum) / firstSum) * 100);
      trend = { text: (change >= 0 ? "+" : "") + change + "% vs earlier", rising: change >= 0 };
    }
    const peak = Math.max.apply(null, visits);
    const byWeekday = [0, 0, 0, 0, 0, 0, 0];
    list.forEach((p, i) => {
      const d = parseDay(p.bucket);
      if (d) byWeekday[d.getDay()] += visits[i];
    });
    let busiest = 0;
    for (let i = 1; i < 7; i++) if (byWeekday[i] > byWeekday[busiest]) busiest = i;
    return {
      empty: false, total: total, caption: caption, trend: trend,
      average: (total / list.length).toFixed(1), peak: peak,
      busiestDay: WEEKDAYS_SUN_FIRST[busiest],
    };
  }

  const CHART = { width: 520, height: 120, side: 10, edge: 12 };

  // The line chart's geometry: points in chart units, the line and area paths, the guides
  // and the first highest point.
  function chartGeometry(points) {
    const visits = (points || []).map((p) => Number(p.visits) || 0);
    const top = Math.max(Math.max.apply(null, visits.concat([0])), 1);
    const w = CHART.width - 2 * CHART.side;
    const h = CHART.height - 2 * CHART.edge;
    const step = visits.length > 1 ? w / (visits.length - 1) : 0;
    const xy = visits.map((v, i) => ({
      x: CHART.side + (visits.length > 1 ? i * step : w / 2),
      y: CHART.edge + h - (v / top) * h,
      visits: v,
      tip: v + (v === 1 ? " visit" : " visits") + " \u00b7 " + dayLabel(points[i].bucket),
    }));
    const fixed = (n) => Math.round(n * 100) / 100;
    const line = xy.map((p, i) => (i ? "L" : "M") + fixed(p.x) + " " + fixed(p.y)).join(" ");
    const bottom = CHART.edge + h;
    const area = xy.length
      ? line + " L" + fixed(xy[xy.length - 1].x) + " " + bottom + " L" + fixed(xy[0].x) + " " + bottom + " Z"
      : "";
    const guides = [0.25, 0.5, 0.75].map((f) => CHART.edge + h * f);
    const peakAt = visits.indexOf(Math.max.apply(null, visits));
    return { width: CHART.width, height: CHART.height, points: xy, line: line, area: area,
      guides: guides, peak: xy[peakAt] || null };
  }

  // ---- range calendar ----------------------------------------------------------------------

  function monthTitle(year, month) { return MONTH_NAMES[month] + " " + year; }

  // Six weeks from Monday around the month: { day (YYYY-MM-DD), date, inMonth, future }.
  function mondayGrid(year, month, today) {
    const first = new Date(year, month, 1);
    const back = (first.getDay() + 6) % 7;
    const cells = [];
    for (let i = 0; i < 42; i++) {
      const d = new Date(year, month, 1 - back + i);
      const day = dayText(d);
      cells.push({ day: day, date: d.getDate(), inMonth: d.getMonth() === month, future: day > today });
    }
    return cells;
  }

  // The choice after a pick: the first pick sets the first day, the second the last (swapped
  // when earlier), a third starts over.
  function pickDay(choice, day) {
    const c = choice || {};
    if (!c.first || c.last) return { first: day, last: null };
    return day < c.first ? { first: day, last: c.first } : { first: c.first, last: day };
  }

  // { error } or the applied range { first, last }.
  function applyChoice(choice) {
    if (!choice || !choice.first) return { error: "Pick at least one day" };
    return { first: choice.first, last: choice.last || choice.first };
  }

  const api = {
    GALLERY_MAX, PROFILE_FIELDS, PAPER_SIZES, CHANNELS, PAYMENT_SWITCHES, ALERTS, PRIVACY, DAYS,
    RANGES, heroName, businessMode, place, onlineBanner, logoText, galleryPhotos, galleryHint,
    galleryHasRoom, storedValue, changedKeys, unsavedText, profileBody, selectedServiceIds, rating,
    channelOf, paymentSummary, channelLine, channelFormError, replaceChannel, clockText, hoursRows,
    hoursSummary, hoursBody, numberOrZero, deliverySummary, sortedZones, zoneInput, alertsSummary,
    privacySummary, hasPin, pinInput, dayText, dayLabel, customDays, pointsBetween, visitorStats,
    chartGeometry, monthTitle, mondayGrid, pickDay, applyChoice,
  };
  root.SettingsModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
