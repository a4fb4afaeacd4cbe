"use strict";
// A loopback TCP relay in front of the development backend that a test can switch off: while
// off, every connection (and every one already open) is cut before any byte of an answer, which
// is what a counter sees when the internet is gone.
const net = require("node:net");

async function startSwitchableProxy(targetPort) {
  let up = true;
  const open = new Set();
  const server = net.createServer((client) => {
    if (!up) {
      client.destroy();
      return;
    }
    const upstream = net.connect(targetPort, "127.0.0.1");
    const pair = [client, upstream];
    pair.asked = 0;
    pair.answered = 0;
    open.add(pair);
    client.on("data", () => { pair.asked = Date.now(); });
    upstream.on("data", () => { pair.answered = Date.now(); });
    const close = () => {
      client.destroy();
      upstream.destroy();
      open.delete(pair);
    };
    client.on("error", close).on("close", close);
    upstream.on("error", close).on("close", close);
    client.pipe(upstream);
    upstream.pipe(client);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  return {
    port,
    origin: "http://127.0.0.1:" + port,
    // Whether an answer is still awaited or arriving: a connection whose last request bytes
    // came after its last answer bytes, or that moved bytes within the last 100 ms.
    busy() {
      const now = Date.now();
      for (const pair of open) {
        if (pair.asked > pair.answered || now - Math.max(pair.asked, pair.answered) < 100) return true;
      }
      return false;
    },
    setUp(flag) {
      up = flag;
      if (!flag) for (const [a, b] of open) { a.destroy(); b.destroy(); }
    },
    close: () => new Promise((resolve) => {
      for (const [a, b] of open) { a.destroy(); b.destroy(); }
      server.close(resolve);
    }),
  };
}

module.exports = { startSwitchableProxy };
