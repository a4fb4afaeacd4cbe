"use strict";
// Printable documents and the counter receipt: rendered in Chromium, printed to PDF with the
// page's own print rules, and checked as a printer would see them (pages, paper, colours).
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { launchBrowser } = require("../support/browser");
const { startStaticServer } = require("../support/static-server");

const HOST_PAGE = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/css/zelnar-doc.css"><link rel="stylesheet" href="/css/zelnar-receipt.css">
</head><body><main id="app"><h1>Counter page</h1></main>
<script src="/js/deployment.js"></script><script src="/js/api.js"></script><script src="/js/zelnar-doc.js"></script>
<script src="/js/zelnar-money.js"></script><script src="/js/zelnar-receipt.js"></script>
<script>window.print = () => { window.__printed = (window.__printed || 0) + 1; };</script>
</body></html>`;

const MM_PER_PT = 25.4 / 72;
let server;
let browser;
let page;
let outDir;

before(async () => {
  server = await startStaticServer(undefined, { "/print-host.html": ["text/html", HOST_PAGE] });
  browser = await launchBrowser();
  page = await browser.open(server.origin, "print-host.html");
  outDir = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-print-"));
});

after(async () => {
  await browser.close();
  await server.close();
  fs.rmSync(outDir, { recursive: true, force: true });
});

// Runs a print call in the page, renders what the printer would get, then lets the page clean
// up as after the dialog closes. Returns the PDF path.
async function printToPdf(call, arg, name) {
  const before = await page.evaluate(() => window.__printed || 0);
  await page.evaluate(([fn, a]) => {
    const [obj, method] = fn.split(".");
    window[obj][method](a);
  }, [call, arg]);
  await page.waitForFunction((n) => (window.__printed || 0) > n, before);
  const file = path.join(outDir, name + ".pdf");
  if (process.env.ZELNAR_KEEP_PRINTS) fs.mkdirSync(process.env.ZELNAR_KEEP_PRINTS, { recursive: true });
  await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
  if (process.env.ZELNAR_KEEP_PRINTS) fs.copyFileSync(file, path.join(process.env.ZELNAR_KEEP_PRINTS, name + ".pdf"));
  await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  await page.waitForFunction(() => !document.querySelector(".zelnar-print-root"));
  return file;
}

function pdfPages(file) {
  const info = execFileSync("pdfinfo", [file]).toString();
  const pages = Number(/Pages:\s+(\d+)/.exec(info)[1]);
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  return { pages, widthMm: Number(w) * MM_PER_PT, heightMm: Number(h) * MM_PER_PT };
}

function pdfText(file) {
  return execFileSync("pdftotext", ["-layout", file, "-"]).toString();
}

// Colour of one pixel of a page rendered at 72 dpi (1 px = 1 pt).
function pixelAt(file, pageNo, xMm, yMm) {
  const prefix = path.join(outDir, `px-${path.basename(file)}-${pageNo}`);
  execFileSync("pdftoppm", ["-f", String(pageNo), "-l", String(pageNo), "-r", "72", "-singlefile", file, prefix]);
  const data = fs.readFileSync(prefix + ".ppm");
  // P6 header: magic, width, height, maxval, each followed by whitespace.
  const header = data.toString("latin1", 0, 40).split(/\s+/);
  const width = Number(header[1]);
  const headerLength = data.indexOf("\n", data.indexOf("\n", data.indexOf("\n") + 1) + 1) + 1;
  const x = Math.round(xMm / MM_PER_PT);
  const y = Math.round(yMm / MM_PER_PT);
  const offset = headerLength + (y * width + x) * 3;
  return [data[offset], data[offset + 1], data[offset + 2]];
}

function stockReport(rowCount) {
  const rows = [];
  for (let i = 1; i <= rowCount; i++) {
    rows.push({ name: `Medicine ${String(i).padStart(3, "0")}`, qty: String(i), value: `TZS ${(i * 1250).toLocaleString("en")}` });
  }
  return {
    title: "Stock report",
    subtitle: "All batches",
    reference: [["Date", "15 Dec 2026"]],
    columns: [
      { key: "name", label: "Medicine", primary: true },
      { key: "qty", label: "Qty", num: true },
      { key: "value", label: "Value", num: true },
    ],
    rows,
    grandTotal: ["Total", "TZS 25,125,000"],
  };
}

test("numeric columns are measured: money grows, quantity stays narrow, all within 9-30 %", async () => {
  const widths = await page.evaluate(() => {
    const doc = {
      columns: [
        { key: "name", label: "Item", primary: true },
        { key: "qty", label: "Qty", num: true },
        { key: "amount", label: "Amount", num: true },
        { key: "note", label: "Note" },
      ],
      rows: [{ name: "Amoxicillin 500mg", qty: "2", amount: "TZS 12,500,000", note: "x" }],
    };
    const box = document.createElement("div");
    box.innerHTML = ZelnarDoc.html(doc);
    return [...box.querySelectorAll(".zd-head .zd-cell")].map((c) => parseFloat(c.style.width));
  });
  const [name, qty, amount, note] = widths;
  assert.ok(amount > qty, `money column ${amount}% wider than quantity ${qty}%`);
  for (const w of [qty, amount]) assert.ok(w >= 9 && w <= 30, `numeric share ${w}% within bounds`);
  assert.ok(qty < 11, `a short quantity column stays narrow (${qty}%)`);
  assert.ok(Math.abs(name / note - 1.5) < 1e-3, "the primary column gets one and a half shares");
  assert.ok(Math.abs(widths.reduce((a, b) => a + b, 0) - 100) < 1e-2, "columns fill the width");
});

test("values are escaped and empty party values show a dash", async () => {
  const markup = await page.evaluate(() =>
    ZelnarDoc.html({
      title: "Invoice <script>",
      to: { label: "Bill to", rows: [["Name", "A & B <Ltd>"], ["Phone", ""]] },
      columns: [{ key: "name", label: "Item" }],
      rows: [{ name: "<img src=x onerror=alert(1)>" }, {}],
    })
  );
  assert.ok(markup.includes("A &amp; B &lt;Ltd&gt;"));
  assert.ok(markup.includes("&lt;img src=x onerror=alert(1)&gt;"));
  assert.ok(!markup.includes("<img src=x"));
  assert.ok(markup.includes("Invoice &lt;script&gt;"));
  const dashes = (markup.match(/>—</g) || []).length;
  assert.equal(dashes, 2, "the empty phone and the missing cell each show a dash");
});

test("party rows are tinted first, third, fifth, counted among the rows alone", async () => {
  const tints = await page.evaluate(() => {
    const box = document.createElement("div");
    box.innerHTML = ZelnarDoc.html({
      from: { label: "From", rows: [["Name", "Afya Bora"], ["Phone", "0712"], ["TIN", "100-200"]] },
      to: { label: "Bill to", rows: [["Name", "Kliniki Upendo"], ["Phone", "0755"]] },
    });
    document.body.appendChild(box);
    const out = [...box.querySelectorAll(".zd-party")]
      .map((party) => [...party.querySelectorAll(".zd-party-row")].map((r) => getComputedStyle(r).backgroundColor));
    box.remove();
    return out;
  });
  const zebra = "rgb(242, 244, 242)";
  const clear = "rgba(0, 0, 0, 0)";
  assert.deepEqual(tints, [[zebra, clear, zebra], [zebra, clear]]);
});

test("a 200-row A4 report paginates: every row, masthead and footer once, corner mark on every page", async () => {
  const file = await printToPdf("ZelnarDoc.print", stockReport(200), "report-a4");
  const { pages, widthMm, heightMm } = pdfPages(file);
  assert.ok(pages >= 3, `spans several pages (${pages})`);
  assert.ok(Math.abs(widthMm - 210) < 1 && Math.abs(heightMm - 297) < 1, "on A4 paper");
  const text = pdfText(file);
  for (let i = 1; i <= 200; i++) assert.ok(text.includes(`Medicine ${String(i).padStart(3, "0")}`), `row ${i} printed`);
  assert.equal((text.match(/ALL BATCHES/g) || []).length, 1, "masthead once");
  assert.equal((text.match(/Powered by/g) || []).length, 1, "footer once");
  const accent = [0xbc, 0xf4, 0x9d];
  for (let p = 1; p <= pages; p++) {
    // Inside the 12 x 10 mm mark, just below the 22 mm top margin, in the side gutter.
    const rgb = pixelAt(file, p, 8, 27);
    assert.ok(rgb.every((v, i) => Math.abs(v - accent[i]) < 12), `corner mark on page ${p}, got ${rgb}`);
  }
  assert.equal(await page.evaluate(() => document.querySelectorAll("style[data-zelnar-page-rule]").length), 0,
    "the page rule is removed after printing");
});

test("a letterhead on A5 prints the same layout on A5", async () => {
  await page.evaluate(() => ZelnarDoc.configure({ name: "Afya Bora", paperSize: "A5" }));
  try {
    const file = await printToPdf("ZelnarDoc.print", stockReport(12), "report-a5");
    const { widthMm, heightMm } = pdfPages(file);
    assert.ok(Math.abs(widthMm - 148) < 1 && Math.abs(heightMm - 210) < 1, `A5 paper, got ${widthMm}x${heightMm}`);
    assert.ok(pdfText(file).includes("AFYA BORA"), "the wordmark from the letterhead");
  } finally {
    await page.evaluate(() => ZelnarDoc.configure(null));
  }
});

const SALE = {
  reference: "INV-2026-000123",
  date: "15 Dec 2026 10:42",
  customer: "Asha Mushi",
  items: [
    { name: "Amoxicillin 500mg Capsules", qty: 2, unitPrice: 3500 },
    { name: "Paracetamol 500mg Tablets", qty: 1, unitPrice: 1500, total: 1500 },
  ],
  subtotal: 8500,
  total: 8000,
  discount: 500,
  method: "Cash",
  paidAmount: 10000,
  changeGiven: 2000,
  pharmacy: { name: "Afya Bora Pharmacy", address: "Kariakoo, Dar es Salaam" },
};

test("the receipt fits one 80 mm slip and a later A4 document keeps A4", async () => {
  const slip = await printToPdf("ZelnarReceipt.print", SALE, "receipt");
  const info = pdfPages(slip);
  assert.equal(info.pages, 1, "one sheet");
  assert.ok(Math.abs(info.widthMm - 80) < 0.5, `80 mm wide, got ${info.widthMm}`);
  const text = pdfText(slip);
  for (const expected of ["Asha Mushi,", "INV-2026-000123", "Discount", "Change given", "Paid by CASH", "AFYA BORA PHARMACY"]) {
    assert.ok(text.includes(expected), `slip shows ${expected}`);
  }
  const doc = await printToPdf("ZelnarDoc.print", stockReport(5), "after-receipt");
  const a4 = pdfPages(doc);
  assert.ok(Math.abs(a4.widthMm - 210) < 1 && Math.abs(a4.heightMm - 297) < 1, "the document is on A4, not the roll");
});

test("receipt rows and refusals", async () => {
  const result = await page.evaluate((sale) => {
    const plain = { ...sale, discount: 0, changeGiven: 0, deliveryFee: 0 };
    const box = document.createElement("div");
    box.innerHTML = ZelnarReceipt.html(plain);
    const labels = [...box.querySelectorAll(".zr-row span:first-child")].map((s) => s.textContent);
    const logs = [];
    const original = console.log;
    console.log = (m) => logs.push(m);
    ZelnarReceipt.print({ ...sale, method: "" });
    console.log = original;
    const wholesale = document.createElement("div");
    wholesale.innerHTML = ZelnarReceipt.html({ ...sale, plainPaidBand: true });
    return {
      labels,
      logs,
      roots: document.querySelectorAll(".zelnar-print-root").length,
      plainBand: getComputedStyle(document.body.appendChild(wholesale).querySelector(".zr-paid")).backgroundColor,
    };
  }, SALE);
  assert.ok(!result.labels.includes("Discount") && !result.labels.includes("Change given") && !result.labels.includes("Delivery fee"));
  assert.ok(result.labels.includes("Subtotal") && result.labels.includes("Total"));
  assert.deepEqual(result.logs, ["ZelnarReceipt.print: refusing to print without a payment method"]);
  assert.equal(result.roots, 0, "nothing printed without a method");
  assert.equal(result.plainBand, "rgba(0, 0, 0, 0)", "a plain paid band has no accent fill");
});

test("the slip prints whole shillings, rounded as the counter rounds them", async () => {
  // A payload from before amounts were whole: 3 x 1,156 less 10 %, paid with 3,122.
  const rows = await page.evaluate(() => {
    const box = document.createElement("div");
    box.innerHTML = ZelnarReceipt.html({
      reference: "INV-1", method: "Cash", items: [{ name: "Panadol", qty: 3, unitPrice: 1156 }],
      subtotal: 3468, discount: 346.8, total: 3121.2, paidAmount: 3122, changeGiven: 0.8,
    });
    return [...box.querySelectorAll(".zr-row, .zr-paid")].map((r) => r.textContent.replace(/\s+/g, " ").trim());
  });
  const money = (n) => "TZS " + n.toLocaleString();
  for (const expected of [`3 × ${money(1156)}${money(3468)}`, `Discount- ${money(347)}`, `Total${money(3121)}`,
    `Paid by CASH${money(3122)}`, `Change given${money(1)}`]) {
    assert.ok(rows.includes(expected), `${expected} in ${JSON.stringify(rows)}`);
  }
});

test("the bar pattern is fixed by the reference", async () => {
  const bars = await page.evaluate(() => {
    const read = (ref) => {
      const box = document.createElement("div");
      box.innerHTML = ZelnarReceipt.html({ reference: ref, method: "Cash" });
      return [...box.querySelectorAll(".zr-bar")].map((b) => b.style.width + (b.classList.contains("zr-bar-faint") ? "f" : ""));
    };
    return { a: read("INV-1"), a2: read("INV-1"), b: read("INV-2"), empty: read("") };
  });
  assert.equal(bars.a.length, 44);
  assert.deepEqual(bars.a, bars.a2);
  assert.notDeepEqual(bars.a, bars.b);
  // Seed 0: the first step gives 12345, so width 1 + 12345 % 3 = 1 and (12345 >> 5) % 4 = 1 (solid).
  assert.equal(bars.empty[0], "1px");
});

test("printing twice leaves one print root, then none and no page rule", async () => {
  const printed = await page.evaluate((sale) => {
    const before = window.__printed || 0;
    ZelnarReceipt.print(sale);
    ZelnarReceipt.print(sale);
    return before;
  }, SALE);
  assert.equal(await page.evaluate(() => document.querySelectorAll(".zelnar-print-root").length), 1);
  await page.waitForFunction((n) => (window.__printed || 0) > n, printed);
  const state = await page.evaluate(() => ({
    dialogs: window.__printed,
    roots: document.querySelectorAll(".zelnar-print-root").length,
    rules: [...document.querySelectorAll("style[data-zelnar-page-rule]")].map((r) => r.textContent),
  }));
  assert.equal(state.dialogs, printed + 1, "one dialog for the print that was not replaced");
  assert.equal(state.roots, 1);
  assert.equal(state.rules.length, 1);
  assert.match(state.rules[0], /^@page \{ size: 80mm \d+mm; margin: 4mm; \}$/);
  await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  await page.waitForFunction(() => !document.querySelector(".zelnar-print-root") && !document.querySelector("style[data-zelnar-page-rule]"));
});
