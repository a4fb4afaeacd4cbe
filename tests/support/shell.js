"use strict";
// Runs the real zelnar-pro for a test: a private Xvfb display (1600x1000), a private session bus (what
// dbus-run-session sets up), a temporary data directory and XDG_CONFIG_HOME, and, when asked,
// a stand-in for the panel's tray host (tests/shell/fake_status_notifier_watcher.cpp).
// Everything it starts runs in process groups that stop() kills.
const { spawn, execFile } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { WebDriverSession, freePort, killGroup, sleep } = require("./webdriver");

const ROOT = path.resolve(__dirname, "..", "..");
const ORIGIN = "zelnar://shell.localhost";

function shellBinary() {
  const candidates = [process.env.ZELNAR_PRO_BIN, path.join(ROOT, "build", "zelnar-pro")];
  return candidates.find((file) => file && fs.existsSync(file)) || null;
}

function helperBinary(name) {
  const file = path.join(path.dirname(shellBinary() || ""), "test-helpers", name);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: build the shell's test helpers`);
  return file;
}

// Why the desktop tests cannot run here, or null when they can.
function skipReason() {
  if (!shellBinary()) return "build/zelnar-pro is missing";
  for (const tool of ["Xvfb", "dbus-daemon", "WebKitWebDriver", "gdbus"]) {
    const found = (process.env.PATH || "").split(":").some((dir) => fs.existsSync(path.join(dir, tool)));
    if (!found) return `${tool} is not installed`;
  }
  return null;
}

function spawnGroup(command, args, options) {
  return spawn(command, args, { detached: true, ...options });
}

// Resolves with the first line that `match` accepts on the child's stream.
function waitForLine(child, stream, match, timeoutMs, what) {
  return new Promise((resolve, reject) => {
    let buffer = "";
    const timer = setTimeout(() => reject(new Error(`${what}: no answer in ${timeoutMs} ms`)), timeoutMs);
    stream.on("data", (data) => {
      buffer += String(data);
      let newline;
      while ((newline = buffer.indexOf("\n")) >= 0) {
        const line = buffer.slice(0, newline);
        buffer = buffer.slice(newline + 1);
        const value = match(line);
        if (value !== undefined) {
          clearTimeout(timer);
          resolve(value);
        }
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited with ${code}`));
    });
  });
}

// -noreset: by default an X server resets when its last client leaves and drops a connection
// that arrives meanwhile, so a window probe that connects and leaves while the shell is still
// connecting made the shell fail with "cannot open display".
async function startXvfb() {
  const child = spawnGroup("Xvfb",
    ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const number = await waitForLine(child, child.stdio[3], (line) => line.trim() || undefined, 20000, "Xvfb");
  return { child, display: `:${number}` };
}

// A Broadway display (GTK's own display server; like Wayland it has no XEmbed system tray) on a
// loopback port, with its socket in the private `runtimeDir`.
async function startBroadway(runtimeDir) {
  fs.mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  const port = await freePort();
  const child = spawnGroup("broadwayd", ["--port", String(port), "--address", "127.0.0.1", ":5"],
    { env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir }, stdio: ["ignore", "pipe", "ignore"] });
  await waitForLine(child, child.stdout, (line) => (line.startsWith("Listening on") ? true : undefined),
    20000, "broadwayd");
  return { child, env: { GDK_BACKEND: "broadway", BROADWAY_DISPLAY: ":5", XDG_RUNTIME_DIR: runtimeDir } };
}

async function startBus() {
  const child = spawnGroup("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"],
    { stdio: ["ignore", "pipe", "ignore"] });
  const address = await waitForLine(child, child.stdout, (line) => line.trim() || undefined, 20000, "dbus-daemon");
  return { child, address };
}

class Desktop {
  constructor(root, ownsRoot) {
    this.root = root;
    this.ownsRoot = ownsRoot;
    this.dataDir = path.join(root, "data");
    this.configHome = path.join(root, "config");
    this.children = [];
    this.items = [];
    fs.mkdirSync(this.configHome, { recursive: true });
  }

  async startEnvironment({ tray, display, env }) {
    let displayEnv;
    if (display === "broadway") {
      const broadway = await startBroadway(path.join(this.root, "runtime"));
      this.children.push(broadway.child);
      displayEnv = broadway.env;
    } else {
      const xvfb = await startXvfb();
      this.children.push(xvfb.child);
      displayEnv = { DISPLAY: xvfb.display };
    }
    const bus = await startBus();
    this.children.push(bus.child);
    this.env = {
      ...process.env,
      ...displayEnv,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      NO_AT_BRIDGE: "1",
      XDG_CONFIG_HOME: this.configHome,
      // Tests talk to 127.0.0.1 only: the start-up update check and the pages' backend point
      // at a closed loopback port unless a test says otherwise.
      ZELNAR_UPDATE_ENDPOINT: "http://127.0.0.1:9/downloads/latest.json",
      ZELNAR_API_BASE: "http://127.0.0.1:9/api/v1",
      ...env,
    };
    delete this.env.ZELNAR_DATA_DIR;
    if (display === "broadway") delete this.env.DISPLAY;
    if (tray === "xembed") await this.startXembedTray();
    else if (tray) await this.startWatcher();
  }

  // An XEmbed system tray on the display (tests/shell/x11_tray_host.cpp), which the shell's
  // GtkStatusIcon docks into when no StatusNotifierWatcher is on the bus.
  async startXembedTray() {
    const host = spawnGroup(helperBinary("x11_tray_host"), [],
      { env: this.env, stdio: ["pipe", "pipe", "inherit"] });
    this.children.push(host);
    this.trayHost = host;
    this.trayHostLines = [];
    let buffer = "";
    host.stdout.on("data", (data) => {
      const lines = (buffer + String(data)).split("\n");
      buffer = lines.pop();
      this.trayHostLines.push(...lines);
    });
    await waitForLine(host, host.stdout, (line) => (line === "ready" ? true : undefined), 20000, "system tray");
  }

  // The lines of one kind the tray host printed: "docked X Y", "menu X Y WIDTH HEIGHT".
  trayHostSaw(kind) {
    return this.trayHostLines.filter((line) => line.startsWith(`${kind} `));
  }

  // A real button or key event on the docked icon: "press 1", "release 3", "key Down".
  async trayInput(command) {
    const done = () => this.trayHostLines.filter((line) => line === "done").length;
    const before = done();
    this.trayHost.stdin.write(`${command}\n`);
    await waitFor(() => done() > before, 10000, command);
  }

  async startWatcher() {
    const watcher = spawnGroup(helperBinary("fake_status_notifier_watcher"), [],
      { env: this.env, stdio: ["ignore", "pipe", "inherit"] });
    this.children.push(watcher);
    watcher.stdout.on("data", (data) => {
      for (const line of String(data).split("\n")) {
        const [kind, busName, service] = line.split(" ");
        if (kind === "item") this.items.push({ busName, service });
      }
    });
    await waitForLine(watcher, watcher.stdout, (line) => (line === "ready" ? true : undefined), 20000, "tray host");
  }

  // The tray item the shell registered with the tray host.
  async trayItem(timeoutMs = 60000) {
    const deadline = Date.now() + timeoutMs;
    while (!this.items.length) {
      if (Date.now() > deadline) throw new Error("the shell registered no tray item");
      await sleep(100);
    }
    return this.items[0];
  }

  gdbus(args) {
    return new Promise((resolve, reject) => {
      execFile("gdbus", ["call", "--session", ...args], { env: this.env, timeout: 20000 },
        (err, stdout, stderr) => (err ? reject(new Error(`${err.message}\n${stderr}`)) : resolve(stdout.trim())));
    });
  }

  // Calls a method of the shell's StatusNotifierItem, as a panel does on a click.
  async trayCall(method, ...args) {
    const item = await this.trayItem();
    return this.gdbus(["--dest", item.busName, "--object-path", "/StatusNotifierItem",
      "--method", `org.kde.StatusNotifierItem.${method}`, ...args.map(String)]);
  }

  // Clicks the exported menu item labelled `label` through com.canonical.dbusmenu.
  async trayMenuClick(label) {
    const item = await this.trayItem();
    const dest = ["--dest", item.busName, "--object-path", "/MenuBar"];
    const layout = await this.gdbus([...dest, "--method", "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "[]"]);
    const entry = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].find((m) => m[2] === label);
    if (!entry) throw new Error(`no menu item labelled ${label} in ${layout}`);
    return this.gdbus([...dest, "--method", "com.canonical.dbusmenu.Event", entry[1], "'clicked'", "<0>", "0"]);
  }

  windowTool(action) {
    return new Promise((resolve, reject) => {
      execFile(helperBinary("x11_window_tool"), [action, "Zelnar PRO"], { env: this.env, timeout: 10000 },
        (err, stdout) => (err ? reject(err) : resolve(stdout.trim())));
    });
  }

  // The title-bar close button: what a window manager sends.
  closeWindow() {
    return this.windowTool("close");
  }

  windowState() {
    return this.windowTool("state");
  }

  // Waits until the window is "viewable" or "hidden"; a shell started by startPlainShell that
  // ends first fails the wait at once with what it printed.
  async waitForWindow(state, what = `the window to be ${state}`, timeoutMs = 60000) {
    const ended = () => this.shell && (this.shell.exitCode !== null || this.shell.signalCode !== null);
    await waitFor(async () => ended() || (await this.windowState()) === state, timeoutMs, what);
    if (ended()) {
      const end = this.shell.exitCode ?? this.shell.signalCode;
      throw new Error(`the shell ended with ${end} before ${what}: ${this.output.join("")}`);
    }
  }

  // { x, y, width, height, minWidth, minHeight, focused } of the window on the X screen.
  async windowGeometry() {
    const [x, y, width, height, minWidth, minHeight, focused] = (await this.windowTool("geometry")).split(" ").map(Number);
    return { x, y, width, height, minWidth, minHeight, focused: focused === 1 };
  }

  async stop() {
    if (this.driver) await this.driver.quit();
    if (this.shell) killGroup(this.shell);
    for (const child of this.children.reverse()) killGroup(child);
    if (this.ownsRoot) fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 5 });
  }
}

async function makeDesktop(options) {
  // options.root: a directory of an earlier start to start again on (the caller removes it).
  const desktop = options.root ? new Desktop(options.root, false)
    : new Desktop(fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-shell-")), true);
  try {
    if (options.beforeStart) options.beforeStart(desktop);
    await desktop.startEnvironment(options);
    return desktop;
  } catch (err) {
    await desktop.stop();
    throw err;
  }
}

// The shell under WebKitWebDriver: desktop.driver runs scripts in its window.
// options: { tray (true: a StatusNotifierWatcher first; "xembed": an XEmbed system tray first),
//   display ("broadway": a Broadway display instead of Xvfb), env, beforeStart(desktop), root }
async function startDesktop(options = {}) {
  const desktop = await makeDesktop(options);
  try {
    desktop.driver = await WebDriverSession.start({
      binary: shellBinary(),
      args: ["--automation", "--data-dir", desktop.dataDir],
      env: desktop.env,
    });
    desktop.startUrl = await waitForPage(desktop.driver);
    return desktop;
  } catch (err) {
    await desktop.stop();
    throw err;
  }
}

// The shell started directly (no WebDriver); desktop.shell is its process and
// desktop.exited resolves with its exit code.
async function startPlainShell(options = {}) {
  const desktop = await makeDesktop(options);
  const shell = spawnGroup(shellBinary(), ["--data-dir", desktop.dataDir, ...(options.args || [])],
    { env: desktop.env, stdio: ["ignore", "pipe", "pipe"] });
  desktop.shell = shell;
  desktop.output = [];
  shell.stdout.on("data", (d) => desktop.output.push(String(d)));
  shell.stderr.on("data", (d) => desktop.output.push(String(d)));
  desktop.exited = new Promise((resolve) => shell.on("exit", (code, signal) => resolve(code ?? signal)));
  return desktop;
}

// Waits until the window shows a page of the shell's origin, loaded and no longer moving on
// (the pages send a visitor who is not signed in on to the welcome page).
async function waitForPage(driver, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  let last = null;
  let since = 0;
  for (;;) {
    let state = null;
    try {
      state = await driver.run(() => location.origin + " " + document.readyState + " " + location.href);
    } catch (err) {
      if (Date.now() > deadline) throw err;
    }
    if (state && state.startsWith(`${ORIGIN} complete `)) {
      if (state !== last) {
        last = state;
        since = Date.now();
      } else if (Date.now() - since >= 1500) {
        return state.split(" ")[2];
      }
    }
    if (Date.now() > deadline) throw new Error(`the start page did not settle (last: ${last})`);
    await sleep(200);
  }
}

async function waitFor(check, timeoutMs = 20000, what = "condition") {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Runs zelnar-pro invoke without a display; answers { code, stdout, stderr }.
function invokeShell(args, env = {}) {
  return new Promise((resolve) => {
    execFile(shellBinary(), args, { env: { ...process.env, ...env }, timeout: 30000 },
      (err, stdout, stderr) => resolve({ code: err ? err.code : 0, stdout, stderr }));
  });
}

// Signs in through the real sign-in page of a started desktop, as a shop does once: past the
// welcome page, the form filled and sent. The caller waits for where it leads.
async function submitSignIn(desktop, phone, password) {
  await desktop.driver.run(() => localStorage.setItem("zelnar_seen_welcome", "1"));
  await desktop.driver.navigate(ORIGIN + "/login.html");
  await waitForPage(desktop.driver);
  await desktop.driver.run((p, w) => {
    document.getElementById("phone").value = p;
    document.getElementById("password").value = w;
    document.getElementById("login-form").requestSubmit();
  }, phone, password);
}

module.exports = {
  ORIGIN, ROOT, shellBinary, skipReason, startDesktop, startPlainShell, waitForPage, waitFor,
  invokeShell, submitSignIn,
};
