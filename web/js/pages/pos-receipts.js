/* The counter's receipts: the slip of the sale just made, its share, print and PDF download,
 * and in the desktop shell the receipts saved on this computer, shown again from their payload.
 */
window.PosReceipts = (function () {
  "use strict";

  const M = window.PosModel;
  const { el, toast } = window.ZelnarUI;
  const money = (n) => Zelnar.fmtMoney(n);
  const $ = (id) => document.getElementById(id);

  // The page's shared state (last receipt, pharmacy), set by init.
  let state = null;

  function receiptPrefix() {
    const dep = window.ZELNAR_DEPLOYMENT || {};
    return dep.receipt_prefix || "ZP";
  }

  function showReceipt(sale, payload) {
    state.lastReceipt = sale;
    state.lastReceiptPayload = payload;
    if (window.ZelnarReceipt) {
      ZelnarReceipt.configure(payload.pharmacy || null);
      $("receipt-preview").innerHTML = ZelnarReceipt.html(payload);
    }
    $("receipt-pending").hidden = payload.reference !== "Pending sync";
    ZelnarUI.openModal("receipt-modal");
    $("receipt-modal").querySelector(".btn-primary[data-close]").focus();
  }

  async function shareReceipt() {
    const sale = state.lastReceipt;
    const payload = state.lastReceiptPayload;
    if (!payload) return;
    const text = sale && sale.items
      ? M.shareText(sale, payload, state.currentPharmacyInfo && state.currentPharmacyInfo.name, receiptPrefix(), money)
      : shareTextFromPayload(payload);
    if (navigator.share) {
      try {
        await navigator.share({ title: "Zelnar Receipt", text: text });
      } catch (err) {
        if (!err || err.name !== "AbortError") console.warn("Share failed:", err && err.message);
      }
      return;
    }
    window.open("https://wa.me/?text=" + encodeURIComponent(text), "_blank", "noopener");
  }

  // A receipt reopened from this computer carries only its payload.
  function shareTextFromPayload(p) {
    const sale = {
      invoice_number: p.reference, _pending: p.reference === "Pending sync",
      items: (p.items || []).map((i) => ({ medicine_name: i.name, quantity: i.qty, unit_price: i.total / (i.qty || 1), discount_percent: 0 })),
    };
    return M.shareText(sale, p, p.pharmacy && p.pharmacy.name, receiptPrefix(), money);
  }

  function loadHtml2pdf() {
    if (window.html2pdf) return Promise.resolve(window.html2pdf);
    return new Promise((resolve, reject) => {
      const s = document.createElement("script");
      s.src = "vendor/html2pdf/html2pdf.bundle.min.js";
      s.onload = () => (window.html2pdf ? resolve(window.html2pdf) : reject(new Error("html2pdf missing")));
      s.onerror = () => reject(new Error("html2pdf did not load"));
      document.head.appendChild(s);
    });
  }

  let downloading = false;
  async function downloadReceipt() {
    if (downloading || !state.lastReceiptPayload) return;
    downloading = true;
    const btn = $("receipt-download");
    btn.setAttribute("aria-busy", "true");
    try {
      const html2pdf = await loadHtml2pdf();
      const slip = $("receipt-preview").querySelector(".zr-slip");
      const rect = slip.getBoundingClientRect();
      const sale = state.lastReceipt || {};
      const ref = sale.invoice_number || String(sale.id || state.lastReceiptPayload.reference || "receipt").slice(0, 8);
      await html2pdf().set({
        margin: 0,
        filename: "Zelnar-Receipt-" + ref + ".pdf",
        image: { type: "jpeg", quality: 0.98 },
        html2canvas: { scale: 2, backgroundColor: "#ffffff" },
        jsPDF: { unit: "px", format: [Math.ceil(rect.width), Math.ceil(rect.height)], orientation: "portrait", hotfixes: ["px_scaling"] },
      }).from(slip).save();
    } catch (err) {
      console.warn("Receipt PDF failed:", err && err.message);
      toast("Could not download the receipt PDF.", "error");
    } finally {
      downloading = false;
      btn.removeAttribute("aria-busy");
    }
  }

  // The sales this computer's queue has sent, by the placeholder id they were saved under.
  async function sentSales() {
    const sent = new Map();
    if (!window.ZelnarQueue) return sent;
    try {
      for (const rec of await ZelnarQueue.list()) {
        if (rec.status === "synced" && rec.entityKind === "pos_sale" && rec.localIds && rec.localIds.top) {
          sent.set(String(rec.localIds.top), rec.realResponse);
        }
      }
    } catch (err) {
      console.warn("Could not read the sent sales:", err && err.message);
    }
    return sent;
  }

  // A receipt whose queued sale has since been sent takes the sale's number and id, here and
  // on disk, so it no longer says "Pending sync".
  function settle(row, sentSale, db) {
    const payload = M.settledReceipt(row.payload, sentSale, receiptPrefix());
    if (!payload) return;
    row.payload = payload;
    row.saleId = sentSale.id;
    db.saveReceipt(row.id, state.pharmacyId, sentSale.id, payload)
      .catch((err) => console.warn("Could not update the saved receipt:", err && err.message));
  }

  async function openSavedReceipts() {
    const list = $("saved-list");
    list.replaceChildren();
    ZelnarUI.openModal("saved-modal");
    const db = ZelnarUI.desktopDb();
    if (!db) {
      list.appendChild(el("p", "state", "Only available in the Zelnar PRO desktop app."));
      return;
    }
    list.appendChild(el("p", "state", "Loading…"));
    const rows = await db.listReceipts(state.pharmacyId, 100);
    list.replaceChildren();
    if (!rows.length) {
      list.appendChild(el("p", "state", "No receipts saved on this computer yet."));
      return;
    }
    const sent = await sentSales();
    for (const r of rows) {
      settle(r, sent.get(String(r.id)), db);
      const p = r.payload || {};
      const b = el("button", "pos-saved-row");
      b.type = "button";
      const text = el("span", "pos-sel-text");
      text.append(el("strong", "", p.reference || r.id), el("span", "", M.savedReceiptLine(p, r.createdAt)));
      b.append(text, el("strong", "pos-price", money(p.total)));
      b.addEventListener("click", () => {
        ZelnarUI.closeModal("saved-modal");
        // Kept as the last receipt, so its download is named after its number.
        showReceipt(r.saleId ? { id: r.saleId, invoice_number: p.reference } : { id: r.id, _pending: true }, p);
      });
      list.appendChild(b);
    }
  }

  function init(pageState) {
    state = pageState;
    $("receipt-print").addEventListener("click", () => { if (window.ZelnarReceipt) ZelnarReceipt.print(state.lastReceiptPayload); });
    $("receipt-share").addEventListener("click", shareReceipt);
    $("receipt-download").addEventListener("click", downloadReceipt);
  }

  return {
    init: init,
    prefix: receiptPrefix,
    show: showReceipt,
    openSaved: openSavedReceipts,
  };
})();
