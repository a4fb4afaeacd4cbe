"use strict";
// The care-session panel in Chromium against the development backend: a walk-in number shows
// the non-member card; a member goes through consent and the code (paste, Backspace, a
// refused code), the record opens, a visit field saves itself, a PDF opens in the viewer, the
// visit is finalized and amended, a sticky note keeps its tilt, and a session the backend has
// ended takes every piece of patient data off the page. Screenshots of the four views at both window sizes go
// to SALVIRA_SCREENSHOTS when it is set.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

const SHOTS = process.env.SALVIRA_SCREENSHOTS || "";
const HOST_BODY = '<main style="padding:24px;font-family:sans-serif"><h1>Counter</h1></main>' +
  '<div id="toast" style="position:fixed;bottom:20px;left:20px;z-index:3000"><span id="toastText"></span></div>';
const SCRIPTS = ["js/api.js", "js/offline-queue.js", "js/salvira.js"];

let backend;
let browser;
let staff;
let pid;
let members = [];
let member;
let walkIn;

async function hostPage(viewport) {
  const page = await browser.openScripts(backend.origin, SCRIPTS, { body: HOST_BODY });
  if (viewport) await page.setViewportSize(viewport);
  await seedSession(page, staff);
  await page.reload();
  return page;
}

async function lastCode(patientId) {
  const res = await backend.api("GET", `/salvira/test/last-code?patient_user_id=${patientId}`,
    undefined, staff.access_token);
  return res.body.code;
}

async function shot(page, name) {
  if (!SHOTS) return;
  fs.mkdirSync(SHOTS, { recursive: true });
  const size = page.viewportSize();
  await page.screenshot({ path: path.join(SHOTS, `salvira-${name}-${size.width}x${size.height}.png`) });
}

const step = (page) => page.locator("#salviraDialog .salvira-step");
const digits = (page) => page.locator(".salvira-digit").evaluateAll((boxes) => boxes.map((b) => b.value).join(""));

// Lookup and consent up to the code boxes; answers the patient's id.
async function toCode(page, who) {
  await page.evaluate(() => window.Salvira.open());
  await page.fill("#salviraPhone", who.phone);
  await page.press("#salviraPhone", "Enter");
  await page.waitForSelector('.salvira-step[data-step="consent"]');
  assert.equal(await page.locator('button:has-text("Send code")').isDisabled(), true);
  await page.selectOption("#salviraReason", "new_visit");
  await page.click('button:has-text("Send code")');
  await page.waitForSelector('.salvira-step[data-step="code"]');
  return who.found.patient_user_id;
}

async function typeCode(page, code) {
  await page.click(".salvira-digit >> nth=0");
  await page.keyboard.type(code);
}

// Through consent and the code into the open record, with a new visit started.
async function openVisit(page, who) {
  const code = await lastCode(await toCode(page, who));
  await typeCode(page, code);
  await page.keyboard.press("Enter");
  await page.click('button:has-text("Start visit")');
}

before(async () => {
  backend = await startBackend();
  staff = await backend.signIn("pharmacist");
  pid = staff.pharmacyId;
  const list = (await backend.api("GET", `/pharmacies/${pid}/customers?limit=200`, undefined, staff.access_token)).body;
  for (const c of list.filter((row) => row.phone)) {
    const found = (await backend.api("POST", `/pharmacies/${pid}/salvira/lookup`, { phone: c.phone },
      staff.access_token)).body;
    if (found.kind === "member" && members.length < 7) members.push({ ...c, found });
    if (found.kind !== "member" && !walkIn) walkIn = { ...c, found };
  }
  member = members[0];
  browser = await launchBrowser({ serviceWorkers: "block", timezoneId: "Africa/Dar_es_Salaam" });
});

after(async () => {
  await browser.close();
  await backend.stop();
});

describe("care session panel", () => {
  it("shows the non-member card for a walk-in number and goes back to an empty lookup", async () => {
    const page = await hostPage();
    await page.evaluate((phone) => window.Salvira.open(phone), walkIn.phone);
    await page.waitForSelector('.salvira-step[data-step="non-member"]');
    const text = await step(page).innerText();
    assert.match(text, /Not an Zelnar member/);
    assert.ok(text.includes(walkIn.name), text);
    assert.ok(text.includes(walkIn.phone), text);
    await page.click('button:has-text("Search a different number")');
    await page.waitForSelector('.salvira-step[data-step="lookup"]');
    assert.equal(await page.inputValue("#salviraPhone"), "");
    await page.close();
  });

  it("fills the code boxes from a paste, steps back on Backspace and clears a refused code", async () => {
    const page = await hostPage();
    await toCode(page, members[0]);
    const unlock = page.locator('button:has-text("Unlock Salvira")');
    assert.equal(await unlock.isDisabled(), true);
    assert.match(await step(page).innerText(), /Resend available in \d+s/);

    await page.locator(".salvira-digit").first().evaluate((box) => {
      const data = new DataTransfer();
      data.setData("text", "1 2 3 4 5 6 7");
      box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    assert.equal(await digits(page), "123456");
    assert.equal(await unlock.isDisabled(), false);

    // Backspace clears the last box's digit, then in the now empty box moves back and clears.
    await page.focus(".salvira-digit >> nth=5");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    assert.equal(await digits(page), "1234");
    assert.equal(await page.evaluate(() => [...document.querySelectorAll(".salvira-digit")].indexOf(document.activeElement)), 4);
    await page.keyboard.type("x9");
    assert.equal(await digits(page), "12349");

    const real = await lastCode(member.found.patient_user_id);
    const wrong = String((Number(real) + 1) % 1000000).padStart(6, "0");
    await page.locator(".salvira-digit").evaluateAll((boxes) => boxes.forEach((b) => { b.value = ""; }));
    await typeCode(page, wrong);
    await page.click('button:has-text("Unlock Salvira")');
    await page.waitForSelector('.salvira-error:has-text("That code is not correct.")');
    assert.equal(await digits(page), "");
    assert.equal(await page.evaluate(() => document.activeElement === document.querySelector(".salvira-digit")), true);
    // The code itself never reaches the pharmacy's screen.
    assert.ok(!(await page.content()).includes(real));
    await page.close();
  });

  it("opens the record, saves a visit field, finalizes, amends, adds a note and ends at a 403", async () => {
    const page = await hostPage();
    // Another patient: the first one's code request still holds its resend wait.
    member = members[1];
    const code = await lastCode(await toCode(page, member));
    const verified = page.waitForResponse((r) => r.url().includes("/salvira/otp/verify"));
    await typeCode(page, code);
    await page.keyboard.press("Enter");
    const grant = await (await verified).json();
    await page.waitForSelector(".salvira-right-head");
    const record = page.locator("#salviraRecord");
    assert.ok((await record.innerText()).includes(member.name));
    await page.waitForFunction(() => /^\d+:\d\d$/.test(document.querySelector(".salvira-clock").textContent));

    const api = (m, rel, body) => backend.api(m, `/salvira/${grant.id}${rel}`, body, staff.access_token);
    await page.click('button:has-text("Start visit")');
    await page.waitForSelector("#salviraField-pharmacist_notes");
    assert.equal(await page.locator('button:has-text("Start visit")').count(), 0);

    // Suggestions: list entries starting with the letters before the caret, in list order.
    const offered = async (text) => {
      await page.fill("#salviraField-pharmacist_notes", "");
      await page.type("#salviraField-pharmacist_notes", text);
      return page.locator(".salvira-suggest:not([hidden]) .salvira-suggest-item").allInnerTexts();
    };
    assert.deepEqual(await offered("Patient reports HI"), ["High blood pressure", "Hives", "High blood sugar"]);
    assert.deepEqual(await offered("Patient reports h"), []);
    assert.deepEqual(await offered("Patient reports he"), ["Headache", "Heartburn"]);
    await page.locator('.salvira-suggest-item:has-text("Headache")').dispatchEvent("mousedown");
    assert.equal(await page.inputValue("#salviraField-pharmacist_notes"), "Patient reports Headache ");
    await page.type("#salviraField-counselling", "Rest and fluids");
    await page.waitForTimeout(1400);
    const saved = (await api("GET", "/visits")).body.find((v) => v.status === "open");
    assert.equal(saved.pharmacist_notes, "Patient reports Headache ");
    assert.equal(saved.counselling, "Rest and fluids");
    await shot(page, "record");

    // A PDF opens in the viewer from a local object address instead of downloading.
    await page.setInputFiles('.salvira-visit.open input[type="file"]',
      { name: "referral.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n%%EOF\n") });
    await page.click('.salvira-chip.file:has-text("referral.pdf")');
    const frame = page.locator(".salvira-viewer iframe");
    await frame.waitFor();
    assert.match(await frame.getAttribute("src"), /^blob:/);
    assert.equal(await page.locator(".salvira-viewer-head").innerText().then((t) => t.includes("referral.pdf")), true);
    await page.click(".salvira-viewer .salvira-x");
    assert.equal(await page.locator(".salvira-viewer").count(), 0);

    await page.click('button:has-text("Finalize visit")');
    await page.click('button:has-text("Finalize now")');
    await page.waitForSelector(".salvira-visit.past");
    assert.equal((await api("GET", "/visits")).body[0].status, "finalized");
    await page.click(".salvira-visit.past .salvira-visit-head");
    await page.click('button:has-text("Add addendum")');
    await page.fill('.salvira-addendum-form textarea', "Phoned: headache gone");
    await page.click('button:has-text("Save addendum")');
    await page.waitForSelector('.salvira-addendum:has-text("Phoned: headache gone")');
    assert.equal((await api("GET", "/visits")).body[0].addendums[0].note, "Phoned: headache gone");

    await page.click('button:has-text("Add sticky note")');
    const form = page.locator(".salvira-note-form");
    const general = await form.locator("select").count();
    if (general) await form.locator("select").selectOption("");
    await form.locator("textarea").fill("Prefers syrup over tablets");
    await form.locator(".salvira-swatch.blue").click();
    await form.locator('button:has-text("Save note")').click();
    const note = page.locator('.salvira-notes .salvira-sticky:has-text("Prefers syrup over tablets")');
    await note.waitFor();
    const [id, transform, cls] = await note.evaluate((n) => [n.dataset.note, n.style.transform, n.className]);
    const tilt = ((id.charCodeAt(0) % 5) - 2) * 0.7;
    assert.equal(transform, `rotate(${tilt}deg)`);
    assert.match(cls, /blue/);
    assert.equal((await api("GET", "/sticky-notes")).body[0].id, id);

    await shot(page, "record-history");
    // The backend ends the session; the next call is refused and the record goes away.
    assert.equal((await api("POST", "/close", {})).status, 200);
    await page.click('button:has-text("Start visit")');
    await page.waitForSelector("#salviraRecord", { state: "hidden" });
    assert.equal(await page.locator("#toastText").innerText(), "This Salvira session has ended.");
    const left = await page.evaluate(() => document.body.innerText + document.body.innerHTML);
    for (const text of [member.name, "Rest and fluids", "Phoned: headache gone", "Prefers syrup"]) {
      assert.ok(!left.includes(text), `"${text}" is still on the page`);
    }
    await page.close();
  });
});

describe("attachment viewer", () => {
  // The raw bytes come back as a page with a script that reaches for the page around it.
  const HOSTILE = '<body>static<script>document.body.textContent = "ran";' +
    'parent.document.body.dataset.reached = "yes";</script></body>';

  it("never shows an attachment's bytes as a page with the page's own rights", async () => {
    const page = await hostPage();
    await openVisit(page, members[4]);
    // The attachment's declared type as the upload answer gives it to the page.
    let declared = "application/pdf";
    await page.route("**/visits/*/attachments", async (route) => {
      const res = await route.fetch();
      const attachment = await res.json();
      attachment.attachment_type = declared;
      await route.fulfill({ response: res, json: attachment });
    });
    await page.route("**/attachments/*/raw", (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: HOSTILE }));
    const cases = [
      // A PDF is always shown as a PDF, so its frame holds the PDF viewer, never this page.
      { declared: "application/pdf", file: "lab.pdf", sandbox: null, shownAs: "application/pdf" },
      // Anything else: no scripts and an origin of its own.
      { declared: "text/html", file: "note.html", sandbox: "", shownAs: "text/html" },
    ];
    for (const c of cases) {
      declared = c.declared;
      await page.setInputFiles('.salvira-visit.open input[type="file"]',
        { name: c.file, mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n%%EOF\n") });
      await page.click(`.salvira-chip.file:has-text("${c.file}")`);
      const frame = page.locator(".salvira-viewer iframe");
      await frame.waitFor();
      assert.equal(await frame.getAttribute("sandbox"), c.sandbox, c.file);
      const src = await frame.getAttribute("src");
      assert.equal(await page.evaluate(async (u) => (await (await fetch(u)).blob()).type, src), c.shownAs, c.file);
      if (c.sandbox === "") {
        const inner = await (await frame.elementHandle()).contentFrame();
        await inner.waitForFunction(() => location.protocol === "blob:" && document.readyState === "complete");
        assert.equal((await inner.locator("body").innerText()).trim(), "static", "no script ran");
      }
      assert.equal(await page.evaluate(() => document.body.dataset.reached), undefined, c.file);
      await page.click(".salvira-viewer .salvira-x");
    }
    await page.click('button:has-text("Close Salvira")');
    await page.close();
  });
});

describe("session clock", () => {
  // The grant's times are rewritten on their way to the page, as if the two clocks disagreed.
  async function openWithTimes(page, who, grantedAt, lengthMs) {
    await page.route("**/salvira/otp/verify", async (route) => {
      const res = await route.fetch();
      const grant = await res.json();
      grant.granted_at = grantedAt.toISOString();
      grant.expires_at = new Date(grantedAt.getTime() + lengthMs).toISOString();
      await route.fulfill({ response: res, json: grant });
    });
    const code = await lastCode(await toCode(page, who));
    await typeCode(page, code);
    await page.keyboard.press("Enter");
    await page.waitForSelector(".salvira-right-head");
  }
  const clock = (page) => page.locator(".salvira-clock").innerText();

  it("runs a grant from the past for its full length and lists it in the audit trail", async () => {
    const page = await hostPage();
    await openWithTimes(page, members[2], new Date("2001-01-01T08:00:00Z"), 10 * 60 * 1000);
    await page.waitForFunction(() => document.querySelector(".salvira-clock").textContent !== "--:--");
    assert.match(await clock(page), /^(10:00|9:5\d)$/);
    await page.click('button:has-text("Audit trail")');
    const row = page.locator(".salvira-audit tbody tr").first();
    await row.waitFor();
    const cells = await row.locator("td").allInnerTexts();
    assert.equal(cells[2], "new visit");
    assert.equal(cells[1], staff.user.full_name);
    await page.click('.salvira-audit button:has-text("Back")');
    await page.click('button:has-text("Close Salvira")');
    await page.waitForSelector("#salviraRecord", { state: "hidden" });
    await page.close();
  });

  it("ends the session when the countdown reaches zero", async () => {
    const page = await hostPage();
    await openWithTimes(page, members[3], new Date(), 3000);
    await page.waitForSelector("#salviraRecord", { state: "hidden", timeout: 8000 });
    assert.equal(await page.locator("#toastText").innerText(), "This Salvira session has ended.");
    assert.equal(await page.locator("#salviraRecord").innerHTML(), "");
    await page.close();
  });
});

describe("offline writes", () => {
  it("queues a field save made while offline, under the visit's entity kind", async () => {
    const page = await hostPage();
    await openVisit(page, members[6]);
    await page.waitForSelector("#salviraField-follow_up_plan");
    await page.context().setOffline(true);
    await page.type("#salviraField-follow_up_plan", "Return in a week");
    let entries = [];
    for (let i = 0; i < 40 && !entries.length; i++) {
      await page.waitForTimeout(100);
      entries = await page.evaluate(() => window.ZelnarQueue.list());
    }
    const [entry] = entries;
    assert.ok(entry, "the save was queued: " + await page.locator("#toastText").innerText());
    assert.equal(entry.entityKind, "salvira_visit");
    assert.equal(entry.describe, "Salvira visit notes");
    assert.deepEqual(entry.body, { follow_up_plan: "Return in a week" });
    // The record stays open on the optimistic answer.
    assert.equal(await page.locator("#salviraRecord").isVisible(), true);
    await page.context().setOffline(false);
    await page.close();
  });
});

describe("screenshots", { skip: !SHOTS }, () => {
  for (const [i, viewport] of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }].entries()) {
    it(`lookup, consent, code and record at ${viewport.width}x${viewport.height}`, async () => {
      const page = await hostPage(viewport);
      await page.evaluate(() => window.Salvira.open());
      await page.fill("#salviraPhone", members[4 + i].phone);
      await shot(page, "lookup");
      await page.press("#salviraPhone", "Enter");
      await page.waitForSelector('.salvira-step[data-step="consent"]');
      await page.selectOption("#salviraReason", "follow_up");
      await shot(page, "consent");
      await page.click('button:has-text("Send code")');
      await page.waitForSelector('.salvira-step[data-step="code"], .salvira-error:not(:empty)');
      await typeCode(page, "12");
      await shot(page, "code");
      await page.locator(".salvira-digit").evaluateAll((boxes) => boxes.forEach((b) => { b.value = ""; }));
      await typeCode(page, await lastCode(members[4 + i].found.patient_user_id));
      await page.keyboard.press("Enter");
      await page.waitForSelector(".salvira-right-head");
      await page.waitForTimeout(500);
      await shot(page, "record");
      await page.close();
    });
  }
});
