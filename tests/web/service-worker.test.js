"use strict";
// The service worker in Chromium against the development backend serving the pages: backend
// reads live first with a stamped fallback (network down, or slower than 8 s), the offline
// banner that the stamp raises, activation housekeeping, pages opening with no server, and
// own files that stay cached between loads yet follow a new deployment.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { startBackend } = require("../support/backend.js");
const { launchBrowser } = require("../support/browser.js");

const API_CACHE = "norvik-pro-api-v1";
const IMAGE_CACHE = "norvik-pro-img-v1";

let backend;
let browser;
let page;

// The sign-in page loads the API client, which registers the worker once the page has loaded.
async function openControlledPage(b) {
  await b.context.addInitScript(() => localStorage.setItem("zelnar_seen_welcome", "1"));
  const p = await b.open(backend.origin, "login.html");
  await p.waitForFunction(() => navigator.serviceWorker.controller !== null, null,
    { timeout: 30000 });
  return p;
}

// The stored copy of one API read: its stamp, or null when nothing is stored.
const storedStamp = (p, apiPath) => p.evaluate(async ([name, path]) => {
  const cache = await caches.open(name);
  const hit = await cache.match(Zelnar.API_BASE + path);
  return hit ? hit.headers.get("X-Zelnar-Cached-At") : null;
}, [API_CACHE, apiPath]);

const banner = (p) => p.evaluate(() => {
  const bar = document.getElementById("zelnar-offline-banner");
  return bar ? { shown: bar.classList.contains("show"), text: bar.textContent } : null;
});

before(async () => {
  backend = await startBackend();
  browser = await launchBrowser();
  page = await openControlledPage(browser);
  await page.evaluate(([phone, password]) => Zelnar.login(phone, password),
    [backend.demo.owner, backend.password]);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

describe("service worker API cache", () => {
  it("stores live reads stamped, answers from them when the network fails, and the banner follows", async () => {
    const live = await page.evaluate(async () => {
      const data = await Zelnar.get("/users/me");
      const raw = await fetch(Zelnar.API_BASE + "/users/me",
        { headers: { Authorization: "Bearer " + localStorage.getItem("zelnar_access_token") } });
      return { data, rawStamp: raw.headers.get("X-Zelnar-Cached-At") };
    });
    assert.equal(live.rawStamp, null, "a live answer passes through without the stamp");
    const stamp = await storedStamp(page, "/users/me");
    assert.ok(stamp && !isNaN(Date.parse(stamp)), "the stored copy carries the time of storing");
    assert.equal((await banner(page)), null);

    // Chromium resends by itself (once per kept-alive connection cut): drop enough answers.
    await backend.fault({ mode: "drop", method: "GET", path: "/users/me", count: 10 });
    const cached = await page.evaluate(() => Zelnar.get("/users/me"));
    await backend.clearFaults();
    assert.deepEqual(cached, live.data);
    await page.waitForFunction(() =>
      document.getElementById("zelnar-offline-banner")?.classList.contains("show"));
    assert.match((await banner(page)).text,
      /^You\u2019re offline \u2014 showing data from Just now\. Sales, stock and payments/);

    await page.evaluate(() => Zelnar.get("/users/me"));
    assert.equal((await banner(page)).shown, false, "the next live answer hides the banner");
  });

  it("falls back after 8 s to the stored copy, and fails a slow read that has none", async () => {
    const before = await storedStamp(page, "/users/me");
    await backend.fault({ mode: "delay", method: "GET", path: "/users/me", delay_ms: 9500 });
    await backend.fault({ mode: "delay", method: "GET", path: "/companies", delay_ms: 9500 });
    const got = await page.evaluate(async () => {
      const fallback = await Zelnar.get("/users/me").then((v) => !!v.id, (e) => e.message);
      await new Promise((r) => requestAnimationFrame(r));
      const shown = document.getElementById("zelnar-offline-banner").classList.contains("show");
      const none = await Zelnar.get("/companies").then(() => "answered", (e) => e.message);
      return { fallback, shown, none };
    });
    assert.deepEqual(got, { fallback: true, shown: true,
      none: "Could not reach the server. Please try again." });
    // The late answer is neither used nor stored.
    await new Promise((r) => setTimeout(r, 2000));
    assert.equal(await storedStamp(page, "/users/me"), before);
    assert.equal(await storedStamp(page, "/companies"), null);
  });

  it("answers reads itself and leaves writes to the network", async () => {
    const seen = [];
    const onResponse = (res) => {
      if (res.url().includes("/wholesale/customers")) {
        seen.push([res.request().method(), res.fromServiceWorker()]);
      }
    };
    page.on("response", onResponse);
    await page.evaluate(async () => {
      const id = await Zelnar.ensurePharmacyId();
      await Zelnar.get(`/pharmacies/${id}/wholesale/customers`);
      await Zelnar.post(`/pharmacies/${id}/wholesale/customers`, { name: "Straight through" });
    });
    page.off("response", onResponse);
    assert.deepEqual(seen, [["GET", true], ["POST", false]]);
  });

  it("empties the API cache when the user signs out", async () => {
    assert.notEqual(await storedStamp(page, "/users/me"), null);
    const reloaded = page.waitForEvent("load");
    await page.evaluate(() => { Zelnar.logout(); });
    await reloaded;
    assert.equal(await page.evaluate((n) => caches.has(n), API_CACHE), false);
  });
});

describe("service worker activation and offline pages", () => {
  it("drops old caches, trims images to 400 and opens pages with the server gone", async () => {
    const fresh = await launchBrowser();
    try {
      // Before the worker exists: an old shell cache, an API cache and 401 images.
      const plain = await fresh.open(backend.origin, "manifest.json");
      await plain.evaluate(async ([api, img]) => {
        await (await caches.open("norvik-pro-shell-v98")).put("/old.html", new Response("old"));
        await (await caches.open(api)).put("/api/v1/kept", new Response("{}"));
        const images = await caches.open(img);
        for (let i = 0; i <= 400; i++) {
          await images.put(`/img/${i}.png`, new Response("x", { headers: { "Content-Type": "image/png" } }));
        }
      }, [API_CACHE, IMAGE_CACHE]);
      const controlled = await openControlledPage(fresh);
      const state = await controlled.evaluate(async (img) => {
        const images = await caches.open(img);
        return {
          names: await caches.keys(),
          count: (await images.keys()).length,
          first: !!(await images.match("/img/0.png")),
          last: !!(await images.match("/img/400.png")),
        };
      }, IMAGE_CACHE);
      assert.ok(!state.names.includes("norvik-pro-shell-v98"));
      assert.ok(state.names.includes(API_CACHE) && state.names.includes("norvik-pro-shell-v99"));
      assert.deepEqual([state.count, state.first, state.last], [400, false, true]);

      // Pages never opened come from the shell cache once the server is gone.
      await backend.stop();
      const offline = await fresh.newPage();
      await offline.goto(`${backend.origin}/welcome.html`);
      assert.ok((await offline.content()).length > 200);
      assert.ok(await offline.evaluate(() => document.querySelector("script[src$='page-transition.js']") !== null));
      await offline.goto(`${backend.origin}/no-such-page.html`);
      assert.ok(await offline.evaluate(() => document.querySelector("script[src$='api.js']") !== null),
        "an unknown page falls back to the stored index.html");
    } finally {
      await fresh.close();
    }
  });
});

describe("service worker own files", () => {
  it("keeps a file from one load to the next, and serves the new one once a new version is deployed", async () => {
    // A copy of the pages that the test can redeploy.
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-sw-web-"));
    const web = path.join(root, "web");
    fs.cpSync(path.join(__dirname, "..", "..", "web"), web, { recursive: true });
    const server = await startBackend({ web: false, extraArgs: ["--web", web] });
    const fresh = await launchBrowser();
    const append = (file, text) => fs.appendFileSync(path.join(web, file), text);
    try {
      await fresh.context.addInitScript(() => localStorage.setItem("zelnar_seen_welcome", "1"));
      const p = await fresh.open(server.origin, "login.html");
      await p.waitForFunction(() => navigator.serviceWorker.controller !== null, null,
        { timeout: 30000 });
      const storedApi = () => p.evaluate(async () =>
        (await (await caches.match("js/api.js")).text()).includes("__deployedAgain"));
      await p.reload({ waitUntil: "load" });

      // A file changed on the server alone is not fetched again at the next load.
      append("js/api.js", "\nwindow.__deployedAgain = true;\n");
      await p.reload({ waitUntil: "load" });
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal(await storedApi(), false);
      assert.equal(await p.evaluate(() => window.__deployedAgain), undefined);

      // A deployment changes the pages too: the load that notices it has every file fetched
      // again on its next use, so the load after next runs the new script.
      append("login.html", "\n<!-- deployed again -->\n");
      await p.reload({ waitUntil: "load" });
      await p.waitForFunction(async () =>
        (await (await caches.match("login.html")).text()).includes("deployed again"));
      await p.reload({ waitUntil: "load" });
      await p.waitForFunction(async () =>
        (await (await caches.match("js/api.js")).text()).includes("__deployedAgain"));
      await p.reload({ waitUntil: "load" });
      assert.equal(await p.evaluate(() => window.__deployedAgain), true);
    } finally {
      await fresh.close();
      await server.stop();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});
