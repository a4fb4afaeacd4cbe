/* The wholesale desk's own rules on top of the wholesale data layer: which tab the address
 * opens, what each tab lists and counts, its empty line, which row menu entries a row offers,
 * the due-date line, the messages link and the wording of the desk's messages. Pure functions
 * of their arguments: no DOM, no clock (today is passed in). */
(function (root) {
  "use strict";

  const W = root.ZelnarWholesale || (typeof require === "function" ? require("../wholesale-data.js") : null);

  const TABS = [
    { key: "customers", label: "Customers", placeholder: "Search customers..." },
    { key: "invoices", label: "Invoices", placeholder: "Search invoices or customers..." },
    { key: "proforma", label: "Proforma", placeholder: "Search proforma or customers..." },
    { key: "payments", label: "Payments", placeholder: "Search payments or customers..." },
  ];

  const OFFLINE_TAIL = " saved offline — will sync automatically once you're back online.";

  function tabFromAddress(value) {
    return TABS.some((t) => t.key === value) ? value : "customers";
  }

  // data: { customers, invoices, proformas, accountPayments }
  function tabRows(tab, data, range, search, today) {
    if (tab === "invoices") return W.invoiceRows(data.invoices, data.customers, range, search, today);
    if (tab === "proforma") return W.proformaRows(data.proformas, data.customers, range, search);
    if (tab === "payments") {
      return W.paymentRows(data.invoices, data.customers, range, search, today, data.accountPayments);
    }
    return W.customerRows(data.customers, search);
  }

  // Each tab counts the rows it shows; Customers lists everyone but counts those who joined in
  // the range. Only the open tab has a search (switching tabs clears it).
  function tabCounts(active, data, range, search, today) {
    const counts = {};
    for (const t of TABS) {
      counts[t.key] = t.key === "customers"
        ? data.customers.filter((c) => W.inRange(c.since, range)).length
        : tabRows(t.key, data, range, t.key === active ? search : "", today).length;
    }
    return counts;
  }

  function emptyText(tab, search, range) {
    const searching = String(search || "").trim() !== "";
    const words = W.rangeWords(range);
    if (tab === "invoices") {
      return searching ? "No unpaid invoices match your search"
        : "No unpaid invoices issued " + words + " — settled ones are under Payments, or widen the date filter above";
    }
    if (tab === "proforma") {
      return searching ? "No proforma invoices match your search"
        : "No proforma invoices created " + words + " — widen the date filter above";
    }
    if (tab === "payments") {
      return searching ? "No payments match your search"
        : "No payments recorded " + words + " — widen the date filter above";
    }
    return "No customers match your search";
  }

  function customerMenu(customer) {
    return [
      ["profile", "View profile"], ["invoice", "Create invoice"], ["payment", "Record payment"],
      ["message", "Send message"],
      ["status", customer.status === "inactive" ? "Mark active" : "Mark inactive"],
    ];
  }

  function invoiceMenu(inv, today) {
    const status = W.displayStatus(inv, today);
    const paid = status === "paid";
    const cancelled = status === "cancelled";
    const entries = [["view", "View invoice"]];
    if (!paid) entries.push(["payment", "Record payment"]);
    entries.push(["download", "Download invoice"]);
    if (paid) entries.push(["receipt", "Download receipt"]);
    if (inv.paid <= 0 && !inv.payments.length && !paid && !cancelled) entries.push(["void", "Delete invoice"]);
    if (inv.stockReleased && !cancelled) entries.push(["return", "Return items"]);
    if (!paid) entries.push(["reminder", "Send reminder"]);
    return entries;
  }

  function proformaMenu(p) {
    const open = p.status === "draft" || p.status === "sent";
    const entries = [];
    if (open) entries.push(["convert", "Convert to invoice"]);
    if (p.status === "draft") entries.push(["send", "Send to customer"]);
    if (open) entries.push(["edit", "Edit proforma"]);
    entries.push(["print", "Print proforma"]);
    if (p.status === "draft") entries.push(["delete", "Delete"]);
    return entries;
  }

  // inv: the payment's invoice (none for an account payment).
  function paymentMenu(inv) {
    if (!inv) return [];
    const entries = [["view", "View details"], ["print", "Print invoice"], ["download", "Download invoice"],
      ["receipt", "Download receipt"]];
    if (inv.stockReleased && inv.status !== "cancelled") entries.push(["return", "Return items"]);
    return entries;
  }

  // The due column's second line: days past due in red, else the customer's terms.
  function dueNote(inv, customer, today) {
    const days = W.displayStatus(inv, today) === "overdue" ? W.overdueDays(inv, today) : 0;
    if (days > 0) return { text: days + "d overdue", overdue: true };
    const terms = customer && customer.terms != null ? customer.terms : null;
    return { text: terms == null ? "" : "Net " + terms, overdue: false };
  }

  function validNote(p, today) {
    return W.proformaExpired(p, today) ? "Expired" : "Valid until";
  }

  function messageLink(customer) {
    const c = customer || {};
    const enc = (v) => encodeURIComponent(v == null ? "" : String(v));
    return "messages.html?new=1&type=wholesale&refId=" + c.id +
      "&name=" + enc(c.contact) + "&business=" + enc(c.name) + "&phone=" + enc(c.phone) +
      "&email=" + enc(c.email) + "&location=" + enc(c.location);
  }

  function paymentMessage(amount, queued, invoiceNumber, customerName) {
    const money = W.fmtMoney(amount);
    if (queued) return "Payment of " + money + OFFLINE_TAIL;
    return "Payment of " + money + " recorded against " +
      (invoiceNumber ? invoiceNumber : customerName + "'s account balance");
  }

  // A queued write's message: what it was, then the offline wording.
  function offlineMessage(what) {
    return what + OFFLINE_TAIL;
  }

  function voidQuestion(inv, customerName) {
    return "Delete " + inv.number + "?\n\nThe invoice will be voided and " + W.fmtMoney(inv.amount) +
      " credited back to " + customerName + "'s balance. This cannot be undone.";
  }

  function reminderText(customer, inv) {
    const contact = customer ? customer.contact : "Not specified";
    return "Reminder sent to " + contact + " for " + inv.number + " (demo only — not yet wired to SMS)";
  }

  const SEND_PROFORMA_NOTICE = "Marking a proforma \"sent\" is not yet supported by the backend — share it with the customer directly for now.";

  const api = {
    TABS: TABS,
    SEND_PROFORMA_NOTICE: SEND_PROFORMA_NOTICE,
    tabFromAddress: tabFromAddress,
    tabRows: tabRows,
    tabCounts: tabCounts,
    emptyText: emptyText,
    customerMenu: customerMenu,
    invoiceMenu: invoiceMenu,
    proformaMenu: proformaMenu,
    paymentMenu: paymentMenu,
    dueNote: dueNote,
    validNote: validNote,
    messageLink: messageLink,
    paymentMessage: paymentMessage,
    offlineMessage: offlineMessage,
    voidQuestion: voidQuestion,
    reminderText: reminderText,
  };
  root.WholesaleDeskModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
