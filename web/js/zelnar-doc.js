/*
 * ZelnarDoc: the one renderer of every printable A4/A5 document (goods-received notes,
 * invoices and proformas, stock and stock-take sheets, transfer notes, statements, reports).
 * A page describes a document as a plain object; this turns it into markup in the house
 * style and prints it through the browser's print dialog, so documents cannot drift apart.
 * Values arrive already formatted by the page; the renderer formats nothing, escapes all.
 */
(function () {
  "use strict";

  const CONTENT_WIDTH_MM = 178; // 210 mm less two 16 mm gutters
  const CELL_SPACING_MM = 10;
  const MIN_NUM_SHARE = 9;
  const MAX_NUM_SHARE = 30;
  const MAX_NUM_TOTAL = 60;
  const PRIMARY_WEIGHT = 1.5;
  const A5_ZOOM = 0.7048; // 148 / 210: the A4 layout scaled as one
  const FONT_STACK =
    '"Google Sans Flex Variable", system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';
  const PAGE_RULES = {
    A4: "@page { size: A4 portrait; margin: 22mm 0 12mm 0; }",
    A5: "@page { size: A5 portrait; margin: 4mm 0 8.5mm 0; }",
  };

  let letterhead = null;
  let measureContext = null;

  function esc(value) {
    return window.Zelnar.escapeHtml(value);
  }

  function orDash(value) {
    return value == null || value === "" ? "—" : value;
  }

  function configure(head) {
    letterhead = head || null;
  }

  function textWidthPx(text, font) {
    if (!measureContext) measureContext = document.createElement("canvas").getContext("2d");
    measureContext.font = font;
    return measureContext.measureText(String(text)).width;
  }

  function cellText(value) {
    if (value && typeof value === "object") return value.text == null ? "" : value.text;
    return value == null ? "" : value;
  }

  // A numeric column is as wide as its widest value or the longest word of its letter-spaced
  // header (a header wraps between words), within 9-30 % of the content width, so a money
  // column grows while a quantity column stays narrow.
  function numericShare(column, rows) {
    const words = String(column.label || "").toUpperCase().split(/\s+/);
    let widest = 0;
    for (const word of words) {
      const px = textWidthPx(word, "800 10.67px " + FONT_STACK) + 0.1 * 10.67 * word.length;
      if (px > widest) widest = px;
    }
    for (const row of rows) {
      const px = textWidthPx(cellText(row[column.key]), "400 12px " + FONT_STACK) * 1.3;
      if (px > widest) widest = px;
    }
    const neededMm = (widest / 96) * 25.4 + CELL_SPACING_MM;
    const share = (neededMm / CONTENT_WIDTH_MM) * 100;
    return Math.min(MAX_NUM_SHARE, Math.max(MIN_NUM_SHARE, share));
  }

  // Percent widths computed once per document and applied to the header and every row. Many
  // numeric columns share at most MAX_NUM_TOTAL of the width between them, in proportion, so
  // the text columns, the item's name first, are never squeezed to a letter a line.
  function columnWidths(columns, rows) {
    const measured = columns.map((c) => (c.num ? numericShare(c, rows) : null));
    const numericTotal = measured.reduce((sum, w) => sum + (w || 0), 0);
    const hasText = columns.some((c) => !c.num);
    const scale = hasText && numericTotal > MAX_NUM_TOTAL ? MAX_NUM_TOTAL / numericTotal : 1;
    const widths = measured.map((w) => (w === null ? null : w * scale));
    const rest = 100 - widths.reduce((sum, w) => sum + (w || 0), 0);
    const others = columns.filter((c) => !c.num);
    const hasPrimary = others.some((c) => c.primary);
    const unit = hasPrimary ? rest / (others.length - 1 + PRIMARY_WEIGHT) : rest / (others.length || 1);
    return columns.map((c, i) => {
      if (c.num) return widths[i];
      return c.primary && hasPrimary ? unit * PRIMARY_WEIGHT : unit;
    });
  }

  function widthStyle(percent) {
    return ' style="width:' + percent.toFixed(3) + '%"';
  }

  function renderMasthead(doc, head) {
    const name = head && head.name ? head.name : "";
    const brand = head && head.logo_url
      ? '<img class="zd-logo" src="' + esc(head.logo_url) + '" alt="' + esc(name) + '">'
      : '<div class="zd-wordmark">' + esc((name || "Pharmacy").toUpperCase()) + "</div>";
    let titles = '<div class="zd-title">' + esc(doc.title || "Document") + "</div>";
    if (doc.subtitle) titles += '<div class="zd-subtitle">' + esc(doc.subtitle) + "</div>";
    if (doc.stamp) {
      titles +=
        '<div class="zd-stamp' + (doc.stampMuted ? " zd-stamp-muted" : "") + '">' + esc(doc.stamp) + "</div>";
    }
    return (
      '<header class="zd-masthead"><div class="zd-brand">' + brand +
      '</div><div class="zd-titles">' + titles + "</div></header>"
    );
  }

  function renderReference(reference) {
    if (!Array.isArray(reference) || !reference.length) return "";
    const lines = reference
      .map((pair) => '<div class="zd-ref-line"><b>' + esc(pair[0]) + "</b>: " + esc(orDash(pair[1])) + "</div>")
      .join("");
    return '<div class="zd-reference">' + lines + "</div>";
  }

  function renderParty(party, side) {
    if (!party) return '<div class="zd-party zd-party-' + side + ' zd-party-empty"></div>';
    // Odd rows are tinted by their place among the rows, marked here as the totals' rows are:
    // a selector would count the band above them too.
    const rows = (party.rows || [])
      .map(
        (pair, i) =>
          '<div class="zd-party-row' + (i % 2 === 0 ? " zd-tint" : "") + '"><span class="zd-party-label">' + esc(pair[0]) +
          ':</span><span class="zd-party-value">' + esc(orDash(pair[1])) + "</span></div>"
      )
      .join("");
    return (
      '<div class="zd-party zd-party-' + side + '"><div class="zd-band">' + esc(party.label || "") +
      "</div>" + rows + "</div>"
    );
  }

  function renderParties(doc) {
    if (!doc.from && !doc.to) return "";
    return '<div class="zd-parties">' + renderParty(doc.from, "from") + renderParty(doc.to, "to") + "</div>";
  }

  function renderCell(column, value, width) {
    const classes = ["zd-cell"];
    if (column.num) classes.push("zd-num");
    if (column.primary) classes.push("zd-primary");
    let inner;
    if (value && typeof value === "object") {
      if (value.flag) classes.push("zd-flag");
      inner = '<span class="zd-cell-text">' + esc(orDash(value.text)) + "</span>";
      if (value.sub) inner += '<span class="zd-cell-sub">' + esc(value.sub) + "</span>";
    } else {
      inner = '<span class="zd-cell-text">' + esc(orDash(value)) + "</span>";
    }
    return '<div class="' + classes.join(" ") + '"' + widthStyle(width) + ">" + inner + "</div>";
  }

  // Stacked block rows rather than a table element or a grid: those print blank once a
  // document runs over several physical pages, block rows paginate reliably.
  function renderTable(doc) {
    const columns = Array.isArray(doc.columns) ? doc.columns : [];
    if (!columns.length) return "";
    const rows = Array.isArray(doc.rows) ? doc.rows : [];
    const widths = columnWidths(columns, rows);
    const head = columns
      .map(
        (c, i) =>
          '<div class="zd-cell zd-head-cell' + (c.num ? " zd-num" : "") + '"' + widthStyle(widths[i]) + ">" +
          esc(c.label || "") + "</div>"
      )
      .join("");
    const body = rows
      .map(
        (row, r) =>
          '<div class="zd-row' + (r % 2 === 1 ? " zd-zebra" : "") + '">' +
          columns.map((c, i) => renderCell(c, row[c.key], widths[i])).join("") + "</div>"
      )
      .join("");
    return '<div class="zd-table"><div class="zd-row zd-head">' + head + "</div>" + body + "</div>";
  }

  function renderLower(doc, head) {
    const notes = doc.notes && Array.isArray(doc.notes.lines) && doc.notes.lines.length ? doc.notes : null;
    const methods = Array.isArray(doc.paymentMethods)
      ? doc.paymentMethods
      : head && Array.isArray(head.paymentMethods) ? head.paymentMethods : [];
    const hasTotals = (Array.isArray(doc.totals) && doc.totals.length) || Array.isArray(doc.grandTotal);
    if (!notes && !methods.length && !hasTotals) return "";
    let left = "";
    if (notes) {
      left +=
        '<div class="zd-box zd-notes"><div class="zd-box-title">' + esc(notes.label || "Notes") + "</div>" +
        notes.lines.map((line) => '<div class="zd-note-line">' + esc(line) + "</div>").join("") + "</div>";
    }
    if (methods.length) {
      left +=
        '<div class="zd-box zd-payments"><div class="zd-box-title">Payment methods accepted</div>' +
        methods
          .map((m) => '<div class="zd-pay-line"><b>' + esc(m.label) + "</b>: " + esc(orDash(m.value)) + "</div>")
          .join("") + "</div>";
    }
    if (!left) left = '<div class="zd-box zd-box-empty"></div>';
    let right = "";
    if (hasTotals) {
      const rows = (doc.totals || [])
        .map(
          (pair, i) =>
            '<div class="zd-total-row' + (i % 2 === 0 ? " zd-tint" : "") + '"><span>' + esc(pair[0]) +
            "</span><span>" + esc(orDash(pair[1])) + "</span></div>"
        )
        .join("");
      const grand = Array.isArray(doc.grandTotal)
        ? '<div class="zd-grand"><span>' + esc(doc.grandTotal[0]) + "</span><span>" +
          esc(orDash(doc.grandTotal[1])) + "</span></div>"
        : "";
      right =
        '<div class="zd-totals"><div class="zd-band">' + esc(doc.totalsLabel || "Summary") + "</div>" +
        rows + grand + "</div>";
    }
    return '<div class="zd-lower"><div class="zd-lower-left">' + left + "</div>" + right + "</div>";
  }

  function renderClose(doc) {
    if (!doc.thanks && !doc.terms && !doc.signature) return "";
    let left = "";
    if (doc.thanks) left += '<div class="zd-thanks">' + esc(doc.thanks) + "</div>";
    if (doc.terms) {
      left += '<div class="zd-terms"><div class="zd-terms-title">Terms &amp; conditions</div><div>' +
        esc(doc.terms) + "</div></div>";
    }
    const sig = doc.signature
      ? '<div class="zd-signature"><div class="zd-sig-line"></div><div class="zd-sig-name">' +
        esc(doc.signature.name || "") + '</div><div class="zd-sig-role">' + esc(doc.signature.role || "") +
        "</div></div>"
      : "";
    return '<div class="zd-close"><div class="zd-close-left">' + left + "</div>" + sig + "</div>";
  }

  function attributionName() {
    const settings = window.ZELNAR_DEPLOYMENT || {};
    return settings.attribution_name || "Zelnar";
  }

  function renderFooter() {
    return (
      '<footer class="zd-footer">Powered by ' + esc(attributionName()) + " © " +
      new Date().getFullYear() + "</footer>"
    );
  }

  function paperSizeOf(doc) {
    const head = doc.pharmacy || letterhead;
    const size = doc.paperSize || (head && head.paperSize) || "A4";
    return size === "A5" ? "A5" : "A4";
  }

  function html(doc) {
    doc = doc || {};
    const head = doc.pharmacy || letterhead || {};
    return (
      '<div class="zd-sheet">' +
      '<div class="zd-corner"></div><div class="zd-mark"></div>' +
      renderMasthead(doc, head) +
      renderReference(doc.reference) +
      renderParties(doc) +
      renderTable(doc) +
      renderLower(doc, head) +
      renderClose(doc) +
      renderFooter() +
      "</div>"
    );
  }

  function removePrintRoot() {
    document.querySelectorAll(".zelnar-print-root").forEach((el) => el.remove());
    document.querySelectorAll("style[data-zelnar-page-rule]").forEach((el) => el.remove());
  }

  function print(doc) {
    doc = doc || {};
    removePrintRoot();
    const size = paperSizeOf(doc);
    // The page rule lives only for this print: a page may print an A4 document and an 80 mm
    // receipt, and a stylesheet-wide rule would put the second on the wrong paper.
    const rule = document.createElement("style");
    rule.setAttribute("data-zelnar-page-rule", "doc");
    rule.textContent = PAGE_RULES[size];
    document.head.appendChild(rule);

    const root = document.createElement("div");
    root.className = "zelnar-print-root zd-print-root";
    const viewport = document.createElement("div");
    viewport.className = "zd-viewport" + (size === "A5" ? " zd-a5" : "");
    if (size === "A5") viewport.style.zoom = String(A5_ZOOM);
    viewport.innerHTML = html(doc);
    root.appendChild(viewport);
    document.body.appendChild(root);

    const cleanUp = () => {
      window.removeEventListener("afterprint", cleanUp);
      setTimeout(() => {
        root.remove();
        rule.remove();
      }, 100);
    };
    window.addEventListener("afterprint", cleanUp);
    // Two frames let images and fonts settle before the dialog freezes the page.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (root.isConnected) window.print(); // not when a later print replaced it
      })
    );
  }

  window.ZelnarDoc = { configure, html, print };
})();
