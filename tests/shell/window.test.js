"use strict";
// The real window under Xvfb, driven through WebKitWebDriver: the pages served from the
// shell's origin, the bridge, a foreign frame kept away from it, closing to the tray and
// coming back from it.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { ORIGIN, skipReason, startDesktop, waitFor, invokeShell } = require("../support/shell");

const API_BASE = "http://127.0.0.1:9/api/v1";

// A page on another origin that reports, to the window's page, what it can reach.
function startForeignSite() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end(`<!doctype html><script>
      const seen = { bridge: typeof window.__SHELL_BRIDGE__,
        handlers: typeof (window.webkit && window.webkit.messageHandlers) };
      let answered = false;
      document.addEventListener("zelnar-bridge-reply", () => { answered = true; });
      document.dispatchEvent(new CustomEvent("zelnar-bridge-call",
        { detail: JSON.stringify({ id: 1, name: "cache_get", args: { key: "secret" } }) }));
      setTimeout(() => parent.postMessage(Object.assign(seen, { answered }), "*"), 1000);
    </script>`);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({
    server, requests, origin: `http://127.0.0.1:${server.address().port}`,
  })));
}

// A stand-in for the user's browser, made the default for web addresses: it writes the
// address it was given and its environment to opened.txt beside it.
function installBrowser(dataHome, configHome) {
  const apps = path.join(dataHome, "applications");
  fs.mkdirSync(apps, { recursive: true });
  const script = path.join(dataHome, "browser.sh");
  fs.writeFileSync(script, `#!/bin/sh\n{ echo "$1"; env; } > "${dataHome}/opened.tmp"\n` +
    `mv "${dataHome}/opened.tmp" "${dataHome}/opened.txt"\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(apps, "test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\n` +
    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  fs.writeFileSync(path.join(configHome, "mimeapps.list"), "[Default Applications]\n" +
    "x-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n");
  return path.join(dataHome, "opened.txt");
}

describe("desktop window", { skip: skipReason() || false, timeout: 300000 }, () => {
  let desktop;
  let site;
  let browserHome;
  let opened;
  const autostart = () => path.join(desktop.configHome, "autostart", "tz.zelnar.pro.desktop");

  before(async () => {
    site = await startForeignSite();
    browserHome = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-browser-"));
    desktop = await startDesktop({
      tray: true,
      env: { ZELNAR_API_BASE: API_BASE, XDG_DATA_HOME: browserHome },
      beforeStart: (d) => {
        // A user who switched the login item off: the start switches it back on.
        fs.mkdirSync(path.join(d.configHome, "autostart"), { recursive: true });
        fs.writeFileSync(path.join(d.configHome, "autostart", "tz.zelnar.pro.desktop"),
          "[Desktop Entry]\nType=Application\nName=Zelnar PRO\nExec=/old/zelnar-pro\nHidden=true\n");
        opened = installBrowser(browserHome, d.configHome);
      },
    });
  });

  after(async () => {
    if (desktop) await desktop.stop();
    if (site) site.server.close();
    if (browserHome) fs.rmSync(browserHome, { recursive: true, force: true });
  });

  it("opens one centred 1440x900 window with a 1024x700 minimum, focused", async () => {
    // The screen of the test display is 1600x1000.
    assert.deepEqual(await desktop.windowGeometry(),
      { x: 80, y: 50, width: 1440, height: 900, minWidth: 1024, minHeight: 700, focused: true });
  });

  it("serves the embedded pages from shell.localhost with their types and fallbacks", async () => {
    const page = await desktop.driver.run(async () => {
      const get = async (p) => {
        const r = await fetch(p);
        return { type: r.headers.get("content-type"), text: await r.text() };
      };
      return {
        origin: location.origin,
        bridge: typeof window.__SHELL_BRIDGE__.invoke,
        index: await get("/index.html"),
        bare: await get("/index"),
        missing: await get("/no/such/file.js"),
        script: await get("/js/api.js"),
        style: await get("/vendor/leaflet/leaflet.css"),
        image: (await get("/vendor/leaflet/images/marker-icon.png")).type,
        deployment: (await get("/js/deployment.js")).text,
      };
    });
    assert.equal(page.origin, ORIGIN);
    assert.equal(page.bridge, "function");
    assert.equal(page.index.type, "text/html; charset=utf-8");
    assert.match(page.index.text, /<html/i);
    assert.equal(page.bare.text, page.index.text);
    assert.equal(page.missing.text, page.index.text);
    assert.equal(page.missing.type, "text/html; charset=utf-8");
    assert.equal(page.script.type, "text/javascript; charset=utf-8");
    assert.equal(page.script.text, fs.readFileSync(path.join(__dirname, "../../web/js/api.js"), "utf8"));
    assert.equal(page.style.type, "text/css; charset=utf-8");
    assert.equal(page.image, "image/png");
    assert.match(page.deployment, /^window\.ZELNAR_DEPLOYMENT = /);
    assert.ok(page.deployment.includes(JSON.stringify(API_BASE)), page.deployment);
  });

  it("answers a page's invoke through the store's commands, in the same data directory", async () => {
    const answers = await desktop.driver.run(async () => {
      const bridge = window.__SHELL_BRIDGE__;
      const rejection = (p) => p.then(() => "resolved", (e) => e);
      await bridge.invoke("cache_put", { key: "k/1", body: '{"n":1}' });
      return {
        hit: await bridge.invoke("cache_get", { key: "k/1" }),
        miss: await bridge.invoke("cache_get", { key: "never" }),
        unknown: await rejection(bridge.invoke("no_such_command", {})),
        invalid: await rejection(bridge.invoke("list_receipts", { pharmacyId: "p" })),
      };
    });
    assert.equal(answers.hit.body, '{"n":1}');
    assert.match(answers.hit.cached_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.equal(answers.miss, null);
    assert.equal(answers.unknown, "Command no_such_command not found");
    assert.equal(answers.invalid, "invalid args `limit` for command `list_receipts`: " +
      "command list_receipts missing required key limit");

    const cli = await invokeShell(["--data-dir", desktop.dataDir, "invoke", "cache_get", '{"key":"k/1"}']);
    assert.equal(cli.code, 0, cli.stderr);
    assert.equal(JSON.parse(cli.stdout).body, '{"n":1}');
  });

  it("gives a frame of another origin no way to the bridge", async () => {
    const seen = await desktop.driver.run(async (src) => {
      let replies = 0;
      document.addEventListener("zelnar-bridge-reply", () => { replies += 1; });
      const report = new Promise((resolve) => window.addEventListener("message", (e) => resolve(e.data)));
      const frame = document.createElement("iframe");
      frame.src = src;
      document.body.appendChild(frame);
      const data = await report;
      return { ...data, replies };
    }, `${site.origin}/frame.html`);
    assert.deepEqual(seen, { bridge: "undefined", handlers: "undefined", answered: false, replies: 0 });
  });

  it("opens an outside site in the user's browser and keeps the window on its own pages", async () => {
    await desktop.driver.run(() => { window.__kept = "still here"; });
    await desktop.driver.run((url) => { location.href = url; }, `${site.origin}/outside`);
    await waitFor(() => fs.existsSync(opened), 20000, "the browser to be started");
    const [address, ...environment] = fs.readFileSync(opened, "utf8").trim().split("\n");
    assert.equal(address, `${site.origin}/outside`);
    // The browser gets the environment the program was started with, not the variables that
    // choose how the program's own pages draw.
    assert.ok(environment.includes(`ZELNAR_API_BASE=${API_BASE}`));
    const leaked = environment.filter((line) =>
      /^(GDK_GL|WEBKIT_SKIA_ENABLE_CPU_RENDERING|WEBKIT_DISABLE_DMABUF_RENDERER|WEBKIT_WEB_RENDER_DEVICE_FILE)=/.test(line));
    assert.deepEqual(leaked, []);
    const state = await desktop.driver.run(() => ({ url: location.href, kept: window.__kept }));
    assert.deepEqual(state, { url: desktop.startUrl, kept: "still here" });
  });

  it("switches a disabled login item back on at start", () => {
    const entry = fs.readFileSync(autostart(), "utf8");
    assert.match(entry, /^Hidden=false$/m);
    assert.match(entry, /^X-GNOME-Autostart-enabled=true$/m);
    assert.doesNotMatch(entry, /old/);
  });

  it("hides on close with the page still running, and the tray brings back the same page", async () => {
    const driver = desktop.driver;
    assert.equal(await desktop.windowState(), "viewable");
    await driver.run(() => { window.__marker = Math.random(); });
    const marker = await driver.run(() => window.__marker);

    await desktop.closeWindow();
    await waitFor(async () => (await desktop.windowState()) === "hidden", 20000, "the window to hide");
    await waitFor(() => driver.run(() => document.visibilityState === "hidden"), 20000, "the page to be hidden");
    // Hidden pages keep working: their timers and bridge calls go on.
    const ticks = await driver.run(() => new Promise((resolve) => {
      let n = 0;
      const t = setInterval(() => { if (++n === 3) { clearInterval(t); resolve(n); } }, 50);
    }));
    assert.equal(ticks, 3);
    assert.equal(await driver.run(() => window.__SHELL_BRIDGE__.invoke("cache_get", { key: "never" })), null);

    await desktop.trayCall("Activate", 0, 0);
    await waitFor(async () => (await desktop.windowState()) === "viewable", 20000, "the window to show");
    await waitFor(async () => (await desktop.windowGeometry()).focused, 20000, "the window to take the focus");
    await waitFor(() => driver.run(() => document.visibilityState === "visible"), 20000, "the page to be visible");
    assert.equal(await driver.run(() => window.__marker), marker);

    // The menu's "Show Zelnar PRO" does the same.
    await desktop.closeWindow();
    await waitFor(async () => (await desktop.windowState()) === "hidden", 20000, "the window to hide");
    await desktop.trayMenuClick("Show Zelnar PRO");
    await waitFor(async () => (await desktop.windowState()) === "viewable", 20000, "the window to show");
    assert.equal(await driver.run(() => window.__marker), marker);
  });
});
