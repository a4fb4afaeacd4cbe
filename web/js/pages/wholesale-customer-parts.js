/* Pieces the wholesale customer pages draw with: buttons, form fields, the row menu (one open
 * at a time, below its button or above it when there is no room), the slide-over and the
 * profile's own requests. */
window.WholesaleCustomerParts = (function () {
  "use strict";

  const UI = window.ZelnarUI;
  const el = UI.el;
  const icon = UI.icon;
  const MENU_ROOM_PX = 220;
  const MENU_MARGIN_PX = 8;

  function button(className, label, iconName) {
    const b = el("button", className);
    b.type = "button";
    if (iconName) b.appendChild(icon(iconName));
    if (label) b.appendChild(el("span", "", label));
    return b;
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
    const p = el("p", "ws-form-error");
    p.setAttribute("role", "alert");
    p.hidden = true;
    return p;
  }

  function showError(node, text) {
    node.textContent = text || "";
    node.hidden = !text;
  }

  // ---- row menu --------------------------------------------------------------------------

  let openMenu = null;

  function closeMenu() {
    if (!openMenu) return;
    openMenu.menu.remove();
    openMenu.opener.setAttribute("aria-expanded", "false");
    openMenu = null;
  }

  // items: [[label, iconName, action]], falsy entries skipped.
  function rowMenu(opener, items) {
    const again = openMenu && openMenu.opener === opener;
    closeMenu();
    if (again) return;
    const menu = el("div", "ws-menu");
    menu.setAttribute("role", "menu");
    for (const item of items.filter(Boolean)) {
      const [label, iconName, action] = item;
      const b = button("ws-menu-item", label, iconName);
      b.setAttribute("role", "menuitem");
      b.addEventListener("click", (event) => {
        event.stopPropagation();
        closeMenu();
        action();
      });
      menu.appendChild(b);
    }
    document.body.appendChild(menu);
    const rect = opener.getBoundingClientRect();
    const below = window.innerHeight - rect.bottom;
    const height = menu.offsetHeight;
    const top = below < Math.min(height, MENU_ROOM_PX) + MENU_MARGIN_PX && rect.top > below
      ? rect.top - height - 4 : rect.bottom + 4;
    menu.style.top = Math.max(MENU_MARGIN_PX, Math.min(top, window.innerHeight - height - MENU_MARGIN_PX)) + "px";
    menu.style.left = Math.max(MENU_MARGIN_PX, Math.min(rect.right - menu.offsetWidth,
      window.innerWidth - menu.offsetWidth - MENU_MARGIN_PX)) + "px";
    opener.setAttribute("aria-expanded", "true");
    openMenu = { menu: menu, opener: opener };
    UI.arrowGroup(menu, ".ws-menu-item");
    const first = menu.querySelector(".ws-menu-item");
    if (first) first.focus();
  }

  function menuButton(label) {
    const b = button("icon-btn ws-menu-btn", "", "ph-dots-three-vertical");
    b.setAttribute("aria-label", label);
    b.setAttribute("aria-haspopup", "menu");
    b.setAttribute("aria-expanded", "false");
    return b;
  }

  document.addEventListener("click", (event) => {
    if (openMenu && !openMenu.menu.contains(event.target) && !openMenu.opener.contains(event.target)) closeMenu();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && openMenu) {
      const opener = openMenu.opener;
      closeMenu();
      opener.focus();
    }
  });
  window.addEventListener("resize", closeMenu);
  window.addEventListener("scroll", closeMenu, true);

  // ---- slide-over ------------------------------------------------------------------------

  // A panel from the right with a title, a body and a footer; a modal underneath (focus kept
  // inside, Escape and the backdrop close it).
  function slideOver(id, title, subtitle) {
    const made = UI.createModal({ id: id, title: title, className: "ws-slide" });
    made.modal.classList.add("ws-slide-backdrop");
    if (subtitle) made.title.after(el("p", "muted ws-slide-sub", subtitle));
    const foot = el("div", "ws-slide-foot");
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
    el: el, icon: icon, button: button, field: field, input: input, select: select, textarea: textarea,
    formError: formError, showError: showError, rowMenu: rowMenu, closeMenu: closeMenu, menuButton: menuButton,
    slideOver: slideOver, requests: requests,
  };
})();
