"use strict";
// Prescription review's pure logic: folders and groups with their derived status, "Urgent",
// the figures, the approval checks and the texts built from requests.
const test = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/prescription-model.js");

const NOW = Date.parse("2026-12-16T12:00:00Z");
const at = (minutesAgo) => new Date(NOW - minutesAgo * 60000).toISOString();
const req = (id, over) => Object.assign({ id, status: "pending", requested_quantity: 10, created_at: at(300) }, over);

test("a submission of four is one group; one rejected and three approved reads approved", () => {
  const rows = ["a", "b", "c", "d"].map((id) => req(id, { submission_id: "s1", customer_id: "c1", customer_name: "Amina" }));
  const [group] = M.groupsOf(rows);
  assert.equal(M.groupsOf(rows).length, 1);
  assert.equal(group.requests.length, 4);
  const cases = [
    // statuses of the four, derived status
    [["pending", "approved", "approved", "rejected"], "pending"],
    [["rejected", "approved", "approved", "approved"], "approved"],
    [["rejected", "rejected", "rejected", "rejected"], "rejected"],
    [["approved", "approved", "approved", "approved"], "approved"],
  ];
  for (const [statuses, expected] of cases) {
    assert.equal(M.statusOf(rows.map((r, i) => Object.assign({}, r, { status: statuses[i] }))), expected, statuses.join());
  }
});

test("folders: pending first then by name; no customer id shares the unknown folder; previews", () => {
  const rows = [
    req("1", { customer_id: "c-b", customer_name: "Baraka", status: "approved", submission_id: "s1", images: ["p1", "p2"] }),
    req("2", { customer_id: "c-z", customer_name: "Zuhura", submission_id: "s2", images: ["z1"] }),
    req("3", { customer_name: "Old app user", image_url: "old.jpg" }),
    req("4", { customer_id: "c-a", customer_name: "Amina", status: "rejected", created_at: at(10), submission_id: "s3" }),
    req("5", { customer_id: "c-b", customer_name: "Baraka", status: "approved", created_at: at(5), submission_id: "s4", images: ["p3"] }),
    req("6", { customer_id: "c-b", customer_name: "Baraka", status: "approved", created_at: at(1), submission_id: "s5", images: ["p4"] }),
  ];
  const folders = M.foldersOf(rows);
  assert.deepEqual(folders.map((f) => [f.key, f.status, f.pending]), [
    ["unknown", "pending", 1], ["c-z", "pending", 1], ["c-a", "rejected", 0], ["c-b", "approved", 0],
  ]);
  assert.deepEqual(folders[0].groups.map((g) => g.key), ["single:3"]);
  assert.deepEqual(folders[0].previews, ["old.jpg"]);
  // The first photo of each group's first request, newest group first, at most two.
  assert.deepEqual(folders[3].previews, ["p4", "p3"]);
  assert.deepEqual(M.visibleFolders(folders, "approved", "").map((f) => f.key), ["c-b"]);
  assert.deepEqual(M.visibleFolders(folders, "all", "  ZUH ").map((f) => f.key), ["c-z"]);
});

test("urgent only while pending with a pending request under two hours old", () => {
  const cases = [
    [[req("a", { created_at: at(119) })], true],
    [[req("a", { created_at: at(121) })], false],
    [[req("a", { created_at: at(30), status: "approved" }), req("b", { created_at: at(300) })], false],
    [[req("a", { created_at: at(30), status: "approved" })], false],
  ];
  for (const [requests, expected] of cases) assert.equal(M.isUrgent({ requests }, NOW), expected, JSON.stringify(requests));
});

test("figures count today's decisions from midnight and everything submitted", () => {
  const midnight = Date.parse("2026-12-16T00:00:00Z");
  const rows = [
    req("a"), req("b"),
    req("c", { status: "approved", reviewed_at: "2026-12-16T00:00:00Z" }),
    req("d", { status: "approved", reviewed_at: "2026-12-15T23:59:59Z" }),
    req("e", { status: "rejected", reviewed_at: "2026-12-16T09:00:00Z" }),
  ];
  assert.deepEqual(M.figures(rows, midnight), { pending: 2, approvedToday: 1, rejectedToday: 1, total: 5 });
});

test("the batch approval checks its fields, ticks and quantities", () => {
  const good = {
    patient_name: "Neema", doctor_name: "Dr. A", clinic_name: "Clinic", issue_date: "2026-12-01", expiration_date: "2026-12-31",
    lines: [{ request_id: "a", checked: true, quantity_prescribed: "10", dispense_quantity: "6", dosage_note: " " },
      { request_id: "b", checked: false, quantity_prescribed: "", dispense_quantity: "" }],
    others: [{ medicine_name: "Syrup", quantity_prescribed: "1" }, { medicine_name: "", quantity_prescribed: "3" }, { medicine_name: "Cream", quantity_prescribed: "" }],
  };
  const FILL = "Please fill in every required field for at least one checked medicine.";
  const OVER = "Dispense quantity can't exceed the prescribed quantity.";
  const cases = [
    ["complete", {}, null],
    ["no clinic", { clinic_name: "  " }, FILL],
    ["no expiration", { expiration_date: "" }, FILL],
    ["nothing ticked", { lines: [Object.assign({}, good.lines[0], { checked: false })] }, FILL],
    ["zero dispensed", { lines: [Object.assign({}, good.lines[0], { dispense_quantity: "0" })] }, FILL],
    ["over prescribed", { lines: [Object.assign({}, good.lines[0], { dispense_quantity: "11" })] }, OVER],
  ];
  for (const [name, change, expected] of cases) {
    const refusal = M.checkBatch(Object.assign({}, good, change));
    assert.equal(refusal && refusal.text, expected, name);
    if (refusal) assert.equal(refusal.banner, expected === OVER, name);
  }
  assert.deepEqual(M.batchBody(good), {
    patient_name: "Neema", doctor_name: "Dr. A", clinic_name: "Clinic", issue_date: "2026-12-01", expiration_date: "2026-12-31",
    lines: [{ request_id: "a", quantity_prescribed: 10, dispense_quantity: 6, dosage_note: null }],
    other_medicine_lines: [{ medicine_name: "Syrup", quantity_prescribed: 1, dosage_note: null }],
  });
});

test("the detail page's approval checks", () => {
  const good = { patient_name: "N", doctor_name: "D", clinic_name: "C", issue_date: "2026-12-01", expiration_date: "2026-12-02", quantity_prescribed: 5, dispense_quantity: 5 };
  const cases = [
    [{}, null],
    [{ doctor_name: "" }, "Please fill in all prescription details"],
    [{ dispense_quantity: "" }, "Enter both a quantity prescribed and a quantity to dispense now"],
    [{ dispense_quantity: 6 }, "Quantity to dispense now cannot exceed quantity prescribed"],
  ];
  for (const [change, expected] of cases) assert.equal(M.checkSingle(Object.assign({}, good, change)), expected, JSON.stringify(change));
});

test("texts built from requests", () => {
  const money = (n) => "TZS " + n;
  const cases = [
    [{ status: "approved", reviewed_by_name: "Asha", approved_quantity: 1, approved_unit_price: 500 }, "Mar 1, 2026",
      "Approved by Asha on Mar 1, 2026. 1 unit dispensed at TZS 500 each."],
    [{ status: "approved", approved_quantity: 12 }, "", "Approved. 12 units dispensed."],
    [{ status: "rejected", reviewed_by_name: "Asha", rejection_reason: "Blurry" }, "", "Rejected by Asha: Blurry"],
    [{ status: "rejected" }, "", "Rejected."],
  ];
  for (const [request, when, expected] of cases) assert.equal(M.decisionText(request, money, when), expected);
  assert.equal(M.matchedText({ lines: [{ medicine_name: "Amoxil", quantity_dispensed: 6, quantity_prescribed: 10 }, { medicine_name: "Syrup", quantity_prescribed: 1 }] }),
    "Matches an existing prescription on file. Dispensed so far — Amoxil: 6 of 10 · Syrup: 0 of 1");
  assert.deepEqual([M.rxCode("rxreq_1a2b3c4d5e"), M.initials("neema  said juma"), M.initials("")], ["RXREQ_1A", "NS", "?"]);
  assert.deepEqual([
    M.downloadName("https://x/a.jpg", "image/png", 7), M.downloadName("https://x/a.pdf?x=1", "", 7),
    M.downloadName("https://x/a", "image/svg+xml", 7), M.downloadName("https://x/a", "", 7),
  ], ["prescription_7.png", "prescription_7.pdf", "prescription_7.svg", "prescription_7.jpg"]);
  assert.deepEqual([M.approveLabel([req("a"), req("b", { status: "approved" })]), M.approveLabel([req("a"), req("b", { status: "rejected" })])],
    ["Add Prescription", "Approve"]);
  assert.equal(M.expirationAfterIssue("2026-12-10", "2026-12-09"), "");
  assert.equal(M.expirationAfterIssue("2026-12-10", "2026-12-10"), "2026-12-10");
});
