"use strict";
// The notification feed's pure model: kinds and the pages they open, counts, the kind menu,
// filters, day groups and the texts that depend on a number.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/notifications-model.js");

const now = new Date(2026, 2, 11, 12, 0);  // Wednesday 11 Mar 2026, noon local
const at = (d, h) => new Date(2026, 2, d, h).toISOString();

describe("kinds", () => {
  it("tries the patterns in order and opens each kind's page", () => {
    const cases = [
      ["order_delivered", "Delivered", "orders-full.html?order=o%201", { order_id: "o 1" }],
      ["NEW_ORDER", "Orders", "orders-full.html", {}],
      ["payment_for_order", "Orders", "orders-full.html?order=7", { order_id: 7 }],
      ["payment_received", "Payments", "transactions.html", {}],
      ["medicine_request", "New items", "item-request.html", {}],
      ["review_new", "Reviews", "settings.html", {}],
      ["inventory_expiry", "Stock", "inventory.html", {}],
      ["rx_uploaded", "Prescriptions", "prescription-review.html", {}],
      ["announcement", "General", null, {}],
      [null, "General", null, {}],
    ];
    for (const [type, label, page, payload] of cases) {
      assert.equal(M.kindOf(type).label, label, type);
      assert.equal(M.targetOf({ type, payload }), page, type);
    }
  });
});

describe("counts, menu and filters", () => {
  const list = [
    { id: "1", type: "stock_low", is_read: false, created_at: at(11, 9) },
    { id: "2", type: "new_order", is_read: true, created_at: at(10, 9) },
    { id: "3", type: "stock_low", is_read: false, created_at: at(5, 9) },
    { id: "4", type: "review_new", is_read: true, created_at: at(4, 23) },
    { id: "5", type: "new_order", is_read: true, created_at: at(1, 9) },
  ];

  it("counts unread, today, the last seven days, all and the kinds present", () => {
    assert.deepEqual(M.counts(list, now), { unread: 2, today: 1, week: 3, all: 5, kinds: 3, kindsText: "3 categories" });
    assert.equal(M.counts(list.slice(0, 1), now).kindsText, "1 category");
  });

  it("lists the kinds most frequent first, ties in order of first appearance", () => {
    assert.deepEqual(M.kindMenu(list).map((k) => k.label + " " + k.count),
      ["All types 5", "Stock 2", "Orders 2", "Reviews 1"]);
  });

  it("filters by tab and kind, newest first", () => {
    assert.deepEqual(M.visible(list, "unread", "all").map((n) => n.id), ["1", "3"]);
    assert.deepEqual(M.visible(list, "all", "orders").map((n) => n.id), ["2", "5"]);
    assert.deepEqual(M.visible(list.slice().reverse(), "all", "all").map((n) => n.id), ["1", "2", "3", "4", "5"]);
  });

  it("groups by Today, Yesterday, the weekday within a week, else the date", () => {
    const groups = M.groupByDay(M.visible(list, "all", "all"), now);
    assert.deepEqual(groups.map((g) => g.label + ":" + g.rows.length),
      ["Today:1", "Yesterday:1", "Thursday:1", "04 Mar 2026:1", "01 Mar 2026:1"]);
  });

  it("words the mark-all toast by number and caps the fade-in delay", () => {
    assert.equal(M.markedAllText(1), "1 notification marked as read");
    assert.equal(M.markedAllText(4), "4 notifications marked as read");
    assert.deepEqual([0, 1, 16, 17, 100].map(M.fadeDelay), [0, 32, 512, 520, 520]);
  });

  it("marks one or all read without touching the list it was given", () => {
    const one = M.withRead(list, "1", true);
    assert.equal(one[0].is_read, true);
    assert.equal(list[0].is_read, false);
    assert.ok(M.withRead(list, null, true).every((n) => n.is_read));
  });
});
