/* Invoice drafts kept on the backend, so that an accidental close, a refresh or another
 * computer never loses the work: the autosave of the invoice panel (a pause after every
 * change), the draft writes with their offline queueing, and the "Saved drafts" dialog with
 * resume and discard. The panel hands in how to read and fill its form.
 * Needs api.js (Zelnar), ui.js (ZelnarUI) and the forms' model. */
window.ZelnarWholesaleDrafts = (function () {
  "use strict";

  const M = window.ZelnarWholesalePanelsModel;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const AUTOSAVE_MS = 1200;
  const KIND = "wholesale_invoice_draft";

  // host: { form() -> the form as the model reads it, customerName(id), resume(draft),
  //   discarded() after a draft is discarded from the list }
  function create(host) {
    const state = { backingId: null, timer: null, painting: false, list: [], chain: Promise.resolve() };
    const base = () => window.ZelnarWholesale.path("/wholesale/invoice-drafts");

    // ---- writes ----------------------------------------------------------------------------

    async function post(body) {
      return window.Zelnar.post(await base(), body, {
        queueableOffline: true, entityKind: KIND, describe: "Invoice draft saved",
        optimisticResponse: Object.assign({ id: "local-whdraft-" + Date.now(), _optimistic: true }, body),
      });
    }

    async function patch(id, body) {
      return window.Zelnar.patch((await base()) + "/" + encodeURIComponent(id), body, {
        queueableOffline: true, entityKind: KIND, describe: "Invoice draft saved",
        optimisticResponse: Object.assign({ id: id }, body),
      });
    }

    // Deleting never blocks the operator: a failure is only logged.
    async function remove(id) {
      try {
        await window.Zelnar.delete((await base()) + "/" + encodeURIComponent(id), {
          queueableOffline: true, entityKind: KIND, describe: "Invoice draft discarded",
          optimisticResponse: { id: id, _deleted: true },
        });
      } catch (err) {
        console.warn("Could not delete invoice draft:", err && err.message);
      }
    }

    // ---- autosave --------------------------------------------------------------------------

    // Saves run one after another, so a second change never posts a second draft while the
    // first post is still under way.
    function queueSave() {
      state.chain = state.chain.then(saveOnce, saveOnce);
      return state.chain;
    }

    async function saveOnce() {
      const form = host.form();
      try {
        if (!M.worthKeeping(form)) {
          const id = state.backingId;
          state.backingId = null;
          if (id) await remove(id);
          return;
        }
        const body = M.draftBody(form);
        if (state.backingId) {
          await patch(state.backingId, body);
        } else {
          const saved = await post(body);
          if (saved && saved.id) state.backingId = saved.id;
        }
      } catch (err) {
        console.warn("draft autosave failed", err && err.message);
      }
    }

    function schedule() {
      if (state.painting) return;
      clearTimeout(state.timer);
      state.timer = setTimeout(() => { state.timer = null; queueSave(); }, AUTOSAVE_MS);
    }

    function cancelPending() {
      clearTimeout(state.timer);
      state.timer = null;
    }

    // Saves at once (Save as draft); answers once the save is done.
    function saveNow() {
      cancelPending();
      return queueSave();
    }

    // A save still waiting for its pause is made now; answers once every save is done.
    function flush() {
      return state.timer ? saveNow() : state.chain;
    }

    // The form is painted from a state of its own (blank, preset or a draft): no save for that.
    function painting(fn) {
      state.painting = true;
      try { fn(); } finally { state.painting = false; }
    }

    // Forgets the backing draft and deletes it (after the invoice is created, or on Clear).
    async function dropBacking() {
      cancelPending();
      await state.chain;
      const id = state.backingId;
      state.backingId = null;
      if (id) await remove(id);
    }

    function startBlank() {
      cancelPending();
      state.backingId = null;
    }

    // ---- list and dialog -------------------------------------------------------------------

    async function refresh() {
      let rows = [];
      try {
        rows = await window.Zelnar.get(await base());
      } catch (err) {
        console.warn("Could not load invoice drafts:", err && err.message);
      }
      state.list = M.invoiceDrafts(rows).filter((d) => !d._deleted);
      return state.list;
    }

    let dialog = null;

    function buildDialog() {
      dialog = UI.createModal({ id: "wsp-drafts", title: "Saved drafts", className: "wsp-drafts-dialog" });
      dialog.body.append(el("p", "muted", "Resume one where you left off, or discard it"),
        el("div", "wsp-drafts-list"));
    }

    function draftRow(draft) {
      const name = host.customerName(draft.customer_id);
      const summary = M.draftSummary(draft, name);
      const row = el("div", "wsp-draft");
      const words = el("div", "wsp-draft-words");
      words.append(el("strong", "", summary.name),
        el("span", "muted", summary.detail + " \u00b7 updated " + window.Zelnar.fmtDate(summary.updatedAt)));
      const resumeBtn = el("button", "btn btn-ghost", "Resume");
      resumeBtn.type = "button";
      resumeBtn.addEventListener("click", () => resume(draft));
      const discardBtn = el("button", "icon-btn wsp-draft-discard");
      discardBtn.type = "button";
      discardBtn.setAttribute("aria-label", "Discard draft");
      discardBtn.appendChild(UI.icon("ph-trash"));
      discardBtn.addEventListener("click", () => discard(draft, name));
      row.append(words, resumeBtn, discardBtn);
      return row;
    }

    function drawDialog() {
      const list = dialog.body.querySelector(".wsp-drafts-list");
      if (!state.list.length) {
        list.replaceChildren(el("p", "state", "No saved drafts right now."));
        return;
      }
      list.replaceChildren(...state.list.map(draftRow));
    }

    async function openDialog() {
      if (!dialog) buildDialog();
      drawDialog();
      UI.openModal(dialog.modal);
      await refresh();
      drawDialog();
    }

    function resume(draft) {
      UI.closeModal(dialog.modal);
      cancelPending();
      painting(() => host.resume(draft));
      state.backingId = draft.id;
      UI.toast("Resumed your saved draft");
    }

    async function discard(draft, name) {
      if (!window.confirm(M.discardPrompt(name))) return;
      if (state.backingId === draft.id) state.backingId = null;
      await remove(draft.id);
      await refresh();
      drawDialog();
      if (host.discarded) host.discarded();
    }

    return {
      schedule: schedule,
      saveNow: saveNow,
      flush: flush,
      painting: painting,
      dropBacking: dropBacking,
      startBlank: startBlank,
      refresh: refresh,
      openDialog: openDialog,
      count: () => state.list.length,
    };
  }

  return { create: create };
})();
