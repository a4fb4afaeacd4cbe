/* ZelnarWidgetModel: the arithmetic behind the shared form widgets (filterable dropdown, date
 * picker, receiving calculator), kept free of the DOM so that it is tested on its own. Dates
 * travel as "YYYY-MM-DD" texts and calendar months count from 0 (January), as Date does.
 *
 *   filterOptions(options, term)  the rows a dropdown shows for a typed term
 *   parseDate(text) / formatDate(y, m, d) / todayText(now)
 *   monthGrid(year, month)        six weeks from Sunday, each day { date, day, inMonth }
 *   yearPageStart(year)           the first year of the twelve-year page holding `year`
 *   pageView(view, step)          the calendar moved one page back (-1) or on (+1) in its mode
 *   viewTitle(view)               "December 2026", "2026" or "2016 – 2027"
 *   evaluate(expression)          the calculator's result, or null when there is none
 *   formatResult(number)          a result as the pad shows it
 */
(function (root) {
  "use strict";

  // ---- dropdown ------------------------------------------------------------------------------

  // With no term every row shows, the empty placeholder row included. A typed term hides the
  // placeholder (it never matches anything a person types) and ranks the rest with the API
  // client's one rule: labels starting with the term, then labels containing it, in list order.
  function filterOptions(options, term, rank) {
    const list = Array.isArray(options) ? options : [];
    const typed = String(term == null ? "" : term).trim();
    if (!typed) return list.slice();
    const real = list.filter((o) => o && o.value !== "" && o.value !== null && o.value !== undefined);
    const ranker = rank || (root.Zelnar && root.Zelnar.rankMatches);
    return ranker(real, typed);
  }

  // ---- calendar ------------------------------------------------------------------------------

  const MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December"];
  const MONTH_SHORT = MONTH_NAMES.map((name) => name.slice(0, 3));
  const WEEKDAYS = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"];
  const PAGE_YEARS = 12;

  const pad2 = (n) => String(n).padStart(2, "0");

  function formatDate(year, month, day) {
    return String(year).padStart(4, "0") + "-" + pad2(month + 1) + "-" + pad2(day);
  }

  // A real calendar day or null: "2026-02-30" is refused rather than rolled into March.
  function parseDate(text) {
    const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text == null ? "" : text).trim());
    if (!match) return null;
    const year = Number(match[1]);
    const month = Number(match[2]) - 1;
    const day = Number(match[3]);
    const probe = new Date(year, month, day);
    if (probe.getFullYear() !== year || probe.getMonth() !== month || probe.getDate() !== day) {
      return null;
    }
    return { year: year, month: month, day: day };
  }

  // Today in the computer's own time zone: a delivery taken in at 01:00 in Dar es Salaam is
  // received that day, whatever the UTC date says.
  function todayText(now) {
    const d = now instanceof Date ? now : new Date(now);
    return formatDate(d.getFullYear(), d.getMonth(), d.getDate());
  }

  function monthGrid(year, month) {
    const first = new Date(year, month, 1);
    const start = new Date(year, month, 1 - first.getDay());
    const weeks = [];
    for (let w = 0; w < 6; w++) {
      const week = [];
      for (let d = 0; d < 7; d++) {
        const day = new Date(start.getFullYear(), start.getMonth(), start.getDate() + w * 7 + d);
        week.push({
          date: formatDate(day.getFullYear(), day.getMonth(), day.getDate()),
          day: day.getDate(),
          inMonth: day.getMonth() === month,
        });
      }
      weeks.push(week);
    }
    return weeks;
  }

  function yearPageStart(year) {
    return year - (((year % PAGE_YEARS) + PAGE_YEARS) % PAGE_YEARS);
  }

  // view: { mode: "days" | "months" | "years", year, month }. Days page by a month, months by
  // a year, years by twelve years.
  function pageView(view, step) {
    const s = step < 0 ? -1 : 1;
    if (view.mode === "days") {
      const moved = new Date(view.year, view.month + s, 1);
      return { mode: "days", year: moved.getFullYear(), month: moved.getMonth() };
    }
    const years = view.mode === "years" ? PAGE_YEARS : 1;
    return { mode: view.mode, year: view.year + s * years, month: view.month };
  }

  function viewTitle(view) {
    if (view.mode === "days") return MONTH_NAMES[view.month] + " " + view.year;
    if (view.mode === "months") return String(view.year);
    const start = yearPageStart(view.year);
    return start + " \u2013 " + (start + PAGE_YEARS - 1);
  }

  function yearPage(year) {
    const start = yearPageStart(year);
    return Array.from({ length: PAGE_YEARS }, (_, i) => start + i);
  }

  // ---- calculator ----------------------------------------------------------------------------

  const OPERATORS = { "+": "+", "-": "-", "\u2212": "-", "*": "*", "\u00d7": "*", "/": "/", "\u00f7": "/" };
  const BINDING = { "+": 1, "-": 1, "*": 2, "/": 2 };

  // Numbers (a leading minus allowed where a number starts), postfix "%" on a number, and the
  // four operators; anything else, or anything in the wrong place, makes no result.
  function tokenize(expression) {
    const text = String(expression == null ? "" : expression).replace(/\s+/g, "");
    const tokens = [];
    let i = 0;
    let wantNumber = true;
    while (i < text.length) {
      if (wantNumber) {
        const match = /^[-\u2212]?(\d+\.?\d*|\.\d+)/.exec(text.slice(i));
        if (!match) return null;
        let value = Number(match[0].replace("\u2212", "-"));
        i += match[0].length;
        while (text[i] === "%") { value /= 100; i++; }
        if (!Number.isFinite(value)) return null;
        tokens.push(value);
        wantNumber = false;
      } else {
        const op = OPERATORS[text[i]];
        if (!op) return null;
        tokens.push(op);
        i++;
        wantNumber = true;
      }
    }
    return tokens.length && !wantNumber ? tokens : null;
  }

  function apply(left, op, right) {
    if (op === "+") return left + right;
    if (op === "-") return left - right;
    if (op === "*") return left * right;
    return right === 0 ? NaN : left / right;
  }

  function round2(n) {
    const r = Math.round((Math.abs(n) + Number.EPSILON) * 100) / 100;
    return n < 0 ? -r : r;
  }

  // × and ÷ bind tighter than + and −; the answer is rounded to 2 decimals. A division by zero
  // or an incomplete expression has no result (null).
  function evaluate(expression) {
    const tokens = tokenize(expression);
    if (!tokens) return null;
    const values = [tokens[0]];
    const ops = [];
    for (let i = 1; i < tokens.length; i += 2) {
      const op = tokens[i];
      while (ops.length && BINDING[ops[ops.length - 1]] >= BINDING[op]) {
        const right = values.pop();
        values.push(apply(values.pop(), ops.pop(), right));
      }
      ops.push(op);
      values.push(tokens[i + 1]);
    }
    while (ops.length) {
      const right = values.pop();
      values.push(apply(values.pop(), ops.pop(), right));
    }
    const result = values[0];
    return Number.isFinite(result) ? round2(result) + 0 : null;
  }

  // The pad writes its own minus sign, so a negative result can be carried on with.
  function formatResult(n) {
    return n < 0 ? "\u2212" + String(-n) : String(n);
  }

  const api = {
    filterOptions: filterOptions,
    MONTH_NAMES: MONTH_NAMES,
    MONTH_SHORT: MONTH_SHORT,
    WEEKDAYS: WEEKDAYS,
    formatDate: formatDate,
    parseDate: parseDate,
    todayText: todayText,
    monthGrid: monthGrid,
    yearPageStart: yearPageStart,
    yearPage: yearPage,
    pageView: pageView,
    viewTitle: viewTitle,
    evaluate: evaluate,
    formatResult: formatResult,
  };
  root.ZelnarWidgetModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
