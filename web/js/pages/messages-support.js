/* The inbox's support tickets and reported issues. Tickets are written live (a missing
 * connection fails with its toast); issues are only read, and one decided since the pharmacy
 * last looked counts as new until it is opened. */
window.MessagesSupport = (function () {
  "use strict";

  const M = window.MessagesModel;
  const P = window.MessagesParts;
  const { el } = window.ZelnarUI;
  const $ = (id) => document.getElementById(id);
  const SEEN_KEY = "zelnar_seen_disputes";
  const ISSUE_OPEN_COLOUR = "#f73540";
  const ISSUE_CLOSED_COLOUR = "#1f9254";

  const state = {
    pharmacyId: null,
    tickets: [],
    issues: [],
    ticketTerm: "",
    openTicketId: null,
    openIssueId: null,
    onChange: () => {},
  };

  const ticketPath = (id, rest) => "/support/tickets/" + encodeURIComponent(id) + (rest || "");

  function seen() {
    try { return JSON.parse(localStorage.getItem(SEEN_KEY) || "{}") || {}; } catch (e) { return {}; }
  }

  // ---- tickets -------------------------------------------------------------------------------

  function drawTickets() {
    const list = $("ticket-list");
    list.textContent = "";
    const rows = M.visibleTickets(state.tickets, state.ticketTerm);
    if (!rows.length) {
      list.appendChild(P.stateRow(state.ticketTerm ? "No tickets match your search"
        : "No support tickets yet \u2014 create one if you need help from Zelnar", "lifebuoy"));
      return;
    }
    for (const t of rows) {
      list.appendChild(P.listRow({
        current: t.id === state.openTicketId,
        avatar: P.avatar(t.id, t.subject),
        title: t.subject || "",
        side: M.dayLabel(t.created_at, new Date()),
        preview: M.ticketPreview(t),
        end: el("span", "msg-status msg-status-" + String(t.status || ""), M.ticketStatusLabel(t.status)),
        onOpen: () => openTicket(t.id),
      }));
    }
  }

  function drawTicket(t) {
    $("ticket-head").hidden = false;
    $("ticket-subject-text").textContent = t.subject || "";
    $("ticket-meta").textContent = M.ticketCategoryLabel(t.category) + " \u00b7 opened " +
      M.dayLabel(t.created_at, new Date());
    const status = $("ticket-status");
    status.className = "msg-status msg-status-" + String(t.status || "");
    status.textContent = M.ticketStatusLabel(t.status);
    const stream = $("ticket-stream");
    stream.textContent = "";
    const messages = Array.isArray(t.messages) ? t.messages : [];
    for (const item of M.withDayDividers(messages, new Date())) {
      if (item.divider) stream.appendChild(P.divider(item.divider));
      else stream.appendChild(P.bubble(item.message, item.message.sender_type === "pharmacy", item.message.body));
    }
    stream.scrollTop = stream.scrollHeight;
    $("ticket-compose").hidden = t.status === "resolved";
  }

  function replaceTicket(ticket) {
    const known = state.tickets.some((t) => t.id === ticket.id);
    state.tickets = known ? state.tickets.map((t) => t.id === ticket.id ? ticket : t)
      : [ticket].concat(state.tickets);
    drawTickets();
    state.onChange();
  }

  async function openTicket(id) {
    state.openTicketId = id;
    drawTickets();
    const listed = state.tickets.find((t) => t.id === id);
    if (listed) drawTicket(listed);
    try {
      const fresh = await Zelnar.get(ticketPath(id));
      if (state.openTicketId !== id) return;
      replaceTicket(fresh);
      drawTicket(fresh);
    } catch (err) {
      console.warn("Could not reload the ticket:", err && err.message);
    }
  }

  async function createTicket() {
    const subject = $("ticket-subject").value.trim();
    const body = $("ticket-body").value.trim();
    const problem = M.ticketFormError(subject, body);
    if (problem) return P.toast(problem, "error");
    const button = $("ticket-create");
    Zelnar.setButtonLoading(button, true);
    try {
      const ticket = await Zelnar.post("/pharmacies/" + encodeURIComponent(state.pharmacyId) + "/support/tickets",
        { category: $("ticket-category").value, subject: subject, body: body });
      state.tickets = [ticket].concat(state.tickets.filter((t) => t.id !== ticket.id));
      $("ticket-form").hidden = true;
      $("ticket-form").reset();
      openTicket(ticket.id);
      state.onChange();
      P.toast("Support ticket created");
    } catch (err) {
      P.failed(err, "Could not create this ticket");
    } finally {
      Zelnar.setButtonLoading(button, false);
    }
  }

  async function reply() {
    const box = $("ticket-reply");
    const body = box.value.trim();
    const id = state.openTicketId;
    if (!body || !id) return;
    try {
      const ticket = await Zelnar.post(ticketPath(id, "/messages"), { body: body });
      box.value = "";
      P.fitBox(box);
      replaceTicket(ticket);
      if (state.openTicketId === id) drawTicket(ticket);
    } catch (err) {
      P.failed(err, "Could not send this reply");
    }
  }

  // ---- reported issues -----------------------------------------------------------------------

  function drawIssues() {
    const list = $("issue-list");
    list.textContent = "";
    if (!state.issues.length) {
      list.appendChild(P.stateRow("No issues have been reported for your pharmacy", "flag"));
      return;
    }
    const seenValues = seen();
    for (const d of state.issues) {
      const isNew = M.isNewIssue(d, seenValues);
      const end = el("span", "msg-status msg-status-" + String(d.status || ""), M.issueStatusLabel(d.status));
      const row = P.listRow({
        current: d.id === state.openIssueId,
        avatar: P.avatar(d.id, M.issueCategoryLabel(d.category),
          d.status === "open" ? ISSUE_OPEN_COLOUR : ISSUE_CLOSED_COLOUR),
        title: M.issueCategoryLabel(d.category),
        side: M.dayLabel(d.created_at, new Date()),
        preview: d.reason || "",
        end: end,
        onOpen: () => openIssue(d.id),
      });
      if (isNew) row.classList.add("is-new");
      list.appendChild(row);
    }
  }

  function section(title, text) {
    const s = el("section", "msg-issue-section");
    s.appendChild(el("h3", "", title));
    s.appendChild(el("p", "", text));
    return s;
  }

  function openIssue(id) {
    const d = state.issues.find((x) => x.id === id);
    if (!d) return;
    state.openIssueId = id;
    if (M.isNewIssue(d, seen())) {
      localStorage.setItem(SEEN_KEY, JSON.stringify(M.markIssueSeen(seen(), d)));
      state.onChange();
    }
    drawIssues();
    const box = $("issue-detail");
    box.textContent = "";
    const head = el("header", "msg-issue-head");
    head.appendChild(el("strong", "", M.issueCategoryLabel(d.category)));
    head.appendChild(el("span", "msg-status msg-status-" + String(d.status || ""), M.issueStatusLabel(d.status)));
    box.appendChild(head);
    box.appendChild(el("p", "muted", "Reported " + M.dayLabel(d.created_at, new Date()) + " by " +
      (d.raised_by_name || "a customer")));
    box.appendChild(section("Reason given", d.reason || ""));
    box.appendChild(d.resolution_notes ? section("Zelnar\u2019s resolution", d.resolution_notes)
      : section("Status", "Still under review by Zelnar \u2014 you\u2019ll see the resolution here once it\u2019s closed."));
  }

  // ---- wiring --------------------------------------------------------------------------------

  function wire(pharmacyId, onChange) {
    state.pharmacyId = pharmacyId;
    state.onChange = onChange;
    $("ticket-search").addEventListener("input", (e) => {
      state.ticketTerm = e.target.value;
      drawTickets();
    });
    $("ticket-new").addEventListener("click", () => {
      const form = $("ticket-form");
      form.hidden = !form.hidden;
      if (!form.hidden) $("ticket-subject").focus();
    });
    $("ticket-form").addEventListener("submit", (e) => {
      e.preventDefault();
      createTicket();
    });
    P.wireCompose($("ticket-reply"), reply);
    $("ticket-compose").addEventListener("submit", (e) => {
      e.preventDefault();
      reply();
    });
  }

  function load(tickets, issues) {
    state.tickets = tickets;
    state.issues = issues;
    drawTickets();
    drawIssues();
  }

  return {
    wire: wire,
    load: load,
    openTickets: () => M.openTicketCount(state.tickets),
    newIssues: () => M.newIssueCount(state.issues, seen()),
  };
})();
