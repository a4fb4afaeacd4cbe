/* The messages page: three modes (customer chats, support tickets, reported issues) read
 * together at start, their badges, and the address's "open" and "new" requests. */
window.MessagesPage = (function () {
  "use strict";

  const M = window.MessagesModel;
  const P = window.MessagesParts;
  const Chat = window.MessagesChat;
  const Support = window.MessagesSupport;
  const { markChosen } = window.ZelnarUI;
  const WIDE_PX = 820;
  const NOT_REGISTERED = "This contact isn't a registered Zelnar customer yet, so there's no chat thread for them.";

  const asList = (value) => Array.isArray(value) ? value : [];

  function drawBadges() {
    const counts = { chats: Chat.unread(), tickets: Support.openTickets(), issues: Support.newIssues() };
    document.querySelectorAll("[data-badge]").forEach((b) => P.setBadge(b, counts[b.dataset.badge]));
  }

  function showMode(mode) {
    const buttons = [...document.querySelectorAll(".msg-mode")];
    markChosen(buttons, (b) => b.dataset.mode === mode, "aria-selected");
    document.querySelectorAll("[data-panel]").forEach((p) => { p.hidden = p.dataset.panel !== mode; });
  }

  function wireModes() {
    document.querySelectorAll(".msg-mode").forEach((b) => {
      b.addEventListener("click", () => showMode(b.dataset.mode));
    });
    showMode("chats");
  }

  function forgetQuery() {
    history.replaceState(null, "", "messages.html");
  }

  // "open" names a thread to open; "new" = "1" says the contact has no thread yet; otherwise a
  // wide window opens the first thread in the backend's own order.
  function openFromAddress(threads) {
    const query = new URLSearchParams(location.search);
    const wanted = query.get("open");
    if (wanted && threads.some((t) => t.id === wanted)) {
      Chat.open(wanted);
      forgetQuery();
      return;
    }
    if (query.get("new") === "1") {
      P.toast(NOT_REGISTERED);
      forgetQuery();
      return;
    }
    if (threads.length && window.innerWidth > WIDE_PX) Chat.open(threads[0].id);
  }

  async function start() {
    let page;
    try {
      page = await ZelnarFrame.boot();
    } catch (err) {
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      P.toast((err && err.message) || "Could not load your pharmacy.", "error");
      ZelnarUI.markReady();
      return;
    }
    P.wireLightbox();
    wireModes();
    Chat.wire(drawBadges);
    Support.wire(page.pharmacyId, drawBadges);
    let threadsError = null;
    const [threads, tickets, issues] = await Promise.all([
      Zelnar.get("/chat/threads", { pharmacy_id: page.pharmacyId }).catch((err) => {
        threadsError = err;
        console.warn("Could not load conversations:", err && err.message);
        return [];
      }),
      Zelnar.get("/support/tickets/mine", { pharmacy_id: page.pharmacyId }).catch(() => []),
      Zelnar.get("/pharmacies/" + encodeURIComponent(page.pharmacyId) + "/disputes").catch(() => []),
    ]);
    Chat.load(asList(threads), threadsError);
    Support.load(asList(tickets), asList(issues));
    drawBadges();
    ZelnarUI.markReady();
    openFromAddress(asList(threads));
  }

  return { start: start, model: M };
})();
