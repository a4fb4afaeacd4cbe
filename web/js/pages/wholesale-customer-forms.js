/* The wholesale customer profile's forms: record a payment against one of its invoices, add a
 * previous balance to its credit ledger, edit its details (with a new timestamped note), look
 * at one invoice and return items from it. Each form is made afresh when opened. */
window.WholesaleCustomerForms = (function () {
  "use strict";

  const W = window.ZelnarWholesale;
  const M = window.WholesaleCustomerModel;
  const P = window.WholesaleCustomerParts;
  const UI = window.ZelnarUI;
  const el = P.el;
  const page = () => window.WholesaleCustomerPage;
  const money = (n) => W.fmtMoney(n);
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
    // Only this customer's invoices: no account-balance choice on the profile.
    const choices = W.paymentChoices(c, s.invoices).filter((ch) => ch.kind === "invoice");
    const invoiceSelect = P.select(choices.length ? choices.map((ch) => [ch.id, ch.label]) : [["", "No outstanding invoices"]],
      preselected ? preselected.id : "");
    invoiceSelect.id = "wsPayInvoice";
    const chosen = () => choices.find((ch) => String(ch.id) === invoiceSelect.value) || null;
    const amount = P.input("0", "number");
    amount.id = "wsPayAmount";
    amount.min = "0";
    const fillAmount = () => { const ch = chosen(); amount.value = ch ? String(ch.balance) : ""; };
    fillAmount();
    invoiceSelect.addEventListener("change", fillAmount);
    const date = P.input("", "date", page().today());
    date.id = "wsPayDate";
    const method = P.select(W.PAYMENT_METHODS.map((m) => [m.value, m.label]), W.DEFAULT_METHOD);
    method.id = "wsPayMethod";
    const error = P.formError();
    form.body.append(P.field("Invoice", invoiceSelect), P.field("Amount (TZS)", amount),
      P.field("Payment date", date), P.field("Payment method", method), error);
    const save = footButtons(form, "Record payment");
    save.addEventListener("click", async () => {
      const choice = chosen();
      const refusal = W.paymentProblem(choice, amount.value.trim());
      P.showError(error, refusal);
      if (refusal) return;
      const inv = s.invoices.find((i) => i.id === choice.id);
      const value = Number(amount.value);
      Zelnar.setButtonLoading(save, true, "Saving…");
      try {
        const made = await W.write("invoicePayment", { id: inv.id, body: { amount: value, method: method.value, notes: null } });
        M.applyPayment(c, inv, made.answer, { amount: value, method: method.value, paidAt: new Date().toISOString() });
        UI.closeModal(form.modal);
        page().draw();
        page().toast(made.queued
          ? "Payment of " + money(value) + " saved offline — will sync automatically once you're back online."
          : "Payment of " + money(value) + " recorded against " + inv.number);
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
        await W.write("openingBalance", { id: s.customer.id, body: { amount: value, note: note.value.trim() || null } });
        s.customer.outstanding += value;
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
    const raw = c.raw;
    const form = dialog("wsEditForm", "Edit customer", c.name);
    // The record's own values: what the page shows as "Not specified" or "—" is empty here.
    const fields = {
      name: P.input("e.g. Kilimanjaro Pharmacy Ltd", "text", raw.name),
      contact_name: P.input("Full name", "text", raw.contact_name),
      phone: P.input("+255 7XX XXX XXX", "tel", raw.phone),
      email: P.input("orders@example.co.tz", "email", raw.email),
      address: P.input("City, region", "text", raw.address),
    };
    for (const [key, node] of Object.entries(fields)) node.id = "wsEdit-" + key;
    const segment = P.input("", "text", c.typeLabel);
    segment.disabled = true;
    // Terms set elsewhere (immediate payment from the credit screen) stay offered, so an edit
    // never changes them unasked.
    const offered = c.terms !== null && !TERMS.includes(c.terms) ? [c.terms].concat(TERMS) : TERMS;
    const terms = P.select(offered.map((d) => [d, "Net " + d]), c.terms === null ? 30 : c.terms);
    terms.id = "wsEdit-terms";
    const limit = P.input("Leave blank for no limit", "number", c.creditLimit > 0 ? c.creditLimit : "");
    limit.id = "wsEdit-limit";
    const note = P.textarea("Add an internal note about this account (saved as a new timestamped note)…", 3);
    note.id = "wsEdit-note";
    const error = P.formError();
    const grid = el("div", "wsc-form-grid");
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
        await W.write("updateCustomer", { id: c.id, body: body });
        s.customer = Object.assign(W.customerShape(Object.assign({}, raw, body)), { outstanding: c.outstanding });
        const text = note.value.trim();
        if (text) {
          const made = await W.write("customerNote", { id: c.id, body: { body: text } });
          s.notes = [Object.assign({ body: text, created_at: new Date().toISOString() }, made.answer)].concat(s.notes);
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
    const status = W.displayStatus(inv, page().today());
    const form = dialog("wsInvoiceView", inv.number, s.customer.name + " · Issued " + M.longDate(inv.date));
    form.body.appendChild(el("span", "wsc-status " + status, W.invoiceStatusLabel(status)));
    const table = el("table", "wsc-table");
    const head = el("tr");
    for (const h of ["Item", "Qty", "Unit price", "Total"]) head.appendChild(el("th", "", h));
    table.appendChild(el("thead")).appendChild(head);
    const body = el("tbody");
    for (const item of inv.items) {
      const tr = el("tr");
      for (const v of [item.name, String(item.quantity), money(item.price), money(item.quantity * item.price)]) {
        tr.appendChild(el("td", "", v));
      }
      body.appendChild(tr);
    }
    table.appendChild(body);
    form.body.appendChild(table);
    const totals = el("dl", "wsc-totals");
    const balance = W.balanceOf(inv);
    for (const [label, value, tone] of [["Total", money(inv.amount)], ["Paid so far", money(inv.paid)],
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

  // ---- return items --------------------------------------------------------------------------

  function returnItems(inv) {
    const form = dialog("wsReturnForm", "Return items", inv.number);
    const lines = W.returnableLines(inv);
    const error = P.formError();
    const rows = [];
    if (!lines.length) {
      form.body.appendChild(el("p", "muted", "Every item on this invoice has already been fully returned."));
    }
    for (const line of lines) {
      const box = el("div", "wsc-return-line");
      box.appendChild(el("strong", "", line.item.name));
      box.appendChild(el("span", "muted", line.remaining + " of " + line.item.quantity + " returnable"));
      const qty = P.input("0", "number", 0);
      qty.min = "0";
      qty.max = String(line.remaining);
      const batch = P.input("Batch no.");
      const expiry = P.input("", "date");
      const grid = el("div", "wsc-form-grid three");
      grid.append(P.field("Quantity", qty), P.field("Batch", batch), P.field("Expiry date", expiry));
      box.appendChild(grid);
      rows.push({ line: line, qty: qty, batch: batch, expiry: expiry });
      form.body.appendChild(box);
    }
    const tag = P.select([["", "Select a reason tag (optional)"]].concat(W.REASON_TAGS), "");
    const reason = P.textarea("Why are these items coming back?", 2);
    form.body.append(P.field("Reason tag", tag), P.field("Reason", reason), error);
    const save = footButtons(form, "Record return");
    save.disabled = !lines.length;
    save.addEventListener("click", async () => {
      const entries = rows.map((r) => ({ itemId: r.line.item.id, quantity: Math.min(Number(r.qty.value) || 0, r.line.remaining),
        batch: r.batch.value, expiry: r.expiry.value }));
      const body = W.returnBody(entries, reason.value, tag.value);
      P.showError(error, body.problem);
      if (body.problem) return;
      Zelnar.setButtonLoading(save, true, "Saving…");
      try {
        await W.write("returnItems", { id: inv.id, number: inv.number, body: body.body });
        UI.closeModal(form.modal);
        page().toast("Return recorded against " + inv.number);
        await page().reload();
      } catch (err) {
        P.showError(error, (err && err.message) || "Could not record this return");
      } finally {
        Zelnar.setButtonLoading(save, false);
      }
    });
    UI.openModal(form.modal);
  }

  return { recordPayment: recordPayment, previousBalance: previousBalance, editCustomer: editCustomer,
    viewInvoice: viewInvoice, returnItems: returnItems };
})();
