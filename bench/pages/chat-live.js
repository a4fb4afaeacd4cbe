"use strict";
// A simulated customer's message to the open conversation of the messages page, over the
// loopback chat socket, in headless Chromium against the development backend. Each message
// is timed from just before the simulated customer's request is sent to its bubble drawn in
// the page (a mutation of the conversation) and to the next frame after it. Both ends read the
// machine's one clock (time origin plus the high-resolution clock).
//
//   node bench/pages/chat-live.js
//   CHAT_MESSAGES=40  how many messages are sent, one after another
const { performance } = require("node:perf_hooks");
const { startBackend } = require("../../tests/support/backend.js");
const { launchBrowser, seedSession } = require("../../tests/support/browser.js");
const { summary } = require("./stats.js");

const COUNT = Number(process.env.CHAT_MESSAGES || 40);

// Installed in the page: records, per message text, when its bubble was added and when the
// next frame after that began.
function watchStream() {
  window.__drawn = {};
  const stream = document.getElementById("chat-stream");
  new MutationObserver((changes) => {
    const at = performance.timeOrigin + performance.now();
    for (const change of changes) {
      for (const node of change.addedNodes) {
        const text = node.querySelector && node.querySelector(".msg-bubble-text");
        if (!text) continue;
        const entry = { drawn: at };
        window.__drawn[text.textContent] = entry;
        requestAnimationFrame(() => { entry.painted = performance.timeOrigin + performance.now(); });
      }
    }
  }).observe(stream, { childList: true });
}

async function main() {
  const backend = await startBackend({ faults: false, extraArgs: ["--simulate"] });
  const browser = await launchBrowser({ serviceWorkers: "block" });
  try {
    const session = await backend.signIn("owner");
    const send = async (text) => {
      const res = await fetch(`${backend.origin}/__dev/chat-messages`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${session.access_token}` },
        body: JSON.stringify({ pharmacy_id: session.pharmacyId, customer_name: "Bench Customer", customer_phone: "0700999888", text }),
      });
      if (!res.ok) throw new Error(`simulated message refused: ${res.status}`);
      return res.json();
    };
    const first = await send("warm-up");
    const page = await browser.open(backend.origin, "welcome.html");
    await seedSession(page, session);
    await page.goto(`${backend.origin}/messages.html?open=${first.thread_id}`);
    await page.waitForSelector('#chat-head[data-live="on"]', { timeout: 60000 });
    await page.waitForSelector("#chat-stream .msg-bubble");
    await page.evaluate(watchStream);

    const drawn = [];
    const painted = [];
    for (let i = 0; i < COUNT; i++) {
      const text = `bench message ${i}`;
      const start = performance.timeOrigin + performance.now();
      await send(text);
      const entry = await page.waitForFunction((t) => {
        const e = window.__drawn[t];
        return e && e.painted ? e : null;
      }, text, { timeout: 10000 }).then((h) => h.jsonValue());
      drawn.push(entry.drawn - start);
      painted.push(entry.painted - start);
    }
    console.log(`messages.html live chat (${COUNT} messages)`);
    console.log(summary("customer message to bubble drawn", drawn).replace("loads", "messages"));
    console.log(summary("customer message to next frame", painted).replace("loads", "messages"));
  } finally {
    await browser.close();
    await backend.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
