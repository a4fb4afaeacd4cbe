/* The visitor statistics card: the range buttons, the Monday-first custom range calendar, the
 * total with its trend, the line chart and the three figures under it. */
window.SettingsVisitors = (function () {
  "use strict";

  const M = window.SettingsModel;
  const S = window.SettingsPage;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const $ = (id) => document.getElementById(id);
  const SVG = "http://www.w3.org/2000/svg";

  const view = { range: { key: "7", days: 7 }, choice: {}, month: null, loading: 0 };

  const today = () => M.dayText(new Date());

  async function load() {
    const ticket = ++view.loading;
    const r = view.range;
    const days = r.first ? M.customDays(r.first, new Date()) : r.days;
    $("visitors-body").classList.add("loading");
    try {
      const answer = await window.Zelnar.get(S.base("/analytics/timeseries"), { days: days });
      if (ticket !== view.loading) return;
      let points = (answer && Array.isArray(answer.points)) ? answer.points : [];
      if (r.first) points = M.pointsBetween(points, r.first, r.last);
      draw(points);
    } catch (err) {
      if (ticket !== view.loading) return;
      drawError(err);
    } finally {
      if (ticket === view.loading) $("visitors-body").classList.remove("loading");
    }
  }

  function drawError(err) {
    const box = $("visitors-body");
    box.replaceChildren();
    const state = el("div", "state settings-visitors-error");
    state.append(UI.icon("ph-warning-circle"), el("strong", "", "Could not load visitor data."),
      el("span", "muted", (err && err.message) || ""));
    box.appendChild(state);
  }

  function draw(points) {
    const stats = M.visitorStats(points, view.range);
    const box = $("visitors-body");
    box.replaceChildren();
    const head = el("div", "settings-visitors-total");
    head.append(el("strong", "", String(stats.total)), el("span", "muted", stats.caption));
    if (stats.trend) {
      head.appendChild(el("span", "settings-trend " + (stats.trend.rising ? "up" : "down"), stats.trend.text));
    }
    box.appendChild(head);
    if (stats.empty) {
      const empty = el("div", "state settings-visitors-empty");
      empty.append(UI.icon("ph-chart-line"), el("strong", "", stats.emptyTitle), el("span", "muted", stats.emptyLine));
      box.appendChild(empty);
      return;
    }
    box.appendChild(chart(points));
    const figures = el("div", "settings-visitors-figures");
    for (const [label, value] of [["Avg / day", stats.average], ["Peak day", String(stats.peak)],
      ["Busiest day", stats.busiestDay]]) {
      const f = el("div", "");
      f.append(el("small", "muted", label), el("strong", "", value));
      figures.appendChild(f);
    }
    box.appendChild(figures);
  }

  function svgNode(tag, attrs) {
    const node = document.createElementNS(SVG, tag);
    for (const k of Object.keys(attrs)) node.setAttribute(k, attrs[k]);
    return node;
  }

  function chart(points) {
    const g = M.chartGeometry(points);
    const wrap = el("figure", "settings-chart");
    const svg = svgNode("svg", { viewBox: "0 0 " + g.width + " " + g.height, role: "img",
      "aria-label": "Visits per day", preserveAspectRatio: "none" });
    const defs = svgNode("defs", {});
    const grad = svgNode("linearGradient", { id: "visitsFill", x1: "0", y1: "0", x2: "0", y2: "1" });
    grad.append(svgNode("stop", { offset: "0%", "stop-color": "#bcf49d", "stop-opacity": "0.8" }),
      svgNode("stop", { offset: "100%", "stop-color": "#bcf49d", "stop-opacity": "0" }));
    defs.appendChild(grad);
    svg.appendChild(defs);
    for (const y of g.guides) {
      svg.appendChild(svgNode("line", { x1: 10, x2: g.width - 10, y1: y, y2: y, class: "settings-chart-guide" }));
    }
    svg.appendChild(svgNode("path", { d: g.area, fill: "url(#visitsFill)" }));
    svg.appendChild(svgNode("path", { d: g.line, class: "settings-chart-line" }));
    for (const pt of g.points) {
      const hit = svgNode("circle", { cx: pt.x, cy: pt.y, r: 6, class: "settings-chart-hit" });
      const title = svgNode("title", {});
      title.textContent = pt.tip;
      hit.appendChild(title);
      svg.appendChild(hit);
    }
    if (g.peak) svg.appendChild(svgNode("circle", { cx: g.peak.x, cy: g.peak.y, r: 4, class: "settings-chart-peak" }));
    wrap.appendChild(svg);
    const labels = el("div", "settings-chart-labels");
    labels.append(el("span", "", M.dayLabel(points[0].bucket)),
      el("span", "", M.dayLabel(points[points.length - 1].bucket)));
    wrap.appendChild(labels);
    return wrap;
  }

  // ---- ranges --------------------------------------------------------------------------------

  function drawRanges() {
    const box = $("visitor-ranges");
    box.replaceChildren();
    const buttons = M.RANGES.map((r) => {
      const b = el("button", "settings-range", r.label);
      b.type = "button";
      b.dataset.range = r.key;
      b.addEventListener("click", (event) => {
        if (r.key === "custom") { event.stopPropagation(); openPicker(b); return; }
        view.range = { key: r.key, days: r.days };
        markRanges();
        load();
      });
      box.appendChild(b);
      return b;
    });
    view.buttons = buttons;
    markRanges();
  }

  function markRanges() {
    UI.markChosen(view.buttons, (b) => b.dataset.range === view.range.key, "aria-pressed");
  }

  // ---- custom range calendar -----------------------------------------------------------------

  function openPicker(anchor) {
    const pop = $("range-picker");
    const now = new Date();
    const start = view.range.first ? view.range.first.split("-").map(Number) : null;
    view.month = start ? { year: start[0], month: start[1] - 1 } : { year: now.getFullYear(), month: now.getMonth() };
    view.choice = view.range.first ? { first: view.range.first, last: view.range.last } : {};
    pop.hidden = false;
    drawPicker();
    UI.placeFloating(pop, anchor, 360);
  }

  function closePicker() { $("range-picker").hidden = true; }

  function drawPicker() {
    const { year, month } = view.month;
    $("range-title").textContent = M.monthTitle(year, month);
    const grid = $("range-days");
    grid.replaceChildren();
    for (const label of ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"]) grid.appendChild(el("span", "settings-cal-head", label));
    const c = view.choice;
    for (const cell of M.mondayGrid(year, month, today())) {
      const b = el("button", "settings-cal-day", String(cell.date));
      b.type = "button";
      b.dataset.day = cell.day;
      b.disabled = cell.future;
      b.classList.toggle("outside", !cell.inMonth);
      b.classList.toggle("chosen", cell.day === c.first || cell.day === c.last);
      b.classList.toggle("between", !!(c.first && c.last && cell.day > c.first && cell.day < c.last));
      b.addEventListener("click", (event) => {
        event.stopPropagation();
        view.choice = M.pickDay(view.choice, cell.day);
        drawPicker();
      });
      grid.appendChild(b);
    }
  }

  function stepMonth(delta) {
    const d = new Date(view.month.year, view.month.month + delta, 1);
    view.month = { year: d.getFullYear(), month: d.getMonth() };
    drawPicker();
  }

  function applyPicker() {
    const applied = M.applyChoice(view.choice);
    if (applied.error) { S.fail(null, applied.error); return; }
    view.range = { key: "custom", first: applied.first, last: applied.last };
    markRanges();
    closePicker();
    load();
  }

  function start() {
    drawRanges();
    $("range-prev").addEventListener("click", () => stepMonth(-1));
    $("range-next").addEventListener("click", () => stepMonth(1));
    $("range-clear").addEventListener("click", () => { view.choice = {}; drawPicker(); });
    $("range-apply").addEventListener("click", applyPicker);
    $("range-picker").addEventListener("click", (event) => event.stopPropagation());
    document.addEventListener("click", () => { if (!$("range-picker").hidden) closePicker(); });
    return load();
  }

  return { start: start };
})();
