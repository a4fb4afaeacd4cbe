"use strict";
// Debian's Chromium driven over its DevTools pipe with only the calls a page measurement needs:
// open a tab, navigate, run a function in the page. Playwright, which the tests use, switches
// on the browser's network and runtime instrumentation for every page, so each request the
// page makes also records who started it; on this machine that alone adds 60 to 80 ms to a
// page's load (Network domain on against off, alternated load by load), a cost no person at
// the counter pays. Only the Page domain is switched on, and only for a tab given a script to
// run in each new document.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { CHROMIUM, ARGS } = require("../../tests/support/browser.js");

// One DevTools connection over fds 3 (to the browser) and 4 (from it): NUL-separated JSON.
function connect(child) {
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  const waiting = new Map();
  const listeners = new Map();
  let nextId = 0;
  let buffered = "";
  fromBrowser.setEncoding("utf8");
  fromBrowser.on("data", (chunk) => {
    buffered += chunk;
    let end;
    while ((end = buffered.indexOf("\0")) >= 0) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.id === undefined) {
        for (const listener of listeners.get(message.method) || []) listener(message.params);
        continue;
      }
      const call = waiting.get(message.id);
      if (!call) continue;
      waiting.delete(message.id);
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
      else call.resolve(message.result);
    }
  });
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    const id = ++nextId;
    waiting.set(id, { method, resolve, reject });
    toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
  });
  const on = (method, listener) => listeners.set(method, [...(listeners.get(method) || []), listener]);
  return { send, on };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A tab. evaluate(fn, arg) runs fn(arg) in the page and answers its (awaited) value, like
// Playwright's page.evaluate, so the same helpers serve both drivers.
function tab(send, sessionId, targetId) {
  const call = (method, params) => send(method, params, sessionId);
  async function evaluate(fn, arg) {
    const expression = `(${fn})(${arg === undefined ? "" : JSON.stringify(arg)})`;
    const answer = await call("Runtime.evaluate",
      { expression, returnByValue: true, awaitPromise: true });
    if (answer.exceptionDetails) {
      const details = answer.exceptionDetails;
      throw new Error((details.exception && details.exception.description) || details.text);
    }
    return answer.result.value;
  }
  return {
    evaluate,
    // A DevTools call on this tab, for tools beyond the benchmark (profiling).
    call,
    // Source run in every document this tab loads, before the page's own scripts (the Page
    // domain injects such sources only while enabled).
    async addInitScript(source) {
      await call("Page.enable");
      await call("Page.addScriptToEvaluateOnNewDocument", { source });
    },
    // Navigates and answers once the new document runs: the old one is marked first, so a
    // check made while the old page is still up cannot pass for the new one.
    async navigate(url) {
      await evaluate(() => { window.__leavingForBench = true; });
      await send("Target.activateTarget", { targetId });
      await call("Page.navigate", { url });
      await this.waitFor(() => !window.__leavingForBench, 60000);
    },
    // Polls fn in the page until it answers a truthy value, which it answers. A check that
    // lands while the document is being replaced fails and is simply made again.
    async waitFor(fn, timeoutMs = 60000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const value = await evaluate(fn).catch(() => undefined);
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}`);
        await sleep(50);
      }
    },
  };
}

// options: { viewport: {width, height} }
async function launchPipeChromium(options = {}) {
  const viewport = options.viewport || { width: 1440, height: 900 };
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-bench-chromium-"));
  const child = spawn(CHROMIUM, [...ARGS, "--remote-debugging-pipe", `--user-data-dir=${profile}`,
    `--window-size=${viewport.width},${viewport.height}`, "about:blank"],
  { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  const { send, on } = connect(child);
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    // Browser-level DevTools calls and events, for tools beyond the benchmark (tracing).
    send: (method, params) => send(method, params),
    on,
    // The first tab is the one the browser opened; a later one is a new tab. A tab is brought
    // to the front before each navigation (tab.navigate): one left behind another is throttled.
    async newPage() {
      const { targetInfos } = await send("Target.getTargets");
      const blank = targetInfos.find((t) => t.type === "page" && t.url === "about:blank" && !t.attached);
      const targetId = blank ? blank.targetId
        : (await send("Target.createTarget", { url: "about:blank" })).targetId;
      const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
      return tab(send, sessionId, targetId);
    },
    async close() {
      await send("Browser.close").catch(() => { /* already gone */ });
      await Promise.race([exited, sleep(5000)]);
      child.kill("SIGKILL");
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
    },
  };
}

module.exports = { launchPipeChromium };
