"use strict";
// The page frame against the development backend: what each role sees in the sidebar, the
// no-access card on an owner-only page, groups and the active link, the fold and the drawer,
// the pharmacy switcher, the avatar's sign-out popover and the page turn.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

// Who may follow each sidebar link: "OWNER", a list of permission keys (any one will do), or
// nothing for links open to every member.
const NEEDS = {
  "wholesale.html": ["inventory_edit", "view_wholesale"],
  "customers.html": ["financial_reports"],
  "quobin.html": ["inventory_edit", "view_wholesale"],
  "transactions.html": ["financial_reports"],
  "credit.html": ["financial_management"],
  "expenses.html": ["financial_management"],
  "grn-history.html": ["inventory_edit"],
  "transfer.html": ["inventory_edit"],
  "stocktake.html": ["stocktake", "inventory_edit"],
  "prescription-review.html": ["rx_review"],
  "staff.html": "OWNER",
  "suppliers.html": ["inventory_edit"],
  "analytics.html": ["financial_reports"],
  "settings.html": "OWNER",
};

// A protected page as every screen starts one; `guard` is its permission line.
function screen(title, guard) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title>
<link rel="stylesheet" href="vendor/phosphor/regular/style.css">
<link rel="stylesheet" href="css/base.css"><link rel="stylesheet" href="css/frame.css">
<script src="js/deployment.js"></script><script src="js/api.js"></script>
<script src="js/ui.js"></script><script src="js/page-frame.js"></script><script src="js/page-transition.js"></script></head>
<body><script>ZelnarFrame.render({ title: ${JSON.stringify(title)} });</script>
<main class="page"><h2>${title}</h2></main>
<script>"use strict"; Zelnar.requireAuth(); ${guard || ""} ZelnarFrame.start();</script>
</body></html>`;
}

let backend;
let browser;
let page;
const sessions = {};

before(async () => {
  backend = await startBackend();
  for (const role of ["owner", "cashier"]) sessions[role] = await backend.signIn(role);
  browser = await launchBrowser({ serviceWorkers: "block" });
  await browser.context.route(/\/(inventory|staff)\.html$/, (route) => {
    const owner = route.request().url().endsWith("staff.html");
    route.fulfill({
      contentType: "text/html",
      body: owner
        ? screen("Staff", "Zelnar.requireOwner().catch(() => {});")
        : screen("Inventory"),
    });
  });
  page = await browser.open(backend.origin, "welcome.html");
});

after(async () => {
  await browser.close();
  await backend.stop();
});

const url = (rel) => `${backend.origin}/${rel}`;

async function openAs(role, rel, viewport = { width: 1440, height: 900 }) {
  await page.setViewportSize(viewport);
  await page.goto(url("welcome.html"));
  await page.evaluate(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  await seedSession(page, sessions[role]);
  await page.goto(url(rel));
}

// Which sidebar links and groups are visible once the permission filter has run; groups are
// opened first so that only the filter decides.
async function visibleNav() {
  await page.waitForFunction(() => localStorage.getItem("zelnar_membership"));
  await page.waitForTimeout(300);
  return page.evaluate(() => {
    for (const g of document.querySelectorAll(".sidebar .nav-group")) g.classList.add("open");
    const shown = (node) => !!(node.offsetWidth || node.offsetHeight);
    const file = (a) => a.getAttribute("href");
    return {
      links: [...document.querySelectorAll(".sidebar .nav a")].filter(shown).map(file).sort(),
      groups: [...document.querySelectorAll(".sidebar .nav-group")].filter(shown)
        .map((g) => g.querySelector(".nav-group-toggle").textContent.trim()).sort(),
    };
  });
}

function allowed(file, membership) {
  const need = NEEDS[file];
  if (!need || membership.is_owner) return true;
  if (need === "OWNER") return false;
  return need.some((key) => (membership.permissions || []).includes(key));
}

describe("permission gating of the sidebar", () => {
  it("shows each role only the links the gating table allows", async () => {
    await openAs("owner", "index.html");
    const allLinks = await page.evaluate(() => ZelnarFrame.NAV.flatMap((e) => e.children || [e]));
    for (const role of ["owner", "cashier"]) {
      const s = sessions[role];
      const me = await backend.api("GET", `/pharmacies/${s.pharmacyId}/me`, undefined, s.access_token);
      assert.equal(me.status, 200);
      await openAs(role, "index.html");
      const got = await visibleNav();
      const expectedLinks = allLinks.filter((l) => allowed(l.href, me.body)).map((l) => l.href).sort();
      const groups = await page.evaluate(() => ZelnarFrame.NAV.filter((e) => e.children));
      const expectedGroups = groups
        .filter((g) => g.children.some((c) => allowed(c.href, me.body)))
        .map((g) => g.label).sort();
      assert.deepEqual(got.links, expectedLinks, `${role}: links`);
      assert.deepEqual(got.groups, expectedGroups, `${role}: groups`);
    }
    // The demo cashier must really lose something, or the table above proves nothing.
    const cashierView = await visibleNav();
    assert.ok(cashierView.links.length < allLinks.length);
    assert.ok(!cashierView.links.includes("staff.html"));
  });

  it("covers an owner-only page with the no-access card for a cashier, not for the owner", async () => {
    await openAs("cashier", "staff.html");
    const card = page.getByText("Only the pharmacy owner can open this screen.");
    await card.waitFor();
    assert.ok(await page.getByText("You don’t have access to this").isVisible());
    assert.equal(await page.getByRole("link", { name: "Back to dashboard" }).getAttribute("href"), "index.html");

    await openAs("owner", "staff.html");
    await page.waitForFunction(() => localStorage.getItem("zelnar_membership"));
    await page.waitForTimeout(300);
    assert.equal(await page.getByText("Only the pharmacy owner can open this screen.").count(), 0);
  });
});

describe("sidebar", () => {
  it("opens the current page's group, marks its link and toggles groups", async () => {
    await openAs("owner", "inventory.html");
    const state = () => page.evaluate(() => ({
      open: [...document.querySelectorAll(".nav-group.open .nav-group-toggle")].map((b) => b.textContent.trim()),
      active: [...document.querySelectorAll(".nav a.active")].map((a) => a.getAttribute("href")),
    }));
    assert.deepEqual(await state(), { open: ["Stock"], active: ["inventory.html"] });
    await page.click(".nav-group-toggle:has-text('Finance')");
    assert.deepEqual((await state()).open, ["Finance", "Stock"]);
    await page.click(".nav-group-toggle:has-text('Stock')");
    assert.deepEqual((await state()).open, ["Finance"]);
  });

  it("folds to icons, remembers the fold across reloads and pages, and unfolds", async () => {
    await openAs("owner", "index.html");
    const state = () => page.evaluate(() => ({
      folded: document.body.classList.contains("sidebar-collapsed"),
      stored: localStorage.getItem("zelnar_sidebar_collapsed"),
      title: document.querySelector(".sidebar-fold").title,
    }));
    assert.deepEqual(await state(), { folded: false, stored: null, title: "Collapse sidebar" });
    await page.click(".sidebar-fold");
    assert.deepEqual(await state(), { folded: true, stored: "1", title: "Expand sidebar" });
    await page.goto(url("inventory.html"));
    assert.deepEqual(await state(), { folded: true, stored: "1", title: "Expand sidebar" });
    await page.click(".sidebar-fold");
    await page.reload();
    assert.deepEqual(await state(), { folded: false, stored: "0", title: "Collapse sidebar" });
  });

  it("is a drawer on narrow screens: menu opens it, cross, backdrop, Escape and a link close it", async () => {
    await openAs("owner", "inventory.html", { width: 1024, height: 700 });
    const isOpen = () => page.evaluate(() => ({
      open: document.body.classList.contains("drawer-open"),
      backdrop: !document.querySelector(".drawer-backdrop").hidden,
      locked: getComputedStyle(document.body).overflow === "hidden",
    }));
    assert.ok(await page.isVisible(".menu-btn"));
    const closers = [
      () => page.click(".sidebar-close"),
      () => page.mouse.click(900, 400),
      () => page.keyboard.press("Escape"),
    ];
    for (const close of closers) {
      await page.click(".menu-btn");
      assert.deepEqual(await isOpen(), { open: true, backdrop: true, locked: true });
      await close();
      assert.deepEqual(await isOpen(), { open: false, backdrop: false, locked: false });
    }
    // Following a link closes it too (the navigation itself is held back to see that).
    await page.click(".menu-btn");
    await page.evaluate(() => document.querySelector(".nav a[href='inventory.html']")
      .addEventListener("click", (e) => e.preventDefault()));
    await page.click(".nav a[href='inventory.html']");
    assert.deepEqual(await isOpen(), { open: false, backdrop: false, locked: false });
  });
});

describe("pharmacy switcher", () => {
  it("lists the owner's pharmacies and switches to the one chosen", async () => {
    const s = sessions.owner;
    const mine = (await backend.api("GET", "/pharmacies/mine", undefined, s.access_token)).body;
    assert.ok(mine.length >= 2, "the demo owner has two pharmacies");
    await openAs("owner", "index.html");
    const first = mine.find((p) => p.id === s.pharmacyId);
    const place = [first.city, first.region].filter((v) => v && String(v).trim()).join(", ") || "Pharmacy";
    await page.waitForFunction((n) => document.querySelector(".switcher-name").textContent === n, first.name);
    assert.equal(await page.textContent(".switcher-btn .switcher-place"), place);

    await page.click(".switcher-btn");
    const options = await page.$$eval(".switcher-option", (els) =>
      els.map((e) => [e.querySelector(".switcher-name").textContent, e.getAttribute("aria-selected")]));
    assert.deepEqual(options, mine.map((p) => [p.name, String(p.id === s.pharmacyId)]));

    const other = mine.find((p) => p.id !== s.pharmacyId);
    await Promise.all([
      page.waitForEvent("load"),
      page.click(`.switcher-option:has-text(${JSON.stringify(other.name)})`),
    ]);
    assert.equal(await page.evaluate(() => localStorage.getItem("zelnar_pharmacy_id")), String(other.id));
    await page.waitForFunction((n) => document.querySelector(".switcher-name").textContent === n, other.name);
  });

  it("opens no list for an account with one pharmacy", async () => {
    const s = sessions.cashier;
    const mine = (await backend.api("GET", "/pharmacies/mine", undefined, s.access_token)).body;
    assert.equal(mine.length, 1);
    await openAs("cashier", "index.html");
    await page.waitForFunction((n) => document.querySelector(".switcher-name").textContent === n, mine[0].name);
    await page.click(".switcher-btn");
    assert.equal(await page.isVisible(".switcher-list"), false);
  });
});

describe("avatar", () => {
  it("shows the initials, opens the sign-out question, closes on a click elsewhere and signs out", async () => {
    await openAs("owner", "inventory.html");
    const expected = await page.evaluate(() => Zelnar.initials(Zelnar.getUser().full_name));
    assert.equal(await page.textContent(".avatar .avatar-initials"), expected);

    await page.click(".avatar");
    assert.ok(await page.isVisible("text=Sign out of Zelnar Admin?"));
    await page.mouse.click(700, 500);
    assert.equal(await page.isVisible(".avatar-popover"), false);

    await page.click(".avatar");
    await page.click(".avatar-signout");
    await page.waitForURL(/login\.html$|welcome\.html$/);
    assert.equal(await page.evaluate(() => localStorage.getItem("zelnar_access_token")), null);
  });
});

describe("page turn", () => {
  it("carries the direction to the next page only, and skips the cover for reduced motion", async () => {
    await openAs("owner", "index.html");
    await page.evaluate(() => PageTransition.goForward("inventory.html"));
    assert.equal(await page.evaluate(() => sessionStorage.getItem("zelnarPageTransitionDir")), "forward");
    await page.waitForURL(url("inventory.html"));
    await page.waitForFunction(() => !document.querySelector(".page-turn-cover"));
    assert.equal(await page.evaluate(() => sessionStorage.getItem("zelnarPageTransitionDir")), null);

    await page.reload();
    assert.equal(await page.evaluate(() => document.querySelectorAll(".page-turn-cover").length), 0);

    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.evaluate(() => PageTransition.goBack("index.html"));
    await page.waitForURL(url("index.html"));
    assert.equal(await page.evaluate(() => sessionStorage.getItem("zelnarPageTransitionDir")), null);
    await page.emulateMedia({ reducedMotion: "no-preference" });
  });
});
