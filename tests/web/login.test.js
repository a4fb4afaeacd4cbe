"use strict";
// Welcome and sign-in against the development backend: the welcome page as the first stop
// with "next" carried along, "next" values that name another site ignored, a signed-in user
// sent straight to the dashboard, and the texts of a refused or incomplete sign-in.
const { describe, it, before, after, beforeEach } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");
const { launchBrowser, seedSession } = require("../support/browser.js");

let backend;
let browser;
let page;

before(async () => {
  backend = await startBackend();
  browser = await launchBrowser({ serviceWorkers: "block" });
  page = await browser.open(backend.origin, "welcome.html");
});

after(async () => {
  await browser.close();
  await backend.stop();
});

beforeEach(async () => {
  await page.goto(`${backend.origin}/welcome.html`);
  await page.evaluate(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
});

const url = (rel) => `${backend.origin}/${rel}`;

async function signInThroughForm(phone, password) {
  await page.fill("#phone", phone);
  await page.fill("#password", password);
  await page.click("#continue");
}

describe("welcome page as the first stop", () => {
  it("carries next through the welcome page and the sign-in to the page asked for", async () => {
    await page.goto(url("login.html?next=credit.html"));
    await page.waitForURL(url("welcome.html?next=credit.html"));
    assert.equal(await page.evaluate(() => localStorage.getItem("zelnar_seen_welcome")), "1");
    assert.equal(await page.getAttribute("#go-dashboard", "href"), "index.html?next=credit.html");

    await page.click("#get-started");
    await page.waitForURL(url("login.html?next=credit.html"));
    await page.waitForSelector("#login-form");
    await signInThroughForm(backend.demo.owner, backend.password);
    await page.waitForURL(url("credit.html"));
  });

  it("goes straight to the dashboard when already signed in", async () => {
    await page.evaluate(() => localStorage.setItem("zelnar_seen_welcome", "1"));
    await seedSession(page, await backend.signIn("owner"));
    await page.goto(url("login.html?next=credit.html"));
    await page.waitForURL(url("index.html"));
  });
});

describe("the next destination", () => {
  it("follows only pages of this application", async () => {
    await page.evaluate(() => localStorage.setItem("zelnar_seen_welcome", "1"));
    await page.goto(url("login.html"));
    const rows = [
      ["next=credit.html", "credit.html"],
      ["next=" + encodeURIComponent("credit.html?open=42"), "credit.html?open=42"],
      ["next=index.html", "index.html"],
      ["", "index.html"],
      ["next=", "index.html"],
      ["next=" + encodeURIComponent("https://evil.example/index.html"), "index.html"],
      ["next=" + encodeURIComponent("//evil.example/index.html"), "index.html"],
      ["next=" + encodeURIComponent("http:evil.example"), "index.html"],
      ["next=" + encodeURIComponent("javascript:alert(1)"), "index.html"],
      ["next=" + encodeURIComponent("/\\evil.example"), "index.html"],
      ["next=" + encodeURIComponent("\\\\evil.example\\x.html"), "index.html"],
      ["next=" + encodeURIComponent("../admin.html"), "index.html"],
      ["next=" + encodeURIComponent("/index.html"), "index.html"],
      ["next=" + encodeURIComponent(" credit.html"), "index.html"],
    ];
    for (const [search, expected] of rows) {
      const got = await page.evaluate((s) => LoginPage.destination("?" + s), search);
      assert.equal(got, expected, search);
    }
  });

  it("ends a sign-in on the dashboard when next names another site", async () => {
    await page.evaluate(() => localStorage.setItem("zelnar_seen_welcome", "1"));
    await page.goto(url("login.html?next=" + encodeURIComponent("https://evil.example/credit.html")));
    await signInThroughForm(backend.demo.owner, backend.password);
    await page.waitForURL(url("index.html"));
  });
});

describe("refused sign-in", () => {
  it("shows why, and gives the button back", async () => {
    await page.evaluate(() => localStorage.setItem("zelnar_seen_welcome", "1"));
    await page.goto(url("login.html"));
    const refused = await backend.api("POST", "/auth/login",
      { phone: backend.demo.cashier, password: "not-the-password" });
    assert.equal(refused.status, 401);
    const reason = (refused.body && refused.body.detail) || "Invalid phone number or password.";

    const rows = [
      [backend.demo.cashier, "not-the-password", reason],
      ["   ", "whatever", "Enter your phone number and password."],
      [backend.demo.cashier, "", "Enter your phone number and password."],
    ];
    for (const [phone, password, message] of rows) {
      await signInThroughForm(phone, password);
      await page.waitForFunction(
        (m) => !document.getElementById("login-error").hidden &&
          document.getElementById("login-error-text").textContent === m, message);
      assert.equal(await page.isDisabled("#continue"), false, `button released after ${message}`);
      assert.match(page.url(), /login\.html$/);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem("zelnar_access_token")), null);
  });

  it("switches the password between hidden and shown", async () => {
    await page.evaluate(() => localStorage.setItem("zelnar_seen_welcome", "1"));
    await page.goto(url("login.html"));
    for (const [type, label] of [["text", "Hide password"], ["password", "Show password"]]) {
      await page.click("#reveal");
      assert.equal(await page.getAttribute("#password", "type"), type);
      assert.equal(await page.getAttribute("#reveal", "aria-label"), label);
    }
  });
});
