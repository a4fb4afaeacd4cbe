"use strict";
// The counter in the real zelnar-pro window against the development backend (the scenario is
// in pos-scenario.js).
const test = require("node:test");
const { skipReason, startDesktop } = require("../support/shell");
const { startBackend } = require("../support/backend");
const { openPage } = require("./support/desktop-page");
const { runCounterScenario } = require("./pos-scenario");

test("the counter in the desktop shell", { skip: skipReason() || false, timeout: 600000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  await runCounterScenario(t, {
    backend,
    async openCounter(session) {
      const desktop = await startDesktop({ env: { ZELNAR_API_BASE: backend.apiBase } });
      t.after(() => desktop.stop());
      await desktop.driver.run((s) => {
        localStorage.setItem("zelnar_seen_welcome", "1");
        localStorage.setItem("zelnar_access_token", s.access_token);
        localStorage.setItem("zelnar_refresh_token", s.refresh_token);
        localStorage.setItem("zelnar_user", JSON.stringify(s.user));
        localStorage.setItem("zelnar_pharmacy_id", s.pharmacyId);
      }, session);
      await openPage(desktop, "pos.html");
      return (fn, ...args) => desktop.driver.run(fn, ...args);
    },
  });
});
