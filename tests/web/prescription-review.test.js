"use strict";
// The prescription pages against the development backend: a fresh submission shows as urgent,
// is approved from the review panel, and a second approval of the same paper beyond what it
// has left shows the backend's refusal in the red banner and changes nothing; the support
// question carries the request; without a connection a decision says so and nothing is queued.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

let backend;
let browser;
let page;
let owner;
let medicine;

before(async () => {
  backend = await startBackend({ extraArgs: ["--simulate"] });
  owner = await backend.signIn("owner");
  const seeded = await rxRequests();
  medicine = seeded[0].medicine_id;
  browser = await launchBrowser({ serviceWorkers: "block", viewport: { width: 1440, height: 900 } });
  page = await browser.open(backend.origin, "welcome.html");
  await seedSession(page, owner);
});

after(async () => {
  await browser.close();
  await backend.stop();
});

async function rxRequests() {
  const res = await backend.api("GET", `/pharmacies/${owner.pharmacyId}/rx-requests`, undefined, owner.access_token);
  assert.equal(res.status, 200);
  return res.body;
}

// A consumer-app customer sends one medicine; answers the new request.
async function submit(customerId, name, quantity) {
  const res = await fetch(`${backend.origin}/__dev/rx-requests`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${owner.access_token}` },
    body: JSON.stringify({
      pharmacy_id: owner.pharmacyId, customer_id: customerId, customer_name: name,
      customer_phone: "0700 111 222", images: ["images/rx/prescription-2.svg"],
      items: [{ medicine_id: medicine, quantity }],
    }),
  });
  const body = await res.json();
  assert.equal(res.status, 201, JSON.stringify(body));
  return body[0];
}

async function openReview() {
  await page.goto(`${backend.origin}/prescription-review.html`);
  await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
}

// Opens the customer's folder, then their only group in the review panel.
async function openGroupOf(name) {
  await page.locator(".rx-folder", { hasText: name }).click();
  await page.locator(".rx-group").first().click();
  await page.waitForSelector("#rx-panel:not([hidden]) .rx-left .rx-row");
}

// Fills the transcription; dates through the calendar's "Today".
async function transcribe({ patient, prescribed, dispense }) {
  await page.click("#rx-approve");
  const form = page.locator(".rx-right .rx-form");
  const inputs = form.locator(".rx-fields input.input");
  await inputs.nth(0).fill(patient);
  await inputs.nth(1).fill("Dr. Mwakyusa");
  await inputs.nth(2).fill("Mwananyamala Hospital");
  for (const i of [0, 1]) {
    await form.locator(".zdp-button").nth(i).click();
    await page.locator(".zdp-pop:not([hidden]) .zdp-link", { hasText: "Today" }).click();
  }
  const qty = form.locator(".rx-block input[type=number]");
  await qty.nth(0).fill(String(prescribed));
  await qty.nth(1).fill(String(dispense));
  await page.click("#rx-approve-submit");
}

function waitToast(text) {
  return page.waitForFunction((t) => {
    const node = document.getElementById("toastText");
    return node && node.textContent === t;
  }, text);
}

describe("prescription review", () => {
  it("approves a paper, then refuses a second approval beyond what it has left", async () => {
    const first = await submit("cust-paper-1", "Paper Tester", 6);
    await openReview();
    const card = page.locator(".rx-folder", { hasText: "Paper Tester" });
    assert.match(await card.textContent(), /1 prescription · 1 pending/);
    await card.click();
    assert.match(await page.locator(".rx-group").first().textContent(), /Urgent/);
    await page.locator(".rx-group").first().click();
    await page.waitForSelector("#rx-panel:not([hidden])");
    // Over-dispensing is refused on the page before anything is sent.
    await transcribe({ patient: "Paper Tester", prescribed: 10, dispense: 11 });
    assert.equal(await page.textContent(".rx-banner"), "Dispense quantity can't exceed the prescribed quantity.");
    const dispense = page.locator(".rx-right .rx-block input[type=number]").nth(1);
    await dispense.fill("6");
    await page.click("#rx-approve-submit");
    await waitToast("Prescription approved and dispensed.");
    const approved = (await rxRequests()).find((r) => r.id === first.id);
    assert.equal(approved.status, "approved");
    assert.equal(approved.approved_quantity, 6);
    await page.waitForSelector(".rx-right .rx-card.approved");
    assert.match(await page.textContent(".rx-right .rx-card.approved"), /— 6 of 10 dispensed/);

    // The same paper again for 5 more: only 4 remain, so the backend refuses.
    const second = await submit("cust-paper-2", "Second Tester", 5);
    await openReview();
    await openGroupOf("Second Tester");
    await transcribe({ patient: "Paper Tester", prescribed: 10, dispense: 5 });
    await page.waitForSelector(".rx-banner:not([hidden])");
    assert.match(await page.textContent(".rx-banner"), /only 4 of 10 left/);
    assert.equal(await page.isEnabled("#rx-approve-submit"), true);
    const after = await rxRequests();
    assert.equal(after.find((r) => r.id === second.id).status, "pending");
    assert.equal(after.find((r) => r.id === first.id).prescription.lines[0].quantity_dispensed, 6);
  });

  it("opens the conversation with the customer who sent the paper", async () => {
    await submit("cust-chat", "Chat Tester", 1);
    await openReview();
    await openGroupOf("Chat Tester");
    await page.locator("#rx-panel button", { hasText: "Message" }).first().click();
    await page.waitForURL(/messages\.html/);
    // The new thread has no messages yet, so it is listed last: the page shows it only because
    // the address named it.
    await page.waitForFunction(() => {
      const name = document.getElementById("chat-head-name");
      return name && name.textContent === "Chat Tester";
    }, null, { timeout: 30000 });
    const threads = await backend.api("GET", `/chat/threads?pharmacy_id=${owner.pharmacyId}`, undefined,
      owner.access_token);
    assert.equal(threads.body.filter((t) => t.customer_name === "Chat Tester").length, 1);
  });

  it("sends the support question with the request it is about", async () => {
    const request = await submit("cust-help", "Help Tester", 2);
    const sent = [];
    // Tickets are served by the messages area; this test answers for it.
    await page.route("**/support/tickets", (route) => {
      sent.push(route.request().postDataJSON());
      route.fulfill({ status: 201, contentType: "application/json", body: JSON.stringify({ id: "t1" }) });
    });
    await openReview();
    await openGroupOf("Help Tester");
    await page.click(".rx-help");
    const subject = page.locator("#rx-support input.input");
    assert.match(await subject.inputValue(), /^Help reading a prescription — /);
    await subject.fill("");
    await page.click("#rx-support .btn-primary");
    assert.equal(await page.textContent("#rx-support .rx-error"), "Please add a subject.");
    await subject.fill("Cannot read the dose");
    await page.click("#rx-support .btn-primary");
    await waitToast("Sent to Zelnar Support — we'll reply shortly.");
    assert.deepEqual(sent, [{
      category: "prescription_help", subject: "Cannot read the dose",
      body: "I'm having trouble reading this prescription — can you take a look?", rx_request_id: request.id,
    }]);
    await page.unroute("**/support/tickets");
  });

  it("offline, a decision fails with the offline message and nothing is queued or sent", async () => {
    const request = await submit("cust-offline", "Offline Tester", 3);
    await openReview();
    await openGroupOf("Offline Tester");
    await page.click(".rx-reject-open");
    await page.locator(".rx-quick-reason").first().click();
    await page.context().setOffline(true);
    try {
      await page.click(".rx-form .btn-danger");
      await page.waitForSelector(".rx-form .rx-error:not([hidden])");
      assert.equal(await page.textContent(".rx-form .rx-error"),
        "You’re offline — this needs a connection. Try again once you’re back online.");
      const queued = await page.evaluate(async () => (window.ZelnarQueue ? (await window.ZelnarQueue.list()).length : 0));
      assert.equal(queued, 0);
    } finally {
      await page.context().setOffline(false);
    }
    assert.equal((await rxRequests()).find((r) => r.id === request.id).status, "pending");

    // A list that cannot be read says so.
    await page.route("**/rx-requests", (route) => route.abort());
    await openReview();
    assert.equal(await page.textContent(".rx-load-error"), "Could not load prescriptions. Please refresh.");
    await page.unroute("**/rx-requests");
  });
});

describe("prescription detail", () => {
  it("rejects one request with a reason the customer gets, and says when an id is missing", async () => {
    const request = await submit("cust-detail", "Detail Tester", 4);
    await page.goto(`${backend.origin}/prescription-detail.html?id=${encodeURIComponent(request.id)}`);
    await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
    assert.equal(await page.textContent(".topbar-title"), "RX-" + request.id.slice(0, 8).toUpperCase());
    await page.click("#rx-reject");
    await page.click("#rx-reject-submit");
    assert.equal(await page.textContent("#rx-reject-dialog .rx-banner"), "Choose a reason for rejection");
    await page.locator(".rx-reason-choice", { hasText: "Other" }).click();
    await page.click("#rx-reject-submit");
    assert.equal(await page.textContent("#rx-reject-dialog .rx-banner"), "Please describe the reason");
    await page.fill("#rx-reject-dialog textarea", "Wrong patient name");
    await page.click("#rx-reject-submit");
    await page.waitForURL(/prescription-review\.html$/);
    const stored = (await rxRequests()).find((r) => r.id === request.id);
    assert.equal(stored.rejection_reason, "Wrong patient name");
    const notices = await (await fetch(`${backend.origin}/__dev/rx-customer-notices`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${owner.access_token}` },
      body: JSON.stringify({ customer_id: "cust-detail" }),
    })).json();
    assert.match(notices[0].body, /Wrong patient name/);

    await page.goto(`${backend.origin}/prescription-detail.html`);
    await page.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0, null, { timeout: 60000 });
    assert.match(await page.textContent("#rx-detail"), /No prescription id given\./);
  });
});
