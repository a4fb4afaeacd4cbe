/* The wholesale desk's "Add customer" slide-over: the shared quick-add panel
 * (js/add-customer-panel.js) with the desk's own markup, terms and writes. A customer made
 * offline gets the desk's placeholder so its note chains behind it; the previous balance goes
 * straight to the ledger and needs a connection, so offline it is reported as not recorded.
 * Needs the wholesale data layer (js/wholesale-data.js) on the page.
 *
 *   ZelnarWholesaleCustomerPanel.open({ onCreated(customer) })
 *   ZelnarWholesaleCustomerPanel.createOptions(body): the request options of a new customer
 */
(function () {
  "use strict";

  const TERMS = [7, 14, 30, 45];
  const SEGMENTS = [["pharmacy", "Pharmacy"], ["clinic", "Clinic"], ["hospital", "Hospital"],
    ["dispensary", "Dispensary"], ["distributor", "Distributor"], ["retail", "Retail"]];

  let mounted = null;
  let caller = null;

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }

  function withId(node, id) {
    node.id = id;
    return node;
  }

  function field(label, control) {
    const box = el("label", "field");
    box.appendChild(el("span", "field-label", label));
    box.appendChild(control);
    return box;
  }

  function input(id, placeholder, type) {
    const node = withId(el("input", "input"), id);
    node.type = type || "text";
    node.placeholder = placeholder;
    node.autocomplete = "off";
    return node;
  }

  function select(id, options, chosen) {
    const node = withId(el("select", "input"), id);
    for (const [value, label] of options) {
      const option = el("option", "", label);
      option.value = String(value);
      if (String(value) === String(chosen)) option.selected = true;
      node.appendChild(option);
    }
    return node;
  }

  function previewRow(label, id) {
    const row = el("div");
    row.appendChild(el("dt", "", label));
    row.appendChild(withId(el("dd", "", "—"), id));
    return row;
  }

  // The markup the shared panel finds by id, made once per page.
  function buildMarkup() {
    const backdrop = withId(el("div", "add-cust-backdrop ws-cust-panel"), "addCustBackdrop");
    backdrop.hidden = true;
    const panel = withId(el("section", "add-cust-panel"), "addCustPanel");
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-modal", "true");
    panel.setAttribute("aria-labelledby", "addCustTitle");

    const head = el("header", "add-cust-head");
    head.appendChild(withId(el("h2", "", "Add customer"), "addCustTitle"));
    const cross = withId(el("button", "icon-btn"), "addCustClose");
    cross.type = "button";
    cross.setAttribute("aria-label", "Close");
    cross.appendChild(el("i", "ph ph-x"));
    head.appendChild(cross);

    const form = el("div", "add-cust-form");
    const sources = el("div", "add-cust-sources");
    for (const [key, label] of [["search", "Search Zelnar network"], ["manual", "Create new customer"]]) {
      const b = el("button", "", label);
      b.type = "button";
      b.dataset.custSource = key;
      sources.appendChild(b);
    }
    form.appendChild(sources);

    const search = withId(el("div", "ws-cust-search"), "addCustSearchSection");
    const searchWrap = el("div", "input-wrap");
    searchWrap.appendChild(el("i", "ph ph-magnifying-glass"));
    const searchInput = input("addCustSearch", "Search by name, phone number, or location…", "search");
    searchInput.setAttribute("aria-label", "Search the Zelnar network");
    searchWrap.appendChild(searchInput);
    search.appendChild(searchWrap);
    const state = el("div", "add-cust-state");
    state.setAttribute("aria-live", "polite");
    state.append(withId(el("strong"), "addCustStateTitle"), withId(el("span"), "addCustStateText"));
    search.appendChild(state);
    search.appendChild(withId(el("div", "add-cust-results"), "addCustResults"));
    form.appendChild(search);

    const manual = withId(el("div", "add-cust-grid"), "addCustManualSection");
    manual.hidden = true;
    manual.appendChild(field("Business name", input("addCustName", "e.g. Kilimanjaro Pharmacy Ltd")));
    manual.appendChild(field("Contact person", input("addCustContact", "Full name")));
    const phone = field("Phone number", input("addCustPhone", "+255 7XX XXX XXX", "tel"));
    const warn = withId(el("p", "add-cust-warn"), "addCustPhoneWarn");
    warn.hidden = true;
    phone.appendChild(warn);
    manual.appendChild(phone);
    manual.appendChild(field("Email", input("addCustEmail", "orders@example.co.tz", "email")));
    manual.appendChild(field("Location", input("addCustLocation", "City, region")));
    manual.appendChild(field("Segment", select("addCustSegment", SEGMENTS, "pharmacy")));
    manual.appendChild(field("Payment terms", select("addCustTerms", TERMS.map((d) => [d, "Net " + d]), 30)));
    const notes = withId(el("textarea", "input ws-cust-notes"), "addCustNotes");
    notes.placeholder = "Internal notes about this account…";
    notes.rows = 3;
    const notesField = field("Notes", notes);
    notesField.classList.add("ws-cust-wide");
    manual.appendChild(notesField);
    form.appendChild(manual);

    // The limit and a previous balance apply to an imported customer as well.
    const money = el("div", "add-cust-grid");
    money.appendChild(field("Credit limit (TZS)", input("addCustLimit", "Leave blank for no limit", "number")));
    money.appendChild(field("Previous balance owed (TZS)", input("addCustBalance", "e.g. 450,000 — leave blank if none", "number")));
    form.appendChild(money);

    const side = el("aside", "add-cust-side");
    const preview = el("div", "add-cust-preview");
    preview.appendChild(withId(el("strong", "", "New customer"), "addCustPrevName"));
    preview.appendChild(withId(el("span", "muted", "Fill in the details to preview"), "addCustPrevSub"));
    const facts = el("dl");
    facts.append(previewRow("Phone", "addCustPrevPhone"), previewRow("Email", "addCustPrevEmail"),
      previewRow("Location", "addCustPrevLocation"), previewRow("Credit limit", "addCustPrevLimit"),
      previewRow("Previous balance", "addCustPrevBalance"));
    preview.appendChild(facts);
    preview.appendChild(withId(el("div", "add-cust-badges"), "addCustPrevBadges"));
    side.appendChild(preview);
    const ring = withId(el("div", "add-cust-ring"), "addCustRing");
    ring.appendChild(withId(el("span", "", "1/4"), "addCustRingText"));
    side.appendChild(ring);
    const list = withId(el("ul", "add-cust-checklist"), "addCustChecklist");
    for (const [key, label] of [["source", "Choose search or manual entry"], ["name", "Business name"],
      ["phone", "Phone number"], ["terms", "Payment terms set"]]) {
      const li = el("li", "", label);
      li.dataset.check = key;
      list.appendChild(li);
    }
    side.appendChild(list);

    const body = el("div", "add-cust-body");
    body.append(form, side);
    const foot = el("footer", "add-cust-foot");
    const cancel = withId(el("button", "btn btn-ghost", "Cancel"), "addCustCancel");
    cancel.type = "button";
    const save = withId(el("button", "btn btn-primary", "Add customer"), "addCustSave");
    save.type = "button";
    foot.append(cancel, save);
    panel.append(head, body, foot);
    backdrop.appendChild(panel);
    document.body.appendChild(backdrop);
  }

  // The wholesale data layer's offline opt-in for a new customer.
  function createOptions(body) {
    return window.ZelnarWholesale.writeRequest("createCustomer", { body: body }).options;
  }

  function fmtMoney(amount) {
    return window.Zelnar.fmtMoney(amount);
  }

  // The desk's wording for what happened to the customer and its previous balance.
  function createdMessage(customer, opening) {
    if (opening && opening.failed) {
      return customer.name + " added, but the previous balance couldn't be recorded — add it from their profile";
    }
    if (opening) return customer.name + " added with a " + fmtMoney(opening.amount) + " previous balance on the credit ledger";
    return customer.name + " added to your wholesale customers";
  }

  function toast(text, kind) {
    if (window.ZelnarUI) window.ZelnarUI.toast(text, kind);
    else if (window.showToast) window.showToast(text, kind);
  }

  // The desk carries only this script: the shared panel and its styles come along on first use.
  function loadOnce(tag, attrs) {
    return new Promise((resolve, reject) => {
      const node = document.createElement(tag);
      Object.assign(node, attrs);
      node.onload = resolve;
      node.onerror = () => reject(new Error("Could not load " + (attrs.src || attrs.href)));
      document.head.appendChild(node);
    });
  }

  function ensureShared() {
    const jobs = [];
    if (!document.querySelector('link[href$="css/add-customer-panel.css"]')) {
      jobs.push(loadOnce("link", { rel: "stylesheet", href: "css/add-customer-panel.css" }).catch(() => {}));
    }
    if (!document.querySelector('link[href$="css/wholesale-customer.css"]')) {
      jobs.push(loadOnce("link", { rel: "stylesheet", href: "css/wholesale-customer.css" }).catch(() => {}));
    }
    if (typeof window.mountAddCustomerPanel !== "function") {
      jobs.push(loadOnce("script", { src: "js/add-customer-panel.js" }));
    }
    return Promise.all(jobs);
  }

  function mount() {
    if (mounted) return mounted;
    if (!document.getElementById("addCustBackdrop")) buildMarkup();
    mounted = window.mountAddCustomerPanel({
      createOptions: createOptions,
      queueOpeningBalance: false,
      phoneGuard: false,
      onCreated: (customer, opening) => {
        if (opening && !opening.failed) customer.outstanding = opening.amount;
        toast(createdMessage(customer, opening));
        if (caller && typeof caller.onCreated === "function") caller.onCreated(customer);
      },
      onError: (err) => {
        console.warn("Could not add this customer:", err);
        toast((err && err.message) || "Could not add this customer", "error");
      },
    });
    return mounted;
  }

  window.ZelnarWholesaleCustomerPanel = {
    open: function (options) {
      caller = options || {};
      return ensureShared().then(() => {
        const panel = mount();
        return panel ? panel.open() : undefined;
      });
    },
    close: function () {
      if (mounted) mounted.close();
    },
    // The desk's offline opt-in for a new customer, shared with the stand-alone page.
    createOptions: createOptions,
    createdMessage: createdMessage,
  };
})();
