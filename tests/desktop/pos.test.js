"use strict";
// The counter in the real zelnar-pro window against the development backend (the scenario is
// in pos-scenario.js).
const test = require("node:test");
const { skipReason, startDesktop } = require("../support/shell");
const { startBackend } = require("../support/backend");
const { openSignedIn } = require("./support/desktop-page");
const { runCounterScenario } = require("./pos-scenario");

test("the counter in the desktop shell", { skip: skipReason() || false, timeout: 600000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  await runCounterScenario(t, {
    backend,
    async openCounter(session) {
      const desktop = await startDesktop({ env: { ZELNAR_API_BASE: backend.apiBase } });
      t.after(() => desktop.stop());
      await openSignedIn(desktop, session, "pos.html");
      return (fn, ...args) => desktop.driver.run(fn, ...args);
    },
  });
});
