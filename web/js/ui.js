/* Interface pieces that every page shares, kept once: the element and icon builders, the toast,
 * the modal dialog and the desktop mirror lookup. Loaded right after the API client, before the
 * frame and the page's own scripts. Escaping is the API client's (Zelnar.escapeHtml); pages
 * that build nodes with el() set backend texts as text and need no escaping at all.
 */
(function () {
  "use strict";

  const TOAST_MS = 5000;

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }

  // A Phosphor icon; decorative, so screen readers skip it.
  function icon(name) {
    const i = el("i", "ph " + name);
    i.setAttribute("aria-hidden", "true");
    return i;
  }

  // Marks which buttons of a group are chosen: the class "active" and the ARIA state the group
  // uses ("aria-checked" for radios, "aria-pressed" for toggles, "aria-selected" for tabs).
  function markChosen(buttons, isChosen, ariaState) {
    for (const button of buttons) {
      const on = !!isChosen(button);
      button.classList.toggle("active", on);
      button.setAttribute(ariaState, on ? "true" : "false");
    }
  }

  // ---- arrow keys in a group ----------------------------------------------------------------

  // A group of buttons that Tab enters once: the one with tabindex 0 is the group's stop, and
  // the arrow keys (Home, End) move along the items matching `selector`. An arrow back past the
  // first item calls `onBeforeFirst` (a list below a search box hands focus back up to it).
  const ARROW_STEPS = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

  function arrowGroup(container, selector, onBeforeFirst) {
    const items = () => Array.from(container.querySelectorAll(selector));
    container.addEventListener("keydown", (event) => {
      const list = items();
      const at = list.indexOf(event.target);
      if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
      let next = null;
      if (event.key in ARROW_STEPS) next = at + ARROW_STEPS[event.key];
      else if (event.key === "Home") next = 0;
      else if (event.key === "End") next = list.length - 1;
      else return;
      event.preventDefault();
      if (next < 0) { if (onBeforeFirst) onBeforeFirst(); return; }
      list[Math.min(next, list.length - 1)].focus();
    });
    container.addEventListener("focusin", (event) => {
      if (items().includes(event.target)) setGroupStop(items(), event.target);
    });
  }

  // Makes `chosen` (by default the first item) the group's one Tab stop.
  function setGroupStop(list, chosen) {
    const stop = chosen || list[0];
    for (const item of list) item.tabIndex = item === stop ? 0 : -1;
  }

  // The page-side desktop mirror when the page runs in the desktop shell, else null.
  function desktopDb() {
    const db = window.ZelnarDesktopDB;
    return db && db.isDesktop ? db : null;
  }

  // ---- floating boxes ------------------------------------------------------------------------

  // Places a fixed box (a menu, a calendar) under its anchor, or above it when there is less
  // than `roomBelow` px below and more room above, kept inside the window sideways. Answers
  // which way it went and the room there, for a box that limits its own height.
  function placeFloating(box, anchor, roomBelow, gap) {
    const space = gap === undefined ? 4 : gap;
    const rect = anchor.getBoundingClientRect();
    const below = window.innerHeight - rect.bottom;
    const up = below < roomBelow && rect.top > below;
    box.style.left = Math.max(8, Math.min(rect.left, window.innerWidth - box.offsetWidth - 8)) + "px";
    box.style.top = up ? "" : rect.bottom + space + "px";
    box.style.bottom = up ? window.innerHeight - rect.top + space + "px" : "";
    box.classList.toggle("above", up);
    return { up: up, room: (up ? rect.top : below) - space - 8 };
  }

  // ---- ready mark ----------------------------------------------------------------------------

  // Marks, once, the moment the page's data is first drawn: the "page-ready" performance mark
  // that tests and benchmarks wait on, and the "zelnar:page-ready" event, dispatched at once,
  // on which the API client starts its cache warm-up.
  function markReady() {
    if (performance.getEntriesByName("page-ready").length) return;
    performance.mark("page-ready");
    window.dispatchEvent(new Event("zelnar:page-ready"));
  }

  // ---- toast ---------------------------------------------------------------------------------

  // One toast per page, made on first use. Its shape (an element "toast" holding "toastText",
  // shown by the class "show") is the one the care-session panel writes to as well.
  let toastTimer = null;

  function toastNode() {
    let box = document.getElementById("toast");
    if (!box) {
      box = el("div", "toast");
      box.id = "toast";
      box.setAttribute("role", "status");
      box.setAttribute("aria-live", "polite");
      const text = el("span", "");
      text.id = "toastText";
      box.appendChild(text);
      document.body.appendChild(box);
    }
    return box;
  }

  // kind: "error", "pending" or nothing for a plain message; ms: how long it stays (a page may
  // keep its error toasts shorter).
  function toast(message, kind, ms) {
    if (!document.body) return;
    const box = toastNode();
    box.querySelector("#toastText").textContent = String(message == null ? "" : message);
    box.className = "toast show" + (kind ? " " + kind : "");
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => box.classList.remove("show"), ms || TOAST_MS);
  }

  // ---- modal ---------------------------------------------------------------------------------

  // A modal is a ".modal" backdrop holding a ".dialog"; a click on the backdrop or on anything
  // marked "data-close" closes it, and so does Escape for the one opened last. While one is
  // open, Tab cycles inside it; closing it gives focus back to what had it before (a page may
  // then move it elsewhere on "modal-closed").
  const openModals = [];
  const openers = new Map();
  const FOCUSABLE = "a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), " +
    "select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

  function nodeOf(modal) {
    return typeof modal === "string" ? document.getElementById(modal) : modal;
  }

  function openModal(modal) {
    const node = nodeOf(modal);
    if (!node) return;
    wireModal(node);
    node.hidden = false;
    if (!openModals.includes(node)) {
      openModals.push(node);
      openers.set(node, document.activeElement);
    }
    document.body.classList.add("modal-open");
    // Focus goes into the dialog at once; the page may then put it on the field that matters.
    const dialog = node.querySelector(".dialog") || node;
    if (!dialog.contains(document.activeElement)) {
      if (!dialog.hasAttribute("tabindex")) dialog.setAttribute("tabindex", "-1");
      dialog.focus({ preventScroll: true });
    }
  }

  function closeModal(modal) {
    const node = nodeOf(modal);
    if (!node) return;
    // A modal already hidden by its page (the quantity dialog's throw) still counts as open.
    if (node.hidden && !openModals.includes(node)) return;
    const hadFocus = node.contains(document.activeElement) || document.activeElement === document.body;
    node.hidden = true;
    const at = openModals.indexOf(node);
    if (at >= 0) openModals.splice(at, 1);
    if (!openModals.length) document.body.classList.remove("modal-open");
    const opener = openers.get(node);
    openers.delete(node);
    if (hadFocus && opener && opener.isConnected && opener !== document.body &&
        typeof opener.focus === "function" && opener.getClientRects().length) {
      opener.focus({ preventScroll: true });
    }
    node.dispatchEvent(new CustomEvent("modal-closed"));
  }

  // The controls of a dialog that Tab can reach, in order; hidden ones left out.
  function tabStops(dialog) {
    return Array.from(dialog.querySelectorAll(FOCUSABLE)).filter((n) => n.getClientRects().length);
  }

  function keepTabInside(event, modal) {
    const dialog = modal.querySelector(".dialog") || modal;
    const stops = tabStops(dialog);
    if (!stops.length) { event.preventDefault(); dialog.focus(); return; }
    const first = stops[0];
    const last = stops[stops.length - 1];
    const inside = dialog.contains(document.activeElement);
    if (event.shiftKey && (!inside || document.activeElement === first || document.activeElement === dialog)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
      event.preventDefault();
      first.focus();
    }
  }

  function wireModal(node) {
    if (node.dataset.modalWired) return;
    node.dataset.modalWired = "1";
    node.addEventListener("click", (event) => {
      if (event.target === node || event.target.closest("[data-close]")) closeModal(node);
    });
  }

  // Builds a modal with a title, a close cross and a body, appended to the page, hidden.
  function createModal(options) {
    const opts = options || {};
    const modal = el("div", "modal");
    if (opts.id) modal.id = opts.id;
    modal.hidden = true;
    const dialog = el("div", "dialog" + (opts.className ? " " + opts.className : ""));
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    const title = el("h3", "dialog-title", opts.title || "");
    title.id = (opts.id || "modal-" + Date.now()) + "-title";
    dialog.setAttribute("aria-labelledby", title.id);
    const close = el("button", "icon-btn dialog-close");
    close.type = "button";
    close.setAttribute("data-close", "");
    close.setAttribute("aria-label", "Close");
    close.appendChild(icon("ph-x"));
    const body = el("div", "dialog-body");
    dialog.append(title, close, body);
    modal.appendChild(dialog);
    document.body.appendChild(modal);
    wireModal(modal);
    return { modal: modal, dialog: dialog, body: body, title: title };
  }

  document.addEventListener("keydown", (event) => {
    if (!openModals.length) return;
    const top = openModals[openModals.length - 1];
    if (event.key === "Escape") closeModal(top);
    else if (event.key === "Tab") keepTabInside(event, top);
  });

  window.ZelnarUI = {
    el: el,
    icon: icon,
    markChosen: markChosen,
    arrowGroup: arrowGroup,
    setGroupStop: setGroupStop,
    desktopDb: desktopDb,
    placeFloating: placeFloating,
    markReady: markReady,
    toast: toast,
    openModal: openModal,
    closeModal: closeModal,
    createModal: createModal,
  };

  // The API client and the care-session panel show their messages through this hook; a page
  // may still put its own in place.
  window.showToast = toast;
})();
