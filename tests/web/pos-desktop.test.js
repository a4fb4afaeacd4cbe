"use strict";
// The counter's desktop branches in Chromium over the in-page stand-in of the shell's store,
// against the development backend: the same scenario as the real window's test
// (tests/desktop/pos-scenario.js), runnable where the shell is not built.
const test = require("node:test");
const { startBackend } = require("../support/backend");
const { launchBrowser, seedSession } = require("../support/browser");
const { installFakeBridge } = require("../desktop/support/fake-bridge");
const { runCounterScenario } = require("../desktop/pos-scenario");

test("the counter's desktop branches over the stand-in store", { timeout: 300000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  const browser = await launchBrowser({ serviceWorkers: "block" });
  t.after(() => browser.close());
  await runCounterScenario(t, {
    backend,
    async openCounter(session) {
      await browser.context.addInitScript(`(${installFakeBridge.toString()})()`);
      const page = await browser.open(backend.origin, "welcome.html");
      await seedSession(page, session);
      await page.goto(`${backend.origin}/pos.html`);
      return (fn, ...args) => page.evaluate(`(${fn.toString()})(...${JSON.stringify(args)})`);
    },
  });
});
