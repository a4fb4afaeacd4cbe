"use strict";
// Drives Debian's Chromium through playwright-core with a fresh profile per launch. Each launch
// is one persistent context (so service workers, IndexedDB and Cache Storage behave as in a
// real profile); close() ends the browser and removes the profile.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const CHROMIUM = "/usr/bin/chromium";
const ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// options: { viewport: {width, height}, serviceWorkers: "allow" | "block", timezoneId, locale }
async function launchBrowser(options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ARGS,
    viewport: options.viewport || { width: 1440, height: 900 },
    serviceWorkers: options.serviceWorkers || "allow",
    timezoneId: options.timezoneId,
    locale: options.locale || "en-US",
  });
  const pageErrors = [];
  context.on("page", (page) => page.on("pageerror", (err) => pageErrors.push(err)));
  for (const page of context.pages()) page.on("pageerror", (err) => pageErrors.push(err));

  return {
    context,
    pageErrors,
    // Opens a page of the given origin (origin + "/" + relative path) and waits for its load.
    async open(origin, relPath = "index.html") {
      const page = context.pages().find((p) => p.url() === "about:blank") || await context.newPage();
      await page.goto(`${origin}/${relPath.replace(/^\//, "")}`, { waitUntil: "load" });
      return page;
    },
    // Opens an empty page of the origin that loads js/deployment.js and then the given
    // scripts (for example ["js/api.js", "js/offline-queue.js"]). The page itself is made up
    // by the browser's request routing; the scripts come from the server. Needs
    // serviceWorkers "block", since routing does not see requests a worker answers.
    // options: { body: markup of the page body, pageName }
    async openScripts(origin, scripts, options = {}) {
      const pageName = options.pageName || "__zelnar-test.html";
      const url = `${origin}/${pageName}`;
      const tags = ["js/deployment.js", ...scripts]
        .map((src) => `<script src="${src}"></script>`).join("\n");
      await context.route(url, (route) => route.fulfill({
        status: 200,
        contentType: "text/html",
        body: `<!doctype html><html><head><meta charset="utf-8">${tags}</head><body>${options.body || ""}</body></html>`,
      }));
      const page = await context.newPage();
      await page.goto(url, { waitUntil: "load" });
      return page;
    },
    async newPage() {
      return context.newPage();
    },
    async close() {
      try { await context.close(); } catch { /* already gone */ }
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Puts a signed-in session into the page's local storage (tokens from backend.signIn), so a
// test can start on a protected page without going through the sign-in form.
async function seedSession(page, session) {
  await page.evaluate((s) => {
    localStorage.setItem("zelnar_access_token", s.access_token);
    localStorage.setItem("zelnar_refresh_token", s.refresh_token);
    localStorage.setItem("zelnar_user", JSON.stringify(s.user));
    if (s.pharmacyId) localStorage.setItem("zelnar_pharmacy_id", s.pharmacyId);
  }, session);
}

module.exports = { launchBrowser, seedSession, CHROMIUM, ARGS };
