"use strict";
// Navigation to a page's ready mark (performance.mark("page-ready")) in the real window: the
// shell under Xvfb, signed in to the development backend through a loopback relay. Online, every
// read goes to the backend (and is mirrored); offline, the relay cuts every connection and the
// pages draw from the mirror on this computer. The first load of each kind is not counted.
//
//   node bench/pages/window.js [page.html ...]     default: index.html pos.html
//   PAGE_LOADS=10  counted loads per page and mode
//   PAGE_SETTLE_MS=600  quiet time the page before must have had before each load (settle.js)
//   DEMO_SCALE     passed to the backend as --demo-scale when set (for example "large")
const { startBackend } = require("../../tests/support/backend.js");
const { ORIGIN, skipReason } = require("../../tests/support/shell.js");
const { startSwitchableProxy } = require("../../tests/desktop/support/switchable-proxy.js");
const { startSignedInShell, openPage, until } = require("../../tests/desktop/support/desktop-page.js");
const { summary } = require("./stats.js");
const { settle } = require("./settle.js");

const LOADS = Number(process.env.PAGE_LOADS || 10);

async function measure(desktop, relay, name, mode) {
  const times = [];
  for (let i = 0; i <= LOADS; i++) {
    await settle((fn) => desktop.driver.run(fn), () => (relay.busy() ? 1 : 0));
    await desktop.driver.navigate(`${ORIGIN}/${name}`);
    const ready = await until(desktop, () => {
      const mark = performance.getEntriesByName("page-ready")[0];
      return mark ? mark.startTime : 0;
    }, `${name} to be ready (${mode})`, 180000);
    if (i > 0) times.push(ready);
  }
  console.log(summary(`${name} in the window, ${mode}: navigation to page-ready`, times));
}

async function main() {
  const reason = skipReason();
  if (reason) {
    console.log(`window page figures skipped: ${reason}`);
    return;
  }
  const pages = process.argv.slice(2).length ? process.argv.slice(2) : ["index.html", "pos.html"];
  const backend = await startBackend({
    faults: false,
    extraArgs: process.env.DEMO_SCALE ? ["--demo-scale", process.env.DEMO_SCALE] : undefined,
    startTimeoutMs: 600000,
  });
  const relay = await startSwitchableProxy(backend.port);
  let desktop = null;
  try {
    desktop = await startSignedInShell(relay.origin, {});
    await openPage(desktop, "login.html");
    await desktop.driver.run((phone, password) => window.Zelnar.login(phone, password),
      backend.demo.owner, backend.password);
    await desktop.driver.run(() => window.Zelnar.ensurePharmacyId());
    for (const name of pages) await measure(desktop, relay, name, "online");
    relay.setUp(false);
    for (const name of pages) await measure(desktop, relay, name, "offline (from the mirror)");
  } finally {
    if (desktop) await desktop.stop();
    await relay.close();
    await backend.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
