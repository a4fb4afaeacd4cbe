/* The wholesale customer profile's forms: record a payment against one of its invoices, add a
 * previous balance to its credit ledger, edit its details (with a new timestamped note) and
 * look at one invoice. Each form is made afresh when opened. */
window.WholesaleCustomerForms = (function () {
  "use strict";

  const M = window.WholesaleCustomerModel;
  const P = window.WholesaleCustomerParts;
  const UI = window.ZelnarUI;
  const el = P.el;
  const page = () => window.WholesaleCustomerPage;
  const money = (n) => Zelnar.fmtMoney(n);
  const TERMS = [7, 14, 30, 45];

  function dialog(id, title, subtitle) {
    const old = document.getElementById(id);
    if (old) old.remove();
    return P.slideOver(id, title, subtitle);
  }

  function footButtons(form, saveLabel) {
    const cancel = P.button("btn btn-ghost", "Cancel");
    cancel.setAttribute("data-close", "");
    const save = P.button("btn btn-primary", saveLabel);
    save.dataset.role = "save";
    form.foot.append(cancel, save);
    return save;
  }

  // ---- record payment ------------------------------------------------------------------------

  function recordPayment(preselected) {
    const s = page().state;
    const c = s.customer;
    const form = dialog("wsPaymentForm", "Record payment", "Apply a payment for " + c.name);
    const choices = M.payableInvoices(s.invoices);
    const invoiceSelect = P.select(choices.length
      ? choices.map((inv) => [inv.id, (inv.invoice_number || "Pending sync") + " — Balance " + money(M.balanceOf(inv))])
      : [["", "No outstanding invoices"]], preselected ? preselected.id : "");
    invoiceSelect.id = "wsPayInvoice";
    const chosen = () => choices.find((inv) => String(inv.id) === invoiceSelect.value) || null;
    const amount = P.input("0", "number");
    amount.id = "wsPayAmount";
    amount.min = "0";
    const fillAmount = () => { const inv = chosen(); amount.value = inv ? String(M.balanceOf(inv)) : ""; };
    fillAmount();
    invoiceSelect.addEventListener("change", fillAmount);
    const date = P.input("", "date", page().today());
    date.id = "wsPayDate";
    const method = P.select(M.PAYMENT_METHODS, "Bank Transfer");
    method.id = "wsPayMethod";
    const error = P.formError();
    form.body.append(P.field("Invoice", invoiceSelect), P.field("Amount (TZS)", amount),
      P.field("Payment date", date), P.field("Payment method", method), error);
    const save = footButtons(form, "Record payment");
    save.addEventListener("click", async () => {
      const inv = chosen();
      const refusal = M.paymentError(inv, amount.value);
      P.showError(error, refusal);
      if (refusal) return;
      const value = Number(String(amount.value).replace(/,/g, ""));
      Zelnar.setButtonLoading(save, true, "Saving…");
      try {
        const payment = await s.req.payment(inv, { amount: value, method: method.value, notes: null });
        M.applyPayment(c, inv, payment);
        UI.closeModal(form.modal);
        page().draw();
        page().toast(payment && payment._pending
          ? "Payment of " + money(value) + " saved offline — will sync automatically once you're back online."
          : "Payment of " + money(value) + " recorded against " + (inv.invoice_number || "Pending sync"));
      } catch (err) {
        P.showError(error, (err && err.message) || "Could not record this payment");
      } finally {
        Zelnar.setButtonLoading(save, false);
      }
    });
    UI.openModal(form.modal);
    (choices.length ? amount : invoiceSelect).focus();
  }

  // ---- previous balance ----------------------------------------------------------------------

  function previousBalance() {
    const s = page().state;
    const form = dialog("wsBalanceForm", "Add previous balance",
      "Debt they already owed before Zelnar — added straight to their credit balance");
    const amount = P.input("e.g. 450,000", "number");
    amount.id = "wsBalanceAmount";
    const note = P.input("e.g. carried over from our old ledger book");
    note.id = "wsBalanceNote";
    const error = P.formError();
    form.body.append(P.field("Amount owed (TZS)", amount), P.field("Note (optional)", note), error);
    const save = footButtons(form, "Add to credit ledger");
    save.addEventListener("click", async () => {
      const value = Number(String(amount.value).replace(/,/g, "").trim());
      if (!amount.value.trim() || !Number.isFinite(value) || value <= 0) {
        P.showError(error, "Enter an amount greater than zero");
        return;
      }
      P.showError(error, "");
      Zelnar.setButtonLoading(save, true, "Saving…");
      try {
        await s.req.openingBalance(s.customer.id, value, note.value.trim());
        s.customer.outstanding = Number(s.customer.outstanding || 0) + value;
        UI.closeModal(form.modal);
        page().draw();
        page().toast(money(value) + " previous balance added to their credit account");
      } catch (err) {
        P.showError(error, (err && err.message) || "Could not add this balance");
      } finally {
        Zelnar.setButtonLoading(save, false);
      }
    });
    UI.openModal(form.modal);
    amount.focus();
  }

  // ---- edit customer -------------------------------------------------------------------------

  function editCustomer() {
    const s = page().state;
    const c = s.customer;
    const form = dialog("wsEditForm", "Edit customer", c.name);
    const fields = {
      name: P.input("e.g. Kilimanjaro Pharmacy Ltd", "text", c.name),
      contact_name: P.input("Full name", "text", c.contact_name),
      phone: P.input("+255 7XX XXX XXX", "tel", c.phone),
      email: P.input("orders@example.co.tz", "email", c.email),
      address: P.input("City, region", "text", c.address),
    };
    for (const [key, node] of Object.entries(fields)) node.id = "wsEdit-" + key;
    const segment = P.input("", "text", M.typeLabel(c.customer_type));
    segment.disabled = true;
    const terms = P.select(TERMS.map((d) => [d, "Net " + d]), TERMS.includes(Number(c.credit_period_days)) ? c.credit_period_days : 30);
    terms.id = "wsEdit-terms";
    const limit = P.input("Leave blank for no limit", "number", Number(c.credit_limit) > 0 ? c.credit_limit : "");
    limit.id = "wsEdit-limit";
    const note = P.textarea("Add an internal note about this account (saved as a new timestamped note)…", 3);
    note.id = "wsEdit-note";
    const error = P.formError();
    const grid = el("div", "ws-form-grid");
    grid.append(P.field("Business name", fields.name), P.field("Contact person", fields.contact_name),
      P.field("Phone number", fields.phone), P.field("Email", fields.email), P.field("Location", fields.address),
      P.field("Segment", segment, "Set at creation — not editable here"), P.field("Payment terms", terms),
      P.field("Credit limit (TZS)", limit));
    form.body.append(grid, P.field("Note", note), error);
    const save = footButtons(form, "Save changes");
    save.addEventListener("click", async () => {
      const body = {};
      for (const [key, node] of Object.entries(fields)) body[key] = node.value.trim() || null;
      if (!body.name || !body.phone) {
        P.showError(error, "Business name and phone are required");
        return;
      }
      body.credit_period_days = Number(terms.value);
      const limitValue = Number(limit.value);
      body.credit_limit = limit.value.trim() && Number.isFinite(limitValue) && limitValue > 0 ? limitValue : 0;
      P.showError(error, "");
      Zelnar.setButtonLoading(save, true, "Saving…");
      try {
        await s.req.update(c.id, body);
        Object.assign(c, body);
        const text = note.value.trim();
        if (text) {
          const made = await s.req.note(c.id, text);
          s.notes = [Object.assign({ body: text, created_at: new Date().toISOString() }, made)].concat(s.notes);
        }
        UI.closeModal(form.modal);
        page().draw();
        page().toast("Customer details updated");
      } catch (err) {
        P.showError(error, (err && err.message) || "Could not save these changes");
      } finally {
        Zelnar.setButtonLoading(save, false);
      }
    });
    UI.openModal(form.modal);
    fields.name.focus();
  }

  // ---- view invoice --------------------------------------------------------------------------

  function viewInvoice(inv) {
    const s = page().state;
    const status = M.displayStatus(inv, page().today());
    const form = dialog("wsInvoiceView", inv.invoice_number || "Pending sync",
      s.customer.name + " · Issued " + M.longDate(inv.issued_at));
    form.body.appendChild(el("span", "ws-status " + status, M.INVOICE_STATUS[status] || status));
    const table = el("table", "ws-table");
    const head = el("tr");
    for (const h of ["Item", "Qty", "Unit price", "Total"]) head.appendChild(el("th", "", h));
    table.appendChild(el("thead")).appendChild(head);
    const body = el("tbody");
    for (const item of inv.items || []) {
      const tr = el("tr");
      const name = item.medicine_name + (item.strength && !String(item.medicine_name).toLowerCase().includes(String(item.strength).toLowerCase())
        ? " " + item.strength : "");
      for (const v of [name, String(item.quantity), money(item.unit_price), money(Number(item.quantity) * Number(item.unit_price))]) {
        tr.appendChild(el("td", "", v));
      }
      body.appendChild(tr);
    }
    table.appendChild(body);
    form.body.appendChild(table);
    const totals = el("dl", "ws-totals");
    const balance = M.balanceOf(inv);
    for (const [label, value, tone] of [["Total", money(inv.amount)], ["Paid so far", money(inv.amount_paid)],
      ["Balance", money(balance), balance > 0 ? "bad" : ""]]) {
      const row = el("div");
      row.appendChild(el("dt", "", label));
      row.appendChild(el("dd", tone || "", value));
      totals.appendChild(row);
    }
    form.body.appendChild(totals);
    const close = P.button("btn btn-ghost", "Close");
    close.setAttribute("data-close", "");
    form.foot.appendChild(close);
    if (status !== "paid" && status !== "cancelled") {
      const pay = P.button("btn btn-primary", "Record payment", "ph-money");
      pay.addEventListener("click", () => { UI.closeModal(form.modal); recordPayment(inv); });
      form.foot.appendChild(pay);
    }
    UI.openModal(form.modal);
  }

  return { recordPayment: recordPayment, previousBalance: previousBalance, editCustomer: editCustomer, viewInvoice: viewInvoice };
})();
