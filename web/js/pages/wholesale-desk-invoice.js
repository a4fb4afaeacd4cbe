/* The desk's invoice dialogs: view an invoice, record a payment (against an invoice or the
 * account balance), return items, and void. They change the desk's lists through the context
 * the view hands to init(): { data, today, user(), redraw(), reload(), showTab(key),
 * customerOf(id), letterhead() }. */
window.WholesaleDeskInvoice = (function () {
  "use strict";

  const W = window.ZelnarWholesale;
  const M = window.WholesaleDeskModel;
  const D = window.ZelnarWholesaleDocs;
  const P = window.WholesaleDeskParts;
  const UI = window.ZelnarUI;
  const el = P.el;

  let ctx = null;

  function init(context) {
    ctx = context;
  }

  function nameOf(inv) {
    const c = ctx.customerOf(inv.customerId);
    return c ? c.name : inv.customerName || "Unknown customer";
  }

  function modal(title, className) {
    const m = UI.createModal({ title: title, className: "ws-dialog " + (className || "") });
    m.modal.addEventListener("modal-closed", () => m.modal.remove());
    return m;
  }

  function statusPill(inv) {
    const status = W.displayStatus(inv, ctx.today);
    return P.pill(W.invoiceStatusLabel(status), status);
  }

  // ---- documents -------------------------------------------------------------------------
  async function printInvoice(inv) {
    const head = await ctx.letterhead();
    D.printInvoice(inv, ctx.customerOf(inv.customerId), head, ctx.today);
  }

  async function printReceipt(inv) {
    const head = await ctx.letterhead();
    const problem = D.printReceipt(inv, ctx.customerOf(inv.customerId), head, ctx.today);
    if (problem) UI.toast(problem, "error", 2800);
  }

  // ---- view ------------------------------------------------------------------------------
  function openView(inv) {
    const m = modal(inv.number, "ws-view");
    const status = W.displayStatus(inv, ctx.today);
    const head = el("div", "ws-view-head");
    head.append(el("span", "", nameOf(inv) + " · Issued " + W.fmtDate(inv.date)), statusPill(inv));
    m.body.appendChild(head);

    const table = el("table", "ws-view-lines");
    const thead = el("thead");
    const hr = el("tr");
    for (const h of ["Item", "Qty", "Unit price", "Total"]) hr.appendChild(el("th", "", h));
    thead.appendChild(hr);
    const tbody = el("tbody");
    for (const it of inv.items) {
      const tr = el("tr");
      tr.append(el("td", "", it.name), el("td", "num", String(it.quantity)),
        el("td", "num", W.fmtMoney(it.price)), el("td", "num", W.fmtMoney(it.quantity * it.price)));
      tbody.appendChild(tr);
    }
    table.append(thead, tbody);
    m.body.appendChild(table);

    const sums = el("dl", "ws-view-sums");
    const balance = W.balanceOf(inv);
    for (const [label, value, cls] of [["Total", inv.amount, ""], ["Paid so far", inv.paid, ""],
      ["Balance", balance, balance > 0 ? "ws-red" : ""]]) {
      sums.append(el("dt", "", label), el("dd", cls, W.fmtMoney(value)));
    }
    m.body.appendChild(sums);

    if (inv.returns.length) m.body.appendChild(returnsList(inv.returns));

    const actions = el("div", "dialog-actions ws-view-actions");
    const paid = status === "paid";
    if (!paid && status !== "cancelled") {
      const pay = P.button("btn btn-primary", "Record payment", "ph-money");
      pay.addEventListener("click", () => { UI.closeModal(m.modal); openPayment({ customerId: inv.customerId, invoiceId: inv.id }); });
      actions.appendChild(pay);
    }
    if (paid) {
      const receipt = P.button("btn btn-ghost", "Download receipt", "ph-receipt");
      receipt.addEventListener("click", () => printReceipt(inv));
      actions.appendChild(receipt);
    }
    const print = P.button("btn btn-ghost ws-print", paid ? "Download invoice" : "Print invoice", "ph-printer");
    print.addEventListener("click", () => printInvoice(inv));
    actions.appendChild(print);
    if (inv.stockReleased && status !== "cancelled") {
      const ret = P.button("btn btn-ghost", "Return items", "ph-arrow-u-up-left");
      ret.addEventListener("click", () => { UI.closeModal(m.modal); openReturn(inv); });
      actions.appendChild(ret);
    }
    m.body.appendChild(actions);
    UI.openModal(m.modal);
  }

  function returnsList(returns) {
    const box = el("div", "ws-returns");
    box.appendChild(el("h4", "", "Returns"));
    for (const r of returns) {
      const row = el("div", "ws-return");
      const top = el("div", "ws-return-top");
      top.append(el("span", "", W.fmtDate(r.created_at || r.returned_at)),
        el("span", "ws-return-tag", String(r.reason_tag || "").replace(/_/g, " ")),
        el("span", "ws-amber", "-" + W.fmtMoney(r.refund_amount != null ? r.refund_amount : r.amount)));
      row.appendChild(top);
      if (r.reason) row.appendChild(el("div", "muted", r.reason));
      for (const it of Array.isArray(r.items) ? r.items : []) {
        row.appendChild(el("div", "ws-return-line", it.quantity + " × (batch " + (it.batch_number || "—") + ")"));
      }
      box.appendChild(row);
    }
    return box;
  }

  // ---- record payment ----------------------------------------------------------------------
  // opts: { customerId, invoiceId }
  function openPayment(opts) {
    const o = opts || {};
    const m = modal("Record payment", "ws-payment");
    const active = ctx.data.customers.filter((c) => c.status === "active" || c.id === o.customerId);
    const form = el("form", "ws-form");
    form.noValidate = true;

    const customerDd = window.ZelnarDropdown.create({
      options: [{ value: "", label: "Select customer" }].concat(
        active.map((c) => ({ value: String(c.id), label: c.name + " — " + c.location }))),
      value: o.customerId != null ? String(o.customerId) : "",
      label: "Customer",
      onChange: () => { fillChoices(null); paintHint(); },
    });
    const invoiceDd = window.ZelnarDropdown.create({
      options: [], value: "", label: "Invoice",
      emptyMessage: "No outstanding invoices",
      onChange: () => fillAmount(),
    });
    const amount = el("input", "input ws-pay-amount");
    amount.type = "number";
    amount.min = "0";
    amount.step = "any";
    amount.setAttribute("aria-label", "Amount (TZS)");
    const date = window.ZelnarDatePicker.create({ value: ctx.today, label: "Payment date" });
    const methodDd = window.ZelnarDropdown.create({
      options: W.PAYMENT_METHODS.map((pm) => ({ value: pm.value, label: pm.label })),
      value: W.DEFAULT_METHOD, label: "Payment method",
      onChange: () => paintHint(),
    });
    const note = el("textarea", "input ws-pay-note");
    note.rows = 2;
    note.placeholder = "Reference number, or any detail worth keeping with this payment";
    note.setAttribute("aria-label", "Note");
    const hint = el("p", "ws-credit-hint");
    hint.hidden = true;
    const submit = P.button("btn btn-primary ws-pay-submit", "Record payment");
    submit.type = "submit";

    form.append(P.field("Customer", customerDd.el), P.field("Invoice", invoiceDd.el),
      P.field("Amount (TZS)", amount), P.field("Payment date", date.el), P.field("Method", methodDd.el),
      hint, P.field("Note", note));
    const actions = el("div", "dialog-actions");
    const cancel = P.button("btn btn-ghost", "Cancel");
    cancel.setAttribute("data-close", "");
    actions.append(cancel, submit);
    form.appendChild(actions);
    m.body.appendChild(form);

    let choices = [];
    const customer = () => ctx.customerOf(customerDd.value());
    const chosen = () => choices.find((c) => String(c.id) === invoiceDd.value()) || null;

    function fillChoices(preferred) {
      choices = W.paymentChoices(customer(), ctx.data.invoices);
      invoiceDd.setOptions(choices.length ? choices.map((c) => ({ value: String(c.id), label: c.label }))
        : [{ value: "", label: "No outstanding invoices" }]);
      const pick = choices.find((c) => preferred != null && String(c.id) === String(preferred)) || choices[0];
      invoiceDd.setValue(pick ? String(pick.id) : "");
      fillAmount();
    }

    function fillAmount() {
      const c = chosen();
      amount.value = c ? String(Math.round(c.balance * 100) / 100) : "";
    }

    function paintHint() {
      const text = W.creditHint(customer(), methodDd.value());
      hint.textContent = text;
      hint.hidden = !text;
    }

    fillChoices(o.invoiceId);
    paintHint();

    let busy = false;
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      if (busy) return;
      const choice = chosen();
      const problem = W.paymentProblem(choice, amount.value);
      if (problem) { UI.toast(problem, "error", 2800); return; }
      busy = true;
      submit.disabled = true;
      submit.querySelector("span").textContent = "Recording…";
      try {
        await record(customer(), choice, Number(amount.value), methodDd.value(), note.value.trim());
        UI.closeModal(m.modal);
      } catch (err) {
        P.fail(err, "Could not record this payment");
      } finally {
        busy = false;
        submit.disabled = false;
        submit.querySelector("span").textContent = "Record payment";
      }
    });
    UI.openModal(m.modal);
  }

  async function record(customer, choice, value, method, note) {
    const user = ctx.user();
    if (choice.kind === "account") {
      const res = await W.write("accountPayment", {
        id: customer.id, body: { amount: value, method: method, notes: note || null, auto_allocate: true },
      });
      const p = res.answer || {};
      ctx.data.accountPayments.push({
        id: p.id || "local-" + Date.now(), customerId: customer.id, invoiceId: null,
        invoiceNumber: "Account balance", date: p.paid_at || p.created_at || new Date().toISOString(),
        method: method, amount: value, recordedBy: user ? user.id : null, pending: res.queued, implied: false,
      });
      W.lowerOutstanding(customer, value, method);
      ctx.showTab("payments");
      P.toast(M.paymentMessage(value, res.queued, null, customer.name));
      return;
    }
    const inv = ctx.data.invoices.find((x) => x.id === choice.id);
    const res = await W.write("invoicePayment", {
      id: inv.id, body: { amount: value, method: method, notes: note || null },
    });
    const answer = res.answer || {};
    if (!res.queued && Array.isArray(answer.payments) && answer.amount_paid !== undefined) {
      // The backend answered with the whole invoice: take it as it is.
      Object.assign(inv, W.invoiceShape(answer));
    } else {
      const payment = Object.assign({ amount: value, method: method, paid_at: new Date().toISOString() }, answer);
      if (payment.received_by == null && !res.queued && user) payment.received_by = user.id;
      W.applyInvoicePayment(inv, payment);
    }
    W.lowerOutstanding(customer, value, method);
    ctx.showTab("invoices");
    P.toast(M.paymentMessage(value, res.queued, inv.number, customer && customer.name));
  }

  // ---- return items -------------------------------------------------------------------------
  function openReturn(inv) {
    const m = modal("Return items — " + inv.number, "ws-return-dialog");
    const lines = W.returnableLines(inv);
    if (!lines.length) {
      m.body.appendChild(el("p", "state", "Every item on this invoice has already been fully returned."));
      UI.openModal(m.modal);
      return;
    }
    const form = el("form", "ws-form");
    form.noValidate = true;
    const entries = [];
    for (const line of lines) {
      const row = el("div", "ws-return-row");
      const label = el("div", "ws-return-name");
      label.append(el("strong", "", line.item.name),
        el("span", "muted", line.remaining + " of " + line.item.quantity + " returnable"));
      const qty = el("input", "input ws-return-qty");
      qty.type = "number";
      qty.min = "0";
      qty.max = String(line.remaining);
      qty.step = "1";
      qty.value = "0";
      qty.setAttribute("aria-label", "Quantity to return of " + line.item.name);
      qty.addEventListener("change", () => {
        const n = Math.max(0, Math.min(line.remaining, Math.floor(Number(qty.value) || 0)));
        qty.value = String(n);
      });
      const batch = el("input", "input ws-return-batch");
      batch.placeholder = "Batch no.";
      batch.setAttribute("aria-label", "Batch number of " + line.item.name);
      const expiry = window.ZelnarDatePicker.create({ value: "", label: "Expiry date", placeholder: "Expiry date", clearable: true });
      row.append(label, qty, batch, expiry.el);
      form.appendChild(row);
      entries.push({ itemId: line.item.id, qty: qty, batch: batch, expiry: expiry });
    }
    const tagDd = window.ZelnarDropdown.create({
      options: [{ value: "", label: "Select a reason tag (optional)" }].concat(
        W.REASON_TAGS.map((t) => ({ value: t[0], label: t[1] }))),
      value: "", label: "Reason tag",
    });
    const reason = el("textarea", "input ws-return-reason");
    reason.rows = 2;
    reason.setAttribute("aria-label", "Reason");
    form.append(P.field("Reason tag", tagDd.el), P.field("Reason", reason));
    const actions = el("div", "dialog-actions");
    const cancel = P.button("btn btn-ghost", "Cancel");
    cancel.setAttribute("data-close", "");
    const submit = P.button("btn btn-primary ws-return-submit", "Record return");
    submit.type = "submit";
    actions.append(cancel, submit);
    form.appendChild(actions);
    m.body.appendChild(form);

    let busy = false;
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      if (busy) return;
      const built = W.returnBody(entries.map((e) => ({
        itemId: e.itemId, quantity: Math.min(Number(e.qty.max), Math.max(0, Math.floor(Number(e.qty.value) || 0))),
        batch: e.batch.value, expiry: e.expiry.value(),
      })), reason.value, tagDd.value());
      if (built.problem) { UI.toast(built.problem, "error", 2800); return; }
      busy = true;
      submit.disabled = true;
      try {
        const res = await W.write("returnItems", { id: inv.id, number: inv.number, body: built.body });
        UI.closeModal(m.modal);
        if (res.queued) {
          for (const line of built.body.items) {
            const item = inv.items.find((it) => it.id === line.invoice_item_id);
            if (item) item.returned += line.quantity;
          }
          ctx.redraw();
          P.toast(M.offlineMessage("Return against " + inv.number));
        } else {
          await ctx.reload();
          P.toast("Return recorded against " + inv.number);
        }
      } catch (err) {
        P.fail(err, "Could not record this return");
      } finally {
        busy = false;
        submit.disabled = false;
      }
    });
    UI.openModal(m.modal);
  }

  // ---- void ----------------------------------------------------------------------------------
  async function voidInvoice(inv) {
    const yes = await P.confirmDialog("Delete invoice", M.voidQuestion(inv, nameOf(inv)), "Delete invoice");
    if (!yes) return;
    try {
      const res = await W.write("voidInvoice", { id: inv.id, number: inv.number });
      if (res.queued) {
        inv.status = "cancelled";
        ctx.redraw();
        P.toast(M.offlineMessage("Invoice " + inv.number + " voided"));
        return;
      }
      await ctx.reload();
      P.toast(inv.number + " deleted");
    } catch (err) {
      P.fail(err, "Could not delete this invoice");
    }
  }

  return {
    init: init,
    openView: openView,
    openPayment: openPayment,
    openReturn: openReturn,
    voidInvoice: voidInvoice,
    printInvoice: printInvoice,
    printReceipt: printReceipt,
  };
})();
