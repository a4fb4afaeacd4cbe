"use strict";
// The dashboard's arithmetic (window.DashboardModel of index.html), run in the page itself in
// Chromium with the clock of Dar es Salaam: period windows, chart buckets, the figures drawn
// from the lists, the orders dial and the satisfaction split. Every backend read of the page is
// answered with an empty value, since only the pure functions are under test here.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { serveWeb } = require("../support/backend.js");
const { launchBrowser } = require("../support/browser.js");

let server;
let browser;
let page;

before(async () => {
  server = await serveWeb((req, res, body, url) => {
    if (!url.pathname.startsWith("/api/v1/")) return false;
    const answers = {
      "/api/v1/pharmacies/mine": [{ id: "p1", name: "Test Pharmacy" }],
      "/api/v1/pharmacies/p1/reports/top-products": { products: [] },
    };
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify(answers[url.pathname] || []));
    return true;
  });
  browser = await launchBrowser({ serviceWorkers: "block", timezoneId: "Africa/Dar_es_Salaam" });
  page = await browser.open(server.origin, "welcome.html");
  await page.evaluate(() => localStorage.setItem("zelnar_access_token", "token"));
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => document.body.dataset.dashboard === "ready");
});

after(async () => {
  await browser.close();
  await server.close();
});

// Runs fn(DashboardModel, arg) in the page; dates travel as local "YYYY-MM-DDTHH:MM" texts.
function inPage(fn, arg) {
  return page.evaluate(
    ([source, a]) => new Function("M", "a", `return (${source})(M, a);`)(window.DashboardModel, a),
    [fn.toString(), arg],
  );
}

const NOW = "2026-12-15T22:30"; // a late evening: UTC is still on the 15th, 19:30

describe("period windows", () => {
  it("gives each period its window and the window just before it", async () => {
    const rows = [
      ["day", null, ["2026-12-15T00:00", "2026-12-16T00:00", "2026-12-14T00:00", "2026-12-15T00:00"]],
      ["week", null, ["2026-12-08T22:30", "2026-12-15T22:30", "2026-12-01T22:30", "2026-12-08T22:30"]],
      ["month", null, ["2026-11-15T22:30", "2026-12-15T22:30", "2026-10-16T22:30", "2026-11-15T22:30"]],
      ["year", null, ["2025-12-15T22:30", "2026-12-15T22:30", "2024-12-15T22:30", "2025-12-15T22:30"]],
      ["alltime", null, ["1970-01-01T03:00", "2026-12-15T22:30", null, null]],
      // A 3-day range is compared with the 3 days before it; a single day with the day before.
      ["custom", { from: "2026-12-01", to: "2026-12-03" },
        ["2026-12-01T00:00", "2026-12-04T00:00", "2026-11-28T00:00", "2026-12-01T00:00"]],
      ["custom", { from: "2026-12-05", to: "2026-12-05" },
        ["2026-12-05T00:00", "2026-12-06T00:00", "2026-12-04T00:00", "2026-12-05T00:00"]],
    ];
    for (const [period, custom, expected] of rows) {
      const got = await inPage((M, a) => {
        const w = M.periodWindow(a.period, new Date(a.now), a.custom);
        const local = (d) => {
          if (!d) return null;
          const p = (n) => String(n).padStart(2, "0");
          return `${M.dayText(d)}T${p(d.getHours())}:${p(d.getMinutes())}`;
        };
        return [w.start, w.end, w.prevStart, w.prevEnd].map(local);
      }, { period, custom, now: NOW });
      assert.deepEqual(got, expected, `${period} ${JSON.stringify(custom)}`);
    }
  });

  it("asks the backend for the pharmacy's own calendar days, late in the evening too", async () => {
    const got = await inPage((M, a) => {
      const now = new Date(a.now);
      const day = M.periodWindow("day", now);
      const week = M.periodWindow("week", now);
      return {
        day: M.rangeQuery(day.start, day.end, false),
        yesterday: M.rangeQuery(day.prevStart, day.prevEnd, false),
        week: M.rangeQuery(week.start, week.end, false),
        allTime: M.rangeQuery(new Date(0), now, true),
      };
    }, { now: NOW });
    assert.deepEqual(got, {
      day: { period: "custom", date_from: "2026-12-15", date_to: "2026-12-15" },
      yesterday: { period: "custom", date_from: "2026-12-14", date_to: "2026-12-14" },
      week: { period: "custom", date_from: "2026-12-08", date_to: "2026-12-15" },
      allTime: { period: "custom", date_from: "2000-01-01", date_to: "2026-12-15" },
    });
  });

  it("has no change figure when the previous value is 0", async () => {
    const rows = [[[50, 0], null], [[0, 0], null], [[150, 100], 50], [[50, 100], -50], [[0, 40], -100]];
    for (const [args, expected] of rows) {
      assert.equal(await inPage((M, a) => M.pctChange(a[0], a[1]), args), expected, String(args));
    }
  });
});

describe("chart buckets", () => {
  // Each row: period, custom range, bucket count, first bucket start, first label, and the
  // hours that every bucket spans (null for calendar months).
  const rows = [
    ["day", null, 8, "2026-12-15T00:00", "12 AM", 3],
    ["week", null, 7, "2026-12-08T22:30", "Dec 9", 24],
    ["month", null, 5, "2026-11-15T22:30", "Nov 15", 7 * 24],
    ["year", null, 12, "2025-12-01T00:00", "Dec", null],
    ["alltime", null, 12, "2026-01-01T00:00", "Jan", null],
    ["custom", { from: "2026-12-01", to: "2026-12-03" }, 3, "2026-12-01T00:00", "Dec 1", 24],
    ["custom", { from: "2026-12-01", to: "2026-12-10" }, 10, "2026-12-01T00:00", "Dec 1", 24],
    ["custom", { from: "2026-11-30", to: "2026-12-10" }, 2, "2026-11-30T00:00", "Nov 30", 7 * 24],
    ["custom", { from: "2026-10-02", to: "2026-12-10" }, 10, "2026-10-02T00:00", "Oct 2", 7 * 24],
    ["custom", { from: "2026-08-20", to: "2026-11-27" }, 4, "2026-08-20T00:00", "Sep", 30 * 24],
  ];

  it("cuts every period into contiguous buckets of the right count and size", async () => {
    for (const [period, custom, count, firstStart, firstLabel, hours] of rows) {
      const got = await inPage((M, a) => {
        const now = new Date(a.now);
        const { list } = M.buckets(M.periodWindow(a.period, now, a.custom), now);
        const p = (n) => String(n).padStart(2, "0");
        const s = list[0].start;
        return {
          count: list.length,
          firstStart: `${M.dayText(s)}T${p(s.getHours())}:${p(s.getMinutes())}`,
          firstLabel: list[0].label,
          contiguous: list.every((b, i) => i === 0 || b.start.getTime() === list[i - 1].end.getTime()),
          hours: [...new Set(list.map((b) => (b.end - b.start) / 3600000))],
        };
      }, { period, custom, now: NOW });
      const name = `${period} ${JSON.stringify(custom)}`;
      assert.equal(got.count, count, `${name}: count`);
      assert.equal(got.firstStart, firstStart, `${name}: first start`);
      assert.equal(got.firstLabel, firstLabel, `${name}: first label`);
      assert.ok(got.contiguous, `${name}: contiguous`);
      if (hours !== null) assert.deepEqual(got.hours, [hours], `${name}: bucket size`);
    }
  });

  it("highlights the bucket holding now, else the last", async () => {
    const got = await inPage((M, a) => {
      const now = new Date(a.now);
      const pick = (period, custom) => M.buckets(M.periodWindow(period, now, custom), now).highlight;
      return {
        day: pick("day"),
        week: pick("week"),
        past: pick("custom", { from: "2026-11-01", to: "2026-11-05" }),
        alltime: pick("alltime"),
      };
    }, { now: NOW });
    // 22:30 is in the eighth 3-hour bucket; a past range has no bucket holding now.
    assert.deepEqual(got, { day: 7, week: 6, past: 4, alltime: 11 });
  });

  it("names the week's highlighted bar after today, late in the evening as just after midnight", async () => {
    for (const [now, today] of [[NOW, "Dec 15"], ["2026-12-16T00:20", "Dec 16"]]) {
      const label = await inPage((M, a) => {
        const at = new Date(a.now);
        const { list, highlight } = M.buckets(M.periodWindow("week", at), at);
        return list[highlight].label;
      }, { now });
      assert.equal(label, today, now);
    }
  });
});

describe("chart figures", () => {
  const DATA = {
    orders: [
      // created in the first day bucket, delivered in the second
      { status: "delivered", total: 1000, customer_id: "c1", created_at: "2026-12-08T20:00:00Z", delivered_at: "2026-12-09T20:00:00Z" },
      { status: "preparing", total: 500, customer_id: "c1", created_at: "2026-12-09T20:00:00Z" },
      { status: "awaiting_payment", total: 9000, customer_id: "c2", created_at: "2026-12-09T21:00:00Z" },
      { status: "cancelled", total: 7000, customer_id: "c3", created_at: "2026-12-10T20:00:00Z" },
      // the previous week
      { status: "delivered", total: 2000, customer_id: "c4", created_at: "2026-12-03T20:00:00Z", delivered_at: "2026-12-04T20:00:00Z" },
    ],
    sales: [{ total: 300, sold_at: "2026-12-12T09:00:00Z" }],
    invoices: [
      { amount: 4000, issued_at: "2026-12-11T09:00:00Z", payments: [
        { amount: 1500, method: "cash", paid_at: "2026-12-11T10:00:00Z" },
        { amount: 2500, method: "credit", paid_at: "2026-12-11T11:00:00Z" },
      ] },
      // raised from an order: its payment is already in the order's total
      { amount: 800, issued_at: "2026-12-11T09:00:00Z", order_id: "o9", payments: [
        { amount: 800, method: "cash", paid_at: "2026-12-11T12:00:00Z" },
      ] },
    ],
  };

  it("counts each figure per bucket, over the window and over the previous window", async () => {
    const got = await inPage((M, a) => {
      const now = new Date(a.now);
      const win = M.periodWindow("week", now);
      const { list } = M.buckets(win, now);
      const out = {};
      for (const metric of ["orders", "revenue", "credits", "customers"]) {
        const s = M.metricSeries(metric, list, win, a.data);
        out[metric] = { values: s.values, total: s.total, previous: s.previous, placed: s.placed, fulfilled: s.fulfilled };
      }
      return out;
    }, { now: NOW, data: DATA });
    assert.deepEqual(got.orders.placed, [1, 2, 1, 0, 0, 0, 0]);
    assert.deepEqual(got.orders.fulfilled, [0, 1, 0, 0, 0, 0, 0]);
    assert.equal(got.orders.total, 4);
    assert.equal(got.orders.previous, 1);
    // delivered 1000 + preparing 500 + counter sale 300 + the cash payment 1500
    assert.deepEqual(got.revenue.values, [1000, 500, 1500, 300, 0, 0, 0]);
    assert.deepEqual([got.revenue.total, got.revenue.previous], [3300, 2000]);
    assert.deepEqual([got.credits.total, got.credits.previous], [4800, 0]);
    assert.deepEqual(got.customers.values, [1, 1, 0, 0, 0, 0, 0]);
    assert.deepEqual([got.customers.total, got.customers.previous], [1, 1]);
  });

  it("draws the axis up to 1.15 times the largest value, never below 10", async () => {
    const got = await inPage((M) => [M.axisLines([0, 0]), M.axisLines([200, 40])]);
    assert.deepEqual(got[0].map((v) => +v.toFixed(4)), [0, 2.875, 5.75, 8.625, 11.5]);
    assert.deepEqual(got[1].map((v) => +v.toFixed(4)), [0, 57.5, 115, 172.5, 230]);
  });
});

describe("orders dial and satisfaction", () => {
  it("groups the window's orders by status and colours the 24 ticks by share", async () => {
    const got = await inPage((M, a) => {
      const now = new Date(a.now);
      const segments = M.ordersByStatus({ orders: a.orders, sales: a.sales }, M.periodWindow("week", now));
      return {
        counts: segments.map((s) => [s.key, s.count]),
        ticks: M.dialTicks(segments),
        empty: M.dialTicks(M.ordersByStatus({ orders: [], sales: [] }, M.periodWindow("week", now))),
      };
    }, {
      now: NOW,
      orders: [
        { status: "delivered", created_at: "2026-12-10T08:00:00Z" },
        { status: "prescription_rejected", created_at: "2026-12-10T08:00:00Z" },
        { status: "delivered", created_at: "2026-11-01T08:00:00Z" },
      ],
      sales: [],
    });
    assert.deepEqual(got.counts, [["delivered", 1], ["pending", 0], ["processing", 0], ["pos", 0], ["cancelled", 1]]);
    assert.deepEqual(got.ticks, [...Array(12).fill(0), ...Array(12).fill(4)]);
    assert.deepEqual(got.empty, Array(24).fill(-1));
  });

  it("splits reviews into positive, neutral and negative shares", async () => {
    const got = await inPage((M) => [
      M.satisfaction([{ rating: 5 }, { rating: 4 }, { rating: 3 }, { rating: 2 }, { rating: 1 }, { rating: 4 }, { rating: 5 }, { rating: 5 }]),
      M.satisfaction([]),
    ]);
    assert.deepEqual(got[0], { count: 8, positive: 5, neutral: 1, negative: 2, positivePct: 63, neutralPct: 13, negativePct: 25 });
    assert.deepEqual(got[1], { count: 0, positive: 0, neutral: 0, negative: 0, positivePct: 0, neutralPct: 0, negativePct: 0 });
  });
});
