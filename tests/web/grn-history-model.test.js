"use strict";
// The receiving history's pure model: figures and search over the list, the verify hint, what
// leaving a field sends, the current pack values, the queued writes' answers and the report.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/grn-history-model.js");

const money = (n) => "TZS " + Math.round(Number(n)).toLocaleString("en-US");
const line = (over) => Object.assign({ id: "l1", medicine_name: "Panadol 500mg \u2014 Paracetamol \u00b7 Tablet",
  quantity_ordered: 10, quantity_received: 10, unit_cost: 100, is_checked: false }, over);
const notes = [
  { id: "g3", grn_number: "GRN-2026-0003", status: "pending", supplier_name: "MSD Tanzania", received_date: "2026-12-10",
    received_by_name: null, entered_by_name: "Neema Kweka", total_cost: 500, total_quantity: 5,
    items: [line({ medicine_name: "Amoxil 250mg \u2014 Amoxicillin \u00b7 Capsule" })] },
  { id: "g2", grn_number: "GRN-2026-0002", status: "verified", supplier_name: null, invoice_number: "DN-77",
    received_date: "2026-11-02", received_by_name: "Juma Hassan", total_cost: 1500, total_quantity: 15, items: [] },
  { id: "g1", grn_number: "GRN-2026-0001", status: "posted", supplier_name: "Laborex", received_date: "2026-09-20",
    verified_by_name: "Amani Mollel", total_cost: 2000, total_quantity: 20, items: [] },
];

test("figures run over every note and start at the oldest", () => {
  assert.deepEqual(M.figures(notes), { count: 3, since: "since 20 Sep 2026", value: 4000, units: 40, awaiting: 1 });
  assert.equal(M.figures([]).since, "all time");
});

test("tabs and search pick the notes", () => {
  const ids = (tab, term) => M.filterNotes(notes, tab, term).map((n) => n.id);
  const cases = [
    ["all", "", ["g3", "g2", "g1"]], ["pending", "", ["g3"]], ["posted", "", ["g1"]],
    ["all", "amoxicillin", ["g3"]], ["all", "dn-77", ["g2"]], ["all", "juma", ["g2"]],
    ["all", "neema", ["g3"]], ["all", "amani", ["g1"]], ["all", "0002", ["g2"]], ["verified", "msd", []],
  ];
  for (const [tab, term, want] of cases) assert.deepEqual(ids(tab, term), want, tab + " " + term);
  assert.deepEqual(M.receivedBy(notes[0]), { text: "Neema Kweka", muted: true });
  assert.equal(M.emptyText(notes).title, "No goods receipts match this filter");
  assert.equal(M.emptyText([]).title, "No goods receipts yet");
});

test("short lines and the verify hint", () => {
  const pending = { status: "pending", items: [line({ is_checked: true, quantity_received: 8 }), line({ id: "l2" })] };
  assert.equal(M.shortLinesText(pending), "1 line(s) received short of the quantity ordered");
  assert.equal(M.isShort(line({ quantity_ordered: 0, quantity_received: 4 })), false);
  assert.deepEqual(M.verifyState(pending), { show: true, enabled: false,
    hint: "Check each line you have physically counted (1 of 2)." });
  pending.items[1].is_checked = true;
  assert.equal(M.verifyState(pending).enabled, true);
  assert.equal(M.verifyState({ status: "pending", items: [] }).enabled, false);
  assert.equal(M.verifyState({ status: "posted", items: [] }).hint, "Verified and posted \u2014 this record is locked.");
  assert.equal(M.verifyState({ status: "verified", items: [] }).show, false);
  assert.equal(M.isEditable({ status: "pending" }, line({ is_checked: true })), false);
});

test("leaving a field sends only a changed, non-blank value", () => {
  const cases = [
    ["retail_price", 2000, "2500", { retail_price: 2500 }],
    ["retail_price", 2000, "2000.0", null],
    ["retail_price", 2000, "  ", null],            // clearing a field sends nothing
    ["retail_price", null, "abc", null],
    ["unit_cost", 100, "0", { unit_cost: 0 }],
    ["unit_cost", 100, "-5", null],
    ["batch_number", "1", " 1A ", { batch_number: "1A" }],
    ["batch_number", "1", "1", null],
    ["pack_name", null, "Strip", { pack_name: "Strip" }],
    ["expiry_date", "2030-01-01", "2031-01-01", { expiry_date: "2031-01-01" }],
    ["quantity_received", 5, "6", null],            // not a field of the line editor
  ];
  for (const [field, drawn, typed, want] of cases) {
    assert.deepEqual(M.fieldSave(field, drawn, typed), want, field + " " + typed);
  }
});

test("per-unit hints and the pharmacy's current pack values", () => {
  assert.equal(M.perUnitText(2000, 10, 1, money), "= TZS 200 per unit");
  assert.equal(M.perUnitText(2000, null, 10, money), "= TZS 200 per unit", "falls back to retail units");
  assert.equal(M.perUnitText(2000, 1, 10, money), "");
  assert.equal(M.perUnitText(null, 10, 10, money), "");
  const packs = [
    { pack_name: "Box", pack_size: 100, available_retail: false, available_wholesale: true, wholesale_price: 9000, discount_percent: 5 },
    { pack_name: "Strip", pack_size: 10, available_retail: true, available_wholesale: false, retail_price: 1200 },
  ];
  assert.deepEqual(M.currentValues(packs, money), {
    pack_name: "Current: Strip", pack_size: "Current: 10", retail_price: "Current: TZS 1,200",
    ws_pack_name: "Current: Box", ws_pack_size: "Current: 100", wholesale_price: "Current: TZS 9,000",
    ws_discount_percent: "Current: 5%",
  });
  assert.deepEqual(M.currentValues([], money), {});
});

test("queued writes answer a marked copy of the open note", () => {
  const note = notes[0];
  const cases = [
    [M.lineWrite("unit_cost", note), "grn_item", "GRN line \u00b7 unit_cost", "pending"],
    [M.metaWrite("received_by_name", note), "grn_meta", "GRN \u00b7 received_by_name", "pending"],
    [M.checkWrite(true, note), "grn_check", "GRN line checked", "pending"],
    [M.checkWrite(false, note), "grn_check", "GRN line unchecked", "pending"],
    [M.verifyWrite(note), "grn_verify", "GRN verified", "verified"],
    [M.postWrite(note), "grn_post", "GRN posted", "posted"],
  ];
  for (const [opts, kind, describe, status] of cases) {
    assert.equal(opts.queueableOffline, true);
    assert.equal(opts.entityKind, kind);
    assert.equal(opts.describe, describe);
    const answer = opts.optimisticResponse();
    assert.equal(answer.status, status, describe);
    assert.equal(answer.id, note.id);
    assert.ok(M.isQueuedAnswer(answer));
    assert.notEqual(answer.items, note.items, "a copy, not the note itself");
  }
  assert.equal(note.status, "pending");
  assert.equal(M.isQueuedAnswer(note), false);
});

test("the printed report stamps the state and flags short lines", () => {
  const fmt = { money: money, date: () => "Dec 12, 2026", brandOnly: (l) => l.split(" \u2014 ")[0],
    genericOnly: (l) => l.split(" \u2014 ")[1].split(" \u00b7 ")[0] };
  const pending = Object.assign({}, notes[0], { items: [line({ quantity_received: 8 }), line({ quantity_ordered: 0 })] });
  const doc = M.printedReport(pending, { pharmacyName: "" }, fmt);
  assert.equal(doc.stamp, "Unverified");
  assert.equal(doc.stampMuted, true);
  assert.deepEqual(doc.rows[0].received, { text: "8 (short)", flag: true });
  assert.deepEqual(doc.rows[0].item, { text: "Panadol 500mg", sub: "Paracetamol" });
  assert.equal(doc.rows[1].ordered, "\u2014");
  assert.deepEqual(doc.from.rows[0], ["Pharmacy", "Zelnar pharmacy"]);
  assert.deepEqual(doc.from.rows[3], ["Verified by", "Not verified"]);
  assert.equal(doc.signature.name, "Neema Kweka", "the entered-by name when nobody is named");
  const posted = M.printedReport(Object.assign({}, notes[1], { status: "posted", verified_by_name: "Amani Mollel",
    verified_at: "2026-12-12T08:00:00Z" }), { pharmacyName: "Kariakoo" }, fmt);
  assert.equal(posted.stamp, "Posted");
  assert.equal(posted.stampMuted, false);
  assert.deepEqual(posted.from.rows[3], ["Verified by", "Amani Mollel \u00b7 Dec 12, 2026"]);
  assert.equal(posted.signature.name, "Juma Hassan");
  assert.equal(posted.notes.lines.length, 2);
});
