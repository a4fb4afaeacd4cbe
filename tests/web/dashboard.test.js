"use strict";
// The dashboard against the development backend: the key figures and their change figures
// (none when the previous window is 0), what a member without financial reports sees, the
// period picker with its calendar, the chart figure switch, the frame's reads waiting for the
// figures, and in the desktop shell the snapshot saved online and shown offline with the notice.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

let backend;
let browser;
let page;
const sessions = {};

before(async () => {
  backend = await startBackend();
  for (const role of ["owner", "cashier"]) sessions[role] = await backend.signIn(role);
  browser = await launchBrowser({ serviceWorkers: "block", timezoneId: "Africa/Dar_es_Salaam" });
  page = await browser.open(backend.origin, "welcome.html");
});

after(async () => {
  await browser.close();
  await backend.stop();
});

const url = (rel) => `${backend.origin}/${rel}`;

async function openDashboard(role, { onPage } = {}) {
  const p = onPage || page;
  await p.goto(url("welcome.html"));
  await p.evaluate(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  await seedSession(p, sessions[role]);
  await p.goto(url("index.html"));
  await waitReady(p);
  return p;
}

// The dashboard reads every order, sale and invoice of the pharmacy; on a busy test machine
// that can take a while.
async function waitReady(p = page) {
  await p.waitForFunction(() => document.body.dataset.dashboard === "ready", null, { timeout: 180000 });
}

// Starts a fresh load and waits for it, after a change made by the caller.
async function reloadAfter(action) {
  await page.evaluate(() => delete document.body.dataset.dashboard);
  await action();
  await waitReady();
}

const tileChange = (key) =>
  page.textContent(`.kpi[data-kpi="${key}"] .kpi-change`).then((t) => t.trim());

describe("key figures", () => {
  it("compares with the previous window, and shows no change figure when it was 0", async () => {
    const reports = [];
    const listen = (req) => {
      // The API client's cache warm-up reads a month report of its own; only the page's count.
      const u = new URL(req.url());
      if (u.pathname.endsWith("/reports/dashboard") && u.searchParams.get("period") === "custom") reports.push(u);
    };
    page.on("request", listen);
    await openDashboard("owner");
    page.off("request", listen);
    assert.equal(reports.length, 2, "one read for the window, one for the previous window");

    // What the tiles must say, from the backend's own answers to the same two reads.
    const s = sessions.owner;
    const [cur, prev] = await Promise.all(reports.map((u) =>
      backend.api("GET", u.pathname.replace("/api/v1", "") + u.search, undefined, s.access_token)));
    const rows = [
      ["revenue", cur.body.sales.revenue, prev.body.sales.revenue],
      ["orders", cur.body.sales.order_count, prev.body.sales.order_count],
      ["credits", cur.body.credits.issued, prev.body.credits.issued],
      ["customers", cur.body.sales.customer_count, prev.body.sales.customer_count],
    ];
    assert.ok(rows.some(([, , before]) => before > 0), "the demo data has a previous week");
    for (const [key, now, before] of rows) {
      const pct = before ? Math.round(((now - before) / before) * 100) : null;
      const expected = pct === null ? "" : `${pct >= 0 ? "+" : ""}${pct}%`;
      assert.equal(await tileChange(key), expected, key);
    }

    // The previous window answered with zeros: no tile shows a change figure.
    const previousFrom = reports[1].searchParams.get("date_from");
    await page.route(/\/reports\/dashboard\?/, (route) => {
      if (new URL(route.request().url()).searchParams.get("date_from") !== previousFrom) {
        return route.continue();
      }
      return route.fulfill({
        contentType: "application/json",
        body: JSON.stringify({ sales: { revenue: 0, order_count: 0, customer_count: 0 }, credits: { issued: 0 } }),
      });
    });
    await reloadAfter(() => page.reload());
    await page.unroute(/\/reports\/dashboard\?/);
    for (const [key] of rows) assert.equal(await tileChange(key), "", key);
    assert.equal(await page.textContent('.kpi[data-kpi="revenue"] .kpi-value'),
      await page.evaluate((v) => Zelnar.fmtMoney(v), cur.body.sales.revenue));
  });
});

describe("reads of the frame", () => {
  it("wait for the ready mark, and the figures' sales read asks only for the fields it counts", async () => {
    await openDashboard("owner");
    // Badges, bell, switcher and the user's refresh: all read, none before the figures are drawn.
    const frameReads = [/\/quobin\/inbox$/, /\/rx-requests$/, /\/chat\/threads$/, /\/disputes$/,
      /^\/notifications\/pharmacy\//, /^\/pharmacies\/mine$/, /^\/users\/me$/];
    await page.waitForFunction((sources) => {
      const paths = performance.getEntriesByType("resource")
        .map((r) => new URL(r.name).pathname.replace(/^\/api\/v1/, ""));
      return sources.every((source) => paths.some((p) => new RegExp(source).test(p)));
    }, frameReads.map((re) => re.source));
    const seen = await page.evaluate(() => {
      const ready = performance.getEntriesByName("page-ready")[0].startTime;
      return performance.getEntriesByType("resource").filter((r) => r.name.includes("/api/v1/"))
        .map((r) => {
          const u = new URL(r.name);
          return { path: u.pathname.replace(/^\/api\/v1/, ""), query: u.search, afterReady: r.startTime >= ready,
            // The widgets stop waiting for a mark 1,500 ms in, for pages that set none; on a busy
            // machine the dashboard's mark can come later than that.
            afterFallback: r.startTime >= 1500 };
        });
    });
    for (const re of frameReads) {
      const reads = seen.filter((r) => re.test(r.path));
      assert.ok(reads.length > 0, `no read of ${re}`);
      assert.ok(reads.every((r) => r.afterReady || r.afterFallback), `${re} read before the ready mark`);
    }
    // The figures' own read comes before the mark; the cache warm-up after it copies the whole
    // list for offline use and is not the figures' read.
    const sales = seen.filter((r) => /\/pos\/sales$/.test(r.path) && !r.afterReady);
    assert.ok(sales.length > 0 && sales.every((r) =>
      new URLSearchParams(r.query).get("fields") === "id,sold_at,total"));
  });
});

describe("permission hiding", () => {
  it("hides money figures and best sellers from a member without financial reports", async () => {
    for (const role of ["owner", "cashier"]) {
      const s = sessions[role];
      const me = (await backend.api("GET", `/pharmacies/${s.pharmacyId}/me`, undefined, s.access_token)).body;
      const financial = me.is_owner || (me.permissions || []).includes("financial_reports");
      if (role === "cashier") assert.equal(financial, false, "the demo cashier has no financial reports");
      await openDashboard(role);
      const got = await page.evaluate(() => {
        const shown = (sel) => [...document.querySelectorAll(sel)]
          .filter((n) => n.offsetWidth || n.offsetHeight)
          .map((n) => n.dataset.kpi || n.dataset.metric || n.id);
        return {
          tiles: shown(".kpi"),
          metrics: shown("#metric-tabs [data-metric]"),
          cards: shown(".card[id]"),
        };
      });
      const money = (list, keys) => (financial ? list : list.filter((k) => !keys.includes(k)));
      assert.deepEqual(got.tiles, money(["revenue", "orders", "credits", "customers"], ["revenue", "credits"]), role);
      assert.deepEqual(got.metrics, money(["orders", "revenue", "credits", "customers"], ["revenue", "credits"]), role);
      assert.deepEqual(got.cards,
        money(["chart-card", "dial-card", "ring-card", "satisfaction-card"], ["ring-card"]), role);
    }
  });
});

describe("period picker and chart", () => {
  it("reloads for a chosen period and for a custom range picked on the calendar", async () => {
    await openDashboard("owner");
    await reloadAfter(async () => {
      await page.click("#period-pill");
      await page.click('#period-options [data-period="day"]');
    });
    assert.equal(await page.textContent("#period-pill-label"), "Day");
    assert.equal(await page.textContent("#compare-line"), "Compare to yesterday");
    assert.equal(await page.locator(".bar-col").count(), 8);

    // Apply with a date missing only names the pill; nothing is reloaded.
    await page.click("#period-pill");
    await page.click('#period-options [data-period="custom"]');
    await page.click(".cal-day >> text=/^1$/");
    await page.click("#range-apply");
    assert.equal(await page.textContent("#period-pill-label"), "Custom range");
    assert.equal(await page.textContent("#compare-line"), "Compare to yesterday");
    assert.equal(await page.isVisible("#period-pop"), false);

    // Custom range: the 1st to the 3rd of the month on show.
    await page.click("#period-pill");
    await page.click('#period-options [data-period="custom"]');
    await page.click("#range-from");
    await page.click(".cal-day >> text=/^1$/");
    await page.click(".cal-day >> text=/^3$/");
    const fields = await page.$$eval(".range-value", (els) => els.map((e) => e.textContent));
    assert.ok(fields.every((t) => /^[A-Z]{3}-0[13]-\d\d$/.test(t)), fields.join(", "));
    await reloadAfter(() => page.click("#range-apply"));
    const expected = await page.evaluate(() => {
      const m = new Date().toLocaleDateString("en-US", { month: "short" }); // the month on show
      return `${m} 1 - ${m} 3`;
    });
    assert.equal(await page.textContent("#period-pill-label"), expected);
    assert.equal(await page.textContent("#compare-line"), "Compare to previous period");
    assert.equal(await page.locator(".bar-col").count(), 3);
  });

  it("steps the calendar out to months and years and back in", async () => {
    await openDashboard("owner");
    await page.click("#period-pill");
    await page.click('#period-options [data-period="custom"]');
    const view = () => page.evaluate(() => ({
      grid: document.getElementById("cal-grid").className,
      cells: document.querySelectorAll("#cal-grid .cal-cell").length,
      title: document.getElementById("cal-title").textContent,
    }));
    await page.click("#cal-title");
    const months = await view();
    assert.equal(months.grid, "cal-grid cal-months");
    assert.equal(months.cells, 12);
    await page.click("#cal-title");
    const years = await view();
    const first = Number(years.title.split(" ")[0]);
    assert.equal(years.cells, 12);
    assert.equal(first % 12, 0);
    await page.click("#cal-prev");
    assert.equal(Number((await view()).title.split(" ")[0]), first - 12);
    await page.click(`#cal-grid .cal-cell >> text=${first - 12}`);
    assert.equal((await view()).title, String(first - 12));
    await page.click("#cal-grid .cal-cell >> text=Mar");
    const days = await view();
    assert.equal(days.grid, "cal-grid cal-days");
    assert.equal(days.title, `March ${first - 12}`);
  });

  it("switches the chart figure without reading anything again", async () => {
    await openDashboard("owner");
    const reads = [];
    const listen = (req) => {
      if (req.url().includes("/api/v1/")) reads.push(req.url());
    };
    page.on("request", listen);
    const rows = [
      ["revenue", "Revenue Over Time", ["Avg. Revenue / Period", "Best Period"]],
      ["credits", "Credit Issued Over Time", ["Avg. Credit Issued", "Peak Period"]],
      ["customers", "Customers Over Time", ["Avg. Customers / Period", "Peak Period"]],
      ["orders", "Average Orders Created", ["Avg. Order Placed", "Avg. Order Fulfilled"]],
    ];
    for (const [metric, title, stats] of rows) {
      await page.click(`#metric-tabs [data-metric="${metric}"]`);
      assert.equal(await page.textContent("#chart-title"), title);
      assert.deepEqual(await page.$$eval(".chart-stat-label", (els) => els.map((e) => e.textContent)), stats);
    }
    page.off("request", listen);
    const dashboardReads = /\/reports\/|\/reviews|\/pos\/sales|\/wholesale\/invoices/;
    assert.deepEqual(reads.filter((u) => dashboardReads.test(u)), []);
  });
});

describe("desktop snapshot", () => {
  // Stands in for the desktop mirror module: records what the page saves and answers a
  // snapshot saved two hours ago.
  const SNAPSHOT = {
    kpis: { sales: { revenue: 123456, order_count: 12, customer_count: 7 }, credits: { issued: 5000 } },
    topProducts: [{ medicine_name: "Saved Medicine 10mg", revenue: 900 }, { medicine_name: "Other", revenue: 100 }],
    ordersByStatus: [
      { key: "delivered", label: "Delivered", count: 4 }, { key: "pending", label: "Pending", count: 1 },
      { key: "processing", label: "Processing", count: 0 }, { key: "pos", label: "In-Store (POS)", count: 5 },
      { key: "cancelled", label: "Cancelled", count: 0 },
    ],
    satisfaction: { count: 3, positive: 2, neutral: 1, negative: 0, positivePct: 67, neutralPct: 33, negativePct: 0 },
  };

  async function desktopPage() {
    const p = await browser.newPage();
    await p.addInitScript((snap) => {
      const cachedAt = new Date(Date.now() - 2 * 3600 * 1000).toISOString().replace(/\.\d+Z$/, "Z");
      window.__saved = [];
      window.ZelnarDesktopDB = {
        isDesktop: true,
        getDashboardSnapshot: async () => ({ ...snap, cachedAt }),
        saveDashboardSnapshot: async (id, section) => { window.__saved.push([id, section]); },
        getProfilePhotoDataUrl: async () => null,
        saveProfilePhotoFromUrl: async () => {},
      };
    }, SNAPSHOT);
    return p;
  }

  it("saves every section online and draws them from the snapshot with the notice offline", async () => {
    const p = await desktopPage();
    try {
      await openDashboard("owner", { onPage: p });
      const saved = await p.evaluate(() => window.__saved);
      const sections = saved.flatMap(([, section]) => Object.keys(section)).sort();
      assert.deepEqual(sections, ["kpis", "ordersByStatus", "satisfaction", "topProducts"]);
      assert.ok(saved.every(([id]) => id === sessions.owner.pharmacyId));
      assert.equal(await p.isVisible("#offline-notice"), false);

      await p.route(/\/api\/v1\//, (route) => route.abort("internetdisconnected"));
      await p.evaluate(() => delete document.body.dataset.dashboard);
      await p.reload();
      await waitReady(p);
      const notice = await p.textContent("#offline-notice-text");
      assert.equal(notice, "Offline — showing data saved on this computer from 2h ago");
      assert.equal(await p.textContent('.kpi[data-kpi="revenue"] .kpi-value'), "TZS 123,456");
      assert.equal(await p.textContent('.kpi[data-kpi="orders"] .kpi-value'), "12");
      assert.equal(await p.textContent('.kpi[data-kpi="revenue"] .kpi-change'), "");
      assert.equal(await p.textContent(".dial-total"), "10");
      assert.equal(await p.textContent(".ring-total"), "TZS 1,000");
      assert.equal(await p.textContent("#satisfaction-count"), "3 Customers");
    } finally {
      await p.close();
    }
  });

  it("never asks for a snapshot in a browser", async () => {
    await openDashboard("owner");
    assert.equal(await page.evaluate(() => typeof window.ZelnarDesktopDB), "undefined");
    await page.route(/\/api\/v1\//, (route) => route.abort("internetdisconnected"));
    await reloadAfter(() => page.reload());
    await page.unroute(/\/api\/v1\//);
    assert.equal(await page.isVisible("#offline-notice"), false);
    assert.equal(await page.textContent('.kpi[data-kpi="revenue"] .kpi-value'), "—");
  });
});
