"use strict";
// The pure parts of the shared form widgets (web/js/form-widgets-model.js): the receiving
// calculator's arithmetic and the date picker's calendar pages. The widgets on a page are
// driven in tests/web/create-grn.test.js.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const W = require("../../web/js/form-widgets-model.js");

describe("calculator", () => {
  it("evaluates what the pad can type, with postfix % and × ÷ before + −", () => {
    const cases = [
      ["2500×20%", 500],
      ["12000÷24", 500],
      ["1+2×3", 7],
      ["10−4÷2", 8],
      ["2×3+4×5", 26],
      ["100−20%", 99.8],
      ["10÷3", 3.33],
      ["2÷3", 0.67],
      ["0.1+0.2", 0.3],
      ["1.005×1", 1.01],
      ["−5+2", -3],
      ["5×−2", -10],
      ["7", 7],
      ["5000%%", 0.5],
      [".5+.5", 1],
      ["8−3−2", 3],
      ["100÷10÷5", 2],
      ["3*4/2-1", 5],
    ];
    for (const [expression, expected] of cases) {
      assert.equal(W.evaluate(expression), expected, expression);
    }
  });

  it("has no result for a division by zero or an incomplete expression", () => {
    for (const expression of ["5÷0", "0÷0", "1+2÷(0)", "5+", "×5", "", "5..2", "%", "5+%", "3××2", "1.2.3", "abc"]) {
      assert.equal(W.evaluate(expression), null, expression);
    }
  });

  it("shows a negative result with the pad's own minus, so it can be carried on with", () => {
    assert.equal(W.formatResult(-3.5), "\u22123.5");
    assert.equal(W.evaluate(W.formatResult(W.evaluate("2−5")) + "×2"), -6);
    assert.equal(W.formatResult(W.evaluate("0×−1")), "0");
  });
});

describe("calendar", () => {
  it("lays out six weeks from Sunday with the month's days marked", () => {
    // December 2026 starts on a Tuesday; February 2026 starts on a Sunday.
    const dec = W.monthGrid(2026, 11);
    assert.equal(dec.length, 6);
    assert.deepEqual(dec[0].map((d) => d.date).slice(0, 3), ["2026-11-29", "2026-11-30", "2026-12-01"]);
    assert.deepEqual(dec[0].map((d) => d.inMonth).slice(0, 3), [false, false, true]);
    assert.equal(dec[4][4].date, "2026-12-31");
    assert.equal(dec.flat().filter((d) => d.inMonth).length, 31);
    const feb = W.monthGrid(2026, 1);
    assert.equal(feb[0][0].date, "2026-02-01");
    assert.equal(feb.flat().filter((d) => d.inMonth).length, 28);
    for (const week of feb) assert.equal(new Date(week[0].date + "T12:00:00").getDay(), 0);
    assert.equal(W.monthGrid(2028, 1).flat().filter((d) => d.inMonth).length, 29);
  });

  it("pages by a month, a year or twelve years after the mode", () => {
    const cases = [
      [{ mode: "days", year: 2026, month: 11 }, 1, { mode: "days", year: 2027, month: 0 }],
      [{ mode: "days", year: 2026, month: 0 }, -1, { mode: "days", year: 2025, month: 11 }],
      [{ mode: "months", year: 2026, month: 3 }, 1, { mode: "months", year: 2027, month: 3 }],
      [{ mode: "years", year: 2026, month: 3 }, -1, { mode: "years", year: 2014, month: 3 }],
    ];
    for (const [view, step, expected] of cases) assert.deepEqual(W.pageView(view, step), expected);
  });

  it("starts a page of years at a multiple of 12 and titles each mode", () => {
    assert.deepEqual([2026, 2016, 2027, 2028, 0, -1].map(W.yearPageStart), [2016, 2016, 2016, 2028, 0, -12]);
    assert.deepEqual(W.yearPage(2030), [2028, 2029, 2030, 2031, 2032, 2033, 2034, 2035, 2036, 2037, 2038, 2039]);
    assert.equal(W.viewTitle({ mode: "days", year: 2026, month: 11 }), "December 2026");
    assert.equal(W.viewTitle({ mode: "months", year: 2026, month: 11 }), "2026");
    assert.equal(W.viewTitle({ mode: "years", year: 2026, month: 11 }), "2016 \u2013 2027");
  });

  it("reads only real days and writes today in local time", () => {
    assert.deepEqual(W.parseDate("2028-02-29"), { year: 2028, month: 1, day: 29 });
    for (const bad of ["2026-02-29", "2026-13-01", "2026-1-5", "16/12/2026", "", null]) {
      assert.equal(W.parseDate(bad), null, String(bad));
    }
    assert.equal(W.todayText(new Date(2026, 0, 5, 0, 30)), "2026-01-05");
    assert.equal(W.formatDate(2026, 0, 5), "2026-01-05");
  });
});

describe("dropdown rows", () => {
  it("keeps the placeholder with no term and hands typed terms to the ranking", () => {
    const options = [{ value: "", label: "Select" }, { value: "b", label: "Bottle" }, { value: "x", label: "Box" }];
    const seen = [];
    const rank = (list, term) => { seen.push([list.map((o) => o.value), term]); return list.slice().reverse(); };
    assert.deepEqual(W.filterOptions(options, "  ", rank), options);
    assert.deepEqual(W.filterOptions(options, " bo", rank).map((o) => o.value), ["x", "b"]);
    assert.deepEqual(seen, [[["b", "x"], "bo"]]);
  });
});
