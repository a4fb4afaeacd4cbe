/* The counter's products: the catalogue and its categories, the lookup as the cashier types
 * (offline in the desktop shell: the local sale stock), the quantity dialog and the throw of a
 * chosen batch into the cart. The cart itself is the page's (PosPage hands in addItem).
 */
window.PosCatalogue = (function () {
  "use strict";

  const M = window.PosModel;
  const { el, icon, toast } = window.ZelnarUI;
  const money = (n) => Zelnar.fmtMoney(n);
  const $ = (id) => document.getElementById(id);
  const SEARCH_MS = 300;
  const CURL_MS = 240;
  const THROW_MS = 520;
  const UNROLL_PAUSE_MS = 30;
  const WATCHDOG_SLACK_MS = 400;
  const NO_STOCK = "Could not find available stock for this item.";
  const PRODUCT_ITEMS = ".pos-row:not(:disabled), .pos-card:not(:disabled)";

  // The page's shared state and the ways back into it, set by init.
  let page = null;
  let state = null;
  const pharmacyPath = (rest) => page.pharmacyPath(rest);

  function productThumb(p, large) {
    const box = el("span", "pos-thumb" + (large ? " pos-thumb-lg" : ""));
    const glyph = () => box.replaceChildren(icon("ph-pill"));
    if (p.image && !p.local) {
      const img = el("img");
      img.alt = "";
      img.loading = "lazy";
      img.src = p.image;
      img.addEventListener("error", glyph);
      box.appendChild(img);
    } else {
      glyph();
    }
    return box;
  }

  function stockNode(p) {
    const label = M.stockLabel(p);
    const low = M.isSellable(p) && Number(p.quantity) <= 15;
    return el("span", "pos-stock" + (low ? " low" : "") + (M.isSellable(p) ? "" : " none"), label);
  }

  function priceText(p) {
    return p.price === null || p.price === undefined ? "—" : money(p.price);
  }

  function listRow(p) {
    const row = el("button", "pos-row");
    row.type = "button";
    row.appendChild(productThumb(p));
    const text = el("span", "pos-row-text");
    text.appendChild(el("strong", "pos-row-name", M.withStrength(p.name, p.strength)));
    const sub = [p.generic_name, p.dosage_form].filter(Boolean).join(" · ");
    text.appendChild(el("span", "pos-row-sub", sub));
    row.appendChild(text);
    const right = el("span", "pos-row-right");
    right.appendChild(el("strong", "pos-price", priceText(p)));
    right.appendChild(stockNode(p));
    row.appendChild(right);
    return row;
  }

  function localRow(p) {
    const row = el("button", "pos-row pos-row-local");
    row.type = "button";
    const text = el("span", "pos-row-text");
    text.appendChild(el("strong", "pos-row-name", p.name));
    text.appendChild(el("span", "pos-row-sub", [p.generic_name, p.strength].filter(Boolean).join(" · ")));
    row.appendChild(text);
    const right = el("span", "pos-row-right");
    right.appendChild(el("strong", "pos-price", priceText(p)));
    right.appendChild(el("span", "pos-stock" + (Number(p.quantity) > 0 ? "" : " none"),
      Number(p.quantity) > 0 ? p.quantity + " in stock" : "Out of stock"));
    if (p.expiry_date) right.appendChild(el("span", "pos-expiry", "Exp " + Zelnar.fmtDate(p.expiry_date)));
    row.appendChild(right);
    return row;
  }

  function gridCard(p) {
    const card = el("button", "pos-card");
    card.type = "button";
    card.appendChild(productThumb(p, true));
    card.appendChild(el("strong", "pos-card-name", M.withStrength(p.name, p.strength)));
    card.appendChild(el("span", "pos-row-sub", p.generic_name));
    card.appendChild(el("span", "pos-row-sub", p.dosage_form));
    const foot = el("span", "pos-card-foot");
    foot.appendChild(el("strong", "pos-price", priceText(p)));
    foot.appendChild(stockNode(p));
    card.appendChild(foot);
    return card;
  }

  function renderProducts() {
    const area = $("product-area");
    area.replaceChildren();
    area.dataset.source = state.productsLocal ? "local" : "live";
    if (!state.products.length) {
      const empty = el("div", "state pos-empty");
      empty.appendChild(icon(state.productsLocal ? "ph-cloud-slash" : "ph-package"));
      empty.appendChild(el("p", "", state.emptyMessage));
      area.appendChild(empty);
      return;
    }
    const grid = state.viewMode === "grid" && !state.productsLocal;
    const box = el("div", grid ? "pos-grid" : "pos-list");
    for (const p of state.products) {
      const node = state.productsLocal ? localRow(p) : grid ? gridCard(p) : listRow(p);
      node.dataset.inventoryId = p.inventory_id || "";
      node.dataset.medicineId = p.medicine_id || "";
      if (M.isSellable(p)) node.addEventListener("click", () => chooseProduct(p));
      else { node.classList.add("unsellable"); node.disabled = true; }
      box.appendChild(node);
    }
    area.appendChild(box);
    ZelnarUI.setGroupStop(Array.from(box.querySelectorAll(PRODUCT_ITEMS)));
  }

  function firstProduct() {
    return $("product-area").querySelector(PRODUCT_ITEMS);
  }

  // From the search box: ArrowDown steps into the results, Enter chooses the first one, each
  // once the search for what was typed has answered.
  async function onSearchKey(event) {
    if (event.key !== "ArrowDown" && event.key !== "Enter") return;
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    event.preventDefault();
    await productSearch.settle();
    const first = firstProduct();
    if (!first) return;
    if (event.key === "ArrowDown") first.focus();
    else first.click();
  }

  function showProducts(list, emptyMessage, local) {
    state.products = list;
    state.emptyMessage = emptyMessage;
    state.productsLocal = !!local;
    renderProducts();
  }

  function showCatalogue() {
    const cards = state.summary.map(M.catalogueCard)
      .filter((c) => state.category === "all" || c.category === state.category);
    showProducts(cards, state.summary.length ? "No products in this category yet." : "Loading your inventory…", false);
  }

  function renderCategories() {
    const rail = $("categories");
    rail.replaceChildren();
    for (const [key, label] of M.categoriesOf(state.summary)) {
      const pill = el("button", "pos-cat" + (key === state.category ? " active" : ""), label);
      pill.type = "button";
      pill.setAttribute("role", "tab");
      pill.setAttribute("aria-selected", key === state.category ? "true" : "false");
      pill.dataset.category = key;
      pill.tabIndex = key === state.category ? 0 : -1;
      pill.addEventListener("click", () => {
        state.category = key;
        $("product-search").value = "";
        renderCategories();
        showCatalogue();
        rail.querySelector(".pos-cat.active").focus();
      });
      rail.appendChild(pill);
    }
  }

  async function loadCatalogue() {
    const db = ZelnarUI.desktopDb();
    try {
      const rows = await Zelnar.get(pharmacyPath("/inventory/summary"));
      state.summary = Array.isArray(rows) ? rows : [];
      if (db) db.refreshPosInventory(state.pharmacyId);
    } catch (err) {
      console.warn("Could not load the catalogue:", err && err.message);
      if (db) {
        const local = M.unexpired(await db.listPosInventory(state.pharmacyId), today());
        if (local.length) {
          showProducts(local.map(M.localProduct), "No saved products yet — connect to the internet at least once.", true);
          renderCategories();
          return;
        }
      }
      state.summary = [];
    }
    renderCategories();
    if (!$("product-search").value.trim()) showCatalogue();
  }

  const productSearch = ZelnarSearchTimer.create(SEARCH_MS);
  function onSearchInput() {
    productSearch.schedule(runSearch);
  }

  function today() {
    return M.dateText(new Date());
  }

  // The counter's lookup. In the desktop shell only a live answer counts: a stored copy of
  // an earlier search knows nothing of the sales made since, so without the backend the
  // search goes to the local sale stock, which every sale made here has lowered. Null
  // means no live answer.
  async function lookupLive(term) {
    const db = ZelnarUI.desktopDb();
    try {
      const rows = await Zelnar.get(pharmacyPath("/pos/lookup/search"), { q: term }, { liveOnly: !!db });
      return Array.isArray(rows) ? rows : [];
    } catch (err) {
      if (!db) throw err;
      return null;
    }
  }

  async function searchLocal(term) {
    return M.unexpired(await ZelnarUI.desktopDb().searchPosInventory(state.pharmacyId, term), today());
  }

  async function runSearch(isLatest) {
    const term = $("product-search").value.trim();
    if (!term) { showCatalogue(); return; }
    try {
      const rows = await lookupLive(term);
      if (!isLatest()) return;
      if (rows) {
        showProducts(rows.map(M.searchProduct), "No medicines match “" + term + "”", false);
        return;
      }
      const local = await searchLocal(term);
      if (!isLatest()) return;
      showProducts(local.map(M.localProduct),
        "No saved matches for “" + term + "” — connect to the internet to search everything.", true);
    } catch (err) {
      if (!isLatest()) return;
      showProducts([], "Search failed. Please try again.", false);
    }
  }

  // A catalogue card sells from the batch the lookup (offline: the local sale stock) chooses
  // for that very medicine.
  async function chooseProduct(p) {
    if (p.inventory_id) { openQuantity(p); return; }
    let product = null;
    try {
      const rows = await lookupLive(p.name);
      if (rows) {
        const hit = M.rowOfMedicine(rows, p.medicine_id);
        product = hit && hit.inventory_id ? M.searchProduct(hit) : null;
      } else {
        const row = M.rowOfMedicine(await searchLocal(p.name), p.medicine_id);
        product = row ? M.localProduct(row) : null;
      }
    } catch (err) {
      product = null;
    }
    if (product && M.isSellable(product)) openQuantity(product);
    else toast(NO_STOCK, "error");
  }

  // ---- quantity dialog and the add animation ----------------------------------------------

  function dialogQty() {
    const p = state.dialogProduct;
    const n = Math.floor(Number($("qty-input").value));
    return Math.min(Math.max(1, isFinite(n) ? n : 1), Number(p.quantity));
  }

  function updateQtyTotal() {
    const p = state.dialogProduct;
    const n = Math.floor(Number($("qty-input").value));
    $("qty-total").textContent = money(p.price * Math.max(1, isFinite(n) ? n : 1));
  }

  // Only a sellable batch opens the dialog: a card can resolve to a batch that has sold
  // out or lost its price since the list was drawn.
  function openQuantity(p) {
    if (!M.isSellable(p)) {
      toast(NO_STOCK, "error");
      return;
    }
    state.dialogProduct = p;
    $("qty-image").replaceWith(Object.assign(productThumb(p, true), { id: "qty-image" }));
    $("qty-name").textContent = M.withStrength(p.name, p.strength);
    $("qty-desc").textContent = p.description || "";
    $("qty-desc").hidden = !p.description;
    $("qty-price").textContent = money(p.price);
    $("qty-stock").textContent = p.quantity + " in stock";
    $("qty-input").max = String(p.quantity);
    $("qty-input").value = "1";
    updateQtyTotal();
    ZelnarUI.openModal("qty-modal");
    $("qty-input").focus();
    $("qty-input").select();
  }

  function stepQty(delta) {
    const next = Math.min(Math.max(1, dialogQty() + delta), Number(state.dialogProduct.quantity));
    $("qty-input").value = String(next);
    updateQtyTotal();
  }

  function addFromDialog() {
    const p = state.dialogProduct;
    if (!p) return;
    const item = { inventory_id: p.inventory_id, medicine_id: p.medicine_id, name: p.name,
      strength: p.strength, price: p.price, quantity: dialogQty(), stock: Number(p.quantity) };
    state.dialogProduct = null;
    playAddAnimation(() => page.addItem(item));
  }

  // The cart is written exactly once: when the throw lands, or by the watchdog if the
  // animation stalls. Nothing about the sale waits on the animation.
  function playAddAnimation(commit) {
    const dialog = document.querySelector("#qty-modal .dialog");
    const target = $("cart-lines");
    let done = false;
    let layer = null;
    const finish = () => {
      if (done) return;
      done = true;
      if (layer) layer.remove();
      ZelnarUI.closeModal("qty-modal");
      commit();
    };
    const from = dialog.getBoundingClientRect();
    const to = target.getBoundingClientRect();
    const reduced = window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    if (reduced || !from.width || !to.width || typeof dialog.animate !== "function") {
      finish();
      return;
    }
    layer = el("div", "pos-fly-layer");
    const ghost = dialog.cloneNode(true);
    ghost.removeAttribute("role");
    ghost.classList.add("pos-fly");
    Object.assign(ghost.style, { left: from.left + "px", top: from.top + "px", width: from.width + "px", height: from.height + "px" });
    layer.appendChild(ghost);
    document.body.appendChild(layer);
    $("qty-modal").hidden = true;
    const watchdog = setTimeout(finish, CURL_MS + THROW_MS + WATCHDOG_SLACK_MS);
    const dx = to.left + to.width / 2 - (from.left + from.width / 2);
    const dy = to.top + 40 - (from.top + from.height / 2);
    const curl = ghost.animate([
      { transform: "none", borderRadius: "18px" },
      { transform: "scale(0.55) rotate(-6deg)", borderRadius: "40px" },
    ], { duration: CURL_MS, easing: "ease-in", fill: "forwards" });
    curl.onfinish = () => {
      const fly = ghost.animate([
        { transform: "scale(0.55) rotate(-6deg)", opacity: 1 },
        { transform: "translate(" + dx + "px," + dy + "px) scale(0.12) rotate(8deg)", opacity: 0.3 },
      ], { duration: THROW_MS, easing: "cubic-bezier(.5,-0.3,.7,1)", fill: "forwards" });
      fly.onfinish = () => {
        clearTimeout(watchdog);
        setTimeout(finish, UNROLL_PAUSE_MS);
      };
    };
  }

  function setViewMode(mode) {
    state.viewMode = mode;
    ZelnarUI.markChosen(document.querySelectorAll(".pos-view-btn"), (b) => b.dataset.view === mode, "aria-pressed");
    renderProducts();
  }

  // owner: { state, pharmacyPath(rest), addItem(item) }, addItem putting a chosen quantity of a
  // batch in the cart.
  function init(owner) {
    page = owner;
    state = owner.state;
    $("product-search").addEventListener("input", onSearchInput);
    $("product-search").addEventListener("keydown", onSearchKey);
    ZelnarUI.arrowGroup($("product-area"), PRODUCT_ITEMS, () => $("product-search").focus());
    ZelnarUI.arrowGroup($("categories"), ".pos-cat");
    for (const b of document.querySelectorAll(".pos-view-btn")) {
      b.addEventListener("click", () => setViewMode(b.dataset.view));
    }
    $("qty-minus").addEventListener("click", () => stepQty(-1));
    $("qty-plus").addEventListener("click", () => stepQty(1));
    $("qty-input").addEventListener("input", updateQtyTotal);
    $("qty-add").addEventListener("click", addFromDialog);
    renderProducts();
  }

  return {
    init: init,
    load: loadCatalogue,
    showProducts: showProducts,
    addFromDialog: addFromDialog,
    NO_STOCK: NO_STOCK,
  };
})();
