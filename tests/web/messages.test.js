"use strict";
// The messages page against the development backend: a simulated customer's message arrives
// live in the open conversation while the pharmacy's own message is drawn once; sending needs
// a connection and says so; a ticket is created and the support team's reply is seen; a
// reported issue decided by the platform counts as new until it is opened.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

let backend;
let browser;
let page;
let owner;

before(async () => {
  backend = await startBackend({ extraArgs: ["--simulate"] });
  owner = await backend.signIn("owner");
  browser = await launchBrowser({ serviceWorkers: "block", viewport: { width: 1440, height: 900 } });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

// One of the simulated actors' routes, played by the owner's session.
async function dev(path, body) {
  const res = await fetch(`${backend.origin}/__dev/${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${owner.access_token}` },
    body: JSON.stringify(body),
  });
  const answer = await res.json();
  assert.ok(res.ok, `${path}: ${res.status} ${JSON.stringify(answer)}`);
  return answer;
}

const customerWrites = (text) => dev("chat-messages", {
  pharmacy_id: owner.pharmacyId, customer_name: "Rehema Kileo", customer_phone: "0745111222", text,
});

async function openPage(rel) {
  await page.goto(`${backend.origin}/${rel}`);
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
}

function waitToast(text) {
  return page.waitForFunction((t) => {
    const node = document.getElementById("toastText");
    return !!node && node.textContent === t;
  }, text);
}

const bubbleTexts = () => page.$$eval("#chat-stream .msg-bubble-text", (ps) => ps.map((p) => p.textContent));

describe("customer chat", () => {
  it("shows a simulated customer's message live and the pharmacy's own reply once", async () => {
    const first = await customerWrites("Habari, do you have Panadol Extra?");
    await openPage(`messages.html?open=${first.thread_id}`);
    await page.waitForFunction(() => location.search === "");
    await page.waitForSelector("#chat-stream .msg-bubble");
    assert.equal(await page.textContent("#chat-head-name"), "Rehema Kileo");
    assert.equal(await page.textContent("#contact-call span"), "Call Rehema");

    // A message sent before the socket is open would only show on the next read.
    await page.waitForSelector('#chat-head[data-live="on"]', { timeout: 10000 });
    await customerWrites("And ORS sachets?");
    await page.waitForFunction(() => [...document.querySelectorAll("#chat-stream .msg-bubble-text")]
      .some((p) => p.textContent === "And ORS sachets?"), null, { timeout: 10000 });

    await page.fill("#chat-text", "Yes, both are in stock");
    await page.press("#chat-text", "Enter");
    await page.waitForFunction(() => [...document.querySelectorAll("#chat-stream .msg-bubble.own")]
      .some((b) => b.textContent.includes("Yes, both are in stock")));
    assert.equal(await page.inputValue("#chat-text"), "");
    // The echo of our own message on the socket comes before this next one: once this one is
    // drawn, the echo has been seen and ignored.
    await customerWrites("Asante sana");
    await page.waitForFunction(() => [...document.querySelectorAll("#chat-stream .msg-bubble-text")]
      .some((p) => p.textContent === "Asante sana"), null, { timeout: 10000 });
    const texts = await bubbleTexts();
    assert.equal(texts.filter((t) => t === "Yes, both are in stock").length, 1, texts.join(" | "));
    assert.equal(texts.filter((t) => t === "And ORS sachets?").length, 1);
    assert.equal(await page.textContent("#chat-list .msg-row.current .msg-row-preview"), "Asante sana");
    const stored = await backend.api("GET", `/chat/threads/${first.thread_id}/messages?limit=200`, undefined, owner.access_token);
    assert.deepEqual(stored.body.map((m) => m.text),
      ["Habari, do you have Panadol Extra?", "And ORS sachets?", "Yes, both are in stock", "Asante sana"]);
  });

  it("says a message needs a connection when offline and sends nothing", async () => {
    const thread = await customerWrites("Are you open on Sunday?");
    await openPage(`messages.html?open=${thread.thread_id}`);
    await page.waitForSelector("#chat-stream .msg-bubble");
    await browser.context.setOffline(true);
    try {
      await page.fill("#chat-text", "We open at nine");
      await page.press("#chat-text", "Enter");
      await page.waitForFunction(() => {
        const node = document.getElementById("toastText");
        return !!node && /needs a connection/.test(node.textContent);
      });
    } finally {
      await browser.context.setOffline(false);
    }
    const stored = await backend.api("GET", `/chat/threads/${thread.thread_id}/messages`, undefined, owner.access_token);
    assert.ok(!stored.body.some((m) => m.text === "We open at nine"));
  });
});

describe("support tickets and reported issues", () => {
  it("creates a ticket and shows the support team's reply", async () => {
    await openPage("messages.html");
    await page.click('.msg-mode[data-mode="tickets"]');
    await page.click("#ticket-new");
    await page.click("#ticket-create");
    await waitToast("Add a subject and a description");
    await page.selectOption("#ticket-category", "prescription_help");
    await page.fill("#ticket-subject", "Scanner does not read barcodes");
    await page.fill("#ticket-body", "Since the update the scanner beeps but nothing shows.");
    await page.click("#ticket-create");
    await waitToast("Support ticket created");
    assert.equal(await page.isHidden("#ticket-form"), true);
    assert.equal(await page.textContent("#ticket-subject-text"), "Scanner does not read barcodes");
    assert.match(await page.textContent("#ticket-meta"), /^Prescription help · opened Today$/);

    const mine = await backend.api("GET", `/support/tickets/mine?pharmacy_id=${owner.pharmacyId}`, undefined, owner.access_token);
    const ticket = mine.body.find((t) => t.subject === "Scanner does not read barcodes");
    assert.ok(ticket, "the ticket reached the backend");
    await dev(`support-tickets/${ticket.id}/replies`, { body: "Please unplug it and plug it back in.", status: "in_progress" });

    await page.click("#ticket-list .msg-row:first-child .msg-row-button");
    await page.waitForFunction(() => document.getElementById("ticket-stream").textContent.includes("Please unplug it"));
    assert.equal(await page.textContent("#ticket-status"), "in progress");
    await page.fill("#ticket-reply", "That worked, thanks");
    await page.press("#ticket-reply", "Enter");
    await page.waitForFunction(() => document.querySelectorAll("#ticket-stream .msg-bubble.own").length === 2);
  });

  it("counts an issue decided by the platform as new until it is opened", async () => {
    const issue = await dev("disputes", { pharmacy_id: owner.pharmacyId, category: "order", reason: "Rider was two hours late" });
    await dev(`disputes/${issue.id}/decision`, { status: "resolved", resolution_notes: "The rider was warned." });
    await openPage("messages.html");
    const badge = () => page.$eval('[data-badge="issues"]', (b) => (b.hidden ? "" : b.textContent));
    const before = Number(await badge());
    assert.ok(before >= 1, "the decided issue counts as new");
    await page.click('.msg-mode[data-mode="issues"]');
    await page.click(`#issue-list .msg-row:has-text("Rider was two hours late") .msg-row-button`);
    assert.match(await page.textContent("#issue-detail"), /Zelnar’s resolution\s*The rider was warned\./);
    assert.equal(await badge(), before - 1 > 0 ? String(before - 1) : "");
    const seen = await page.evaluate(() => JSON.parse(localStorage.getItem("zelnar_seen_disputes")));
    assert.ok(seen[issue.id], "the seen value is stored");
  });
});
