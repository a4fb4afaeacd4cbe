/* The receiving history's view: the list of every note with its figures, tabs and search, and
 * the slide-over where a pending note is finished: lines corrected field by field, checked one
 * by one (a check waits for the save of its line still in flight), the received-by name saved,
 * then verified and posted. Every write is queued offline with its optimistic answer.
 */
window.GrnHistoryPage = (function () {
  "use strict";

  const M = window.GrnHistoryModel;
  const { el, icon, toast } = window.ZelnarUI;
  const $ = (id) => document.getElementById(id);
  const STATUS_WORDS = { pending: "Pending", verified: "Verified", posted: "Posted" };
  const LOCATIONS = [
    { value: "In-store", label: "In-store (counter)" },
    { value: "Godown", label: "Godown (bulk store)" },
  ];
  const SAVE_FAILURES = {
    batch_number: "Could not save batch number",
    unit_cost: "Could not save unit cost",
    expiry_date: "Could not save expiry date",
    storage_location: "Could not save storage location",
    pack_name: "Could not save pack type",
    online_pack_name: "Could not save online pack type",
    ws_pack_name: "Could not save wholesale pack type",
  };

  const state = {
    pharmacyId: null,
    user: null,
    notes: [],
    tab: "all",
    term: "",
    open: null,           // the note in the slide-over
    summary: null,        // medicine id -> summary row, read once
    medicines: {},        // medicine id -> catalogue record, for medicines not stocked here
    saves: new Map(),     // line id -> the last save of that line (a promise)
    pricingOpen: new Set(),
    receivedBySaved: "",
  };

  const path = (rest) => "/pharmacies/" + encodeURIComponent(state.pharmacyId) + rest;
  const notePath = (note, rest) => path("/grn/" + encodeURIComponent(note.id) + (rest || ""));
  const errText = (err, fallback) => (err && err.message) || fallback;

  // ---- list ----------------------------------------------------------------------------------

  function drawFigures() {
    const f = M.figures(state.notes);
    $("fig-count").textContent = f.count.toLocaleString("en-US");
    $("fig-count-sub").textContent = f.since;
    $("fig-value").textContent = Zelnar.fmtMoney(f.value);
    $("fig-units").textContent = f.units.toLocaleString("en-US");
    $("fig-awaiting").textContent = f.awaiting.toLocaleString("en-US");
  }

  function statusPill(status) {
    const pill = el("span", "gh-status gh-status-" + status, STATUS_WORDS[status] || status);
    if (status === "pending") pill.appendChild(el("span", "gh-verify-mark", "verify"));
    return pill;
  }

  function cell(row, value, cls) {
    const td = el("td", cls || "", value);
    row.appendChild(td);
    return td;
  }

  function drawList() {
    const body = $("gh-rows");
    body.replaceChildren();
    const shown = M.filterNotes(state.notes, state.tab, state.term);
    $("gh-empty").hidden = shown.length > 0;
    $("gh-table").hidden = shown.length === 0;
    if (!shown.length) {
      const t = M.emptyText(state.notes);
      $("gh-empty-title").textContent = t.title;
      $("gh-empty-sub").textContent = t.sub;
    }
    for (const note of shown) {
      const row = el("tr", "gh-row");
      row.tabIndex = 0;
      row.dataset.id = note.id;
      if (note._pending_sync) row.classList.add("pending-sync");
      cell(row, note.grn_number || "Pending sync", "gh-number");
      cell(row, M.dayMonthYear(note.received_date));
      cell(row, note.supplier_name || "Not recorded", note.supplier_name ? "" : "muted");
      cell(row, note.invoice_number || "\u2014");
      const by = M.receivedBy(note);
      cell(row, by.text, by.muted ? "muted" : "");
      cell(row, String((note.items || []).length), "num");
      cell(row, Number(note.total_quantity || 0).toLocaleString("en-US"), "num");
      cell(row, Zelnar.fmtMoney(note.total_cost), "num");
      cell(row, "").appendChild(statusPill(note.status));
      body.appendChild(row);
    }
  }

  function drawTabs() {
    ZelnarUI.markChosen(document.querySelectorAll(".gh-tab"), (b) => b.dataset.tab === state.tab, "aria-selected");
  }

  async function loadList() {
    try {
      state.notes = await Zelnar.get(path("/grn")) || [];
      $("gh-error").hidden = true;
    } catch (err) {
      state.notes = [];
      $("gh-error").hidden = false;
      console.warn("Could not load receiving history:", err && err.message);
    }
    drawFigures();
    drawList();
    document.body.dataset.gh = "ready";
  }

  // ---- medicines of the lines ----------------------------------------------------------------

  async function loadMedicines(note) {
    if (!state.summary) {
      try {
        const rows = await Zelnar.get(path("/inventory/summary")) || [];
        state.summary = {};
        for (const r of rows) state.summary[r.medicine_id] = r;
      } catch (err) {
        console.warn("Could not load the stock summary:", err && err.message);
        return;
      }
    }
    const missing = (note.items || []).map((l) => l.medicine_id)
      .filter((id) => id && !state.summary[id] && !state.medicines[id]);
    await Promise.all(Array.from(new Set(missing)).map(async (id) => {
      try { state.medicines[id] = await Zelnar.get("/medicines/" + encodeURIComponent(id)); } catch (err) { /* the stored label stays */ }
    }));
    if (state.open && state.open.id === note.id) drawItems();
  }

  const medicineOf = (id) => (state.summary && state.summary[id] && state.summary[id].medicine) || state.medicines[id] || null;
  const packagesOf = (id) => (state.summary && state.summary[id] && state.summary[id].packages) || [];

  function itemCell(line) {
    const box = el("div", "gh-item");
    const med = medicineOf(line.medicine_id);
    if (!med) {
      box.appendChild(el("span", "gh-item-name", line.medicine_name || "Item"));
      if (!line.medicine_id) box.appendChild(el("span", "muted", " (no catalog link)"));
      return box;
    }
    const image = (med.images || []).find((i) => i.is_primary) || (med.images || [])[0];
    const thumb = el("span", "gh-thumb");
    if (image && image.image_url) {
      const img = el("img");
      img.src = image.image_url;
      img.alt = "";
      thumb.appendChild(img);
    } else {
      thumb.appendChild(icon("ph-pill"));
    }
    const name = el("span", "gh-item-name");
    name.innerHTML = Zelnar.medicineLabelHtml(med);  // escaped by the API client
    box.append(thumb, name);
    return box;
  }

  // ---- detail --------------------------------------------------------------------------------

  function field(label, value, muted) {
    const box = el("div", "gh-field");
    box.append(el("span", "gh-field-label", label), el("span", "gh-field-value" + (muted ? " muted" : ""), value));
    return box;
  }

  function drawHead() {
    const note = state.open;
    $("gh-detail-number").textContent = note.grn_number || "Pending sync";
    $("gh-detail-status").replaceChildren(statusPill(note.status));
    const grid = $("gh-fields");
    grid.replaceChildren(
      field("Supplier", note.supplier_name || "Not recorded", !note.supplier_name),
      field("Invoice / DN reference", note.invoice_number || "\u2014"),
      field("Date received", M.dayMonthYear(note.received_date)));
    const by = el("div", "gh-field");
    by.appendChild(el("span", "gh-field-label", "Received by"));
    if (M.isPending(note)) {
      const input = el("input", "input gh-received-by");
      input.id = "gh-received-by";
      input.placeholder = "Staff name";
      input.setAttribute("aria-label", "Received by");
      input.value = note.received_by_name || "";
      input.addEventListener("blur", () => saveReceivedBy(input.value, false));
      by.appendChild(input);
    } else {
      by.appendChild(el("span", "gh-field-value", note.received_by_name || "\u2014"));
    }
    grid.append(by, field("Entered by", note.entered_by_name || "\u2014"),
      field("Verified by", M.verifiedByText(note, Zelnar.fmtDate), !note.verified_by_name));
  }

  function drawTotals() {
    const note = state.open;
    $("gh-total-lines").textContent = String((note.items || []).length);
    $("gh-total-qty").textContent = Number(note.total_quantity || 0).toLocaleString("en-US");
    $("gh-total-value").textContent = Zelnar.fmtMoney(note.total_cost);
    const short = M.shortLinesText(note);
    $("gh-short").textContent = short;
    $("gh-short").hidden = !short;
    const v = M.verifyState(note);
    $("gh-verify").hidden = !v.show;
    $("gh-verify").disabled = !v.enabled;
    $("gh-verify-hint").textContent = v.hint;
  }

  function drawDetail() {
    drawHead();
    drawItems();
    drawTotals();
  }

  function openDetail(note) {
    const first = !state.open || state.open.id !== note.id;
    state.open = note;
    if (first) state.pricingOpen.clear();
    state.receivedBySaved = note.received_by_name || "";
    drawDetail();
    const panel = $("gh-detail");
    if (panel.hidden) {
      panel.hidden = false;
      $("gh-backdrop").hidden = false;
      document.body.classList.add("gh-detail-open");
      $("gh-close").focus();
    }
    loadMedicines(note);
    autofillReceivedBy();
  }

  function closeDetail() {
    $("gh-detail").hidden = true;
    $("gh-backdrop").hidden = true;
    document.body.classList.remove("gh-detail-open");
    const row = state.open && document.querySelector('.gh-row[data-id="' + CSS.escape(state.open.id) + '"]');
    state.open = null;
    if (row) row.focus();
  }

  // Replaces the open note (and its copy in the list) with a write's answer.
  function takeAnswer(answer) {
    if (!answer || M.isQueuedAnswer(answer) || !answer.id) return false;
    state.notes = M.replaceNote(state.notes, answer);
    if (state.open && state.open.id === answer.id) state.open = answer;
    drawFigures();
    drawList();
    return true;
  }

  // ---- received by ---------------------------------------------------------------------------

  async function saveReceivedBy(value, quiet) {
    const note = state.open;
    const name = String(value || "").trim();
    if (!note || !M.isPending(note) || !name || name === state.receivedBySaved) return;
    const before = state.receivedBySaved;
    state.receivedBySaved = name;
    try {
      const answer = await Zelnar.patch(notePath(note), { received_by_name: name },
        M.metaWrite("received_by_name", note));
      takeAnswer(answer);
    } catch (err) {
      state.receivedBySaved = before;
      if (!quiet) toast(errText(err, "Could not save received by"), "error");
      else console.warn("Could not save received by:", err && err.message);
    }
  }

  // A pending note that names nobody takes the viewer's name at once, quietly.
  function autofillReceivedBy() {
    const note = state.open;
    const name = state.user && state.user.full_name;
    if (!M.isPending(note) || note.received_by_name || !name) return;
    const input = $("gh-received-by");
    if (input) input.value = name;
    saveReceivedBy(name, true);
  }

  // ---- lines ---------------------------------------------------------------------------------

  // Sends one field of a line; saves of one line follow each other, and the line's check waits
  // for the last of them.
  function saveLine(line, changes) {
    const note = state.open;
    const fieldName = Object.keys(changes)[0];
    const previous = state.saves.get(line.id) || Promise.resolve();
    const save = previous.then(async () => {
      try {
        const answer = await Zelnar.patch(notePath(note, "/items/" + encodeURIComponent(line.id)),
          changes, M.lineWrite(fieldName, note));
        if (takeAnswer(answer)) {
          const fresh = (state.open.items || []).find((l) => l.id === line.id);
          if (fresh) Object.assign(line, fresh);
          drawTotals();
        }
      } catch (err) {
        toast(errText(err, SAVE_FAILURES[fieldName] || "Could not save that field"), "error");
      }
    });
    state.saves.set(line.id, save);
    return save;
  }

  function input(line, fieldName, opts) {
    const box = el("input", "input gh-input" + (opts.cls ? " " + opts.cls : ""));
    box.type = "text";
    box.inputMode = opts.numeric ? "decimal" : "text";
    box.dataset.field = fieldName;
    box.setAttribute("aria-label", opts.label);
    if (opts.placeholder) box.placeholder = opts.placeholder;
    const drawn = line[fieldName] === null || line[fieldName] === undefined ? "" : String(line[fieldName]);
    box.value = drawn;
    if (opts.readOnly) {
      box.readOnly = true;
      box.title = opts.readOnlyTitle || "";
      return box;
    }
    box.addEventListener("blur", () => {
      const changes = M.fieldSave(fieldName, line[fieldName], box.value);
      if (changes) saveLine(line, changes);
    });
    if (opts.onInput) box.addEventListener("input", () => opts.onInput(box.value));
    return box;
  }

  function dropdown(line, fieldName, options, label) {
    const dd = ZelnarDropdown.create({
      options: options,
      value: line[fieldName] || "",
      label: label,
      onChange: (value) => {
        const changes = M.fieldSave(fieldName, line[fieldName], value);
        if (changes) saveLine(line, changes);
      },
    });
    dd.el.classList.add("gh-dd");
    return dd.el;
  }

  function expiryPicker(line) {
    const dp = ZelnarDatePicker.create({
      value: line.expiry_date || "",
      label: "Expiry date",
      placeholder: "Select date",
      onChange: (value) => {
        const changes = M.fieldSave("expiry_date", line.expiry_date, value);
        if (changes) saveLine(line, changes);
      },
    });
    dp.el.classList.add("gh-date");
    return dp.el;
  }

  function checkBox(line) {
    const box = el("input", "gh-check");
    box.type = "checkbox";
    box.checked = !!line.is_checked;
    box.setAttribute("aria-label", "Checked against the delivery: " + (line.medicine_name || "line"));
    box.addEventListener("click", (event) => {
      event.preventDefault();
      toggleCheck(line, box);
    });
    return box;
  }

  async function toggleCheck(line, box) {
    if (box.dataset.busy) return;
    const note = state.open;
    const want = !line.is_checked;
    box.dataset.busy = "1";
    box.closest(".gh-line").classList.add("busy");
    try {
      // The click that ticks the box often ends the edit of a field of the same line: its save
      // must land first, since the backend validates the line when it is checked.
      await (state.saves.get(line.id) || Promise.resolve());
      const answer = await Zelnar.patch(notePath(state.open, "/items/" + encodeURIComponent(line.id) + "/check"),
        { is_checked: want }, M.checkWrite(want, note));
      takeAnswer(answer);
      drawDetail();
    } catch (err) {
      toast(errText(err, "Could not update that line"), "error");
      delete box.dataset.busy;
      const row = box.closest(".gh-line");
      if (row) row.classList.remove("busy");
    }
  }

  function plain(value, cls) {
    return el("span", "gh-plain" + (cls ? " " + cls : ""), value === null || value === undefined || value === "" ? "\u2014" : String(value));
  }

  function drawItems() {
    const note = state.open;
    const body = $("gh-lines");
    body.replaceChildren();
    const pending = M.isPending(note);
    $("gh-lines-table").classList.toggle("has-check", pending);
    for (const line of note.items || []) {
      const editable = M.isEditable(note, line);
      const row = el("tr", "gh-line" + (line.is_checked ? " checked" : ""));
      row.dataset.line = line.id;
      if (pending) cell(row, "", "c-check").appendChild(checkBox(line));
      cell(row, "", "c-item").appendChild(itemCell(line));
      const sub = el("span", "gh-subtotal", Zelnar.fmtMoney(M.subtotal(line)));
      if (editable) {
        cell(row, "", "c-batch").appendChild(input(line, "batch_number", {
          label: "Batch no.", readOnly: !!note.transfer_id,
          readOnlyTitle: "This batch already holds the transferred stock" }));
      } else {
        cell(row, "", "c-batch").appendChild(plain(line.batch_number));
      }
      cell(row, line.quantity_ordered ? String(line.quantity_ordered) : "\u2014", "num");
      const received = cell(row, String(line.quantity_received || 0), "num");
      if (M.isShort(line)) received.appendChild(el("span", "gh-short-mark", " short"));
      if (editable) {
        cell(row, "", "c-cost").appendChild(input(line, "unit_cost", {
          label: "Unit cost (TZS)", numeric: true,
          onInput: (v) => { sub.textContent = Zelnar.fmtMoney(M.subtotal({ quantity_received: line.quantity_received, unit_cost: v })); },
        }));
        cell(row, "", "c-expiry").appendChild(expiryPicker(line));
      } else {
        cell(row, "", "c-cost num").appendChild(plain(shownValue("money", line.unit_cost)));
        cell(row, "", "c-expiry").appendChild(plain(line.expiry_date));
      }
      cell(row, "", "num c-subtotal").appendChild(sub);
      const toggle = el("button", "btn btn-ghost gh-pricing-btn");
      toggle.type = "button";
      toggle.append(icon("ph-tag"), el("span", "", "Pricing"));
      toggle.setAttribute("aria-expanded", state.pricingOpen.has(line.id) ? "true" : "false");
      cell(row, "", "c-pricing").appendChild(toggle);
      body.appendChild(row);
      const panelRow = el("tr", "gh-pricing-row");
      const panelCell = el("td", "");
      panelCell.colSpan = pending ? 9 : 8;
      panelRow.appendChild(panelCell);
      panelRow.hidden = !state.pricingOpen.has(line.id);
      if (!panelRow.hidden) panelCell.appendChild(pricingPanel(line, editable));
      toggle.addEventListener("click", () => {
        const open = panelRow.hidden;
        panelRow.hidden = !open;
        toggle.setAttribute("aria-expanded", open ? "true" : "false");
        if (open) {
          state.pricingOpen.add(line.id);
          if (!panelCell.firstChild) panelCell.appendChild(pricingPanel(line, editable));
        } else {
          state.pricingOpen.delete(line.id);
        }
      });
      body.appendChild(panelRow);
    }
  }

  // ---- pricing panel -------------------------------------------------------------------------

  function shownValue(kind, value) {
    if (value === null || value === undefined || value === "") return "";
    if (kind === "money") return Zelnar.fmtMoney(value);
    if (kind === "percent") return value + "%";
    if (kind === "location") return (LOCATIONS.find((l) => l.value === value) || { label: value }).label;
    return value;
  }

  function pricingField(line, editable, fieldDef, current) {
    const box = el("label", "gh-pfield");
    box.appendChild(el("span", "field-label", fieldDef.label));
    if (!editable) {
      box.appendChild(plain(shownValue(fieldDef.kind, line[fieldDef.field])));
    } else if (fieldDef.kind === "pack") {
      box.appendChild(dropdown(line, fieldDef.field, Zelnar.packTypeOptions(fieldDef.placeholder || "Select"), fieldDef.label));
    } else if (fieldDef.kind === "location") {
      box.appendChild(dropdown(line, fieldDef.field, LOCATIONS, fieldDef.label));
    } else {
      box.appendChild(input(line, fieldDef.field, { label: fieldDef.label, numeric: true }));
    }
    if (current[fieldDef.field]) box.appendChild(el("span", "gh-current", current[fieldDef.field]));
    if (fieldDef.perUnit) {
      const hint = M.perUnitText(line[fieldDef.field], line[fieldDef.perUnit], line.pack_size, Zelnar.fmtMoney);
      if (hint) box.appendChild(el("span", "gh-hint", hint));
    }
    return box;
  }

  function pricingGroup(title, note, fields, line, editable, current) {
    const group = el("fieldset", "gh-pgroup");
    const legend = el("legend", "", title);
    if (note) legend.appendChild(el("span", "muted", " " + note));
    group.appendChild(legend);
    const grid = el("div", "gh-pgrid");
    for (const fieldDef of fields) grid.appendChild(pricingField(line, editable, fieldDef, current));
    group.appendChild(grid);
    return group;
  }

  function pricingPanel(line, editable) {
    const current = M.currentValues(packagesOf(line.medicine_id), Zelnar.fmtMoney);
    const panel = el("div", "gh-pricing");
    panel.append(
      pricingGroup("Storage", "", [{ field: "storage_location", label: "Where did it go?", kind: "location" }], line, editable, current),
      pricingGroup("Retail", "", [
        { field: "pack_name", label: "Pack type", kind: "pack" },
        { field: "pack_size", label: "Units per pack" },
        { field: "retail_price", label: "Selling price / pack (TZS)", kind: "money", perUnit: "pack_size" },
        { field: "discount_percent", label: "Discount (%)", kind: "percent" },
      ], line, editable, current),
      pricingGroup("Online (Norvik app)", "-- optional, defaults to Retail", [
        { field: "online_pack_name", label: "Pack type", kind: "pack", placeholder: "Same as retail" },
        { field: "online_pack_size", label: "Units per pack" },
        { field: "online_price", label: "Selling price / pack (TZS)", kind: "money", perUnit: "online_pack_size" },
        { field: "online_min_qty", label: "Min order qty (packs)" },
        { field: "online_discount_percent", label: "Discount (%)", kind: "percent" },
      ], line, editable, current),
      pricingGroup("Wholesale", "", [
        { field: "ws_pack_name", label: "WS pack type", kind: "pack" },
        { field: "ws_pack_size", label: "WS units per pack" },
        { field: "wholesale_price", label: "WS selling price / pack (TZS)", kind: "money", perUnit: "ws_pack_size" },
        { field: "ws_discount_percent", label: "WS discount (%)", kind: "percent" },
      ], line, editable, current));
    return panel;
  }

  // ---- verify, post, print -------------------------------------------------------------------

  async function verify() {
    const note = state.open;
    const button = $("gh-verify");
    Zelnar.setButtonLoading(button, true, "Verifying\u2026");
    let answer;
    try {
      answer = await Zelnar.post(notePath(note, "/verify"), undefined, M.verifyWrite(note));
    } catch (err) {
      Zelnar.setButtonLoading(button, false);
      toast(errText(err, "Could not verify this GRN"), "error");
      return;
    }
    // Only the owner posts; anyone else's note rests at verified, which is not an error.
    try {
      const posted = await Zelnar.post(notePath(note, "/post"), undefined, M.postWrite(answer));
      if (posted && posted.id) answer = posted;
    } catch (err) {
      console.info("Post refused; the note rests at verified:", err && err.message);
    }
    Zelnar.setButtonLoading(button, false);
    if (!takeAnswer(answer)) {
      state.notes = M.replaceNote(state.notes, Object.assign({}, answer));
      state.open = answer;
      drawFigures();
      drawList();
    }
    openDetail(state.open);
    toast((state.open.grn_number || "GRN") + " verified \u2014 stock added to inventory");
  }

  async function print() {
    const note = state.open;
    let name = "";
    try {
      const mine = await ZelnarFrame.pharmacies();
      const found = (Array.isArray(mine) ? mine : []).find((p) => String(p.id) === String(state.pharmacyId));
      name = (found && found.name) || "";
    } catch (err) {
      console.warn("Pharmacy name not read:", err && err.message);
    }
    ZelnarDoc.print(M.printedReport(note, { pharmacyName: name }, {
      money: Zelnar.fmtMoney, date: Zelnar.fmtDate, brandOnly: Zelnar.brandOnly, genericOnly: Zelnar.genericOnly,
    }));
  }

  // ---- wiring --------------------------------------------------------------------------------

  function wire() {
    document.querySelectorAll(".gh-tab").forEach((b) => b.addEventListener("click", () => {
      state.tab = b.dataset.tab;
      drawTabs();
      drawList();
    }));
    $("gh-search").addEventListener("input", (e) => {
      state.term = e.target.value;
      drawList();
    });
    const openRow = (row) => {
      const note = state.notes.find((n) => n.id === row.dataset.id);
      if (note) openDetail(note);
    };
    $("gh-rows").addEventListener("click", (e) => {
      const row = e.target.closest(".gh-row");
      if (row) openRow(row);
    });
    $("gh-rows").addEventListener("keydown", (e) => {
      const row = e.target.closest(".gh-row");
      if (row && (e.key === "Enter" || e.key === " ")) {
        e.preventDefault();
        openRow(row);
      }
    });
    $("gh-close").addEventListener("click", closeDetail);
    $("gh-backdrop").addEventListener("click", closeDetail);
    document.addEventListener("keydown", (e) => {
      if (e.key !== "Escape" || $("gh-detail").hidden) return;
      if (document.querySelector(".zdd-menu:not([hidden]), .zdp-pop:not([hidden])")) return;
      closeDetail();
    });
    $("gh-verify").addEventListener("click", verify);
    $("gh-print").addEventListener("click", print);
  }

  // "grn-history.html?open={id}" opens that note when the list has it, then the address is
  // plain again.
  function openFromAddress() {
    const id = new URLSearchParams(window.location.search).get("open");
    if (!id) return;
    const note = state.notes.find((n) => String(n.id) === id);
    history.replaceState(null, "", "grn-history.html");
    if (note) openDetail(note);
  }

  async function start() {
    let page;
    try {
      page = await ZelnarFrame.boot({ permission: "inventory_edit" });
    } catch (err) {
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      $("gh-error").hidden = false;
      ZelnarUI.markReady();
      return;
    }
    state.pharmacyId = page.pharmacyId;
    state.user = page.user;
    wire();
    drawTabs();
    await loadList();
    ZelnarUI.markReady();
    openFromAddress();
  }

  return { start: start };
})();
