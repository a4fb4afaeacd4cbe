"use strict";
// The API client's session against the development backend: one token refresh shared by
// concurrent callers, a refused refresh signing out, and who keeps the offline queues across
// a sign-out.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser } = require("../support/browser.js");

const SCRIPTS = ["js/api.js", "js/offline-queue.js", "js/offline-file-queue.js"];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let backend;

before(async () => { backend = await startBackend({ accessTtl: 1 }); });
after(async () => { await backend.stop(); });

async function signedInPage(browser, who = "owner") {
  const page = await browser.openScripts(backend.origin, SCRIPTS);
  // A returning counter: the sign-in page would otherwise send a first-time visitor on to the
  // welcome page before it finishes loading.
  await page.evaluate(() => localStorage.setItem("zelnar_seen_welcome", "1"));
  await page.evaluate(([phone, password]) => Zelnar.login(phone, password),
    [backend.demo[who], backend.password]);
  return page;
}

function countRequests(page, pathEnd) {
  const hits = [];
  page.on("request", (req) => {
    if (new URL(req.url()).pathname.endsWith(pathEnd)) hits.push(req);
  });
  return hits;
}

describe("token refresh", () => {
  let browser;
  before(async () => { browser = await launchBrowser({ serviceWorkers: "block" }); });
  after(async () => { await browser.close(); });

  it("refreshes once for two requests that meet an expired token together", async () => {
    const page = await signedInPage(browser);
    const refreshes = countRequests(page, "/auth/refresh");
    const reads = countRequests(page, "/users/me");
    const tokenBefore = await page.evaluate(() => localStorage.getItem("zelnar_refresh_token"));
    await sleep(2100);
    const [me, mine] = await page.evaluate(() =>
      Promise.all([Zelnar.get("/users/me"), Zelnar.get("/pharmacies/mine")]));
    assert.ok(me.id);
    assert.ok(Array.isArray(mine) && mine.length > 0);
    assert.equal(refreshes.length, 1);
    assert.equal(reads.length, 2, "the first answer was 401, the repeat succeeded");
    const tokenAfter = await page.evaluate(() => localStorage.getItem("zelnar_refresh_token"));
    assert.notEqual(tokenAfter, tokenBefore);
  });

  it("signs out with \"Session expired\" when the refresh is refused", async () => {
    const page = await signedInPage(browser);
    await page.evaluate(() => localStorage.setItem("zelnar_refresh_token", "not-a-token"));
    await sleep(2100);
    const navigated = page.waitForURL(/\/login\.html$/);
    await page.evaluate(() => {
      Zelnar.get("/users/me").catch((e) => sessionStorage.setItem("err", e.message));
    });
    await navigated;
    const state = await page.evaluate(() => ({
      err: sessionStorage.getItem("err"),
      token: localStorage.getItem("zelnar_access_token"),
      user: localStorage.getItem("zelnar_user"),
    }));
    assert.deepEqual(state, { err: "Session expired", token: null, user: null });
  });
});

describe("queues across sign-out", () => {
  // Puts one record in each queue while signed out, so that nothing is sent meanwhile.
  async function fillQueues(page) {
    await page.evaluate(async () => {
      const token = localStorage.getItem("zelnar_access_token");
      localStorage.removeItem("zelnar_access_token");
      await ZelnarQueue.enqueue({ method: "POST", path: "/nowhere", body: { a: 1 } });
      await ZelnarFileQueue.enqueue({ path: "/nowhere", file: new Blob(["x"]) });
      localStorage.setItem("zelnar_access_token", token);
    });
  }

  async function signOutAndIn(browser, page, who) {
    const gone = page.waitForURL(/\/login\.html$/);
    await page.evaluate(() => { Zelnar.logout(); });
    await gone;
    const next = await browser.openScripts(backend.origin, SCRIPTS);
    await next.evaluate(([phone, password]) => Zelnar.login(phone, password),
      [backend.demo[who], backend.password]);
    return next;
  }

  const counts = (page) => page.evaluate(async () =>
    [(await ZelnarQueue.list()).length, await ZelnarFileQueue.pendingCount(),
      localStorage.getItem("zelnar_queue_owner")]);

  // In the desktop shell the bridge is present; a desktop-mirror object that reports itself
  // not desktop keeps the real desktop modules out, so only the sign-out rule differs.
  const DESKTOP = "window.__SHELL_BRIDGE__ = { invoke: () => Promise.reject(new Error('none')) };" +
    "window.ZelnarDesktopDB = { isDesktop: false };";

  it("keeps them for the same account and for another (desktop)", async () => {
    const browser = await launchBrowser({ serviceWorkers: "block" });
    try {
      await browser.context.addInitScript(DESKTOP);
      let page = await signedInPage(browser, "owner");
      await fillQueues(page);
      assert.deepEqual(await counts(page), [1, 1, null]);
      page = await signOutAndIn(browser, page, "owner");
      assert.deepEqual(await counts(page), [1, 1, null]);
      // Another account sends them (as their author's where it may): a shift change never
      // wipes the last cashier's unsent work.
      page = await signOutAndIn(browser, page, "cashier");
      assert.deepEqual(await counts(page), [1, 1, null]);
    } finally {
      await browser.close();
    }
  });

  it("always clears them in a browser", async () => {
    const browser = await launchBrowser({ serviceWorkers: "block" });
    try {
      let page = await signedInPage(browser, "owner");
      await fillQueues(page);
      page = await signOutAndIn(browser, page, "owner");
      assert.deepEqual(await counts(page), [0, 0, null]);
    } finally {
      await browser.close();
    }
  });
});
