/* The stock list's view: loads the summary through the API client, draws the figures, tabs,
 * the list or grid, and wires search, the printed stock report and the CSV export. The
 * slide-over (inventory-detail.js) and the Edit Information form (inventory-edit.js) take the
 * page object this builds. InventoryPage.start() runs it.
 */
window.InventoryPage = (function () {
  "use strict";

  const M = window.InventoryModel;
  const esc = (value) => Zelnar.escapeHtml(value);
  const $ = (id) => document.getElementById(id);
  const money = (n) => Zelnar.fmtMoney(n);

  // Rows drawn per step: the first screenful at once, the rest as the list scrolls near them.
  const CHUNK = 50;
  const TINTS = ["#e8f5e9", "#e3f2fd", "#fff3e0", "#f3e5f5", "#e0f7fa", "#fce4ec", "#f1f8e9", "#ede7f6", "#fffde7"];

  const state = {
    pharmacyId: null,
    rows: [],
    byId: new Map(),
    loaded: false,
    filter: "all",
    term: "",
    view: "list",
    tmdaIcon: null,
    shown: [],
    drawnUpTo: 0,
    observer: null,
  };

  // ---- the regulator's mark ----------------------------------------------------------------

  // The platform's mark when it has one (its image replaced by the seal glyph should it fail
  // to load), else the filled seal glyph, at the given height.
  function tmdaMarkHtml(px) {
    if (state.tmdaIcon) {
      return '<img class="tmda-mark" src="' + esc(state.tmdaIcon) + '" alt="Verified by TMDA" title="Verified by TMDA" ' +
        'height="' + px + '" style="height:' + px + 'px" data-px="' + px + '">';
    }
    return sealHtml(px);
  }

  function sealHtml(px) {
    return '<i class="ph-fill ph-seal-check tmda-seal" role="img" aria-label="Verified by TMDA" title="Verified by TMDA" ' +
      'style="font-size:' + px + 'px"></i>';
  }

  function replaceBrokenMarks(root) {
    root.addEventListener("error", (event) => {
      const img = event.target;
      if (!(img instanceof HTMLImageElement) || !img.classList.contains("tmda-mark")) return;
      img.insertAdjacentHTML("afterend", sealHtml(Number(img.dataset.px) || 14));
      img.remove();
    }, true);
  }

  // ---- figures -------------------------------------------------------------------------------

  function drawFigures() {
    const h = M.headline(state.rows, new Date());
    $("fig-stocked").textContent = M.fmtCount(h.stocked);
    $("fig-low").textContent = M.fmtCount(h.low);
    $("fig-expiring").textContent = M.fmtCount(h.expiring);
    $("fig-value").textContent = money(h.value);
    const chip = $("inv-chip");
    chip.textContent = h.chip;
    chip.className = "inv-chip " + (h.out > 0 ? "bad" : "good");
  }

  // ---- the list --------------------------------------------------------------------------

  function statusPill(status) {
    return '<span class="inv-status ' + status.key + '">' + esc(status.label) + "</span>";
  }

  // Each row's markup is made once per load and kept on the row; a redraw only joins strings.
  function tableRowHtml(row) {
    if (row.tableHtml) return row.tableHtml;
    const now = new Date();
    const status = M.statusOf(row, now);
    const expiring = M.isExpiring(row.expiry, now);
    row.tableHtml =
      '<tr data-id="' + esc(row.id) + '" tabindex="0">' +
      '<td class="inv-med"><span class="inv-med-name">' + esc(row.name) + "</span>" +
      '<span class="inv-med-sub">' + esc(row.subtitle) + (row.isTmdaVerified ? " " + tmdaMarkHtml(13) : "") + "</span></td>" +
      '<td class="inv-col-hide">' + esc(row.category) + "</td>" +
      '<td class="num">' + M.fmtCount(row.qty) + "</td>" +
      '<td class="num">' + row.batches + "</td>" +
      '<td class="' + (expiring ? "inv-expiring" : "") + '">' + esc(M.formatDate(row.expiry)) +
      (expiring && row.expiry ? ' <i class="ph ph-warning" aria-hidden="true"></i>' : "") + "</td>" +
      '<td class="num">' + esc(money(row.price)) + "</td>" +
      '<td class="num">' + (row.wholesalePrice === null ? "\u2014" : esc(money(row.wholesalePrice))) + "</td>" +
      "<td>" + statusPill(status) + "</td></tr>";
    return row.tableHtml;
  }

  function cardHtml(row) {
    if (row.cardHtml) return row.cardHtml;
    const now = new Date();
    const status = M.statusOf(row, now);
    const tint = TINTS[(row.name.charCodeAt(0) || 0) % 9];
    const picture = row.image
      ? '<img class="inv-card-img" src="' + esc(row.image) + '" alt="" loading="lazy">'
      : '<div class="inv-card-img placeholder" style="background:' + tint + '"><i class="ph ph-pill" aria-hidden="true"></i></div>';
    row.cardHtml =
      '<article class="inv-card" data-id="' + esc(row.id) + '" tabindex="0">' +
      '<div class="inv-card-pic">' + picture +
      (row.category ? '<span class="inv-card-cat">' + esc(row.category) + "</span>" : "") +
      (row.isControlled ? '<span class="inv-card-ctrl" title="Controlled medicine"><i class="ph-fill ph-warning" aria-hidden="true"></i>' +
        '<span class="sr-only">Controlled medicine</span></span>' : "") + "</div>" +
      '<div class="inv-card-body"><h3 class="inv-card-name">' + esc(row.name) + "</h3>" +
      '<p class="inv-card-brand">' + esc(row.brand) + (row.isTmdaVerified ? " " + tmdaMarkHtml(14) : "") + "</p>" +
      '<p class="inv-card-exp' + (M.isExpiring(row.expiry, now) ? " inv-expiring" : "") + '">Exp: ' + esc(M.formatDate(row.expiry)) + "</p>" +
      '<dl class="inv-card-figs"><div><dt>Qty</dt><dd>' + M.fmtCount(row.qty) + "</dd></div>" +
      "<div><dt>Retail</dt><dd>" + esc(money(row.price)) + "</dd></div>" +
      "<div><dt>Wholesale</dt><dd>" + (row.wholesalePrice === null ? "\u2014" : esc(money(row.wholesalePrice))) + "</dd></div></dl>" +
      '<span class="inv-status caps ' + status.key + '">' + esc(status.label.toUpperCase()) + "</span></div></article>";
    return row.cardHtml;
  }

  const TABLE_HEAD = '<table class="inv-table"><thead><tr><th scope="col">Medicine</th><th scope="col" class="inv-col-hide">Category</th>' +
    '<th scope="col" class="num">Quantity</th><th scope="col" class="num">Batches</th><th scope="col">Earliest Expiry</th>' +
    '<th scope="col" class="num">Retail Price</th><th scope="col" class="num">Wholesale Price</th><th scope="col">Status</th></tr></thead>' +
    '<tbody id="inv-rows">';

  function chunkHtml(from, to) {
    const draw = state.view === "grid" ? cardHtml : tableRowHtml;
    let html = "";
    for (let i = from; i < to; i++) html += draw(state.shown[i]);
    return html;
  }

  function stateHtml(title, line, iconName, kind) {
    return '<div class="state inv-state' + (kind ? " " + kind : "") + '"><i class="ph ' + iconName + '" aria-hidden="true"></i>' +
      "<strong>" + esc(title) + "</strong>" + (line ? "<span>" + esc(line) + "</span>" : "") + "</div>";
  }

  // One write of the list's markup per redraw; later chunks are appended as they come near.
  function drawList() {
    performance.mark("inventory-list-draw-start");
    stopChunks();
    state.shown = M.filterRows(state.rows, state.filter, state.term, new Date());
    const box = $("inv-list");
    box.classList.toggle("grid", state.view === "grid");
    $("inv-count").textContent = state.shown.length === state.rows.length
      ? M.fmtCount(state.rows.length) + " medicines"
      : M.fmtCount(state.shown.length) + " of " + M.fmtCount(state.rows.length) + " medicines";
    if (!state.shown.length) {
      const empty = M.emptyView(state.term);
      box.innerHTML = stateHtml(empty.title, empty.line, state.term ? "ph-magnifying-glass" : "ph-package");
    } else {
      state.drawnUpTo = Math.min(CHUNK, state.shown.length);
      const first = chunkHtml(0, state.drawnUpTo);
      const more = state.drawnUpTo < state.shown.length ? '<div class="inv-more" id="inv-more"></div>' : "";
      box.innerHTML = state.view === "grid"
        ? '<div class="inv-grid" id="inv-rows">' + first + "</div>" + more
        : TABLE_HEAD + first + "</tbody></table>" + more;
      if (more) watchChunks();
    }
    performance.mark("inventory-list-drawn");
  }

  function stopChunks() {
    if (state.observer) state.observer.disconnect();
    state.observer = null;
  }

  function watchChunks() {
    const sentinel = $("inv-more");
    if (!("IntersectionObserver" in window)) {
      $("inv-rows").insertAdjacentHTML("beforeend", chunkHtml(state.drawnUpTo, state.shown.length));
      sentinel.remove();
      return;
    }
    state.observer = new IntersectionObserver((entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      const to = Math.min(state.drawnUpTo + CHUNK, state.shown.length);
      $("inv-rows").insertAdjacentHTML("beforeend", chunkHtml(state.drawnUpTo, to));
      state.drawnUpTo = to;
      if (to >= state.shown.length) {
        stopChunks();
        sentinel.remove();
        return;
      }
      // Watched afresh, the marker reports at once whether it is still near the view: a
      // chunk too short to push it away then brings the next one instead of stopping there.
      state.observer.unobserve(sentinel);
      state.observer.observe(sentinel);
    }, { rootMargin: "600px 0px" });
    state.observer.observe(sentinel);
  }

  function showLoadError() {
    stopChunks();
    $("inv-count").textContent = "";
    $("inv-list").innerHTML = '<div class="state inv-state error" role="alert"><i class="ph ph-warning-circle" aria-hidden="true"></i>' +
      "<strong>Could not load inventory. Please refresh.</strong></div>";
  }

  // ---- loading ---------------------------------------------------------------------------

  async function readSummary() {
    const answer = await Zelnar.get("/pharmacies/" + state.pharmacyId + "/inventory/summary");
    const items = Array.isArray(answer) ? answer : (answer && Array.isArray(answer.items) ? answer.items : []);
    state.rows = items.filter((item) => item && item.medicine_id != null).map(M.summaryRow);
    state.byId = new Map(state.rows.map((row) => [String(row.id), row]));
    state.loaded = true;
  }

  async function readAssets() {
    try {
      const assets = await Zelnar.get("/storefront/platform-assets");
      state.tmdaIcon = (assets && assets.tmda_icon_url) || null;
    } catch (err) {
      state.tmdaIcon = null;
    }
  }

  // Reads the summary again and redraws; answers whether it worked.
  async function reload() {
    try {
      await readSummary();
      drawFigures();
      drawList();
      return true;
    } catch (err) {
      console.warn("Could not load inventory:", err && err.message);
      showLoadError();
      return false;
    }
  }

  // ---- tabs, views, search -----------------------------------------------------------------

  function wireTabs() {
    const tabs = Array.from(document.querySelectorAll("#inv-tabs [data-filter]"));
    ZelnarUI.arrowGroup($("inv-tabs"), "[data-filter]");
    ZelnarUI.setGroupStop(tabs, tabs[0]);
    for (const tab of tabs) {
      tab.addEventListener("click", () => {
        state.filter = tab.dataset.filter;
        ZelnarUI.markChosen(tabs, (b) => b === tab, "aria-selected");
        if (state.loaded) drawList();
      });
    }
    const views = Array.from(document.querySelectorAll("[data-view]"));
    for (const button of views) {
      button.addEventListener("click", () => {
        state.view = button.dataset.view;
        ZelnarUI.markChosen(views, (b) => b === button, "aria-pressed");
        if (state.loaded) drawList();
      });
    }
  }

  function wireSearch() {
    const box = $("topbar-search");
    if (!box) return;
    box.addEventListener("input", () => {
      const term = box.value.trim();
      if (term === state.term) return;
      state.term = term;
      if (state.loaded) drawList();
    });
  }

  function wireOpen() {
    const list = $("inv-list");
    const open = (target) => {
      const node = target.closest("[data-id]");
      const row = node && state.byId.get(node.dataset.id);
      if (row) window.InventoryDetail.open(row, page);
    };
    list.addEventListener("click", (event) => open(event.target));
    list.addEventListener("keydown", (event) => {
      if ((event.key === "Enter" || event.key === " ") && event.target.matches("[data-id]")) {
        event.preventDefault();
        open(event.target);
      }
    });
  }

  // ---- report and CSV --------------------------------------------------------------------

  async function currentPharmacy() {
    try {
      const mine = await ZelnarFrame.pharmacies();
      return (Array.isArray(mine) ? mine : []).find((p) => String(p.id) === String(state.pharmacyId)) || null;
    } catch (err) {
      return null;
    }
  }

  async function printReport() {
    const pharmacy = await currentPharmacy();
    const address = pharmacy ? [pharmacy.address, pharmacy.city, pharmacy.region].filter(Boolean).join(", ") : "";
    if (pharmacy) {
      ZelnarDoc.configure({
        name: pharmacy.name || "",
        address: address,
        phone: pharmacy.phone || "",
        email: pharmacy.email || "",
        logo_url: pharmacy.document_logo_url || null,
        paperSize: pharmacy.document_paper_size || "A4",
      });
    }
    const user = Zelnar.getUser() || {};
    const rows = M.filterRows(state.rows, state.filter, state.term, new Date());
    ZelnarDoc.print(M.reportDoc(rows, {
      filter: state.filter,
      term: state.term,
      now: new Date(),
      money: money,
      pharmacyName: pharmacy && pharmacy.name,
      address: address,
      preparedBy: user.full_name || "",
    }));
  }

  function exportCsv() {
    const blob = new Blob([M.csvText(state.rows, new Date())], { type: "text/csv;charset=utf-8;" });
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = "zelnar-inventory.csv";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // ---- start -----------------------------------------------------------------------------

  // What the slide-over and the form need from the list.
  const page = {
    get pharmacyId() { return state.pharmacyId; },
    rowById: (id) => state.byId.get(String(id)) || null,
    tmdaMarkHtml: tmdaMarkHtml,
    readAssets: readAssets,
    reload: reload,
  };

  async function start() {
    wireTabs();
    wireSearch();
    wireOpen();
    replaceBrokenMarks(document.body);
    $("inv-print").addEventListener("click", () => { if (state.loaded) printReport(); });
    $("inv-csv").addEventListener("click", () => { if (state.loaded) exportCsv(); });
    let booted;
    try {
      booted = await ZelnarFrame.boot();
    } catch (err) {
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      showLoadError();
      ZelnarUI.markReady();
      return;
    }
    state.pharmacyId = booted.pharmacyId;
    // The first draw waits for the platform's mark too, so verified rows never show the glyph
    // where the platform has its own icon.
    const [summary] = await Promise.allSettled([readSummary(), readAssets()]);
    if (summary.status === "fulfilled") {
      drawFigures();
      drawList();
    } else {
      console.warn("Could not load inventory:", summary.reason && summary.reason.message);
      showLoadError();
    }
    ZelnarUI.markReady();
  }

  return { start: start, page: page };
})();
