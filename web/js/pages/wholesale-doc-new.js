/* The stand-alone "new invoice" and "new proforma" pages: a simpler form than the desk's
 * panels (items typed by name, no discount, no notes, no drafts, no line merging) that
 * creates the document and returns to the desk's tab with a toast. One view for both pages;
 * the page says which document it makes.
 * Needs the wholesale data layer, the forms' model and the shared form pieces. */
window.WholesaleDocNewPage = (function () {
  "use strict";

  const W = window.ZelnarWholesale;
  const M = window.ZelnarWholesalePanelsModel;
  const P = window.ZelnarWholesalePanelParts;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const $ = (id) => document.getElementById(id);
  const ERROR_MS = 2800;
  const TOAST_DELAY_MS = 300;
  const RETURN_KEY = "ws_return_to";

  const KINDS = {
    invoice: {
      page: "wholesale-invoice-new.html", view: "invoices", details: "Invoice details",
      issuedLabel: "Invoice date", dateLabel: "Due date", dateKey: "dueDate", kicker: "Invoice",
      numberLabel: "Invoice No.", failure: "Could not create this invoice", button: "Create invoice",
    },
    proforma: {
      page: "wholesale-proforma-new.html", view: "proforma", details: "Proforma details",
      issuedLabel: "Proforma date", dateLabel: "Valid until", dateKey: "validUntil", kicker: "Proforma",
      numberLabel: "Proforma No.", failure: "Could not save this proforma", button: "Create proforma",
    },
  };

  const state = { kind: null, customers: [], picker: null, lines: null, issued: null, until: null };
  const kindRules = () => KINDS[state.kind];

  function form() {
    const f = { customer: state.picker.customer(), lines: state.lines.lines() };
    f[kindRules().dateKey] = state.until.value();
    return f;
  }

  // ---- drawing ---------------------------------------------------------------------------

  function draw() {
    const f = form();
    const items = M.countingItems(f.lines);
    const total = W.grossOf(items);
    $("doc-grand-total").textContent = window.Zelnar.fmtMoney(total);
    $("preview-customer").textContent = f.customer ? f.customer.name : "No customer selected";
    $("preview-date").textContent = kindRules().dateLabel + " " + W.fmtDate(f[kindRules().dateKey] || null);
    $("preview-total").textContent = window.Zelnar.fmtMoney(total);
    P.previewLines($("preview-lines"), items);
  }

  function onCustomer(customer) {
    if (!customer) { draw(); return; }
    if (state.kind === "invoice") {
      const due = M.dueFromTerms(state.issued.value(), customer.terms);
      if (due) state.until.setValue(due);
    } else if (!state.until.value()) {
      // A proforma is a quote: its validity does not follow the customer's terms.
      state.until.setValue(M.defaultValidUntil(W.todayOf()));
    }
    draw();
  }

  function onIssuedDate() {
    const customer = state.picker.customer();
    if (state.kind === "invoice" && customer) {
      const due = M.dueFromTerms(state.issued.value(), customer.terms);
      if (due) state.until.setValue(due);
    }
    draw();
  }

  function addNewCustomer() {
    sessionStorage.setItem(RETURN_KEY, kindRules().page);
    location.href = "wholesale-customer-new.html?return=" + state.kind;
  }

  // ---- markup ----------------------------------------------------------------------------

  function withId(node, id) {
    node.id = id;
    return node;
  }

  function section(title, ...children) {
    const box = el("section", "wsp-section");
    box.append(el("h3", "", title), ...children);
    return box;
  }

  function field(label, slotId) {
    const box = el("div", "field");
    box.append(el("span", "field-label", label), withId(el("div", ""), slotId));
    return box;
  }

  // The form beside its preview; the two pages differ only in their texts.
  function drawMarkup() {
    const k = kindRules();
    const back = el("a", "btn btn-ghost wsd-back");
    back.href = "wholesale.html?view=" + k.view;
    back.append(UI.icon("ph-arrow-left"), document.createTextNode("Back to wholesale"));

    const dates = el("div", "wsp-dates");
    dates.append(field(k.issuedLabel, "issued-slot"), field(k.dateLabel, "until-slot"));
    const head = el("div", "wsp-line-head");
    head.setAttribute("aria-hidden", "true");
    for (const label of ["Item", "Qty", "Price", "Total", ""]) head.appendChild(el("span", "", label));
    const foot = el("div", "wsd-lines-foot");
    const add = withId(P.button("btn btn-ghost", "Add line item", "ph-plus"), "add-line");
    const grand = el("span", "wsd-grand", "Grand total");
    grand.appendChild(withId(el("strong", "", "TZS 0"), "doc-grand-total"));
    foot.append(add, grand);
    const form = el("div", "wsp-form");
    form.append(section("Customer", withId(el("div", ""), "customer-slot")),
      section(k.details, dates),
      section("Line items", head, withId(el("div", "wsp-lines"), "doc-lines"), foot));

    const preview = el("div", "card wsp-preview");
    const number = el("span", "muted", k.numberLabel + " ");
    number.appendChild(el("strong", "", "Auto-generated on save"));
    const totals = el("dl", "wsp-preview-totals");
    const grandRow = el("div", "grand");
    grandRow.append(el("dt", "", "Total"), withId(el("dd", "", "TZS 0"), "preview-total"));
    totals.appendChild(grandRow);
    preview.append(el("span", "wsp-preview-kicker", k.kicker), number,
      withId(el("strong", "wsp-preview-customer", "No customer selected"), "preview-customer"),
      withId(el("span", "muted"), "preview-date"), withId(el("div", "wsp-preview-lines"), "preview-lines"), totals);
    const submit = withId(P.button("btn btn-primary btn-lg btn-block", k.button, "ph-check-circle"), "submit-btn");
    const side = el("aside", "wsp-side");
    side.append(preview, submit);

    const grid = el("div", "wsd-grid");
    grid.append(form, side);
    $("wsd-page").replaceChildren(back, grid);
  }

  function build() {
    drawMarkup();
    const today = W.todayOf();
    state.picker = P.customerPicker({
      placeholder: "Search customers by name or location\u2026",
      customers: () => state.customers,
      onChange: onCustomer,
      addNew: { label: "Add a new wholesale customer", onChoose: addNewCustomer },
    });
    $("customer-slot").appendChild(state.picker.el);
    state.issued = window.ZelnarDatePicker.create({ value: today, label: kindRules().issuedLabel, onChange: onIssuedDate });
    $("issued-slot").appendChild(state.issued.el);
    const until = state.kind === "invoice" ? M.defaultDueDate(today) : M.defaultValidUntil(today);
    state.until = window.ZelnarDatePicker.create({ value: until, label: kindRules().dateLabel, onChange: draw });
    $("until-slot").appendChild(state.until.el);
    state.lines = P.lineEditor({ container: $("doc-lines"), typed: true, catalogue: () => [], onChange: draw });
    $("add-line").addEventListener("click", () => state.lines.add());
    $("submit-btn").addEventListener("click", submit);
    // A page restored from the back-forward cache must not look mid-save.
    window.addEventListener("pageshow", () => window.Zelnar.setButtonLoading($("submit-btn"), false));
  }

  // ---- submit ----------------------------------------------------------------------------

  async function send(payload) {
    if (state.kind === "proforma") return W.write("createProforma", { body: payload });
    const queueing = M.standaloneInvoiceQueueing(payload, Date.now());
    let queued = false;
    const answer = await window.Zelnar.post(await W.path("/wholesale/invoices"), payload, {
      queueableOffline: true, entityKind: "wholesale_invoice", describe: queueing.describe,
      optimisticResponse: () => { queued = true; return queueing.optimistic; },
    });
    return { answer: answer, queued: queued };
  }

  async function submit() {
    const f = form();
    await P.submitForm({
      form: f, button: $("submit-btn"), failure: kindRules().failure,
      refused: () => { if (!f.customer) state.picker.markInvalid(); },
      send: async () => {
        const payload = { customer_id: f.customer.id, items: M.countingItems(f.lines) };
        if (state.kind === "invoice") payload.due_at = f.dueDate || M.defaultDueDate(W.todayOf());
        else payload.valid_until = f.validUntil || M.defaultValidUntil(W.todayOf());
        const { answer } = await send(payload);
        location.href = M.returnAddress(state.kind, answer, f.customer.name);
      },
    });
  }

  // ---- start -----------------------------------------------------------------------------

  async function loadCustomers() {
    try {
      state.customers = await W.loadCustomers();
    } catch (err) {
      console.warn("Could not load customers:", err);
      UI.toast("Could not load customers", "error", ERROR_MS);
    }
  }

  async function start(kind) {
    state.kind = kind;
    try {
      await ZelnarFrame.boot({ permission: "financial_management" });
    } catch (err) {
      UI.markReady();
      return;
    }
    build();
    draw();
    await loadCustomers();
    const query = new URLSearchParams(location.search);
    const preset = query.get("customer");
    const chosen = preset && state.customers.find((c) => String(c.id) === preset);
    if (chosen) {
      state.picker.set(chosen);
      onCustomer(chosen);
    }
    draw();
    UI.markReady();
    const message = query.get("toast");
    if (message) setTimeout(() => UI.toast(message), TOAST_DELAY_MS);
  }

  return { start: start };
})();
