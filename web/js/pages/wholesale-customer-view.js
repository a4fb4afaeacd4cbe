/* The wholesale customer profile: loading, the not-found card, the header with its menu, the
 * key figures and the tabs. The Overview tab is drawn by wholesale-customer-overview.js, the
 * forms (payment, previous balance, edit) by wholesale-customer-forms.js. */
window.WholesaleCustomerPage = (function () {
  "use strict";

  const W = window.ZelnarWholesale;
  const M = window.WholesaleCustomerModel;
  const P = window.WholesaleCustomerParts;
  const UI = window.ZelnarUI;
  const el = P.el;
  const icon = P.icon;
  const $ = (id) => document.getElementById(id);

  const state = {
    pharmacyId: null,
    user: null,
    req: null,
    head: null,
    customer: null,
    invoices: [],
    proformas: [],
    catalogue: [],
    notes: [],
    tab: "overview",
  };

  const today = () => W.todayOf();
  const money = (n) => W.fmtMoney(n);
  const dash = (v) => (v === null || v === undefined || String(v).trim() === "" ? "—" : String(v));

  const setHeading = P.setHeading;

  function toast(text, kind) {
    UI.toast(text, kind, kind === "error" ? 2800 : undefined);
  }

  // ---- not found and failures --------------------------------------------------------------

  function notFound() {
    setHeading("Customer not found", "");
    document.title = "Customer not found · Zelnar";
    const card = el("section", "card state wsc-notfound");
    card.id = "wsNotFound";
    card.appendChild(icon("ph-user-circle-dashed"));
    card.appendChild(el("strong", "", "Customer not found"));
    card.appendChild(el("span", "", "This customer is not among your wholesale customers."));
    const back = el("a", "btn btn-primary", "Back to wholesale customers");
    back.href = "wholesale.html?view=customers";
    card.appendChild(back);
    $("wsCust").replaceChildren(card);
  }

  function loadFailed(err) {
    const card = el("section", "card state");
    card.appendChild(icon("ph-warning-circle"));
    card.appendChild(el("span", "", (err && err.message) || "Could not load this customer. Please refresh."));
    $("wsCust").replaceChildren(card);
  }

  // ---- loading -----------------------------------------------------------------------------

  const mine = (rows) => rows.filter((r) => String(r.customerId) === String(state.customer.id));

  async function loadAll(id) {
    const [customers, invoices, proformas, catalogue] = await Promise.all([
      W.loadCustomers(), W.loadInvoices(), W.loadProformas(),
      W.loadInventorySummary().catch((err) => {
        console.warn("Could not load inventory catalog for item search:", err && err.message);
        return [];
      }),
    ]);
    state.customer = customers.find((c) => String(c.id) === String(id)) || null;
    if (!state.customer) return false;
    state.invoices = M.newestFirst(mine(invoices), "date");
    state.proformas = M.newestFirst(mine(proformas), "date");
    state.catalogue = catalogue;
    await loadNotes();
    return true;
  }

  async function loadNotes() {
    try {
      const detail = await W.loadCustomer(state.customer.id);
      state.notes = M.newestFirst((detail && detail.notes) || [], "created_at");
    } catch (err) {
      console.warn("Could not load customer notes:", err && err.message);
      state.notes = [];
    }
  }

  // Everything again from the backend (after a return or a void the ledger decides).
  async function reload() {
    try {
      if (!(await loadAll(state.customer.id))) { notFound(); return; }
      draw();
    } catch (err) {
      toast((err && err.message) || "Could not load this customer. Please refresh.", "error");
    }
  }

  // ---- drawing -------------------------------------------------------------------------------

  function draw() {
    const c = state.customer;
    setHeading(c.name, "Wholesale customer profile");
    document.title = c.name + " · Wholesale · Zelnar";
    $("wsCust").replaceChildren(header(), figures(), tabBar(), panel());
  }

  function avatar(c, size) {
    const box = el("span", "wsc-avatar" + (size ? " " + size : ""));
    box.style.background = W.avatarColour(c.id);
    const initials = el("span", "", W.initials(c.name));
    if (c.photo) {
      const img = el("img");
      img.alt = "";
      img.src = c.photo;
      img.addEventListener("error", () => box.replaceChildren(initials));
      box.appendChild(img);
    } else {
      box.appendChild(initials);
    }
    return box;
  }

  function fact(label, value, wide) {
    const item = el("div", "wsc-fact" + (wide ? " wide" : ""));
    item.appendChild(el("span", "muted", label));
    const v = el("strong", "", dash(value));
    v.title = dash(value);
    item.appendChild(v);
    return item;
  }

  function header() {
    const c = state.customer;
    const raw = c.raw;
    const box = el("section", "card wsc-head");
    box.id = "wsHead";
    box.appendChild(avatar(c, "large"));
    const info = el("div", "wsc-head-info");
    const line = el("div", "wsc-head-name");
    line.appendChild(el("h2", "", c.name));
    const active = c.status === "active";
    line.appendChild(el("span", "wsc-pill " + (active ? "ok" : "muted"), active ? "Active" : "Inactive"));
    info.appendChild(line);
    const facts = el("div", "wsc-facts");
    facts.append(
      fact("Segment", c.typeLabel),
      fact("Contact", raw.contact_name),
      fact("Phone", raw.phone),
      fact("Email", raw.email),
      fact("Location", raw.address),
      fact("Payment terms", "Net " + c.terms),
      fact("Customer since", M.customerSince(state.invoices, state.proformas)),
      fact("Last activity", M.lastActivity(state.invoices, state.proformas, today())));
    info.appendChild(facts);
    box.appendChild(info);

    const actions = el("div", "wsc-head-actions");
    const proforma = P.button("btn btn-ghost", "New proforma", "ph-file-text");
    proforma.id = "wsNewProforma";
    proforma.addEventListener("click", newProforma);
    const pay = P.button("btn btn-primary", "Record payment", "ph-money");
    pay.id = "wsRecordPayment";
    pay.addEventListener("click", () => WholesaleCustomerForms.recordPayment(null));
    const more = P.menuButton("Customer actions", () => [
      ["Edit customer", () => WholesaleCustomerForms.editCustomer()],
      ["Send message", sendMessage],
      ["Add previous balance", () => WholesaleCustomerForms.previousBalance()],
      [active ? "Mark inactive" : "Mark active", toggleStatus],
    ]);
    more.id = "wsHeadMenu";
    actions.append(proforma, pay, more);
    box.appendChild(actions);
    return box;
  }

  function figure(label, value, sub, tone) {
    const cell = el("div", "wsc-figure");
    cell.appendChild(el("span", "muted", label));
    cell.appendChild(el("strong", "", value));
    cell.appendChild(el("span", "wsc-figure-sub" + (tone ? " " + tone : ""), sub));
    return cell;
  }

  function figures() {
    const f = M.keyFigures(state.customer, state.invoices, state.proformas);
    const box = el("section", "card wsc-figures");
    box.id = "wsFigures";
    box.append(
      figure("Total invoiced", money(f.totalInvoiced), f.invoiceText),
      figure("Outstanding balance", money(f.outstanding), f.outstandingText, f.outstanding > 0 ? "bad" : "good"),
      figure("Total paid", money(f.totalPaid), f.paymentText),
      figure("Open proforma value", money(f.openProformaValue), f.proformaText));
    return box;
  }

  const TABS = [["overview", "Overview"], ["invoices", "Invoices"], ["proforma", "Proforma"], ["payments", "Payments"], ["details", "Details"]];

  function tabBar() {
    const counts = { invoices: state.invoices.length, proforma: state.proformas.length,
      payments: W.flattenPayments(state.invoices).length };
    const bar = el("div", "wsc-tabs");
    bar.setAttribute("role", "tablist");
    const buttons = TABS.map(([key, label]) => {
      const b = el("button", "wsc-tab");
      b.type = "button";
      b.id = "wsTab-" + key;
      b.dataset.tab = key;
      b.setAttribute("role", "tab");
      b.appendChild(el("span", "", label));
      if (key in counts) b.appendChild(el("span", "wsc-count", String(counts[key])));
      b.addEventListener("click", () => showTab(key));
      bar.appendChild(b);
      return b;
    });
    UI.markChosen(buttons, (b) => b.dataset.tab === state.tab, "aria-selected");
    UI.arrowGroup(bar, ".wsc-tab");
    UI.setGroupStop(buttons, buttons.find((b) => b.dataset.tab === state.tab));
    return bar;
  }

  function showTab(key) {
    state.tab = key;
    draw();
    const b = $("wsTab-" + key);
    if (b) b.focus();
  }

  function panel() {
    const box = el("section", "wsc-panel");
    box.id = "wsPanel";
    box.setAttribute("role", "tabpanel");
    ({ overview: (b) => WholesaleCustomerOverview.draw(b), invoices: invoicesTab, proforma: proformaTab,
      payments: paymentsTab, details: detailsTab })[state.tab](box);
    return box;
  }

  // ---- tables ------------------------------------------------------------------------------

  function table(headings, rows, empty) {
    const card = el("div", "card wsc-table-card");
    if (!rows.length) {
      card.appendChild(el("p", "state wsc-empty", empty));
      return card;
    }
    const t = el("table", "wsc-table");
    const head = el("tr");
    for (const h of headings) head.appendChild(el("th", "", h));
    t.appendChild(el("thead")).appendChild(head);
    const body = el("tbody");
    for (const cells of rows) {
      const tr = el("tr");
      for (const cell of cells) {
        const td = el("td");
        if (cell instanceof Node) td.appendChild(cell); else td.textContent = cell;
        tr.appendChild(td);
      }
      body.appendChild(tr);
    }
    t.appendChild(body);
    card.appendChild(t);
    return card;
  }

  function twoLines(top, bottom, tone) {
    const box = el("span", "wsc-two");
    box.appendChild(el("strong", tone || "", top));
    if (bottom) box.appendChild(el("span", "muted", bottom));
    return box;
  }

  function statusPill(status, label) {
    return el("span", "wsc-status " + status, label);
  }

  function invoicesTab(box) {
    const t = today();
    box.appendChild(table(["Invoice", "Due date", "Amount", "Balance", "Status", ""], state.invoices.map((inv) => {
      const status = W.displayStatus(inv, t);
      const late = status === "overdue" ? W.overdueDays(inv, t) + "d overdue" : "Net " + state.customer.terms;
      const balance = W.balanceOf(inv);
      const more = P.menuButton("Invoice actions", () => invoiceMenu(inv, status));
      const pill = el("span", "wsc-two");
      pill.appendChild(statusPill(status, W.invoiceStatusLabel(status)));
      if (W.returnState(inv)) pill.appendChild(el("span", "muted", W.returnState(inv)));
      return [twoLines(inv.number, M.longDate(inv.date)), twoLines(M.longDate(inv.dueDate), late, status === "overdue" ? "bad" : ""),
        money(inv.amount), el("span", balance > 0 ? "bad" : "good", money(balance)), pill, more];
    }), "No invoices yet for this customer"));
  }

  function invoiceMenu(inv, status) {
    const open = status !== "paid" && status !== "cancelled";
    return [
      ["View invoice", () => WholesaleCustomerForms.viewInvoice(inv)],
      open && ["Record payment", () => WholesaleCustomerForms.recordPayment(inv)],
      ["Download invoice", () => printInvoice(inv)],
      inv.stockReleased && status !== "cancelled" && ["Return items", () => WholesaleCustomerForms.returnItems(inv)],
      open && ["Send reminder", () =>
        toast("Reminder sent to " + state.customer.contact + " (demo only — not yet wired to SMS)")],
    ];
  }

  // The desk's document, billed to this customer; the letterhead is read once.
  async function printInvoice(inv) {
    if (!state.head) state.head = await W.loadLetterhead().catch(() => null);
    window.ZelnarWholesaleDocs.printInvoice(inv, state.customer, state.head, today());
  }

  function proformaTab(box) {
    const t = today();
    box.appendChild(table(["Proforma", "Valid until", "Amount", "Status", ""], state.proformas.map((pf) => {
      const status = pf.status;
      const expired = W.proformaExpired(pf, t);
      const more = P.menuButton("Proforma actions", () => [
        (status === "draft" || status === "sent") && ["Convert to invoice", () => convert(pf)],
        status === "draft" && ["Send to customer", () => toast("Marking a proforma “sent” is not yet supported by the backend — share it with the customer directly for now.")],
        status !== "converted" && ["Delete", () => deleteProforma(pf)],
      ]);
      return [twoLines(pf.number, M.longDate(pf.date)),
        twoLines(M.longDate(pf.validUntil), expired ? "Expired" : "Valid until", expired ? "bad" : ""),
        money(pf.amount), statusPill(status, W.proformaStatusLabel(status)), more];
    }), "No proforma invoices yet for this customer"));
  }

  function paymentsTab(box) {
    box.appendChild(table(["Payment", "Invoice", "Method", "Amount", "Recorded"], M.paymentsOf(state.invoices).map((p) => {
      const method = el("span", "wsc-method");
      const dot = el("i", "wsc-dot");
      dot.style.background = M.methodColour(p.method);
      method.append(dot, el("span", "", W.paymentMethodLabel(p.method)));
      return [twoLines(W.paymentReference(p), M.longDate(p.date)), p.invoiceNumber, method,
        el("strong", "good", money(p.amount)), W.recordedText(p, state.user)];
    }), "No payments recorded yet for this customer"));
  }

  function detailsTab(box) {
    const c = state.customer;
    const raw = c.raw;
    const card = el("div", "card wsc-details");
    card.id = "wsDetails";
    const list = el("dl", "wsc-detail-list");
    for (const [label, value] of [
      ["Contact person", raw.contact_name], ["Phone", raw.phone], ["Email", raw.email], ["Location", raw.address],
      ["Segment", c.typeLabel], ["Payment terms", "Net " + c.terms],
      ["Credit limit", c.creditLimit > 0 ? money(c.creditLimit) : "—"],
      ["Customer since", M.longDate(c.since)],
      ["Recent notes", M.recentNotes(state.notes)],
    ]) {
      const row = el("div");
      row.appendChild(el("dt", "muted", label));
      row.appendChild(el("dd", "", dash(value)));
      list.appendChild(row);
    }
    card.appendChild(list);
    box.appendChild(card);
  }

  // ---- actions -----------------------------------------------------------------------------

  function sendMessage() {
    const c = state.customer;
    const enc = (v) => encodeURIComponent(v || "");
    location.href = "messages.html?new=1&type=wholesale&refId=" + c.id + "&name=" + enc(c.contact) +
      "&business=" + enc(c.name) + "&phone=" + enc(c.phone) + "&email=" + enc(c.email) + "&location=" + enc(c.location);
  }

  async function toggleStatus() {
    const c = state.customer;
    const suspend = c.status === "active";
    try {
      await W.write("suspendCustomer", { id: c.id, suspended: suspend });
      c.status = suspend ? "inactive" : "active";
      c.raw.is_suspended = suspend;
      draw();
      toast(c.name + " marked " + (suspend ? "inactive" : "active"));
    } catch (err) {
      toast("Could not update customer status", "error");
    }
  }

  function newProforma() {
    const panels = window.ZelnarWholesalePanels;
    if (!panels || typeof panels.openProforma !== "function") {
      toast("The proforma form is not available on this page yet", "error");
      return;
    }
    panels.useCustomers([state.customer]);
    panels.useCatalogue(state.catalogue);
    panels.openProforma({
      customer: state.customer, hidePicker: true,
      onSaved: (kind, doc) => {
        if (kind !== "proforma" || !doc) return;
        const shaped = doc.customerId ? doc : W.proformaShape(doc);
        state.proformas = [shaped].concat(state.proformas.filter((p) => p.id !== shaped.id));
        draw();
      },
    });
  }

  async function convert(pf) {
    try {
      const made = await W.write("convertProforma", { id: pf.id });
      // Queued offline the answer is only a placeholder: the proforma says what it will become.
      const invoice = W.invoiceShape(Object.assign({ customer_id: state.customer.id, issued_at: new Date().toISOString(),
        amount: pf.amount, amount_paid: 0 }, made.answer));
      state.invoices = [invoice].concat(state.invoices);
      pf.status = "converted";
      pf.convertedInvoiceId = invoice.id;
      state.customer.outstanding += invoice.amount;
      draw();
      toast(pf.number + " converted to " + invoice.number);
    } catch (err) {
      toast((err && err.message) || "Could not convert this proforma", "error");
    }
  }

  async function deleteProforma(pf) {
    try {
      await W.write("deleteProforma", { id: pf.id });
      state.proformas = state.proformas.filter((p) => p.id !== pf.id);
      draw();
      toast((pf.number || "Proforma") + " deleted");
    } catch (err) {
      toast((err && err.message) || "Could not delete this proforma", "error");
    }
  }

  // ---- start -------------------------------------------------------------------------------

  async function start() {
    const id = new URLSearchParams(location.search).get("id");
    let page;
    try {
      page = await ZelnarFrame.boot({ permission: ["inventory_edit", "view_wholesale"] });
    } catch (err) {
      if (!Zelnar.isLoggedIn() || $("zelnar-no-access")) return;
      loadFailed(err);
      UI.markReady();
      return;
    }
    state.pharmacyId = page.pharmacyId;
    state.user = page.user;
    state.req = P.requests(page.pharmacyId);
    if (!id) {
      // Nothing to look up, so nothing is asked of the backend.
      notFound();
      UI.markReady();
      return;
    }
    try {
      if (!(await loadAll(id))) {
        notFound();
        UI.markReady();
        return;
      }
    } catch (err) {
      console.warn("Could not load this customer:", err);
      loadFailed(err);
      UI.markReady();
      return;
    }
    draw();
    UI.markReady();
    WholesaleCustomerOverview.loadExtras();
  }

  return { start: start, state: state, draw: draw, reload: reload, toast: toast, showTab: showTab, today: today };
})();
