/* The stand-alone "new wholesale customer" page: import a business from the built-in
 * directory or type one in, then go back to the invoice or proforma form that sent the user
 * here (its page kept under "ws_return_to") or to the desk's customer list. */
window.WholesaleCustomerNewPage = (function () {
  "use strict";

  const M = window.WholesaleCustomerNewModel;
  const P = window.WholesaleCustomerParts;
  const UI = window.ZelnarUI;
  const el = P.el;
  const $ = (id) => document.getElementById(id);
  const RETURN_KEY = "ws_return_to";
  const TERMS = [7, 14, 30, 45];
  const SEGMENTS = [["pharmacy", "Pharmacy"], ["clinic", "Clinic"], ["hospital", "Hospital"],
    ["dispensary", "Dispensary"], ["distributor", "Distributor"], ["retail", "Retail"]];

  const state = { pharmacyId: null, source: "search", selected: null, word: null, saving: false };

  // ---- drawing -------------------------------------------------------------------------------

  function withId(node, id) {
    node.id = id;
    return node;
  }

  function inlineError(id) {
    const p = withId(el("span", "wsc-inline-error"), id);
    p.hidden = true;
    return p;
  }

  function draw() {
    const card = el("section", "card wsc-new");
    const sources = el("div", "add-cust-sources wsc-new-sources");
    for (const [key, label] of [["search", "Search Zelnar network"], ["manual", "Create new customer"]]) {
      const b = P.button("", label);
      b.dataset.source = key;
      b.addEventListener("click", () => setSource(key));
      sources.appendChild(b);
    }
    card.appendChild(sources);

    const search = withId(el("div", "wsc-new-search"), "wsNewSearch");
    const box = el("div", "input-wrap");
    box.appendChild(P.icon("ph-magnifying-glass"));
    const term = withId(P.input("Search by business name, contact or location...", "search"), "wsNewTerm");
    term.setAttribute("aria-label", "Search the directory");
    term.addEventListener("input", () => drawResults());
    box.appendChild(term);
    search.append(box, withId(el("div", "wsc-new-results"), "wsNewResults"));
    card.appendChild(search);

    const manual = withId(el("div", "wsc-form-grid"), "wsNewManual");
    const name = withId(P.input("e.g. Kilimanjaro Pharmacy Ltd"), "wsNewName");
    const nameField = P.field("Business name", name);
    nameField.appendChild(inlineError("wsNewNameError"));
    const phone = withId(P.input("+255 7XX XXX XXX", "tel"), "wsNewPhone");
    const phoneField = P.field("Phone number", phone);
    phoneField.appendChild(inlineError("wsNewPhoneError"));
    manual.append(nameField, P.field("Contact person", withId(P.input("Full name"), "wsNewContact")), phoneField,
      P.field("Email", withId(P.input("orders@example.co.tz", "email"), "wsNewEmail")),
      P.field("Location", withId(P.input("City, region"), "wsNewLocation")),
      P.field("Segment", withId(P.select(SEGMENTS, "pharmacy"), "wsNewSegment")),
      P.field("Status", withId(P.select([["active", "Active"]], "active"), "wsNewStatus")));
    card.appendChild(manual);

    const terms = el("div", "wsc-form-grid");
    terms.append(P.field("Payment terms", withId(P.select(TERMS.map((d) => [d, "Net " + d]), 30), "wsNewTerms")),
      P.field("Credit limit (TZS)", withId(P.input("Leave blank for no limit", "number"), "wsNewLimit")));
    card.appendChild(terms);
    card.appendChild(P.field("Notes", withId(P.textarea("Internal notes about this account…", 3), "wsNewNotes")));

    const foot = el("div", "wsc-new-foot");
    const cancel = el("a", "btn btn-ghost", "Cancel");
    cancel.href = "wholesale.html?view=customers";
    const save = withId(P.button("btn btn-primary", "Add customer"), "wsNewSave");
    save.addEventListener("click", submit);
    foot.append(cancel, save);
    card.appendChild(foot);
    $("wsNew").replaceChildren(card);
    setSource("search");
  }

  function setSource(source) {
    state.source = source;
    UI.markChosen(document.querySelectorAll(".wsc-new-sources button"), (b) => b.dataset.source === source, "aria-pressed");
    $("wsNewSearch").hidden = source !== "search";
    $("wsNewManual").hidden = source !== "manual";
    drawResults();
    refreshButton();
  }

  function drawResults() {
    const list = M.searchSamples($("wsNewTerm").value);
    const box = $("wsNewResults");
    if (!list.length) {
      box.replaceChildren(el("p", "state", "No businesses match your search"));
      return;
    }
    box.replaceChildren(...list.map((s) => {
      const b = P.button("add-cust-result" + (state.selected && state.selected.id === s.id ? " selected" : ""));
      b.dataset.sampleId = s.id;
      const pic = el("span", "add-cust-pic");
      pic.appendChild(el("span", "", Zelnar.initials(s.name)));
      const text = el("span", "add-cust-result-text");
      const title = el("span", "add-cust-result-name");
      title.appendChild(el("strong", "", s.name));
      title.appendChild(el("span", "add-cust-badge", s.type));
      if (s.verified) title.appendChild(el("span", "add-cust-badge pharmacy", "Verified"));
      text.appendChild(title);
      text.appendChild(el("span", "", s.contact + " · " + s.phone));
      text.appendChild(el("span", "muted", s.location + " · on Zelnar since " + Zelnar.fmtDate(s.since) + " · " +
        s.branches + (s.branches === 1 ? " branch" : " branches")));
      b.append(pic, text);
      b.addEventListener("click", () => {
        state.selected = s;
        drawResults();
        refreshButton();
      });
      return b;
    }));
  }

  function refreshButton() {
    if (state.saving) return;
    const save = $("wsNewSave");
    if (state.source === "search") {
      save.disabled = !state.selected;
      save.textContent = state.selected ? "Import customer" : "Select a business or customer to import";
    } else {
      save.disabled = false;
      save.textContent = "Add customer";
    }
  }

  function showFieldError(id, text) {
    $(id).textContent = text || "";
    $(id).hidden = !text;
  }

  // ---- saving --------------------------------------------------------------------------------

  function built() {
    if (state.source === "search") {
      return { body: M.importBody(state.selected, $("wsNewTerms").value, $("wsNewLimit").value),
        note: M.importNote($("wsNewNotes").value) };
    }
    const form = { name: $("wsNewName").value, phone: $("wsNewPhone").value, contact: $("wsNewContact").value,
      email: $("wsNewEmail").value, location: $("wsNewLocation").value, segment: $("wsNewSegment").value,
      terms: $("wsNewTerms").value, limit: $("wsNewLimit").value };
    const errors = M.manualErrors(form);
    showFieldError("wsNewNameError", errors.name);
    showFieldError("wsNewPhoneError", errors.phone);
    if (errors.name || errors.phone) {
      $(errors.name ? "wsNewName" : "wsNewPhone").focus();
      return null;
    }
    return { body: M.manualBody(form), note: $("wsNewNotes").value.trim() || null };
  }

  async function submit() {
    if (state.saving || (state.source === "search" && !state.selected)) return;
    const made = built();
    if (!made) return;
    const save = $("wsNewSave");
    state.saving = true;
    Zelnar.setButtonLoading(save, true, "Saving…");
    try {
      const path = "/pharmacies/" + encodeURIComponent(state.pharmacyId) + "/wholesale/customers";
      const customer = await Zelnar.post(path, made.body, window.ZelnarWholesaleCustomerPanel.createOptions(made.body));
      if (made.note) {
        try {
          await Zelnar.post(path + "/" + encodeURIComponent(customer.id) + "/notes", { body: made.note }, {
            queueableOffline: true, entityKind: "wholesale_customer_note", describe: "Customer note",
          });
        } catch (err) {
          console.warn("Could not save the customer note:", err && err.message);
        }
      }
      const stored = sessionStorage.getItem(RETURN_KEY);
      if (state.word) sessionStorage.removeItem(RETURN_KEY);
      location.href = M.successUrl(state.word, stored, Object.assign({ name: made.body.name }, customer));
    } catch (err) {
      UI.toast((err && err.message) || "Could not save this customer", "error", 2800);
    } finally {
      state.saving = false;
      Zelnar.setButtonLoading(save, false);
      refreshButton();
    }
  }

  // ---- start ---------------------------------------------------------------------------------

  async function start() {
    state.word = M.returnWord(new URLSearchParams(location.search).get("return"));
    P.setHeading(null, M.subtitle(state.word));
    let page;
    try {
      page = await ZelnarFrame.boot({ permission: "inventory_edit" });
    } catch (err) {
      if (!Zelnar.isLoggedIn() || $("zelnar-no-access")) return;
      $("wsNew").replaceChildren(el("section", "card state", (err && err.message) || "Could not load your pharmacy."));
      UI.markReady();
      return;
    }
    state.pharmacyId = page.pharmacyId;
    draw();
    UI.markReady();
    // A page brought back from the back-forward cache must never look mid-save.
    window.addEventListener("pageshow", (event) => {
      if (!event.persisted) return;
      state.saving = false;
      Zelnar.setButtonLoading($("wsNewSave"), false);
      refreshButton();
    });
  }

  return { start: start };
})();
