/*
 * ZelnarReceipt: the one counter receipt, a narrow slip for an 80 mm thermal roll. A receipt
 * is issued only once payment is confirmed and records how the money arrived, so it refuses to
 * print without a payment method. It shares only the print-root mechanism with ZelnarDoc.
 */
(function () {
  "use strict";

  const BAR_COUNT = 44;
  const SLIP_WIDTH_MM = 72; // the 80 mm roll less 4 mm margins on each side
  const FALLBACK_PAGE_MM = 297;

  let configuredPharmacy = null;

  function esc(value) {
    return window.Zelnar.escapeHtml(value);
  }

  // Amounts are whole shillings by the counter's own rounding rule (ZelnarMoney), so the slip
  // prints the figures the screen showed, change included.
  function whole(amount) {
    const n = Number(amount);
    if (window.ZelnarMoney) return window.ZelnarMoney.wholeShillings(n);
    return Number.isFinite(n) ? n : 0;
  }

  function money(amount) {
    return "TZS " + whole(amount).toLocaleString();
  }

  function configure(pharmacy) {
    configuredPharmacy = pharmacy && typeof pharmacy === "object" ? pharmacy : null;
  }

  // Decorative bars drawn from the reference so the same receipt always prints the same
  // pattern: a linear congruential generator modulo 2^31 seeded by the character codes.
  function barPattern(reference) {
    let seed = 0;
    const text = String(reference == null ? "" : reference);
    for (let i = 0; i < text.length; i++) seed += text.charCodeAt(i);
    const bars = [];
    for (let i = 0; i < BAR_COUNT; i++) {
      seed = Number((BigInt(seed) * 1103515245n + 12345n) & 0x7fffffffn);
      bars.push({ width: 1 + (seed % 3), faint: (seed >> 5) % 4 === 0 });
    }
    return bars;
  }

  function row(label, value, extraClass) {
    return (
      '<div class="zr-row' + (extraClass ? " " + extraClass : "") + '"><span>' + esc(label) +
      "</span><span>" + esc(value) + "</span></div>"
    );
  }

  function itemRows(items) {
    return (items || [])
      .map((item) => {
        const qty = Number(item.qty) || 0;
        const unit = Number(item.unitPrice) || 0;
        const total = item.total == null ? whole(qty * unit) : item.total;
        return (
          '<div class="zr-item"><div class="zr-item-name">' + esc(item.name) + "</div>" +
          '<div class="zr-row"><span>' + esc(qty + " × " + money(unit)) + "</span><span>" +
          esc(money(total)) + "</span></div></div>"
        );
      })
      .join("");
  }

  function html(payload) {
    const p = payload || {};
    const pharmacy = p.pharmacy || configuredPharmacy || {};
    const total = p.total;
    const paid = p.paidAmount == null ? total : p.paidAmount;
    const method = p.method ? String(p.method).toUpperCase() : "UNSPECIFIED";
    const settings = window.ZELNAR_DEPLOYMENT || {};

    let box = row("Paid on", p.date || "—") + '<div class="zr-rule"></div>' + row("Subtotal", money(p.subtotal));
    if (Number(p.discount) > 0) box += row("Discount", "- " + money(p.discount));
    if (Number(p.deliveryFee) > 0) box += row("Delivery fee", money(p.deliveryFee));
    box += row("Total", money(total), "zr-total");
    box +=
      '<div class="zr-paid' + (p.plainPaidBand ? " zr-paid-plain" : "") + '"><span class="zr-paid-label">Paid by ' +
      esc(method) + '</span><span class="zr-paid-amount">' + esc(money(paid)) + "</span></div>";
    if (Number(p.changeGiven) > 0) box += row("Change given", money(p.changeGiven), "zr-change");

    const bars = barPattern(p.reference)
      .map((b) => '<span class="zr-bar' + (b.faint ? " zr-bar-faint" : "") + '" style="width:' + b.width + 'px"></span>')
      .join("");

    return (
      '<div class="zr-slip">' +
      '<div class="zr-masthead">' + esc((pharmacy.name || "Zelnar Pharmacy").toUpperCase()) + "</div>" +
      '<div class="zr-greeting">' + esc((p.customer || "Customer") + ",") + "</div>" +
      '<div class="zr-headline">' + esc(p.headline || "Payment received") + "</div>" +
      '<div class="zr-description">' +
      esc(p.description || "Thank you. This receipt confirms the payment below has been received in full.") +
      "</div>" +
      '<div class="zr-rule"></div>' +
      '<div class="zr-section-title">Reference</div>' + row("No.", p.reference || "—") +
      '<div class="zr-items">' + itemRows(p.items) + "</div>" +
      '<div class="zr-box">' + box + "</div>" +
      '<div class="zr-issuer"><div class="zr-section-title">Issued by:</div><div class="zr-issuer-name">' +
      esc(pharmacy.name || "Zelnar pharmacy") + "</div>" +
      (pharmacy.address ? '<div class="zr-issuer-address">' + esc(pharmacy.address) + "</div>" : "") + "</div>" +
      '<div class="zr-bars" aria-hidden="true">' + bars + "</div>" +
      '<div class="zr-footer">Powered by ' + esc(settings.attribution_name || "Zelnar") + " © " +
      new Date().getFullYear() + "</div>" +
      "</div>"
    );
  }

  function removePrintRoot() {
    document.querySelectorAll(".zelnar-print-root").forEach((el) => el.remove());
    document.querySelectorAll("style[data-zelnar-page-rule]").forEach((el) => el.remove());
  }

  function print(payload) {
    if (!payload || !payload.method) {
      console.log("ZelnarReceipt.print: refusing to print without a payment method");
      return;
    }
    removePrintRoot();
    const rule = document.createElement("style");
    rule.setAttribute("data-zelnar-page-rule", "receipt");
    document.head.appendChild(rule);
    const root = document.createElement("div");
    root.className = "zelnar-print-root zr-print-root";
    root.innerHTML = html(payload);
    document.body.appendChild(root);

    requestAnimationFrame(() => {
      if (!root.isConnected) return; // replaced by a later print before it got this far
      // Measure at the width printing uses, so the slip does not reflow narrower on paper
      // and spill onto a second sheet; a roll has no automatic length in a page rule.
      const slip = root.querySelector(".zr-slip");
      let heightMm = FALLBACK_PAGE_MM;
      if (slip) {
        slip.style.width = SLIP_WIDTH_MM + "mm";
        slip.style.padding = "4mm";
        slip.style.boxSizing = "border-box";
        heightMm = Math.ceil((slip.getBoundingClientRect().height / 96) * 25.4) + 10;
      }
      rule.textContent = "@page { size: 80mm " + heightMm + "mm; margin: 4mm; }";
      requestAnimationFrame(() => {
        if (!root.isConnected) return;
        const cleanUp = () => {
          window.removeEventListener("afterprint", cleanUp);
          setTimeout(() => {
            root.remove();
            rule.remove();
          }, 100);
        };
        window.addEventListener("afterprint", cleanUp);
        window.print();
      });
    });
  }

  window.ZelnarReceipt = { configure, html, print };
})();
