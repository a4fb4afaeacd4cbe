/* The wholesale desk's view: loads customers, invoices and proformas, draws the key figures,
 * the date filter, the four tabs with their counts, search and row menus, and wires the
 * customer and proforma actions and the sibling panels (create invoice or proforma, drafts, add
 * customer). The invoice dialogs are in wholesale-desk-invoice.js. */
window.WholesaleDesk = (function () {
  "use strict";

  const W = window.ZelnarWholesale;
  const M = window.WholesaleDeskModel;
  const D = window.ZelnarWholesaleDocs;
  const P = window.WholesaleDeskParts;
  const I = window.WholesaleDeskInvoice;
  const UI = window.ZelnarUI;
  const el = P.el;
  const $ = (id) => document.getElementById(id);
  const TOAST_DELAY_MS = 350;

  const data = { customers: [], invoices: [], proformas: [], accountPayments: [] };
  const state = {
    tab: "customers",
    search: "",
    range: null,
    today: W.todayOf(),
    loaded: false,
    user: null,
    byCustomer: new Map(),
    letterhead: null,
    catalogue: null,
  };

  const customerOf = (id) => data.customers.find((c) => String(c.id) === String(id)) || null;
  const invoiceOf = (id) => data.invoices.find((v) => String(v.id) === String(id)) || null;
  const panels = () => window.ZelnarWholesalePanels || null;

  function letterhead() {
    if (!state.letterhead) {
      state.letterhead = W.loadLetterhead().catch((err) => {
        console.warn("Could not load the letterhead:", err);
        state.letterhead = null;
        return null;
      });
    }
    return state.letterhead;
  }

  // ---- load ----------------------------------------------------------------------------------
  async function load() {
    const [customers, invoices, proformas] = await Promise.all([W.loadCustomers(), W.loadInvoices(), W.loadProformas()]);
    data.customers = customers;
    data.invoices = invoices;
    data.proformas = proformas;
    data.accountPayments = [];
    state.loaded = true;
  }

  async function reload() {
    try {
      await load();
      const p = panels();
      if (p && typeof p.useCustomers === "function") p.useCustomers(data.customers);
    } catch (err) {
      P.fail(err, "Could not load wholesale data. Please refresh.");
    }
    redraw();
  }

  // ---- figures ---------------------------------------------------------------------------
  function drawFigures() {
    const f = W.keyFigures(data.customers, data.invoices, state.today);
    $("fig-outstanding").textContent = W.fmtMoney(f.outstanding);
    $("fig-outstanding-note").textContent = f.outstandingNote;
    $("fig-month").textContent = W.fmtMoney(f.monthInvoiced);
    $("fig-month-note").textContent = f.monthNote;
    $("fig-customers").textContent = String(f.activeCustomers);
    $("fig-customers-note").textContent = f.customersNote;
    $("fig-overdue").textContent = W.fmtMoney(f.overdue);
    $("fig-overdue-note").textContent = f.overdueNote;
    const flag = $("fig-overdue-flag");
    flag.hidden = f.overdueCount <= 0;
    flag.textContent = String(f.overdueCount);
    flag.title = f.overdueNote;
  }

  // ---- tabs --------------------------------------------------------------------------------
  function buildTabs() {
    const box = $("ws-tabs");
    for (const t of M.TABS) {
      const b = el("button", "ws-tab");
      b.type = "button";
      b.setAttribute("role", "tab");
      b.dataset.tab = t.key;
      b.id = "ws-tab-" + t.key;
      b.append(el("span", "", t.label), el("span", "ws-count", ""));
      b.addEventListener("click", () => showTab(t.key));
      box.appendChild(b);
    }
    UI.arrowGroup(box, ".ws-tab");
  }

  function showTab(key) {
    if (key !== state.tab) {
      state.tab = key;
      state.search = "";
      $("ws-search").value = "";
    }
    redraw();
  }

  function drawTabs() {
    const counts = M.tabCounts(state.tab, data, state.range, state.search, state.today);
    for (const b of document.querySelectorAll(".ws-tab")) {
      const on = b.dataset.tab === state.tab;
      b.classList.toggle("active", on);
      b.setAttribute("aria-selected", String(on));
      b.tabIndex = on ? 0 : -1;
      b.querySelector(".ws-count").textContent = String(counts[b.dataset.tab]);
    }
    const tab = M.TABS.find((t) => t.key === state.tab);
    $("ws-search").placeholder = tab.placeholder;
    $("ws-primary-label").textContent = state.tab === "proforma" ? "New proforma" : "Create invoice";
  }

  // ---- table ---------------------------------------------------------------------------------
  const HEADS = {
    customers: ["Customer", "Segment", "Orders", "Total spent", "Outstanding", "Status"],
    invoices: ["Invoice", "Customer", "Due date", "Amount", "Balance", "Status"],
    proforma: ["Proforma", "Customer", "Valid until", "Amount", "Status"],
    payments: ["Payment", "Customer", "Invoice", "Method", "Amount", "Recorded"],
  };
  const NUMERIC = new Set(["Orders", "Total spent", "Outstanding", "Amount", "Balance"]);

  function drawHead() {
    const tr = el("tr");
    for (const h of HEADS[state.tab]) {
      const th = el("th", NUMERIC.has(h) ? "num" : "", h);
      th.scope = "col";
      tr.appendChild(th);
    }
    const actions = el("th");
    actions.appendChild(el("span", "sr-only", "Actions"));
    tr.appendChild(actions);
    $("ws-head").replaceChildren(tr);
  }

  function stateRow(text, iconName, isError) {
    const tr = el("tr", "ws-state-row");
    const td = el("td", "state" + (isError ? " ws-error" : ""));
    td.colSpan = HEADS[state.tab].length + 1;
    td.append(UI.icon(iconName), el("span", "", text));
    tr.appendChild(td);
    return tr;
  }

  function indexByCustomer() {
    const map = new Map();
    for (const inv of data.invoices) {
      const key = String(inv.customerId);
      const f = map.get(key) || { orders: 0, spent: 0, balance: 0 };
      f.orders += 1;
      f.spent += inv.paid;
      f.balance += W.balanceOf(inv);
      map.set(key, f);
    }
    state.byCustomer = map;
  }

  // The first rows are drawn at once, the rest in the tasks that follow, a chunk at a time: a
  // large pharmacy's invoices tab holds thousands of rows, and building and laying them all out
  // before the first paint kept the desk blank. A newer draw stops an unfinished one.
  const FIRST_ROWS = 60;
  const MORE_ROWS = 300;
  let drawing = 0;

  function drawRows() {
    drawHead();
    const rows = M.tabRows(state.tab, data, state.range, state.search, state.today);
    const body = $("ws-rows");
    const draw = ++drawing;
    if (!rows.length) {
      body.replaceChildren(stateRow(M.emptyText(state.tab, state.search, state.range), "ph-tray"));
      return;
    }
    const make = { customers: customerRow, invoices: invoiceRow, proforma: proformaRow, payments: paymentRow }[state.tab];
    const drawFrom = (from) => {
      if (draw !== drawing) return;
      const to = Math.min(rows.length, from + (from ? MORE_ROWS : FIRST_ROWS));
      const frag = document.createDocumentFragment();
      for (let i = from; i < to; i++) frag.appendChild(make(rows[i]));
      if (from) body.appendChild(frag); else body.replaceChildren(frag);
      if (to < rows.length) setTimeout(() => drawFrom(to), 0);
    };
    drawFrom(0);
  }

  function cell(className, main, sub, subClass) {
    const td = el("td", className || "");
    td.appendChild(el("div", "ws-main", main));
    if (sub) td.appendChild(el("div", "ws-sub " + (subClass || "muted"), sub));
    return td;
  }

  function moneyCell(value, tone) {
    return el("td", "num " + (tone || ""), W.fmtMoney(value));
  }

  function menuCell(label, entries, act) {
    const td = el("td", "ws-actions");
    const more = P.menuButton(label);
    more.addEventListener("click", (event) => {
      event.stopPropagation();
      P.toggleMenu(more, entries(), act);
    });
    td.appendChild(more);
    return td;
  }

  function customerName(id, fallback) {
    const c = customerOf(id);
    return c ? c.name : fallback || "Unknown customer";
  }

  function customerRow(c) {
    const tr = el("tr", "ws-row ws-link-row" + (c.pending ? " is-pending" : ""));
    tr.dataset.id = c.id;
    const who = el("td");
    const box = el("div", "ws-who");
    const names = el("div", "ws-names");
    names.append(el("strong", "", c.name), el("span", "muted", c.contact + " · " + c.location));
    box.append(P.avatar(c), names);
    who.appendChild(box);
    const f = state.byCustomer.get(String(c.id)) || { orders: 0, spent: 0, balance: 0 };
    const outstanding = c.outstanding;
    tr.append(who,
      cell("", c.typeLabel, c.terms != null ? "Terms: Net " + c.terms : ""),
      el("td", "num", String(f.orders)),
      moneyCell(f.spent),
      moneyCell(outstanding, outstanding > 0 ? "ws-red" : ""));
    const status = el("td");
    status.appendChild(P.pill(c.status === "inactive" ? "Inactive" : "Active", c.status));
    tr.appendChild(status);
    tr.appendChild(menuCell("Actions for " + c.name, () => M.customerMenu(c), (key) => customerAction(key, c)));
    tr.addEventListener("click", () => { location.href = "wholesale-customer.html?id=" + encodeURIComponent(c.id); });
    return tr;
  }

  function invoiceRow(inv) {
    const tr = el("tr", "ws-row" + (inv.unsynced ? " is-pending" : ""));
    tr.dataset.id = inv.id;
    const customer = customerOf(inv.customerId);
    const due = M.dueNote(inv, customer, state.today);
    const balance = W.balanceOf(inv);
    const status = W.displayStatus(inv, state.today);
    tr.append(
      cell("ws-number", inv.number, W.fmtDate(inv.date)),
      el("td", "", customerName(inv.customerId, inv.customerName)),
      cell("", W.fmtDate(inv.dueDate), due.text, due.overdue ? "ws-red" : "muted"),
      moneyCell(inv.amount),
      moneyCell(balance, balance > 0 ? "ws-red" : "ws-green"));
    const st = el("td", "ws-status");
    st.appendChild(P.pill(W.invoiceStatusLabel(status), status));
    const returned = W.returnState(inv);
    if (returned) st.appendChild(P.pill(returned, "returned"));
    if (inv.unsynced) st.appendChild(P.pill("Pending sync", "pending"));
    tr.appendChild(st);
    tr.appendChild(menuCell("Actions for " + inv.number, () => M.invoiceMenu(inv, state.today), (key) => invoiceAction(key, inv)));
    return tr;
  }

  function proformaRow(p) {
    const tr = el("tr", "ws-row" + (p.pending ? " is-pending" : ""));
    tr.dataset.id = p.id;
    const expired = W.proformaExpired(p, state.today);
    const converted = p.convertedInvoiceId ? invoiceOf(p.convertedInvoiceId) : null;
    tr.append(
      cell("ws-number", p.number, W.fmtDate(p.date)),
      el("td", "", customerName(p.customerId, p.customerName)),
      cell("", W.fmtDate(p.validUntil), M.validNote(p, state.today), expired ? "ws-red" : "muted"),
      moneyCell(p.amount));
    const st = el("td", "ws-status");
    st.appendChild(P.pill(W.proformaStatusLabel(p.status), "pf-" + p.status));
    if (p.convertedInvoiceId) st.appendChild(el("span", "ws-sub muted", "→ " + (converted ? converted.number : W.PENDING_NUMBER)));
    tr.appendChild(st);
    tr.appendChild(menuCell("Actions for " + p.number, () => M.proformaMenu(p), (key) => proformaAction(key, p)));
    return tr;
  }

  function paymentRow(pay) {
    const tr = el("tr", "ws-row" + (pay.pending ? " is-pending" : ""));
    const inv = pay.invoiceId != null ? invoiceOf(pay.invoiceId) : null;
    const method = el("td");
    const dot = el("span", "ws-dot");
    dot.style.background = W.methodColour(pay.method);
    method.append(dot, el("span", "", W.paymentMethodLabel(pay.method)));
    tr.append(
      cell("ws-number", W.paymentReference(pay), W.fmtDate(pay.date)),
      el("td", "", customerName(pay.customerId)),
      el("td", "", pay.invoiceNumber),
      method,
      moneyCell(pay.amount, "ws-green"),
      el("td", "muted", W.recordedText(pay, state.user)));
    tr.appendChild(menuCell("Actions for " + W.paymentReference(pay), () => M.paymentMenu(inv), (key) => paymentAction(key, inv)));
    return tr;
  }

  function redraw() {
    if (!state.loaded) return;
    indexByCustomer();
    drawFigures();
    drawTabs();
    drawRows();
  }

  // ---- actions -------------------------------------------------------------------------------
  function customerAction(key, c) {
    if (key === "profile") location.href = "wholesale-customer.html?id=" + encodeURIComponent(c.id);
    else if (key === "invoice") openInvoicePanel(c);
    else if (key === "payment") I.openPayment({ customerId: c.id });
    else if (key === "message") location.href = M.messageLink(c);
    else if (key === "status") toggleStatus(c);
  }

  async function toggleStatus(c) {
    const suspend = c.status === "active";
    try {
      await W.write("suspendCustomer", { id: c.id, suspended: suspend });
      c.status = suspend ? "inactive" : "active";
      redraw();
      P.toast(c.name + " marked " + c.status);
    } catch (err) {
      P.fail(err, "Could not update customer status");
    }
  }

  function invoiceAction(key, inv) {
    if (key === "view") I.openView(inv);
    else if (key === "payment") I.openPayment({ customerId: inv.customerId, invoiceId: inv.id });
    else if (key === "download" || key === "print") I.printInvoice(inv);
    else if (key === "receipt") I.printReceipt(inv);
    else if (key === "void") I.voidInvoice(inv);
    else if (key === "return") I.openReturn(inv);
    else if (key === "reminder") P.toast(M.reminderText(customerOf(inv.customerId), inv));
  }

  function paymentAction(key, inv) {
    if (inv) invoiceAction(key, inv);
  }

  function proformaAction(key, p) {
    if (key === "convert") convertProforma(p);
    else if (key === "send") P.toast(M.SEND_PROFORMA_NOTICE);
    else if (key === "edit") editProforma(p);
    else if (key === "print") printProforma(p);
    else if (key === "delete") deleteProforma(p);
  }

  async function printProforma(p) {
    const head = await letterhead();
    D.printProforma(p, customerOf(p.customerId), head, state.today);
  }

  async function convertProforma(p) {
    if (p.convertedInvoiceId) return;
    try {
      const res = await W.write("convertProforma", { id: p.id });
      const answer = res.answer || {};
      // A queued conversion answers only the new invoice's id: the proforma gives the rest.
      const raw = res.queued ? Object.assign({
        customer_id: p.customerId, issued_at: new Date().toISOString(), due_at: null, amount: p.amount,
        amount_paid: 0, items: p.items.map((it) => ({ id: it.id, medicine_name: it.name, quantity: it.quantity,
          unit_price: it.price, quantity_returned: 0 })), payments: [], returns: [], _pending: true,
      }, answer) : answer;
      const inv = W.invoiceShape(raw);
      data.invoices.unshift(inv);
      p.status = "converted";
      p.convertedInvoiceId = inv.id;
      const c = customerOf(p.customerId);
      if (c) c.outstanding += inv.amount;
      redraw();
      P.toast(p.number + " converted to " + inv.number);
    } catch (err) {
      P.fail(err, "Could not convert this proforma");
    }
  }

  async function deleteProforma(p) {
    try {
      await W.write("deleteProforma", { id: p.id });
      data.proformas = data.proformas.filter((x) => x !== p);
      redraw();
      P.toast((p.number && p.number !== W.PENDING_NUMBER ? p.number : "Proforma") + " deleted");
    } catch (err) {
      P.fail(err, "Could not delete this proforma");
    }
  }

  // ---- sibling panels ------------------------------------------------------------------------
  // A panel hands back what it saved: the backend's answer (or the queue's optimistic one).
  function onSaved(kind, doc) {
    if (!doc) return;
    if (kind === "invoice") upsert(data.invoices, W.invoiceShape(doc));
    else if (kind === "proforma") upsert(data.proformas, W.proformaShape(doc));
    refreshDrafts();
    redraw();
  }

  function upsert(rows, shaped) {
    const at = rows.findIndex((r) => String(r.id) === String(shaped.id));
    if (at >= 0) rows[at] = shaped; else rows.unshift(shaped);
  }

  function openInvoicePanel(customer) {
    const p = panels();
    if (p && typeof p.openInvoice === "function") p.openInvoice({ customer: customer || null, onSaved: onSaved });
    else UI.toast("The invoice form is not available on this computer yet", "error", 2800);
  }

  function openProformaPanel() {
    const p = panels();
    if (p && typeof p.openProforma === "function") p.openProforma({ customer: null, onSaved: onSaved });
    else UI.toast("The proforma form is not available on this computer yet", "error", 2800);
  }

  function editProforma(proforma) {
    const p = panels();
    if (p && typeof p.editProforma === "function") p.editProforma(proforma, { onSaved: onSaved });
  }

  function openAddCustomer() {
    const panel = window.ZelnarWholesaleCustomerPanel;
    if (!panel || typeof panel.open !== "function") {
      UI.toast("The add-customer form is not available on this computer yet", "error", 2800);
      return;
    }
    panel.open({
      onCreated: (customer) => {
        if (!customer) return;
        upsert(data.customers, customer.raw ? customer : W.customerShape(customer));
        redraw();
      },
    });
  }

  // The Drafts button shows only while invoice drafts exist; the panels own the drafts and
  // their dialog, and tell the desk whenever they read the count again.
  function showDraftCount(n) {
    const count = Number(n) || 0;
    $("ws-drafts").hidden = count <= 0;
    $("ws-drafts-count").textContent = String(count);
  }

  async function refreshDrafts() {
    const p = panels();
    if (!p || typeof p.draftsCount !== "function") return;
    try {
      showDraftCount(await p.draftsCount());
    } catch (err) {
      showDraftCount(0);
    }
  }

  function openDrafts() {
    const p = panels();
    if (p && typeof p.openDrafts === "function") p.openDrafts({ onSaved: onSaved });
  }

  // ---- address ---------------------------------------------------------------------------
  function readAddress() {
    const params = new URLSearchParams(location.search);
    state.tab = M.tabFromAddress(params.get("view"));
    const message = params.get("toast");
    if (message) {
      setTimeout(() => {
        P.toast(message);
        const keep = params.get("view") ? "?view=" + encodeURIComponent(params.get("view")) : "";
        history.replaceState(null, "", location.pathname + keep);
      }, TOAST_DELAY_MS);
    }
  }

  // ---- start ---------------------------------------------------------------------------------
  function wire() {
    buildTabs();
    const filter = window.WholesaleDeskFilter.create({
      today: state.today,
      onChange: (range) => { state.range = range; redraw(); },
    });
    state.range = filter.range();
    $("ws-range-slot").appendChild(filter.el);
    $("ws-search").addEventListener("input", (event) => {
      state.search = event.target.value;
      drawTabs();
      drawRows();
    });
    $("ws-primary").addEventListener("click", () => {
      if (state.tab === "proforma") openProformaPanel(); else openInvoicePanel(null);
    });
    $("ws-add-customer").addEventListener("click", openAddCustomer);
    $("ws-drafts").addEventListener("click", openDrafts);
    I.init({
      data: data, today: state.today, user: () => state.user, redraw: redraw, reload: reload,
      showTab: showTab, customerOf: customerOf, letterhead: letterhead,
    });
  }

  async function start() {
    let page;
    try {
      page = await ZelnarFrame.boot({ permission: ["inventory_edit", "view_wholesale"] });
    } catch (err) {
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      $("ws-rows").replaceChildren(stateRow((err && err.message) || "Could not load your pharmacy.", "ph-warning-circle", true));
      UI.markReady();
      return;
    }
    state.user = page.user;
    readAddress();
    wire();
    try {
      await load();
      redraw();
    } catch (err) {
      console.warn("Could not load wholesale data:", err);
      drawHead();
      $("ws-rows").replaceChildren(stateRow((err && err.message) || "Could not load wholesale data. Please refresh.", "ph-warning-circle", true));
      for (const id of ["fig-outstanding", "fig-month", "fig-customers", "fig-overdue"]) $(id).textContent = "—";
    }
    UI.markReady();
    // The item catalogue feeds the panels' item search. It is the page's largest read (every
    // medicine with its packs), so it starts once the lists are drawn instead of sharing the
    // first moments with them; nobody searches items before the desk is on the screen.
    state.catalogue = W.loadInventorySummary().catch((err) => {
      console.warn("Could not load inventory catalog for item search:", err);
      return [];
    });
    shareWithPanels();
    refreshDrafts();
  }

  // The panels pick customers and items from what the desk has already read.
  function shareWithPanels() {
    if (document.readyState === "loading") {
      // The panels' scripts are deferred: they run once the document is parsed.
      document.addEventListener("DOMContentLoaded", () => { shareWithPanels(); refreshDrafts(); }, { once: true });
      return;
    }
    const p = panels();
    if (!p) return;
    if (typeof p.useCustomers === "function") p.useCustomers(data.customers);
    if (typeof p.watchDrafts === "function") p.watchDrafts(showDraftCount);
    if (typeof p.useCatalogue === "function") state.catalogue.then((rows) => p.useCatalogue(rows));
  }

  return {
    start: start,
    // For the sibling panels: what the desk holds and how to tell it about a change.
    data: data,
    catalogue: () => state.catalogue || Promise.resolve([]),
    onSaved: onSaved,
    refreshDrafts: refreshDrafts,
    customerOf: customerOf,
  };
})();
