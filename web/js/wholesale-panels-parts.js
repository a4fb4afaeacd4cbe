/* The pieces the invoice and proforma forms share: the customer picker, the line-items editor
 * and the one item search pop-up of the page (stocked catalogue at once, the shared catalogue
 * after a typing pause). The panels of the desk and the stand-alone pages build their forms
 * from these; the arithmetic is the forms' model (wholesale-panels-model.js).
 * Needs api.js (Zelnar), ui.js (ZelnarUI) and search-timer.js (ZelnarSearchTimer). */
window.ZelnarWholesalePanelParts = (function () {
  "use strict";

  const M = window.ZelnarWholesalePanelsModel;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const icon = UI.icon;
  const SEARCH_PAUSE_MS = 300;
  const SHARED_LIMIT = 8;
  const POPUP_ROOM_PX = 420;
  const AVATAR_COLOURS = ["#1f4842", "#2a5a52", "#8b5cf6", "#1d5fd6", "#c88a2c", "#1f9254", "#f73540", "#0f766e"];

  function button(className, label, iconName) {
    const b = el("button", className);
    b.type = "button";
    if (iconName) b.appendChild(icon(iconName));
    if (label) b.appendChild(document.createTextNode(label));
    return b;
  }

  function money(value) { return window.Zelnar.fmtMoney(value); }

  // ---- avatar ------------------------------------------------------------------------------

  function avatarColour(id) {
    const data = window.ZelnarWholesale;
    if (data && typeof data.avatarColour === "function") return data.avatarColour(id);
    let h = 0;
    for (const ch of String(id == null ? "" : id)) h = (ch.codePointAt(0) + h * 31) | 0;
    return AVATAR_COLOURS[Math.abs(h) % AVATAR_COLOURS.length];
  }

  function avatar(customer) {
    const box = el("span", "wsp-avatar");
    if (customer.photo) {
      const img = el("img");
      img.src = customer.photo;
      img.alt = "";
      box.appendChild(img);
    } else {
      box.textContent = window.Zelnar.initials(customer.name);
      box.style.background = avatarColour(customer.id);
    }
    box.setAttribute("aria-hidden", "true");
    return box;
  }

  // ---- customer picker ---------------------------------------------------------------------

  // config: { placeholder, customers() -> list, onChange(customer or null), addNew: {label,
  // onChoose()} (the stand-alone pages' last entry) }
  function customerPicker(config) {
    const wrap = el("div", "wsp-picker");
    const searchBox = el("div", "wsp-picker-search");
    const input = el("input", "input");
    input.type = "search";
    input.autocomplete = "off";
    input.placeholder = config.placeholder || "Search customers by name or location\u2026";
    input.setAttribute("aria-label", "Customer");
    const list = el("div", "wsp-picker-list");
    list.setAttribute("role", "listbox");
    list.hidden = true;
    searchBox.append(icon("ph-magnifying-glass"), input, list);
    const chip = el("div", "wsp-chip");
    chip.hidden = true;
    wrap.append(searchBox, chip);
    let chosen = null;

    function row(customer) {
      const item = button("wsp-picker-item");
      item.setAttribute("role", "option");
      const words = el("span", "wsp-picker-words");
      words.append(el("strong", "", customer.name),
        el("span", "muted", customer.location + " \u00b7 Net " + customer.terms));
      item.append(avatar(customer), words);
      item.addEventListener("mousedown", (e) => e.preventDefault());
      item.addEventListener("click", () => choose(customer, true));
      return item;
    }

    function drawList() {
      const found = M.matchCustomers(config.customers(), input.value);
      list.replaceChildren();
      for (const customer of found) list.appendChild(row(customer));
      if (!found.length) {
        list.appendChild(el("p", "wsp-empty", "No customers match \u201c" + input.value.trim() + "\u201d"));
      }
      if (config.addNew) {
        const add = button("wsp-picker-item wsp-picker-add", config.addNew.label, "ph-plus-circle");
        add.addEventListener("mousedown", (e) => e.preventDefault());
        add.addEventListener("click", config.addNew.onChoose);
        list.appendChild(add);
      }
      list.hidden = false;
    }

    function drawChip() {
      chip.replaceChildren();
      chip.hidden = !chosen;
      searchBox.hidden = !!chosen;
      if (!chosen) return;
      const words = el("span", "wsp-picker-words");
      words.append(el("strong", "", chosen.name),
        el("span", "muted", chosen.contact + " \u00b7 Net " + chosen.terms + " terms"));
      const clear = button("icon-btn wsp-chip-clear", "", "ph-x");
      clear.setAttribute("aria-label", "Clear customer");
      clear.addEventListener("click", () => { choose(null, true); input.focus(); });
      chip.append(avatar(chosen), words, clear);
    }

    function choose(customer, byUser) {
      chosen = customer || null;
      input.value = "";
      list.hidden = true;
      wrap.classList.remove("invalid");
      drawChip();
      if (byUser && config.onChange) config.onChange(chosen);
    }

    input.addEventListener("focus", drawList);
    input.addEventListener("input", drawList);
    input.addEventListener("blur", () => { list.hidden = true; });
    input.addEventListener("keydown", (e) => { if (e.key === "Escape") list.hidden = true; });

    return {
      el: wrap,
      input: input,
      customer: () => chosen,
      set: (customer) => choose(customer, false),
      markInvalid: () => wrap.classList.add("invalid"),
      // The customers arrived while the list was open: show them.
      refresh: () => { if (!list.hidden) drawList(); },
    };
  }

  // ---- item search pop-up ------------------------------------------------------------------

  // One pop-up for the whole page, moved under whichever line asked for it.
  const search = {
    box: null, input: null, results: null, timer: null, onPick: null, anchor: null,
    catalogue: () => [],
  };

  function entryRow(entry) {
    const item = button("wsp-result");
    item.setAttribute("role", "option");
    const pic = el("span", "wsp-result-pic");
    if (entry.image) {
      const img = el("img");
      img.src = entry.image;
      img.alt = "";
      pic.appendChild(img);
    } else {
      pic.appendChild(icon("ph-pill"));
    }
    const words = el("span", "wsp-result-words");
    const title = el("strong", "", entry.label);
    words.appendChild(title);
    const sub = [entry.strength, [entry.genericName, entry.company].filter(Boolean).join(" \u00b7 ")]
      .filter(Boolean).join(" \u00b7 ");
    if (sub) words.appendChild(el("span", "muted", sub));
    item.append(pic, words);
    if (entry.stocked) {
      const side = el("span", "wsp-result-side");
      if (entry.price !== null) side.appendChild(el("strong", "", money(entry.price)));
      const pack = M.packText(entry);
      if (pack) side.appendChild(el("span", "muted", pack));
      side.appendChild(el("span", entry.stock > 0 ? "wsp-stock" : "wsp-stock out", M.stockText(entry.stock)));
      item.appendChild(side);
    }
    item.addEventListener("mousedown", (e) => e.preventDefault());
    item.addEventListener("click", () => pick(entry));
    return item;
  }

  function group(title, extra, entries) {
    const section = el("div", "wsp-result-group");
    const head = el("h4", "", title);
    if (extra) head.appendChild(el("span", "muted", " " + extra));
    section.appendChild(head);
    for (const entry of entries) section.appendChild(entryRow(entry));
    return section;
  }

  function drawResults(stocked, shared, searching) {
    const nodes = [];
    if (stocked.length) nodes.push(group("In your inventory", "", stocked));
    if (shared.length) nodes.push(group("Zelnar catalog", "\u2014 new to you", shared));
    if (searching) nodes.push(el("p", "wsp-empty", "Searching\u2026"));
    if (!nodes.length) nodes.push(el("p", "wsp-empty", "No matching item"));
    search.results.replaceChildren(...nodes);
  }

  function runSearch() {
    const text = search.input.value.trim();
    const stocked = M.searchCatalogue(search.catalogue(), text);
    if (!text) {
      search.timer.cancel();
      drawResults(stocked, [], false);
      return;
    }
    drawResults(stocked, [], true);
    search.timer.schedule(async (isLatest) => {
      let medicines = [];
      try {
        medicines = await window.Zelnar.get("/medicines", { q: text, limit: SHARED_LIMIT });
      } catch (err) {
        console.warn("Catalogue search failed:", err && err.message);
      }
      if (!isLatest()) return;
      const fresh = M.newToYou(Array.isArray(medicines) ? medicines : [], search.catalogue())
        .map((m) => Object.assign(M.medicineEntry(m, window.Zelnar.medicineLabel(m)), { stocked: false }));
      drawResults(stocked, fresh, false);
    });
  }

  function buildSearch() {
    const box = el("div", "wsp-search");
    box.hidden = true;
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-label", "Select item");
    const field = el("div", "wsp-search-field");
    const input = el("input", "input");
    input.type = "search";
    input.autocomplete = "off";
    input.placeholder = "Search your inventory and the Zelnar catalog\u2026";
    input.setAttribute("aria-label", "Search items");
    field.append(icon("ph-magnifying-glass"), input);
    const results = el("div", "wsp-search-results");
    results.setAttribute("role", "listbox");
    box.append(field, results);
    document.body.appendChild(box);
    input.addEventListener("input", runSearch);
    input.addEventListener("keydown", (e) => { if (e.key === "Escape") { e.stopPropagation(); closeSearch(); } });
    document.addEventListener("mousedown", (e) => {
      if (!box.hidden && !box.contains(e.target) && e.target !== search.anchor &&
          !(search.anchor && search.anchor.contains(e.target))) closeSearch();
    });
    Object.assign(search, { box: box, input: input, results: results,
      timer: window.ZelnarSearchTimer.create(SEARCH_PAUSE_MS) });
  }

  function openSearch(anchor, onPick, catalogue) {
    if (!search.box) buildSearch();
    search.anchor = anchor;
    search.onPick = onPick;
    search.catalogue = catalogue;
    search.input.value = "";
    search.box.hidden = false;
    runSearch();
    UI.placeFloating(search.box, anchor, POPUP_ROOM_PX);
    search.input.focus();
  }

  function closeSearch() {
    if (!search.box || search.box.hidden) return;
    search.box.hidden = true;
    search.timer.cancel();
    if (search.anchor && search.anchor.isConnected) search.anchor.focus({ preventScroll: true });
  }

  function pick(entry) {
    const onPick = search.onPick;
    search.box.hidden = true;
    search.timer.cancel();
    if (onPick) onPick(entry);
  }

  // ---- line items --------------------------------------------------------------------------

  // config: { container, typed (the stand-alone pages: a name field, no search),
  // catalogue() -> entries, onChange() }
  function lineEditor(config) {
    let lines = [M.blankLine()];

    function changed() { if (config.onChange) config.onChange(); }

    function itemCell(line, index, priceInput) {
      if (config.typed) {
        const name = el("input", "input wsp-line-name");
        name.placeholder = "Item name";
        name.autocomplete = "off";
        name.value = line.name;
        name.setAttribute("aria-label", "Item " + (index + 1));
        name.addEventListener("input", () => { line.name = name.value; refreshTotals(); changed(); });
        return name;
      }
      const choose = button("wsp-line-item" + (line.name ? " chosen" : ""));
      choose.setAttribute("aria-label", line.name ? "Change item: " + line.name : "Select item");
      const pic = el("span", "wsp-line-pic");
      if (line.image) {
        const img = el("img");
        img.src = line.image;
        img.alt = "";
        pic.appendChild(img);
      } else {
        pic.appendChild(icon(line.name ? "ph-pill" : "ph-magnifying-glass"));
      }
      const words = el("span", "wsp-line-words");
      if (line.name) {
        words.append(el("strong", "", window.Zelnar.brandOnly(line.name)),
          el("span", "muted", window.Zelnar.genericOnly(line.name)));
      } else {
        words.appendChild(el("span", "muted", "Select item"));
      }
      choose.append(pic, words);
      if (line.stocked !== null && line.name) {
        choose.appendChild(el("span", line.stocked ? "wsp-badge in" : "wsp-badge new", line.stocked ? "In stock" : "New"));
      }
      choose.addEventListener("click", () => openSearch(choose, (entry) => {
        line.name = entry.label;
        line.medicineId = entry.id;
        line.image = entry.image;
        line.stocked = !!entry.stocked;
        if (entry.stocked && entry.price !== null) line.price = entry.price;
        draw();
        changed();
        const row = config.container.children[index];
        const focusTarget = entry.stocked && entry.price !== null ? ".wsp-line-qty" : ".wsp-line-price";
        if (row) row.querySelector(focusTarget).focus();
      }, config.catalogue));
      return choose;
    }

    function numberInput(className, value, label, min) {
      const input = el("input", "input " + className);
      input.type = "number";
      input.min = min;
      input.step = "any";
      input.inputMode = "decimal";
      input.value = value === "" || value == null ? "" : String(value);
      input.setAttribute("aria-label", label);
      return input;
    }

    function lineRow(line, index) {
      const row = el("div", "wsp-line");
      const qty = numberInput("wsp-line-qty", line.quantity, "Quantity, line " + (index + 1), "1");
      const price = numberInput("wsp-line-price", line.price, "Price, line " + (index + 1), "0");
      const total = el("span", "wsp-line-total");
      const remove = button("icon-btn wsp-line-remove", "", "ph-trash");
      remove.setAttribute("aria-label", "Remove line " + (index + 1));
      qty.addEventListener("input", () => { line.quantity = qty.value; refreshTotals(); changed(); });
      price.addEventListener("input", () => { line.price = price.value; refreshTotals(); changed(); });
      remove.addEventListener("click", () => {
        lines.splice(index, 1);
        if (!lines.length) lines.push(M.blankLine());
        draw();
        changed();
      });
      row.append(itemCell(line, index), qty, price, total, remove);
      return row;
    }

    function refreshTotals() {
      lines.forEach((line, i) => {
        const row = config.container.children[i];
        const amount = Number(line.quantity) * Number(line.price);
        if (row) row.querySelector(".wsp-line-total").textContent = money(Number.isFinite(amount) ? amount : 0);
      });
    }

    function draw() {
      config.container.replaceChildren(...lines.map(lineRow));
      refreshTotals();
    }

    draw();
    return {
      lines: () => lines,
      set(next) {
        lines = next && next.length ? next.map((l) => Object.assign(M.blankLine(), l)) : [M.blankLine()];
        draw();
      },
      add() {
        lines.push(M.blankLine());
        draw();
        const rows = config.container.children;
        const last = rows[rows.length - 1];
        if (last) last.querySelector(config.typed ? ".wsp-line-name" : ".wsp-line-item").focus();
        changed();
      },
    };
  }

  // ---- checklist ring ----------------------------------------------------------------------

  // Fills a checklist and its ring; answers whether every item holds.
  function drawChecklist(listNode, ringNode, items) {
    listNode.replaceChildren(...items.map((item) => {
      const li = el("li", item.done ? "done" : "", item.label);
      return li;
    }));
    const done = items.filter((item) => item.done).length;
    ringNode.style.setProperty("--progress", String(done / items.length));
    ringNode.querySelector("span").textContent = done + "/" + items.length;
    return done === items.length;
  }

  return {
    button: button,
    avatar: avatar,
    customerPicker: customerPicker,
    lineEditor: lineEditor,
    closeSearch: closeSearch,
    drawChecklist: drawChecklist,
  };
})();
