"use strict";
// The first minute of a counter day in the real zelnar-pro window: the sign-in form against the
// development backend, then the dashboard drawn from the backend's figures and kept on this
// computer for the next offline start.
const test = require("node:test");
const assert = require("node:assert/strict");
const { ORIGIN, skipReason, startDesktop, submitSignIn } = require("../support/shell");
const { backendBinary, startBackend } = require("../support/backend");
const { until } = require("./support/desktop-page");

const skip = skipReason() || (backendBinary() ? false : "the development backend is not built");

test("signing in through the form opens the dashboard with the backend's figures", { skip, timeout: 300000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  const desktop = await startDesktop({ env: { ZELNAR_API_BASE: backend.origin + "/api/v1" } });
  t.after(() => desktop.stop());
  const run = (fn, ...args) => desktop.driver.run(fn, ...args);

  await submitSignIn(desktop, backend.demo.owner, backend.password);

  const revenue = await until(desktop, () => {
    if (!location.pathname.endsWith("/index.html") && location.pathname !== "/") return null;
    const tile = document.querySelector('[data-kpi="revenue"] .kpi-value');
    const text = tile ? tile.textContent.trim() : "";
    return text.startsWith("TZS") ? text : null;
  }, "the revenue tile", 180000);
  assert.match(revenue, /^TZS [\d,]+$/);

  const state = await run(async () => ({
    origin: location.origin,
    signedIn: !!localStorage.getItem("zelnar_access_token"),
    pharmacyId: localStorage.getItem("zelnar_pharmacy_id"),
  }));
  assert.equal(state.origin, ORIGIN);
  assert.ok(state.signedIn && state.pharmacyId);

  // The dashboard keeps its last figures in the local store for an offline start.
  const snapshot = await until(desktop, async (pid) => {
    const row = await window.__SHELL_BRIDGE__.invoke("get_dashboard_snapshot", { pharmacyId: pid });
    return row && row.kpis_json ? row : null;
  }, "the saved dashboard", 60000, state.pharmacyId);
  const kpis = JSON.parse(snapshot.kpis_json);
  assert.ok(kpis && typeof kpis === "object", "the saved key figures parse");
});
