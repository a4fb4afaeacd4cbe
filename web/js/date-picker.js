/* ZelnarDatePicker: the single-date calendar of the stock forms. The field is a button showing
 * the date as "YYYY-MM-DD" (or a placeholder) with a hidden input holding it; the calendar
 * floats under it, one for the whole page.
 *
 *   const dp = ZelnarDatePicker.create({
 *     value: "2026-12-16",       // or "" for none
 *     label: "Date received",    // accessible name
 *     placeholder: "Select date",
 *     clearable: true,           // offers "Clear" (optional dates such as an expiry)
 *     min: "2026-12-01",         // no day before it is offered (optional; dp.setMin changes it)
 *     name: "received_date",     // name of the hidden input (optional)
 *     onChange(value) {},        // "YYYY-MM-DD" or ""
 *   });
 *   form.appendChild(dp.el);     // dp.button, dp.input
 *   dp.value() / dp.setValue(text) / dp.setMin(text) / dp.open() / dp.close()
 *
 * The calendar shows weeks from Sunday with today and the chosen day marked. The title button
 * goes from the days of a month to the twelve months of its year, then to a page of twelve
 * years starting at a multiple of 12; a year leads to its months and a month to its days. The
 * arrows page by a month, a year or twelve years after the mode. Every opening starts on the
 * days of the chosen month (else the current one), and closing returns to day mode.
 * Keys: the arrows move between cells (days by a day or a week, across months), Page Up and
 * Page Down page, Enter or Space pick, Escape closes with focus back on the field.
 * Needs ui.js (ZelnarUI.el, icon) and form-widgets-model.js.
 */
window.ZelnarDatePicker = (function () {
  "use strict";

  const W = window.ZelnarWidgetModel;
  const el = (tag, cls, text) => window.ZelnarUI.el(tag, cls, text);
  const ROOM_BELOW_PX = 340;
  const GAP_PX = 4;

  let pop = null;     // the page's one calendar, made on first use
  let owner = null;   // the field that has it open

  function iconButton(cls, iconName, label) {
    const b = el("button", cls);
    b.type = "button";
    b.setAttribute("aria-label", label);
    b.appendChild(window.ZelnarUI.icon(iconName));
    return b;
  }

  function buildPopup() {
    const box = el("div", "zdp-pop");
    box.hidden = true;
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-label", "Choose a date");
    const head = el("div", "zdp-head");
    const prev = iconButton("zdp-nav", "ph-caret-left", "Previous");
    const title = el("button", "zdp-title");
    title.type = "button";
    const next = iconButton("zdp-nav", "ph-caret-right", "Next");
    head.append(prev, title, next);
    const body = el("div", "zdp-body");
    const foot = el("div", "zdp-foot");
    const today = el("button", "zdp-link", "Today");
    today.type = "button";
    const clear = el("button", "zdp-link", "Clear");
    clear.type = "button";
    foot.append(today, clear);
    box.append(head, body, foot);
    document.body.appendChild(box);

    prev.addEventListener("click", () => owner && owner.page(-1));
    next.addEventListener("click", () => owner && owner.page(1));
    title.addEventListener("click", () => owner && owner.zoomOut());
    today.addEventListener("click", () => owner && owner.pick(W.todayText(new Date())));
    clear.addEventListener("click", () => owner && owner.pick(""));
    body.addEventListener("click", (event) => {
      const cell = event.target.closest("[data-pick]");
      if (cell && owner) owner.choose(cell.dataset.kind, cell.dataset.pick);
    });
    box.addEventListener("keydown", (event) => owner && owner.onKey(event));
    // Tabbing out of the calendar closes it, as a click elsewhere does.
    box.addEventListener("focusout", (event) => {
      if (owner && event.relatedTarget && !box.contains(event.relatedTarget)) owner.close(false);
    });
    document.addEventListener("mousedown", (event) => {
      if (!owner || box.contains(event.target) || owner.el.contains(event.target)) return;
      owner.close(false);
    }, true);
    window.addEventListener("resize", () => owner && owner.close(false));
    return { box: box, title: title, prev: prev, next: next, body: body, clear: clear };
  }

  function place(button) {
    window.ZelnarUI.placeFloating(pop.box, button, ROOM_BELOW_PX, GAP_PX);
  }

  function cell(kind, pick, text, classes, label) {
    const b = el("button", "zdp-cell " + classes.filter(Boolean).join(" "), text);
    b.type = "button";
    b.tabIndex = -1;
    b.dataset.kind = kind;
    b.dataset.pick = pick;
    if (label) b.setAttribute("aria-label", label);
    return b;
  }

  function create(config) {
    const opts = config || {};
    let current = W.parseDate(opts.value) ? String(opts.value) : "";
    let min = W.parseDate(opts.min) ? String(opts.min) : "";
    let view = null;
    let focusKey = "";

    const wrap = el("div", "zdp");
    const button = el("button", "zdp-button");
    button.type = "button";
    button.setAttribute("aria-haspopup", "dialog");
    button.setAttribute("aria-expanded", "false");
    const text = el("span", "zdp-text");
    const calIcon = window.ZelnarUI.icon("ph-calendar-blank");
    button.append(text, calIcon);
    const input = el("input");
    input.type = "hidden";
    if (opts.name) input.name = opts.name;
    wrap.append(button, input);

    function paint() {
      const shown = current || opts.placeholder || "Select date";
      text.textContent = shown;
      button.classList.toggle("is-placeholder", !current);
      input.value = current;
      // The name holds the shown text, so that speech input can name the field as seen.
      if (opts.label) button.setAttribute("aria-label", opts.label + ": " + shown);
    }

    function startView() {
      const chosen = W.parseDate(current) || W.parseDate(W.todayText(new Date()));
      return { mode: "days", year: chosen.year, month: chosen.month };
    }

    function drawDays() {
      const today = W.todayText(new Date());
      const grid = el("div", "zdp-days");
      grid.setAttribute("role", "grid");
      for (const name of W.WEEKDAYS) grid.appendChild(el("span", "zdp-weekday", name));
      for (const week of W.monthGrid(view.year, view.month)) {
        for (const day of week) {
          const b = cell("day", day.date, String(day.day), [
            day.inMonth ? "" : "outside",
            day.date === today ? "today" : "",
            day.date === current ? "chosen" : "",
          ], day.date);
          if (day.date === current) b.setAttribute("aria-pressed", "true");
          if (min && day.date < min) b.disabled = true;
          grid.appendChild(b);
        }
      }
      return grid;
    }

    function drawMonths() {
      const grid = el("div", "zdp-grid");
      const chosen = W.parseDate(current);
      W.MONTH_SHORT.forEach((name, m) => {
        const isChosen = chosen && chosen.year === view.year && chosen.month === m;
        grid.appendChild(cell("month", String(m), name, [isChosen ? "chosen" : ""],
          W.MONTH_NAMES[m] + " " + view.year));
      });
      return grid;
    }

    function drawYears() {
      const grid = el("div", "zdp-grid");
      const chosen = W.parseDate(current);
      for (const y of W.yearPage(view.year)) {
        grid.appendChild(cell("year", String(y), String(y), [chosen && chosen.year === y ? "chosen" : ""]));
      }
      return grid;
    }

    function draw() {
      pop.title.textContent = W.viewTitle(view);
      pop.title.disabled = view.mode === "years";
      const labels = { days: "month", months: "year", years: "twelve years" };
      pop.prev.setAttribute("aria-label", "Previous " + labels[view.mode]);
      pop.next.setAttribute("aria-label", "Next " + labels[view.mode]);
      pop.body.replaceChildren(view.mode === "days" ? drawDays()
        : view.mode === "months" ? drawMonths() : drawYears());
      pop.clear.hidden = !opts.clearable;
      focusCell();
    }

    // The cell that keyboard focus sits on: the one named by focusKey when it is drawn, else
    // the chosen one, today, or the first of the page.
    function focusCell() {
      const cells = Array.from(pop.body.querySelectorAll(".zdp-cell"));
      const target = cells.find((c) => c.dataset.pick === focusKey) ||
        cells.find((c) => c.classList.contains("chosen")) ||
        cells.find((c) => c.classList.contains("today") && !c.classList.contains("outside")) ||
        cells.find((c) => !c.classList.contains("outside")) || cells[0];
      cells.forEach((c) => { c.tabIndex = c === target ? 0 : -1; });
      if (target && pop.box.contains(document.activeElement)) target.focus({ preventScroll: true });
      return target;
    }

    function moveFocus(step, columns) {
      const active = document.activeElement;
      if (!active || !active.classList.contains("zdp-cell")) return;
      const delta = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns }[step];
      if (view.mode === "days") {
        const at = W.parseDate(active.dataset.pick);
        const d = new Date(at.year, at.month, at.day + delta);
        focusKey = W.formatDate(d.getFullYear(), d.getMonth(), d.getDate());
        if (d.getMonth() !== view.month || d.getFullYear() !== view.year) {
          view = { mode: "days", year: d.getFullYear(), month: d.getMonth() };
          draw();
          return;
        }
      } else {
        const cells = Array.from(pop.body.querySelectorAll(".zdp-cell"));
        const i = Math.max(0, Math.min(cells.length - 1, cells.indexOf(active) + delta));
        focusKey = cells[i].dataset.pick;
      }
      focusCell();
    }

    const self = {
      el: wrap,
      button: button,
      input: input,
      value: () => current,
      setValue(value) {
        current = W.parseDate(value) ? String(value) : "";
        paint();
      },
      setMin(value) {
        min = W.parseDate(value) ? String(value) : "";
      },
      open() {
        if (button.disabled) return;
        pop = pop || buildPopup();
        if (owner && owner !== self) owner.close(false);
        owner = self;
        view = startView();
        focusKey = current;
        pop.box.hidden = false;
        pop.box.setAttribute("aria-label", opts.label ? opts.label + ": choose a date" : "Choose a date");
        button.setAttribute("aria-expanded", "true");
        draw();
        place(button);
        const target = focusCell();
        if (target) target.focus({ preventScroll: true });
      },
      close(focusButton) {
        if (owner !== self) return;
        owner = null;
        view = startView();
        pop.box.hidden = true;
        button.setAttribute("aria-expanded", "false");
        if (focusButton !== false) button.focus({ preventScroll: true });
      },
      page(step) {
        view = W.pageView(view, step);
        focusKey = "";
        draw();
      },
      zoomOut() {
        if (view.mode === "days") view = { mode: "months", year: view.year, month: view.month };
        else if (view.mode === "months") view = { mode: "years", year: view.year, month: view.month };
        focusKey = "";
        draw();
        const target = focusCell();
        if (target) target.focus({ preventScroll: true });
      },
      choose(kind, pick) {
        if (kind === "day") { self.pick(pick); return; }
        if (kind === "year") view = { mode: "months", year: Number(pick), month: view.month };
        else view = { mode: "days", year: view.year, month: Number(pick) };
        focusKey = "";
        draw();
        const target = focusCell();
        if (target) target.focus({ preventScroll: true });
      },
      pick(date) {
        if (min && date < min) return;
        const changed = date !== current;
        current = date;
        paint();
        self.close(true);
        if (changed && typeof opts.onChange === "function") opts.onChange(current);
      },
      onKey(event) {
        if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          self.close(true);
        } else if (event.key in { ArrowLeft: 1, ArrowRight: 1, ArrowUp: 1, ArrowDown: 1 }) {
          event.preventDefault();
          moveFocus(event.key, view.mode === "days" ? 7 : 4);
        } else if (event.key === "PageUp" || event.key === "PageDown") {
          event.preventDefault();
          self.page(event.key === "PageUp" ? -1 : 1);
        }
      },
    };

    button.addEventListener("click", () => (owner === self ? self.close(true) : self.open()));
    paint();
    return self;
  }

  return { create: create };
})();
