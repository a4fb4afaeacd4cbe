"use strict";
// The staff pages against the development backend: the list and its counts agree with the
// backend's records, a suspension and a reactivation reach the backend, the access editor
// sends only the switches that differ from what the person has, the profile page without an
// id asks the backend nothing, and both pages pass the accessibility check.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const { seriousViolations } = require("../support/axe.js");

let backend;
let browser;
let page;
let owner;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  browser = await launchBrowser({ serviceWorkers: "block", viewport: { width: 1440, height: 900 } });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

const url = (rel) => `${backend.origin}/${rel}`;
const staffPath = (rest = "") => `/pharmacies/${owner.pharmacyId}/staff${rest}`;
const backendStaff = async () => (await backend.api("GET", staffPath(), undefined, owner.access_token)).body;

async function openPage(rel) {
  await page.goto(url(rel));
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
}

// The toast is made on its first use, so it may not exist yet.
function waitToast(text, exact = true) {
  return page.waitForFunction(([t, whole]) => {
    const node = document.getElementById("toastText");
    const shown = node ? node.textContent : "";
    return whole ? shown === t : shown.includes(t);
  }, [text, exact]);
}

function derived(r) {
  if (r.status === "pending") return "invited";
  if (r.status === "declined") return "declined";
  return r.is_active === false ? "suspended" : "active";
}

describe("staff list", () => {
  it("shows every record with counts that match the backend's records", async () => {
    await openPage("staff.html");
    const records = await backendStaff();
    assert.ok(records.length >= 4, "the demo seed has a team to show");
    const want = { total: records.length, active: 0, suspended: 0, invited: 0 };
    for (const r of records) if (derived(r) in want) want[derived(r)] += 1;
    const shown = await page.evaluate(() => ({
      total: Number(document.getElementById("count-total").textContent),
      active: Number(document.getElementById("count-active").textContent),
      suspended: Number(document.getElementById("count-suspended").textContent),
      invited: Number(document.getElementById("count-invited").textContent),
    }));
    assert.deepEqual(shown, want);
    assert.equal(await page.locator(".staff-row").count(), records.length);
    assert.equal(await page.textContent("#staff-match-count"), `(${records.length})`);

    // A search that matches nobody shows the empty line and no count.
    await page.fill("#staff-search", "zzzz-nobody");
    assert.match(await page.textContent("#staff-rows"), /No staff match this view/);
    assert.equal(await page.textContent("#staff-match-count"), "");
    await page.fill("#staff-search", "");
  });

  it("suspends and reactivates through the row menu, and the backend records both", async () => {
    await openPage("staff.html");
    const target = (await backendStaff()).find((r) => derived(r) === "active" && r.role !== "owner");
    assert.ok(target, "the demo seed has an active member who is not the owner");
    const row = page.locator(`.staff-row[data-id="${target.id}"]`);

    for (const [item, wantActive, toast] of [
      ["Suspend account", false, "has been suspended"],
      ["Reactivate account", true, "has been reactivated"],
    ]) {
      await row.locator(".staff-menu-btn").click();
      await page.getByRole("menuitem", { name: item }).click();
      await page.click("#staff-confirm-go");
      await waitToast(toast, false);
      const after = (await backendStaff()).find((r) => r.id === target.id);
      assert.equal(after.is_active, wantActive, item);
      assert.equal(await row.evaluate((tr) => tr.classList.contains("is-suspended")), !wantActive);
    }
  });
});

describe("invite", () => {
  it("searches once typing pauses, never for one character, and sends the picked account's invite", async () => {
    await openPage("staff.html");
    const searches = [];
    const listen = (req) => { if (new URL(req.url()).pathname.endsWith("/staff/search")) searches.push(new URL(req.url()).searchParams); };
    page.on("request", listen);
    await page.click("#staff-add");
    assert.equal(await page.textContent("#invite-send"), "Select someone to invite first");
    assert.equal(await page.isDisabled("#invite-send"), true);

    await page.locator("#invite-search").pressSequentially("0");
    await page.waitForTimeout(700);
    assert.equal(searches.length, 0, "one character asks nothing");
    assert.equal(await page.isVisible("#invite-results"), false);

    await page.locator("#invite-search").pressSequentially("7");
    await page.waitForSelector("#invite-results:not([hidden])");
    await page.waitForTimeout(700);
    assert.deepEqual(searches.map((q) => [q.get("q"), q.get("limit")]), [["07", "8"]]);
    page.off("request", listen);

    const pick = page.locator(".invite-result:not([disabled])").first();
    const name = (await pick.locator("strong").textContent()).trim();
    const phone = (await pick.locator(".muted").textContent()).trim();
    await pick.click();
    assert.equal(await page.textContent("#invite-send"), "Send invite");
    assert.equal(await page.getAttribute('#invite-roles [data-role="owner"]', "aria-checked"), "true");
    await page.click('#invite-roles [data-role="cashier"]');
    assert.match(await page.textContent("#invite-note"), new RegExp(`^${name} will be invited as a Cashier\\.`));
    await page.click("#invite-send");
    await waitToast(`Invite sent to ${name}`);
    const invited = (await backendStaff()).find((r) => r.user_phone === phone);
    assert.ok(invited, "the backend holds the invitation");
    assert.equal(invited.status, "pending");
    assert.equal(invited.role, "cashier");
  });
});

describe("access editor", () => {
  it("sends only the switches that differ from the person's access, and nothing when none moved", async () => {
    const target = (await backendStaff()).find((r) => derived(r) === "active" && r.role !== "owner");
    await openPage(`staff.html?open=${encodeURIComponent(target.id)}&tab=permissions`);
    await page.waitForSelector("#detail-save");

    const writes = [];
    const listen = (req) => { if (req.method() !== "GET" && req.url().includes("/staff/")) writes.push([req.method(), new URL(req.url()).pathname, req.postData()]); };
    page.on("request", listen);

    // Unchanged: nothing goes out, yet the save is confirmed.
    await page.click("#detail-save");
    await waitToast("Access settings saved");
    assert.deepEqual(writes, []);

    // One capability the person has goes off, one they lack goes on; the rest stay.
    const before = (await backend.api("GET", staffPath(`/${target.id}/permissions`), undefined, owner.access_token)).body;
    await page.waitForSelector(".detail-switch input");
    const switches = await page.$$eval(".detail-switch input", (inputs) => inputs.map((i) => [i.dataset.key, i.checked]));
    const on = switches.find(([, c]) => c);
    const off = switches.find(([, c]) => !c);
    assert.ok(on && off, "the catalog offers capabilities both granted and not");
    await page.waitForSelector("#detail-save:not([disabled])");
    await page.click(`.detail-switch input[data-key="${on[0]}"]`, { force: true });
    await page.click(`.detail-switch input[data-key="${off[0]}"]`, { force: true });
    await page.evaluate(() => { document.getElementById("toastText").textContent = ""; });
    await page.click("#detail-save");
    await waitToast("Access settings saved");
    await page.waitForSelector("#detail-save:not([disabled])");
    page.off("request", listen);

    assert.equal(writes.length, 1);
    assert.equal(writes[0][1], `/api/v1${staffPath(`/${target.id}/permissions`)}`);
    assert.deepEqual(JSON.parse(writes[0][2]), { overrides: { [on[0]]: false, [off[0]]: true } });
    const after = (await backend.api("GET", staffPath(`/${target.id}/permissions`), undefined, owner.access_token)).body;
    assert.ok(before.effective.includes(on[0]) && !after.effective.includes(on[0]));
    assert.ok(!before.effective.includes(off[0]) && after.effective.includes(off[0]));
  });
});

describe("staff profile page", () => {
  // The API client's own cache warm-up still reads its usual list (sales among it) once the
  // page is ready; what the page itself must not ask for is anything about staff.
  it("without an id says so and asks the backend nothing about staff", async () => {
    const asked = [];
    const listen = (req) => { if (/^\/api\/v1\/pharmacies\/[^/]+\/staff/.test(new URL(req.url()).pathname)) asked.push(req.url()); };
    page.on("request", listen);
    await openPage("staff-detail.html");
    await page.waitForTimeout(500);
    page.off("request", listen);
    assert.equal(await page.textContent(".topbar-subtitle"), "No staff id given.");
    assert.deepEqual(asked, []);
  });

  it("shows a person with their role's access, and refuses a save with no role change", async () => {
    const target = (await backendStaff()).find((r) => derived(r) === "active" && r.role !== "owner");
    await openPage(`staff-detail.html?id=${encodeURIComponent(target.id)}&tab=permissions`);
    assert.equal(await page.title(), `${target.user_name} · Staff · Zelnar`);
    assert.equal(await page.getAttribute("#tab-permissions", "aria-selected"), "true");
    assert.ok((await page.locator(".profile-access li").count()) > 0);
    await page.click("#profile-save-role");
    await waitToast("No role change to save");
  });
});

describe("accessibility", () => {
  it("has no serious or critical violations on either page", async () => {
    await openPage("staff.html");
    assert.deepEqual(await seriousViolations(page), []);
    const target = (await backendStaff())[0];
    await openPage(`staff-detail.html?id=${encodeURIComponent(target.id)}`);
    assert.deepEqual(await seriousViolations(page), []);
  });
});
