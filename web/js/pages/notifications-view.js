/* The notifications page: the pharmacy's one shared feed with its counts, tabs, kind menu and
 * day groups. Read marks are queued writes: they show at once, offline too, and are sent once
 * when the connection is back. */
window.NotificationsPage = (function () {
  "use strict";

  const M = window.NotificationsModel;
  const { el, icon, markChosen } = window.ZelnarUI;
  const $ = (id) => document.getElementById(id);
  const TOAST_MS = 2800;
  const SPIN_MS = 800;
  const REFRESH_REST_MS = 820;

  const state = { pharmacyId: null, list: [], tab: "all", kind: "all" };

  const feedPath = (rest) => "/notifications/pharmacy/" + encodeURIComponent(state.pharmacyId) + (rest || "");
  const toast = (message, kind) => ZelnarUI.toast(message, kind, TOAST_MS);

  // ---- drawing -------------------------------------------------------------------------------

  function drawCounts() {
    const c = M.counts(state.list, new Date());
    $("count-unread").textContent = c.unread;
    $("chip-attention").hidden = !(c.unread > 0);
    $("count-today").textContent = c.today;
    $("count-week").textContent = c.week;
    $("count-all").textContent = c.all;
    $("chip-kinds").textContent = c.kindsText;
    $("tab-unread").textContent = c.unread > 0 ? String(c.unread) : "";
    $("ntf-mark-all").disabled = !(c.unread > 0);
  }

  function drawKindMenu() {
    const select = $("ntf-kind");
    const menu = M.kindMenu(state.list);
    if (!menu.some((k) => k.key === state.kind)) state.kind = "all";
    select.textContent = "";
    for (const k of menu) {
      const option = el("option", "", k.key === "all" ? k.label : k.label + " (" + k.count + ")");
      option.value = k.key;
      select.appendChild(option);
    }
    select.value = state.kind;
  }

  function emptyState() {
    const box = el("div", "ntf-empty");
    box.appendChild(icon(state.tab === "unread" ? "ph-checks" : "ph-bell-simple"));
    const unread = state.tab === "unread";
    box.appendChild(el("strong", "", unread ? "You are all caught up" : "Nothing here yet"));
    box.appendChild(el("p", "muted", unread
      ? "Every notification has been read. New ones will appear here the moment they arrive."
      : "Orders, payments, stock alerts and prescription reviews will show up here as they happen."));
    return box;
  }

  function row(n, index, now) {
    const kind = M.kindOf(n.type);
    const item = el("button", "ntf-row" + (n.is_read ? "" : " unread") + (n._pending_sync ? " pending" : ""));
    item.type = "button";
    item.dataset.id = n.id;
    item.style.animationDelay = M.fadeDelay(index) + "ms";
    const badge = el("span", "ntf-icon ntf-icon-" + kind.key);
    badge.appendChild(icon(kind.icon));
    item.appendChild(badge);
    const body = el("span", "ntf-body");
    const title = el("span", "ntf-title");
    title.appendChild(el("strong", "", n.title || "Notification"));
    if (!n.is_read) title.appendChild(el("span", "ntf-dot"));
    body.appendChild(title);
    if (n.body) body.appendChild(el("span", "ntf-text", n.body));
    const meta = el("span", "ntf-meta");
    meta.appendChild(el("span", "ntf-kind-label", kind.label));
    meta.appendChild(el("span", "", M.relativeTime(n.created_at, now)));
    meta.appendChild(el("span", "", M.dateTimeText(n.created_at)));
    body.appendChild(meta);
    item.appendChild(body);
    item.addEventListener("click", () => openOne(n.id));
    return item;
  }

  function drawFeed() {
    const feed = $("ntf-feed");
    feed.textContent = "";
    const now = new Date();
    const rows = M.visible(state.list, state.tab, state.kind);
    $("ntf-visible").textContent = "(" + rows.length + ")";
    if (!rows.length) return feed.appendChild(emptyState());
    let index = 0;
    for (const group of M.groupByDay(rows, now)) {
      const head = el("h3", "ntf-day");
      head.appendChild(el("span", "", group.label));
      head.appendChild(el("span", "ntf-day-count", String(group.rows.length)));
      feed.appendChild(head);
      for (const n of group.rows) feed.appendChild(row(n, index++, now));
    }
  }

  function drawAll() {
    drawCounts();
    drawKindMenu();
    drawFeed();
  }

  // ---- reads and writes ----------------------------------------------------------------------

  async function load() {
    try {
      const rows = await Zelnar.get(feedPath());
      state.list = Array.isArray(rows) ? rows : [];
    } catch (err) {
      state.list = [];
      toast((err && err.message) || "Could not load notifications", "error");
    }
    drawAll();
  }

  // Marked read at once; the mark is a queued write, so offline it waits and is sent once.
  async function openOne(id) {
    const n = state.list.find((x) => x.id === id);
    if (!n) return;
    if (!n.is_read) {
      state.list = M.withRead(state.list, id, true);
      drawAll();
      try {
        await Zelnar.patch(feedPath("/" + encodeURIComponent(id) + "/read"), {}, {
          queueableOffline: true,
          entityKind: "notification_read",
          describe: "Notification read",
          optimisticResponse: { id: id, is_read: true, _optimistic: true },
        });
      } catch (err) {
        state.list = M.withRead(state.list, id, false);
        drawAll();
        toast("Could not mark as read", "error");
        return;
      }
    }
    const target = M.targetOf(n);
    if (target) location.href = target;
  }

  async function markAll() {
    const unread = M.counts(state.list, new Date()).unread;
    if (!unread) return;
    state.list = M.withRead(state.list, null, true);
    drawAll();
    try {
      await Zelnar.post(feedPath("/mark-all-read"), {}, {
        queueableOffline: true,
        entityKind: "notification_read",
        describe: "All notifications read",
        optimisticResponse: { _optimistic: true },
      });
      toast(M.markedAllText(unread));
    } catch (err) {
      toast("Could not mark all as read", "error");
      load();
    }
  }

  async function refresh() {
    const button = $("ntf-refresh");
    button.disabled = true;
    button.classList.add("spinning");
    setTimeout(() => button.classList.remove("spinning"), SPIN_MS);
    await load();
    setTimeout(() => { button.disabled = false; }, REFRESH_REST_MS);
  }

  function wire() {
    const tabs = [...document.querySelectorAll(".ntf-tab")];
    const showTab = (tab) => {
      state.tab = tab;
      markChosen(tabs, (b) => b.dataset.tab === tab, "aria-selected");
      drawFeed();
    };
    tabs.forEach((b) => b.addEventListener("click", () => showTab(b.dataset.tab)));
    markChosen(tabs, (b) => b.dataset.tab === state.tab, "aria-selected");
    $("ntf-kind").addEventListener("change", (e) => {
      state.kind = e.target.value;
      drawFeed();
    });
    $("ntf-mark-all").addEventListener("click", markAll);
    $("ntf-refresh").addEventListener("click", refresh);
  }

  async function start() {
    let page;
    try {
      page = await ZelnarFrame.boot();
    } catch (err) {
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      toast((err && err.message) || "Could not load your pharmacy.", "error");
      ZelnarUI.markReady();
      return;
    }
    state.pharmacyId = page.pharmacyId;
    wire();
    await load();
    ZelnarUI.markReady();
  }

  return { start: start };
})();
