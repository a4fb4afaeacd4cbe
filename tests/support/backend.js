"use strict";
// Starts the development backend for a test: a free loopback port, a fresh data directory,
// the pages served from web/, fault injection on. Also small HTTP helpers for signing in and
// for arming faults, so tests do not repeat fetch boilerplate.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const ROOT = path.resolve(__dirname, "..", "..");
const DEMO = { owner: "0712000001", pharmacist: "0712000002", cashier: "0712000003" };
const TEST_PASSWORD = "test-pass-4821";

function backendBinary() {
  const candidates = [
    process.env.ZELNAR_DEV_BACKEND,
    path.join(ROOT, "build", "zelnar-dev-backend"),
    path.join(ROOT, "build-backend", "zelnar-dev-backend"),
  ].filter(Boolean);
  return candidates.find((file) => fs.existsSync(file)) || null;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The backend binds a port of its own choosing (--port 0) and names it in its banner, so test
// files running side by side never race for a port picked beforehand; answers its origin once
// it answers.
async function waitUntilAnswering(child, output, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  let origin = null;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) {
      throw new Error(`development backend exited (${child.exitCode}):\n${output.join("")}`);
    }
    if (!origin) {
      const banner = output.join("").match(/listening on (http:\/\/127\.0\.0\.1:\d+)\/api\/v1/);
      origin = banner && banner[1];
    }
    try {
      if (origin) {
        await fetch(`${origin}/api/v1/users/me`, { signal: AbortSignal.timeout(1000) });
        return origin;
      }
    } catch {
      // not answering yet
    }
    await sleep(100);
  }
  throw new Error(`development backend did not answer within ${timeoutMs} ms:\n${output.join("")}`);
}

// options: { accessTtl (seconds), faults (default true), web (default true), password,
//            extraArgs (more command-line options), startTimeoutMs (default 20000) }
async function startBackend(options = {}) {
  const binary = backendBinary();
  if (!binary) throw new Error("build/zelnar-dev-backend is missing: build it first");
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-backend-"));
  const dataDir = path.join(root, "data");
  const password = options.password || TEST_PASSWORD;
  const args = ["--port", "0", "--host", "127.0.0.1", "--data", dataDir,
    "--demo-password", password];
  if (options.web !== false) args.push("--web", path.join(ROOT, "web"));
  if (options.faults !== false) args.push("--faults");
  if (options.accessTtl) args.push("--access-ttl", String(options.accessTtl));
  if (options.extraArgs) args.push(...options.extraArgs);

  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"] });
  const output = [];
  child.stdout.on("data", (d) => output.push(String(d)));
  child.stderr.on("data", (d) => output.push(String(d)));
  let origin;
  try {
    // A large demo scale takes a while to seed before the backend listens.
    origin = await waitUntilAnswering(child, output, options.startTimeoutMs || 20000);
  } catch (err) {
    child.kill("SIGKILL");
    fs.rmSync(root, { recursive: true, force: true });
    throw err;
  }
  const port = Number(new URL(origin).port);
  return makeHandle({ child, origin, port, root, dataDir, password, output });
}

function makeHandle({ child, origin, port, root, dataDir, password, output }) {
  const apiBase = `${origin}/api/v1`;
  const handle = {
    port, origin, apiBase, dataDir, password, output, demo: DEMO,

    // Plain JSON call to the API; answers {status, body, headers}.
    async api(method, apiPath, body, token, headers = {}) {
      const init = { method, headers: { ...headers } };
      if (token) init.headers.Authorization = `Bearer ${token}`;
      if (body !== undefined) {
        init.headers["Content-Type"] = "application/json";
        init.body = JSON.stringify(body);
      }
      const res = await fetch(apiBase + apiPath, init);
      const text = await res.text();
      let parsed = null;
      try { parsed = text ? JSON.parse(text) : null; } catch { parsed = text; }
      return { status: res.status, body: parsed, headers: res.headers };
    },

    // Signs in a demo account ("owner", "pharmacist", "cashier" or a phone number) and answers
    // the sign-in body plus the first pharmacy id.
    async signIn(who = "owner") {
      const phone = DEMO[who] || who;
      const res = await handle.api("POST", "/auth/login", { phone, password });
      if (res.status !== 200) throw new Error(`sign-in failed: ${res.status} ${JSON.stringify(res.body)}`);
      const mine = await handle.api("GET", "/pharmacies/mine", undefined, res.body.access_token);
      return { ...res.body, pharmacyId: mine.body && mine.body[0] ? mine.body[0].id : null };
    },

    // Arms a fault: {mode: "drop"|"delay"|"status", method, path, count, delay_ms, status}.
    async fault(rule) {
      const res = await fetch(`${origin}/__faults`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(rule),
      });
      if (!res.ok) throw new Error(`arming fault failed: ${res.status} ${await res.text()}`);
    },

    async clearFaults() {
      await fetch(`${origin}/__faults`, { method: "DELETE" });
    },

    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
        await exited;
        clearTimeout(timer);
      }
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
  return handle;
}

// A plain static server for page tests that need no backend: serves web/ on a free loopback
// port, with js/deployment.js pointing the pages' API base at this same server. A test's
// handler(req, res, body, url) sees every request first and answers true when it served it.
async function serveWeb(handler) {
  const http = require("node:http");
  let port = 0;
  const webRoot = path.join(ROOT, "web");
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
    ".json": "application/json", ".png": "image/png", ".svg": "image/svg+xml",
    ".woff2": "font/woff2" };
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const url = new URL(req.url, `http://127.0.0.1:${port}`);
      if (handler && handler(req, res, Buffer.concat(chunks).toString(), url)) return;
      serveFile(url, res);
    });
  });
  function serveFile(url, res) {
    if (url.pathname === "/js/deployment.js") {
      res.writeHead(200, { "Content-Type": "text/javascript" });
      res.end(`window.ZELNAR_DEPLOYMENT = ${JSON.stringify({ dev_backend_port: port })};`);
      return;
    }
    const file = path.join(webRoot, path.normalize(url.pathname).replace(/^([/\\])+/, ""));
    if (!file.startsWith(webRoot) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  }
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  port = server.address().port;
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// A scripted stand-in for the backend, for page tests of client logic whose cases the real
// backend cannot be made to produce on demand. Each rule {method, path (RegExp), answer}
// answers with answer(request) → {status, body} or "drop" (the connection is cut with no
// answer at all); unmatched API requests get 404. Every API request is recorded.
async function serveScripted() {
  const requests = [];
  let rules = [];
  const pages = {};
  const server = await serveWeb((req, res, body, url) => {
    if (pages[url.pathname]) {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(pages[url.pathname]);
      return true;
    }
    if (!url.pathname.startsWith("/api/v1/")) return false;
    const entry = { method: req.method, path: url.pathname.slice("/api/v1".length) + url.search,
      headers: req.headers, body, json: null };
    try { entry.json = body ? JSON.parse(body) : null; } catch { entry.json = null; }
    requests.push(entry);
    const rule = rules.find((r) => (!r.method || r.method === req.method) && r.path.test(entry.path));
    const answer = rule ? rule.answer(entry) : { status: 404, body: { detail: "Not found" } };
    if (answer === "drop") {
      req.socket.destroy();
      return true;
    }
    res.writeHead(answer.status, { "Content-Type": "application/json" });
    res.end(answer.body === undefined ? "" : JSON.stringify(answer.body));
    return true;
  });
  return Object.assign(server, {
    requests,
    page(pathname, html) { pages[pathname] = html; },
    script(newRules) { rules = newRules; },
    reset() { requests.length = 0; },
  });
}

module.exports = { startBackend, serveWeb, serveScripted, backendBinary, freePort, DEMO, TEST_PASSWORD };
