"use strict";
// The pages' local storage and IndexedDB live in the application data directory and survive a
// restart of the program (the offline queues are kept in IndexedDB).
const { describe, it, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { skipReason, startDesktop, waitFor } = require("../support/shell");
const { sleep } = require("../support/webdriver");

describe("page storage", { skip: skipReason() || false, timeout: 300000 }, () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-storage-"));
  after(() => fs.rmSync(root, { recursive: true, force: true }));

  it("keeps local storage and IndexedDB across a quit and a new start", async () => {
    const first = await startDesktop({ tray: true, root });
    try {
      await first.driver.run(() => new Promise((resolve, reject) => {
        localStorage.setItem("zelnar_test_kept", "ndiyo");
        const open = indexedDB.open("zelnar-test-db", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("rows");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction("rows", "readwrite");
          tx.objectStore("rows").put({ sale: "local-1" }, "r1");
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        };
      }));
      // Local storage reaches its file shortly after the write.
      await sleep(2000);
      await first.trayMenuClick("Quit Zelnar PRO");
      await waitFor(async () => (await first.windowState()) === "missing", 30000, "the program to quit");
    } finally {
      await first.stop();
    }
    assert.ok(fs.existsSync(path.join(first.dataDir, "webkit")), "web data kept in the data directory");

    const second = await startDesktop({ root });
    try {
      const kept = await second.driver.run(() => new Promise((resolve, reject) => {
        const open = indexedDB.open("zelnar-test-db", 1);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const get = open.result.transaction("rows").objectStore("rows").get("r1");
          get.onsuccess = () => resolve({ local: localStorage.getItem("zelnar_test_kept"), row: get.result });
          get.onerror = () => reject(get.error);
        };
      }));
      assert.deepEqual(kept, { local: "ndiyo", row: { sale: "local-1" } });
    } finally {
      await second.stop();
    }
  });
});
