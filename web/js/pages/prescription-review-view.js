/* The prescription review queue: figures, customer folders, submission groups and the
 * two-page review panel in which the pharmacist transcribes a paper and approves, or rejects
 * with a reason. Every decision is live: offline it fails with the API client's message. */
window.PrescriptionReviewPage = (function () {
  "use strict";

  const M = window.PrescriptionModel;
  const R = window.PrescriptionParts;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const icon = UI.icon;
  const $ = (id) => document.getElementById(id);
  const MATCH_PAUSE_MS = 2800;
  const FLASH_DELAY_MS = 200;

  const REJECT_REASONS = ["Image is blurry / unreadable", "Prescription appears expired",
    "Medicine doesn't match the prescription", "Missing doctor / clinic details"];
  const TABS = [["all", "All"], ["pending", "Pending"], ["approved", "Approved"], ["rejected", "Rejected"]];

  const state = {
    pharmacyId: null,
    requests: [],
    tab: "all",
    search: "",
    folder: null,   // the open customer folder's key
    group: null,    // the group open in the review panel
    decision: null, // { kind: "reject", requestId } or { kind: "approve" }
  };

  const groupName = (g) => (g.requests.length > 1 ? g.requests.length + " medicines" : R.nameOf(g.requests[0]));
  const ago = (iso) => Zelnar.timeAgo(iso);

  // ---- loading -----------------------------------------------------------------------------

  async function load() {
    const rows = await Zelnar.get("/pharmacies/" + state.pharmacyId + "/rx-requests");
    const list = Array.isArray(rows) ? rows : [];
    await R.resolveNames(list);
    state.requests = list.slice().sort((a, b) => Date.parse(b.created_at) - Date.parse(a.created_at));
  }

  async function reload() {
    try {
      await load();
    } catch (err) {
      console.warn("Could not reload prescriptions:", err);
    }
    drawList();
    redrawPanel();
  }

  // ---- figures and list --------------------------------------------------------------------

  function drawFigures() {
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    const f = M.figures(state.requests, midnight.getTime());
    $("fig-pending").textContent = String(f.pending);
    $("fig-approved").textContent = String(f.approvedToday);
    $("fig-rejected").textContent = String(f.rejectedToday);
    $("fig-total").textContent = String(f.total);
  }

  function drawTabs() {
    const bar = $("rx-tabs");
    bar.replaceChildren();
    for (const [key, label] of TABS) {
      const b = el("button", "rx-tab", label);
      b.type = "button";
      b.setAttribute("role", "tab");
      b.dataset.tab = key;
      b.addEventListener("click", () => { state.tab = key; drawList(); });
      bar.appendChild(b);
    }
    UI.markChosen(bar.querySelectorAll(".rx-tab"), (b) => b.dataset.tab === state.tab, "aria-selected");
  }

  function drawList() {
    drawFigures();
    drawTabs();
    const folders = M.foldersOf(state.requests);
    const open = state.folder !== null && folders.find((f) => f.key === state.folder);
    if (state.folder !== null && !open) state.folder = null;
    $("rx-back").hidden = !open;
    if (open) drawGroups(open);
    else drawFolders(folders);
  }

  function empty(text) {
    const box = el("div", "state rx-empty");
    box.append(icon("ph-prescription"), el("span", "", text));
    return box;
  }

  function drawFolders(folders) {
    const shown = M.visibleFolders(folders, state.tab, state.search);
    $("rx-heading").textContent = "Customers";
    $("rx-count").textContent = M.plural(shown.length, "customer");
    const grid = $("rx-grid");
    grid.className = "rx-grid folders";
    grid.replaceChildren();
    if (!shown.length) { grid.appendChild(empty("No prescriptions match this view.")); return; }
    for (const f of shown) grid.appendChild(folderCard(f));
  }

  function folderCard(f) {
    const card = el("button", "rx-folder card");
    card.type = "button";
    const previews = el("div", "rx-previews");
    if (!f.previews.length) previews.appendChild(R.paperImage(null));
    for (const url of f.previews) previews.appendChild(R.paperImage(url));
    if (f.pending) previews.appendChild(el("span", "rx-badge", String(f.pending)));
    const groups = f.groups.length;
    const sub = M.plural(groups, "prescription") + (f.pending ? " · " + f.pending + " pending" : "");
    card.append(previews, el("strong", "rx-folder-name", f.name), el("span", "muted", sub));
    card.addEventListener("click", () => {
      state.folder = f.key;
      state.tab = "all";
      drawList();
    });
    return card;
  }

  function drawGroups(folder) {
    const shown = M.visibleGroups(folder.groups, state.tab, state.search, R.nameOf);
    $("rx-heading").textContent = folder.name;
    $("rx-count").textContent = shown.length + " shown";
    const grid = $("rx-grid");
    grid.className = "rx-grid groups";
    grid.replaceChildren();
    if (!shown.length) { grid.appendChild(empty("No prescriptions match this view.")); return; }
    for (const g of shown) grid.appendChild(groupCard(g));
  }

  // The photos of a submission: its requests usually carry the same papers, each shown once.
  function groupPhotos(g) {
    return Array.from(new Set(g.requests.reduce((all, r) => all.concat(M.photosOf(r)), [])));
  }

  function groupCard(g) {
    const card = el("button", "rx-group card");
    card.type = "button";
    card.dataset.group = g.key;
    const photos = groupPhotos(g);
    const top = el("div", "rx-group-photo");
    top.appendChild(R.paperImage(photos[0]));
    const chips = el("div", "rx-chips");
    chips.appendChild(R.statusChip(g.status));
    if (M.isUrgent(g, Date.now())) chips.appendChild(el("span", "rx-urgent", "Urgent"));
    if (photos.length > 1) chips.appendChild(el("span", "rx-count-chip", photos.length + " photos"));
    top.appendChild(chips);
    const first = g.requests[0];
    const reviewer = g.requests.map((r) => r.reviewed_by_name).find(Boolean);
    const foot = g.status === "pending" ? ago(first.created_at) : reviewer ? "By " + reviewer : "";
    card.append(top, el("span", "muted rx-group-customer", first.customer_name || "Customer"),
      el("strong", "rx-group-name", groupName(g)), el("span", "muted rx-group-foot", foot));
    card.addEventListener("click", () => openPanel(g.key));
    return card;
  }

  // ---- review panel ------------------------------------------------------------------------

  let panel = null;

  function buildPanel() {
    const m = UI.createModal({ id: "rx-panel", title: "Prescription Review", className: "rx-panel" });
    const help = el("button", "icon-btn rx-help");
    help.type = "button";
    help.setAttribute("aria-label", "Ask Zelnar Support");
    help.title = "Ask Zelnar Support";
    help.appendChild(icon("ph-question"));
    help.addEventListener("click", openSupport);
    m.dialog.insertBefore(help, m.dialog.querySelector(".dialog-close"));
    const left = el("section", "rx-page rx-left");
    const right = el("section", "rx-page rx-right");
    m.body.append(left, right);
    m.modal.addEventListener("modal-closed", () => {
      if (!$("rx-panel").hidden) return;
      state.group = null;
      state.decision = null;
    });
    return { modal: m.modal, title: m.title, left: left, right: right };
  }

  function currentGroup() {
    return M.groupsOf(state.requests).find((g) => g.key === state.group) || null;
  }

  function openPanel(key) {
    panel = panel || buildPanel();
    state.group = key;
    state.decision = null;
    redrawPanel();
    UI.openModal(panel.modal);
  }

  // Redraws the open panel in place; a group that is gone closes it.
  function redrawPanel() {
    if (!panel || state.group === null) return;
    const g = currentGroup();
    if (!g) { UI.closeModal(panel.modal); return; }
    panel.title.textContent = "Prescription Review › " + groupName(g);
    drawLeft(g);
    drawRight(g);
  }

  function drawLeft(g) {
    const left = panel.left;
    left.replaceChildren();
    const strip = el("div", "rx-strip");
    strip.setAttribute("data-zelnar-private", "");
    const unique = groupPhotos(g);
    if (!unique.length) strip.appendChild(R.paperImage(null, "large"));
    for (const url of unique) {
      const b = el("button", "rx-strip-photo");
      b.type = "button";
      b.setAttribute("aria-label", "Open photo");
      b.appendChild(R.paperImage(url, "large"));
      b.addEventListener("click", () => R.openViewer(url));
      strip.appendChild(b);
    }
    left.appendChild(strip);

    const first = g.requests[0];
    const summary = el("div", "rx-summary");
    summary.append(
      el("strong", "", g.requests.length > 1 ? g.requests.length + " medicines in this batch" : R.nameOf(first)),
      el("span", "muted", "Submitted " + ago(first.created_at)), R.statusChip(g.status));
    left.appendChild(summary);
    left.appendChild(customerRow(first));

    const rows = el("div", "rx-rows");
    for (const r of g.requests) rows.appendChild(requestRow(r));
    left.appendChild(rows);
    if (g.requests.some((r) => r.status === "pending")) {
      const approve = R.button(M.approveLabel(g.requests), "btn-primary btn-block", "ph-check-circle");
      approve.id = "rx-approve";
      approve.addEventListener("click", () => { state.decision = { kind: "approve" }; drawRight(g); });
      left.appendChild(approve);
    }
  }

  function customerRow(r) {
    const row = el("div", "rx-customer");
    row.appendChild(el("span", "rx-avatar", M.initials(r.customer_name)));
    const who = el("div", "rx-customer-who");
    who.append(el("strong", "", r.customer_name || "Customer"), el("span", "muted", r.customer_phone || ""));
    row.appendChild(who);
    if (r.customer_phone) {
      const call = el("a", "btn btn-ghost", "Call");
      call.href = "tel:" + String(r.customer_phone).replace(/\s+/g, "");
      row.appendChild(call);
    }
    if (r.customer_id) {
      const msg = R.button("Message", "btn-ghost", "ph-chat-circle");
      msg.addEventListener("click", () => messageCustomer(r.customer_id, msg));
      row.appendChild(msg);
    }
    return row;
  }

  function requestRow(r) {
    const row = el("div", "rx-row " + r.status);
    row.dataset.request = r.id;
    const text = el("div", "rx-row-text");
    text.appendChild(el("strong", "", R.nameOf(r)));
    if (r.status === "pending") {
      text.appendChild(el("span", "muted", "Requested × " + r.requested_quantity));
      row.appendChild(text);
      const reject = R.button("Reject", "btn-ghost rx-reject-open");
      reject.addEventListener("click", () => {
        state.decision = { kind: "reject", requestId: r.id };
        drawRight(currentGroup());
      });
      row.appendChild(reject);
    } else if (r.status === "approved") {
      const n = r.approved_quantity != null ? r.approved_quantity : r.requested_quantity;
      text.appendChild(el("span", "muted", "Dispensed × " + n));
      row.append(text, R.statusChip("approved"));
    } else {
      text.appendChild(el("span", "muted", r.rejection_reason || "Rejected"));
      row.append(text, R.statusChip("rejected"));
    }
    return row;
  }

  function drawRight(g) {
    if (!g) return;
    const right = panel.right;
    right.replaceChildren();
    const d = state.decision;
    if (d && d.kind === "reject") {
      const r = g.requests.find((x) => x.id === d.requestId && x.status === "pending");
      if (r) { right.appendChild(rejectForm(r)); return; }
    }
    if (d && d.kind === "approve" && g.requests.some((r) => r.status === "pending")) {
      right.appendChild(approveForm(g));
      return;
    }
    state.decision = null;
    if (!M.hasDecided(g.requests)) {
      right.appendChild(el("p", "rx-hint muted",
        "Select Approve or Reject on a medicine to continue here — the prescription stays open on the left while you fill this in."));
      return;
    }
    for (const set of M.approvedByPrescription(g.requests)) right.appendChild(approvedCard(set));
    for (const r of g.requests.filter((x) => x.status === "rejected")) right.appendChild(rejectedCard(r));
    const pending = g.requests.filter((r) => r.status === "pending").length;
    if (pending) right.appendChild(el("p", "rx-hint muted", M.stillPendingText(pending)));
  }

  function detailLine(label, value) {
    const row = el("div", "rx-detail");
    row.append(el("span", "muted", label), el("strong", "", value || "—"));
    return row;
  }

  function approvedCard(set) {
    const card = el("article", "rx-card approved");
    const p = set.prescription;
    const first = set.requests[0];
    if (!p) {
      card.appendChild(el("h4", "", "Approved"));
    } else {
      card.appendChild(el("h4", "", "Approved prescription"));
      card.append(detailLine("Patient", p.patient_name), detailLine("Doctor", p.doctor_name),
        detailLine("Clinic", p.clinic_name), detailLine("Issue date", p.issue_date),
        detailLine("Expiration", p.expiration_date));
      card.appendChild(el("h5", "", "Medicines dispensed"));
      const lines = el("ul", "rx-lines");
      for (const l of p.lines || []) {
        const li = el("li", "");
        const text = l.medicine_name + " — " + (l.quantity_dispensed || 0) + " of " + l.quantity_prescribed +
          " dispensed" + (l.dosage_note ? " (" + l.dosage_note + ")" : "");
        li.append(el("span", "", text), el("span", "rx-locked", "Locked"));
        lines.appendChild(li);
      }
      card.appendChild(lines);
    }
    card.appendChild(el("p", "muted", "Approved by " + (first.reviewed_by_name || "staff") + " · " + ago(first.reviewed_at)));
    return card;
  }

  function rejectedCard(r) {
    const card = el("article", "rx-card rejected");
    card.append(el("h4", "", R.nameOf(r) + " — Rejected"), el("p", "", r.rejection_reason || "No reason given"),
      el("p", "muted", "Rejected by " + (r.reviewed_by_name || "staff") + " · " + ago(r.reviewed_at)));
    return card;
  }

  // ---- reject ------------------------------------------------------------------------------

  function rejectForm(r) {
    const form = el("form", "rx-form");
    form.noValidate = true;
    form.appendChild(el("h4", "", "Reject " + R.nameOf(r)));
    const quick = el("div", "rx-quick");
    const reason = el("textarea", "input rx-reason");
    reason.rows = 3;
    reason.placeholder = "Tell the customer why";
    for (const text of REJECT_REASONS) {
      const b = el("button", "rx-quick-reason", text);
      b.type = "button";
      b.addEventListener("click", () => { reason.value = text; reason.focus(); });
      quick.appendChild(b);
    }
    const error = el("p", "rx-error");
    error.hidden = true;
    const submit = R.button("Reject & notify customer", "btn-danger", "ph-x-circle");
    submit.type = "submit";
    const cancel = R.button("Cancel", "btn-ghost");
    cancel.addEventListener("click", () => { state.decision = null; drawRight(currentGroup()); });
    const actions = el("div", "dialog-actions");
    actions.append(cancel, submit);
    form.append(quick, R.field("Reason", reason), error, actions);
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      if (submit.disabled) return;
      const text = reason.value.trim();
      if (!text) { showError(error, "Please give a reason for rejection."); return; }
      error.hidden = true;
      R.busy(submit, "Rejecting…");
      try {
        await Zelnar.post("/rx-requests/" + encodeURIComponent(r.id) + "/review",
          { approved: false, rejection_reason: text });
        UI.toast("Prescription rejected and customer notified.");
        state.decision = null;
        await reload();
      } catch (err) {
        R.busy(submit, null);
        showError(error, (err && err.message) || "Could not reject. Please try again.");
      }
    });
    setTimeout(() => reason.focus(), 0);
    return form;
  }

  function showError(box, text) {
    box.textContent = text;
    box.hidden = false;
  }

  // ---- approve -----------------------------------------------------------------------------

  function approveForm(g) {
    const pending = g.requests.filter((r) => r.status === "pending");
    const form = el("form", "rx-form");
    form.noValidate = true;
    const banner = el("div", "banner banner-error rx-banner");
    banner.setAttribute("role", "alert");
    banner.hidden = true;
    form.append(el("h4", "", "Transcribe the prescription"), banner);

    const patient = R.input("text", "As written on the paper");
    const doctor = R.input("text", "Prescriber");
    const clinic = R.input("text", "Hospital, clinic or dispensary");
    const dates = R.datePair();
    const grid = el("div", "rx-fields");
    grid.append(R.field("Patient name", patient), R.field("Doctor name", doctor),
      R.field("Clinic / facility name", clinic), R.field("Issue date", dates.issue.el),
      R.field("Expiration date", dates.expiration.el));
    form.appendChild(grid);

    form.appendChild(el("h5", "", pending.length > 1
      ? "Medicines on this prescription — uncheck any this paper doesn't cover"
      : "Medicine on this prescription"));
    const blocks = pending.map((r) => {
      const box = el("div", "rx-block");
      const tick = el("input");
      tick.type = "checkbox";
      tick.checked = true;
      const head = el("label", "rx-block-head");
      head.append(tick, el("strong", "", R.nameOf(r)), el("span", "muted", "Requested × " + r.requested_quantity));
      const prescribed = R.input("number", "", r.requested_quantity);
      const dispense = R.input("number", "", r.requested_quantity);
      const dosage = R.input("text", "e.g. 1 tablet three times a day");
      const qty = el("div", "rx-block-fields");
      qty.append(R.field("Qty prescribed", prescribed), R.field("Dispense now", dispense),
        R.field("How to use (dosage instructions)", dosage));
      box.append(head, qty);
      tick.addEventListener("change", () => box.classList.toggle("unchecked", !tick.checked));
      form.appendChild(box);
      return { request: r, tick: tick, prescribed: prescribed, dispense: dispense, dosage: dosage };
    });

    form.appendChild(el("h5", "", "Other medicines on this paper (optional)"));
    const others = el("div", "rx-others");
    const addOther = () => {
      const row = el("div", "rx-other");
      row.append(R.input("text", "Medicine name"), R.input("number", "Qty"));
      others.appendChild(row);
    };
    addOther();
    const more = R.button("Add another medicine", "btn-ghost", "ph-plus");
    more.addEventListener("click", addOther);
    form.append(others, more);

    const submit = R.button("Approve & dispense", "btn-primary", "ph-check-circle");
    submit.type = "submit";
    submit.id = "rx-approve-submit";
    const cancel = R.button("Cancel", "btn-ghost");
    cancel.addEventListener("click", () => { state.decision = null; drawRight(currentGroup()); });
    const actions = el("div", "dialog-actions");
    actions.append(cancel, submit);
    form.appendChild(actions);

    const read = () => ({
      patient_name: patient.value, doctor_name: doctor.value, clinic_name: clinic.value,
      issue_date: dates.issue.value(), expiration_date: dates.expiration.value(),
      lines: blocks.map((b) => ({
        request_id: b.request.id, checked: b.tick.checked, quantity_prescribed: b.prescribed.value,
        dispense_quantity: b.dispense.value, dosage_note: b.dosage.value,
      })),
      others: Array.from(others.children).map((row) => {
        const [name, qty] = row.querySelectorAll("input");
        return { medicine_name: name.value, quantity_prescribed: qty.value };
      }),
    });

    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      if (submit.disabled) return;
      const values = read();
      const refusal = M.checkBatch(values);
      if (refusal) {
        if (refusal.banner) showError(banner, refusal.text);
        else { banner.hidden = true; UI.toast(refusal.text, "error"); }
        return;
      }
      banner.hidden = true;
      R.busy(submit, "Approving…");
      const body = M.batchBody(values);
      try {
        const answer = await Zelnar.post("/rx-requests/review-batch", body);
        const done = async () => {
          UI.toast(M.approvedToast(body.lines.length));
          state.decision = null;
          await reload();
        };
        if (answer && answer.matched_existing_prescription) {
          const note = el("div", "banner banner-warn rx-matched", M.matchedText(answer.prescription));
          form.insertBefore(note, banner);
          setTimeout(done, MATCH_PAUSE_MS);
        } else {
          await done();
        }
      } catch (err) {
        R.busy(submit, null);
        showError(banner, (err && err.message) || "Could not approve. Please try again.");
        banner.scrollIntoView({ block: "nearest" });
      }
    });
    setTimeout(() => patient.focus(), 0);
    return form;
  }

  // ---- support and message -----------------------------------------------------------------

  let support = null;

  function buildSupport() {
    const m = UI.createModal({ id: "rx-support", title: "Ask Zelnar Support", className: "rx-support" });
    const subject = R.input("text", "Subject");
    const message = el("textarea", "input");
    message.rows = 4;
    message.placeholder = "I'm having trouble reading this prescription — can you take a look?";
    const error = el("p", "rx-error");
    error.hidden = true;
    const send = R.button("Send to Zelnar Support", "btn-primary", "ph-paper-plane-tilt");
    const actions = el("div", "dialog-actions");
    actions.appendChild(send);
    m.body.append(R.field("Subject", subject), R.field("Message (optional)", message), error, actions);
    send.addEventListener("click", async () => {
      if (send.disabled) return;
      const g = currentGroup();
      if (!subject.value.trim()) { showError(error, "Please add a subject."); return; }
      error.hidden = true;
      R.busy(send, "Sending…");
      try {
        await Zelnar.post("/pharmacies/" + state.pharmacyId + "/support/tickets", {
          category: "prescription_help",
          subject: subject.value.trim(),
          body: message.value.trim() || "I'm having trouble reading this prescription — can you take a look?",
          rx_request_id: g ? g.requests[0].id : null,
        });
        UI.closeModal(m.modal);
        UI.toast("Sent to Zelnar Support — we'll reply shortly.");
      } catch (err) {
        showError(error, (err && err.message) || "Could not send. Please try again.");
      } finally {
        R.busy(send, null);
      }
    });
    return { modal: m.modal, subject: subject, message: message, error: error };
  }

  function openSupport() {
    const g = currentGroup();
    if (!g) return;
    support = support || buildSupport();
    support.subject.value = "Help reading a prescription — " + groupName(g);
    support.message.value = "";
    support.error.hidden = true;
    UI.openModal(support.modal);
  }

  async function messageCustomer(customerId, b) {
    R.busy(b, "Opening…");
    try {
      const thread = await Zelnar.post("/pharmacies/" + state.pharmacyId + "/chat/threads/with-customer/" +
        encodeURIComponent(customerId), {});
      location.href = "messages.html?open=" + encodeURIComponent(thread.id);
    } catch (err) {
      R.busy(b, null);
      UI.toast("Could not start a conversation with this customer.", "error");
    }
  }

  // ---- start -------------------------------------------------------------------------------

  function wire() {
    $("rx-search").addEventListener("input", (event) => { state.search = event.target.value; drawList(); });
    $("rx-back").addEventListener("click", () => { state.folder = null; drawList(); });
    // Escape closes every open dialog at once (an open calendar takes it first, on its own).
    document.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      for (const id of ["rx-viewer", "rx-support", "rx-panel"]) UI.closeModal(id);
    });
  }

  async function start() {
    let page;
    try {
      page = await ZelnarFrame.boot({ permission: "rx_review" });
    } catch (err) {
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      $("rx-grid").replaceChildren(el("p", "rx-load-error", (err && err.message) || "Could not load your pharmacy."));
      UI.markReady();
      return;
    }
    state.pharmacyId = page.pharmacyId;
    wire();
    setTimeout(() => {
      const flash = R.takeFlash();
      if (flash) UI.toast(flash);
    }, FLASH_DELAY_MS);
    try {
      await load();
      drawList();
    } catch (err) {
      console.warn("Could not load prescriptions:", err);
      drawTabs();
      $("rx-grid").replaceChildren(el("p", "rx-load-error", R.loadError(err, "Could not load prescriptions. Please refresh.")));
    }
    UI.markReady();
  }

  return { start: start };
})();
