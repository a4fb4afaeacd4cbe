/* The staff page's view: the list with its counts, filters and row menu, the invite form, the
 * detail slide-over with its access editor, the invitation history and the CSV export. */
window.StaffPage = (function () {
  "use strict";

  const M = window.StaffModel;
  const P = window.StaffParts;
  const UI = window.ZelnarUI;
  const el = P.el;
  const icon = P.icon;
  const $ = (id) => document.getElementById(id);
  const ERROR_MS = 2800;
  const SEARCH_PAUSE_MS = 300;
  const CHART = { width: 500, height: 90, margin: 6 };

  const state = {
    pharmacyId: null,
    staff: [],
    loaded: false,
    filters: { status: "all", role: "", search: "" },
    catalog: null,
    detailId: null,
  };

  const path = (rest) => P.staffPath(state.pharmacyId, rest);
  const byId = (id) => state.staff.find((r) => String(r.id) === String(id));
  const fail = (err, fallback) => P.errorToast(err, fallback, ERROR_MS);
  const button = P.button;

  // ---- list ------------------------------------------------------------------------------

  async function loadList() {
    try {
      const rows = await Zelnar.get(path());
      state.staff = Array.isArray(rows) ? rows : [];
      state.loaded = true;
      redrawAll();
    } catch (err) {
      console.warn("Could not load staff:", err);
      showTableState("Could not load staff. Please refresh.", "ph-warning-circle", true);
    }
  }

  function redrawAll() {
    drawCounts();
    drawRoleMenu();
    drawTable();
  }

  function drawCounts() {
    const c = M.counts(state.staff);
    $("count-total").textContent = c.total;
    $("count-active").textContent = c.active;
    $("count-suspended").textContent = c.suspended;
    $("count-invited").textContent = c.invited;
  }

  function drawRoleMenu() {
    const select = $("staff-role-filter");
    select.replaceChildren();
    for (const entry of M.roleMenu(state.staff)) {
      const option = el("option", "", entry.label + " (" + entry.countText + ")");
      option.value = entry.key;
      select.appendChild(option);
    }
    select.value = state.filters.role;
  }

  function showTableState(text, iconName, isError) {
    const row = el("tr", "staff-state-row");
    const cell = el("td", "state" + (isError ? " staff-error" : ""));
    cell.colSpan = 6;
    cell.appendChild(icon(iconName));
    cell.appendChild(el("span", "", text));
    row.appendChild(cell);
    $("staff-rows").replaceChildren(row);
    $("staff-match-count").textContent = "";
  }

  function drawTable() {
    if (!state.loaded) return;
    const rows = M.filterStaff(state.staff, state.filters);
    $("staff-match-count").textContent = rows.length ? "(" + rows.length + ")" : "";
    if (!rows.length) {
      showTableState("No staff match this view. Try a different filter or search term.", "ph-users-three");
      return;
    }
    $("staff-rows").replaceChildren(...rows.map(tableRow));
  }

  function tableRow(record) {
    const status = M.derivedStatus(record);
    const tr = el("tr", "staff-row" + (status === "suspended" ? " is-suspended" : "") + (record._pending_sync ? " is-pending" : ""));
    tr.dataset.id = record.id;
    const who = el("td");
    const person = el("div", "staff-who");
    who.appendChild(person);
    person.appendChild(P.avatar(record));
    const names = el("div", "staff-names");
    names.appendChild(el("strong", "", record.user_name || "—"));
    names.appendChild(el("span", "muted", record.user_phone || "—"));
    person.appendChild(names);
    const role = el("td");
    role.appendChild(P.roleTag(record.role));
    const pill = el("td");
    pill.appendChild(P.statusPill(record));
    const joined = el("td", "", Zelnar.fmtDate(record.joined_at));
    const seen = el("td", "muted", record.last_login ? Zelnar.timeAgo(record.last_login) : "Never");
    const actions = el("td", "staff-row-actions");
    const details = button("btn btn-ghost staff-see", "See Details");
    details.addEventListener("click", () => openDetail(record.id));
    const more = el("button", "icon-btn staff-menu-btn");
    more.type = "button";
    more.setAttribute("aria-label", "More actions for " + (record.user_name || "this person"));
    more.setAttribute("aria-haspopup", "menu");
    more.setAttribute("aria-expanded", "false");
    more.appendChild(icon("ph-dots-three-vertical"));
    more.addEventListener("click", (event) => { event.stopPropagation(); toggleRowMenu(more, record); });
    actions.append(details, more);
    tr.append(who, role, pill, joined, seen, actions);
    tr.addEventListener("click", (event) => {
      if (event.target.closest(".staff-row-actions")) return;
      openDetail(record.id);
    });
    return tr;
  }

  // ---- row menu --------------------------------------------------------------------------

  let openMenu = null;

  function closeRowMenu() {
    if (!openMenu) return;
    openMenu.menu.remove();
    openMenu.opener.setAttribute("aria-expanded", "false");
    openMenu = null;
  }

  function toggleRowMenu(opener, record) {
    const same = openMenu && openMenu.opener === opener;
    closeRowMenu();
    if (same) return;
    const suspended = M.derivedStatus(record) === "suspended";
    const menu = el("div", "staff-menu");
    menu.setAttribute("role", "menu");
    const items = [
      ["See details", "ph-user", () => openDetail(record.id)],
      ["Change role", "ph-shield-check", () => openDetail(record.id, "permissions")],
      [suspended ? "Reactivate account" : "Suspend account", suspended ? "ph-arrow-counter-clockwise" : "ph-prohibit",
        () => P.confirmSuspend(state.pharmacyId, record, afterChange, ERROR_MS)],
    ];
    for (const [label, iconName, act] of items) {
      const item = button("staff-menu-item", label, iconName);
      item.setAttribute("role", "menuitem");
      // The item leaves the page as the menu closes, so the row must not see this click.
      item.addEventListener("click", (event) => { event.stopPropagation(); closeRowMenu(); act(); });
      menu.appendChild(item);
    }
    opener.parentElement.appendChild(menu);
    opener.setAttribute("aria-expanded", "true");
    openMenu = { menu: menu, opener: opener };
    UI.arrowGroup(menu, ".staff-menu-item");
    menu.querySelector(".staff-menu-item").focus();
  }

  // A person changed (suspended, reactivated, role): the table, counts, role menu and the open
  // detail all show it.
  function afterChange() {
    redrawAll();
    if (state.detailId) openDetail(state.detailId);
  }

  // ---- invite ----------------------------------------------------------------------------

  const invite = { picked: null, role: "owner", timer: null, sending: false };

  function inviteNote() {
    if (!invite.picked) {
      return "Search for the person to invite by their phone number. They must already have an Zelnar account, and will need to accept the invite before they can sign in as staff — we'll also text them to let them know.";
    }
    return invite.picked.name + " will be invited as a " + M.roleInfo(invite.role).label +
      ". They'll get an in-app notification and a text message, and will need to accept before they can sign in as staff.";
  }

  function drawInviteState() {
    const send = $("invite-send");
    send.disabled = !invite.picked || invite.sending;
    send.querySelector("span").textContent = invite.picked ? "Send invite" : "Select someone to invite first";
    $("invite-note").textContent = inviteNote();
    $("invite-search-wrap").hidden = !!invite.picked;
    const card = $("invite-picked");
    card.hidden = !invite.picked;
    card.replaceChildren();
    if (invite.picked) {
      card.appendChild(P.avatar({ user_name: invite.picked.name, role: invite.role, user_profile_image_url: invite.picked.profile_image_url }));
      const names = el("div", "staff-names");
      names.appendChild(el("strong", "", invite.picked.name || "—"));
      names.appendChild(el("span", "muted", invite.picked.phone || "—"));
      card.appendChild(names);
      const clear = el("button", "icon-btn");
      clear.type = "button";
      clear.setAttribute("aria-label", "Choose someone else");
      clear.appendChild(icon("ph-x"));
      clear.addEventListener("click", () => {
        invite.picked = null;
        drawInviteState();
        $("invite-search").focus();
      });
      card.appendChild(clear);
    }
  }

  function openInvite() {
    invite.picked = null;
    invite.role = M.ROLES[0].key;
    invite.sending = false;
    invite.timer.cancel();
    $("invite-search").value = "";
    $("invite-results").hidden = true;
    $("invite-roles").replaceChildren(P.roleChoices(invite.role, (key) => { invite.role = key; drawInviteState(); }));
    drawInviteState();
    UI.openModal("invite-modal");
    $("invite-search").focus();
  }

  function onInviteTyping() {
    const text = $("invite-search").value.trim();
    if (text.length < 2) {
      invite.timer.cancel();
      $("invite-results").hidden = true;
      return;
    }
    invite.timer.schedule(async (isLatest) => {
      let found = [];
      try {
        const answer = await Zelnar.get(path("/search"), { q: text, limit: 8 });
        found = Array.isArray(answer) ? answer : [];
      } catch (err) {
        console.warn("Staff search failed:", err);
      }
      if (isLatest()) drawResults(found);
    });
  }

  function drawResults(found) {
    const list = $("invite-results");
    list.hidden = false;
    if (!found.length) {
      list.replaceChildren(el("li", "invite-none", "No Zelnar account matches that number"));
      return;
    }
    list.replaceChildren(...found.map((person) => {
      const li = el("li");
      const b = el("button", "invite-result");
      b.type = "button";
      b.appendChild(P.avatar({ user_name: person.name, role: invite.role, user_profile_image_url: person.profile_image_url }));
      const names = el("div", "staff-names");
      names.appendChild(el("strong", "", person.name || "—"));
      names.appendChild(el("span", "muted", person.phone || "—"));
      b.appendChild(names);
      if (person.already_staff) {
        b.disabled = true;
        b.classList.add("is-taken");
        b.appendChild(el("span", "invite-taken", "Already on your team"));
      } else {
        b.addEventListener("click", () => { invite.picked = person; drawInviteState(); $("invite-send").focus(); });
      }
      li.appendChild(b);
      return li;
    }));
  }

  async function sendInvite() {
    if (!invite.picked || invite.sending) return;
    const person = invite.picked;
    const role = invite.role;
    invite.sending = true;
    drawInviteState();
    try {
      await Zelnar.post(path(), { phone: person.phone, role: role }, {
        queueableOffline: true,
        entityKind: "staff",
        describe: "Staff invited · " + person.phone,
        optimisticResponse: () => ({
          id: "local-staff-" + Date.now(), phone: person.phone, role: role,
          is_active: false, status: "invited", _optimistic: true,
        }),
      });
      UI.closeModal("invite-modal");
      UI.toast("Invite sent to " + person.name);
      await loadList();
    } catch (err) {
      fail(err, "Could not send this invite");
    } finally {
      invite.sending = false;
      drawInviteState();
    }
  }

  // ---- detail slide-over -----------------------------------------------------------------

  function detailBody() {
    return $("staff-detail").querySelector(".dialog-body");
  }

  function breadcrumb(parts) {
    const title = $("staff-detail").querySelector(".dialog-title");
    title.replaceChildren();
    title.appendChild(el("span", "muted", "Staff / "));
    title.appendChild(document.createTextNode(parts));
  }

  async function loadCatalog() {
    if (!state.catalog) {
      const answer = await Zelnar.get(path("/permission-catalog"));
      state.catalog = Array.isArray(answer) ? answer : [];
    }
    return state.catalog;
  }

  async function openDetail(id, tab) {
    const record = byId(id);
    if (!record) return;
    state.detailId = id;
    breadcrumb(record.user_name || "—");
    const body = detailBody();
    const loading = el("div", "state");
    loading.appendChild(icon("ph-spinner"));
    loading.appendChild(el("span", "", "Loading…"));
    body.replaceChildren(loading);
    const modal = $("staff-detail");
    if (modal.hidden) UI.openModal(modal);
    let detail, catalog, access;
    try {
      [detail, catalog, access] = await Promise.all([
        Zelnar.get(path("/" + id)), loadCatalog(), Zelnar.get(path("/" + id + "/permissions")),
      ]);
    } catch (err) {
      if (state.detailId !== id) return;
      body.replaceChildren(el("p", "staff-error", "Could not load this profile: " + ((err && err.message) || "")));
      return;
    }
    if (state.detailId !== id) return;
    drawDetail(Object.assign({}, record, detail || {}), catalog, (access && access.effective) || []);
    if (tab === "permissions") $("detail-access").scrollIntoView({ block: "start" });
  }

  function drawDetail(person, catalog, effective) {
    const body = detailBody();
    body.replaceChildren(detailHead(person), salesSection(person), activitySection(person),
      accessSection(person, catalog, effective), accountSection(person));
  }

  function detailHead(person) {
    const head = el("section", "detail-head");
    head.appendChild(P.avatar(person, "large"));
    const info = el("div", "detail-info");
    const line = el("div", "detail-name-line");
    line.appendChild(el("h4", "detail-name", person.user_name || "—"));
    line.appendChild(P.statusPill(person));
    info.appendChild(line);
    const facts = el("div", "detail-facts");
    facts.appendChild(P.roleTag(person.role));
    facts.appendChild(el("span", "", person.user_phone || "—"));
    info.appendChild(facts);
    const meta = el("dl", "detail-meta");
    const pairs = [
      ["Employee ID", M.employeeId(person.id)],
      ["", person.last_login ? "Last seen " + Zelnar.timeAgo(person.last_login) : "Never signed in"],
      ["", "Joined " + Zelnar.fmtDate(person.joined_at)],
    ];
    for (const [term, value] of pairs) {
      const item = el("div");
      if (term) item.appendChild(el("dt", "", term));
      item.appendChild(el("dd", "", value));
      meta.appendChild(item);
    }
    info.appendChild(meta);
    head.appendChild(info);
    if (M.derivedStatus(person) === "suspended") {
      head.appendChild(P.suspendedStrip());
    } else {
      const edit = button("btn btn-ghost", "Edit Information", "ph-pencil-simple");
      edit.addEventListener("click", () => UI.toast("Only role is editable from here today — name and phone belong to their own Zelnar account"));
      const actions = el("div", "detail-head-actions");
      actions.appendChild(edit);
      head.appendChild(actions);
    }
    return head;
  }

  function section(title, id) {
    const box = el("section", "detail-section");
    if (id) box.id = id;
    box.appendChild(el("h4", "detail-section-title", title));
    return box;
  }

  function salesSection(person) {
    const box = section("Sales Overview");
    const days = Array.isArray(person.sales_by_day) ? person.sales_by_day : [];
    const chart = M.salesChart(days, CHART.width, CHART.height, CHART.margin);
    if (!chart) {
      box.appendChild(el("p", "muted detail-empty", "Not enough recent sales yet to chart a trend."));
    } else {
      box.appendChild(salesSvg(chart));
      const range = el("div", "detail-chart-range muted");
      range.appendChild(el("span", "", "Low " + Zelnar.fmtMoney(chart.lowest)));
      range.appendChild(el("span", "", "High " + Zelnar.fmtMoney(chart.highest)));
      box.appendChild(range);
    }
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    const figures = el("div", "detail-figures");
    figures.appendChild(P.figure("POS Sales Today", Zelnar.fmtMoney(M.salesSince(days, midnight))));
    figures.appendChild(P.figure("Transactions (30d)", String(M.transactionCount(days))));
    box.appendChild(figures);
    return box;
  }

  function salesSvg(chart) {
    const NS = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(NS, "svg");
    svg.setAttribute("viewBox", "0 0 " + CHART.width + " " + CHART.height);
    svg.setAttribute("class", "detail-chart");
    svg.setAttribute("role", "img");
    svg.setAttribute("aria-label", "Daily sales from " + Zelnar.fmtMoney(chart.lowest) + " to " + Zelnar.fmtMoney(chart.highest));
    const grad = document.createElementNS(NS, "linearGradient");
    grad.id = "staff-sales-fill";
    grad.setAttribute("x1", "0"); grad.setAttribute("y1", "0"); grad.setAttribute("x2", "0"); grad.setAttribute("y2", "1");
    for (const [offset, opacity] of [["0", "0.28"], ["1", "0"]]) {
      const stop = document.createElementNS(NS, "stop");
      stop.setAttribute("offset", offset);
      stop.setAttribute("stop-color", "#1f4842");
      stop.setAttribute("stop-opacity", opacity);
      grad.appendChild(stop);
    }
    const defs = document.createElementNS(NS, "defs");
    defs.appendChild(grad);
    const area = document.createElementNS(NS, "path");
    area.setAttribute("d", chart.area);
    area.setAttribute("fill", "url(#staff-sales-fill)");
    const line = document.createElementNS(NS, "path");
    line.setAttribute("d", chart.line);
    line.setAttribute("fill", "none");
    line.setAttribute("stroke", "#1f4842");
    line.setAttribute("stroke-width", "2");
    const dot = document.createElementNS(NS, "circle");
    dot.setAttribute("cx", chart.last.x);
    dot.setAttribute("cy", chart.last.y);
    dot.setAttribute("r", "4");
    dot.setAttribute("fill", "#1f4842");
    svg.append(defs, area, line, dot);
    return svg;
  }

  const ACTIVITY_ICONS = { pos_sale: "ph-shopping-cart", rx_review: "ph-prescription", payment_review: "ph-money" };

  function activitySection(person) {
    const box = section("");
    const entries = Array.isArray(person.recent_activity) ? person.recent_activity : [];
    const toggle = el("button", "detail-toggle");
    toggle.type = "button";
    toggle.setAttribute("aria-expanded", "false");
    toggle.appendChild(el("span", "", "Activity Log"));
    toggle.appendChild(el("span", "detail-count", String(entries.length)));
    toggle.appendChild(icon("ph-caret-down"));
    box.replaceChild(toggle, box.firstChild);
    const list = el("ul", "detail-activity");
    list.hidden = true;
    if (!entries.length) list.appendChild(el("li", "muted", "No activity recorded yet for this staff member."));
    for (const entry of entries) {
      const li = el("li");
      li.appendChild(icon(ACTIVITY_ICONS[entry.type] || "ph-clock"));
      li.appendChild(el("span", "", entry.message || ""));
      li.appendChild(el("time", "muted", Zelnar.timeAgo(entry.created_at)));
      list.appendChild(li);
    }
    toggle.addEventListener("click", () => {
      list.hidden = !list.hidden;
      toggle.setAttribute("aria-expanded", String(!list.hidden));
    });
    box.appendChild(list);
    return box;
  }

  function accessSection(person, catalog, effective) {
    const box = section("Roles & Permissions", "detail-access");
    let role = person.role;
    box.appendChild(P.roleChoices(role, (key) => { role = key; }));
    const switches = {};
    const list = el("ul", "detail-switches");
    for (const cap of catalog) {
      const li = el("li");
      const label = el("label", "detail-switch");
      const input = el("input");
      input.type = "checkbox";
      input.setAttribute("role", "switch");
      input.dataset.key = cap.key;
      input.checked = effective.includes(cap.key);
      switches[cap.key] = input;
      const text = el("span", "detail-switch-text");
      text.appendChild(el("strong", "", cap.label || cap.key));
      if (cap.description) text.appendChild(el("span", "muted", cap.description));
      label.append(text, input, el("span", "detail-switch-track"));
      li.appendChild(label);
      list.appendChild(li);
    }
    box.appendChild(list);
    const save = button("btn btn-primary", "Save changes", "ph-floppy-disk");
    save.id = "detail-save";
    save.addEventListener("click", async () => {
      save.disabled = true;
      try {
        if (role !== person.role) {
          const answer = await P.changeRole(state.pharmacyId, person, role);
          const row = byId(person.id);
          if (row) Object.assign(row, { role: role }, answer && typeof answer === "object" ? { role: answer.role || role } : {});
          redrawAll();
        }
        const wanted = {};
        for (const key of Object.keys(switches)) wanted[key] = switches[key].checked;
        const overrides = M.overridesDiff(effective, wanted);
        if (Object.keys(overrides).length) {
          await Zelnar.patch(path("/" + person.id + "/permissions"), { overrides: overrides }, {
            queueableOffline: true,
            entityKind: "staff_permissions",
            describe: "Staff permissions updated",
            optimisticResponse: () => ({ id: person.id, overrides: overrides, _optimistic: true }),
          });
        }
        UI.toast("Access settings saved");
        openDetail(person.id, "permissions");
      } catch (err) {
        fail(err, "Could not save changes");
        save.disabled = false;
      }
    });
    box.appendChild(save);
    return box;
  }

  function accountSection(person) {
    const box = section("Account Actions");
    const suspended = M.derivedStatus(person) === "suspended";
    const act = button("btn " + (suspended ? "btn-primary" : "btn-danger"),
      suspended ? "Reactivate account" : "Suspend account", suspended ? "ph-arrow-counter-clockwise" : "ph-prohibit");
    act.id = "detail-suspend";
    act.addEventListener("click", () => {
      const record = byId(person.id);
      if (record) P.confirmSuspend(state.pharmacyId, record, afterChange, ERROR_MS);
    });
    box.appendChild(act);
    box.appendChild(el("p", "muted detail-note", "There is no owner-triggered password reset: the person uses \"Forgot password\" on the sign-in screen."));
    box.appendChild(el("p", "muted detail-note", "Staff are only ever suspended, never removed, so their past sales and activity stay attributable."));
    return box;
  }

  // ---- invitation history ----------------------------------------------------------------

  function openHistory() {
    state.detailId = null;
    const title = $("staff-detail").querySelector(".dialog-title");
    title.replaceChildren(el("span", "muted", "Staff / "), document.createTextNode("Invitation history"));
    drawHistory();
    const modal = $("staff-detail");
    if (modal.hidden) UI.openModal(modal);
  }

  function drawHistory() {
    const rows = M.invitationHistory(state.staff, Zelnar.fmtDate);
    const body = detailBody();
    if (!rows.length) {
      body.replaceChildren(el("p", "state", "No invitations sent yet."));
      return;
    }
    const list = el("ul", "history-list");
    for (const row of rows) {
      const li = el("li", "history-item");
      li.appendChild(P.avatar(row.record));
      const text = el("div", "history-text");
      const top = el("div", "history-top");
      top.appendChild(el("strong", "", row.record.user_name || "—"));
      top.appendChild(el("span", "history-outcome history-" + row.outcome.toLowerCase(), row.outcome));
      text.appendChild(top);
      text.appendChild(el("span", "", row.line));
      text.appendChild(el("span", "muted", row.meta));
      li.appendChild(text);
      if (row.removable) {
        const remove = button("btn btn-ghost history-remove", "Remove from history", "ph-trash");
        remove.addEventListener("click", () => removeDeclined(row.record));
        li.appendChild(remove);
      }
      list.appendChild(li);
    }
    body.replaceChildren(list);
  }

  function removeDeclined(record) {
    const name = record.user_name || "This person";
    P.confirmDialog({
      title: "Remove from history",
      lines: ["Remove " + name + "'s declined invitation from the history? This cannot be undone."],
      goLabel: "Remove from history",
      danger: true,
    }, async () => {
      try {
        await Zelnar.delete(path("/" + record.id));
      } catch (err) {
        fail(err, "Could not remove this invitation");
        throw err;
      }
      state.staff = state.staff.filter((r) => r !== record);
      redrawAll();
      drawHistory();
      UI.toast(name + "'s declined invitation was removed");
    });
  }

  // ---- CSV -------------------------------------------------------------------------------

  function exportCsv() {
    const blob = new Blob([M.csvText(state.staff, Zelnar.fmtDate)], { type: "text/csv;charset=utf-8;" });
    const link = el("a");
    link.href = URL.createObjectURL(blob);
    link.download = "zelnar-staff.csv";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // ---- wiring ----------------------------------------------------------------------------

  function wire() {
    const tabs = Array.from(document.querySelectorAll(".staff-tab"));
    const markTabs = () => UI.markChosen(tabs, (t) => t.dataset.status === state.filters.status, "aria-pressed");
    for (const tab of tabs) {
      tab.addEventListener("click", () => { state.filters.status = tab.dataset.status; markTabs(); drawTable(); });
    }
    markTabs();
    $("staff-role-filter").addEventListener("change", (e) => { state.filters.role = e.target.value; drawTable(); });
    $("staff-search").addEventListener("input", (e) => { state.filters.search = e.target.value; drawTable(); });
    $("staff-add").addEventListener("click", openInvite);
    $("staff-history").addEventListener("click", openHistory);
    $("staff-export").addEventListener("click", exportCsv);
    $("invite-search").addEventListener("input", onInviteTyping);
    $("invite-send").addEventListener("click", sendInvite);
    $("staff-detail").addEventListener("modal-closed", () => { state.detailId = null; });
    document.addEventListener("click", (event) => {
      if (openMenu && !openMenu.menu.contains(event.target)) closeRowMenu();
    });
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && openMenu) { const o = openMenu.opener; closeRowMenu(); o.focus(); }
    });
  }

  function buildModals() {
    const detail = UI.createModal({ id: "staff-detail", className: "staff-drawer" });
    detail.modal.classList.add("drawer");
    const inv = UI.createModal({ id: "invite-modal", title: "Invite staff", className: "invite-dialog" });
    const searchWrap = el("div", "input-wrap invite-search-wrap");
    searchWrap.id = "invite-search-wrap";
    searchWrap.appendChild(icon("ph-magnifying-glass"));
    const search = el("input", "input");
    search.id = "invite-search";
    search.type = "search";
    search.autocomplete = "off";
    search.placeholder = "Phone number or name";
    search.setAttribute("aria-label", "Search accounts by phone number");
    searchWrap.appendChild(search);
    const results = el("ul", "invite-results");
    results.id = "invite-results";
    results.hidden = true;
    const picked = el("div", "invite-picked");
    picked.id = "invite-picked";
    picked.hidden = true;
    const roles = el("div");
    roles.id = "invite-roles";
    const note = el("p", "muted invite-note");
    note.id = "invite-note";
    const send = button("btn btn-primary btn-block", "Select someone to invite first", "ph-paper-plane-tilt");
    send.id = "invite-send";
    inv.body.append(searchWrap, results, picked, el("h4", "invite-label", "Role"), roles, note, send);
  }

  async function start() {
    let page;
    try {
      page = await ZelnarFrame.boot({ owner: true });
    } catch (err) {
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      showTableState((err && err.message) || "Could not load your pharmacy.", "ph-warning-circle", true);
      UI.markReady();
      return;
    }
    state.pharmacyId = page.pharmacyId;
    invite.timer = ZelnarSearchTimer.create(SEARCH_PAUSE_MS);
    buildModals();
    wire();
    await loadList();
    UI.markReady();
    const query = new URLSearchParams(location.search);
    const open = query.get("open");
    if (open && byId(open)) openDetail(open, query.get("tab"));
  }

  return { start: start };
})();
