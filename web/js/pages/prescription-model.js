/* Prescription review's logic: folders and submission groups, their derived status, the
 * figures, the form checks and the texts built from requests. Pure functions of their
 * arguments (the clock is passed in), shared by the review and detail pages. */
(function (root) {
  "use strict";

  const URGENT_MS = 2 * 60 * 60 * 1000;
  const UNKNOWN_FOLDER = "unknown";

  const list = (rows) => (Array.isArray(rows) ? rows : []);
  const timeOf = (iso) => {
    const t = Date.parse(iso || "");
    return Number.isFinite(t) ? t : 0;
  };
  const plural = (n, one, many) => n + " " + (n === 1 ? one : many || one + "s");

  // The photos of a request: "images" when it has any, else the single older "image_url".
  function photosOf(request) {
    const images = list(request && request.images).filter((u) => typeof u === "string" && u);
    if (images.length) return images;
    return request && request.image_url ? [request.image_url] : [];
  }

  function folderKey(request) {
    return request && request.customer_id ? String(request.customer_id) : UNKNOWN_FOLDER;
  }

  function groupKey(request) {
    return request.submission_id ? String(request.submission_id) : "single:" + request.id;
  }

  // "pending" while any request is; "rejected" when every one is; else "approved".
  function statusOf(requests) {
    const rows = list(requests);
    if (rows.some((r) => r.status === "pending")) return "pending";
    if (rows.length && rows.every((r) => r.status === "rejected")) return "rejected";
    return "approved";
  }

  function newestFirst(requests) {
    return list(requests).slice().sort((a, b) => timeOf(b.created_at) - timeOf(a.created_at));
  }

  // Submission groups in order of their newest request, newest first.
  function groupsOf(requests) {
    const byKey = new Map();
    for (const r of newestFirst(requests)) {
      const key = groupKey(r);
      if (!byKey.has(key)) byKey.set(key, { key: key, requests: [] });
      byKey.get(key).requests.push(r);
    }
    const groups = Array.from(byKey.values());
    for (const g of groups) {
      g.status = statusOf(g.requests);
      g.newest = Math.max.apply(null, g.requests.map((r) => timeOf(r.created_at)));
    }
    return groups.sort((a, b) => b.newest - a.newest);
  }

  // Customer folders: those with a pending request first, then by name.
  function foldersOf(requests) {
    const byKey = new Map();
    for (const r of newestFirst(requests)) {
      const key = folderKey(r);
      if (!byKey.has(key)) byKey.set(key, { key: key, name: r.customer_name || "Customer", requests: [] });
      byKey.get(key).requests.push(r);
    }
    const folders = Array.from(byKey.values()).map((f) => {
      const groups = groupsOf(f.requests);
      return Object.assign(f, {
        groups: groups,
        status: statusOf(f.requests),
        pending: f.requests.filter((r) => r.status === "pending").length,
        // The first photo of the first request of each group, at most two.
        previews: groups.map((g) => photosOf(g.requests[0])[0]).filter(Boolean).slice(0, 2),
      });
    });
    return folders.sort((a, b) => {
      if ((a.pending > 0) !== (b.pending > 0)) return a.pending > 0 ? -1 : 1;
      return a.name.localeCompare(b.name);
    });
  }

  function matchesTab(status, tab) {
    return !tab || tab === "all" || status === tab;
  }

  function includesText(text, term) {
    return String(text || "").toLowerCase().includes(term);
  }

  // Folders shown under a tab and search: by customer name; groups inside by medicine names.
  function visibleFolders(folders, tab, search) {
    const term = String(search || "").trim().toLowerCase();
    return list(folders).filter((f) => matchesTab(f.status, tab) && (!term || includesText(f.name, term)));
  }

  function visibleGroups(groups, tab, search, nameOf) {
    const term = String(search || "").trim().toLowerCase();
    return list(groups).filter((g) => matchesTab(g.status, tab) &&
      (!term || g.requests.some((r) => includesText(nameOf(r), term))));
  }

  // A pending group with a pending request younger than two hours.
  function isUrgent(group, now) {
    if (!group || statusOf(group.requests) !== "pending") return false;
    return group.requests.some((r) => r.status === "pending" && now - timeOf(r.created_at) < URGENT_MS);
  }

  function figures(requests, midnight) {
    const rows = list(requests);
    const today = (status) => rows.filter((r) => r.status === status && r.reviewed_at &&
      timeOf(r.reviewed_at) >= midnight).length;
    return {
      pending: rows.filter((r) => r.status === "pending").length,
      approvedToday: today("approved"),
      rejectedToday: today("rejected"),
      total: rows.length,
    };
  }

  // Approved requests by the prescription they were approved under, in order of first sight.
  function approvedByPrescription(requests) {
    const byId = new Map();
    for (const r of list(requests)) {
      if (r.status !== "approved") continue;
      const key = r.prescription_id || "none:" + r.id;
      if (!byId.has(key)) byId.set(key, { prescription: r.prescription || null, requests: [] });
      byId.get(key).requests.push(r);
    }
    return Array.from(byId.values());
  }

  function hasDecided(requests) {
    return list(requests).some((r) => r.status !== "pending");
  }

  function approveLabel(requests) {
    return list(requests).some((r) => r.status === "approved") ? "Add Prescription" : "Approve";
  }

  function stillPendingText(n) {
    return n + " " + (n === 1 ? "medicine" : "medicines") +
      " still pending — select Approve or Reject on the left to continue.";
  }

  const positive = (v) => Number.isFinite(Number(v)) && Number(v) > 0;

  // The review panel's approval: the paper's five fields, ticked blocks with both quantities
  // above 0, and nothing dispensed beyond what is prescribed. Answers the refusal text or null.
  function checkBatch(form) {
    const f = form || {};
    const fields = [f.patient_name, f.doctor_name, f.clinic_name, f.issue_date, f.expiration_date];
    const ticked = list(f.lines).filter((l) => l.checked);
    const filled = fields.every((v) => String(v || "").trim()) &&
      ticked.length > 0 && ticked.every((l) => positive(l.quantity_prescribed) && positive(l.dispense_quantity));
    if (!filled) return { text: "Please fill in every required field for at least one checked medicine.", banner: false };
    if (ticked.some((l) => Number(l.dispense_quantity) > Number(l.quantity_prescribed))) {
      return { text: "Dispense quantity can't exceed the prescribed quantity.", banner: true };
    }
    return null;
  }

  const trimmedOrNull = (v) => {
    const t = String(v == null ? "" : v).trim();
    return t ? t : null;
  };

  // The batch review body for the ticked lines; other medicine rows missing a name or a
  // quantity are dropped.
  function batchBody(form) {
    return {
      patient_name: form.patient_name.trim(),
      doctor_name: form.doctor_name.trim(),
      clinic_name: form.clinic_name.trim(),
      issue_date: form.issue_date,
      expiration_date: form.expiration_date,
      lines: form.lines.filter((l) => l.checked).map((l) => ({
        request_id: l.request_id,
        quantity_prescribed: Number(l.quantity_prescribed),
        dispense_quantity: Number(l.dispense_quantity),
        dosage_note: trimmedOrNull(l.dosage_note),
      })),
      other_medicine_lines: otherLines(form.others),
    };
  }

  function otherLines(rows) {
    return list(rows)
      .filter((o) => String(o.medicine_name || "").trim() && positive(o.quantity_prescribed))
      .map((o) => ({
        medicine_name: o.medicine_name.trim(),
        quantity_prescribed: Number(o.quantity_prescribed),
        dosage_note: trimmedOrNull(o.dosage_note),
      }));
  }

  // The detail page's approval dialog: answers the refusal text or null.
  function checkSingle(form) {
    const f = form || {};
    const fields = [f.patient_name, f.doctor_name, f.clinic_name, f.issue_date, f.expiration_date];
    if (!fields.every((v) => String(v || "").trim())) return "Please fill in all prescription details";
    if (!positive(f.quantity_prescribed) || !positive(f.dispense_quantity)) {
      return "Enter both a quantity prescribed and a quantity to dispense now";
    }
    if (Number(f.dispense_quantity) > Number(f.quantity_prescribed)) {
      return "Quantity to dispense now cannot exceed quantity prescribed";
    }
    return null;
  }

  function singleBody(form) {
    return {
      approved: true,
      patient_name: form.patient_name.trim(),
      doctor_name: form.doctor_name.trim(),
      clinic_name: form.clinic_name.trim(),
      issue_date: form.issue_date,
      expiration_date: form.expiration_date,
      quantity_prescribed: Number(form.quantity_prescribed),
      dispense_quantity: Number(form.dispense_quantity),
      dosage_note: trimmedOrNull(form.dosage_note),
      other_medicine_lines: otherLines(form.others),
    };
  }

  // "Matches an existing prescription on file. Dispensed so far — A: 6 of 10 · B: 2 of 2"
  function matchedText(prescription) {
    const lines = list(prescription && prescription.lines)
      .map((l) => l.medicine_name + ": " + (l.quantity_dispensed || 0) + " of " + l.quantity_prescribed);
    return "Matches an existing prescription on file. Dispensed so far — " + lines.join(" · ");
  }

  function approvedToast(n) {
    return n > 1 ? "Prescription approved and dispensed for " + n + " medicines." : "Prescription approved and dispensed.";
  }

  function rxCode(id) {
    return String(id || "").slice(0, 8).toUpperCase();
  }

  // First letters of up to two words.
  function initials(name) {
    const words = String(name || "").trim().split(/\s+/).filter(Boolean).slice(0, 2);
    return words.map((w) => w.charAt(0).toUpperCase()).join("") || "?";
  }

  // The detail page's decided line; `when` is the formatted review date (or "").
  function decisionText(request, money, when) {
    const r = request || {};
    if (r.status === "approved") {
      const n = r.approved_quantity != null ? Number(r.approved_quantity) : Number(r.requested_quantity) || 0;
      let head = "Approved";
      if (r.reviewed_by_name) head += " by " + r.reviewed_by_name;
      if (when) head += " on " + when;
      let text = head + ". " + n + " " + (n === 1 ? "unit" : "units") + " dispensed";
      if (r.approved_unit_price != null) text += " at " + money(r.approved_unit_price) + " each";
      return text + ".";
    }
    if (r.status === "rejected") {
      const who = "Rejected" + (r.reviewed_by_name ? " by " + r.reviewed_by_name : "");
      return r.rejection_reason ? who + ": " + r.rejection_reason : who + ".";
    }
    return "";
  }

  // The saved file's name: "prescription_{ms}" and the media subtype, else "pdf" for an
  // address ending in ".pdf", else "jpg".
  function downloadName(url, mediaType, ms) {
    const sub = String(mediaType || "").split(";")[0].split("/")[1];
    let ext = sub ? sub.replace(/\+.*$/, "").replace(/[^a-z0-9]/gi, "") : "";
    if (!ext) ext = /\.pdf(\?|#|$)/i.test(String(url || "")) ? "pdf" : "jpg";
    return "prescription_" + ms + "." + ext.toLowerCase();
  }

  // The last day before `date` is refused by the expiration picker; a later issue date clears
  // a chosen expiration.
  function expirationAfterIssue(issue, expiration) {
    return issue && expiration && expiration < issue ? "" : expiration;
  }

  const api = {
    photosOf, folderKey, groupKey, statusOf, groupsOf, foldersOf, visibleFolders, visibleGroups,
    isUrgent, figures, approvedByPrescription, hasDecided, approveLabel, stillPendingText,
    checkBatch, batchBody, checkSingle, singleBody, matchedText, approvedToast, rxCode, initials,
    decisionText, downloadName, expirationAfterIssue, plural,
  };
  root.PrescriptionModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
