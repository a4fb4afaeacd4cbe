"use strict";
// The staff pages' pure model: derived status, counts, filters, labels, the avatar colours,
// the CSV, the access overrides, the sales chart and the invitation history.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/staff-model.js");

const staff = [
  { id: "a1", user_name: "Asha Mollel", user_phone: "0712000111", role: "pharmacist", status: "accepted", is_active: true, joined_at: "2026-03-01T08:00:00Z" },
  { id: "b2", user_name: "Baraka Said", user_phone: "0755070707", role: "cashier", status: "accepted", is_active: false, joined_at: "2026-04-01T08:00:00Z" },
  { id: "c3", user_name: "Chausiku Pharmer", user_phone: "0688123456", role: "pharmacist", status: "pending", is_active: false, joined_at: "2026-05-01T08:00:00Z", invited_by_name: "Neema" },
  { id: "d4", user_name: "Daudi \"DJ\" Kweka", user_phone: null, role: "driver", status: "declined", is_active: false, joined_at: "2026-02-01T08:00:00Z", responded_at: "2026-02-03T08:00:00Z" },
];

describe("status and counts", () => {
  it("derives the status in order: invitation first, then the active flag", () => {
    const cases = [
      [{ status: "pending", is_active: false }, "invited"],
      [{ status: "pending", is_active: true }, "invited"],
      [{ status: "declined", is_active: true }, "declined"],
      [{ status: "accepted", is_active: false }, "suspended"],
      [{ status: "accepted", is_active: true }, "active"],
      [{ status: "accepted" }, "active"],
    ];
    for (const [record, want] of cases) assert.equal(M.derivedStatus(record), want, JSON.stringify(record));
  });

  it("counts each derived status and labels the role menu with person/people", () => {
    assert.deepEqual(M.counts(staff), { total: 4, active: 1, suspended: 1, invited: 1, declined: 1 });
    const menu = M.roleMenu(staff);
    assert.deepEqual(menu.slice(0, 4).map((e) => [e.label, e.countText]),
      [["All roles", "4 people"], ["Owner", "0 people"], ["Pharmacist", "2 people"], ["Cashier", "1 person"]]);
  });
});

describe("filters and search", () => {
  const names = (filters) => M.filterStaff(staff, filters).map((r) => r.id);
  it("applies status, role and search together", () => {
    const cases = [
      [{ search: "07" }, ["a1", "b2"]],                   // phones containing 07
      [{ search: "PHARM" }, ["a1", "c3"]],                // every pharmacist by role label
      [{ search: "  mollel " }, ["a1"]],                  // trimmed, case-insensitive name
      [{ search: "delivery" }, []],                       // unknown role shows as its key only
      [{ status: "suspended" }, ["b2"]],
      [{ status: "invited", role: "pharmacist" }, ["c3"]],
      [{ status: "all", role: "pharmacist", search: "asha" }, ["a1"]],
    ];
    for (const [filters, want] of cases) assert.deepEqual(names(filters), want, JSON.stringify(filters));
  });
});

describe("labels and avatar", () => {
  it("shows unknown roles as their key in grey, and makes ids and initials", () => {
    assert.equal(M.roleInfo("delivery_rider").label, "Delivery Rider");
    assert.deepEqual([M.roleInfo("driver").label, M.roleInfo("driver").colour], ["driver", "#6b6f6e"]);
    assert.equal(M.employeeId("3f9a2b7c-11aa-4d"), "STF-3F9A2B7C");
    assert.equal(M.initials("asha  mollel kimaro"), "AM");
    assert.equal(M.initials("Neema"), "N");
    assert.equal(M.initials("  "), "?");
  });

  it("darkens the gradient end by 30 per channel, never below 0", () => {
    assert.equal(M.darker("#1f4842"), "#012a24");
    assert.equal(M.darker("#0891b2"), "#007394");
    assert.equal(M.avatarGradient("cashier"), "linear-gradient(135deg, #1d5fd6, #0041b8)");
  });
});

describe("CSV", () => {
  it("exports every record, quoting each value and doubling inner quotes", () => {
    const lines = M.csvText(staff, (iso) => iso.slice(0, 10)).split("\n");
    assert.equal(lines.length, 5);
    assert.equal(lines[0], '"Name","Role","Phone","Status","Joined"');
    assert.equal(lines[2], '"Baraka Said","Cashier","0755070707","Suspended","2026-04-01"');
    assert.equal(lines[4], '"Daudi ""DJ"" Kweka","driver","","Declined","2026-02-01"');
  });
});

describe("access overrides", () => {
  it("sends only switches that differ from what the person already has", () => {
    const effective = ["pos_sales", "inventory_view"];
    const cases = [
      [{ pos_sales: true, inventory_view: true, reports: false }, {}],
      [{ pos_sales: true, inventory_view: false, reports: false }, { inventory_view: false }],
      [{ pos_sales: true, inventory_view: true, reports: true }, { reports: true }],
    ];
    for (const [switches, want] of cases) assert.deepEqual(M.overridesDiff(effective, switches), want);
  });
});

describe("sales", () => {
  it("charts nothing under two days and scales from min(0, lowest) to the highest", () => {
    assert.equal(M.salesChart([{ date: "2026-12-01", total: 5 }], 500, 90, 6), null);
    const c = M.salesChart([{ total: 0 }, { total: 50 }, { total: 100 }], 500, 90, 6);
    assert.deepEqual(c.points, [{ x: 6, y: 84 }, { x: 250, y: 45 }, { x: 494, y: 6 }]);
    assert.deepEqual([c.lowest, c.highest, c.last], [0, 100, { x: 494, y: 6 }]);
    const flat = M.salesChart([{ total: 0 }, { total: 0 }], 500, 90, 6);
    assert.deepEqual(flat.points.map((p) => p.y), [84, 84]);
    const negative = M.salesChart([{ total: -100 }, { total: 100 }], 500, 90, 6);
    assert.deepEqual(negative.points.map((p) => p.y), [84, 6]);
  });

  it("sums today's days and every day's transactions", () => {
    const days = [
      { date: "2026-12-14", total: 100, count: 2 },
      { date: "2026-12-16", total: 250, count: 3 },
    ];
    assert.equal(M.salesSince(days, new Date(2026, 11, 16)), 250);
    assert.equal(M.transactionCount(days), 5);
  });

  it("keeps the person's own sales newest first and figures today and thirty days", () => {
    const sales = [
      { cashier_id: "u1", total: 10, sold_at: "2026-11-01T10:00:00Z" },
      { cashier_id: "u2", total: 99, sold_at: "2026-12-16T10:00:00Z" },
      { cashier_id: "u1", total: 30, sold_at: "2026-12-16T09:00:00Z" },
      { cashier_id: "u1", total: 20, sold_at: "2026-12-10T09:00:00Z" },
    ];
    const mine = M.salesOf(sales, "u1");
    assert.deepEqual(mine.map((s) => s.total), [30, 20, 10]);
    const f = M.saleFigures(mine, Date.parse("2026-12-16T00:00:00Z"), Date.parse("2026-11-16T00:00:00Z"));
    assert.deepEqual(f, { today: 30, transactions: 2 });
  });
});

describe("invitation history", () => {
  it("lists newest first with outcome, lines and who may be removed", () => {
    const rows = M.invitationHistory(staff, (iso) => iso.slice(0, 10));
    assert.deepEqual(rows.map((r) => [r.record.id, r.outcome, r.removable]),
      [["c3", "Pending", false], ["b2", "Accepted", false], ["a1", "Accepted", false], ["d4", "Declined", true]]);
    assert.equal(rows[0].line, "Invited as Pharmacist · 0688123456");
    assert.equal(rows[0].meta, "Invited by Neema · Sent 2026-05-01");
    assert.equal(rows[3].meta, "Sent 2026-02-01 · Declined 2026-02-03");
  });
});
