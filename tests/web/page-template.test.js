"use strict";
// The page template (web/pages/TEMPLATE.md) run as a page against the development backend: its
// three blocks served as example.html and its model and view, for each way a page is guarded.
// Keeps the template a working start, and checks ZelnarFrame.boot: the sign-in check, the guard
// with its no-access card, and the pharmacy it answers.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

const TEMPLATE = fs.readFileSync(path.join(__dirname, "../../web/pages/TEMPLATE.md"), "utf8");
const blocks = [...TEMPLATE.matchAll(/```(html|js)\n([\s\S]*?)```/g)].map((m) => m[2]);
const [HTML, MODEL, VIEW] = blocks;
const BOOT = 'ZelnarFrame.boot({ permission: "financial_management" })';

let backend;
let browser;
const sessions = {};

before(async () => {
  backend = await startBackend();
  for (const role of ["owner", "pharmacist", "cashier"]) sessions[role] = await backend.signIn(role);
  browser = await launchBrowser({ serviceWorkers: "block" });
});

after(async () => {
  await browser.close();
  await backend.stop();
});

// Opens the template as example.html with the boot call given, signed in as role (or not).
async function openExample(role, boot) {
  assert.ok(VIEW.includes(BOOT), "the view block boots with a permission");
  const p = await browser.newPage();
  const serve = (body, type) => (route) => route.fulfill({ contentType: type, body });
  await p.route(/\/example\.html$/, serve(HTML, "text/html"));
  await p.route(/\/js\/pages\/example-model\.js$/, serve(MODEL, "text/javascript"));
  await p.route(/\/js\/pages\/example-view\.js$/, serve(VIEW.replace(BOOT, boot), "text/javascript"));
  await p.goto(`${backend.origin}/welcome.html`);
  await p.evaluate(() => localStorage.clear()); // pages of one browser share their storage
  if (role) await seedSession(p, sessions[role]);
  await p.goto(`${backend.origin}/example.html`);
  return p;
}

// What a role may do at its pharmacy, from the backend's own answer.
async function allowed(role, need) {
  const s = sessions[role];
  const me = (await backend.api("GET", `/pharmacies/${s.pharmacyId}/me`, undefined, s.access_token)).body;
  if (me.is_owner) return true;
  if (need === "OWNER") return false;
  return !need || (me.permissions || []).includes(need);
}

describe("a page started from the template", () => {
  const CASES = [
    // [boot call, what it needs, the card's message when refused]
    [BOOT, "financial_management", "Ask the pharmacy owner to grant you this permission"],
    ["ZelnarFrame.boot({ owner: true })", "OWNER", "Only the pharmacy owner can open this screen."],
    ["ZelnarFrame.boot()", null, null],
  ];

  for (const [boot, need, refusal] of CASES) {
    it(`draws its data or shows the no-access card: ${boot}`, async () => {
      const outcomes = new Set();
      for (const role of ["owner", "pharmacist", "cashier"]) {
        const p = await openExample(role, boot);
        try {
          const reads = [];
          p.on("request", (req) => { if (req.url().includes("/expenses")) reads.push(req.url()); });
          await p.waitForFunction(() => performance.getEntriesByName("page-ready").length > 0 ||
            document.getElementById("zelnar-no-access"), null, { timeout: 60000 });
          assert.ok(await p.isVisible(".sidebar"), `${role}: the frame is drawn`);
          if (await allowed(role, need)) {
            outcomes.add("ready");
            assert.match(await p.textContent("#example-total"), /^Total TZS [\d,]+$/, role);
            assert.equal(await p.$("#zelnar-no-access"), null, role);
          } else {
            outcomes.add("refused");
            assert.match(await p.textContent("#zelnar-no-access"), new RegExp(refusal), role);
            assert.deepEqual(reads, [], `${role}: a refused page reads none of its data`);
            assert.equal(await p.evaluate(() => performance.getEntriesByName("page-ready").length), 0);
          }
        } finally {
          await p.close();
        }
      }
      if (need) assert.deepEqual([...outcomes].sort(), ["ready", "refused"], "the demo roles cover both");
    });
  }

  it("sends a signed-out visitor to sign-in with the page as the way back", async () => {
    const p = await openExample(null, BOOT);
    try {
      await p.waitForURL(/login\.html|welcome\.html/);
      assert.match(p.url(), /next=example\.html/);
    } finally {
      await p.close();
    }
  });
});
