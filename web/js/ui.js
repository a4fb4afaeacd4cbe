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

  // The page-side desktop mirror when the page runs in the desktop shell, else null.
  function desktopDb() {
    const db = window.ZelnarDesktopDB;
    return db && db.isDesktop ? db : null;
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

  // kind: "error", "pending" or nothing for a plain message.
  function toast(message, kind) {
    if (!document.body) return;
    const box = toastNode();
    box.querySelector("#toastText").textContent = String(message == null ? "" : message);
    box.className = "toast show" + (kind ? " " + kind : "");
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => box.classList.remove("show"), TOAST_MS);
  }

  // ---- modal ---------------------------------------------------------------------------------

  // A modal is a ".modal" backdrop holding a ".dialog"; a click on the backdrop or on anything
  // marked "data-close" closes it, and so does Escape for the one opened last.
  const openModals = [];

  function nodeOf(modal) {
    return typeof modal === "string" ? document.getElementById(modal) : modal;
  }

  function openModal(modal) {
    const node = nodeOf(modal);
    if (!node) return;
    wireModal(node);
    node.hidden = false;
    if (!openModals.includes(node)) openModals.push(node);
    document.body.classList.add("modal-open");
  }

  function closeModal(modal) {
    const node = nodeOf(modal);
    if (!node) return;
    node.hidden = true;
    const at = openModals.indexOf(node);
    if (at >= 0) openModals.splice(at, 1);
    if (!openModals.length) document.body.classList.remove("modal-open");
    node.dispatchEvent(new CustomEvent("modal-closed"));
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
    if (event.key === "Escape" && openModals.length) closeModal(openModals[openModals.length - 1]);
  });

  window.ZelnarUI = {
    el: el,
    icon: icon,
    markChosen: markChosen,
    desktopDb: desktopDb,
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
