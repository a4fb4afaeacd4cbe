/* One prescription request ("prescription-detail.html?id=..."): the paper, the medicine asked
 * for, the customer, and the decision (approve with the paper's details, or reject with a
 * reason). There is no single-request read: the pharmacy's list is read and searched. */
window.PrescriptionDetailPage = (function () {
  "use strict";

  const M = window.PrescriptionModel;
  const R = window.PrescriptionParts;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const icon = UI.icon;
  const $ = (id) => document.getElementById(id);
  const BACK_DELAY_MS = 1200;

  const REASONS = ["Image is blurry or unreadable", "Prescription appears expired",
    "Doctor's signature or stamp missing", "Prescription date is missing or invalid",
    "Medicine requested doesn't match prescription", "Document appears altered or forged", "Other"];

  const state = { pharmacyId: null, request: null };

  function setHeading(title, subtitle) {
    document.querySelector(".topbar-title").textContent = title;
    let sub = document.querySelector(".topbar-subtitle");
    if (!sub) {
      sub = el("p", "topbar-subtitle");
      document.querySelector(".topbar-titles").appendChild(sub);
    }
    sub.textContent = subtitle;
  }

  function showState(text, iconName) {
    const box = el("div", "card state");
    box.append(icon(iconName), el("span", "", text));
    $("rx-detail").replaceChildren(box);
  }

  // ---- drawing -----------------------------------------------------------------------------

  function draw() {
    const r = state.request;
    const code = M.rxCode(r.id);
    setHeading("RX-" + code, "Submitted by " + (r.customer_name || "Customer"));
    const main = $("rx-detail");
    main.replaceChildren();

    const doc = el("section", "card rx-doc");
    const photo = M.photosOf(r)[0];
    doc.appendChild(el("h3", "", "Prescription"));
    if (photo) {
      const b = el("button", "rx-doc-photo");
      b.type = "button";
      b.appendChild(R.paperImage(photo, "large"));
      b.addEventListener("click", () => R.openViewer(photo));
      const caption = el("div", "rx-doc-caption");
      const zoom = R.button("Tap to zoom", "btn-ghost", "ph-magnifying-glass-plus");
      zoom.addEventListener("click", () => R.openViewer(photo));
      caption.append(el("span", "muted", "rx-" + String(r.id).slice(0, 8) + ".jpg"), zoom);
      doc.append(b, caption);
    } else {
      doc.appendChild(el("div", "state", "No image uploaded"));
    }

    const side = el("div", "rx-side");
    const head = el("section", "card rx-detail-head");
    head.append(el("strong", "rx-code", "RX-" + code), R.statusChip(r.status));
    const meds = el("section", "card");
    meds.appendChild(el("h3", "", "Medicines requested"));
    const row = el("div", "rx-row");
    const text = el("div", "rx-row-text");
    text.append(el("strong", "", R.nameOf(r)), el("span", "muted", "Requested by customer"));
    row.append(text, el("span", "rx-qty", "Qty " + r.requested_quantity));
    meds.appendChild(row);

    const customer = el("section", "card rx-customer");
    customer.appendChild(el("span", "rx-avatar", M.initials(r.customer_name)));
    const who = el("div", "rx-customer-who");
    who.append(el("strong", "", r.customer_name || "Customer"), el("span", "muted", r.customer_phone || ""),
      el("span", "muted", "Submitted " + Zelnar.timeAgo(r.created_at)));
    customer.appendChild(who);
    if (r.customer_phone) {
      const call = el("a", "btn btn-ghost", "Call");
      call.href = "tel:" + String(r.customer_phone).replace(/\s+/g, "");
      customer.appendChild(call);
    }

    side.append(head, meds, customer, decisionCard(r));
    main.append(doc, side);
  }

  function decisionCard(r) {
    const card = el("section", "card rx-decision");
    card.appendChild(el("h3", "", "Decision"));
    if (r.status === "pending") {
      const actions = el("div", "dialog-actions");
      const reject = R.button("Reject", "btn-ghost", "ph-x-circle");
      reject.id = "rx-reject";
      const approve = R.button("Approve", "btn-primary", "ph-check-circle");
      approve.id = "rx-approve";
      reject.addEventListener("click", openReject);
      approve.addEventListener("click", openApprove);
      actions.append(reject, approve);
      card.appendChild(actions);
    } else {
      const when = r.reviewed_at ? Zelnar.fmtDate(r.reviewed_at) : "";
      card.appendChild(el("p", "rx-decided " + r.status, M.decisionText(r, Zelnar.fmtMoney, when)));
    }
    return card;
  }

  // ---- approve -----------------------------------------------------------------------------

  function openApprove() {
    const r = state.request;
    const m = UI.createModal({ id: "rx-approve-dialog", title: "Approve & dispense", className: "rx-dialog wide" });
    m.body.appendChild(el("p", "muted", "Confirm the prescription details before dispensing medicine"));
    const warn = el("div", "banner banner-error rx-banner");
    warn.setAttribute("role", "alert");
    warn.hidden = true;
    const patient = R.input("text", "", r.customer_name || "");
    const doctor = R.input("text", "Doctor's name");
    const clinic = R.input("text", "Clinic / facility name");
    const dates = R.datePair();
    const fields = el("div", "rx-fields");
    fields.append(R.field("Patient name", patient), R.field("Doctor's name", doctor),
      R.field("Clinic / facility name", clinic), R.field("Issue date", dates.issue.el),
      R.field("Expiration date", dates.expiration.el));

    const table = el("table", "rx-table");
    const headRow = el("tr");
    for (const h of ["Medicine", "Qty Rx", "Qty now", "Dosage notes"]) headRow.appendChild(el("th", "", h));
    const thead = el("thead");
    thead.appendChild(headRow);
    const tbody = el("tbody");
    table.append(thead, tbody);
    const cell = (node) => { const td = el("td"); td.appendChild(node); return td; };
    const name = R.input("text", "", R.nameOf(r));
    name.readOnly = true;
    const prescribed = R.input("number", "", r.requested_quantity);
    const now = R.input("number", "", r.requested_quantity);
    const dosage = R.input("text", "e.g. 1 tablet twice daily");
    const first = el("tr");
    first.append(cell(name), cell(prescribed), cell(now), cell(dosage));
    tbody.appendChild(first);
    const others = [];
    const add = R.button("Add other medicine on this paper", "btn-ghost", "ph-plus");
    add.addEventListener("click", () => {
      const row = { name: R.input("text", "Medicine"), qty: R.input("number", "Qty"), notes: R.input("text", "Notes") };
      const tr = el("tr");
      tr.append(cell(row.name), cell(row.qty), el("td", "muted", "—"), cell(row.notes));
      tbody.appendChild(tr);
      others.push(row);
      row.name.focus();
    });
    const note = el("p", "muted rx-note",
      "Only the first row (the medicine this request was submitted for) is actually dispensed here. Anything you add below is recorded as written on the same paper, for future reuse detection — it isn't dispensed by this action.");

    const submit = R.button("Approve & dispense", "btn-primary", "ph-check-circle");
    submit.id = "rx-approve-submit";
    const cancel = R.button("Cancel", "btn-ghost");
    cancel.setAttribute("data-close", "");
    const actions = el("div", "dialog-actions");
    actions.append(cancel, submit);
    m.body.append(warn, fields, table, add, note, actions);
    m.modal.addEventListener("modal-closed", () => m.modal.remove());

    submit.addEventListener("click", async () => {
      if (submit.disabled) return;
      const form = {
        patient_name: patient.value, doctor_name: doctor.value, clinic_name: clinic.value,
        issue_date: dates.issue.value(), expiration_date: dates.expiration.value(),
        quantity_prescribed: prescribed.value, dispense_quantity: now.value, dosage_note: dosage.value,
        others: others.map((o) => ({ medicine_name: o.name.value, quantity_prescribed: o.qty.value, dosage_note: o.notes.value })),
      };
      const refusal = M.checkSingle(form);
      if (refusal) { showWarn(warn, refusal); return; }
      warn.hidden = true;
      R.busy(submit, "Approving…");
      try {
        const answer = await Zelnar.post("/rx-requests/" + encodeURIComponent(r.id) + "/review", M.singleBody(form));
        state.request = Object.assign({}, state.request, answer && answer.request);
        R.leaveFlash("RX-" + M.rxCode(r.id) + (answer && answer.matched_existing_prescription
          ? " approved — matched an existing prescription on file" : " approved and medicine dispensed"));
        UI.toast("Prescription approved and medicine dispensed");
        UI.closeModal(m.modal);
        draw();
        setTimeout(() => { location.href = "prescription-review.html"; }, BACK_DELAY_MS);
      } catch (err) {
        R.busy(submit, null);
        const text = (err && err.message) || "Could not approve this prescription.";
        showWarn(warn, text);
        UI.toast(text, "error");
      }
    });
    UI.openModal(m.modal);
    doctor.focus();
  }

  function showWarn(box, text) {
    box.textContent = text;
    box.hidden = false;
  }

  // ---- reject ------------------------------------------------------------------------------

  function openReject() {
    const r = state.request;
    const m = UI.createModal({ id: "rx-reject-dialog", title: "Reject prescription", className: "rx-dialog" });
    m.body.appendChild(el("p", "muted", "Let the customer know why this couldn't be approved"));
    const warn = el("div", "banner banner-error rx-banner");
    warn.hidden = true;
    const choices = el("div", "rx-reasons");
    choices.setAttribute("role", "radiogroup");
    let chosen = "";
    const other = el("textarea", "input");
    other.rows = 3;
    other.placeholder = "Please specify";
    const otherField = R.field("Please specify", other);
    otherField.hidden = true;
    for (const reason of REASONS) {
      const label = el("label", "rx-reason-choice");
      const radio = el("input");
      radio.type = "radio";
      radio.name = "rx-reason";
      radio.value = reason;
      radio.addEventListener("change", () => { chosen = reason; otherField.hidden = reason !== "Other"; });
      label.append(radio, el("span", "", reason));
      choices.appendChild(label);
    }
    const submit = R.button("Reject prescription", "btn-danger", "ph-x-circle");
    submit.id = "rx-reject-submit";
    const cancel = R.button("Cancel", "btn-ghost");
    cancel.setAttribute("data-close", "");
    const actions = el("div", "dialog-actions");
    actions.append(cancel, submit);
    m.body.append(warn, choices, otherField, actions);
    m.modal.addEventListener("modal-closed", () => m.modal.remove());

    submit.addEventListener("click", async () => {
      if (submit.disabled) return;
      if (!chosen) { showWarn(warn, "Choose a reason for rejection"); return; }
      const reason = chosen === "Other" ? other.value.trim() : chosen;
      if (!reason) { showWarn(warn, "Please describe the reason"); return; }
      warn.hidden = true;
      R.busy(submit, "Rejecting…");
      try {
        const answer = await Zelnar.post("/rx-requests/" + encodeURIComponent(r.id) + "/review",
          { approved: false, rejection_reason: reason });
        state.request = Object.assign({}, state.request, answer && answer.request);
        R.leaveFlash("RX-" + M.rxCode(r.id) + " rejected — " + reason);
        UI.toast("Prescription rejected");
        UI.closeModal(m.modal);
        draw();
        setTimeout(() => { location.href = "prescription-review.html"; }, BACK_DELAY_MS);
      } catch (err) {
        R.busy(submit, null);
        const text = (err && err.message) || "Could not reject this prescription";
        showWarn(warn, text);
        UI.toast(text, "error");
      }
    });
    UI.openModal(m.modal);
  }

  // ---- start -------------------------------------------------------------------------------

  async function start() {
    let page;
    try {
      page = await ZelnarFrame.boot({ permission: "rx_review" });
    } catch (err) {
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      showState((err && err.message) || "Could not load your pharmacy.", "ph-warning");
      UI.markReady();
      return;
    }
    state.pharmacyId = page.pharmacyId;
    const id = new URLSearchParams(location.search).get("id");
    if (!id) {
      showState("No prescription id given.", "ph-warning");
      UI.markReady();
      return;
    }
    try {
      const rows = await Zelnar.get("/pharmacies/" + state.pharmacyId + "/rx-requests");
      const found = (Array.isArray(rows) ? rows : []).find((r) => String(r.id) === id);
      if (!found) {
        setHeading("Not found", "Prescription request");
        showState("This prescription request could not be found.", "ph-magnifying-glass");
      } else {
        await R.resolveNames([found]);
        state.request = found;
        draw();
      }
    } catch (err) {
      console.warn("Could not load the prescription:", err);
      showState(R.loadError(err, "Could not load this prescription. Please refresh."), "ph-warning");
    }
    UI.markReady();
  }

  return { start: start };
})();
