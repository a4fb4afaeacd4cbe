/* ZelnarWholesalePanels: the "Create invoice" and "New proforma" / "Edit proforma" slide-overs
 * of the wholesale desk and the customer page. Each panel is a form (customer picker, dates,
 * line items with the item search) beside a live preview and a readiness checklist; the
 * invoice panel adds a discount given as a percentage or an amount, notes and drafts kept on
 * the backend. The markup is built here on first use, so a page needs only the script tags.
 *
 *   ZelnarWholesalePanels.openInvoice({ customer, onSaved })
 *   ZelnarWholesalePanels.openProforma({ customer, hidePicker, onSaved })
 *   ZelnarWholesalePanels.editProforma(proforma, { onSaved })
 *   ZelnarWholesalePanels.draftsCount() -> Promise of the number of invoice drafts
 *   ZelnarWholesalePanels.openDrafts({ onSaved })
 *   ZelnarWholesalePanels.useCustomers(list) the page's customers (page shapes), else read
 *   ZelnarWholesalePanels.useCatalogue(rows) the page's inventory summary rows, else read
 *
 * onSaved(kind, doc, info): kind "invoice" or "proforma", doc the backend's answer (or the
 * queued write's optimistic one), info { queued, edited }; kind "draft" (doc {}) when the
 * invoice drafts changed by the operator's hand (panel closed with its draft saved, "Save as
 * draft", "Clear", a discard), so the page can read its Drafts count again.
 * Needs api.js, ui.js, search-timer.js, form-widgets-model.js, date-picker.js,
 * wholesale-data.js and the other wholesale-panels*.js files. */
window.ZelnarWholesalePanels = (function () {
  "use strict";

  const W = window.ZelnarWholesale;
  const M = window.ZelnarWholesalePanelsModel;
  const P = window.ZelnarWholesalePanelParts;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const icon = UI.icon;
  const ERROR_MS = 2800;

  const today = () => W.todayOf();
  const money = (value) => window.Zelnar.fmtMoney(value);

  // ---- shared data: customers and the item catalogue ----------------------------------------

  const data = { customers: null, catalogue: null, catalogueLoading: null, customersLoading: null };

  function useCustomers(list) { data.customers = Array.isArray(list) ? list : []; }

  function useCatalogue(rows) {
    data.catalogue = (Array.isArray(rows) ? rows : []).map((row) =>
      M.catalogueEntry(row, window.Zelnar.medicineLabel(Object.assign({}, row.medicine))));
  }

  function ensureCustomers() {
    if (data.customers) return Promise.resolve(data.customers);
    if (!data.customersLoading) {
      data.customersLoading = W.loadCustomers().then(useCustomers).catch((err) => {
        data.customersLoading = null;
        console.warn("Could not load customers:", err && err.message);
        UI.toast("Could not load customers", "error", ERROR_MS);
      });
    }
    return data.customersLoading;
  }

  // A failure leaves the search with the shared catalogue only.
  function ensureCatalogue() {
    if (data.catalogue) return Promise.resolve(data.catalogue);
    if (!data.catalogueLoading) {
      data.catalogueLoading = W.loadInventorySummary().then(useCatalogue).catch((err) => {
        console.warn("Could not load inventory catalog for item search:", err && err.message);
        data.catalogue = [];
      });
    }
    return data.catalogueLoading;
  }

  const customers = () => data.customers || [];
  const catalogue = () => data.catalogue || [];
  const customerById = (id) => customers().find((c) => String(c.id) === String(id)) || null;

  // ---- the slide-over frame ------------------------------------------------------------------

  function dateField(label, onChange) {
    const field = el("div", "field");
    field.appendChild(el("span", "field-label", label));
    const picker = window.ZelnarDatePicker.create({ value: "", label: label, onChange: onChange });
    field.appendChild(picker.el);
    return { el: field, picker: picker };
  }

  function section(title, ...children) {
    const box = el("section", "wsp-section");
    box.appendChild(el("h3", "", title));
    box.append(...children);
    return box;
  }

  function preview(emptyCustomer) {
    const card = el("div", "card wsp-preview");
    const customer = el("strong", "wsp-preview-customer", emptyCustomer);
    const date = el("span", "muted wsp-preview-date");
    const lines = el("div", "wsp-preview-lines");
    const totals = el("dl", "wsp-preview-totals");
    card.append(el("span", "wsp-preview-kicker", "Preview"), customer, date, lines, totals);
    return { el: card, customer: customer, date: date, lines: lines, totals: totals };
  }

  function drawPreviewLines(node, items) {
    if (!items.length) {
      node.replaceChildren(el("p", "muted wsp-preview-empty", "No line items yet"));
      return;
    }
    node.replaceChildren(...items.map((item) => {
      const row = el("div", "wsp-preview-line");
      const words = el("div", "");
      words.append(el("strong", "", window.Zelnar.brandOnly(item.medicine_name)));
      const generic = W.splitLabel(item.medicine_name).generic;
      if (generic) words.appendChild(el("span", "muted", generic));
      row.append(words, el("span", "muted", "\u00d7" + item.quantity),
        el("span", "wsp-preview-amount", money(item.quantity * item.unit_price)));
      return row;
    }));
  }

  function totalRow(label, value, className) {
    const row = el("div", className || "");
    row.append(el("dt", "", label), el("dd", "", value));
    return row;
  }

  // The frame both panels share: head with the path and a close button, the form column, and
  // the side column with the preview, the checklist ring and the actions.
  function buildFrame(id) {
    const backdrop = el("div", "wsp-backdrop");
    backdrop.id = id;
    backdrop.hidden = true;
    const panel = el("div", "wsp-panel");
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-modal", "true");
    const head = el("header", "wsp-head");
    const title = el("h2", "");
    title.id = id + "-title";
    panel.setAttribute("aria-labelledby", title.id);
    const close = P.button("icon-btn wsp-close", "", "ph-x");
    close.setAttribute("aria-label", "Close");
    head.append(title, close);
    const body = el("div", "wsp-body");
    const form = el("div", "wsp-form");
    const side = el("aside", "wsp-side");
    body.append(form, side);
    panel.append(head, body);
    backdrop.appendChild(panel);
    document.body.appendChild(backdrop);
    backdrop.addEventListener("mousedown", (e) => { if (e.target === backdrop) hide(frameOf(backdrop)); });
    close.addEventListener("click", () => hide(frameOf(backdrop)));
    const frame = { backdrop: backdrop, panel: panel, title: title, form: form, side: side, onHide: null };
    frames.set(backdrop, frame);
    return frame;
  }

  const frames = new Map();
  const frameOf = (backdrop) => frames.get(backdrop);

  function setTitle(frame, what) {
    frame.title.replaceChildren(el("span", "muted", "Wholesale"), el("span", "wsp-crumb", " \u203a "),
      document.createTextNode(what));
  }

  function checklistBox() {
    const box = el("div", "card wsp-check");
    const ring = el("div", "wsp-ring");
    ring.appendChild(el("span", "", "0/3"));
    const words = el("div", "");
    const status = el("strong", "wsp-check-status");
    const list = el("ul", "wsp-checklist");
    words.append(status, list);
    box.append(ring, words);
    return { el: box, ring: ring, status: status, list: list };
  }

  function drawChecklist(check, items, submit) {
    const ready = P.drawChecklist(check.list, check.ring, items);
    check.status.textContent = ready ? "Ready to send" : "Complete these to enable saving";
    submit.disabled = !ready;
    return ready;
  }

  function show(frame, focusTarget) {
    frame.backdrop.hidden = false;
    document.body.classList.add("wsp-open");
    if (focusTarget) setTimeout(() => focusTarget.focus({ preventScroll: true }), 0);
  }

  function hide(frame) {
    if (frame.backdrop.hidden) return;
    P.closeSearch();
    frame.backdrop.hidden = true;
    if (!document.querySelector(".wsp-backdrop:not([hidden])")) document.body.classList.remove("wsp-open");
    if (frame.onHide) frame.onHide();
  }

  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape" || document.querySelector(".modal:not([hidden])")) return;
    const searchOpen = document.querySelector(".wsp-search:not([hidden])");
    if (searchOpen) return;
    for (const frame of frames.values()) if (!frame.backdrop.hidden) hide(frame);
  });

  function failToast(err, fallback) {
    console.warn(fallback + ":", err);
    UI.toast((err && err.message) || fallback, "error", ERROR_MS);
  }

  // ---- invoice panel -------------------------------------------------------------------------

  const inv = { frame: null, onSaved: null, mode: "percent", drafts: null };

  function invoiceForm() {
    return {
      customer: inv.picker.customer(),
      lines: inv.lines.lines(),
      notes: inv.notes.value,
      discountMode: inv.mode,
      discountValue: inv.discount.value,
      invoiceDate: inv.issued.picker.value(),
      dueDate: inv.due.picker.value(),
    };
  }

  function buildInvoice() {
    const frame = buildFrame("wsp-invoice");
    setTitle(frame, "Create invoice");
    inv.frame = frame;
    const changed = () => { drawInvoice(); inv.drafts.schedule(); };

    inv.picker = P.customerPicker({
      customers: customers,
      onChange: (customer) => {
        if (customer) followTerms();
        changed();
      },
    });
    inv.issued = dateField("Invoice date", () => { followTerms(); changed(); });
    inv.due = dateField("Due date", changed);
    const dates = el("div", "wsp-dates");
    dates.append(inv.issued.el, inv.due.el);

    const linesBox = el("div", "wsp-lines");
    inv.lines = P.lineEditor({ container: linesBox, catalogue: catalogue, onChange: changed });
    const addLine = P.button("btn btn-ghost wsp-add-line", "Add line item", "ph-plus");
    addLine.addEventListener("click", () => inv.lines.add());

    inv.discount = el("input", "input wsp-discount-input");
    inv.discount.type = "number";
    inv.discount.min = "0";
    inv.discount.step = "any";
    inv.discount.setAttribute("aria-label", "Invoice discount");
    inv.discount.addEventListener("input", changed);
    const toggle = el("div", "wsp-toggle");
    toggle.setAttribute("role", "radiogroup");
    toggle.setAttribute("aria-label", "Discount unit");
    inv.modeButtons = [["percent", "%"], ["amount", "TZS"]].map(([mode, label]) => {
      const b = P.button("wsp-toggle-btn", label);
      b.dataset.mode = mode;
      b.setAttribute("role", "radio");
      b.addEventListener("click", () => {
        if (inv.mode === mode) return;
        // The same figure would mean something very different in the other unit.
        inv.mode = mode;
        inv.discount.value = "";
        changed();
      });
      toggle.appendChild(b);
      return b;
    });
    inv.discountHint = el("span", "muted wsp-discount-hint");
    const discountRow = el("div", "wsp-discount");
    discountRow.append(inv.discount, toggle, inv.discountHint);

    inv.notes = el("textarea", "input wsp-notes");
    inv.notes.rows = 3;
    inv.notes.placeholder = "Delivery instructions, PO reference, or anything the customer should know";
    inv.notes.setAttribute("aria-label", "Notes");
    inv.notes.addEventListener("input", changed);

    frame.form.append(
      section("Bill to", inv.picker.el),
      section("Invoice details", dates),
      section("Line items", lineHead(), linesBox, addLine),
      section("Invoice discount", discountRow),
      section("Notes", inv.notes));

    inv.preview = preview("No customer selected");
    inv.check = checklistBox();
    inv.submit = P.button("btn btn-primary btn-block wsp-submit", "Create invoice", "ph-paper-plane-tilt");
    inv.saveDraft = P.button("btn btn-ghost btn-block wsp-save-draft", "Save as draft", "ph-floppy-disk");
    inv.clear = P.button("btn btn-ghost btn-block wsp-clear", "Clear", "ph-eraser");
    inv.submit.addEventListener("click", submitInvoice);
    inv.saveDraft.addEventListener("click", saveAsDraft);
    inv.clear.addEventListener("click", clearInvoice);
    frame.side.append(inv.preview.el, inv.check.el, inv.submit, inv.saveDraft, inv.clear);

    inv.drafts = window.ZelnarWholesaleDrafts.create({
      form: invoiceForm,
      customerName: (id) => (id ? (customerById(id) || {}).name || null : null),
      resume: resumeDraft,
      discarded: draftsChanged,
    });
    // Closing never loses work: a save still waiting for its pause is made at once.
    frame.onHide = () => inv.drafts.flush().then(draftsChanged);
  }

  function draftsChanged() {
    if (inv.onSaved) inv.onSaved("draft", {}, { queued: false, edited: false });
  }

  function lineHead() {
    const head = el("div", "wsp-line-head");
    head.setAttribute("aria-hidden", "true");
    for (const label of ["Item", "Qty", "Price", "Total", ""]) head.appendChild(el("span", "", label));
    return head;
  }

  // The due date follows the chosen customer's terms from the invoice date.
  function followTerms() {
    const customer = inv.picker.customer();
    if (!customer) return;
    const due = M.dueFromTerms(inv.issued.picker.value(), customer.terms);
    if (due) inv.due.picker.setValue(due);
  }

  function drawInvoice() {
    const form = invoiceForm();
    const items = W.mergeLines(M.countingItems(form.lines));
    const gross = W.grossOf(items);
    const pct = M.effectiveDiscount(form.discountMode, form.discountValue, gross);
    UI.markChosen(inv.modeButtons, (b) => b.dataset.mode === inv.mode, "aria-checked");
    inv.discountHint.textContent = M.discountHint(form.discountMode, form.discountValue, gross);

    const pv = inv.preview;
    pv.customer.textContent = form.customer ? form.customer.name : "No customer selected";
    pv.date.textContent = "Due " + W.fmtDate(form.dueDate || null);
    drawPreviewLines(pv.lines, items);
    const off = pct ? (gross * pct) / 100 : 0;
    const rows = [];
    if (off > 0) {
      rows.push(totalRow("Subtotal", money(gross)));
      rows.push(totalRow("Discount (" + W.fmtPercent(pct) + "%)", "\u2212" + money(off)));
    }
    rows.push(totalRow("Total due", money(gross - off), "grand"));
    pv.totals.replaceChildren(...rows);
    drawChecklist(inv.check, M.checklist(form, "dueDate"), inv.submit);
  }

  // Paints the panel from a state of its own, without a save: blank, preset or a draft.
  function paintInvoice(state) {
    inv.drafts.painting(() => {
      const date = today();
      inv.picker.set(state.customer || null);
      inv.issued.picker.setValue(date);
      inv.due.picker.setValue(state.dueDate || M.defaultDueDate(date));
      if (state.customer && !state.dueDate) followTerms();
      inv.mode = "percent";
      inv.discount.value = state.discountPercent ? String(state.discountPercent) : "";
      inv.notes.value = state.notes || "";
      inv.lines.set(state.lines || []);
      drawInvoice();
    });
  }

  async function openInvoice(options) {
    const opts = options || {};
    if (!inv.frame) buildInvoice();
    inv.onSaved = opts.onSaved || inv.onSaved;
    if (opts.customers) useCustomers(opts.customers);
    // Every opening starts blank: a draft is resumed only by choosing it from the list.
    inv.drafts.startBlank();
    paintInvoice({ customer: opts.customer || null });
    show(inv.frame, opts.customer ? null : inv.picker.input);
    await Promise.all([ensureCustomers(), ensureCatalogue()]);
    inv.picker.refresh();
  }

  function resumeDraft(draft) {
    paintInvoice({
      customer: draft.customer_id ? customerById(draft.customer_id) : null,
      dueDate: draft.due_at ? String(draft.due_at).slice(0, 10) : null,
      discountPercent: draft.discount_percent,
      notes: draft.notes,
      lines: (draft.items || []).map(M.lineFromItem),
    });
    show(inv.frame);
  }

  async function submitInvoice() {
    const form = invoiceForm();
    const problem = M.submitProblem(form);
    if (problem) { UI.toast(problem, "error", ERROR_MS); return; }
    const body = M.invoiceRequest(form, today());
    const name = form.customer.name;
    window.Zelnar.setButtonLoading(inv.submit, true, "Saving\u2026");
    try {
      const { answer, queued } = await W.write("createInvoice", { body: body });
      await inv.drafts.dropBacking();
      if (inv.onSaved) inv.onSaved("invoice", answer, { queued: queued });
      hide(inv.frame);
      UI.toast(M.invoiceCreatedMessage(answer, name, queued), queued ? "pending" : "");
    } catch (err) {
      failToast(err, "Could not create this invoice");
    } finally {
      window.Zelnar.setButtonLoading(inv.submit, false);
      drawInvoice();
    }
  }

  async function saveAsDraft() {
    if (!M.worthKeeping(invoiceForm())) {
      UI.toast("Add a customer or an item first", "error", ERROR_MS);
      return;
    }
    window.Zelnar.setButtonLoading(inv.saveDraft, true, "Saving\u2026");
    try {
      await inv.drafts.saveNow();
      hide(inv.frame);
      UI.toast("Saved as draft \u2014 resume it anytime from Drafts");
    } finally {
      window.Zelnar.setButtonLoading(inv.saveDraft, false);
    }
  }

  async function clearInvoice() {
    if (M.worthKeeping(invoiceForm()) &&
        !window.confirm("Clear this invoice? Everything entered so far, including the saved draft " +
          "if there is one, will be discarded.")) return;
    await inv.drafts.dropBacking();
    paintInvoice({});
    draftsChanged();
  }

  // ---- drafts for the desk's button ----------------------------------------------------------

  function ensureInvoicePanel() { if (!inv.frame) buildInvoice(); }

  async function refreshDrafts() {
    ensureInvoicePanel();
    const list = await inv.drafts.refresh();
    return list.length;
  }

  async function openDrafts(options) {
    ensureInvoicePanel();
    if (options && options.onSaved) inv.onSaved = options.onSaved;
    await ensureCustomers();
    ensureCatalogue();
    await inv.drafts.openDialog();
  }

  // ---- proforma panel ------------------------------------------------------------------------

  const pf = { frame: null, onSaved: null, editing: null };

  function proformaForm() {
    return {
      customer: pf.picker.customer(),
      lines: pf.lines.lines(),
      validUntil: pf.valid.picker.value(),
    };
  }

  function buildProforma() {
    const frame = buildFrame("wsp-proforma");
    pf.frame = frame;
    pf.picker = P.customerPicker({ customers: customers, onChange: drawProforma });
    pf.created = dateField("Proforma date", drawProforma);
    pf.valid = dateField("Valid until", drawProforma);
    const dates = el("div", "wsp-dates");
    dates.append(pf.created.el, pf.valid.el);
    const linesBox = el("div", "wsp-lines");
    pf.lines = P.lineEditor({ container: linesBox, catalogue: catalogue, onChange: drawProforma });
    const addLine = P.button("btn btn-ghost wsp-add-line", "Add line item", "ph-plus");
    addLine.addEventListener("click", () => pf.lines.add());
    pf.billTo = section("Bill to", pf.picker.el);
    frame.form.append(pf.billTo, section("Proforma details", dates),
      section("Line items", lineHead(), linesBox, addLine));

    pf.preview = preview("No customer selected");
    pf.check = checklistBox();
    pf.submit = P.button("btn btn-primary btn-block wsp-submit", "Create proforma", "ph-file-text");
    pf.submit.addEventListener("click", submitProforma);
    frame.side.append(pf.preview.el, pf.check.el, pf.submit);
  }

  function drawProforma() {
    const form = proformaForm();
    const items = W.mergeLines(M.countingItems(form.lines));
    pf.preview.customer.textContent = form.customer ? form.customer.name : "No customer selected";
    pf.preview.date.textContent = "Valid until " + W.fmtDate(form.validUntil || null);
    drawPreviewLines(pf.preview.lines, items);
    pf.preview.totals.replaceChildren(totalRow("Total", money(W.grossOf(items)), "grand"));
    drawChecklist(pf.check, M.checklist(form, "validUntil"), pf.submit);
    pf.submit.lastChild.textContent = pf.editing ? "Save changes" : "Create proforma";
  }

  function paintProforma(state) {
    const date = today();
    pf.editing = state.editing || null;
    setTitle(pf.frame, pf.editing ? "Edit proforma" : "New proforma");
    pf.picker.set(state.customer || null);
    pf.picker.el.classList.toggle("locked", !!state.hidePicker);
    pf.created.picker.setValue(state.created || date);
    pf.valid.picker.setValue(state.validUntil || M.defaultValidUntil(date));
    pf.lines.set(state.lines || []);
    drawProforma();
  }

  async function openProforma(options) {
    const opts = options || {};
    if (!pf.frame) buildProforma();
    pf.onSaved = opts.onSaved || pf.onSaved;
    if (opts.customers) useCustomers(opts.customers);
    paintProforma({ customer: opts.customer || null, hidePicker: !!(opts.hidePicker && opts.customer) });
    show(pf.frame, opts.customer ? null : pf.picker.input);
    await Promise.all([ensureCustomers(), ensureCatalogue()]);
    pf.picker.refresh();
  }

  // Takes the desk's proforma (a page shape) or the backend's record.
  async function editProforma(proforma, options) {
    const opts = options || {};
    if (!pf.frame) buildProforma();
    pf.onSaved = opts.onSaved || pf.onSaved;
    const doc = proforma && ("proforma_number" in proforma || "customer_id" in proforma)
      ? W.proformaShape(proforma) : proforma;
    await ensureCustomers();
    const customer = customerById(doc.customerId) ||
      { id: doc.customerId, name: doc.customerName, contact: "", terms: null, location: "" };
    paintProforma({
      editing: doc,
      customer: customer,
      created: doc.date ? String(doc.date).slice(0, 10) : null,
      validUntil: doc.validUntil ? String(doc.validUntil).slice(0, 10) : null,
      lines: doc.items.map((item) => ({ name: item.name, quantity: item.quantity, price: item.price,
        medicineId: item.medicineId, stocked: null, image: null })),
    });
    show(pf.frame);
    ensureCatalogue();
  }

  async function submitProforma() {
    const form = proformaForm();
    const problem = M.submitProblem(form);
    if (problem) { UI.toast(problem, "error", ERROR_MS); return; }
    const body = M.proformaRequest(form, today());
    const name = form.customer.name;
    const editing = pf.editing;
    window.Zelnar.setButtonLoading(pf.submit, true, "Saving\u2026");
    try {
      let answer;
      let queued = false;
      if (editing) {
        // Editing replaces the lines and needs a connection.
        answer = await window.Zelnar.patch(await W.path("/wholesale/proforma/" + encodeURIComponent(editing.id)),
          { valid_until: body.valid_until, items: body.items });
      } else {
        ({ answer, queued } = await W.write("createProforma", { body: body }));
      }
      if (pf.onSaved) pf.onSaved("proforma", answer, { queued: queued, edited: !!editing });
      hide(pf.frame);
      const number = (answer && answer.proforma_number) || (editing && editing.number) || W.PENDING_NUMBER;
      UI.toast(editing ? number + " updated" : number + " saved as a draft for " + name, queued ? "pending" : "");
    } catch (err) {
      failToast(err, "Could not save this proforma");
    } finally {
      window.Zelnar.setButtonLoading(pf.submit, false);
      drawProforma();
    }
  }

  return {
    openInvoice: openInvoice,
    openProforma: openProforma,
    editProforma: editProforma,
    draftsCount: refreshDrafts,
    // The desk asks under this name as well.
    draftCount: refreshDrafts,
    openDrafts: openDrafts,
    useCustomers: useCustomers,
    useCatalogue: useCatalogue,
  };
})();
