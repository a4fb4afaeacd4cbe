/* Pieces both prescription pages draw: the photo viewer, the labelled fields of a
 * transcription, the paper's date pair and the one-time message the detail page leaves for the
 * review page. Photos are patient papers: everything that shows one is marked
 * "data-zelnar-private" so that the desktop never keeps a copy. */
window.PrescriptionParts = (function () {
  "use strict";

  const M = window.PrescriptionModel;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const FLASH_KEY = "zelnar_rx_flash";

  function button(text, className, iconName) {
    const b = el("button", "btn " + (className || "btn-ghost"));
    b.type = "button";
    if (iconName) b.appendChild(UI.icon(iconName));
    if (text) b.appendChild(el("span", "", text));
    return b;
  }

  // A busy button shows its loading text and cannot be pressed twice.
  function busy(b, text) {
    if (!b.dataset.idle) b.dataset.idle = b.textContent;
    const label = b.querySelector("span") || b;
    if (text) {
      b.disabled = true;
      label.textContent = text;
    } else {
      b.disabled = false;
      label.textContent = b.dataset.idle;
      delete b.dataset.idle;
    }
  }

  function field(label, control) {
    const box = el("label", "field");
    box.appendChild(el("span", "field-label", label));
    box.appendChild(control);
    return box;
  }

  function input(type, placeholder, value) {
    const i = el("input", "input");
    i.type = type || "text";
    if (placeholder) i.placeholder = placeholder;
    if (value !== undefined && value !== null) i.value = String(value);
    if (type === "number") { i.min = "1"; i.step = "1"; i.inputMode = "numeric"; }
    return i;
  }

  function statusChip(status) {
    const labels = { pending: "Pending", approved: "Approved", rejected: "Rejected" };
    return el("span", "rx-status " + status, labels[status] || status);
  }

  // An image of a paper, or the document glyph when there is none or it fails to load.
  function paperImage(url, className) {
    const box = el("div", "rx-paper " + (className || ""));
    box.setAttribute("data-zelnar-private", "");
    const glyph = () => {
      box.replaceChildren(UI.icon("ph-file-text"));
      box.classList.add("no-photo");
    };
    if (!url) { glyph(); return box; }
    const img = el("img");
    img.alt = "Prescription photo";
    img.loading = "lazy";
    img.addEventListener("error", glyph);
    img.src = url;
    box.appendChild(img);
    return box;
  }

  // ---- photo viewer --------------------------------------------------------------------

  let viewer = null;

  function buildViewer() {
    const m = UI.createModal({ id: "rx-viewer", title: "Prescription photo", className: "rx-viewer" });
    m.body.setAttribute("data-zelnar-private", "");
    const stage = el("div", "rx-viewer-stage");
    const img = el("img");
    img.alt = "Prescription photo";
    stage.appendChild(img);
    // A click toggles zoom.
    img.addEventListener("click", () => stage.classList.toggle("zoomed"));
    const actions = el("div", "dialog-actions");
    const download = button("Download", "btn-ghost", "ph-download-simple");
    actions.appendChild(download);
    m.body.append(stage, actions);
    download.addEventListener("click", () => downloadPhoto(img.getAttribute("src")));
    m.modal.addEventListener("modal-closed", () => stage.classList.remove("zoomed"));
    return { modal: m.modal, stage: stage, img: img };
  }

  function openViewer(url) {
    if (!url) return;
    viewer = viewer || buildViewer();
    viewer.stage.classList.remove("zoomed");
    viewer.img.src = url;
    UI.openModal(viewer.modal);
  }

  async function downloadPhoto(url) {
    try {
      const res = await fetch(url);
      if (!res.ok) throw new Error("HTTP " + res.status);
      const blob = await res.blob();
      const a = el("a");
      a.href = URL.createObjectURL(blob);
      a.download = M.downloadName(url, blob.type || res.headers.get("content-type"), Date.now());
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    } catch (err) {
      console.warn("Download failed:", err);
      UI.toast("Could not download the file.", "error");
    }
  }

  // ---- the paper's dates -------------------------------------------------------------------

  // Issue and expiration pickers: the expiration offers no day before the issue date, and a
  // later issue date clears an expiration that would now come before it.
  function datePair() {
    const expiration = window.ZelnarDatePicker.create({ label: "Expiration date", placeholder: "Select date" });
    const issue = window.ZelnarDatePicker.create({
      label: "Issue date",
      placeholder: "Select date",
      onChange(value) {
        expiration.setMin(value);
        expiration.setValue(M.expirationAfterIssue(value, expiration.value()));
      },
    });
    return { issue: issue, expiration: expiration };
  }

  // ---- flash -------------------------------------------------------------------------------

  function leaveFlash(text) {
    try { sessionStorage.setItem(FLASH_KEY, text); } catch (_) { /* private mode: no message */ }
  }

  function takeFlash() {
    try {
      const text = sessionStorage.getItem(FLASH_KEY);
      sessionStorage.removeItem(FLASH_KEY);
      return text;
    } catch (_) {
      return null;
    }
  }

  // ---- medicine names ------------------------------------------------------------------------

  // The list carries medicine ids; each distinct medicine is read once for the page's life.
  const names = new Map();

  async function resolveNames(requests) {
    const ids = Array.from(new Set(requests.map((r) => r.medicine_id).filter((id) => id && !names.has(id))));
    await Promise.all(ids.map(async (id) => {
      try {
        const m = await Zelnar.get("/medicines/" + encodeURIComponent(id));
        names.set(id, (m && (m.brand_name || m.generic_name)) || "Medicine");
      } catch (_) {
        names.set(id, "Medicine");
      }
    }));
  }

  function nameOf(request) {
    return names.get(request && request.medicine_id) || "Medicine";
  }

  // What a failed read says: offline, the API client's own words; else the page's text.
  function loadError(err, fallback) {
    return err && err.offline ? err.message : fallback;
  }

  return {
    button, busy, field, input, statusChip, paperImage, openViewer, datePair, leaveFlash, takeFlash,
    resolveNames, nameOf, loadError,
  };
})();
