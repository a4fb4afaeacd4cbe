/* One staff member's profile page: head, overview figures from their own POS sales, last
 * sign-in, recent sales as activity, and the role with the access it gives. */
window.StaffDetailPage = (function () {
  "use strict";

  const M = window.StaffModel;
  const P = window.StaffParts;
  const UI = window.ZelnarUI;
  const el = P.el;
  const icon = P.icon;
  const $ = (id) => document.getElementById(id);
  const ERROR_MS = 2600;
  const DAY_MS = 24 * 60 * 60 * 1000;
  const ACTIVITY_SHOWN = 8;

  const TABS = [
    { key: "overview", label: "Overview" },
    { key: "sessions", label: "Sign-in Activity" },
    { key: "activity", label: "Activity Log" },
    { key: "permissions", label: "Role & Permissions" },
  ];

  const state = {
    pharmacyId: null,
    person: null,
    sales: [],
    catalog: [],
    effective: [],
    accessFailed: false,
    tab: "overview",
    role: null,
  };

  const path = (rest) => P.staffPath(state.pharmacyId, rest);

  function setHeading(title, subtitle) {
    if (title !== null) document.querySelector(".topbar-title").textContent = title;
    let sub = document.querySelector(".topbar-subtitle");
    if (!sub) {
      sub = el("p", "topbar-subtitle");
      document.querySelector(".topbar-titles").appendChild(sub);
    }
    sub.textContent = subtitle;
  }

  function showState(text, iconName) {
    const box = el("div", "card state");
    box.appendChild(icon(iconName));
    box.appendChild(el("span", "", text));
    $("profile").replaceChildren(box);
  }

  // ---- loading ---------------------------------------------------------------------------

  async function loadAccess() {
    try {
      const [catalog, access] = await Promise.all([
        Zelnar.get(path("/permission-catalog")), Zelnar.get(path("/" + state.person.id + "/permissions")),
      ]);
      state.catalog = Array.isArray(catalog) ? catalog : [];
      state.effective = (access && Array.isArray(access.effective)) ? access.effective : [];
      state.accessFailed = false;
    } catch (err) {
      console.warn("Could not load access:", err);
      state.catalog = [];
      state.effective = [];
      state.accessFailed = true;
    }
  }

  async function loadSales() {
    try {
      state.sales = M.salesOf(await Zelnar.get("/pharmacies/" + state.pharmacyId + "/pos/sales"), state.person.user_id);
    } catch (err) {
      console.warn("Could not load sales:", err);
      state.sales = [];
    }
  }

  // ---- drawing ---------------------------------------------------------------------------

  function draw() {
    const person = state.person;
    document.title = (person.user_name || "—") + " · Staff · Zelnar";
    setHeading(person.user_name || "—", "Staff profile");
    $("profile").replaceChildren(head(person), tabBar(), panel());
  }

  function head(person) {
    const box = el("section", "card profile-head");
    box.appendChild(P.avatar(person, "large"));
    const info = el("div", "detail-info");
    const line = el("div", "detail-name-line");
    line.appendChild(el("h2", "detail-name", person.user_name || "—"));
    line.appendChild(P.roleTag(person.role));
    line.appendChild(P.statusPill(person));
    info.appendChild(line);
    info.appendChild(el("span", "muted", (person.user_phone || "—") + " · Employee ID " + M.employeeId(person.id)));
    info.appendChild(el("span", "muted", person.last_login ? "Last seen " + Zelnar.timeAgo(person.last_login) : "Never signed in"));
    box.appendChild(info);
    const suspended = M.derivedStatus(person) === "suspended";
    const act = P.button("btn " + (suspended ? "btn-primary" : "btn-danger"),
      suspended ? "Reactivate account" : "Suspend account", suspended ? "ph-arrow-counter-clockwise" : "ph-prohibit");
    act.id = "profile-suspend";
    act.addEventListener("click", () => P.confirmSuspend(state.pharmacyId, person, draw, ERROR_MS));
    const actions = el("div", "detail-head-actions profile-actions");
    actions.appendChild(act);
    box.appendChild(actions);
    if (suspended) box.appendChild(P.suspendedStrip());
    return box;
  }

  function tabBar() {
    const bar = el("div", "profile-tabs");
    bar.setAttribute("role", "tablist");
    bar.setAttribute("aria-label", "Profile sections");
    const buttons = TABS.map((tab) => {
      const b = el("button", "profile-tab", tab.label);
      b.type = "button";
      b.id = "tab-" + tab.key;
      b.dataset.tab = tab.key;
      b.setAttribute("role", "tab");
      b.setAttribute("aria-controls", "profile-panel");
      b.addEventListener("click", () => { state.tab = tab.key; draw(); $("tab-" + tab.key).focus(); });
      bar.appendChild(b);
      return b;
    });
    UI.markChosen(buttons, (b) => b.dataset.tab === state.tab, "aria-selected");
    UI.arrowGroup(bar, ".profile-tab");
    UI.setGroupStop(buttons, buttons.find((b) => b.dataset.tab === state.tab));
    return bar;
  }

  function panel() {
    const box = el("section", "card profile-panel");
    box.id = "profile-panel";
    box.setAttribute("role", "tabpanel");
    box.setAttribute("aria-labelledby", "tab-" + state.tab);
    const draw = { overview: overview, sessions: sessions, activity: activity, permissions: permissions }[state.tab];
    draw(box);
    return box;
  }

  function facts(pairs) {
    const list = el("dl", "profile-facts");
    for (const [term, value] of pairs) {
      const item = el("div");
      item.appendChild(el("dt", "muted", term));
      const dd = el("dd");
      if (value instanceof Node) dd.appendChild(value); else dd.textContent = value;
      item.appendChild(dd);
      list.appendChild(item);
    }
    return list;
  }

  function overview(box) {
    const person = state.person;
    const lastSignIn = person.last_login ? Zelnar.fmtDateTime(person.last_login) : "Never";
    box.appendChild(facts([
      ["Phone", person.user_phone || "—"],
      ["Joined", Zelnar.fmtDate(person.joined_at)],
      ["Employee ID", M.employeeId(person.id)],
      ["Last sign-in", lastSignIn],
      ["Status", P.statusPill(person)],
      ["Role", P.roleTag(person.role)],
    ]));
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    const f = M.saleFigures(state.sales, midnight.getTime(), Date.now() - 30 * DAY_MS);
    const figures = el("div", "detail-figures profile-figures");
    for (const [label, value] of [
      ["POS Sales Today", Zelnar.fmtMoney(f.today)],
      ["POS Transactions (30d)", String(f.transactions)],
      ["Last Sign-in", person.last_login ? Zelnar.timeAgo(person.last_login) : "Never"],
    ]) {
      figures.appendChild(P.figure(label, value));
    }
    box.appendChild(figures);
  }

  function sessions(box) {
    const person = state.person;
    if (!person.last_login) {
      box.appendChild(el("p", "detail-empty muted", "No sign-in recorded yet."));
      return;
    }
    const row = el("div", "profile-entry");
    row.appendChild(icon("ph-sign-in"));
    row.appendChild(el("span", "", Zelnar.fmtDateTime(person.last_login)));
    row.appendChild(el("time", "muted", Zelnar.timeAgo(person.last_login)));
    box.appendChild(row);
  }

  function activity(box) {
    if (!state.sales.length) {
      box.appendChild(el("p", "detail-empty muted", "No activity log endpoint exists yet for individual staff members — showing POS sales activity when available."));
      return;
    }
    const list = el("ul", "detail-activity");
    for (const sale of state.sales.slice(0, ACTIVITY_SHOWN)) {
      const li = el("li");
      li.appendChild(icon("ph-shopping-cart"));
      li.appendChild(el("span", "", "Processed a POS sale of " + Zelnar.fmtMoney(sale.total)));
      li.appendChild(el("time", "muted", Zelnar.timeAgo(sale.sold_at)));
      list.appendChild(li);
    }
    box.appendChild(list);
  }

  function permissions(box) {
    state.role = state.person.role;
    box.appendChild(el("h3", "detail-section-title", "Role"));
    box.appendChild(P.roleChoices(state.role, (key) => { state.role = key; }));
    box.appendChild(el("h3", "detail-section-title", "Access"));
    if (state.accessFailed) {
      box.appendChild(el("p", "staff-error", "Could not load this person's access."));
    } else {
      const list = el("ul", "profile-access");
      for (const cap of state.catalog) {
        const on = state.effective.includes(cap.key);
        const li = el("li", on ? "is-on" : "is-off");
        li.appendChild(icon(on ? "ph-check-circle" : "ph-minus-circle"));
        li.appendChild(el("span", "", cap.label || cap.key));
        li.appendChild(el("span", "sr-only", on ? "allowed" : "not allowed"));
        list.appendChild(li);
      }
      box.appendChild(list);
    }
    const actions = el("div", "profile-role-actions");
    const save = P.button("btn btn-primary", "Save role", "ph-floppy-disk");
    save.id = "profile-save-role";
    save.addEventListener("click", () => saveRole(save));
    const edit = el("a", "btn btn-ghost", "Edit access →");
    edit.href = "staff.html?open=" + encodeURIComponent(state.person.id) + "&tab=permissions";
    actions.append(save, edit);
    box.appendChild(actions);
  }

  async function saveRole(button) {
    const person = state.person;
    if (state.role === person.role) {
      UI.toast("No role change to save");
      return;
    }
    button.disabled = true;
    try {
      const answer = await P.changeRole(state.pharmacyId, person, state.role);
      person.role = (answer && answer.role) || state.role;
    } catch (err) {
      P.errorToast(err, "Could not update role", ERROR_MS);
      button.disabled = false;
      return;
    }
    // A failed reload keeps the access shown before.
    const before = { catalog: state.catalog, effective: state.effective, failed: state.accessFailed };
    await loadAccess();
    if (state.accessFailed) Object.assign(state, { catalog: before.catalog, effective: before.effective, accessFailed: before.failed });
    draw();
    UI.toast("Role updated");
  }

  // ---- start -----------------------------------------------------------------------------

  async function start() {
    const query = new URLSearchParams(location.search);
    const id = query.get("id");
    if (!id) {
      // Nothing to show, so nothing is asked of the backend.
      setHeading(null, "No staff id given.");
      showState("No staff id given.", "ph-user-circle-dashed");
      UI.markReady();
      return;
    }
    const wanted = query.get("tab");
    if (TABS.some((t) => t.key === wanted)) state.tab = wanted;
    let page;
    try {
      page = await ZelnarFrame.boot({ owner: true });
    } catch (err) {
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      showState((err && err.message) || "Could not load your pharmacy.", "ph-warning-circle");
      UI.markReady();
      return;
    }
    state.pharmacyId = page.pharmacyId;
    try {
      const list = await Zelnar.get(path());
      state.person = (Array.isArray(list) ? list : []).find((r) => String(r.id) === id) || null;
    } catch (err) {
      showState((err && err.message) || "Could not load staff. Please refresh.", "ph-warning-circle");
      UI.markReady();
      return;
    }
    if (!state.person) {
      setHeading("Not found", "This staff member could not be found.");
      showState("This staff member could not be found.", "ph-user-circle-dashed");
      UI.markReady();
      return;
    }
    await Promise.all([loadSales(), loadAccess()]);
    draw();
    UI.markReady();
  }

  return { start: start };
})();
