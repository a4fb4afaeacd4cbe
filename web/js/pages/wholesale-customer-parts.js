/* Pieces the wholesale customer pages draw with: form fields, the slide-over, the profile's
 * own requests, and the desk's buttons and row menu (js/pages/wholesale-desk-parts.js). */
window.WholesaleCustomerParts = (function () {
  "use strict";

  const UI = window.ZelnarUI;
  const D = window.WholesaleDeskParts;
  const el = UI.el;
  const icon = UI.icon;
  const button = D.button;

  // The top bar's title (null leaves it) and the line under it.
  function setHeading(title, subtitle) {
    if (title !== null) document.querySelector(".topbar-title").textContent = title;
    let sub = document.querySelector(".topbar-subtitle");
    if (!sub) {
      sub = el("p", "topbar-subtitle");
      document.querySelector(".topbar-titles").appendChild(sub);
    }
    sub.textContent = subtitle;
  }

  function field(label, control, hint) {
    const box = el("label", "field");
    box.appendChild(el("span", "field-label", label));
    box.appendChild(control);
    if (hint) box.appendChild(el("span", "muted field-hint", hint));
    return box;
  }

  function input(placeholder, type, value) {
    const node = el("input", "input");
    node.type = type || "text";
    if (placeholder) node.placeholder = placeholder;
    if (value !== undefined && value !== null) node.value = String(value);
    return node;
  }

  function select(options, chosen) {
    const node = el("select", "input");
    for (const [value, label] of options) {
      const option = el("option", "", label);
      option.value = String(value);
      if (String(value) === String(chosen)) option.selected = true;
      node.appendChild(option);
    }
    return node;
  }

  function textarea(placeholder, rows) {
    const node = el("textarea", "input");
    node.placeholder = placeholder || "";
    node.rows = rows || 3;
    return node;
  }

  function formError() {
    const p = el("p", "wsc-form-error");
    p.setAttribute("role", "alert");
    p.hidden = true;
    return p;
  }

  function showError(node, text) {
    node.textContent = text || "";
    node.hidden = !text;
  }

  // ---- row menu --------------------------------------------------------------------------

  // A "more" button opening the desk's row menu; items() gives [[label, action]] at
  // each click, falsy entries skipped. The click stays on the button: the menu's own
  // click-outside watch would otherwise close it at once.
  function menuButton(label, items) {
    const more = D.menuButton(label);
    more.addEventListener("click", (event) => {
      event.stopPropagation();
      const shown = items().filter(Boolean);
      D.toggleMenu(more, shown.map((item, i) => [String(i), item[0]]), (key) => shown[Number(key)][1]());
    });
    return more;
  }

  // ---- slide-over ------------------------------------------------------------------------

  // A panel from the right with a title, a body and a footer; a modal underneath (focus kept
  // inside, Escape and the backdrop close it).
  function slideOver(id, title, subtitle) {
    const made = UI.createModal({ id: id, title: title, className: "wsc-slide" });
    made.modal.classList.add("wsc-slide-backdrop");
    if (subtitle) made.title.after(el("p", "muted wsc-slide-sub", subtitle));
    const foot = el("div", "wsc-slide-foot");
    made.dialog.appendChild(foot);
    return { modal: made.modal, body: made.body, foot: foot, dialog: made.dialog };
  }

  // ---- requests ----------------------------------------------------------------------------

  // The profile's own reads and its one live write; everything else goes through the
  // wholesale data layer's writes table.
  function requests(pharmacyId) {
    const P = "/pharmacies/" + encodeURIComponent(pharmacyId);
    const customer = (id, rest) => P + "/wholesale/customers/" + encodeURIComponent(id) + rest;
    return {
      complaints: (id) => Zelnar.get(customer(id, "/complaints")),
      storeInsights: (id) => Zelnar.get(customer(id, "/store-insights")),
      respond: (complaintId, text) => Zelnar.post(P + "/wholesale/complaints/" + encodeURIComponent(complaintId) + "/respond",
        { seller_response: text }),
    };
  }

  return {
    el: el, icon: icon, button: button, setHeading: setHeading, field: field, input: input, select: select, textarea: textarea,
    formError: formError, showError: showError, menuButton: menuButton,
    slideOver: slideOver, requests: requests,
  };
})();
