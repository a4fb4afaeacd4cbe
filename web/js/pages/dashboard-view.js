/* The dashboard's view: draws the figures of DashboardModel into index.html, loads them through
 * the API client (in the desktop shell falling back to the saved snapshot section by section)
 * and wires the period picker and the chart's metric tabs. DashboardPage.start() runs it.
 */
window.DashboardPage = (function () {
  "use strict";

  const M = window.DashboardModel;
  const RING_COLOURS = ["#1f4842", "#5fae7b", "#bcf49d", "#f2b84b", "#7aa7c7"];
  const DIAL_COLOURS = {
    delivered: "#1f4842",
    pending: "#f2b84b",
    processing: "#7aa7c7",
    pos: "#8fd16a",
    cancelled: "#e0675a",
  };
  const CHART_TITLES = {
    orders: ["Average Orders Created", "Avg. Order Placed", "Avg. Order Fulfilled"],
    revenue: ["Revenue Over Time", "Avg. Revenue / Period", "Best Period"],
    credits: ["Credit Issued Over Time", "Avg. Credit Issued", "Peak Period"],
    customers: ["Customers Over Time", "Avg. Customers / Period", "Peak Period"],
  };

  const state = {
    pharmacyId: null,
    period: "week",
    custom: { from: null, to: null },
    metric: "orders",
    data: { orders: [], sales: [], invoices: [] },
    financial: true,
    offlineSince: undefined,
    loadToken: 0,
  };

  const $ = (id) => document.getElementById(id);

  const el = ZelnarUI.el;
  const icon = ZelnarUI.icon;

  const COUNT = new Intl.NumberFormat("en-US");  // made once, not per figure
  const fmtCount = (n) => COUNT.format(Math.round(Number(n) || 0));

  const desktopDb = ZelnarUI.desktopDb;

  // ---- offline notice ------------------------------------------------------------------

  function markOffline(cachedAt) {
    if (state.offlineSince === undefined || (cachedAt && !state.offlineSince)) {
      state.offlineSince = cachedAt || null;
    }
    let text = "Offline — showing data saved on this computer";
    if (state.offlineSince) text += " from " + Zelnar.timeAgo(state.offlineSince);
    $("offline-notice-text").textContent = text;
    $("offline-notice").hidden = false;
  }

  // The saved snapshot, read at most once per load.
  let snapshotPromise = null;
  function snapshot() {
    const db = desktopDb();
    if (!db || !state.pharmacyId) return Promise.resolve(null);
    if (!snapshotPromise) {
      snapshotPromise = db.getDashboardSnapshot(state.pharmacyId).catch(() => null);
    }
    return snapshotPromise;
  }

  function saveSnapshot(section) {
    const db = desktopDb();
    if (db && state.pharmacyId) db.saveDashboardSnapshot(state.pharmacyId, section);
  }

  // ---- KPI tiles -----------------------------------------------------------------------

  function changeNode(pct) {
    const node = el("span", "pill " + (pct >= 0 ? "pill-up" : "pill-down"));
    node.appendChild(icon(pct >= 0 ? "ph-trend-up" : "ph-trend-down"));
    const rounded = Math.round(pct);
    node.appendChild(document.createTextNode((rounded >= 0 ? "+" : "") + rounded + "%"));
    return node;
  }

  function drawKpis(current, previous, win) {
    const label = M.COMPARE_LABELS[win.period];
    const cur = current || {};
    const prev = previous || null;
    const pick = (r, group, key) => Number(((r || {})[group] || {})[key]) || 0;
    const tiles = [
      ["revenue", pick(cur, "sales", "revenue"), prev && pick(prev, "sales", "revenue"), Zelnar.fmtMoney, label],
      ["orders", pick(cur, "sales", "order_count"), prev && pick(prev, "sales", "order_count"), fmtCount, label],
      ["credits", pick(cur, "credits", "issued"), prev && pick(prev, "credits", "issued"), Zelnar.fmtMoney,
        win.period === "alltime" ? "Total wholesale credit issued" : "Credit issued, " + label.toLowerCase()],
      ["customers", pick(cur, "sales", "customer_count"), prev && pick(prev, "sales", "customer_count"), fmtCount, label],
    ];
    for (const [key, value, before, format, sub] of tiles) {
      const tile = document.querySelector('.kpi[data-kpi="' + key + '"]');
      tile.querySelector(".kpi-value").textContent = format(value);
      tile.querySelector(".kpi-sub").textContent = sub;
      const change = tile.querySelector(".kpi-change");
      change.replaceChildren();
      const pct = prev ? M.pctChange(value, before) : null;
      if (pct !== null) change.appendChild(changeNode(pct));
    }
  }

  // A newer load (the period changed meanwhile) owns the screen; an older one draws nothing.
  const stale = (token) => token !== state.loadToken;

  async function loadKpis(win, token) {
    const path = "/pharmacies/" + state.pharmacyId + "/reports/dashboard";
    const allTime = win.period === "alltime";
    try {
      const [current, previous] = await Promise.all([
        Zelnar.get(path, M.rangeQuery(win.start, win.end, false)),
        allTime ? Promise.resolve(null) : Zelnar.get(path, M.rangeQuery(win.prevStart, win.prevEnd, false)),
      ]);
      if (stale(token)) return;
      // All time compares against nothing: every change figure is absent.
      drawKpis(current, allTime ? null : previous, win);
      saveSnapshot({ kpis: current });
    } catch (err) {
      const saved = await snapshot();
      if (stale(token)) return;
      if (saved && saved.kpis) {
        drawKpis(saved.kpis, null, win);
        markOffline(saved.cachedAt);
      } else {
        showKpiError(err);
      }
    }
  }

  function showKpiError(err) {
    for (const tile of document.querySelectorAll(".kpi")) {
      tile.querySelector(".kpi-value").textContent = "—";
      tile.querySelector(".kpi-sub").textContent = (err && err.message) || "Could not load figures.";
      tile.querySelector(".kpi-change").replaceChildren();
    }
  }

  // ---- chart ---------------------------------------------------------------------------

  function formatMetric(metric, value) {
    return metric === "revenue" || metric === "credits" ? Zelnar.fmtMoney(value) : fmtCount(value);
  }

  function shortMoney(value) {
    const v = Math.abs(value);
    if (v >= 1e9) return (value / 1e9).toFixed(1).replace(/\.0$/, "") + "B";
    if (v >= 1e6) return (value / 1e6).toFixed(1).replace(/\.0$/, "") + "M";
    if (v >= 1e3) return (value / 1e3).toFixed(1).replace(/\.0$/, "") + "K";
    return String(Math.round(value));
  }

  function drawGrowth(series) {
    const box = $("growth");
    box.replaceChildren();
    box.appendChild(el("strong", "growth-value", formatMetric(state.metric, series.total)));
    const pct = series.previous === null ? null : M.pctChange(series.total, series.previous);
    if (pct === null) {
      box.appendChild(el("span", "growth-none", "—"));
      return;
    }
    const up = pct >= 0;
    const tag = el("span", "growth-pct " + (up ? "up" : "down"));
    tag.appendChild(icon(up ? "ph-arrow-up" : "ph-arrow-down"));
    tag.appendChild(document.createTextNode((up ? "+" : "") + pct.toFixed(1) + "%"));
    box.appendChild(tag);
  }

  function drawStats(series, list) {
    const [title, firstLabel, secondLabel] = CHART_TITLES[state.metric];
    $("chart-title").textContent = title;
    const n = list.length || 1;
    let first;
    let second;
    if (state.metric === "orders") {
      first = fmtCount(series.placed.reduce((a, b) => a + b, 0) / n);
      second = fmtCount(series.fulfilled.reduce((a, b) => a + b, 0) / n);
    } else {
      first = formatMetric(state.metric, series.values.reduce((a, b) => a + b, 0) / n);
      const peak = Math.max(0, ...series.values);
      const at = series.values.indexOf(peak);
      second = formatMetric(state.metric, peak) + (peak > 0 && at >= 0 ? " · " + list[at].label : "");
    }
    const stats = $("chart-stats");
    stats.replaceChildren();
    for (const [label, value] of [[firstLabel, first], [secondLabel, second]]) {
      const stat = el("div", "chart-stat");
      stat.appendChild(el("span", "chart-stat-label", label));
      stat.appendChild(el("strong", "chart-stat-value", value));
      stats.appendChild(stat);
    }
    if (state.metric === "orders") {
      const key = el("div", "chart-key");
      key.appendChild(el("span", "key-placed", "Placed"));
      key.appendChild(el("span", "key-fulfilled", "Fulfilled"));
      stats.appendChild(key);
    }
  }

  function callout(series, index) {
    const box = el("div", "bar-callout");
    if (state.metric === "orders") {
      box.appendChild(el("span", "callout-caption", "PLACED/FULFILLED"));
      box.appendChild(el("strong", "", fmtCount(series.placed[index]) + " / " + fmtCount(series.fulfilled[index])));
    } else {
      box.appendChild(el("strong", "", formatMetric(state.metric, series.values[index])));
    }
    return box;
  }

  function barColumn(series, list, index, top, highlight) {
    const column = el("div", "bar-col" + (index === highlight ? " highlight" : ""));
    const track = el("div", "bar-track");
    const stack = el("div", "bar-stack");
    const pct = (v) => Math.max(0, Math.min(100, (v / top) * 100)) + "%";
    if (state.metric === "orders") {
      const fulfilled = el("div", "bar bar-fulfilled");
      fulfilled.style.height = pct(series.fulfilled[index]);
      const placed = el("div", "bar bar-placed");
      placed.style.height = pct(series.placed[index]);
      stack.appendChild(placed);
      stack.appendChild(fulfilled);
    } else {
      const bar = el("div", "bar bar-single");
      bar.style.height = pct(series.values[index]);
      stack.appendChild(bar);
    }
    stack.title = list[index].label + ": " + (state.metric === "orders"
      ? fmtCount(series.placed[index]) + " placed, " + fmtCount(series.fulfilled[index]) + " fulfilled"
      : formatMetric(state.metric, series.values[index]));
    // The callout rides on the top of the topmost bar.
    if (index === highlight) stack.lastChild.appendChild(callout(series, index));
    track.appendChild(stack);
    column.appendChild(track);
    column.appendChild(el("span", "bar-label", list[index].label));
    return column;
  }

  function drawChart() {
    const now = new Date();
    const win = M.periodWindow(state.period, now, state.custom);
    const { list, highlight } = M.buckets(win, now);
    const series = M.metricSeries(state.metric, list, win, state.data);
    drawGrowth(series);
    drawStats(series, list);
    const lines = M.axisLines(series.values);
    const top = lines[lines.length - 1];
    const chart = $("chart");
    chart.replaceChildren();
    const axis = el("div", "chart-axis");
    for (let i = lines.length - 1; i >= 0; i--) {
      axis.appendChild(el("span", "", state.metric === "revenue" || state.metric === "credits"
        ? shortMoney(lines[i]) : fmtCount(lines[i])));
    }
    const plot = el("div", "chart-plot");
    const grid = el("div", "chart-grid");
    for (let i = 0; i < lines.length; i++) grid.appendChild(el("span", ""));
    plot.appendChild(grid);
    const bars = el("div", "chart-bars");
    bars.style.setProperty("--buckets", String(list.length));
    list.forEach((_, i) => bars.appendChild(barColumn(series, list, i, top, highlight)));
    plot.appendChild(bars);
    chart.appendChild(axis);
    chart.appendChild(plot);
  }

  function setMetric(metric) {
    state.metric = metric;
    for (const tab of document.querySelectorAll("#metric-tabs [data-metric]")) {
      tab.setAttribute("aria-selected", tab.dataset.metric === metric ? "true" : "false");
    }
    drawChart();
  }

  // ---- orders dial ---------------------------------------------------------------------

  function drawDial(segments) {
    const ticks = M.dialTicks(segments);
    const total = segments.reduce((s, seg) => s + (Number(seg.count) || 0), 0);
    const svgNs = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(svgNs, "svg");
    svg.setAttribute("viewBox", "0 0 240 136");
    svg.setAttribute("class", "dial-svg");
    svg.setAttribute("role", "img");
    svg.setAttribute("aria-label", "Orders by status");
    ticks.forEach((segIndex, i) => {
      const angle = Math.PI - (i / 23) * Math.PI;
      const inner = 78;
      const outer = 108;
      const line = document.createElementNS(svgNs, "line");
      line.setAttribute("x1", String(120 + inner * Math.cos(angle)));
      line.setAttribute("y1", String(122 - inner * Math.sin(angle)));
      line.setAttribute("x2", String(120 + outer * Math.cos(angle)));
      line.setAttribute("y2", String(122 - outer * Math.sin(angle)));
      line.setAttribute("stroke", segIndex < 0 ? "#e3e7e6" : DIAL_COLOURS[segments[segIndex].key]);
      line.setAttribute("stroke-width", "9");
      line.setAttribute("stroke-linecap", "round");
      svg.appendChild(line);
    });
    const dial = $("dial");
    dial.replaceChildren(svg);
    const centre = el("div", "dial-centre");
    centre.appendChild(el("span", "dial-caption", "Total Orders"));
    centre.appendChild(el("strong", "dial-total", fmtCount(total)));
    dial.appendChild(centre);
    const legend = $("dial-legend");
    legend.replaceChildren();
    for (const seg of segments) {
      const item = el("li", "");
      const swatch = el("span", "swatch");
      swatch.style.background = DIAL_COLOURS[seg.key];
      item.appendChild(swatch);
      item.appendChild(el("span", "legend-name", seg.label));
      item.appendChild(el("strong", "legend-value", fmtCount(seg.count)));
      legend.appendChild(item);
    }
  }

  function drawOrdersSection(win, listsLoaded) {
    if (listsLoaded) {
      const segments = M.ordersByStatus(state.data, win);
      drawDial(segments);
      saveSnapshot({ ordersByStatus: segments });
      return Promise.resolve();
    }
    return snapshot().then((saved) => {
      if (saved && Array.isArray(saved.ordersByStatus)) {
        drawDial(saved.ordersByStatus);
        markOffline(saved.cachedAt);
      } else {
        drawDial(M.ordersByStatus({ orders: [], sales: [] }, win));
      }
    });
  }

  // ---- best sellers ----------------------------------------------------------------------

  function ringSegmentPath(cx, cy, r, from, to) {
    const a0 = from * 2 * Math.PI - Math.PI / 2;
    const a1 = to * 2 * Math.PI - Math.PI / 2;
    const large = to - from > 0.5 ? 1 : 0;
    return "M " + (cx + r * Math.cos(a0)) + " " + (cy + r * Math.sin(a0)) +
      " A " + r + " " + r + " 0 " + large + " 1 " + (cx + r * Math.cos(a1)) + " " + (cy + r * Math.sin(a1));
  }

  function drawRing(products) {
    const shown = (Array.isArray(products) ? products : []).slice(0, 5);
    const total = shown.reduce((s, p) => s + (Number(p.revenue) || 0), 0);
    const box = $("ring");
    box.replaceChildren();
    if (!shown.length || total <= 0) {
      const empty = el("div", "state");
      empty.appendChild(icon("ph-pill"));
      empty.appendChild(el("span", "", "No sales recorded yet this period."));
      box.appendChild(empty);
      return;
    }
    const svgNs = "http://www.w3.org/2000/svg";
    const figure = el("div", "ring-figure");
    const svg = document.createElementNS(svgNs, "svg");
    svg.setAttribute("viewBox", "0 0 200 200");
    svg.setAttribute("class", "ring-svg");
    const tip = el("div", "ring-tip");
    tip.hidden = true;
    const legend = el("ul", "legend ring-legend");
    let from = 0;
    const hoverables = [];
    shown.forEach((p, i) => {
      const share = (Number(p.revenue) || 0) / total;
      const to = from + share;
      const path = document.createElementNS(svgNs, "path");
      // A lone product fills the ring: an arc cannot run a full turn, so stop just short.
      path.setAttribute("d", ringSegmentPath(100, 100, 84, from, Math.min(to, from + 0.99999)));
      path.setAttribute("fill", "none");
      path.setAttribute("stroke", RING_COLOURS[i]);
      path.setAttribute("stroke-width", "20");
      path.setAttribute("class", "ring-seg");
      svg.appendChild(path);
      const item = el("li", "");
      const swatch = el("span", "swatch");
      swatch.style.background = RING_COLOURS[i];
      item.appendChild(swatch);
      item.appendChild(el("span", "legend-name", p.medicine_name || "Unnamed medicine"));
      item.appendChild(el("strong", "legend-value", Math.round(share * 100) + "%"));
      legend.appendChild(item);
      const text = (p.medicine_name || "Unnamed medicine") + " · " + Math.round(share * 100) + "%";
      hoverables.push([path, text], [item, text]);
      from = to;
    });
    for (const [node, text] of hoverables) {
      node.addEventListener("mouseenter", () => {
        tip.textContent = text;
        tip.hidden = false;
      });
      node.addEventListener("mouseleave", () => {
        tip.hidden = true;
      });
    }
    const centre = el("div", "ring-centre");
    centre.appendChild(el("strong", "ring-total", Zelnar.fmtMoney(total)));
    centre.appendChild(el("span", "ring-caption", "Top " + shown.length + " Revenue"));
    figure.appendChild(svg);
    figure.appendChild(centre);
    figure.appendChild(tip);
    box.appendChild(figure);
    box.appendChild(legend);
  }

  async function loadTopProducts(win, token) {
    if (!state.financial) return;
    try {
      const query = M.rangeQuery(win.start, win.end, win.period === "alltime");
      query.limit = 5;
      const answer = await Zelnar.get("/pharmacies/" + state.pharmacyId + "/reports/top-products", query);
      const products = (answer && answer.products) || [];
      if (stale(token)) return;
      drawRing(products);
      saveSnapshot({ topProducts: products });
    } catch (err) {
      const saved = await snapshot();
      if (stale(token)) return;
      if (saved && Array.isArray(saved.topProducts)) {
        drawRing(saved.topProducts);
        markOffline(saved.cachedAt);
      } else {
        showCardError($("ring"), err);
      }
    }
  }

  // ---- satisfaction ----------------------------------------------------------------------

  function drawSatisfaction(summary) {
    $("satisfaction-count").textContent =
      fmtCount(summary.count) + (summary.count === 1 ? " Customer" : " Customers");
    const box = $("satisfaction");
    box.replaceChildren();
    const rows = [
      ["positive", "Positive", "ph-smiley", summary.positivePct],
      ["neutral", "Neutral", "ph-smiley-meh", summary.neutralPct],
      ["negative", "Negative", "ph-smiley-sad", summary.negativePct],
    ];
    for (const [key, label, iconName, pct] of rows) {
      const row = el("div", "sat-row sat-" + key);
      const head = el("div", "sat-head");
      const name = el("span", "sat-name");
      name.appendChild(icon(iconName));
      name.appendChild(document.createTextNode(label));
      head.appendChild(name);
      head.appendChild(el("strong", "sat-pct", pct + "%"));
      const bar = el("div", "sat-bar");
      const fill = el("span", "sat-fill");
      fill.style.width = pct + "%";
      bar.appendChild(fill);
      row.appendChild(head);
      row.appendChild(bar);
      box.appendChild(row);
    }
  }

  async function showSatisfaction(reviews, failed) {
    if (!failed) {
      const summary = M.satisfaction(reviews);
      drawSatisfaction(summary);
      saveSnapshot({ satisfaction: summary });
      return;
    }
    const saved = await snapshot();
    if (saved && saved.satisfaction) {
      drawSatisfaction(saved.satisfaction);
      markOffline(saved.cachedAt);
    } else {
      showCardError($("satisfaction"), failed);
    }
  }

  function showCardError(box, err) {
    box.replaceChildren();
    const msg = el("div", "state state-error");
    msg.appendChild(icon("ph-warning-circle"));
    msg.appendChild(el("span", "", (err && err.message) || "Could not load this section."));
    box.appendChild(msg);
  }

  // ---- loading -------------------------------------------------------------------------

  const listOrEmpty = (promise) => promise.then((v) => (Array.isArray(v) ? v : []), () => []);

  async function loadLists(win, now) {
    const base = "/pharmacies/" + state.pharmacyId;
    const [orders, reviews, sales, invoices] = await Promise.all([
      Zelnar.get(base + "/orders").then((v) => ({ ok: Array.isArray(v) ? v : [] }), (e) => ({ err: e })),
      Zelnar.get("/reviews", { target_type: "pharmacy", target_id: state.pharmacyId })
        .then((v) => ({ ok: Array.isArray(v) ? v : [] }), (e) => ({ err: e })),
      listOrEmpty(Zelnar.get(base + "/pos/sales", M.salesQuery(win, now))),
      listOrEmpty(Zelnar.get(base + "/wholesale/invoices")),
    ]);
    return { orders: orders, reviews: reviews, sales: sales, invoices: invoices };
  }

  function applyPermission() {
    for (const node of document.querySelectorAll("[data-financial]")) node.hidden = !state.financial;
    document.body.classList.toggle("no-financial", !state.financial);
    if (!state.financial && (state.metric === "revenue" || state.metric === "credits")) {
      state.metric = "orders";
    }
  }

  async function loadAll() {
    const token = ++state.loadToken;
    const now = new Date();
    const win = M.periodWindow(state.period, now, state.custom);
    $("compare-line").textContent = M.COMPARE_LABELS[win.period];
    state.offlineSince = undefined;
    snapshotPromise = null;
    $("offline-notice").hidden = true;
    const kpis = loadKpis(win, token);
    const top = loadTopProducts(win, token);
    const lists = await loadLists(win, now);
    if (token !== state.loadToken) return;
    state.data = {
      orders: lists.orders.ok || [],
      sales: lists.sales,
      invoices: lists.invoices,
    };
    // Orders and counter sales both missing means nothing could be loaded at all.
    const listsLoaded = !lists.orders.err || lists.sales.length > 0;
    await drawOrdersSection(win, listsLoaded);
    drawChart();
    await showSatisfaction(lists.reviews.ok, lists.reviews.err || null);
    await Promise.all([kpis, top]);
    document.body.dataset.dashboard = "ready";
    // The ready mark, once, when the first load has drawn every section.
    ZelnarUI.markReady();
  }

  // ---- period picker -------------------------------------------------------------------

  const picker = {
    view: "days",
    cursor: new Date(),
    field: "from",
    draft: { from: null, to: null },
  };

  function capsDate(text) {
    const d = M.parseDay(text);
    if (!d) return "SELECT DATE";
    const month = d.toLocaleDateString("en-US", { month: "short" }).toUpperCase();
    return month + "-" + String(d.getDate()).padStart(2, "0") + "-" + String(d.getFullYear()).slice(-2);
  }

  function shortDay(text) {
    return M.parseDay(text).toLocaleDateString("en-US", { month: "short", day: "numeric" });
  }

  function setPopOpen(open) {
    $("period-pop").hidden = !open;
    $("period-pill").setAttribute("aria-expanded", open ? "true" : "false");
    if (!open) {
      picker.view = "days";
      $("custom-range").hidden = true;
      $("period-pop").classList.remove("with-range");
    }
    markPeriodOption();
  }

  function markPeriodOption() {
    for (const b of document.querySelectorAll("#period-options [data-period]")) {
      b.setAttribute("aria-selected", b.dataset.period === state.period ? "true" : "false");
    }
  }

  function pillLabel() {
    if (state.period !== "custom") {
      const option = document.querySelector('#period-options [data-period="' + state.period + '"]');
      return option.textContent;
    }
    return shortDay(state.custom.from) + " - " + shortDay(state.custom.to);
  }

  function choosePeriod(period) {
    if (period === "custom") {
      picker.draft = { from: state.custom.from, to: state.custom.to };
      picker.field = "from";
      picker.view = "days";
      picker.cursor = M.parseDay(picker.draft.from) || new Date();
      $("custom-range").hidden = false;
      $("period-pop").classList.add("with-range");
      drawRangeFields();
      drawCalendar();
      return;
    }
    state.period = period;
    $("period-pill-label").textContent = pillLabel();
    setPopOpen(false);
    loadAll();
  }

  function applyRange() {
    const { from, to } = picker.draft;
    if (!from || !to) {
      $("period-pill-label").textContent = "Custom range";
      setPopOpen(false);
      return;
    }
    // A range picked back to front still means the days between the two.
    const [a, b] = from <= to ? [from, to] : [to, from];
    state.period = "custom";
    state.custom = { from: a, to: b };
    $("period-pill-label").textContent = pillLabel();
    setPopOpen(false);
    loadAll();
  }

  function drawRangeFields() {
    for (const field of ["from", "to"]) {
      const button = $("range-" + field);
      button.classList.toggle("active", picker.field === field);
      button.querySelector(".range-value").textContent = capsDate(picker.draft[field]);
    }
  }

  function calendarCell(text, classes, onPick) {
    const b = el("button", "cal-cell " + classes, text);
    b.type = "button";
    b.addEventListener("click", onPick);
    return b;
  }

  function drawCalendar() {
    const grid = $("cal-grid");
    const title = $("cal-title");
    const c = picker.cursor;
    grid.replaceChildren();
    grid.className = "cal-grid cal-" + picker.view;
    if (picker.view === "days") {
      title.textContent = c.toLocaleDateString("en-US", { month: "long", year: "numeric" });
      for (const d of ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"]) grid.appendChild(el("span", "cal-dow", d));
      const first = new Date(c.getFullYear(), c.getMonth(), 1);
      const days = new Date(c.getFullYear(), c.getMonth() + 1, 0).getDate();
      for (let i = 0; i < first.getDay(); i++) grid.appendChild(el("span", "cal-blank"));
      const today = M.dayText(new Date());
      for (let day = 1; day <= days; day++) {
        const text = M.dayText(new Date(c.getFullYear(), c.getMonth(), day));
        let classes = "cal-day";
        if (text === today) classes += " today";
        if (text === picker.draft.from || text === picker.draft.to) classes += " chosen";
        if (picker.draft.from && picker.draft.to && text > picker.draft.from && text < picker.draft.to) classes += " between";
        grid.appendChild(calendarCell(String(day), classes, () => pickDay(text)));
      }
    } else if (picker.view === "months") {
      title.textContent = String(c.getFullYear());
      for (let m = 0; m < 12; m++) {
        const label = new Date(2000, m, 1).toLocaleDateString("en-US", { month: "short" });
        grid.appendChild(calendarCell(label, "cal-month", () => {
          picker.cursor = new Date(c.getFullYear(), m, 1);
          picker.view = "days";
          drawCalendar();
        }));
      }
    } else {
      const startYear = Math.floor(c.getFullYear() / 12) * 12;
      title.textContent = startYear + " – " + (startYear + 11);
      for (let y = startYear; y < startYear + 12; y++) {
        grid.appendChild(calendarCell(String(y), "cal-year", () => {
          picker.cursor = new Date(y, c.getMonth(), 1);
          picker.view = "months";
          drawCalendar();
        }));
      }
    }
  }

  function pickDay(text) {
    picker.draft[picker.field] = text;
    if (picker.field === "from") picker.field = "to";
    drawRangeFields();
    drawCalendar();
  }

  function stepCalendar(direction) {
    const c = picker.cursor;
    if (picker.view === "days") picker.cursor = new Date(c.getFullYear(), c.getMonth() + direction, 1);
    else if (picker.view === "months") picker.cursor = new Date(c.getFullYear() + direction, c.getMonth(), 1);
    else picker.cursor = new Date(c.getFullYear() + 12 * direction, c.getMonth(), 1);
    drawCalendar();
  }

  function wirePicker() {
    $("period-pill").addEventListener("click", (event) => {
      event.stopPropagation();
      setPopOpen($("period-pop").hidden);
    });
    $("period-pop").addEventListener("click", (event) => event.stopPropagation());
    document.addEventListener("click", () => setPopOpen(false));
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && !$("period-pop").hidden) {
        setPopOpen(false);
        $("period-pill").focus();
      }
    });
    for (const b of document.querySelectorAll("#period-options [data-period]")) {
      b.addEventListener("click", () => choosePeriod(b.dataset.period));
    }
    for (const field of ["from", "to"]) {
      $("range-" + field).addEventListener("click", () => {
        picker.field = field;
        const d = M.parseDay(picker.draft[field]);
        if (d) picker.cursor = d;
        picker.view = "days";
        drawRangeFields();
        drawCalendar();
      });
    }
    $("cal-title").addEventListener("click", () => {
      if (picker.view === "days") picker.view = "months";
      else if (picker.view === "months") picker.view = "years";
      drawCalendar();
    });
    $("cal-prev").addEventListener("click", () => stepCalendar(-1));
    $("cal-next").addEventListener("click", () => stepCalendar(1));
    $("range-apply").addEventListener("click", applyRange);
    for (const tab of document.querySelectorAll("#metric-tabs [data-metric]")) {
      tab.addEventListener("click", () => setMetric(tab.dataset.metric));
    }
  }

  // ---- user ----------------------------------------------------------------------------

  function greet(user) {
    const first = String((user && user.full_name) || "").trim().split(/\s+/)[0];
    $("greeting").textContent = first ? "Welcome back, " + first : "Welcome back";
  }

  // The stored user is refreshed in the background; in the desktop shell the photo is
  // kept on this computer and shown when the online one cannot load.
  async function refreshUser() {
    const cached = Zelnar.getUser();
    greet(cached);
    const db = desktopDb();
    const localPhoto = db && cached && cached.id ? await db.getProfilePhotoDataUrl(cached.id).catch(() => null) : null;
    if (localPhoto) ZelnarFrame.showAvatar(cached, localPhoto);
    try {
      const user = await Zelnar.refreshUser();
      greet(user);
      ZelnarFrame.showAvatar(user, localPhoto);
      if (db && user && user.id && user.profile_photo_url) {
        db.saveProfilePhotoFromUrl(user.id, user.profile_photo_url);
      }
    } catch (err) {
      console.warn("Could not refresh the signed-in user:", err && err.message);
    }
  }

  async function start() {
    wirePicker();
    greet(Zelnar.getUser());
    let page;
    try {
      page = await ZelnarFrame.boot();
    } catch (err) {
      if (!Zelnar.isLoggedIn()) return; // on the way to sign-in
      refreshUser();
      showKpiError(err);
      document.body.dataset.dashboard = "failed";
      return;
    }
    state.pharmacyId = page.pharmacyId;
    state.financial = page.can("financial_reports");
    applyPermission();
    await loadAll();
    // The stored user is greeted at once; reading it again waits for the figures, whose reads
    // need every connection to the backend the browser allows.
    refreshUser();
  }

  return { start: start, state: state, loadAll: loadAll, setMetric: setMetric };
})();
