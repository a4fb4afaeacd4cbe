/* The wholesale desk's small interface pieces: avatar, pills, the row menu (one open at a time,
 * kept inside the window), the confirm dialog and the error toast. Needs ui.js. */
window.WholesaleDeskParts = (function () {
  "use strict";

  const W = window.ZelnarWholesale;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const icon = UI.icon;
  const TOAST_MS = 2800;
  const MENU_GAP_PX = 4;

  function button(className, label, iconName) {
    const b = el("button", className);
    b.type = "button";
    if (iconName) b.appendChild(icon(iconName));
    if (label) b.appendChild(el("span", "", label));
    return b;
  }

  function avatar(customer) {
    const box = el("span", "ws-avatar");
    if (customer && customer.photo) {
      const img = el("img");
      img.src = customer.photo;
      img.alt = "";
      box.appendChild(img);
    } else {
      box.textContent = W.initials(customer ? customer.name : "") || "?";
      box.style.background = W.avatarColour(customer ? customer.id : "");
    }
    return box;
  }

  function pill(text, kind) {
    return el("span", "ws-pill ws-pill-" + kind, text);
  }

  function toast(message) {
    UI.toast(message, "", TOAST_MS);
  }

  function fail(err, fallback) {
    console.warn(fallback + ":", err);
    UI.toast((err && err.message) || fallback, "error", TOAST_MS);
  }

  // ---- row menu ------------------------------------------------------------------------------
  let openMenu = null;

  function closeMenu() {
    if (!openMenu) return;
    openMenu.menu.remove();
    openMenu.opener.setAttribute("aria-expanded", "false");
    openMenu = null;
  }

  // entries: [[key, label]]; act(key) runs after the menu closes. A second click on the same
  // button just closes it.
  function toggleMenu(opener, entries, act) {
    const same = openMenu && openMenu.opener === opener;
    closeMenu();
    if (same || !entries.length) return;
    const menu = el("div", "ws-menu");
    menu.setAttribute("role", "menu");
    for (const [key, label] of entries) {
      const item = button("ws-menu-item", label);
      item.setAttribute("role", "menuitem");
      item.dataset.action = key;
      item.addEventListener("click", (event) => {
        event.stopPropagation();
        closeMenu();
        act(key);
      });
      menu.appendChild(item);
    }
    document.body.appendChild(menu);
    UI.placeFloating(menu, opener, menu.offsetHeight + MENU_GAP_PX + 8, MENU_GAP_PX);
    opener.setAttribute("aria-expanded", "true");
    openMenu = { menu: menu, opener: opener };
    UI.arrowGroup(menu, ".ws-menu-item");
    menu.querySelector(".ws-menu-item").focus();
  }

  function menuButton(label) {
    const more = el("button", "icon-btn ws-menu-btn");
    more.type = "button";
    more.setAttribute("aria-label", label);
    more.setAttribute("aria-haspopup", "menu");
    more.setAttribute("aria-expanded", "false");
    more.appendChild(icon("ph-dots-three-vertical"));
    return more;
  }

  document.addEventListener("click", (event) => {
    if (openMenu && !openMenu.menu.contains(event.target)) closeMenu();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && openMenu) {
      const opener = openMenu.opener;
      closeMenu();
      opener.focus();
    }
  });
  window.addEventListener("resize", closeMenu);
  document.addEventListener("scroll", closeMenu, true);

  // ---- confirm -------------------------------------------------------------------------------
  // Resolves true when confirmed. The question keeps its line breaks.
  function confirmDialog(title, question, yesLabel) {
    return new Promise((resolve) => {
      const m = UI.createModal({ title: title, className: "ws-confirm" });
      m.body.appendChild(el("p", "ws-confirm-text", question));
      const actions = el("div", "dialog-actions");
      const no = button("btn btn-ghost", "Cancel");
      const yes = button("btn btn-danger", yesLabel);
      actions.append(no, yes);
      m.body.appendChild(actions);
      let answer = false;
      no.addEventListener("click", () => UI.closeModal(m.modal));
      yes.addEventListener("click", () => { answer = true; UI.closeModal(m.modal); });
      m.modal.addEventListener("modal-closed", () => { m.modal.remove(); resolve(answer); });
      UI.openModal(m.modal);
      yes.focus();
    });
  }

  // A labelled field for the dialogs (a box, not a label element: a dropdown's button inside
  // a label would open on any click in the field).
  function field(label, control) {
    const box = el("div", "field");
    box.appendChild(el("span", "field-label", label));
    box.appendChild(control);
    return box;
  }

  return {
    el: el,
    icon: icon,
    button: button,
    avatar: avatar,
    pill: pill,
    toast: toast,
    fail: fail,
    toggleMenu: toggleMenu,
    closeMenu: closeMenu,
    menuButton: menuButton,
    confirmDialog: confirmDialog,
    field: field,
  };
})();
