"use strict";
// The notifications page against the development backend: opening an unread notification
// marks it read for the whole team and opens its page; a refused mark is undone with its
// toast; "Mark all read" clears the feed for everyone and says how many it marked.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

let backend;
let browser;
let page;
let owner;
let cashier;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  cashier = await backend.signIn("cashier");
  browser = await launchBrowser({ serviceWorkers: "block", viewport: { width: 1440, height: 900 } });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

const feed = async (session) => (await backend.api("GET", `/notifications/pharmacy/${session.pharmacyId}`, undefined, session.access_token)).body;

async function openPage() {
  await page.goto(`${backend.origin}/notifications.html`);
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
}

function waitToast(text) {
  return page.waitForFunction((t) => {
    const node = document.getElementById("toastText");
    return !!node && node.textContent === t;
  }, text);
}

// The first unread row of a kind, by its label.
async function unreadRowOf(label) {
  const id = await page.$$eval(".ntf-row.unread", (rows, l) => {
    const row = rows.find((r) => r.querySelector(".ntf-kind-label").textContent === l);
    return row ? row.dataset.id : null;
  }, label);
  assert.ok(id, `an unread ${label} notification in the demo feed`);
  return id;
}

describe("notifications page", () => {
  it("draws the counts and the feed as the backend has them", async () => {
    await openPage();
    const rows = await feed(owner);
    const unread = rows.filter((n) => !n.is_read).length;
    assert.ok(unread > 0, "the demo feed has unread notifications");
    assert.equal(await page.textContent("#count-unread"), String(unread));
    assert.equal(await page.textContent("#count-all"), String(rows.length));
    assert.equal(await page.textContent("#ntf-visible"), `(${rows.length})`);
    assert.equal(await page.isVisible("#chip-attention"), true);
    await page.click('.ntf-tab[data-tab="unread"]');
    assert.equal(await page.$$eval(".ntf-row", (r) => r.length), unread);
    await page.click('.ntf-tab[data-tab="all"]');
  });

  it("marks one read for the whole team and opens its page", async () => {
    await openPage();
    const general = await unreadRowOf("General");
    await page.click(`.ntf-row[data-id="${general}"]`);
    await page.waitForSelector(`.ntf-row[data-id="${general}"]:not(.unread)`);
    assert.equal(page.url(), `${backend.origin}/notifications.html`, "a general one opens nothing");
    const seen = async () => (await feed(cashier)).find((n) => n.id === general).is_read;
    for (let i = 0; i < 50 && !(await seen()); i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal(await seen(), true, "the cashier sees it read too");

    const stock = await unreadRowOf("Stock");
    await Promise.all([page.waitForURL(/inventory\.html$/), page.click(`.ntf-row[data-id="${stock}"]`)]);
    assert.equal((await feed(owner)).find((n) => n.id === stock).is_read, true);
  });

  it("undoes a mark the backend refuses and says so", async () => {
    await openPage();
    const id = await unreadRowOf("General");
    await backend.fault({ mode: "status", status: 500, method: "PATCH", path: `/${id}/read` });
    try {
      await page.click(`.ntf-row[data-id="${id}"]`);
      await waitToast("Could not mark as read");
      assert.equal(await page.$eval(`.ntf-row[data-id="${id}"]`, (r) => r.classList.contains("unread")), true);
    } finally {
      await backend.clearFaults();
    }
  });

  it("marks all read and words the toast by the number marked", async () => {
    await openPage();
    const unread = (await feed(owner)).filter((n) => !n.is_read).length;
    await page.click("#ntf-mark-all");
    await waitToast(`${unread} notification${unread === 1 ? "" : "s"} marked as read`);
    assert.equal(await page.textContent("#count-unread"), "0");
    assert.equal(await page.isDisabled("#ntf-mark-all"), true);
    await page.click('.ntf-tab[data-tab="unread"]');
    assert.equal(await page.textContent(".ntf-empty strong"), "You are all caught up");
    for (let i = 0; i < 50 && (await feed(cashier)).some((n) => !n.is_read); i++) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual((await feed(cashier)).filter((n) => !n.is_read), []);
  });
});
