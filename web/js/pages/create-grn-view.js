/* The receiving form's view: loads the suppliers and the pharmacy's own items, keeps the draft
 * (browser copy at once, backend copy one sync at a time), lists the saved drafts, prints the
 * note, lists attachments, and submits: create, check each line, verify, post. With no network
 * the whole chain waits in the offline queue as one ordered group behind the create.
 * The lines themselves are CreateGrnLines'.
 */
window.CreateGrnPage = (function () {
  "use strict";

  const M = window.CreateGrnModel;
  const L = window.CreateGrnLines;
  const { el, icon, toast } = window.ZelnarUI;
  const $ = (id) => document.getElementById(id);
  const AUTOSAVE_MS = 700;
  const LEAVE_AFTER_MS = 2200;
  const STARTER_LINES = 2;
  // Draft writes are never queued: the browser copy already holds the data, and the next
  // autosave tries again. The desktop shell would otherwise queue them like any other write.
  const LIVE_ONLY = { liveOnly: true };

  const state = {
    pharmacyId: null,
    user: null,
    filledDate: "",
    own: [],
    serverId: null,
    syncing: false,
    syncWaiting: false,
    autosaveTimer: null,
    submitting: false,
    supplier: null,
    date: null,
    files: [],
  };

  function pharmacyPath(rest) {
    return "/pharmacies/" + encodeURIComponent(state.pharmacyId) + rest;
  }

  function newUuid() {
    if (window.crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
    return Date.now().toString(16) + "-" + Math.random().toString(16).slice(2);
  }

  // ---- the form as one object ------------------------------------------------------------

  function form() {
    return {
      supplier: state.supplier.value(),
      supplierLabel: state.supplier.selectedLabel(),
      invoiceRef: $("invoice-ref").value,
      receivedDate: state.date.value(),
      receivedBy: $("received-by").value,
      notes: $("grn-notes").value,
      serverId: state.serverId,
      lines: L.lines(),
    };
  }

  function paint(draft) {
    state.supplier.setValue(draft.supplier || "");
    $("invoice-ref").value = draft.invoiceRef || "";
    state.date.setValue(draft.receivedDate || "");
    $("received-by").value = draft.receivedBy || "";
    $("grn-notes").value = draft.notes || "";
    const lines = Array.isArray(draft.lines) && draft.lines.length ? draft.lines
      : Array.from({ length: STARTER_LINES }, M.emptyLine);
    L.setLines(lines);
    paintTotals();
  }

  function paintTotals() {
    const t = M.totals(L.lines());
    $("total-lines").textContent = String(t.lineItems);
    $("total-qty").textContent = t.totalQuantity.toLocaleString("en-US");
    $("total-value").textContent = Zelnar.fmtMoney(t.totalValue);
  }

  // ---- drafts --------------------------------------------------------------------------------

  function storageKey() {
    return M.draftKey(state.pharmacyId);
  }

  function readBrowserDraft() {
    try { return M.readDraft(localStorage.getItem(storageKey())); } catch (e) { return null; }
  }

  function writeBrowserDraft(draft) {
    try { localStorage.setItem(storageKey(), JSON.stringify(draft)); } catch (e) { console.warn("Draft not kept:", e); }
  }

  function clearBrowserDraft() {
    try { localStorage.removeItem(storageKey()); } catch (e) { /* nothing kept */ }
  }

  function changed() {
    paintTotals();
    clearTimeout(state.autosaveTimer);
    state.autosaveTimer = setTimeout(autosave, AUTOSAVE_MS);
  }

  function autosave() {
    state.autosaveTimer = null;
    if (state.submitting) return;
    const draft = M.snapshot(form(), Date.now());
    if (M.isDraftEmpty(draft, state.filledDate)) {
      clearBrowserDraft();
      if (state.serverId) {
        const id = state.serverId;
        state.serverId = null;
        deleteServerDraft(id);
      }
      $("autosave-note").textContent = "";
      return;
    }
    writeBrowserDraft(draft);
    $("autosave-note").textContent = "Draft saved on this device";
    syncDraft(draft);
  }

  function deleteServerDraft(id) {
    return Zelnar.delete(pharmacyPath("/grn-drafts/" + encodeURIComponent(id)), LIVE_ONLY)
      .catch((err) => console.warn("Draft delete failed:", err && err.message))
      .then(refreshDraftCount);
  }

  // One sync at a time; one asked for meanwhile runs after it. Answers whether the backend
  // took this draft.
  async function syncDraft(draft) {
    if (!state.pharmacyId || state.syncing) {
      state.syncWaiting = true;
      return false;
    }
    state.syncing = true;
    let taken = false;
    try {
      const body = { payload: draft };
      if (state.serverId) {
        await Zelnar.put(pharmacyPath("/grn-drafts/" + encodeURIComponent(state.serverId)), body, LIVE_ONLY);
      } else {
        const created = await Zelnar.post(pharmacyPath("/grn-drafts"), body, LIVE_ONLY);
        if (created && created.id != null) {
          state.serverId = created.id;
          const kept = readBrowserDraft();
          if (kept) writeBrowserDraft(Object.assign(kept, { serverId: created.id }));
        }
      }
      taken = true;
      $("autosave-note").textContent = "Draft saved";
    } catch (err) {
      console.warn("Draft sync failed:", err && err.message);
    } finally {
      state.syncing = false;
    }
    refreshDraftCount();
    if (state.syncWaiting) {
      state.syncWaiting = false;
      clearTimeout(state.autosaveTimer);
      state.autosaveTimer = setTimeout(autosave, AUTOSAVE_MS);
    }
    return taken;
  }

  async function refreshDraftCount() {
    if (!state.pharmacyId) return;
    try {
      const list = await Zelnar.get(pharmacyPath("/grn-drafts"));
      const n = Array.isArray(list) ? list.length : 0;
      $("drafts-label").textContent = n > 0 ? "Saved drafts (" + n + ")" : "Saved drafts";
    } catch (err) {
      console.warn("Draft count failed:", err && err.message);
    }
  }

  async function saveAsDraft() {
    const draft = M.snapshot(form(), Date.now());
    if (M.isDraftEmpty(draft, state.filledDate)) {
      toast("Nothing to save yet");
      return;
    }
    clearTimeout(state.autosaveTimer);
    writeBrowserDraft(draft);
    const button = $("save-draft-btn");
    Zelnar.setButtonLoading(button, true, "Saving\u2026");
    // A sync already running finishes first, then this one goes.
    while (state.syncing) await new Promise((r) => setTimeout(r, 50));
    const taken = await syncDraft(M.snapshot(form(), Date.now()));
    Zelnar.setButtonLoading(button, false);
    if (taken) toast("Draft saved \u2014 find it anytime under \u201cSaved drafts\u201d");
    else toast("Saved on this device \u2014 will sync to your account once back online", "pending");
  }

  function showRestored(draft) {
    $("restore-text").textContent = M.restoredText(draft.savedAt, Date.now());
    $("restore-banner").hidden = false;
  }

  // ---- saved drafts list ------------------------------------------------------------------

  let draftsModal = null;

  function draftsDialog() {
    if (draftsModal) return draftsModal;
    draftsModal = ZelnarUI.createModal({ id: "drafts-modal", title: "Saved GRN drafts", className: "grn-drafts-dialog" });
    draftsModal.list = el("div", "grn-drafts");
    draftsModal.list.id = "drafts-list";
    draftsModal.body.appendChild(draftsModal.list);
    return draftsModal;
  }

  function draftsState(text, kind) {
    const box = el("div", "state" + (kind ? " " + kind : ""));
    box.appendChild(icon(kind === "error" ? "ph-warning-circle" : "ph-folder-open"));
    box.appendChild(el("span", "", text));
    draftsDialog().list.replaceChildren(box);
  }

  async function openDrafts() {
    const dialog = draftsDialog();
    ZelnarUI.openModal(dialog.modal);
    if (!state.pharmacyId) {
      draftsState("Still loading pharmacy data \u2014 try again in a moment.");
      return;
    }
    draftsState("Loading\u2026");
    let list;
    try {
      list = await Zelnar.get(pharmacyPath("/grn-drafts"));
    } catch (err) {
      draftsState("Could not load saved drafts. Please try again.", "error");
      return;
    }
    if (!Array.isArray(list) || !list.length) {
      draftsState("No saved drafts yet \u2014 start filling in a GRN and it saves here automatically.");
      return;
    }
    dialog.list.replaceChildren(...list.map(draftRow));
  }

  function draftRow(row) {
    const item = el("div", "grn-draft-row");
    item.dataset.draftId = String(row.id);
    const text = el("div", "grn-draft-text");
    text.appendChild(el("strong", "", M.draftTitle(row)));
    text.appendChild(el("span", "muted", M.lineCountText(row.line_count) + " \u00b7 saved " + Zelnar.timeAgo(row.updated_at)));
    const resume = el("button", "btn btn-primary", "Resume");
    resume.type = "button";
    const discard = el("button", "btn btn-ghost", "Discard");
    discard.type = "button";
    resume.addEventListener("click", () => resumeDraft(row.id, resume));
    discard.addEventListener("click", () => discardDraft(row.id, discard, item));
    item.append(text, resume, discard);
    return item;
  }

  async function resumeDraft(id, button) {
    Zelnar.setButtonLoading(button, true, "Opening\u2026");
    try {
      const found = await Zelnar.get(pharmacyPath("/grn-drafts/" + encodeURIComponent(id)));
      const draft = M.readDraft(found && found.payload) || Object.assign(M.snapshot({ lines: [] }, Date.now()), found && found.payload);
      state.serverId = found.id != null ? found.id : id;
      paint(draft);
      writeBrowserDraft(Object.assign(M.snapshot(form(), Date.now()), { serverId: state.serverId }));
      $("restore-banner").hidden = true;
      ZelnarUI.closeModal(draftsDialog().modal);
      toast("Draft resumed");
    } catch (err) {
      Zelnar.setButtonLoading(button, false);
      toast("Could not resume that draft. Please try again.", "error");
    }
  }

  async function discardDraft(id, button, row) {
    Zelnar.setButtonLoading(button, true, "Discarding\u2026");
    try {
      await Zelnar.delete(pharmacyPath("/grn-drafts/" + encodeURIComponent(id)), LIVE_ONLY);
      if (String(state.serverId) === String(id)) {
        state.serverId = null;
        const kept = readBrowserDraft();
        if (kept) writeBrowserDraft(Object.assign(kept, { serverId: null }));
      }
      row.remove();
      if (!draftsDialog().list.children.length) {
        draftsState("No saved drafts yet \u2014 start filling in a GRN and it saves here automatically.");
      }
      refreshDraftCount();
    } catch (err) {
      Zelnar.setButtonLoading(button, false);
      toast("Could not discard that draft. Please try again.", "error");
    }
  }

  // ---- submission --------------------------------------------------------------------------

  // A write of the chain. Once the create itself waits in the queue, the steps that name its
  // placeholders go straight to the queue too: sent now, they would name ids the backend has
  // never seen. The queue chains them behind the create and sends them with the real ids.
  function chainWrite(method, path, body, kind, describe, grnId, queuedChain) {
    const opts = {
      queueableOffline: true, entityKind: kind, describe: describe,
      optimisticResponse: () => M.optimisticStep(grnId),
    };
    if (queuedChain && window.ZelnarQueue) {
      return window.ZelnarQueue.enqueue(Object.assign({ method: method, path: path, body: body }, opts));
    }
    return Zelnar.request(path, Object.assign({ method: method, body: body }, opts));
  }

  const wasQueued = (answer) => !!answer && (answer._optimistic === true || M.isPlaceholder(answer.id));

  async function seedLocalStock(created) {
    const db = ZelnarUI.desktopDb();
    if (!db || !window.ZelnarQueue) return;
    for (const row of M.localStockRows(created, window.ZelnarQueue.batchPlaceholderFor)) {
      await db.addLocalPosBatch(state.pharmacyId, row);
    }
  }

  function setBusy(busy) {
    state.submitting = busy;
    Zelnar.setButtonLoading($("submit-btn"), busy, "Submitting\u2026");
    $("save-draft-btn").disabled = busy;
  }

  async function submit() {
    if (state.submitting) return;
    const current = form();
    const refusal = M.submitRefusal(current);
    if (refusal) {
      toast(refusal.message, "error");
      if (refusal.lineIndex !== undefined) L.showLine(refusal.lineIndex, true);
      return;
    }
    L.closePicker();
    clearTimeout(state.autosaveTimer);
    setBusy(true);
    const body = M.createBody(current);
    let finished = false;
    try {
      const created = await Zelnar.post(pharmacyPath("/grn"), body, {
        queueableOffline: true,
        entityKind: "grn_create",
        describe: M.createDescription(body),
        optimisticResponse: () => M.optimisticCreate(body, newUuid),
      });
      const queued = wasQueued(created);
      $("grn-badge").textContent = queued ? "Pending sync" : String(created.grn_number || "GRN");
      $("grn-badge").classList.toggle("pending", queued);
      clearBrowserDraft();
      if (state.serverId) {
        deleteServerDraft(state.serverId);
        state.serverId = null;
      }
      const grnPath = pharmacyPath("/grn/" + encodeURIComponent(created.id));
      for (const item of created.items || []) {
        await chainWrite("PATCH", grnPath + "/items/" + encodeURIComponent(item.id) + "/check",
          { is_checked: true }, "grn_check", "Check GRN line", created.id, queued);
      }
      const verified = await chainWrite("POST", grnPath + "/verify", undefined, "grn_verify",
        "Verify GRN (updates stock)", created.id, queued);
      if (wasQueued(verified)) await seedLocalStock(created);
      try {
        await chainWrite("POST", grnPath + "/post", undefined, "grn_post", "Post GRN", created.id, queued);
      } catch (err) {
        // Only the owner may post; for anyone else the note rests, verified, which is final.
        console.info("GRN not posted:", err && err.message);
      }
      finished = true;
      toast(M.submittedText(created, queued, body.items.length), queued ? "pending" : undefined);
      setTimeout(() => { window.location.href = "inventory.html"; }, LEAVE_AFTER_MS);
    } catch (err) {
      toast((err && err.message) || "Could not submit GRN", "error");
    } finally {
      if (!finished) setBusy(false);
    }
  }

  // ---- print ---------------------------------------------------------------------------------

  async function printNote() {
    let pharmacy = null;
    try {
      const mine = await ZelnarFrame.pharmacies();
      pharmacy = (Array.isArray(mine) ? mine : []).find((p) => String(p.id) === String(state.pharmacyId)) || null;
    } catch (err) {
      console.warn("Pharmacy name not read:", err && err.message);
    }
    const doc = M.printedNote(form(), { badge: $("grn-badge").textContent, pharmacyName: pharmacy && pharmacy.name }, {
      money: Zelnar.fmtMoney, brandOnly: Zelnar.brandOnly, genericOnly: Zelnar.genericOnly,
    });
    // The pharmacy's own letterhead (name, logo) heads the note.
    if (pharmacy) doc.pharmacy = pharmacy;
    ZelnarDoc.print(doc);
  }

  // ---- attachments ---------------------------------------------------------------------------

  // Only the names are kept, for the person's own checklist: nothing is uploaded.
  function addFiles(list) {
    for (const file of Array.from(list || [])) state.files.push(file.name);
    paintFiles();
  }

  function paintFiles() {
    const list = $("attach-list");
    list.replaceChildren(...state.files.map((name, i) => {
      const item = el("li", "grn-file");
      item.append(icon("ph-paperclip"), el("span", "", name));
      const remove = el("button", "icon-btn grn-file-remove");
      remove.type = "button";
      remove.setAttribute("aria-label", "Remove " + name);
      remove.appendChild(icon("ph-x"));
      remove.addEventListener("click", () => { state.files.splice(i, 1); paintFiles(); });
      item.appendChild(remove);
      return item;
    }));
  }

  function wireAttachments() {
    const zone = $("attach-zone");
    const input = $("attach-input");
    input.addEventListener("change", () => { addFiles(input.files); input.value = ""; });
    zone.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") { event.preventDefault(); input.click(); }
    });
    zone.addEventListener("dragover", (event) => { event.preventDefault(); zone.classList.add("over"); });
    zone.addEventListener("dragleave", () => zone.classList.remove("over"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("over");
      addFiles(event.dataTransfer && event.dataTransfer.files);
    });
  }

  // ---- start ---------------------------------------------------------------------------------

  function buildFields() {
    state.supplier = ZelnarDropdown.create({
      options: [{ value: "", label: "Select supplier" }],
      label: "Supplier",
      emptyMessage: "No suppliers yet \u2014 add one from the Suppliers page",
      onChange: changed,
    });
    state.supplier.button.id = "supplier-btn";
    state.supplier.button.setAttribute("aria-labelledby", "supplier-label supplier-btn");
    $("supplier-slot").appendChild(state.supplier.el);
    state.date = ZelnarDatePicker.create({ label: "Date received", clearable: true, onChange: changed });
    state.date.button.id = "date-btn";
    $("date-slot").appendChild(state.date.el);
    L.init({
      container: $("grn-lines"),
      onChange: changed,
      ownItems: () => state.own,
      pharmacyPath: pharmacyPath,
    });
    for (const id of ["invoice-ref", "received-by", "grn-notes"]) $(id).addEventListener("input", changed);
    $("add-line").addEventListener("click", () => { L.addLine(M.emptyLine(), true); changed(); });
    $("submit-btn").addEventListener("click", submit);
    $("save-draft-btn").addEventListener("click", saveAsDraft);
    $("drafts-btn").addEventListener("click", openDrafts);
    $("print-btn").addEventListener("click", printNote);
    $("restore-discard").addEventListener("click", () => { clearBrowserDraft(); window.location.reload(); });
    ZelnarCalculator.attach($("calc-btn"));
    wireAttachments();
    // Leaving within the autosave pause keeps the last keystrokes in the browser copy.
    window.addEventListener("pagehide", () => {
      if (!state.autosaveTimer || state.submitting) return;
      const draft = M.snapshot(form(), Date.now());
      if (!M.isDraftEmpty(draft, state.filledDate)) writeBrowserDraft(draft);
    });
  }

  // The three reads go out together. The batch list only names each item's first batch for
  // the draft, and on a large pharmacy it is the slowest read by far, so the form does not wait
  // for it: the items get their batch ids when it arrives.
  async function loadData() {
    const batchesRead = Zelnar.get(pharmacyPath("/inventory"));
    const [summary, suppliers] = await Promise.all([
      Zelnar.get(pharmacyPath("/inventory/summary")),
      Zelnar.get(pharmacyPath("/suppliers")),
    ]).catch((err) => {
      batchesRead.catch(() => {});
      throw err;
    });
    state.own = M.ownItems(summary, [], Zelnar.medicineLabel);
    const options = (Array.isArray(suppliers) ? suppliers : []).map((s) => ({ value: String(s.id), label: String(s.name) }));
    state.supplier.setOptions([{ value: "", label: "Select supplier" }].concat(options));
    batchesRead.then((batches) => {
      state.own = M.ownItems(summary, batches, Zelnar.medicineLabel);
    }, (err) => {
      console.warn("Batch list failed:", err && err.message);
      toast("Could not load suppliers/inventory. Please refresh.", "error");
    });
  }

  async function start() {
    buildFields();
    const today = window.ZelnarWidgetModel.todayText(new Date());
    state.filledDate = today;
    state.user = Zelnar.getUser();
    $("received-by").value = (state.user && state.user.full_name) || "";
    state.date.setValue(today);
    L.setLines(Array.from({ length: STARTER_LINES }, M.emptyLine));
    paintTotals();

    let page;
    try {
      page = await ZelnarFrame.boot({ permission: "inventory_edit" });
    } catch (err) {
      if (!Zelnar.isLoggedIn() || $("zelnar-no-access")) return;
      toast((err && err.message) || "Could not load your pharmacy.", "error");
      ZelnarUI.markReady();
      return;
    }
    state.pharmacyId = page.pharmacyId;
    state.user = page.user || state.user;
    if (!$("received-by").value && state.user) $("received-by").value = state.user.full_name || "";
    try {
      await loadData();
    } catch (err) {
      console.warn("Receiving data failed:", err && err.message);
      toast("Could not load suppliers/inventory. Please refresh.", "error");
    }
    const kept = readBrowserDraft();
    if (kept && !M.isDraftEmpty(kept, state.filledDate)) {
      state.serverId = kept.serverId == null ? null : kept.serverId;
      paint(kept);
      showRestored(kept);
    }
    refreshDraftCount();
    if (state.syncWaiting) {
      state.syncWaiting = false;
      autosave();
    }
    document.body.dataset.grn = "ready";
    ZelnarUI.markReady();
  }

  return { start: start };
})();
