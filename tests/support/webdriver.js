"use strict";
// A small W3C WebDriver client for WebKitWebDriver driving the real zelnar-pro window.
// Plain fetch against the driver's HTTP endpoint; only the commands the tests need.
const { spawn } = require("node:child_process");
const { freePort } = require("./backend");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class WebDriverError extends Error {}
class DriverEnded extends Error {}

class WebDriverSession {
  constructor(base, id, driver) {
    this.base = base;
    this.id = id;
    this.driver = driver;
  }

  // Starts WebKitWebDriver (in its own process group, so stopping it also stops the shell it
  // launched) and opens a session on `binary` with `args`.
  static async start(options) {
    // The driver's port is picked before it starts; a test file running beside this one may
    // take it in between, and the driver then ends at once: pick another.
    for (let attempt = 1; ; attempt++) {
      try {
        return await WebDriverSession.startOnce(options);
      } catch (err) {
        if (!(err instanceof DriverEnded) || attempt >= 3) throw err;
      }
    }
  }

  static async startOnce({ binary, args, env, timeoutMs = 90000 }) {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env, detached: true, stdio: ["ignore", "pipe", "pipe"],
    });
    const output = [];
    driver.stdout.on("data", (d) => output.push(String(d)));
    driver.stderr.on("data", (d) => output.push(String(d)));
    const base = `http://127.0.0.1:${port}`;
    try {
      await waitForStatus(base, driver, output, 15000);
      const capabilities = {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
      };
      const value = await request(base, "POST", "/session", { capabilities }, timeoutMs);
      const session = new WebDriverSession(base, value.sessionId, driver);
      session.output = output;
      await session.command("POST", "/timeouts", { script: 30000, pageLoad: 60000 });
      return session;
    } catch (err) {
      killGroup(driver);
      err.message += `\nWebKitWebDriver output:\n${output.join("")}`;
      throw err;
    }
  }

  command(method, path, body, timeoutMs = 60000) {
    return request(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  navigate(url) {
    return this.command("POST", "/url", { url });
  }

  currentUrl() {
    return this.command("GET", "/url");
  }

  // Runs `fn` (an async function or one returning a value) in the page with `args`; answers
  // its value, or throws with the page's error text.
  async run(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (${fn})(...args)).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (error) => done({ ok: false, error: String(error && error.message !== undefined ? error.message : error) }));`;
    const answer = await this.command("POST", "/execute/async", { script, args });
    if (!answer.ok) throw new WebDriverError(answer.error);
    return answer.value;
  }

  async quit() {
    try {
      await this.command("DELETE", "", undefined, 10000);
    } catch {
      // The shell may already be gone (a test that quits it through the tray).
    }
    killGroup(this.driver);
  }
}

async function request(base, method, path, body, timeoutMs) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await response.json();
  if (!response.ok || (json.value && json.value.error)) {
    const v = json.value || {};
    throw new WebDriverError(`${method} ${path}: ${v.error || response.status} ${v.message || ""}`);
  }
  return json.value;
}

async function waitForStatus(base, child, output, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new DriverEnded(`WebKitWebDriver exited:\n${output.join("")}`);
    try {
      await fetch(`${base}/status`, { signal: AbortSignal.timeout(1000) });
      return;
    } catch {
      await sleep(100);
    }
  }
  throw new Error("WebKitWebDriver did not answer");
}

// Kills the child's whole process group, also after the child itself has ended: a shell that
// quit can leave its web processes behind, still writing into its data directory.
function killGroup(child) {
  if (!child) return;
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
}

module.exports = { WebDriverSession, WebDriverError, freePort, killGroup, sleep };
