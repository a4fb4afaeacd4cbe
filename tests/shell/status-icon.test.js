"use strict";
// The tray of desktops without a StatusNotifierWatcher: the shell's GtkStatusIcon docked in an
// XEmbed system tray on the test display, clicked and typed on with real X events.
const { describe, it, afterEach } = require("node:test");
const assert = require("node:assert/strict");
const { skipReason, startPlainShell, waitFor } = require("../support/shell");
const { sleep } = require("../support/webdriver");

describe("status icon in an XEmbed system tray", { skip: skipReason() || false, timeout: 300000 }, () => {
  let desktop;
  afterEach(async () => {
    if (desktop) await desktop.stop();
    desktop = null;
  });

  it("shows the window on the release of button 1 and quits from the menu of button 3", async () => {
    desktop = await startPlainShell({ tray: "xembed" });
    await waitFor(() => desktop.trayHostSaw("docked").length, 60000, "the icon to dock");
    await desktop.waitForWindow("viewable");
    await desktop.closeWindow();
    await desktop.waitForWindow("hidden");

    await desktop.trayInput("press 1");
    // Nothing to wait for when nothing must happen: give the shell a moment to act wrongly.
    await sleep(1000);
    assert.equal(await desktop.windowState(), "hidden", "a press alone showed the window");
    await desktop.trayInput("release 1");
    await desktop.waitForWindow("viewable", "the window to come back");
    await waitFor(async () => (await desktop.windowGeometry()).focused, 20000, "the focus");
    assert.deepEqual(desktop.trayHostSaw("menu"), [], "button 1 opened the menu");

    await desktop.trayInput("press 3");
    await desktop.trayInput("release 3");
    await waitFor(() => desktop.trayHostSaw("menu").length, 20000, "the menu");
    // The second of the two items is "Quit Zelnar PRO".
    await desktop.trayInput("key Down");
    await desktop.trayInput("key Down");
    await desktop.trayInput("key Return");
    await waitFor(() => desktop.shell.exitCode !== null, 20000, "the shell to quit");
    assert.equal(desktop.shell.exitCode, 0, desktop.output.join(""));
  });
});
