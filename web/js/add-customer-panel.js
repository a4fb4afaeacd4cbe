/* The one "Add customer" slide-over for wholesale and credit customers: import a pharmacy or a
 * person already on the Zelnar network, or enter a new customer by hand, with a live preview,
 * a readiness checklist and the three chained writes (customer, note, opening balance), each
 * opted in for offline so that the follow-ups wait behind an offline creation.
 *
 * The host page supplies the markup; the elements are found by id:
 *   addCustBackdrop (click outside the panel closes), addCustPanel, addCustClose, addCustCancel,
 *   source buttons [data-cust-source="search" | "manual"], addCustSearchSection,
 *   addCustManualSection, addCustSearch, addCustStateTitle, addCustStateText, addCustResults,
 *   addCustName, addCustContact, addCustPhone, addCustPhoneWarn, addCustEmail, addCustLocation,
 *   addCustSegment (select), addCustTerms (select), addCustLimit, addCustBalance, addCustNotes,
 *   addCustPrevName, addCustPrevSub, addCustPrevPhone, addCustPrevEmail, addCustPrevLocation,
 *   addCustPrevBadges, addCustPrevLimit, addCustPrevBalance, addCustChecklist (items with
 *   data-check="source" | "name" | "phone" | "terms"), addCustRing, addCustRingText, addCustSave.
 *
 * A screen whose customers are written differently passes, besides openButtonId, onCreated and
 * onError: createOptions(body) (the offline opt-in of the creation), queueOpeningBalance
 * (false: the previous balance needs a connection) and phoneGuard (false: no duplicate lookup).
 */
(function () {
  "use strict";

  const SEARCH_MS = 300;
  const SEGMENT_LABELS = {
    pharmacy: "Pharmacy", clinic: "Clinic", hospital: "Hospital", dispensary: "Dispensary",
    distributor: "Distributor", retail: "Retail",
  };
  const PROMPT = ["Search the Zelnar network", "Type at least 2 characters — name, phone number, or location."];
  const SEARCHING = ["Searching…", "Looking across pharmacies and customers on Zelnar."];
  const NONE = ["No matches on the Zelnar network",
    "Try a different name, phone number, or location, or switch to “Create new customer”."];
  const FAILED = ["Could not search right now", "Please try again in a moment."];

  function uuid() {
    if (window.crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
    return String(Date.now());
  }

  function moneyText(value) {
    const text = String(value == null ? "" : value).trim();
    if (!text || !isFinite(Number(text))) return "—";
    return window.Zelnar ? window.Zelnar.fmtMoney(Number(text)) : "TZS " + text;
  }

  function numberOrZero(value) {
    const n = Number(String(value == null ? "" : value).trim());
    return String(value == null ? "" : value).trim() && isFinite(n) && n > 0 ? n : 0;
  }

  function initialsOf(name) {
    return window.Zelnar ? window.Zelnar.initials(name) : String(name || "?").charAt(0).toUpperCase();
  }

  function mountAddCustomerPanel(options) {
    const opts = options || {};
    const $ = (id) => document.getElementById(id);
    const backdrop = $("addCustBackdrop");
    if (!backdrop) {
      console.log("mountAddCustomerPanel: #addCustBackdrop not found on this page.");
      return undefined;
    }

    const st = {
      pharmacyId: null,
      source: "search",
      selected: null,
      duplicate: null,
      searchSeq: 0,
      phoneSeq: 0,
      searchTimer: null,
      saving: false,
    };

    const fields = ["addCustName", "addCustContact", "addCustPhone", "addCustEmail", "addCustLocation",
      "addCustLimit", "addCustBalance", "addCustNotes", "addCustSearch"];
    const value = (id) => ($(id) ? String($(id).value || "").trim() : "");

    function el(tag, className, text) {
      const node = document.createElement(tag);
      if (className) node.className = className;
      if (text !== undefined && text !== null) node.textContent = text;
      return node;
    }

    function pharmacyPath(rest) {
      return "/pharmacies/" + encodeURIComponent(st.pharmacyId) + rest;
    }

    // ---- search state and results ---------------------------------------------------------

    function showState(pair) {
      $("addCustStateTitle").textContent = pair ? pair[0] : "";
      $("addCustStateText").textContent = pair ? pair[1] : "";
      $("addCustStateTitle").parentElement.hidden = !pair;
    }

    // A search answer names a result's kind "result_type" and its picture "profile_image_url";
    // answers cached on this computer before those names may still say "kind" and "image_url".
    function isPharmacy(r) {
      return (r.result_type || r.kind) === "pharmacy";
    }

    function pictureOf(r) {
      return r.profile_image_url || r.image_url || "";
    }

    function resultNode(r) {
      const pharmacy = isPharmacy(r);
      const b = el("button", "add-cust-result" + (st.selected && st.selected.id === r.id ? " selected" : ""));
      b.type = "button";
      b.dataset.resultId = r.id;
      const pic = el("span", "add-cust-pic");
      if (pictureOf(r)) {
        const img = el("img");
        img.alt = "";
        img.src = pictureOf(r);
        img.addEventListener("error", () => pic.replaceChildren(el("span", "", initialsOf(r.name))));
        pic.appendChild(img);
      } else {
        pic.appendChild(el("span", "", initialsOf(r.name)));
      }
      const text = el("span", "add-cust-result-text");
      const title = el("span", "add-cust-result-name");
      title.appendChild(el("strong", "", r.name));
      title.appendChild(el("span", "add-cust-badge" + (pharmacy ? " pharmacy" : ""), pharmacy ? "Pharmacy" : "Individual"));
      text.appendChild(title);
      text.appendChild(el("span", "", r.phone || "No phone on file"));
      text.appendChild(el("span", "", r.location || "Location not set"));
      b.append(pic, text);
      b.addEventListener("click", () => {
        st.selected = r;
        for (const n of $("addCustResults").querySelectorAll(".add-cust-result")) {
          n.classList.toggle("selected", n === b);
        }
        refresh();
      });
      return b;
    }

    function onSearchInput() {
      clearTimeout(st.searchTimer);
      st.searchTimer = setTimeout(runSearch, SEARCH_MS);
    }

    async function runSearch() {
      const term = value("addCustSearch");
      const seq = ++st.searchSeq;
      if (term.length < 2) {
        $("addCustResults").replaceChildren();
        showState(PROMPT);
        return;
      }
      showState(SEARCHING);
      let rows;
      try {
        rows = await window.Zelnar.get(pharmacyPath("/wholesale/network-search"), { q: term, limit: 12 });
      } catch (err) {
        if (seq !== st.searchSeq) return;
        $("addCustResults").replaceChildren();
        showState(FAILED);
        return;
      }
      // An older search answering late must never replace a newer one.
      if (seq !== st.searchSeq) return;
      const list = Array.isArray(rows) ? rows : [];
      $("addCustResults").replaceChildren(...list.map(resultNode));
      showState(list.length ? null : NONE);
    }

    // ---- duplicate phone guard ------------------------------------------------------------

    async function checkPhone() {
      if (opts.phoneGuard === false) { refresh(); return; }
      const phone = value("addCustPhone");
      const seq = ++st.phoneSeq;
      st.duplicate = null;
      showDuplicate();
      if (!phone) return;
      let match = null;
      try {
        match = await window.Zelnar.get(pharmacyPath("/wholesale/customers/lookup"), { phone: phone });
      } catch (err) {
        // A failed lookup never blocks a genuine new customer.
        match = null;
      }
      if (seq !== st.phoneSeq) return;
      st.duplicate = match && match.id ? match : null;
      showDuplicate();
    }

    function showDuplicate() {
      const warn = $("addCustPhoneWarn");
      warn.hidden = !st.duplicate;
      warn.textContent = st.duplicate ? st.duplicate.name +
        " already has a credit account with this phone number — search for them instead of creating a new one." : "";
      refresh();
    }

    // ---- preview and checklist --------------------------------------------------------------

    function checks() {
      if (st.source === "search") {
        const has = !!st.selected;
        return { source: true, name: has, phone: has, terms: has };
      }
      return {
        source: true,
        name: !!value("addCustName"),
        phone: !!value("addCustPhone") && !st.duplicate,
        terms: $("addCustTerms").value !== "",
      };
    }

    function badge(text) {
      return el("span", "add-cust-badge", text);
    }

    function renderPreview() {
      const badges = $("addCustPrevBadges");
      badges.replaceChildren();
      let phone = "";
      let email = "";
      let place = "";
      if (st.source === "search") {
        const r = st.selected;
        $("addCustPrevName").textContent = r ? r.name : "New customer";
        $("addCustPrevSub").textContent = r ? (isPharmacy(r) ? "Pharmacy" : "Individual customer") +
          " · from the Zelnar network" : "Fill in the details to preview";
        if (r) {
          phone = r.phone || "";
          email = r.email || "";
          place = r.location || "";
          badges.append(badge(isPharmacy(r) ? "Pharmacy" : "Individual"), badge("Net 30"));
        }
      } else {
        $("addCustPrevName").textContent = value("addCustName") || "New customer";
        $("addCustPrevSub").textContent = value("addCustContact") || "Fill in the details to preview";
        phone = value("addCustPhone");
        email = value("addCustEmail");
        place = value("addCustLocation");
        if (phone || email || place) {
          const days = Number($("addCustTerms").value);
          badges.append(badge(SEGMENT_LABELS[$("addCustSegment").value] || "Pharmacy"),
            badge(days === 0 ? "Immediate" : "Net " + days));
        }
      }
      $("addCustPrevPhone").textContent = phone || "—";
      $("addCustPrevEmail").textContent = email || "—";
      $("addCustPrevLocation").textContent = place || "—";
      $("addCustPrevLimit").textContent = moneyText(value("addCustLimit"));
      $("addCustPrevBalance").textContent = moneyText(value("addCustBalance"));
    }

    function refresh() {
      renderPreview();
      const c = checks();
      let done = 0;
      for (const item of $("addCustChecklist").querySelectorAll("[data-check]")) {
        const ok = !!c[item.dataset.check];
        item.classList.toggle("done", ok);
        if (ok) done += 1;
      }
      $("addCustRingText").textContent = done + "/4";
      $("addCustRing").style.setProperty("--progress", String(done / 4));
      const ready = done === 4;
      const save = $("addCustSave");
      if (!st.saving) {
        save.disabled = !ready;
        save.textContent = st.source === "search"
          ? (st.selected ? "Import customer" : "Select a business or customer to import")
          : "Add customer";
      }
    }

    // ---- source switch, open, close ---------------------------------------------------------

    function setSource(source) {
      st.source = source;
      for (const b of backdrop.querySelectorAll("[data-cust-source]")) {
        const on = b.dataset.custSource === source;
        b.classList.toggle("active", on);
        b.setAttribute("aria-pressed", on ? "true" : "false");
      }
      $("addCustSearchSection").hidden = source !== "search";
      $("addCustManualSection").hidden = source !== "manual";
      refresh();
    }

    async function open() {
      st.pharmacyId = await window.Zelnar.ensurePharmacyId();
      st.selected = null;
      st.duplicate = null;
      st.searchSeq += 1;
      st.phoneSeq += 1;
      clearTimeout(st.searchTimer);
      for (const id of fields) if ($(id)) $(id).value = "";
      $("addCustSegment").value = "pharmacy";
      $("addCustTerms").value = "30";
      $("addCustResults").replaceChildren();
      $("addCustPhoneWarn").hidden = true;
      showState(PROMPT);
      setSource("search");
      backdrop.hidden = false;
      document.body.style.overflow = "hidden";
      $("addCustSearch").focus();
    }

    function close() {
      backdrop.hidden = true;
      document.body.style.overflow = "";
    }

    // ---- saving -----------------------------------------------------------------------------

    function importBody() {
      const r = st.selected;
      const pharmacy = isPharmacy(r);
      const body = {
        name: r.name,
        customer_type: pharmacy ? "pharmacy" : "retail",
        contact_name: pharmacy ? null : r.name,
        phone: r.phone || null,
        email: r.email || null,
        address: r.location || null,
        credit_period_days: 30,
        credit_limit: numberOrZero(value("addCustLimit")),
      };
      if (pharmacy) body.buyer_pharmacy_id = r.id;
      // A person's phone comes back masked from the search: the account gives the number.
      else body.linked_user_id = r.id;
      const note = pharmacy ? "Linked from the Zelnar network (real pharmacy account)."
        : "Linked from the Zelnar network (real customer account).";
      return { body: body, note: note };
    }

    function manualBody() {
      return {
        body: {
          name: value("addCustName"),
          contact_name: value("addCustContact") || null,
          phone: value("addCustPhone"),
          email: value("addCustEmail") || null,
          address: value("addCustLocation") || null,
          customer_type: $("addCustSegment").value || "pharmacy",
          credit_period_days: Number($("addCustTerms").value),
          credit_limit: numberOrZero(value("addCustLimit")),
        },
        note: value("addCustNotes") || null,
      };
    }

    function customerPath(id, rest) {
      return pharmacyPath("/wholesale/customers/" + encodeURIComponent(id) + rest);
    }

    async function addNote(customer, note) {
      try {
        await window.Zelnar.post(customerPath(customer.id, "/notes"), { body: note }, {
          queueableOffline: true, entityKind: "wholesale_customer_note", describe: "Customer note",
        });
      } catch (err) {
        console.warn("Could not save the customer note:", err && err.message);
      }
    }

    // Its own call, so that a refusal cannot undo a customer created fine.
    async function addOpeningBalance(customer, amount, note) {
      const body = { amount: amount };
      if (note) body.note = note;
      const queued = opts.queueOpeningBalance === false ? {}
        : { queueableOffline: true, entityKind: "wholesale_customer_opening_balance", describe: "Opening balance" };
      try {
        await window.Zelnar.post(customerPath(customer.id, "/opening-balance"), body, queued);
        customer.outstanding = amount;
        return { amount: amount, failed: false };
      } catch (err) {
        console.warn("Could not record the opening balance:", err && err.message);
        return { amount: amount, failed: true };
      }
    }

    async function save() {
      if (st.saving) return;
      const c = checks();
      if (!(c.name && c.phone && c.terms)) return;
      const built = st.source === "search" ? importBody() : manualBody();
      const balance = numberOrZero(value("addCustBalance"));
      const button = $("addCustSave");
      st.saving = true;
      window.Zelnar.setButtonLoading(button, true, "Saving…");
      let customer;
      try {
        customer = await window.Zelnar.post(pharmacyPath("/wholesale/customers"), built.body,
          typeof opts.createOptions === "function" ? opts.createOptions(built.body) : {
            queueableOffline: true,
            entityKind: "wholesale_customer",
            describe: "New customer: " + built.body.name,
            optimisticResponse: () => Object.assign({}, built.body, { id: "local-" + uuid(), _pending: true }),
          });
      } catch (err) {
        st.saving = false;
        window.Zelnar.setButtonLoading(button, false);
        refresh();
        if (typeof opts.onError === "function") opts.onError(err);
        return;
      }
      if (built.note) await addNote(customer, built.note);
      const opening = balance > 0 ? await addOpeningBalance(customer, balance, built.note) : null;
      st.saving = false;
      window.Zelnar.setButtonLoading(button, false);
      refresh();
      close();
      if (typeof opts.onCreated === "function") opts.onCreated(customer, opening);
    }

    // ---- wiring -----------------------------------------------------------------------------

    const openButton = opts.openButtonId ? $(opts.openButtonId) : null;
    if (openButton) openButton.addEventListener("click", () => { open(); });
    backdrop.addEventListener("click", (e) => { if (e.target === backdrop) close(); });
    $("addCustClose").addEventListener("click", close);
    $("addCustCancel").addEventListener("click", close);
    for (const b of backdrop.querySelectorAll("[data-cust-source]")) {
      b.addEventListener("click", () => setSource(b.dataset.custSource));
    }
    $("addCustSearch").addEventListener("input", onSearchInput);
    $("addCustPhone").addEventListener("input", checkPhone);
    for (const id of ["addCustName", "addCustContact", "addCustEmail", "addCustLocation", "addCustLimit", "addCustBalance", "addCustNotes"]) {
      $(id).addEventListener("input", refresh);
    }
    $("addCustSegment").addEventListener("change", refresh);
    $("addCustTerms").addEventListener("change", refresh);
    $("addCustSave").addEventListener("click", save);
    document.addEventListener("keydown", (e) => { if (e.key === "Escape" && !backdrop.hidden) close(); });

    return { open: open, close: close };
  }

  window.mountAddCustomerPanel = mountAddCustomerPanel;
})();
