/* The desk's date filter: Today, This week, This month or a custom range picked on a
 * two-month calendar (first click the start, second the end; "Apply" commits, "Clear" goes back
 * to Today). Needs ui.js, form-widgets-model.js and wholesale-data.js.
 *
 *   const f = WholesaleDeskFilter.create({ today, onChange(range) {} });
 *   slot.appendChild(f.el);  f.range()
 */
window.WholesaleDeskFilter = (function () {
  "use strict";

  const W = window.ZelnarWholesale;
  const G = window.ZelnarWidgetModel;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const ROOM_BELOW_PX = 380;

  const PRESETS = [["today", "Today"], ["week", "This week"], ["month", "This month"], ["custom", "Custom range"]];

  function labelOf(range) {
    if (range.kind !== "custom") return PRESETS.find((p) => p[0] === range.kind)[1];
    return W.fmtDate(range.from) + " – " + W.fmtDate(range.to);
  }

  function create(config) {
    const today = config.today;
    let range = W.rangeFor("today", today);
    // The calendar's working state: the first month shown and the picks so far.
    const cal = { year: 0, month: 0, start: "", end: "" };

    const wrap = el("div", "ws-range");
    const trigger = el("button", "btn btn-ghost ws-range-btn");
    trigger.type = "button";
    trigger.id = "ws-range";
    trigger.setAttribute("aria-haspopup", "dialog");
    trigger.setAttribute("aria-expanded", "false");
    const triggerText = el("span", "", labelOf(range));
    trigger.append(UI.icon("ph-calendar-blank"), triggerText, UI.icon("ph-caret-down"));
    wrap.appendChild(trigger);

    const pop = el("div", "ws-range-pop");
    pop.hidden = true;
    pop.setAttribute("role", "dialog");
    pop.setAttribute("aria-label", "Date filter");
    document.body.appendChild(pop);

    function commit(next) {
      range = next;
      triggerText.textContent = labelOf(range);
      close();
      config.onChange(range);
    }

    function close() {
      if (pop.hidden) return;
      pop.hidden = true;
      trigger.setAttribute("aria-expanded", "false");
    }

    function open() {
      const first = G.parseDate(range.kind === "custom" ? range.from : today) || G.parseDate(today);
      // Two months shown, the later one this month: a range reaches back far more than ahead.
      const start = new Date(Date.UTC(first.year, first.month - (range.kind === "custom" ? 0 : 1), 1));
      cal.year = start.getUTCFullYear();
      cal.month = start.getUTCMonth();
      cal.start = range.kind === "custom" ? range.from : "";
      cal.end = range.kind === "custom" ? range.to : "";
      draw(range.kind === "custom");
      pop.hidden = false;
      trigger.setAttribute("aria-expanded", "true");
      UI.placeFloating(pop, trigger, ROOM_BELOW_PX, 4);
    }

    function draw(showCalendar) {
      pop.replaceChildren();
      const presets = el("div", "ws-range-presets");
      for (const [kind, label] of PRESETS) {
        const b = el("button", "ws-range-preset", label);
        b.type = "button";
        b.dataset.kind = kind;
        b.setAttribute("aria-pressed", String(showCalendar ? kind === "custom" : range.kind === kind));
        b.addEventListener("click", (event) => {
          event.stopPropagation();
          if (kind === "custom") draw(true);
          else commit(W.rangeFor(kind, today));
        });
        presets.appendChild(b);
      }
      pop.appendChild(presets);
      if (showCalendar) pop.appendChild(calendar());
      if (!pop.hidden) UI.placeFloating(pop, trigger, ROOM_BELOW_PX, 4);
    }

    function monthBlock(year, month) {
      const box = el("div", "ws-cal-month");
      box.appendChild(el("div", "ws-cal-title", G.viewTitle({ mode: "days", year: year, month: month })));
      const grid = el("div", "ws-cal-days");
      for (const d of G.WEEKDAYS) grid.appendChild(el("span", "ws-cal-weekday", d));
      const lo = cal.start && cal.end ? (cal.start < cal.end ? cal.start : cal.end) : cal.start;
      const hi = cal.start && cal.end ? (cal.start < cal.end ? cal.end : cal.start) : cal.start;
      for (const week of G.monthGrid(year, month)) {
        for (const day of week) {
          if (!day.inMonth) { grid.appendChild(el("span", "ws-cal-blank")); continue; }
          const b = el("button", "ws-cal-day", String(day.day));
          b.type = "button";
          b.dataset.date = day.date;
          if (day.date === today) b.classList.add("today");
          if (lo && day.date >= lo && day.date <= hi) b.classList.add("in-range");
          if (day.date === lo || day.date === hi) b.classList.add("edge");
          b.addEventListener("click", (event) => {
            event.stopPropagation();
            if (!cal.start || cal.end) { cal.start = day.date; cal.end = ""; }
            else cal.end = day.date;
            draw(true);
          });
          grid.appendChild(b);
        }
      }
      box.appendChild(grid);
      return box;
    }

    function calendar() {
      const box = el("div", "ws-cal");
      const head = el("div", "ws-cal-head");
      const prev = el("button", "icon-btn ws-cal-nav");
      prev.type = "button";
      prev.setAttribute("aria-label", "Previous month");
      prev.appendChild(UI.icon("ph-caret-left"));
      const next = el("button", "icon-btn ws-cal-nav");
      next.type = "button";
      next.setAttribute("aria-label", "Next month");
      next.appendChild(UI.icon("ph-caret-right"));
      const page = (step) => (event) => {
        event.stopPropagation();
        const moved = G.pageView({ mode: "days", year: cal.year, month: cal.month }, step);
        cal.year = moved.year;
        cal.month = moved.month;
        draw(true);
      };
      prev.addEventListener("click", page(-1));
      next.addEventListener("click", page(1));
      head.append(prev, el("span", "ws-cal-hint", cal.start && !cal.end ? "Now pick the end date" : "Pick the start date"), next);
      box.appendChild(head);
      const months = el("div", "ws-cal-months");
      const second = G.pageView({ mode: "days", year: cal.year, month: cal.month }, 1);
      months.append(monthBlock(cal.year, cal.month), monthBlock(second.year, second.month));
      box.appendChild(months);
      const actions = el("div", "ws-cal-actions");
      const clear = el("button", "btn btn-ghost", "Clear");
      clear.type = "button";
      clear.addEventListener("click", (event) => { event.stopPropagation(); commit(W.rangeFor("today", today)); });
      const apply = el("button", "btn btn-primary ws-cal-apply", "Apply");
      apply.type = "button";
      apply.disabled = !cal.start;
      apply.addEventListener("click", (event) => {
        event.stopPropagation();
        commit(W.rangeFor("custom", today, { from: cal.start, to: cal.end || cal.start }));
      });
      actions.append(clear, apply);
      box.appendChild(actions);
      return box;
    }

    trigger.addEventListener("click", (event) => {
      event.stopPropagation();
      if (pop.hidden) open(); else close();
    });
    pop.addEventListener("click", (event) => event.stopPropagation());
    document.addEventListener("click", close);
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && !pop.hidden) { close(); trigger.focus(); }
    });
    window.addEventListener("resize", close);

    return { el: wrap, range: () => range };
  }

  return { create: create };
})();
