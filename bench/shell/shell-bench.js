"use strict";
// Measures the desktop shell (build/zelnar-pro, or $ZELNAR_PRO_BIN) and prints the figures:
//   bridge round trip  a page's invoke of a trivial command ("cache_get" of a missing key),
//                      sequential calls timed in batches, median and 95th percentile of the batch
//                      means (goal: median <= 2 ms);
//   cold start         from the moment the kernel started the program (WebKitWebDriver
//                      launches it) to the load event of the page the start ends on, median of
//                      several starts; WebDriver's own start before the launch is not counted.
//                      The first start on a computer goes index.html, sign-in page, welcome
//                      page (fresh data directory each time); a later start, signed out, goes
//                      index.html, sign-in page (one data directory that has seen the welcome);
//                      a later start signed in (against the development backend) stays on
//                      index.html, the dashboard, as a counter's computer starts each day;
//   memory             PSS and RSS summed over the program and its WebKit helper processes,
//                      15 s after start with the window idle.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { startDesktop, startPlainShell, skipReason, submitSignIn, waitFor } = require("../../tests/support/shell");
const { backendBinary, startBackend } = require("../../tests/support/backend");
const { sleep } = require("../../tests/support/webdriver");

const CALLS = Number(process.env.BENCH_CALLS || 1000);
const STARTS = Number(process.env.BENCH_STARTS || 3);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function bridgeRoundTrip() {
  const desktop = await startDesktop();
  try {
    return await desktop.driver.run(async (calls) => {
      // The page's clock is coarsened to whole milliseconds, so calls are timed in batches of
      // 50 and each batch's mean taken as one sample.
      const bridge = window.__SHELL_BRIDGE__;
      const batch = 50;
      for (let i = 0; i < batch; i++) await bridge.invoke("cache_get", { key: "bench/missing" });
      const means = [];
      for (let b = 0; b < calls / batch; b++) {
        const start = performance.now();
        for (let i = 0; i < batch; i++) await bridge.invoke("cache_get", { key: "bench/missing" });
        means.push((performance.now() - start) / batch);
      }
      means.sort((a, b) => a - b);
      return { median: means[Math.floor(means.length / 2)], p95: means[Math.floor(means.length * 0.95)], calls };
    }, CALLS);
  } finally {
    await desktop.stop();
  }
}

// When the process started, in epoch milliseconds: its start tick against the system's uptime
// (both from the kernel, to a hundredth of a second).
function processStartEpochMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const startTicks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const uptimeSeconds = Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  const ticksPerSecond = 100;  // USER_HZ on Linux
  return Date.now() - (uptimeSeconds - startTicks / ticksPerSecond) * 1000;
}

function programPid(driverPid) {
  for (const pid of descendants(driverPid)) {
    try {
      if (fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "zelnar-pro") return pid;
    } catch {
      // ended while we looked
    }
  }
  throw new Error("zelnar-pro is not among WebKitWebDriver's processes");
}

// One start: from the program's process start to the load event of the page it ends on.
async function timedStart(options, lingerMs = 0) {
  const desktop = await startDesktop(options);
  try {
    await sleep(lingerMs);
    const started = processStartEpochMs(programPid(desktop.driver.driver.pid));
    const { loaded, page } = await desktop.driver.run(() => {
      const nav = performance.getEntriesByType("navigation")[0];
      return { loaded: performance.timeOrigin + nav.loadEventEnd, page: location.pathname };
    });
    return { ms: loaded - started, page: page.split("/").pop() };
  } finally {
    await desktop.stop();
  }
}

// Signs in through the sign-in page, as the shop does once, and waits for the dashboard.
async function signIn(options, backend) {
  const desktop = await startDesktop(options);
  try {
    await submitSignIn(desktop, backend.demo.owner, backend.password);
    await waitFor(async () => desktop.driver.run(() => location.pathname.endsWith("/index.html") &&
      !!document.querySelector('[data-kpi="revenue"]')), 120000, "the dashboard after signing in");
    await sleep(2000);  // local storage reaches its file shortly after the write
  } finally {
    await desktop.stop();
  }
}

// kind: "first" (fresh data directory each start), "signed out" or "signed in" (one data
// directory, prepared by a first start or by signing in).
async function coldStart(kind) {
  const root = kind === "first" ? undefined : fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-bench-start-"));
  const backend = kind === "signed in" ? await startBackend() : null;
  const options = { root, env: backend ? { ZELNAR_API_BASE: backend.origin + "/api/v1" } : {} };
  try {
    if (kind === "signed out") {
      await timedStart(options, 2000);  // shows the welcome page once, which it remembers
    }
    if (kind === "signed in") await signIn(options, backend);
    const starts = [];
    for (let i = 0; i < STARTS; i++) starts.push(await timedStart(options));
    const figures = starts.map((s) => s.ms);
    return { median: median(figures), all: figures, page: starts[0].page };
  } finally {
    if (backend) await backend.stop();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  }
}

function descendants(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      parents.set(Number(entry), ppid);
    } catch {
      // The process ended while we looked.
    }
  }
  const found = [pid];
  for (let i = 0; i < found.length; i++) {
    for (const [child, parent] of parents) if (parent === found[i]) found.push(child);
  }
  return found;
}

function memoryOf(pid) {
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kb = (name) => Number((rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m")) || [0, 0])[1]);
  const name = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  return { pid, name, pss: kb("Pss"), rss: kb("Rss") };
}

async function idleMemory() {
  const desktop = await startPlainShell();
  try {
    await waitFor(async () => (await desktop.windowState()) === "viewable", 60000, "the window");
    await sleep(15000);
    const processes = descendants(desktop.shell.pid).map(memoryOf);
    const sum = (key) => processes.reduce((total, p) => total + p[key], 0);
    return { pssMiB: sum("pss") / 1024, rssMiB: sum("rss") / 1024, processes };
  } finally {
    await desktop.stop();
  }
}

// BENCH_PARTS picks some of "bridge,start,memory" (all by default).
const PARTS = (process.env.BENCH_PARTS || "bridge,start,memory").split(",");

async function main() {
  const skip = skipReason();
  if (skip) {
    console.log(`shell benchmarks skipped: ${skip}`);
    return;
  }
  if (PARTS.includes("bridge")) {
    const bridge = await bridgeRoundTrip();
    console.log(`bridge round trip (cache_get, ${bridge.calls} calls, batch means): median ${bridge.median.toFixed(3)} ms, ` +
      `p95 ${bridge.p95.toFixed(3)} ms (goal: median <= 2 ms)`);
  }
  if (PARTS.includes("start")) {
    const kinds = [["first start", "first"], ["later start, signed out", "signed out"]];
    if (backendBinary()) kinds.push(["later start, signed in", "signed in"]);
    for (const [label, kind] of kinds) {
      const start = await coldStart(kind);
      console.log(`cold start (${label}) to ${start.page} loaded: median ${start.median.toFixed(0)} ms ` +
        `(${start.all.map((v) => v.toFixed(0)).join(", ")} ms; from the program's process start)`);
    }
  }
  if (PARTS.includes("memory")) {
    const memory = await idleMemory();
    console.log(`memory once idle: PSS ${memory.pssMiB.toFixed(1)} MiB, RSS ${memory.rssMiB.toFixed(1)} MiB over ` +
      memory.processes.map((p) => `${p.name} ${(p.pss / 1024).toFixed(1)}`).join(", ") + " (PSS MiB)");
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
