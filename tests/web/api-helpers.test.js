"use strict";
// The API client's pure parts, run in Chromium on a blank page of our own origin: formatting
// helpers, pack types, permission tests and the navigation filter, busy buttons, and how a
// request is put together and how refusals read (against a small stub that records requests).
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { serveScripted } = require("../support/backend.js");
const { launchBrowser } = require("../support/browser.js");

const BLANK = `<!doctype html><html><head><meta charset="utf-8">
<script src="js/deployment.js"></script><script src="js/api.js"></script></head>
<body></body></html>`;

let api;
let browser;
let page;

before(async () => {
  api = await serveScripted();
  api.page("/blank.html", BLANK);
  browser = await launchBrowser({ serviceWorkers: "block", timezoneId: "Africa/Dar_es_Salaam" });
  page = await browser.open(api.origin, "blank.html");
});

after(async () => {
  await browser.close();
  await api.close();
});

// Calls Zelnar[name](...args) in the page for each row and compares with the expected value.
async function checkTable(name, rows) {
  for (const [args, expected] of rows) {
    const got = await page.evaluate(([n, a]) => window.Zelnar[n](...a), [name, args]);
    assert.deepEqual(got, expected, `${name}(${JSON.stringify(args)})`);
  }
}

describe("formatting helpers", () => {
  it("formats money, dates and times", async () => {
    await checkTable("fmtMoney", [
      [[12500], "TZS 12,500"], [[undefined], "TZS 0"], [["abc"], "TZS 0"],
      [[1234567.6], "TZS 1,234,568"], [[999], "TZS 999"], [["2500.4"], "TZS 2,500"],
    ]);
    // Dar es Salaam is UTC+3: late UTC evenings fall on the next local day.
    await checkTable("fmtDate", [
      [["2025-03-04T12:00:00Z"], "Mar 4, 2025"], [["2025-03-04T22:30:00Z"], "Mar 5, 2025"],
      [[""], "\u2014"], [[null], "\u2014"],
    ]);
    await checkTable("fmtDateTime", [
      [["2025-03-04T12:07:00Z"], "Mar 4, 3:07 PM"], [["2025-03-04T21:05:00Z"], "Mar 5, 12:05 AM"],
      [["2025-12-31T08:59:00Z"], "Dec 31, 11:59 AM"], [[""], "\u2014"],
    ]);
  });

  it("counts time ago in whole units, falling back to the date after a week", async () => {
    const rows = [
      [30e3, "Just now"], [59 * 60e3 + 30e3, "59m ago"], [60 * 60e3, "1h ago"],
      [23 * 3600e3 + 59 * 60e3, "23h ago"], [6 * 86400e3 + 23 * 3600e3, "6d ago"],
    ];
    for (const [ago, expected] of rows) {
      const got = await page.evaluate((ms) =>
        Zelnar.timeAgo(new Date(Date.now() - ms).toISOString()), ago);
      assert.equal(got, expected, `${ago} ms ago`);
    }
    const week = await page.evaluate(() => {
      const iso = new Date(Date.now() - 7 * 86400e3).toISOString();
      return [Zelnar.timeAgo(iso), Zelnar.fmtDate(iso)];
    });
    assert.equal(week[0], week[1]);
    assert.match(week[0], /^[A-Z][a-z]{2} \d{1,2}, \d{4}$/);
    await checkTable("timeAgo", [[[""], "\u2014"]]);
  });

  it("makes initials and escapes markup", async () => {
    await checkTable("initials", [
      [[""], "?"], [[null], "?"], [["amina"], "A"], [["Amina Juma Said"], "AS"],
      [["  john   doe "], "JD"],
    ]);
    await checkTable("escapeHtml", [
      [[`<a href="x">Tom's & co</a>`], "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; co&lt;/a&gt;"],
      [[null], ""], [[undefined], ""], [[42], "42"],
    ]);
  });

  it("builds medicine labels and splits them for documents", async () => {
    const full = { brand_name: "Panadol", strength: "500mg", generic_name: "Paracetamol",
      dosage_form: "Tablet" };
    await checkTable("medicineLabel", [
      [[full], "Panadol 500mg \u2014 Paracetamol \u00b7 Tablet"],
      [[{ brand_name: "Panadol" }], "Panadol"],
      [[{ brand_name: "Amoxil", strength: "250mg", generic_name: "Amoxicillin" }],
        "Amoxil 250mg \u2014 Amoxicillin"],
      [[null], ""],
    ]);
    // The strength text holds "$&", which a pattern replacement would expand.
    await checkTable("medicineLabelHtml", [
      [[{ brand_name: "A<b>", strength: "5$&mg", generic_name: "5$&mg syrup" }],
        'A&lt;b&gt; <span class="med-strength">5$&amp;mg</span> \u2014 5$&amp;mg syrup'],
      [[{ brand_name: "Plain" }], "Plain"],
    ]);
    await checkTable("brandOnly", [
      [["Panadol 500mg \u2014 Paracetamol \u00b7 Tablet"], "Panadol 500mg"], [["Plain"], "Plain"],
    ]);
    await checkTable("genericOnly", [
      [["Panadol 500mg \u2014 Paracetamol \u00b7 Tablet"], "Paracetamol"], [["Plain"], ""],
    ]);
  });
});

describe("pack types", () => {
  it("abbreviates by code or name and ranks matches", async () => {
    await checkTable("packAbbr", [
      [["STRIP"], "Strip"], [[" bottle "], "Btl"], [["Ampoule"], "Amp"], [["amp"], "Amp"],
      [["Bucket"], "Bucket"], [[""], ""],
    ]);
    await checkTable("rankMatches", [
      [[[{ label: "Tablet" }, { label: "Blister" }], "bl"],
        [{ label: "Blister" }, { label: "Tablet" }]],
      [[[{ label: "Tablet" }, { label: "Blister" }], "  "],
        [{ label: "Tablet" }, { label: "Blister" }]],
      [[[{ label: "Tablet" }], "x"], []],
    ]);
  });

  it("lists every type by name after the placeholder", async () => {
    const options = await page.evaluate(() => Zelnar.packTypeOptions("Pick"));
    assert.deepEqual(options[0], { value: "", label: "Pick" });
    const names = options.slice(1).map((o) => o.value);
    assert.equal(names.length, 24);
    assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b)));
    assert.equal((await page.evaluate(() => Zelnar.packTypeOptions()))[0].label, "Select");
  });
});

describe("permissions", () => {
  const NAV = `<ul class="nav">
    <li><a href="index.html">Dashboard</a></li>
    <li><a href="pos.html">POS</a></li>
    <li class="nav-group"><button>Staff</button><ul>
      <li><a href="staff.html">Staff</a></li><li><a href="settings.html?tab=1">Settings</a></li>
    </ul></li>
    <li class="nav-group"><button>Stock</button><ul>
      <li><a href="inventory.html">Inventory</a></li><li><a href="stocktake.html">Count</a></li>
    </ul></li>
  </ul>`;

  async function visibleLinks(membership) {
    return page.evaluate(([nav, m]) => {
      if (m) localStorage.setItem("zelnar_membership", JSON.stringify(m));
      else localStorage.removeItem("zelnar_membership");
      document.body.innerHTML = nav;
      Zelnar.filterNav();
      const shown = (el) => el.offsetParent !== null;
      return {
        links: [...document.querySelectorAll("a")].filter(shown).map((a) => a.textContent),
        groups: [...document.querySelectorAll(".nav-group")].filter(shown).length,
      };
    }, [NAV, membership]);
  }

  it("hides what the caller cannot use, and whole groups left empty", async () => {
    const all = ["Dashboard", "POS", "Staff", "Settings", "Inventory", "Count"];
    const rows = [
      [null, all, 2],
      [{ pharmacy_id: "p", is_owner: true, permissions: [] }, all, 2],
      [{ pharmacy_id: "p", is_owner: false, permissions: ["pos_sales"] },
        ["Dashboard", "POS", "Inventory"], 1],
      [{ pharmacy_id: "p", is_owner: false, permissions: ["inventory_edit"] },
        ["Dashboard", "Inventory", "Count"], 1],
    ];
    for (const [membership, links, groups] of rows) {
      const got = await visibleLinks(membership);
      assert.deepEqual(got.links, links, JSON.stringify(membership));
      assert.equal(got.groups, groups, JSON.stringify(membership));
    }
  });

  it("answers can() as any-of, open before the membership is known", async () => {
    const got = await page.evaluate(() => {
      const out = [];
      localStorage.removeItem("zelnar_membership");
      out.push(Zelnar.can("rx_review"));
      localStorage.setItem("zelnar_membership", "{not json");
      out.push(Zelnar.can("rx_review"), Zelnar.getMembership());
      localStorage.setItem("zelnar_membership", JSON.stringify(
        { pharmacy_id: "p", is_owner: false, permissions: ["stocktake"] }));
      out.push(Zelnar.can("rx_review"), Zelnar.can("rx_review", "stocktake"), Zelnar.can(),
        Zelnar.isOwner());
      localStorage.setItem("zelnar_pharmacy_id", "p");
      Zelnar.setPharmacyId("p");
      out.push(Zelnar.getMembership() !== null);
      Zelnar.setPharmacyId("q");
      out.push(Zelnar.getMembership());
      return out;
    });
    assert.deepEqual(got, [true, true, null, false, true, true, false, true, null]);
  });
});

describe("busy buttons", () => {
  it("marks busy once, restores the exact markup, and resets after a back/forward restore", async () => {
    const got = await page.evaluate(() => {
      document.body.innerHTML =
        '<button id="a"><i class="ph ph-check"></i> Save</button>' +
        '<button id="b" class="dark-spinner">Pay</button>';
      const a = document.getElementById("a");
      const b = document.getElementById("b");
      const original = a.innerHTML;
      Zelnar.setButtonLoading(a, true, "Saving <now>");
      const busyText = a.textContent;
      const busyHtml = a.innerHTML;
      Zelnar.setButtonLoading(a, true, "Again");
      const unchanged = a.innerHTML === busyHtml;
      const disabled = a.disabled;
      Zelnar.setButtonLoading(a, false);
      const restored = a.innerHTML === original && !a.disabled;
      Zelnar.setButtonLoading(b, true);
      const dark = !!b.querySelector(".zelnar-spinner.dark");
      window.dispatchEvent(new PageTransitionEvent("pageshow", { persisted: true }));
      return { busyText, unchanged, disabled, restored, dark, bText: b.textContent,
        bDisabled: b.disabled };
    });
    assert.deepEqual(got, { busyText: "Saving <now>", unchanged: true, disabled: true,
      restored: true, dark: true, bText: "Pay", bDisabled: false });
  });
});

describe("request", () => {
  // Runs fn in the page with the stand-in answering every API request with answer.
  async function call(fn, answer = { status: 200, body: { ok: true } }) {
    api.reset();
    api.script([{ path: /./, answer: () => answer }]);
    const result = await page.evaluate(fn);
    return { result, requests: api.requests.slice() };
  }

  it("builds the query and headers", async () => {
    await page.evaluate(() => {
      localStorage.setItem("zelnar_access_token", "tok-1");
      localStorage.setItem("zelnar_user", JSON.stringify({ id: "u1" }));
    });
    const rows = [
      [() => Zelnar.get("/things", { a: 1, b: "", c: null, d: undefined, e: 0 }),
        "/api/v1/things?a=1&e=0", {}],
      [() => Zelnar.get("/things?x=1", { y: "a b" }), "/api/v1/things?x=1&y=a+b", {}],
      [() => Zelnar.post("/w", { n: 1 }, { actingUserId: "u1", idempotencyKey: "k-1" }),
        "/api/v1/w", { "idempotency-key": "k-1", "x-acting-user-id": undefined }],
      [() => Zelnar.post("/w", { n: 1 }, { actingUserId: "u2" }),
        "/api/v1/w", { "x-acting-user-id": "u2", "content-type": "application/json" }],
    ];
    for (const [fn, url, headers] of rows) {
      const { requests } = await call(fn);
      assert.equal(requests.length, 1);
      assert.equal("/api/v1" + requests[0].path, url);
      assert.equal(requests[0].headers.authorization, "Bearer tok-1");
      for (const [name, value] of Object.entries(headers)) {
        assert.equal(requests[0].headers[name], value, `${url} ${name}`);
      }
    }
  });

  it("answers a page's read from the same read made early, once, and only a plain read", async () => {
    const { result, requests } = await call(async () => {
      localStorage.setItem("zelnar_access_token", "tok-1");
      localStorage.setItem("zelnar_pharmacy_id", "ph 1");
      Zelnar.readEarly(["/pharmacies/{pharmacy}/stock", "/plain"]);
      const taken = await Zelnar.get("/pharmacies/ph%201/stock");
      await Zelnar.get("/pharmacies/ph%201/stock");
      await Zelnar.get("/plain", null, { liveOnly: true });
      return taken;
    });
    assert.deepEqual(result, { ok: true });
    assert.deepEqual(requests.map((r) => r.path),
      ["/pharmacies/ph%201/stock", "/plain", "/pharmacies/ph%201/stock", "/plain"]);
  });

  it("reads refusals as errors with status and detail", async () => {
    const attempt = () => Zelnar.get("/x").then((v) => ({ value: v }),
      (e) => JSON.parse(JSON.stringify({ message: e.message, status: e.status, offline: e.offline })));
    const rows = [
      [{ status: 204 }, { value: null }],
      [{ status: 403, body: { detail: "Not allowed here" } },
        { message: "Not allowed here", status: 403 }],
      [{ status: 422, body: { detail: [{ msg: "phone missing" }, { msg: "bad total" }] } },
        { message: "phone missing, bad total", status: 422 }],
      [{ status: 500, body: { oops: 1 } }, { message: "Request failed (500)", status: 500 }],
    ];
    for (const [answer, expected] of rows) {
      const { result } = await call(attempt, answer);
      assert.deepEqual(result, expected, JSON.stringify(answer));
    }
  });
});
