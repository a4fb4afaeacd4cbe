"use strict";
// A notification read mark made in the real zelnar-pro window with the backend out of reach:
// the row shows read at once, the mark waits in the offline queue, and once the backend
// answers again it is recorded once for the whole team.
const test = require("node:test");
const assert = require("node:assert/strict");
const { skipReason, startDesktop } = require("../support/shell");
const { startBackend } = require("../support/backend");
const { openSignedIn, openPage, until } = require("./support/desktop-page");
const { DEAD_API } = require("./pos-scenario");

test("notification read offline in the desktop shell", { skip: skipReason() || false, timeout: 600000 }, async (t) => {
  const backend = await startBackend();
  t.after(() => backend.stop());
  const owner = await backend.signIn("owner");
  const cashier = await backend.signIn("cashier");
  const feed = async () => (await backend.api("GET", `/notifications/pharmacy/${owner.pharmacyId}`, undefined, cashier.access_token)).body;
  const target = (await feed()).find((n) => !n.is_read && /announcement|quobin/.test(n.type));
  assert.ok(target, "an unread notification that opens no other page");

  const desktop = await startDesktop({ env: { ZELNAR_API_BASE: backend.apiBase } });
  t.after(() => desktop.stop());
  await openSignedIn(desktop, owner, "notifications.html");
  await until(desktop, () => performance.getEntriesByName("page-ready").length > 0, "the feed");
  const run = (fn, ...args) => desktop.driver.run(fn, ...args);

  await run((dead) => { window.Zelnar.API_BASE = dead; }, DEAD_API);
  await run((id) => { document.querySelector(`.ntf-row[data-id="${id}"]`).click(); }, target.id);
  const shown = await until(desktop, (id) => {
    const row = document.querySelector(`.ntf-row[data-id="${id}"]`);
    return row && !row.classList.contains("unread") && { unread: document.getElementById("count-unread").textContent };
  }, "the row to show read", 20000, target.id);
  const unreadBefore = (await feed()).filter((n) => !n.is_read).length;
  assert.equal(shown.unread, String(unreadBefore - 1), "the count drops at once");
  const queued = await until(desktop, async () => {
    const records = await window.ZelnarQueue.list();
    return records.length ? records.map((r) => ({ kind: r.entityKind, describe: r.describe })) : null;
  }, "the queued mark");
  assert.deepEqual(queued, [{ kind: "notification_read", describe: "Notification read" }]);
  assert.equal((await feed()).find((n) => n.id === target.id).is_read, false, "nothing reached the backend yet");

  // The backend answers again (a page opened afresh reaches it): the mark goes out once.
  await openPage(desktop, "notifications.html");
  await until(desktop, async () => {
    await window.ZelnarQueue.flush();
    return (await window.ZelnarQueue.pendingCount()) === 0;
  }, "the queue to empty", 120000);
  const after = await feed();
  assert.equal(after.find((n) => n.id === target.id).is_read, true, "recorded for the whole team");
  assert.equal(after.filter((n) => !n.is_read).length, unreadBefore - 1, "and nothing else");
});
