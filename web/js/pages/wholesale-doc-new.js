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
      page: "wholesale-invoice-new.html", dateLabel: "Due date", dateKey: "dueDate",
      failure: "Could not create this invoice", button: "Create invoice",
    },
    proforma: {
      page: "wholesale-proforma-new.html", dateLabel: "Valid until", dateKey: "validUntil",
      failure: "Could not save this proforma", button: "Create proforma",
    },
  };

  const state = { kind: null, customers: [], picker: null, lines: null, issued: null, until: null };
  const spec = () => KINDS[state.kind];

  function form() {
    const f = { customer: state.picker.customer(), lines: state.lines.lines() };
    f[spec().dateKey] = state.until.value();
    return f;
  }

  // ---- drawing ---------------------------------------------------------------------------

  function draw() {
    const f = form();
    const items = M.countingItems(f.lines);
    const total = W.grossOf(items);
    $("doc-grand-total").textContent = window.Zelnar.fmtMoney(total);
    $("preview-customer").textContent = f.customer ? f.customer.name : "No customer selected";
    $("preview-date").textContent = spec().dateLabel + " " + W.fmtDate(f[spec().dateKey] || null);
    $("preview-total").textContent = window.Zelnar.fmtMoney(total);
    $("preview-lines").replaceChildren(...(items.length ? items.map((item) => {
      const row = el("div", "wsp-preview-line");
      const words = el("div", "");
      words.appendChild(el("strong", "", item.medicine_name));
      row.append(words, el("span", "muted", "\u00d7" + item.quantity),
        el("span", "wsp-preview-amount", window.Zelnar.fmtMoney(item.quantity * item.unit_price)));
      return row;
    }) : [el("p", "muted", "No line items yet")]));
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
    sessionStorage.setItem(RETURN_KEY, spec().page);
    location.href = "wholesale-customer-new.html?return=" + state.kind;
  }

  function build() {
    const today = W.todayOf();
    state.picker = P.customerPicker({
      placeholder: "Search customers by name or location\u2026",
      customers: () => state.customers,
      onChange: onCustomer,
      addNew: { label: "Add a new wholesale customer", onChoose: addNewCustomer },
    });
    $("customer-slot").appendChild(state.picker.el);
    state.issued = window.ZelnarDatePicker.create({ value: today, label: $("issued-label").textContent, onChange: onIssuedDate });
    $("issued-slot").appendChild(state.issued.el);
    const until = state.kind === "invoice" ? M.defaultDueDate(today) : M.defaultValidUntil(today);
    state.until = window.ZelnarDatePicker.create({ value: until, label: spec().dateLabel, onChange: draw });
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
    const problem = M.submitProblem(f);
    if (problem) {
      if (!f.customer) state.picker.markInvalid();
      UI.toast(problem, "error", ERROR_MS);
      return;
    }
    const payload = { customer_id: f.customer.id, items: M.countingItems(f.lines) };
    if (state.kind === "invoice") payload.due_at = f.dueDate || M.defaultDueDate(W.todayOf());
    else payload.valid_until = f.validUntil || M.defaultValidUntil(W.todayOf());
    const button = $("submit-btn");
    window.Zelnar.setButtonLoading(button, true, "Saving\u2026");
    try {
      const { answer } = await send(payload);
      location.href = M.returnAddress(state.kind, answer, f.customer.name);
    } catch (err) {
      console.warn(spec().failure + ":", err);
      UI.toast((err && err.message) || spec().failure, "error", ERROR_MS);
    } finally {
      window.Zelnar.setButtonLoading(button, false);
    }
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
