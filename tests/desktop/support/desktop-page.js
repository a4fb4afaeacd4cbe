"use strict";
// Helpers for end-to-end cases in the real zelnar-pro window: open a page signed in, wait for
// a condition inside the page.
const { ORIGIN, startDesktop, waitForPage } = require("../../support/shell");
const { sleep } = require("../../support/webdriver");

// Starts the shell pointed at `apiOrigin` and opens the dashboard signed in with `storage`.
async function startSignedInShell(apiOrigin, storage) {
  const desktop = await startDesktop({ env: { ZELNAR_API_BASE: apiOrigin + "/api/v1" } });
  await desktop.driver.run((seed) => {
    localStorage.setItem("zelnar_seen_welcome", "1");
    for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
  }, storage);
  await openPage(desktop, "index.html");
  return desktop;
}

async function openPage(desktop, page) {
  await desktop.driver.navigate(ORIGIN + "/" + page);
  await waitForPage(desktop.driver);
  await until(desktop, () => !!(window.ZelnarDesktopDB && window.ZelnarQueue && window.ZelnarLan), "page modules");
}

// Puts a signed-in session (tokens from backend.signIn) into the window's storage and opens
// `page` with it.
async function openSignedIn(desktop, session, page) {
  await desktop.driver.run((s) => {
    localStorage.setItem("zelnar_seen_welcome", "1");
    localStorage.setItem("zelnar_access_token", s.access_token);
    localStorage.setItem("zelnar_refresh_token", s.refresh_token);
    localStorage.setItem("zelnar_user", JSON.stringify(s.user));
    localStorage.setItem("zelnar_pharmacy_id", s.pharmacyId);
  }, session);
  await openPage(desktop, page);
}

// Polls `fn` in the page until it answers something truthy; answers that value.
// A poll that a navigation cuts short (the page unloads while the script runs) counts as "not
// yet": the condition is tried again on the page that follows.
async function until(desktop, fn, what, timeoutMs = 60000, ...args) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let value = null;
    try {
      value = await desktop.driver.run(fn, ...args);
    } catch (err) {
      if (!/before the unload event|no such frame/.test(err.message) || Date.now() > deadline) throw err;
    }
    if (value) return value;
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
    await sleep(250);
  }
}

module.exports = { startSignedInShell, openPage, openSignedIn, until };
