"use strict";
// The shell's process life without WebDriver: "Quit Zelnar PRO" ends it with 0 even while the
// window is hidden; neither a missing tray host nor a data directory it cannot use keeps the
// window from opening; a display where no tray can be built ends startup with the error.
const { describe, it, afterEach } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { skipReason, startPlainShell, waitFor } = require("../support/shell");

describe("shell lifecycle", { skip: skipReason() || false, timeout: 300000 }, () => {
  let desktop;
  afterEach(async () => {
    if (desktop) await desktop.stop();
    desktop = null;
  });

  it("quits with exit code 0 from the tray menu while the window is hidden", async () => {
    desktop = await startPlainShell({ tray: true });
    await desktop.trayItem();
    const title = await desktop.gdbus(["--dest", (await desktop.trayItem()).busName,
      "--object-path", "/StatusNotifierItem", "--method", "org.freedesktop.DBus.Properties.Get",
      "org.kde.StatusNotifierItem", "ToolTip"]);
    assert.match(title, /'Zelnar PRO'/);

    await desktop.waitForWindow("viewable");
    await desktop.closeWindow();
    await desktop.waitForWindow("hidden");
    assert.equal(desktop.shell.exitCode, null);

    await desktop.trayMenuClick("Quit Zelnar PRO");
    assert.equal(await desktop.exited, 0, desktop.output.join(""));
  });

  it("opens the window with the fallback tray and an unusable data directory", async () => {
    // No tray host on the bus: the shell falls back to a GtkStatusIcon and keeps going.
    desktop = await startPlainShell({
      tray: false,
      // A data directory below a file can never be created.
      beforeStart: (d) => {
        fs.writeFileSync(path.join(d.root, "a-file"), "");
        d.dataDir = path.join(d.root, "a-file", "data");
      },
    });
    await desktop.waitForWindow("viewable");
    await waitFor(() => desktop.output.join("").includes("Local database init failed"), 20000, "the line");
    assert.match(desktop.output.join(""),
      /^Local database init failed \(offline cache will be unavailable\): could not create app data dir: /m);
    assert.equal(desktop.shell.exitCode, null);
  });

  it("ends with the error when no tray can be built", async () => {
    // Broadway, like Wayland, has no XEmbed system tray, and no watcher is on the bus.
    desktop = await startPlainShell({ tray: false, display: "broadway" });
    await waitFor(() => desktop.shell.exitCode !== null, 60000, "the shell to end");
    const printed = desktop.output.join("");
    assert.notEqual(desktop.shell.exitCode, 0, printed);
    assert.match(printed, /^error while running Zelnar PRO: no system tray: /m);
  });

  it("keeps running with a watcher on the bus of a display without an XEmbed tray", async () => {
    desktop = await startPlainShell({ tray: true, display: "broadway" });
    // The item registers from the event loop, so setup is past the tray by then.
    await desktop.trayItem();
    assert.equal(desktop.shell.exitCode, null, desktop.output.join(""));
  });
});
