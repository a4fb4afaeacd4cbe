/* The inbox's arithmetic: avatar colours and initials, badges, day labels and dividers, the
 * chat list's order and search, what a live message does to the thread list, ticket and
 * issue labels, and which reported issues are new. Pure functions of their arguments: no DOM,
 * no clock (the moment "now" is passed in). */
(function (root) {
  "use strict";

  const AVATAR_COLOURS = ["#1f4842", "#2a5a52", "#8b5cf6", "#1d5fd6", "#c88a2c", "#1f9254", "#f73540", "#0f766e"];
  const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const TICKET_CATEGORIES = { general: "General", prescription_help: "Prescription help" };

  // The same id always gets the same colour: a 32-bit string hash over its UTF-16 units.
  function avatarColour(id) {
    const text = String(id == null ? "" : id);
    let h = 0;
    for (let i = 0; i < text.length; i++) h = (text.charCodeAt(i) + ((h << 5) - h)) | 0;
    return AVATAR_COLOURS[Math.abs(h) % AVATAR_COLOURS.length];
  }

  function initials(name) {
    return String(name || "").split(" ").filter(Boolean).slice(0, 2)
      .map((w) => w[0]).join("").toUpperCase();
  }

  function badgeText(n) {
    return n > 99 ? "99+" : String(n);
  }

  const pad = (n) => String(n).padStart(2, "0");

  function startOfDay(date) {
    return new Date(date.getFullYear(), date.getMonth(), date.getDate());
  }

  function daysBetween(earlier, later) {
    return Math.round((startOfDay(later) - startOfDay(earlier)) / 86400000);
  }

  function dateText(date) {
    return pad(date.getDate()) + " " + MONTHS[date.getMonth()] + " " + date.getFullYear();
  }

  // "Today", "Yesterday", else "05 Mar 2026", in local time.
  function dayLabel(iso, now) {
    const d = new Date(iso);
    if (isNaN(d)) return "";
    const back = daysBetween(d, now);
    if (back === 0) return "Today";
    if (back === 1) return "Yesterday";
    return dateText(d);
  }

  function timeText(iso) {
    const d = new Date(iso);
    return isNaN(d) ? "" : pad(d.getHours()) + ":" + pad(d.getMinutes());
  }

  // Oldest first, with a divider item whenever the local day changes.
  function withDayDividers(messages, now) {
    const out = [];
    let lastDay = null;
    for (const m of messages) {
      const d = new Date(m.created_at);
      const day = isNaN(d) ? "" : startOfDay(d).getTime();
      if (day !== lastDay) {
        out.push({ divider: dayLabel(m.created_at, now) });
        lastDay = day;
      }
      out.push({ message: m });
    }
    return out;
  }

  const time = (iso) => { const t = Date.parse(iso || ""); return isNaN(t) ? -Infinity : t; };

  // Newest last message first; the search keeps threads whose name or last text holds it.
  function visibleThreads(threads, term) {
    const needle = String(term || "").toLowerCase();
    return threads
      .filter((t) => !needle ||
        String(t.customer_name || "").toLowerCase().includes(needle) ||
        String(t.last_message_text || "").toLowerCase().includes(needle))
      .sort((a, b) => time(b.last_message_at) - time(a.last_message_at));
  }

  function unreadTotal(threads) {
    return threads.reduce((sum, t) => sum + (Number(t.unread_count) || 0), 0);
  }

  function isOwnMessage(message) {
    return !!message && message.sender === "pharmacy";
  }

  function previewText(message) {
    if (message.attachment_url) return message.text || "\ud83d\udcce Attachment";
    return message.text || "";
  }

  // What a message from the socket does: the pharmacy's own were drawn when sent and are
  // ignored; another one becomes its thread's last message, is appended when its thread is
  // open and adds one unread otherwise. Answers { append, threads }.
  function applyLiveMessage(threads, openThreadId, threadId, message) {
    if (!message || isOwnMessage(message)) return { append: false, threads: threads };
    const isOpen = threadId === openThreadId;
    const next = threads.map((t) => {
      if (t.id !== threadId) return t;
      return Object.assign({}, t, {
        last_message_text: previewText(message),
        last_message_at: message.created_at || t.last_message_at,
        unread_count: isOpen ? t.unread_count : (Number(t.unread_count) || 0) + 1,
      });
    });
    return { append: isOpen, threads: next };
  }

  // The pharmacy's own sent message or upload becomes its thread's last message.
  function afterOwnMessage(threads, threadId, message, lastText) {
    return threads.map((t) => t.id !== threadId ? t : Object.assign({}, t, {
      last_message_text: lastText,
      last_message_at: message.created_at || t.last_message_at,
    }));
  }

  function attachmentTypeOf(file) {
    return String((file && file.type) || "").startsWith("image/") ? "image" : "document";
  }

  function isImageAttachment(item) {
    return !!item && !!item.attachment_url && (item.attachment_type === "image" ||
      (item.attachment_type == null && /\.(png|jpe?g|gif|webp)(\?|$)/i.test(item.attachment_url)));
  }

  // The socket's address: the API base with "http" made "ws".
  function socketUrl(apiBase, threadId, token) {
    return String(apiBase).replace(/^http/, "ws") + "/chat/ws?thread_id=" +
      encodeURIComponent(threadId) + "&token=" + encodeURIComponent(token);
  }

  function firstName(name) {
    return String(name || "").trim().split(/\s+/)[0] || "";
  }

  // ---- tickets -------------------------------------------------------------------------------

  function ticketCategoryLabel(category) {
    return TICKET_CATEGORIES[category] || "General";
  }

  function ticketStatusLabel(status) {
    return String(status || "").replace("_", " ");
  }

  function openTicketCount(tickets) {
    return tickets.filter((t) => t.status !== "resolved").length;
  }

  function visibleTickets(tickets, term) {
    const needle = String(term || "").toLowerCase();
    return tickets.filter((t) => !needle || String(t.subject || "").toLowerCase().includes(needle));
  }

  function ticketPreview(ticket) {
    const messages = Array.isArray(ticket.messages) ? ticket.messages : [];
    const last = messages[messages.length - 1];
    return (last && last.body) || ticketCategoryLabel(ticket.category);
  }

  // Both texts are needed; a subject over 255 characters is cut by the field itself.
  function ticketFormError(subject, body) {
    return String(subject || "").trim() && String(body || "").trim()
      ? null : "Add a subject and a description";
  }

  // ---- reported issues -----------------------------------------------------------------------

  function issueCategoryLabel(category) {
    return category === "order" ? "Order issue" : "Pharmacy report";
  }

  function issueStatusLabel(status) {
    const s = String(status || "");
    return s.charAt(0).toUpperCase() + s.slice(1);
  }

  const seenValue = (issue) => issue.resolved_at || issue.status;

  // New: decided with notes since the pharmacy last looked (the stored seen value differs).
  function isNewIssue(issue, seen) {
    if (!issue || !issue.resolution_notes) return false;
    return (seen || {})[issue.id] !== seenValue(issue);
  }

  function newIssueCount(issues, seen) {
    return issues.filter((d) => isNewIssue(d, seen)).length;
  }

  function markIssueSeen(seen, issue) {
    return Object.assign({}, seen || {}, { [issue.id]: seenValue(issue) });
  }

  const api = {
    avatarColour, initials, badgeText, dayLabel, timeText, withDayDividers, visibleThreads,
    unreadTotal, isOwnMessage, applyLiveMessage, afterOwnMessage, attachmentTypeOf,
    isImageAttachment, socketUrl, firstName, ticketCategoryLabel, ticketStatusLabel,
    openTicketCount, visibleTickets, ticketPreview, ticketFormError, issueCategoryLabel,
    issueStatusLabel, isNewIssue, newIssueCount, markIssueSeen,
  };
  root.MessagesModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
