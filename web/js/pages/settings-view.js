/* The settings page's frame of work: loading the record and its lists, the page's copy of the
 * record that every answer is merged into, the writes (queued or spooled when offline), the
 * write-through switch, the folding sections, and the start that draws both columns.
 * The left column is settings-profile.js, the right one settings-run.js, the visitor chart
 * settings-visitors.js. */
window.SettingsPage = (function () {
  "use strict";

  const M = window.SettingsModel;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const ERROR_MS = 2800;

  const state = {
    pharmacyId: null,
    p: {},           // the pharmacy record as the page last knew it
    channels: [],
    zones: [],
    catalog: [],
  };

  const base = (rest) => "/pharmacies/" + encodeURIComponent(state.pharmacyId) + (rest || "");
  const redrawers = [];

  function toast(message) { UI.toast(message, null, ERROR_MS); }

  // The backend's message when there is one, else the fixed text.
  function fail(err, fallback) {
    console.warn(fallback, err);
    UI.toast((err && err.message) || fallback, "error", ERROR_MS);
  }

  function merge(answer) {
    if (answer && typeof answer === "object" && !answer._pendingUpload) {
      const clean = Object.assign({}, answer);
      delete clean._optimistic;
      delete clean._pending_sync;
      Object.assign(state.p, clean);
    }
    redrawAll();
  }

  function onRedraw(fn) { redrawers.push(fn); }
  function redrawAll() { for (const fn of redrawers) fn(); }

  // ---- writes --------------------------------------------------------------------------------

  // A queued write: offline it is kept with its kind and description and answers `optimistic`.
  function queued(method, path, body, kind, describe, optimistic) {
    return window.Zelnar[method](path, body, {
      queueableOffline: true,
      entityKind: kind,
      describe: describe,
      optimisticResponse: () => Object.assign({ _optimistic: true }, optimistic),
    });
  }

  // PATCH of the record with the changed keys only.
  function patchRecord(body) {
    return queued("patch", base(), body, "pharmacy_profile", "Pharmacy profile",
      Object.assign({ id: state.pharmacyId }, body));
  }

  // A file upload; offline it is spooled and answers a pending marker.
  function upload(path, file, kind, describe) {
    const form = new FormData();
    form.append("file", file, file.name || "upload");
    return window.Zelnar.postForm(path, form, {
      queueableOffline: true, entityKind: kind, describe: describe,
    });
  }

  // A write behind a button: busy while it runs, the answer merged into the record, `okText`
  // shown; a refusal shows the backend's message, else `failText`. Answers whether it went.
  async function saveWith(button, write, okText, failText) {
    window.Zelnar.setButtonLoading(button, true);
    try {
      merge(await write());
      toast(okText);
      return true;
    } catch (err) {
      fail(err, failText);
      return false;
    } finally {
      window.Zelnar.setButtonLoading(button, false);
    }
  }

  // An upload whose answer is the record. Spooled offline, it shows the pending text with the
  // local copy in `pendingBox` while the old picture stays until the file is sent.
  async function uploadPicture(o) {
    try {
      const answer = await upload(o.path, o.file, o.kind, o.describe);
      if (answer && answer._pendingUpload) {
        showPending(o.pendingBox, o.file, o.pendingText);
        toast(o.pendingText);
        return;
      }
      merge(answer);
      toast(o.okText);
    } catch (err) {
      fail(err, o.failText);
    }
  }

  function showPending(box, file, text) {
    box.replaceChildren();
    box.hidden = false;
    try {
      const img = el("img");
      img.alt = "";
      img.src = URL.createObjectURL(file);
      box.appendChild(img);
    } catch (e) { /* no preview */ }
    box.appendChild(el("span", "", text));
  }

  // Flips at once and marks busy; a refusal flips back. `key` is a record key.
  async function writeSwitch(input, key, toastOf) {
    const on = input.checked;
    input.disabled = true;
    try {
      merge(await patchRecord({ [key]: on }));
      if (toastOf) toast(toastOf(on));
    } catch (err) {
      input.checked = !on;
      fail(err, "Could not save that change");
    } finally {
      input.disabled = false;
    }
  }

  // ---- shared pieces -------------------------------------------------------------------------

  // A labelled switch row: { label, hint } and its checkbox.
  function switchRow(def, checked, onChange) {
    const row = el("label", "settings-switch-row");
    const words = el("span", "settings-switch-words");
    words.append(el("strong", "", def.label), el("small", "muted", def.hint || ""));
    const input = el("input", "settings-switch");
    input.type = "checkbox";
    input.setAttribute("role", "switch");
    input.checked = !!checked;
    input.dataset.key = def.key || "";
    input.addEventListener("change", () => onChange(input));
    row.append(words, input);
    return { row: row, input: input };
  }

  // Folding sections: every head toggles its body; `onOpen(name)` after unfolding.
  const openHandlers = {};
  function wireFolds() {
    for (const section of document.querySelectorAll(".settings-fold")) {
      const head = section.querySelector(".settings-fold-head");
      head.addEventListener("click", () => {
        const open = !section.classList.contains("open");
        section.classList.toggle("open", open);
        head.setAttribute("aria-expanded", open ? "true" : "false");
        const fn = openHandlers[section.dataset.fold];
        if (open && fn) fn();
      });
    }
  }
  function onOpen(name, fn) { openHandlers[name] = fn; }
  function setSummary(name, text) {
    const node = document.querySelector('.settings-fold[data-fold="' + name + '"] .settings-fold-summary');
    if (node) node.textContent = text;
  }

  // ---- load ------------------------------------------------------------------------------------

  async function listOrEmpty(path, query) {
    try {
      const rows = await window.Zelnar.get(path, query);
      return Array.isArray(rows) ? rows : [];
    } catch (err) {
      console.warn("Could not load " + path, err);
      return [];
    }
  }

  async function reloadZones() {
    state.zones = await window.Zelnar.get(base("/delivery-zones"));
    if (!Array.isArray(state.zones)) state.zones = [];
  }

  async function reloadRecord() {
    state.p = await window.Zelnar.get(base());
  }

  async function load() {
    const [record, channels, zones, catalog] = await Promise.all([
      window.Zelnar.get(base()),
      listOrEmpty(base("/payment-channels"), { enabled_only: false }),
      listOrEmpty(base("/delivery-zones")),
      listOrEmpty("/pharmacy-services"),
    ]);
    state.p = record || {};
    state.channels = channels;
    state.zones = zones;
    state.catalog = catalog;
  }

  function showLoadError(message) {
    const box = document.getElementById("settings-load-error");
    box.hidden = false;
    box.querySelector("span").textContent = message;
  }

  async function start() {
    try {
      const page = await window.ZelnarFrame.boot({ owner: true });
      state.pharmacyId = page.pharmacyId;
    } catch (err) {
      if (!window.Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      showLoadError((err && err.message) || "Could not load settings");
      UI.markReady();
      return;
    }
    wireFolds();
    if (window.ZelnarLan && window.ZelnarLan.isDesktop && window.ZelnarLan.mountSettings) {
      window.ZelnarLan.mountSettings(document.getElementById("lanPanelMount"));
    }
    try {
      await load();
    } catch (err) {
      fail(err, "Could not load settings");
      showLoadError((err && err.message) || "Could not load settings");
      UI.markReady();
      return;
    }
    // The map library is a deferred script: it has run once the document is parsed.
    if (document.readyState === "loading") {
      await new Promise((resolve) => document.addEventListener("DOMContentLoaded", resolve, { once: true }));
    }
    document.body.classList.add("settings-loaded");
    window.SettingsProfile.start();
    window.SettingsRun.start();
    redrawAll();
    UI.markReady();
    window.SettingsVisitors.start();
  }

  return {
    state: state, base: base, toast: toast, fail: fail, merge: merge, onRedraw: onRedraw,
    redrawAll: redrawAll, queued: queued, patchRecord: patchRecord, saveWith: saveWith,
    uploadPicture: uploadPicture, writeSwitch: writeSwitch, switchRow: switchRow, onOpen: onOpen, setSummary: setSummary,
    reloadZones: reloadZones, reloadRecord: reloadRecord, start: start,
  };
})();
