"use strict";
// The dashboard reads only the counter sales of the days it can show. Run in node on the model
// itself: for every period, in a time zone east and one west of UTC, a sale at the first or the
// last instant the chart or either window covers must pass the backend's filter (the UTC text
// of "sold_at" between date_from and the end of date_to).
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/dashboard-model.js");

// What the backend keeps of a sale stamped at instant t for the query q.
function backendKeeps(q, t) {
  const soldAt = new Date(t).toISOString().replace(/\.\d+Z$/, "Z");
  return soldAt >= q.date_from && soldAt <= q.date_to + "T23:59:59Z";
}

const PERIODS = [
  ["day"], ["week"], ["month"], ["year"],
  ["custom", { from: "2026-12-01", to: "2026-12-03" }],
  ["custom", { from: "2026-08-01", to: "2026-11-08" }], // monthly buckets past the to-date
];

for (const zone of ["Africa/Dar_es_Salaam", "America/Lima"]) {
  describe(`counter sales query in ${zone}`, () => {
    it("covers every instant the chart and both windows draw, whatever the hour", () => {
      const saved = process.env.TZ;
      process.env.TZ = zone;
      try {
        // Late evening and just after midnight: the UTC day differs from the local one.
        for (const clock of ["2026-12-15T22:30", "2026-12-16T00:20", "2026-12-15T12:00"]) {
          const now = new Date(clock);
          for (const [period, custom] of PERIODS) {
            const win = M.periodWindow(period, now, custom);
            const q = M.salesQuery(win, now);
            const { list } = M.buckets(win, now);
            const edges = [win.start.getTime(), win.end.getTime() - 1, list[0].start.getTime(),
              list[list.length - 1].end.getTime() - 1];
            if (win.prevStart) edges.push(win.prevStart.getTime());
            for (const t of edges) {
              assert.ok(backendKeeps(q, t),
                `${period} at ${clock}: ${new Date(t).toISOString()} outside ${q.date_from}..${q.date_to}`);
            }
            // Far less than everything: a week reads days, not the year before it.
            const days = (Date.parse(q.date_to) - Date.parse(q.date_from)) / 86400000;
            assert.ok(days <= (period === "year" ? 2 * 366 + 3 : 400), `${period}: ${days} days read`);
          }
        }
      } finally {
        if (saved === undefined) delete process.env.TZ;
        else process.env.TZ = saved;
      }
    });
  });
}

describe("counter sales query for all time", () => {
  it("reads every sale", () => {
    const now = new Date("2026-12-15T12:00");
    assert.deepEqual(M.salesQuery(M.periodWindow("alltime", now), now), {});
  });
});
