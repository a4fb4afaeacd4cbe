/* The page frame shared by every signed-in screen: sidebar (groups, fold, drawer, pharmacy
 * switcher) and top bar (menu button, title, actions, bell, avatar with its sign-out popover).
 *
 * Needs js/ui.js (element builders) loaded before it.
 *
 * A page calls ZelnarFrame.render({...}) from a script placed as the first child of <body>;
 * the frame is inserted right there, synchronously, so that the API client finds the anchors
 * it mounts its widgets on ("nav", "nav-group", "nav-group-children", "topbar", "right",
 * "icon-btn", "avatar-wrap") and its permission filter finds the links once the document has
 * loaded. Behaviour that needs the backend (switcher, avatar) starts with ZelnarFrame.start().
 */
(function () {
  "use strict";

  const COLLAPSED_KEY = "zelnar_sidebar_collapsed";
  const DRAWER_QUERY = "(max-width: 1024px)";

  // The one list of screens of the sidebar; a group is an entry with "children".
  const NAV = [
    { label: "Dashboard", href: "index.html", icon: "ph-squares-four" },
    {
      label: "Business",
      icon: "ph-storefront",
      children: [
        { label: "Orders", href: "orders-full.html", icon: "ph-shopping-bag" },
        { label: "Wholesale", href: "wholesale.html", icon: "ph-truck" },
        { label: "Customers", href: "customers.html", icon: "ph-users-three" },
        { label: "Quobin", href: "quobin.html", icon: "ph-shopping-cart-simple" },
      ],
    },
    {
      label: "Finance",
      icon: "ph-wallet",
      children: [
        { label: "Transactions", href: "transactions.html", icon: "ph-receipt" },
        { label: "Credit", href: "credit.html", icon: "ph-credit-card" },
        { label: "Expenses", href: "expenses.html", icon: "ph-money" },
      ],
    },
    {
      label: "Stock",
      icon: "ph-package",
      children: [
        { label: "Inventory", href: "inventory.html", icon: "ph-stack" },
        { label: "GRN", href: "grn-history.html", icon: "ph-clipboard-text" },
        { label: "Transfer", href: "transfer.html", icon: "ph-arrows-left-right" },
        { label: "Stock take", href: "stocktake.html", icon: "ph-list-checks" },
      ],
    },
    { label: "Rx Review", href: "prescription-review.html", icon: "ph-first-aid-kit" },
    {
      label: "Management",
      icon: "ph-buildings",
      children: [
        { label: "Staff", href: "staff.html", icon: "ph-user-gear" },
        { label: "Suppliers", href: "suppliers.html", icon: "ph-truck-trailer" },
        { label: "Analytics", href: "analytics.html", icon: "ph-chart-line-up" },
      ],
    },
    { label: "Messages", href: "messages.html", icon: "ph-chat-circle-dots" },
    { label: "Notifications", href: "notifications.html", icon: "ph-bell" },
    { label: "Settings", href: "settings.html", icon: "ph-gear" },
  ];

  const el = window.ZelnarUI.el;
  const icon = window.ZelnarUI.icon;

  function readStorage(store, key) {
    try {
      return store.getItem(key);
    } catch (_) {
      return null;
    }
  }

  function writeStorage(store, key, value) {
    try {
      store.setItem(key, value);
    } catch (_) {
      // A private window may refuse storage; the frame works without remembering.
    }
  }

  // File name of a link or of the current page: "index.html" for the folder itself.
  function fileNameOf(href) {
    const path = String(href || "").split("#")[0].split("?")[0];
    const last = path.substring(path.lastIndexOf("/") + 1);
    return last || "index.html";
  }

  function currentFile() {
    return fileNameOf(window.location.pathname);
  }

  function navLink(entry) {
    const a = el("a", "nav-link");
    a.href = entry.href;
    a.appendChild(icon(entry.icon));
    a.appendChild(el("span", "nav-label", entry.label));
    a.title = entry.label;
    return a;
  }

  function navGroup(entry, index) {
    const li = el("li", "nav-group");
    const toggle = el("button", "nav-group-toggle");
    toggle.type = "button";
    toggle.title = entry.label;
    toggle.setAttribute("aria-expanded", "false");
    toggle.setAttribute("aria-controls", "nav-group-" + index);
    toggle.appendChild(icon(entry.icon));
    toggle.appendChild(el("span", "nav-label", entry.label));
    toggle.appendChild(icon("ph-caret-down nav-caret"));
    const children = el("ul", "nav-group-children");
    children.id = "nav-group-" + index;
    children.setAttribute("data-group-label", entry.label);
    for (const child of entry.children) {
      const item = el("li", "nav-item");
      item.appendChild(navLink(child));
      children.appendChild(item);
    }
    li.appendChild(toggle);
    li.appendChild(children);
    return li;
  }

  function buildNav() {
    const nav = el("nav", "nav");
    nav.setAttribute("aria-label", "Main");
    const list = el("ul", "nav-list");
    NAV.forEach((entry, index) => {
      if (entry.children) {
        list.appendChild(navGroup(entry, index));
      } else {
        const item = el("li", "nav-item");
        item.appendChild(navLink(entry));
        list.appendChild(item);
      }
    });
    nav.appendChild(list);
    return nav;
  }

  function buildLogo() {
    const logo = el("a", "sidebar-logo");
    logo.href = "index.html";
    logo.title = "Zelnar PRO";
    const img = el("img", "sidebar-logo-mark");
    img.src = "images/logo-mark.svg";
    img.alt = "";
    logo.appendChild(img);
    const word = el("span", "sidebar-logo-word");
    word.appendChild(el("strong", "", "Zelnar"));
    word.appendChild(el("span", "sidebar-logo-tag", "PRO"));
    logo.appendChild(word);
    return logo;
  }

  function buildSwitcher() {
    const wrap = el("div", "pharmacy-switcher");
    const button = el("button", "switcher-btn");
    button.type = "button";
    button.setAttribute("aria-haspopup", "listbox");
    button.setAttribute("aria-expanded", "false");
    const logo = el("span", "switcher-logo");
    logo.appendChild(icon("ph-storefront"));
    const text = el("span", "switcher-text");
    text.appendChild(el("span", "switcher-name", "Loading…"));
    text.appendChild(el("span", "switcher-place", ""));
    button.appendChild(logo);
    button.appendChild(text);
    button.appendChild(icon("ph-caret-up-down switcher-caret"));
    const list = el("ul", "switcher-list");
    list.setAttribute("role", "listbox");
    list.hidden = true;
    wrap.appendChild(button);
    wrap.appendChild(list);
    return wrap;
  }

  function buildSidebar() {
    const aside = el("aside", "sidebar");
    aside.id = "sidebar";
    const head = el("div", "sidebar-head");
    head.appendChild(buildLogo());
    const fold = el("button", "sidebar-fold");
    fold.type = "button";
    fold.appendChild(icon("ph-sidebar-simple"));
    head.appendChild(fold);
    const close = el("button", "sidebar-close");
    close.type = "button";
    close.title = "Close menu";
    close.setAttribute("aria-label", "Close menu");
    close.appendChild(icon("ph-x"));
    head.appendChild(close);
    aside.appendChild(head);
    aside.appendChild(buildNav());
    aside.appendChild(buildSwitcher());
    return aside;
  }

  function iconButton(iconName, title) {
    const b = el("button", "icon-btn");
    b.type = "button";
    b.title = title;
    b.setAttribute("aria-label", title);
    b.appendChild(icon(iconName));
    return b;
  }

  function buildAction(action) {
    const a = el("a", "btn " + (action.primary === false ? "btn-ghost" : "btn-primary"));
    a.href = action.href;
    if (action.icon) a.appendChild(icon(action.icon));
    a.appendChild(el("span", "", action.label));
    return a;
  }

  // A page that filters its list as the user types asks for the top bar's search box; the
  // page listens to the box ("topbar-search") itself.
  function buildSearch(search) {
    const wrap = el("label", "topbar-search input-wrap");
    wrap.appendChild(icon("ph-magnifying-glass"));
    const input = el("input", "input");
    input.type = "search";
    input.id = "topbar-search";
    input.autocomplete = "off";
    input.placeholder = search.placeholder || "Search";
    input.setAttribute("aria-label", search.label || search.placeholder || "Search");
    wrap.appendChild(input);
    return wrap;
  }

  function buildAvatar() {
    const wrap = el("div", "avatar-wrap");
    const button = el("button", "avatar");
    button.type = "button";
    button.title = "Account";
    button.setAttribute("aria-label", "Account");
    button.setAttribute("aria-expanded", "false");
    button.appendChild(el("span", "avatar-initials", "?"));
    const pop = el("div", "avatar-popover");
    pop.hidden = true;
    pop.setAttribute("role", "dialog");
    const who = el("div", "avatar-popover-user");
    who.appendChild(el("strong", "avatar-popover-name", ""));
    who.appendChild(el("span", "avatar-popover-phone", ""));
    pop.appendChild(who);
    pop.appendChild(el("p", "avatar-popover-question", "Sign out of Zelnar Admin?"));
    const out = el("button", "btn btn-danger avatar-signout");
    out.type = "button";
    out.appendChild(icon("ph-sign-out"));
    out.appendChild(el("span", "", "Sign out"));
    pop.appendChild(out);
    wrap.appendChild(button);
    wrap.appendChild(pop);
    return wrap;
  }

  function buildTopbar(options) {
    const bar = el("header", "topbar");
    const left = el("div", "left");
    const menu = iconButton("ph-list", "Open menu");
    menu.classList.add("menu-btn");
    menu.classList.remove("icon-btn");
    left.appendChild(menu);
    const titles = el("div", "topbar-titles");
    titles.appendChild(el("h1", "topbar-title", options.title || document.title));
    if (options.subtitle) titles.appendChild(el("p", "topbar-subtitle", options.subtitle));
    left.appendChild(titles);
    const right = el("div", "right");
    if (options.search) right.appendChild(buildSearch(options.search));
    for (const action of options.actions || []) right.appendChild(buildAction(action));
    right.appendChild(iconButton("ph-bell", "Notifications"));
    right.appendChild(buildAvatar());
    bar.appendChild(left);
    bar.appendChild(right);
    return bar;
  }

  // Inserts the frame where the calling script stands (the first child of <body>).
  function render(options) {
    const opts = options || {};
    const anchor = document.currentScript;
    const parent = anchor ? anchor.parentNode : document.body;
    const before = anchor || parent.firstChild;
    document.body.classList.add("app");
    if (readStorage(window.localStorage, COLLAPSED_KEY) === "1") {
      document.body.classList.add("sidebar-collapsed");
    }
    const backdrop = el("div", "drawer-backdrop");
    backdrop.hidden = true;
    parent.insertBefore(buildSidebar(), before);
    parent.insertBefore(backdrop, before);
    parent.insertBefore(buildTopbar(opts), before);
    markCurrent();
    wireGroups();
    wireFold();
    wireDrawer();
    wireAvatarPopover();
    wireSwitcherToggle();
  }

  // Opens the group that holds the current page and marks its link active.
  function markCurrent() {
    const here = currentFile();
    for (const link of document.querySelectorAll(".sidebar .nav a.nav-link")) {
      if (fileNameOf(link.getAttribute("href")) !== here) continue;
      link.classList.add("active");
      link.setAttribute("aria-current", "page");
      const group = link.closest(".nav-group");
      if (group) setGroupOpen(group, true);
    }
  }

  function setGroupOpen(group, open) {
    group.classList.toggle("open", open);
    const toggle = group.querySelector(".nav-group-toggle");
    if (toggle) toggle.setAttribute("aria-expanded", open ? "true" : "false");
  }

  function wireGroups() {
    for (const group of document.querySelectorAll(".sidebar .nav-group")) {
      group.querySelector(".nav-group-toggle").addEventListener("click", () => {
        setGroupOpen(group, !group.classList.contains("open"));
      });
    }
  }

  function applyFold(collapsed) {
    document.body.classList.toggle("sidebar-collapsed", collapsed);
    const fold = document.querySelector(".sidebar-fold");
    if (!fold) return;
    const label = collapsed ? "Expand sidebar" : "Collapse sidebar";
    fold.title = label;
    fold.setAttribute("aria-label", label);
  }

  function wireFold() {
    applyFold(document.body.classList.contains("sidebar-collapsed"));
    document.querySelector(".sidebar-fold").addEventListener("click", () => {
      const collapsed = !document.body.classList.contains("sidebar-collapsed");
      applyFold(collapsed);
      writeStorage(window.localStorage, COLLAPSED_KEY, collapsed ? "1" : "0");
    });
  }

  function isDrawerMode() {
    return window.matchMedia ? window.matchMedia(DRAWER_QUERY).matches : false;
  }

  function setDrawerOpen(open) {
    document.body.classList.toggle("drawer-open", open);
    const backdrop = document.querySelector(".drawer-backdrop");
    if (backdrop) backdrop.hidden = !open;
    const menu = document.querySelector(".topbar .menu-btn");
    if (menu) menu.setAttribute("aria-expanded", open ? "true" : "false");
    if (open) {
      const first = document.querySelector(".sidebar .nav a, .sidebar .nav button");
      if (first) first.focus({ preventScroll: true });
    }
  }

  function wireDrawer() {
    document.querySelector(".topbar .menu-btn").addEventListener("click", () => setDrawerOpen(true));
    document.querySelector(".sidebar-close").addEventListener("click", () => setDrawerOpen(false));
    document.querySelector(".drawer-backdrop").addEventListener("click", () => setDrawerOpen(false));
    document.querySelector(".sidebar .nav").addEventListener("click", (event) => {
      if (event.target.closest("a") && isDrawerMode()) setDrawerOpen(false);
    });
    document.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      if (document.body.classList.contains("drawer-open")) setDrawerOpen(false);
      closePopovers();
    });
    // Widening the window past the drawer width must not leave the page locked.
    if (window.matchMedia) {
      const query = window.matchMedia(DRAWER_QUERY);
      const onChange = () => {
        if (!query.matches) setDrawerOpen(false);
      };
      if (query.addEventListener) query.addEventListener("change", onChange);
    }
  }

  function closePopovers(except) {
    const pop = document.querySelector(".avatar-popover");
    if (pop && pop !== except) {
      pop.hidden = true;
      document.querySelector(".avatar").setAttribute("aria-expanded", "false");
    }
    const list = document.querySelector(".switcher-list");
    if (list && list !== except) {
      list.hidden = true;
      document.querySelector(".switcher-btn").setAttribute("aria-expanded", "false");
    }
  }

  function wireAvatarPopover() {
    const button = document.querySelector(".avatar");
    const pop = document.querySelector(".avatar-popover");
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      const open = pop.hidden;
      closePopovers(pop);
      pop.hidden = !open;
      button.setAttribute("aria-expanded", open ? "true" : "false");
      if (open) pop.querySelector(".avatar-signout").focus();
    });
    pop.addEventListener("click", (event) => event.stopPropagation());
    pop.querySelector(".avatar-signout").addEventListener("click", () => {
      if (window.Zelnar) window.Zelnar.logout();
    });
    document.addEventListener("click", () => closePopovers());
  }

  function wireSwitcherToggle() {
    const button = document.querySelector(".switcher-btn");
    const list = document.querySelector(".switcher-list");
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      if (!button.classList.contains("has-choices")) return;
      const open = list.hidden;
      closePopovers(list);
      list.hidden = !open;
      button.setAttribute("aria-expanded", open ? "true" : "false");
    });
    list.addEventListener("click", (event) => event.stopPropagation());
  }

  // ---- avatar -------------------------------------------------------------------------

  function initialsOf(name) {
    if (window.Zelnar && window.Zelnar.initials) return window.Zelnar.initials(name);
    const words = String(name || "").trim().split(/\s+/).filter(Boolean);
    if (!words.length) return "?";
    const first = words[0][0];
    const last = words.length > 1 ? words[words.length - 1][0] : "";
    return (first + last).toUpperCase();
  }

  // Shows the photo, or the initials when there is none or it fails to load. `fallbackSrc`
  // (a locally saved copy in the desktop shell) is tried before the initials.
  function showAvatar(user, fallbackSrc) {
    const button = document.querySelector(".avatar");
    if (!button) return;
    const u = user || {};
    const initials = el("span", "avatar-initials", initialsOf(u.full_name));
    const sources = [u.profile_photo_url, fallbackSrc].filter(Boolean);
    button.replaceChildren(initials);
    if (sources.length) {
      const img = el("img", "avatar-img");
      img.alt = "";
      let next = 0;
      img.addEventListener("error", () => {
        next += 1;
        if (next < sources.length) img.src = sources[next];
        else img.remove();
      });
      img.src = sources[0];
      button.appendChild(img);
    }
    // Its name says whose account the initials or photo show, and starts with the initials
    // themselves, so a spoken command naming what is seen finds the button.
    const name = u.full_name ? "Account: " + u.full_name : "Account";
    button.title = name;
    button.setAttribute("aria-label", u.full_name ? initialsOf(u.full_name) + " · " + name : name);
    document.querySelector(".avatar-popover-name").textContent = u.full_name || "Signed in";
    document.querySelector(".avatar-popover-phone").textContent = u.phone || "";
  }

  // ---- pharmacy switcher ----------------------------------------------------------------

  function placeLine(pharmacy) {
    const parts = [pharmacy.city, pharmacy.region].filter((p) => p && String(p).trim());
    return parts.length ? parts.join(", ") : "Pharmacy";
  }

  function logoNode(pharmacy) {
    const wrap = el("span", "switcher-logo");
    if (pharmacy.profile_image_url) {
      const img = el("img", "");
      img.alt = "";
      img.src = pharmacy.profile_image_url;
      img.addEventListener("error", () => {
        wrap.replaceChildren(el("span", "switcher-initials", initialsOf(pharmacy.name)));
      });
      wrap.appendChild(img);
    } else {
      wrap.appendChild(el("span", "switcher-initials", initialsOf(pharmacy.name)));
    }
    return wrap;
  }

  function showSwitcherText(name, place) {
    document.querySelector(".switcher-name").textContent = name;
    document.querySelector(".switcher-place").textContent = place;
  }

  function choosePharmacy(id, currentId) {
    if (String(id) === String(currentId)) {
      closePopovers();
      return;
    }
    window.Zelnar.setPharmacyId(id);
    window.location.reload();
  }

  function fillSwitcher(pharmacies, currentId) {
    const current =
      pharmacies.find((p) => String(p.id) === String(currentId)) || pharmacies[0] || null;
    if (!current) {
      showSwitcherText("Pharmacy", "");
      return;
    }
    const button = document.querySelector(".switcher-btn");
    button.querySelector(".switcher-logo").replaceWith(logoNode(current));
    showSwitcherText(current.name || "Pharmacy", placeLine(current));
    const list = document.querySelector(".switcher-list");
    list.replaceChildren();
    if (pharmacies.length < 2) return;
    button.classList.add("has-choices");
    for (const pharmacy of pharmacies) {
      const item = el("li", "");
      const choice = el("button", "switcher-option");
      choice.type = "button";
      choice.setAttribute("role", "option");
      const isCurrent = pharmacy === current;
      choice.setAttribute("aria-selected", isCurrent ? "true" : "false");
      if (isCurrent) choice.classList.add("current");
      choice.appendChild(logoNode(pharmacy));
      const text = el("span", "switcher-text");
      text.appendChild(el("span", "switcher-name", pharmacy.name || "Pharmacy"));
      text.appendChild(el("span", "switcher-place", placeLine(pharmacy)));
      choice.appendChild(text);
      if (isCurrent) choice.appendChild(icon("ph-check switcher-check"));
      choice.addEventListener("click", () => choosePharmacy(pharmacy.id, current.id));
      item.appendChild(choice);
      list.appendChild(item);
    }
  }

  // The caller's pharmacies, read once per page: the switcher lists them and a page that shows
  // its pharmacy's name or place takes it from the same answer.
  let pharmaciesRead = null;
  function pharmacies() {
    if (!pharmaciesRead) pharmaciesRead = window.Zelnar.get("/pharmacies/mine");
    return pharmaciesRead;
  }

  async function loadSwitcher() {
    try {
      const [list, currentId] = await Promise.all([
        pharmacies(),
        window.Zelnar.ensurePharmacyId().catch(() => null),
      ]);
      fillSwitcher(Array.isArray(list) ? list : [], currentId);
    } catch (err) {
      console.warn("Could not load the pharmacy list:", err && err.message);
      showSwitcherText("Pharmacy", "");
    }
  }

  // Step 3 of a protected page's start: user, sign-out popover, switcher. The switcher's list
  // is read once the page's own data is drawn (a page that needs it sooner, as the counter
  // does for its name, reads it through pharmacies() and the switcher shares that answer).
  const SWITCHER_FALLBACK_MS = 1500;
  function start() {
    const Z = window.Zelnar;
    if (!Z) return Promise.resolve();
    showAvatar(Z.getUser());
    if (typeof Z.afterPageReady !== "function") return loadSwitcher();
    return new Promise((resolve) => {
      Z.afterPageReady(() => loadSwitcher().then(resolve), SWITCHER_FALLBACK_MS);
    });
  }

  // What every protected page does first, once its frame is rendered: the sign-in check, the
  // frame's user and switcher, the current pharmacy and the caller's standing there, then the
  // guard. options: { permission: key or [keys] } or { owner: true }; neither for a page every
  // member may open. Resolves with what the page needs to start:
  //   { pharmacyId, user, membership, can(key, ...) }
  // A refused guard leaves the no-access card over the page and rejects; so does a missing
  // session (the browser is already on its way to sign-in) or an account with no pharmacy.
  async function boot(options) {
    const opts = options || {};
    const Z = window.Zelnar;
    Z.requireAuth();
    start();
    const pharmacyId = await Z.ensurePharmacyId();
    const keys = [].concat(opts.permission || []);
    if (opts.owner) {
      await Z.requireOwner();
    } else if (keys.length) {
      await Z.requirePermission.apply(Z, keys);
    } else {
      // An open page still reads the membership to hide what the caller may not use; without
      // it every test passes and the backend refuses what it must.
      await Z.loadMembership().catch((err) => {
        console.warn("Could not load membership:", err && err.message);
      });
    }
    return {
      pharmacyId: pharmacyId,
      user: Z.getUser(),
      membership: Z.getMembership(),
      can: Z.can,
    };
  }

  window.ZelnarFrame = {
    NAV: NAV,
    render: render,
    start: start,
    boot: boot,
    pharmacies: pharmacies,
    showAvatar: showAvatar,
    setDrawerOpen: setDrawerOpen,
    fileNameOf: fileNameOf,
    // The shared element builders (js/ui.js), kept here for screens that reach them this way.
    el: el,
    icon: icon,
  };
})();
