"use strict";
// The stand-alone new-customer page's rules: the directory search, the bodies it sends, the
// form's refusals and the way back to the form (or desk) that sent the user here.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/wholesale-customer-new-model.js");

describe("directory search", () => {
  it("shows the first five untyped and matches name, contact or location", () => {
    const cases = [
      ["", M.SAMPLES.slice(0, 5).map((s) => s.id)],
      ["  ", M.SAMPLES.slice(0, 5).map((s) => s.id)],
      ["mwanza", ["dir-2"]],           // name and location
      ["AGNES", ["dir-8"]],            // contact, any case
      ["zanzibar", ["dir-5"]],         // location only
      ["no such place", []],
    ];
    for (const [term, want] of cases) assert.deepEqual(M.searchSamples(term).map((s) => s.id), want, term);
  });
});

describe("bodies and refusals", () => {
  it("imports a directory business as a distributor with its contact, the chosen terms and limit", () => {
    const body = M.importBody(M.SAMPLES[0], "45", "1,500,000");
    assert.deepEqual(body, { name: "Kilimanjaro Medical Supplies", customer_type: "distributor", contact_name: "Grace Massawe",
      phone: "+255 754 210 330", email: "orders@kilimed.co.tz", address: "Moshi, Kilimanjaro", credit_period_days: 45, credit_limit: 1500000 });
    assert.equal(M.importNote(""), "Imported from the Zelnar network directory.");
    assert.equal(M.importNote(" Pays monthly "), "Imported from the Zelnar network directory. Pays monthly");
  });

  it("refuses a missing name or phone and sends empty optional fields as null", () => {
    const cases = [
      [{ name: "", phone: "" }, { name: "Business name is required", phone: "Phone number is required" }],
      [{ name: "Afya", phone: "  " }, { phone: "Phone number is required" }],
      [{ name: "Afya", phone: "0712" }, {}],
    ];
    for (const [form, want] of cases) assert.deepEqual(M.manualErrors(form), want, JSON.stringify(form));
    assert.deepEqual(M.manualBody({ name: " Afya ", phone: "0712", segment: "clinic", terms: "14", limit: "" }),
      { name: "Afya", customer_type: "clinic", contact_name: null, phone: "0712", email: null, address: null,
        credit_period_days: 14, credit_limit: 0 });
  });
});

describe("the way back", () => {
  const customer = { id: "whc_9", name: "Afya & Sons" };
  it("returns to the form that sent the user, else to the desk's customers", () => {
    const cases = [
      [null, null, "wholesale.html?view=customers&toast=" + encodeURIComponent("Afya & Sons added as a wholesale customer")],
      ["invoice", null, "wholesale-invoice-new.html?customer=whc_9&toast=" + encodeURIComponent("Afya & Sons added — pick up your invoice below")],
      ["proforma", "wholesale-proforma-new.html?from=desk", "wholesale-proforma-new.html?from=desk&customer=whc_9&toast=" +
        encodeURIComponent("Afya & Sons added — pick up your proforma below")],
      // Only a page of our own by its plain name is followed.
      ["invoice", "https://elsewhere.example/x.html", "wholesale-invoice-new.html?customer=whc_9&toast=" +
        encodeURIComponent("Afya & Sons added — pick up your invoice below")],
      ["invoice", "//elsewhere.example/x.html", "wholesale-invoice-new.html?customer=whc_9&toast=" +
        encodeURIComponent("Afya & Sons added — pick up your invoice below")],
    ];
    for (const [word, stored, want] of cases) assert.equal(M.successUrl(word, stored, customer), want, String(stored));
    assert.equal(M.returnWord("invoice"), "invoice");
    assert.equal(M.returnWord("javascript:alert(1)"), null);
    assert.equal(M.subtitle("proforma"), "Add the customer to continue creating your proforma");
  });
});
