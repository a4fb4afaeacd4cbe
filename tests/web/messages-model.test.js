"use strict";
// The inbox's pure model: avatar colours, badges, day dividers, the chat list's order and
// search, live messages, ticket and issue labels, and which reported issues are new.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/messages-model.js");

const now = new Date(2026, 2, 10, 15, 0);  // 10 Mar 2026, 15:00 local
const local = (d, h, m) => new Date(2026, 2, d, h, m || 0).toISOString();

describe("avatars and badges", () => {
  it("picks the colour from the 32-bit hash of the id, stable and in range", () => {
    // Worked by hand: "a" hashes to 97 (entry 1); "ab" to 97*31+98 = 3105 (entry 1).
    assert.equal(M.avatarColour("a"), "#2a5a52");
    assert.equal(M.avatarColour("ab"), "#2a5a52");
    assert.equal(M.avatarColour(""), "#1f4842");
    // A long id overflows 32 bits: the colour still comes from the table, the same each time.
    const long = "thr_" + "f".repeat(40);
    assert.equal(M.avatarColour(long), M.avatarColour(long));
    assert.ok(/^#[0-9a-f]{6}$/.test(M.avatarColour(long)));
  });

  it("makes initials of the first two words and caps badges at 99+", () => {
    for (const [name, want] of [["asha mrema", "AM"], ["Neema", "N"], ["  Juma  Ally Hassan", "JA"], ["", ""]]) {
      assert.equal(M.initials(name), want, name);
    }
    for (const [n, want] of [[0, "0"], [99, "99"], [100, "99+"], [512, "99+"]]) assert.equal(M.badgeText(n), want);
  });
});

describe("chat list and conversation", () => {
  const threads = [
    { id: "B", customer_name: "Baraka", last_message_text: "Asante", last_message_at: local(9, 10), unread_count: 2 },
    { id: "A", customer_name: "Amina", last_message_text: "Do you have ORS?", last_message_at: local(10, 9), unread_count: 1 },
    { id: "C", customer_name: null, last_message_text: null, last_message_at: null, unread_count: 0 },
  ];

  it("shows the newest first and searches name and last text, lower case", () => {
    assert.deepEqual(M.visibleThreads(threads, "").map((t) => t.id), ["A", "B", "C"]);
    assert.deepEqual(M.visibleThreads(threads, "ORS").map((t) => t.id), ["A"]);
    assert.deepEqual(M.visibleThreads(threads, "bar").map((t) => t.id), ["B"]);
    assert.deepEqual(M.visibleThreads(threads, "zzz"), []);
    assert.equal(M.unreadTotal(threads), 3);
  });

  it("puts a divider wherever the local day changes, labelled Today, Yesterday or the date", () => {
    const items = M.withDayDividers([
      { id: 1, created_at: local(3, 8) }, { id: 2, created_at: local(3, 20) },
      { id: 3, created_at: local(9, 7) }, { id: 4, created_at: local(10, 0, 1) },
    ], now);
    assert.deepEqual(items.map((i) => i.divider || i.message.id),
      ["03 Mar 2026", 1, 2, "Yesterday", 3, "Today", 4]);
    assert.equal(M.timeText(local(10, 7, 5)), "07:05");
  });

  it("applies a live message: own ones ignored, the open thread appended, others gain an unread", () => {
    const customer = { sender: "customer", text: "Hello again", created_at: local(10, 14) };
    const open = M.applyLiveMessage(threads, "A", "A", customer);
    assert.equal(open.append, true);
    assert.equal(open.threads.find((t) => t.id === "A").unread_count, 1);
    assert.equal(open.threads.find((t) => t.id === "A").last_message_text, "Hello again");

    const closed = M.applyLiveMessage(threads, "A", "B", customer);
    assert.equal(closed.append, false);
    assert.equal(closed.threads.find((t) => t.id === "B").unread_count, 3);
    assert.equal(closed.threads.find((t) => t.id === "B").last_message_at, customer.created_at);

    const own = M.applyLiveMessage(threads, "A", "A", { sender: "pharmacy", text: "Yes" });
    assert.equal(own.append, false);
    assert.equal(own.threads, threads);

    const file = M.applyLiveMessage(threads, "A", "B", { sender: "customer", text: "", attachment_url: "http://x/y", created_at: local(10, 14) });
    assert.equal(file.threads.find((t) => t.id === "B").last_message_text, "\ud83d\udcce Attachment");
  });

  it("builds the socket address from the API base and sorts attachments into image or document", () => {
    assert.equal(M.socketUrl("http://127.0.0.1:8003/api/v1", "thr_1", "a b/c"),
      "ws://127.0.0.1:8003/api/v1/chat/ws?thread_id=thr_1&token=a%20b%2Fc");
    assert.equal(M.socketUrl("https://api.example/api/v1", "t", "k"), "wss://api.example/api/v1/chat/ws?thread_id=t&token=k");
    for (const [type, want] of [["image/png", "image"], ["application/pdf", "document"], ["", "document"]]) {
      assert.equal(M.attachmentTypeOf({ type }), want, type);
    }
  });
});

describe("tickets and reported issues", () => {
  it("labels categories and statuses", () => {
    for (const [c, want] of [["general", "General"], ["prescription_help", "Prescription help"], ["billing", "General"], [null, "General"]]) {
      assert.equal(M.ticketCategoryLabel(c), want);
    }
    assert.equal(M.ticketStatusLabel("in_progress"), "in progress");
    assert.equal(M.issueCategoryLabel("order"), "Order issue");
    assert.equal(M.issueCategoryLabel("service"), "Pharmacy report");
    assert.equal(M.issueStatusLabel("dismissed"), "Dismissed");
  });

  it("counts open tickets, searches subjects and needs both texts for a new one", () => {
    const tickets = [{ subject: "Printer", status: "open" }, { subject: "Login", status: "resolved" }, { subject: "Prices", status: "in_progress", messages: [{ body: "first" }, { body: "last" }] }];
    assert.equal(M.openTicketCount(tickets), 2);
    assert.deepEqual(M.visibleTickets(tickets, "pr").map((t) => t.subject), ["Printer", "Prices"]);
    assert.equal(M.ticketPreview(tickets[2]), "last");
    assert.equal(M.ticketPreview({ category: "prescription_help" }), "Prescription help");
    assert.equal(M.ticketFormError(" ", "x"), "Add a subject and a description");
    assert.equal(M.ticketFormError("s", ""), "Add a subject and a description");
    assert.equal(M.ticketFormError("s", "d"), null);
  });

  it("calls an issue new only when it has notes and the seen value differs", () => {
    const cases = [
      [{ id: "d1", status: "resolved", resolved_at: "T1", resolution_notes: "Refunded" }, {}, true],
      [{ id: "d1", status: "resolved", resolved_at: "T1", resolution_notes: "Refunded" }, { d1: "T1" }, false],
      [{ id: "d1", status: "resolved", resolved_at: "T2", resolution_notes: "Reopened" }, { d1: "T1" }, true],
      [{ id: "d2", status: "dismissed", resolution_notes: "No fault" }, { d2: "dismissed" }, false],
      [{ id: "d3", status: "open", resolution_notes: null }, {}, false],
      [{ id: "d3", status: "resolved", resolution_notes: "" }, { d3: "whatever" }, false],
    ];
    for (const [issue, seen, want] of cases) assert.equal(M.isNewIssue(issue, seen), want, JSON.stringify([issue, seen]));
    const issue = cases[0][0];
    const seen = M.markIssueSeen({ other: "x" }, issue);
    assert.deepEqual(seen, { other: "x", d1: "T1" });
    assert.equal(M.newIssueCount([issue], seen), 0);
  });
});
