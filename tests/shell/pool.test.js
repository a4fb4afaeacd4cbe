"use strict";
// Pool commands ("lan_call") run off the event thread: while one waits on a slow LAN host,
// the page's inline commands keep answering, and the pool command's answer still arrives.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const { skipReason, startDesktop } = require("../support/shell");

const HOST_DELAY_MS = 1500;

describe("pool commands in the window", { skip: skipReason() || false, timeout: 300000 }, () => {
  let desktop;
  let host;
  let base;

  before(async () => {
    // A LAN host that takes its time to answer.
    host = http.createServer((req, res) => {
      setTimeout(() => {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ path: req.url, key: req.headers["x-lan-key"] || null }));
      }, HOST_DELAY_MS);
    });
    await new Promise((resolve) => host.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${host.address().port}`;
    desktop = await startDesktop();
  });

  after(async () => {
    if (desktop) await desktop.stop();
    if (host) host.close();
  });

  it("keeps inline commands answering while lan_call waits on the pool", async (t) => {
    const result = await desktop.driver.run(async (lanBase) => {
      const bridge = window.__SHELL_BRIDGE__;
      const order = [];
      const slow = bridge.invoke("lan_call", { base: lanBase, key: "k1", method: "GET", path: "/lan/ping" })
        .then((text) => { order.push("lan_call"); return { text }; }, (error) => ({ error }));
      const fast = await bridge.invoke("cache_get", { key: "pool/missing" });
      order.push("cache_get");
      return { slow: await slow, fast, order };
    }, base);
    if (result.slow.error === "Command lan_call not found") {
      t.skip("lan_call is not in the command table yet");
      return;
    }
    assert.equal(result.slow.error, undefined, result.slow.error);
    assert.deepEqual(JSON.parse(result.slow.text), { path: "/lan/ping", key: "k1" });
    assert.equal(result.fast, null);
    assert.deepEqual(result.order, ["cache_get", "lan_call"]);
  });
});
