"use strict";
// The counter in Chromium against the development backend (its pure model is checked in node,
// tests/web/pos-model.test.js): a start whose membership read fails, the totals drawn (line
// then cart discounts, the Discount row, exact cash accepted and one shilling less refused), a
// full cash sale (the body sent, the batch lowered on the backend, the receipt number), named
// walk-ins, retail credit (disabled without an account, created from a phone term, the credit
// hint), the medical note, a sale whose answer is lost (pending receipt, recorded once), the
// calculator, and screenshots of the three views at both window sizes.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

let backend;
let browser;
let page;
let owner;
let pid;

const SHOTS = process.env.POS_SCREENSHOTS || "";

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

async function openPos(p = page) {
  await p.goto(`${backend.origin}/welcome.html`);
  await p.evaluate(() => localStorage.clear());
  await seedSession(p, owner);
  await p.goto(`${backend.origin}/pos.html`);
  await p.waitForFunction(() => document.body.dataset.pos === "ready");
}

// Sellable batches chosen by the backend's own counter search, with distinct names.
async function sellable(count, skip = 0) {
  const res = await api("GET", "/pos/lookup/search?q=a");
  const seen = new Set();
  const rows = res.body.filter((r) => {
    if (!r.inventory_id || !(r.quantity > 3) || r.price_retail === null || seen.has(r.medicine_name)) return false;
    seen.add(r.medicine_name);
    return true;
  });
  return rows.slice(skip, skip + count);
}

async function addToCart(product, qty, p = page) {
  await p.fill("#product-search", product.medicine_name);
  const row = `#product-area [data-inventory-id="${product.inventory_id}"]`;
  await p.waitForSelector(row);
  await p.click(row);
  await p.waitForSelector("#qty-modal:not([hidden])");
  await p.fill("#qty-input", String(qty));
  await p.click("#qty-add");
  // The cart is written when the add animation lands (or its watchdog fires).
  await p.waitForFunction(() => !document.querySelector(".pos-fly-layer") &&
    document.getElementById("qty-modal").hidden);
  await p.waitForSelector(`#cart-lines .pos-line[data-inventory-id="${product.inventory_id}"]`);
}

async function setLineDiscount(product, pct) {
  await page.click(`#cart-lines .pos-line[data-inventory-id="${product.inventory_id}"] .pos-link:not(.danger)`);
  await page.fill("#disc-input", String(pct));
  await page.press("#disc-input", "Enter");
}

const text = (sel) => page.textContent(sel).then((t) => t.trim());
const money = (n) => "TZS " + Math.round(n).toLocaleString("en-US");

async function salesPosted(action) {
  const bodies = [];
  const listen = (req) => {
    if (req.method() === "POST" && req.url().endsWith("/pos/sales")) bodies.push(JSON.parse(req.postData()));
  };
  page.on("request", listen);
  try {
    await action();
  } finally {
    page.off("request", listen);
  }
  return bodies;
}

async function chargeAndWaitReceipt() {
  await page.click("#charge-btn");
  await page.waitForSelector("#receipt-modal:not([hidden])");
}

async function closeReceipt() {
  await page.click("#receipt-modal .btn-primary[data-close]");
}

describe("start", () => {
  it("draws the catalogue when the caller's membership cannot be read, as the backend checks each sale", async () => {
    await page.route("**/pharmacies/*/me", (route) => route.abort("connectionrefused"));
    try {
      await openPos();
      assert.ok(await page.locator("#product-area [data-medicine-id]").count() > 0, "the catalogue is drawn");
      assert.equal(await page.$("#zelnar-no-access"), null);
    } finally {
      await page.unroute("**/pharmacies/*/me");
    }
  });
});

describe("totals", () => {
  it("shows the Discount row only with a discount, and the totals the sale then records", async () => {
    await openPos();
    const [a, b] = await sellable(2);
    await addToCart(a, 3);
    await addToCart(b, 1);
    assert.equal(await page.isHidden("#discount-row"), true);
    await setLineDiscount(a, 10);
    await page.fill("#cart-discount", "5");

    // Each discount is a whole number of shillings.
    const lineDiscount = Math.round(a.price_retail * 3 * 10 / 100);
    const subtotal = a.price_retail * 3 - lineDiscount + b.price_retail;
    const cartDiscount = Math.round(subtotal * 5 / 100);
    assert.equal(await text("#sum-subtotal"), money(subtotal));
    assert.equal(await text("#sum-discount"), "- " + money(lineDiscount + cartDiscount));
    assert.equal(await text("#sum-total"), money(subtotal - cartDiscount));
    assert.equal(await text("#item-count"), "4 items");

    await page.click("#process-btn");
    await page.click("#exact-pill");
    const [body] = await salesPosted(chargeAndWaitReceipt);
    assert.deepEqual(body.items, [
      { inventory_id: a.inventory_id, quantity: 3, discount_percent: 10 },
      { inventory_id: b.inventory_id, quantity: 1 },
    ]);
    assert.equal(body.discount_percent, 5);
    const sales = await api("GET", "/pos/sales?limit=1");
    assert.equal(sales.body[0].total, subtotal - cartDiscount);
    assert.equal(sales.body[0].discount_amount, cartDiscount);
    await closeReceipt();
  });

  it("takes cash equal to the total with no change, and refuses one shilling less", async () => {
    await openPos();
    const [a] = await sellable(1, 2);
    await addToCart(a, 2);
    await page.click("#process-btn");
    const total = a.price_retail * 2;

    await page.fill("#cash-received", String(total - 1));
    const refused = await salesPosted(() => page.click("#charge-btn"));
    assert.deepEqual(refused, [], "no request for short cash");
    assert.equal(await text("#toast"), `Cash received (${money(total - 1)}) is less than the total (${money(total)})`);

    await page.fill("#cash-received", String(total));
    assert.equal(await page.isHidden("#change-hint"), true);
    const [body] = await salesPosted(chargeAndWaitReceipt);
    assert.equal(body.cash_received, total);
    const slip = await text("#receipt-preview");
    assert.doesNotMatch(slip, /Change given/);
    await closeReceipt();
  });

  it("charges a fractional sale its whole total: cash equal to it is accepted, the slip's change is the screen's", async () => {
    await openPos();
    // A cart percentage that leaves a fraction of a shilling on three of the batch.
    const leavesFraction = (gross) => [2.5, 0.5, 1.5, 3.5, 7.5, 12.5, 0.25].find((p) => (gross * p / 100) % 1 !== 0);
    const a = (await sellable(30, 11)).find((r) => r.quantity >= 6 && leavesFraction(r.price_retail * 3));
    assert.ok(a, "a batch whose discount leaves a fraction");
    const gross = a.price_retail * 3;
    const percent = leavesFraction(gross);
    const total = gross - Math.round(gross * percent / 100);

    const ring = async (cash) => {
      await addToCart(a, 3);
      await page.fill("#cart-discount", String(percent));
      assert.equal(await text("#sum-total"), money(total));
      await page.click("#process-btn");
      await page.fill("#cash-received", String(cash));
      const hint = await page.isHidden("#change-hint") ? null : await text("#change-hint");
      const [body] = await salesPosted(chargeAndWaitReceipt);
      const slip = await text("#receipt-preview");
      await closeReceipt();
      const number = /POS-[A-Z]+-\d+/.exec(slip)[0];
      const sale = (await api("GET", "/pos/sales?limit=5")).body.find((x) => x.invoice_number === number);
      return { body, hint, slip, sale };
    };

    const exact = await ring(total);
    assert.equal(exact.body.cash_received, total);
    assert.equal(exact.sale.total, total, "the backend records the total the screen showed");
    assert.equal(exact.sale.change_given, 0);
    assert.equal(exact.hint, null);
    assert.doesNotMatch(exact.slip, /Change given/);

    const over = await ring(total + 1);
    assert.equal(over.hint, "Change: " + money(1));
    assert.match(over.slip, new RegExp("Change given\\s*" + money(1) + "(?!\\d)"));
    assert.equal(over.sale.change_given, 1);
  });
});

describe("adding to the cart", () => {
  it("writes the cart once when the animation stalls, and at once with reduced motion", async () => {
    await openPos();
    const [a, b] = await sellable(2, 10);
    // An animation that never finishes: only the watchdog can land the line.
    await page.evaluate(() => {
      Element.prototype.animate = function () { return { onfinish: null, cancel() {} }; };
    });
    await addToCart(a, 2);
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => window.PosPage.state.cart.map((l) => l.qty)), [2]);
    assert.equal(await page.$(".pos-fly-layer"), null, "the stuck layer is gone");

    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.fill("#product-search", b.medicine_name);
    await page.click(`#product-area [data-inventory-id="${b.inventory_id}"]`);
    await page.click("#qty-add");
    assert.deepEqual(await page.evaluate(() => window.PosPage.state.cart.map((l) => l.qty)), [2, 1]);
    await page.emulateMedia({ reducedMotion: "no-preference" });
  });
});

describe("unsellable batches", () => {
  it("a card whose batch has sold out or lost its price never opens the quantity dialog", async () => {
    await openPos();
    const card = page.locator('#product-area .pos-row:not(.unsellable)[data-inventory-id=""]').first();
    await card.waitFor();
    for (const [what, change] of [["sold out", { quantity: 0 }], ["no price", { price_retail: null }]]) {
      await page.route("**/pos/lookup/search?*", async (route) => {
        const answer = await route.fetch();
        const rows = (await answer.json()).map((r) => Object.assign(r, change));
        await route.fulfill({ response: answer, json: rows });
      });
      try {
        await card.click();
        await page.waitForFunction(() => document.getElementById("toast").classList.contains("show"));
        assert.equal(await text("#toast"), "Could not find available stock for this item.", what);
        assert.equal(await page.isHidden("#qty-modal"), true, what);
        assert.deepEqual(await page.evaluate(() => window.PosPage.state.cart), [], what);
      } finally {
        await page.unroute("**/pos/lookup/search?*");
        await page.evaluate(() => document.getElementById("toast").classList.remove("show"));
      }
    }
  });
});

describe("a sale online", () => {
  it("sends the body, lowers the batch on the backend and shows the receipt number", async () => {
    await openPos();
    const [a] = await sellable(1, 3);
    const before = await api("GET", `/inventory/${a.inventory_id}`);
    await addToCart(a, 2);
    // Adding again never goes beyond the batch's stock.
    await addToCart(a, 100000);
    const maxQty = await page.evaluate(() => window.PosPage.state.cart[0].maxQty);
    assert.equal(await page.evaluate(() => window.PosPage.state.cart[0].qty), maxQty);
    await page.evaluate(() => { window.PosPage.state.cart[0].qty = 2; window.PosPage.renderCart(); });

    await page.click("#process-btn");
    await page.click('.pos-method[data-method="mobile_money"]');
    await page.fill("#mobile-ref", "  MP123  ");
    const [body] = await salesPosted(chargeAndWaitReceipt);
    assert.deepEqual(body, {
      payment_method: "mobile_money",
      customer_id: null,
      walk_in_name: null,
      items: [{ inventory_id: a.inventory_id, quantity: 2 }],
      payment_reference: "MP123",
    });
    const after = await api("GET", `/inventory/${a.inventory_id}`);
    assert.ok(after.body.quantity < before.body.quantity, "the backend lowered the batch");
    const sale = (await api("GET", "/pos/sales?limit=1")).body[0];
    assert.match(await text("#receipt-preview"), new RegExp(sale.invoice_number));
    assert.match(await text("#receipt-preview"), /Paid by MOBILE MONEY/);
    assert.equal(await page.isHidden("#receipt-pending"), true);

    // Download renders the slip into a PDF with the vendored html2pdf.js.
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#receipt-download")]);
    assert.equal(download.suggestedFilename(), `Zelnar-Receipt-${sale.invoice_number}.pdf`);
    const pdf = fs.readFileSync(await download.path());
    assert.equal(pdf.subarray(0, 5).toString(), "%PDF-");

    // Share: the system's share sheet gets the plain-text receipt; without one, WhatsApp's link.
    await page.evaluate(() => {
      window.shared = [];
      navigator.share = (data) => { window.shared.push(data); return Promise.resolve(); };
    });
    await page.click("#receipt-share");
    const [shared] = await page.evaluate(() => window.shared);
    assert.equal(shared.title, "Zelnar Receipt");
    const lines = shared.text.split("\n");
    assert.equal(lines[0], lines[0].toUpperCase());
    assert.equal(lines[1], "Order: " + sale.invoice_number);
    assert.equal(lines[3], "-".repeat(30));
    assert.equal(lines[4], `${a.medicine_name} ${a.strength} x2  ${money(sale.total)}`);
    assert.ok(lines.includes("Order Total: " + money(sale.total)));
    assert.ok(!lines.some((l) => l.startsWith("Discount:")), "no Discount line without a discount");
    await page.evaluate(() => {
      delete Navigator.prototype.share;
      delete navigator.share;
      window.opened = [];
      window.open = (url) => { window.opened.push(url); return null; };
    });
    await page.click("#receipt-share");
    const [link] = await page.evaluate(() => window.opened);
    assert.equal(link, "https://wa.me/?text=" + encodeURIComponent(shared.text));

    await closeReceipt();
    assert.equal(await text("#item-count"), "0 items");
    assert.equal(await page.isVisible("#cart-view"), true);
  });

  it("sends a named walk-in's name with no customer id and greets the first word", async () => {
    await openPos();
    const [a] = await sellable(1, 4);
    await page.click("#sel-toggle");
    await page.fill("#walkin-name", "Neema Joseph Mushi");
    await page.press("#walkin-name", "Enter");
    assert.equal(await text("#sel-sub"), "Walk-in · name set for receipt");
    await addToCart(a, 1);
    await page.click("#process-btn");
    await page.click("#exact-pill");
    const [body] = await salesPosted(chargeAndWaitReceipt);
    assert.equal(body.customer_id, null);
    assert.equal(body.walk_in_name, "Neema Joseph Mushi");
    assert.match(await text("#receipt-preview"), /^.*Neema,/);
    await closeReceipt();
    assert.equal(await text("#sel-name"), "Neema Joseph Mushi", "the customer stays selected");
  });
});

describe("retail credit", () => {
  it("keeps Confirm & Charge disabled without an account and creates one from a phone term", async () => {
    await openPos();
    const [a] = await sellable(1, 5);
    await addToCart(a, 1);
    await page.click("#process-btn");
    await page.click('.pos-method[data-method="retail_credit"]');
    assert.equal(await page.isDisabled("#charge-btn"), true);
    await page.click('.pos-method[data-method="cash"]');
    assert.equal(await page.isDisabled("#charge-btn"), false);
    await page.click('.pos-method[data-method="retail_credit"]');

    await page.fill("#credit-search", "0755 123 987");
    await page.waitForSelector("#credit-results:not([hidden]) .pos-result-pick");
    assert.match(await text("#credit-results"), /Create “0755 123 987”/);
    await page.click("#credit-results .pos-result-pick");
    await page.waitForSelector("#credit-account:not([hidden])");
    assert.equal(await text("#credit-name"), "Walk-in Credit Customer");
    const accounts = (await api("GET", "/wholesale/customers?customer_type=retail")).body;
    const made = accounts.find((c) => c.phone === "0755 123 987");
    assert.ok(made, "the account exists on the backend");

    const [body] = await salesPosted(chargeAndWaitReceipt);
    assert.equal(body.billed_to_customer_id, made.id);
    assert.equal(body.cash_received, undefined);
    await closeReceipt();
  });

  it("names the account after the platform account of a phone, and hints at the credit left", async () => {
    await openPos();
    const [a] = await sellable(1, 6);
    const limited = await api("POST", "/wholesale/customers", { name: "Halima Kiwelu", customer_type: "retail", phone: "0788 400 400", credit_limit: 1 });
    assert.equal(limited.status, 201);
    await addToCart(a, 1);
    await page.click("#process-btn");
    await page.click('.pos-method[data-method="retail_credit"]');
    await page.fill("#credit-search", "halima");
    await page.waitForSelector("#credit-results:not([hidden]) .pos-result-pick");
    await page.click("#credit-results .pos-result-pick");
    assert.equal(await text("#credit-hint"), `Exceeds available credit (${money(1)} of ${money(1)} left).`);
    await page.click("#credit-clear");

    // A demo staff phone belongs to a platform account: its name wins over the default.
    await page.fill("#credit-search", backend.demo.cashier);
    await page.waitForSelector("#credit-results:not([hidden]) .pos-result-pick");
    await page.click("#credit-results .pos-result-pick");
    await page.waitForSelector("#credit-account:not([hidden])");
    const cashier = await backend.api("GET", "/users/me", undefined, (await backend.signIn("cashier")).access_token);
    assert.equal(await text("#credit-name"), cashier.body.full_name);
  });
});

describe("customers and the medical note", () => {
  it("creates a customer by phone, selects it and saves a note about a cart item", async () => {
    await openPos();
    const [a] = await sellable(1, 7);
    await addToCart(a, 1);
    await page.click("#new-customer-btn");
    await page.click("#nc-save");
    assert.equal(await text("#nc-error"), "Enter a customer name");
    await page.fill("#nc-name", "Baraka Mrema");
    await page.fill("#nc-phone", "0766111222");
    await page.click("#nc-save");
    await page.waitForSelector("#customer-modal", { state: "hidden" });
    assert.equal(await text("#sel-name"), "Baraka Mrema");

    // The phone lookup now finds the record.
    await page.fill("#customer-search", "0766111222");
    await page.waitForSelector("#customer-results:not([hidden]) .pos-result-pick");
    assert.match(await text("#customer-results"), /Baraka Mrema/);

    await page.click("#note-btn");
    await page.click("#note-save");
    assert.equal(await text("#toast"), "Write a note first");
    await page.fill("#note-text", "Allergic to penicillin");
    await page.click("#note-choice-btn");
    await page.click(`#note-choice-list .pos-choice >> text=About: ${a.medicine_name}`);
    const notes = [];
    const listen = (res) => { if (res.url().endsWith("/salvira/pos-note")) notes.push(res); };
    page.on("response", listen);
    await page.click("#note-save");
    await page.waitForFunction(() => document.getElementById("toast").textContent === "Medical note added to Salvira");
    page.off("response", listen);
    assert.equal(notes[0].status(), 201);
    assert.deepEqual(JSON.parse(notes[0].request().postData()),
      { phone: "0766111222", note: "Allergic to penicillin", medicine_id: a.medicine_id });

    await page.click("#process-btn");
    await page.click("#exact-pill");
    const [body] = await salesPosted(chargeAndWaitReceipt);
    const created = (await api("GET", "/pos/customers?phone=0766111222")).body.existing_customer;
    assert.equal(body.customer_id, created.id);
    await closeReceipt();
  });
});

describe("a sale whose answer is lost", () => {
  it("shows the pending receipt and is recorded exactly once after the resend", async () => {
    await openPos();
    const [a] = await sellable(1, 8);
    const count = async () => (await api("GET", "/pos/sales")).body.length;
    const before = await count();
    await addToCart(a, 1);
    await page.click("#process-btn");
    await page.click("#exact-pill");
    // Chromium resends by itself once per kept-alive connection it holds, so every answer is
    // lost until the fault is cleared; every attempt carries the same key.
    await backend.fault({ mode: "drop", method: "POST", path: "/pos/sales", count: 1000 });
    await chargeAndWaitReceipt();
    assert.match(await text("#toast"), /^Sale to Walk-in Customer saved offline — will sync automatically/);
    assert.match(await text("#receipt-preview"), /Pending sync/);
    assert.equal(await page.isVisible("#receipt-pending"), true);
    await closeReceipt();
    await backend.clearFaults();

    const deadline = Date.now() + 60000;
    while (await page.evaluate(async () => {
      await window.ZelnarQueue.flush();
      return window.ZelnarQueue.pendingCount();
    })) {
      assert.ok(Date.now() < deadline, "the queue empties");
      await new Promise((r) => setTimeout(r, 300));
    }
    assert.equal(await count(), before + 1, "committed once although the first answers were lost");
  });
});

describe("catalogue cards", () => {
  it("sell the strength tapped, at its price, named with its strength on the line and the receipt", async () => {
    await openPos();
    // Two strengths of one brand: the same name on both cards, different medicines and prices.
    const summary = (await api("GET", "/inventory/summary")).body;
    const panadol = summary.filter((r) => r.medicine.brand_name === "Panadol" && r.total_quantity > 0)
      .map((r) => ({ id: r.medicine_id, strength: r.medicine.strength,
        price: r.packages.filter((p) => p.is_active && p.available_retail && p.retail_price !== null)
          .sort((a, b) => a.pack_size - b.pack_size)[0].retail_price }));
    assert.equal(panadol.length, 2, "the demo data has two strengths of Panadol");
    assert.notEqual(panadol[0].price, panadol[1].price);
    // The later one first: a card resolved by name would put the first strength in the cart.
    for (const med of [panadol[1], panadol[0]]) {
      const card = `#product-area [data-medicine-id="${med.id}"]`;
      assert.match(await text(card), new RegExp("Panadol " + med.strength));
      await page.click(card);
      await page.waitForSelector("#qty-modal:not([hidden])");
      assert.equal(await text("#qty-name"), "Panadol " + med.strength);
      await page.click("#qty-add");
      await page.waitForFunction((id) => window.PosPage.state.cart.some((l) => l.medicine_id === id), med.id);
    }
    const cart = await page.evaluate(() => window.PosPage.state.cart.map((l) => [l.medicine_id, l.price]));
    assert.deepEqual(cart, [[panadol[1].id, panadol[1].price], [panadol[0].id, panadol[0].price]]);
    const lines = await page.locator("#cart-lines .pos-line-name").allTextContents();
    assert.deepEqual(lines, ["Panadol " + panadol[1].strength, "Panadol " + panadol[0].strength]);

    await page.click("#process-btn");
    await page.click("#exact-pill");
    await chargeAndWaitReceipt();
    const slip = await text("#receipt-preview");
    for (const med of panadol) assert.ok(slip.includes("Panadol " + med.strength), slip);
    const sale = (await api("GET", "/pos/sales?limit=1")).body[0];
    assert.deepEqual(sale.items.map((i) => [i.medicine_id, i.unit_price]), cart);
    await closeReceipt();
  });
});

describe("product search", () => {
  it("never lets a slow older answer replace a newer one, and says when the search failed", async () => {
    await openPos();
    const [first, second] = await sellable(2);
    // The first term's answer is held back until the second term's has been drawn.
    let releaseFirst;
    const firstHeld = new Promise((resolve) => { releaseFirst = resolve; });
    await page.route("**/pos/lookup/search?*", async (route) => {
      const q = new URL(route.request().url()).searchParams.get("q");
      if (q === first.medicine_name) await firstHeld;
      await route.continue();
    });
    try {
      await page.fill("#product-search", first.medicine_name);
      await page.waitForRequest((r) => r.url().includes("/pos/lookup/search"));
      await page.fill("#product-search", second.medicine_name);
      await page.waitForSelector(`#product-area [data-inventory-id="${second.inventory_id}"]`);
      const answered = page.waitForResponse((r) => r.url().includes("/pos/lookup/search") &&
        new URL(r.url()).searchParams.get("q") === first.medicine_name);
      releaseFirst();
      await answered;
      await page.waitForTimeout(200);
      assert.equal(await page.isVisible(`#product-area [data-inventory-id="${second.inventory_id}"]`), true);
      assert.equal(await page.isVisible(`#product-area [data-inventory-id="${first.inventory_id}"]`), false);
    } finally {
      await page.unroute("**/pos/lookup/search?*");
    }

    await page.route("**/pos/lookup/search?*", (route) => route.abort("connectionrefused"));
    try {
      await page.fill("#product-search", "para");
      await page.waitForFunction(() => /Search failed\. Please try again\./.test(
        document.getElementById("product-area").textContent));
      assert.equal(await page.locator("#product-area [data-inventory-id]").count(), 0);
    } finally {
      await page.unroute("**/pos/lookup/search?*");
    }
  });
});

describe("care-session messages", () => {
  it("show in the counter's toast above the care-session panel, never in an alert", async () => {
    await openPos();
    const alerts = [];
    const onDialog = (d) => { alerts.push(d.message()); d.dismiss(); };
    page.on("dialog", onDialog);
    try {
      const phone = "0799 123 456";
      await page.evaluate((p) => window.Salvira.open(p), phone);
      await page.click('button:has-text("Invite to Zelnar")');
      assert.equal(await text("#toastText"), "Invite sent to " + phone);
      // With the panel open again over the page, the message is still on top.
      await page.evaluate(() => window.Salvira.open());
      await page.waitForSelector("#salviraPhone");
      const onTop = await page.evaluate(() => {
        const r = document.getElementById("toast").getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !!hit && !!hit.closest("#toast");
      });
      assert.equal(onTop, true, "the toast is drawn above the care-session panel");
      assert.deepEqual(alerts, []);
      await page.keyboard.press("Escape");
    } finally {
      page.off("dialog", onDialog);
    }
  });
});

describe("calculator", () => {
  it("chains operators left to right and shows errors", async () => {
    await openPos();
    const cases = [
      ["2+3×4=", "20", ""],
      ["1÷3=", "0.333333", ""],
      ["5÷0=", "Error", ""],
      ["12+", "12", "12 +"],
      ["50%", "0.5", ""],
      ["7.5×2=", "15", ""],
      ["123⌫", "12", ""],
      ["9−4=C", "0", ""],
    ];
    await page.click("#calc-btn");
    for (const [keys, shown, pending] of cases) {
      await page.click("#calc-keys [data-key='C']");
      for (const k of keys) await page.click(`#calc-keys [data-key='${k}']`);
      assert.deepEqual([await text("#calc-value"), await text("#calc-pending")], [shown, pending], keys);
    }
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#calc-modal"), true);
  });
});

describe("look", { skip: !SHOTS && "set POS_SCREENSHOTS=dir to write screenshots" }, () => {
  it("writes the cart, payment and receipt views at both window sizes", async () => {
    fs.mkdirSync(SHOTS, { recursive: true });
    for (const [w, h] of [[1440, 900], [1024, 700]]) {
      await page.setViewportSize({ width: w, height: h });
      await openPos();
      const [a, b] = await sellable(2, 9);
      await addToCart(a, 2);
      await addToCart(b, 1);
      await setLineDiscount(a, 10);
      await page.waitForTimeout(400);
      await page.screenshot({ path: path.join(SHOTS, `pos-cart-${w}.png`) });
      await page.click("#process-btn");
      await page.click("#exact-pill");
      await page.screenshot({ path: path.join(SHOTS, `pos-payment-${w}.png`) });
      await chargeAndWaitReceipt();
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(SHOTS, `pos-receipt-${w}.png`) });
    }
    await page.setViewportSize({ width: 1440, height: 900 });
  });
});
