"use strict";
// The receiving form in Chromium against the development backend (its pure model is checked in
// node, tests/web/create-grn-model.test.js): a full receiving from the empty form to a posted
// note with the stock seen in the summary (a line without cost left out, the batch number
// filled in), the refusals with nothing sent, the draft kept in the browser and on the backend
// and restored on reload with its pricing panel open, an emptied form deleting both, the
// shared widgets by keyboard, an offline submission queued as one ordered group and sent with
// real ids once the network returns, and no serious accessibility fault.
// GRN_SCREENSHOTS=DIR writes the screenshots of the form's states at both window sizes.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");
const { seriousViolations } = require("../support/axe.js");

let backend;
let browser;
let page;
let owner;
let pid;

const SHOTS = process.env.GRN_SCREENSHOTS || "";
const DRAFT_KEY = () => "zelnar_grn_draft_v1_" + pid;

before(async () => {
  backend = await startBackend();
  owner = await backend.signIn("owner");
  pid = owner.pharmacyId;
  browser = await launchBrowser({ serviceWorkers: "block", timezoneId: "Africa/Dar_es_Salaam" });
  page = await browser.open(backend.origin, "welcome.html");
});

after(async () => {
  await browser.close();
  await backend.stop();
});

const api = (method, rel, body) => backend.api(method, `/pharmacies/${pid}${rel}`, body, owner.access_token);
const text = (sel) => page.textContent(sel).then((t) => t.trim());
const line = (i) => page.locator(".grn-line-wrap").nth(i);

async function openForm({ keepDrafts = false } = {}) {
  await page.goto(`${backend.origin}/welcome.html`);
  if (!keepDrafts) {
    await page.evaluate(() => localStorage.clear());
    for (const d of (await api("GET", "/grn-drafts")).body) await api("DELETE", `/grn-drafts/${d.id}`);
  }
  await seedSession(page, owner);
  await page.goto(`${backend.origin}/create-grn.html`);
  await page.waitForFunction(() => document.body.dataset.grn === "ready");
}

// Stocked medicines as the summary lists them, each with the start of its label (brand and
// strength) that no other medicine's label shares.
async function stocked(count) {
  const rows = (await api("GET", "/inventory/summary")).body
    .map((r) => ({ r, m: r.medicine || r }))
    .map(({ r, m }) => ({ id: String(r.medicine_id), brand: [m.brand_name, m.strength].filter(Boolean).join(" "), qty: r.total_quantity }));
  const unique = rows.filter((x) => x.qty > 0 && x.brand &&
    rows.every((y) => y === x || !y.brand.startsWith(x.brand)));
  return unique.slice(0, count);
}

async function chooseSupplier() {
  await page.click("#supplier-btn");
  const option = page.locator(".zdd-menu .zdd-option:not(.placeholder)").first();
  const name = (await option.textContent()).trim();
  await option.click();
  return name;
}

async function pickItem(i, term) {
  const input = line(i).locator(".grn-item-input");
  await input.click();
  await input.fill(term);
  // The item whose label starts with the term: another label may contain it too.
  const starts = new RegExp("^" + term.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  const option = page.locator("#grn-picker .grn-pick", { has: page.locator(".grn-pick-name", { hasText: starts }) }).first();
  await option.click();
  await line(i).locator(".grn-item-badge:not([hidden])").waitFor();
}

async function fillLine(i, values) {
  for (const [key, value] of Object.entries(values)) {
    await line(i).locator(`.c-${key} input`).fill(String(value));
  }
}

async function setRetailPrice(i, price, packSize) {
  if ((await line(i).locator(".grn-pricing-btn").getAttribute("aria-expanded")) !== "true") {
    await line(i).locator(".grn-pricing-btn").click();
  }
  await line(i).locator('[aria-label="Retail selling price per pack"]').fill(String(price));
  if (packSize) await line(i).locator('[aria-label="Retail units per pack"]').fill(String(packSize));
}

async function toastSays(expected) {
  await page.waitForFunction((want) => {
    const t = document.getElementById("toastText");
    return t && (want instanceof RegExp ? want.test(t.textContent) : t.textContent === want);
  }, expected);
}

// Every write to the pattern the page sends; with { answered: true } only those the backend
// answered, leaving out sends that found no network.
function writesTo(p, pattern, { answered = false } = {}) {
  const seen = [];
  const event = answered ? "requestfinished" : "request";
  const listen = (req) => {
    const url = new URL(req.url());
    if (req.method() !== "GET" && pattern.test(url.pathname)) {
      seen.push({ method: req.method(), path: url.pathname.replace(/^\/api\/v1/, ""), body: req.postData() });
    }
  };
  p.on(event, listen);
  return { seen, stop: () => p.off(event, listen) };
}

// Prints the form as it stands through the page's own button and answers the PDF's text.
async function printedText() {
  await page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
  const before = await page.evaluate(() => window.__printed || 0);
  await page.click("#print-btn");
  await page.waitForFunction((n) => (window.__printed || 0) > n, before);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-grn-print-"));
  const file = path.join(dir, "grn.pdf");
  try {
    await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
    if (SHOTS) execFileSync("pdftoppm", ["-png", "-r", "60", "-singlefile", file, path.join(SHOTS, "create-grn-print")]);
    return execFileSync("pdftotext", ["-layout", file, "-"]).toString();
  } finally {
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function shot(name) {
  if (!SHOTS) return;
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(SHOTS, `create-grn-${name}.png`) });
}

describe("receiving a delivery", () => {
  it("takes the form from empty to a posted note and the stock shows in the summary", async () => {
    await openForm();
    const [a, b] = await stocked(2);
    assert.equal(await text("#grn-badge"), "New GRN");
    assert.equal(await page.locator(".grn-line-wrap").count(), 2, "two starter lines");
    assert.match(await page.inputValue("#received-by"), /\S/, "the signed-in user's name");

    await chooseSupplier();
    await page.fill("#invoice-ref", "INV-7781");
    await pickItem(0, a.brand);
    // The suggested batch number arrives by itself and stays editable.
    await page.waitForFunction(() => document.querySelector(".grn-line .c-batch input").value !== "");
    await fillLine(0, { ordered: 30, received: 24, cost: 150 });
    await setRetailPrice(0, 2400, 10);
    assert.equal(await line(0).locator(".grn-hint").first().textContent(), "= TZS 240 per unit");
    await pickItem(1, b.brand);
    await fillLine(1, { received: 5 });
    assert.equal(await text("#total-lines"), "2");
    assert.equal(await text("#total-qty"), "29");
    assert.equal(await text("#total-value"), "TZS 3,600");
    await shot("filled-1440");
    const printed = await printedText();
    for (const expected of ["Goods Received", "Stock receiving note", "INV-7781", "24 (short)", "Goods received in good order",
      "TZS 3,600"]) {
      assert.ok(printed.toLowerCase().includes(expected.toLowerCase()), `the printed note shows ${expected}`);
    }

    const writes = writesTo(page, /\/grn(\/|$)/);
    await page.click("#submit-btn");
    await toastSays(/^GRN\S* submitted — 1 item\(s\) added to inventory$/);
    writes.stop();
    const [create, ...steps] = writes.seen;
    const body = JSON.parse(create.body);
    assert.deepEqual(body.items.map((i) => [i.medicine_id, i.quantity_received, i.unit_cost, i.retail_price, i.pack_size]),
      [[a.id, 24, 150, 2400, 10]], "the line without a cost is left out");
    assert.equal(body.invoice_number, "INV-7781");
    const grn = (await api("GET", "/grn")).body.find((g) => g.invoice_number === "INV-7781");
    assert.deepEqual(steps.map((s) => `${s.method} ${s.path.replace(String(grn.id), "{grn}")}`).map((s) => s.replace(/items\/[^/]+/, "items/{line}")),
      ["PATCH /pharmacies/" + pid + "/grn/{grn}/items/{line}/check", `POST /pharmacies/${pid}/grn/{grn}/verify`,
        `POST /pharmacies/${pid}/grn/{grn}/post`]);
    assert.equal(await text("#grn-badge"), grn.grn_number);
    assert.equal(grn.status, "posted");
    const after = (await api("GET", "/inventory/summary")).body.find((r) => String(r.medicine_id) === a.id);
    assert.equal(after.total_quantity, a.qty + 24);
    await page.waitForURL(/inventory\.html$/);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY()), null, "the browser draft is gone");
  });

  it("ends a pharmacist's submission verified with the stock added, the refused post unseen", async () => {
    const pharmacist = await backend.signIn("pharmacist");
    await openForm();
    await seedSession(page, pharmacist);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.grn === "ready");
    const [, b] = await stocked(2);
    await chooseSupplier();
    await page.fill("#invoice-ref", "PH-204");
    await pickItem(0, b.brand);
    await fillLine(0, { batch: "PH-1", received: 7, cost: 60 });
    await setRetailPrice(0, 950);
    await page.click("#submit-btn");
    await toastSays(/^GRN\S* submitted — 1 item\(s\) added to inventory$/);
    const grn = (await api("GET", "/grn")).body.find((g) => g.invoice_number === "PH-204");
    assert.equal(grn.status, "verified");
    const after = (await api("GET", "/inventory/summary")).body.find((r) => String(r.medicine_id) === b.id);
    assert.equal(after.total_quantity, b.qty + 7);
    await page.waitForURL(/inventory\.html$/);
  });

  it("refuses in order with nothing sent, and shows the line that has no price", async () => {
    await openForm();
    const [a] = await stocked(1);
    const writes = writesTo(page, /\/grn(\/|$)/);
    const refusals = [];
    const submitAndRead = async () => {
      await page.click("#submit-btn");
      await page.waitForFunction(() => document.getElementById("toast").classList.contains("show"));
      refusals.push(await text("#toastText"));
      await page.evaluate(() => document.getElementById("toast").classList.remove("show"));
    };
    await submitAndRead();
    await chooseSupplier();
    await submitAndRead();
    await page.fill("#invoice-ref", "INV-1");
    await page.click("#date-btn");
    await page.click(".zdp-pop .zdp-link:text-is('Clear')");
    await submitAndRead();
    await page.click("#date-btn");
    await page.click(".zdp-pop .zdp-link:text-is('Today')");
    await submitAndRead();
    await pickItem(1, a.brand);
    await fillLine(1, { received: 3, cost: 10 });
    await submitAndRead();
    writes.stop();
    assert.deepEqual(refusals, [
      "Choose the supplier this delivery came from",
      "Enter the supplier invoice / delivery note number",
      "Please set the date received",
      "Add at least one item with quantity received and unit cost",
      "Set a retail selling price on line 2 — open Pricing. Received stock with no price cannot be sold",
    ]);
    assert.deepEqual(writes.seen, []);
    assert.equal(await line(1).locator(".grn-pricing-btn").getAttribute("aria-expanded"), "true");
    assert.equal(await line(1).evaluate((n) => n.classList.contains("flash")), true);
  });
});

describe("drafts", () => {
  it("keeps the form in the browser and on the backend, restores it on reload, and an emptied form deletes both", async () => {
    await openForm();
    const [a] = await stocked(1);
    await page.fill("#invoice-ref", "DN-55");
    await pickItem(0, a.brand);
    await fillLine(0, { batch: "B-77", received: 12 });
    await setRetailPrice(0, 900);
    await page.waitForFunction(() => /\(1\)/.test(document.getElementById("drafts-label").textContent));
    const kept = await page.waitForFunction((k) => {
      const d = JSON.parse(localStorage.getItem(k) || "null");
      return d && d.serverId && d.lines[0].pricing.sellingPrice === "900" && d;
    }, DRAFT_KEY()).then((h) => h.jsonValue());
    assert.ok(kept.serverId, "the backend draft id is written into the browser copy");
    const onServer = (await api("GET", `/grn-drafts/${kept.serverId}`)).body;
    assert.equal(onServer.payload.invoiceRef, "DN-55");

    await page.reload();
    await page.waitForFunction(() => document.body.dataset.grn === "ready");
    assert.equal(await text("#restore-text"), "Restored your unsaved GRN from moments ago — nothing was lost.");
    assert.equal(await page.inputValue("#invoice-ref"), "DN-55");
    assert.equal(await line(0).locator(".c-batch input").inputValue(), "B-77");
    assert.equal(await line(0).locator(".grn-pricing-btn").getAttribute("aria-expanded"), "true");
    assert.equal(await line(0).locator('[aria-label="Retail selling price per pack"]').inputValue(), "900");
    assert.equal(await line(0).locator(".grn-dot").isVisible(), true);
    await shot("restored-1440");

    await page.click("#drafts-btn");
    await page.waitForSelector(`#drafts-list [data-draft-id="${kept.serverId}"]`);
    assert.match(await text("#drafts-list"), /^No supplier yet · Invoice DN-55\s*1 line · saved /);
    await page.keyboard.press("Escape");

    // Everything removed: both copies go.
    await page.fill("#invoice-ref", "");
    await line(0).locator(".grn-remove").click();
    await line(0).locator(".grn-remove").click();
    await page.waitForFunction((k) => localStorage.getItem(k) === null, DRAFT_KEY());
    await page.waitForFunction(() => document.getElementById("drafts-label").textContent === "Saved drafts");
    assert.deepEqual((await api("GET", "/grn-drafts")).body, []);
    await page.click("#save-draft-btn");
    await toastSays("Nothing to save yet");
  });
});

describe("the shared widgets", () => {
  it("work by keyboard: filtered dropdown, calendar modes and the calculator", async () => {
    await openForm();
    await line(0).locator(".grn-pricing-btn").click();
    const packType = line(0).locator(".zdd-button").nth(1);
    await packType.focus();
    await page.keyboard.press("ArrowDown");
    await page.waitForSelector(".zdd-menu:not([hidden]) .zdd-filter:focus");
    await page.keyboard.type("bo");
    assert.deepEqual(await page.locator(".zdd-menu .zdd-option").allTextContents(), ["Bottle", "Box"]);
    assert.deepEqual(await seriousViolations(page), [], "the filtered menu");
    await page.keyboard.type("q");
    assert.equal(await text(".zdd-menu .zdd-list"), "No match for “boq”");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    assert.equal((await packType.textContent()).trim(), "Box");
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains("zdd-button")), true);
    assert.equal(await line(0).locator(".grn-dot").isVisible(), true, "a chosen pack type shows the dot");

    await page.click("#date-btn");
    await page.click(".zdp-title");
    await page.click(".zdp-title");
    assert.equal(await text(".zdp-title"), "2016 – 2027");
    await page.click(".zdp-nav[aria-label='Next twelve years']");
    assert.equal(await text(".zdp-title"), "2028 – 2039");
    assert.deepEqual(await seriousViolations(page), [], "the calendar's years");
    await page.click(".zdp-cell:text-is('2030')");
    await page.click(".zdp-cell:text-is('Feb')");
    assert.equal(await text(".zdp-title"), "February 2030");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    assert.equal(await text("#date-btn"), "2030-02-02");
    await page.click("#date-btn");
    assert.equal(await text(".zdp-title"), "February 2030", "every opening starts on the chosen month's days");
    await page.keyboard.press("Escape");

    await page.click("#calc-btn");
    await page.keyboard.type("2500*20%");
    await page.keyboard.press("Enter");
    assert.equal(await text(".zcalc-display"), "500");
    assert.deepEqual(await seriousViolations(page), [], "the calculator");
    await shot("calculator-1440");
    await page.keyboard.type("/0=");
    assert.equal(await text(".zcalc-display"), "0");
    await toastSays("That calculation has no result");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".grn-line input[type=number]").evaluateAll((ns) => ns.every((n) => n.value === "")), true,
      "the calculator never writes into the form");
  });
});

describe("offline submission", () => {
  it("queues create, checks, verify and post as one group, sent in order with real ids when the network returns", async () => {
    await openForm();
    await page.evaluate(() => window.ZelnarQueue.clearAll());
    const [a, b] = await stocked(2);
    await chooseSupplier();
    await page.fill("#invoice-ref", "OFF-9");
    for (const [i, item] of [[0, a], [1, b]]) {
      await pickItem(i, item.brand);
      await fillLine(i, { batch: "OFF-" + i, received: 6, cost: 40 });
      await setRetailPrice(i, 700);
    }
    // Watched from before the network returns: the queue sends as soon as it can, which may be
    // while this page is still leaving for the stock list.
    const writes = writesTo(page, /\/grn(\/|$)/, { answered: true });
    await page.route(/\/api\/v1\//, (route) => route.abort("internetdisconnected"));
    try {
      await page.click("#submit-btn");
      await toastSays("GRN saved offline — 2 item(s) will be added to inventory once it syncs");
      assert.equal(await text("#grn-badge"), "Pending sync");
      await shot("pending-1440");
      const records = await page.evaluate(() => window.ZelnarQueue.list());
      assert.deepEqual(records.map((r) => r.entityKind), ["grn_create", "grn_check", "grn_check", "grn_verify", "grn_post"]);
      assert.equal(new Set(records.map((r) => r.groupId)).size, 1, "one group");
      assert.deepEqual(records.map((r) => r.groupSeq), [0, 1, 2, 3, 4]);
      assert.deepEqual(records.map((r) => r.describe), ["GRN receiving 2 item(s)", "Check GRN line", "Check GRN line",
        "Verify GRN (updates stock)", "Post GRN"]);
    } finally {
      await page.unroute(/\/api\/v1\//);
    }

    await page.waitForURL(/inventory\.html$/);
    await page.goto(`${backend.origin}/create-grn.html`);
    await page.waitForFunction(() => document.body.dataset.grn === "ready");
    const deadline = Date.now() + 60000;
    while (await page.evaluate(async () => { await window.ZelnarQueue.flush(); return window.ZelnarQueue.pendingCount(); })) {
      assert.ok(Date.now() < deadline, "the queue empties");
      await new Promise((r) => setTimeout(r, 300));
    }
    writes.stop();
    const notes = (await api("GET", "/grn")).body.filter((g) => g.invoice_number === "OFF-9");
    assert.equal(notes.length, 1, "recorded once");
    const grn = (await api("GET", `/grn/${notes[0].id}`)).body;
    assert.equal(grn.status, "posted");
    const lineIds = grn.items.map((i) => String(i.id));
    const base = `/pharmacies/${pid}/grn`;
    assert.deepEqual(writes.seen.map((w) => `${w.method} ${w.path}`), [
      `POST ${base}`,
      `PATCH ${base}/${grn.id}/items/${lineIds[0]}/check`,
      `PATCH ${base}/${grn.id}/items/${lineIds[1]}/check`,
      `POST ${base}/${grn.id}/verify`,
      `POST ${base}/${grn.id}/post`,
    ]);
  });
});

describe("looks and accessibility", () => {
  for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
    it(`has no serious accessibility fault at ${size.width}x${size.height}`, async () => {
      await page.setViewportSize(size);
      try {
        await openForm();
        const [a] = await stocked(1);
        await page.waitForTimeout(400);
        assert.deepEqual(await seriousViolations(page), [], "empty form");
        await shot(`empty-${size.width}`);
        await pickItem(0, a.brand);
        await setRetailPrice(0, 1500, 4);
        await line(0).locator(".grn-item-input").click();
        await page.waitForTimeout(400);
        assert.deepEqual(await seriousViolations(page), [], "pricing panel and item picker open");
        await shot(`pricing-${size.width}`);
        await page.keyboard.press("Escape");
        await page.click("#drafts-btn");
        await page.waitForSelector("#drafts-list .grn-draft-row, #drafts-list .state");
        assert.deepEqual(await seriousViolations(page), [], "saved drafts");
        await shot(`drafts-${size.width}`);
        await page.keyboard.press("Escape");
      } finally {
        await page.setViewportSize({ width: 1440, height: 900 });
      }
    });
  }
});
