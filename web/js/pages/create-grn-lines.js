/* The receiving form's lines: one row per item received with its item picker (the pharmacy's own
 * items at once, the catalogue after a pause in typing), batch, quantities, cost, expiry,
 * subtotal and the pricing panel folded under it. Each row edits its own draft line object in
 * place, so the form's snapshot is simply the list of those objects; every change is reported
 * through `onChange` for the totals and the autosave.
 */
window.CreateGrnLines = (function () {
  "use strict";

  const M = window.CreateGrnModel;
  const { el, icon } = window.ZelnarUI;
  const CATALOGUE_PAUSE_MS = 300;
  const CATALOGUE_LIMIT = 8;
  const FLASH_MS = 2400;
  const PICKER_ROOM_BELOW_PX = 260;
  const STORAGE_OPTIONS = [
    { value: "In-store", label: "In-store (counter)" },
    { value: "Godown", label: "Godown (bulk store)" },
  ];

  let container = null;
  let hooks = {};
  let rows = [];          // { line, node, ... } in form order
  let uid = 0;

  // ---- the item picker's floating list (one for the page) ----------------------------------

  const picker = {
    box: null, row: null, items: [], active: -1, catalogue: null, searching: false, timer: null,
  };

  function pickerBox() {
    if (picker.box) return picker.box;
    const box = el("div", "grn-picker");
    box.id = "grn-picker";
    box.hidden = true;
    box.setAttribute("role", "listbox");
    box.setAttribute("aria-label", "Items");
    box.addEventListener("mousedown", (event) => {
      if (!event.target.closest("a")) event.preventDefault();
    });
    box.addEventListener("click", (event) => {
      const option = event.target.closest("[data-pick]");
      if (option && picker.row) choose(picker.row, picker.items[Number(option.dataset.pick)]);
    });
    document.body.appendChild(box);
    document.addEventListener("mousedown", (event) => {
      if (!picker.row || box.contains(event.target) || picker.row.itemInput === event.target) return;
      closePicker();
    }, true);
    window.addEventListener("resize", closePicker);
    window.addEventListener("scroll", (event) => {
      if (picker.row && !box.contains(event.target)) placePicker();
    }, true);
    picker.timer = window.ZelnarSearchTimer.create(CATALOGUE_PAUSE_MS);
    picker.box = box;
    return box;
  }

  function placePicker() {
    const input = picker.row.itemInput;
    picker.box.style.width = Math.max(input.getBoundingClientRect().width, 380) + "px";
    const where = ZelnarUI.placeFloating(picker.box, input, PICKER_ROOM_BELOW_PX);
    picker.box.style.maxHeight = Math.max(160, Math.min(420, where.room)) + "px";
  }

  function itemOption(item, index) {
    const option = el("div", "grn-pick");
    option.id = "grn-pick-" + index;
    option.dataset.pick = String(index);
    option.setAttribute("role", "option");
    const thumb = el("span", "grn-pick-thumb");
    if (item.image) {
      const img = el("img");
      img.src = item.image;
      img.alt = "";
      img.loading = "lazy";
      thumb.appendChild(img);
    } else {
      thumb.appendChild(icon("ph-pill"));
    }
    const body = el("span", "grn-pick-body");
    body.appendChild(labelWithStrength(item.label, item.strength, "grn-pick-name"));
    const sub = [item.generic, item.company].filter(Boolean).join(" \u00b7 ");
    if (sub) body.appendChild(el("span", "grn-pick-sub", sub));
    option.append(thumb, body);
    if (item.existing) {
      option.appendChild(el("span", "grn-pick-stock" + (item.stock > 0 ? "" : " out"), M.stockText(item.stock)));
    }
    return option;
  }

  // The label as text with its strength set off; never markup from the backend.
  function labelWithStrength(label, strength, cls) {
    const node = el("span", cls);
    const at = strength ? label.indexOf(strength) : -1;
    if (at < 0) {
      node.textContent = label;
      return node;
    }
    node.append(document.createTextNode(label.slice(0, at)), el("span", "med-strength", strength),
      document.createTextNode(label.slice(at + strength.length)));
    return node;
  }

  function drawPicker() {
    const box = pickerBox();
    const row = picker.row;
    const term = row.itemInput.value;
    const own = M.ownMatches(hooks.ownItems(), term);
    const extra = picker.catalogue ? M.catalogueExtras(picker.catalogue, hooks.ownItems(), Zelnar.medicineLabel) : [];
    picker.items = own.concat(extra);
    box.replaceChildren();
    if (own.length) {
      box.appendChild(el("div", "grn-pick-group", "In your inventory"));
      own.forEach((item, i) => box.appendChild(itemOption(item, i)));
    }
    if (picker.searching) box.appendChild(el("div", "grn-pick-note", "Searching\u2026"));
    if (extra.length) {
      const head = el("div", "grn-pick-group", "Zelnar catalog ");
      head.appendChild(el("span", "grn-pick-new", "\u2014 new to you"));
      box.appendChild(head);
      extra.forEach((item, i) => box.appendChild(itemOption(item, own.length + i)));
    }
    if (!picker.items.length && !picker.searching) {
      const none = el("div", "grn-pick-none");
      none.appendChild(el("span", "", "No matching item."));
      const link = el("a", "", "Create it as a new item \u2192");
      link.href = "item-request.html";
      link.target = "_blank";
      link.rel = "noopener";
      none.appendChild(link);
      box.appendChild(none);
    }
    setPickerActive(picker.items.length ? 0 : -1);
    box.hidden = false;
    row.itemInput.setAttribute("aria-expanded", "true");
    placePicker();
  }

  function setPickerActive(index) {
    picker.active = index;
    const options = picker.box.querySelectorAll(".grn-pick");
    options.forEach((o, i) => {
      o.classList.toggle("active", i === index);
      o.setAttribute("aria-selected", i === index ? "true" : "false");
    });
    if (options[index]) {
      picker.row.itemInput.setAttribute("aria-activedescendant", options[index].id);
      options[index].scrollIntoView({ block: "nearest" });
    } else {
      picker.row.itemInput.removeAttribute("aria-activedescendant");
    }
  }

  function openPicker(row) {
    pickerBox();
    if (picker.row !== row) {
      picker.timer.cancel();
      picker.catalogue = null;
      picker.searching = false;
    }
    picker.row = row;
    drawPicker();
  }

  function closePicker() {
    if (!picker.row) return;
    picker.timer.cancel();
    picker.row.itemInput.setAttribute("aria-expanded", "false");
    picker.row.itemInput.removeAttribute("aria-activedescendant");
    picker.row = null;
    picker.searching = false;
    picker.box.hidden = true;
  }

  // Own matches show at once; the catalogue is asked once typing pauses, with the term as typed.
  function searchFor(row) {
    const term = row.itemInput.value;
    picker.catalogue = null;
    picker.searching = term.trim() !== "";
    openPicker(row);
    if (!picker.searching) { picker.timer.cancel(); return; }
    picker.timer.schedule(async (isLatest) => {
      let found = [];
      try {
        found = await Zelnar.get("/medicines", { q: term, limit: CATALOGUE_LIMIT });
      } catch (err) {
        console.warn("Catalogue search failed:", err && err.message);
      }
      if (!isLatest() || picker.row !== row) return;
      picker.catalogue = Array.isArray(found) ? found : [];
      picker.searching = false;
      drawPicker();
    });
  }

  function choose(row, item) {
    if (!item) return;
    Object.assign(row.line, {
      medicineId: item.medicineId, inventoryId: item.inventoryId || "", itemLabel: item.label,
      strength: item.strength || "", image: item.image || "", existing: !!item.existing,
    });
    closePicker();
    paintItem(row);
    row.itemInput.focus();
    hooks.onChange("pick");
    if (!row.line.batch.trim()) fillNextBatch(row, item.medicineId);
  }

  // The suggested batch number goes in only while the field is still empty: typing meanwhile wins.
  async function fillNextBatch(row, medicineId) {
    let answer = null;
    try {
      answer = await Zelnar.get(hooks.pharmacyPath("/inventory/next-batch-number"), { medicine_id: medicineId });
    } catch (err) {
      console.warn("Next batch number failed:", err && err.message);
      return;
    }
    const suggested = answer && answer.batch_number;
    if (!suggested || row.line.medicineId !== medicineId || row.batch.value.trim() !== "" || !rows.includes(row)) return;
    row.batch.value = String(suggested);
    row.line.batch = row.batch.value;
    hooks.onChange("batch");
  }

  function paintItem(row) {
    const line = row.line;
    row.itemInput.value = line.itemLabel;
    row.itemInput.title = line.itemLabel;
    row.thumb.replaceChildren(line.image ? Object.assign(el("img"), { src: line.image, alt: "" }) : icon("ph-pill"));
    row.badge.hidden = !line.medicineId;
    row.badge.textContent = line.existing ? "In stock" : "New";
    row.badge.className = "grn-item-badge " + (line.existing ? "stocked" : "new");
  }

  function onItemKey(row, event) {
    const open = picker.row === row && !picker.box.hidden;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (!open) { openPicker(row); return; }
      const step = event.key === "ArrowDown" ? 1 : -1;
      if (picker.items.length) setPickerActive(Math.max(0, Math.min(picker.items.length - 1, picker.active + step)));
    } else if (event.key === "Enter" && open) {
      event.preventDefault();
      choose(row, picker.items[picker.active]);
    } else if (event.key === "Escape" && open) {
      event.preventDefault();
      event.stopPropagation();
      closePicker();
    } else if (event.key === "Tab" && open) {
      closePicker();
    }
  }

  // ---- one row --------------------------------------------------------------------------------

  function textInput(label, value, placeholder) {
    const input = el("input", "input");
    input.autocomplete = "off";
    input.setAttribute("aria-label", label);
    input.value = value;
    if (placeholder) input.placeholder = placeholder;
    return input;
  }

  function numberInput(label, value, placeholder) {
    const input = textInput(label, value, placeholder);
    input.type = "number";
    input.min = "0";
    input.step = "any";
    input.inputMode = "decimal";
    return input;
  }

  function cell(cls, label, child) {
    const c = el("div", "grn-cell " + cls);
    c.dataset.label = label;
    c.appendChild(child);
    return c;
  }

  function field(label, child, hint) {
    const f = el("div", "field");
    f.appendChild(el("span", "field-label", label));
    f.appendChild(child);
    if (hint) f.appendChild(hint);
    return f;
  }

  function buildPricing(row, n) {
    const p = row.line.pricing;
    const panel = el("div", "grn-pricing");
    panel.id = "grn-pricing-" + row.id;
    panel.setAttribute("role", "region");
    panel.setAttribute("aria-label", "Pricing for line " + n);
    const bind = (input, key) => {
      input.value = p[key];
      input.addEventListener("input", () => { p[key] = input.value; paintPricing(row); });
      return input;
    };
    const dropdown = (key, options, label) => {
      const dd = window.ZelnarDropdown.create({
        options: options, value: p[key], label: label,
        onChange: (value) => { p[key] = value; paintPricing(row); hooks.onChange("pick"); },
      });
      row.dropdowns[key] = dd;
      return dd.el;
    };
    const hint = (key) => {
      const h = el("span", "grn-hint");
      h.hidden = true;
      row.hints[key] = h;
      return h;
    };
    const group = (title, note, fields) => {
      const g = el("fieldset", "grn-price-group");
      const legend = el("legend", "", title);
      if (note) legend.appendChild(el("span", "grn-optional", note));
      g.appendChild(legend);
      for (const f of fields) g.appendChild(f);
      return g;
    };
    panel.append(
      group("Storage", "", [field("Where did it go?", dropdown("location", STORAGE_OPTIONS, "Storage"))]),
      group("Retail", "", [
        field("Pack type", dropdown("packType", Zelnar.packTypeOptions("Select"), "Retail pack type")),
        field("Units per pack", bind(numberInput("Retail units per pack", ""), "packSize")),
        field("Selling price / pack (TZS)", bind(numberInput("Retail selling price per pack", ""), "sellingPrice"), hint("retail")),
        field("Discount (%)", bind(numberInput("Retail discount percent", ""), "discount")),
      ]),
      group("Online (Norvik app)", " -- optional, defaults to Retail above", [
        field("Pack type", dropdown("onlinePackType", Zelnar.packTypeOptions("Same as retail"), "Online pack type")),
        field("Units per pack", bind(numberInput("Online units per pack", ""), "onlinePackSize")),
        field("Selling price / pack (TZS)", bind(numberInput("Online selling price per pack", ""), "onlineSellingPrice"), hint("online")),
        field("Min order qty (packs)", bind(numberInput("Online minimum order in packs", ""), "onlineMinQty")),
        field("Discount (%)", bind(numberInput("Online discount percent", ""), "onlineDiscount")),
      ]),
      group("Wholesale", "", [
        field("WS pack type", dropdown("wsPackType", Zelnar.packTypeOptions("Select"), "Wholesale pack type")),
        field("Units per pack", bind(numberInput("Wholesale units per pack", ""), "wsPackSize")),
        field("WS selling price / pack (TZS)", bind(numberInput("Wholesale selling price per pack", ""), "wsSellingPrice"), hint("ws")),
        field("WS discount (%)", bind(numberInput("Wholesale discount percent", ""), "wsDiscount")),
      ]),
    );
    return panel;
  }

  function paintHint(node, perUnit) {
    node.hidden = perUnit === null;
    if (perUnit !== null) node.textContent = "= " + Zelnar.fmtMoney(perUnit) + " per unit";
  }

  function paintPricing(row) {
    const p = row.line.pricing;
    paintHint(row.hints.retail, M.perUnit(p.sellingPrice, p.packSize));
    paintHint(row.hints.online, M.perUnit(p.onlineSellingPrice, p.onlinePackSize, p.packSize));
    paintHint(row.hints.ws, M.perUnit(p.wsSellingPrice, p.wsPackSize));
    row.dot.hidden = !M.hasPricing(p);
    row.pricingPanel.hidden = !p.pricingOpen;
    row.pricingBtn.setAttribute("aria-expanded", p.pricingOpen ? "true" : "false");
    row.pricingBtn.classList.toggle("open", p.pricingOpen);
  }

  function paintSubtotal(row) {
    row.subtotal.textContent = Zelnar.fmtMoney(M.subtotal(row.line));
    row.node.classList.toggle("short", M.isShort(row.line));
  }

  function buildRow(line) {
    const row = { id: ++uid, line: line, dropdowns: {}, hints: {} };
    const node = el("div", "grn-line");
    node.dataset.line = String(row.id);

    const item = el("div", "grn-item");
    row.thumb = el("span", "grn-item-thumb");
    row.itemInput = textInput("Item", "", "Search item…");
    row.itemInput.classList.add("grn-item-input");
    row.itemInput.setAttribute("role", "combobox");
    row.itemInput.setAttribute("aria-autocomplete", "list");
    row.itemInput.setAttribute("aria-expanded", "false");
    row.itemInput.setAttribute("aria-controls", "grn-picker");
    row.badge = el("span", "grn-item-badge");
    item.append(row.thumb, row.itemInput, row.badge);

    row.batch = textInput("Batch no.", line.batch, "Auto");
    row.ordered = numberInput("Qty ordered", line.ordered, "0");
    row.received = numberInput("Qty received", line.received, "0");
    row.cost = numberInput("Unit cost (TZS)", line.cost, "0");
    row.expiry = window.ZelnarDatePicker.create({
      value: line.expiry, label: "Expiry date", placeholder: "YYYY-MM-DD", clearable: true,
      onChange: (value) => { line.expiry = value; hooks.onChange("pick"); },
    });
    row.subtotal = el("span", "grn-subtotal");
    row.pricingBtn = el("button", "btn btn-ghost grn-pricing-btn");
    row.pricingBtn.type = "button";
    row.pricingBtn.append(icon("ph-tag"), el("span", "", "Pricing"));
    row.dot = el("span", "grn-dot");
    row.dot.setAttribute("aria-label", "Prices set");
    row.pricingBtn.appendChild(row.dot);
    const remove = el("button", "icon-btn grn-remove");
    remove.type = "button";
    remove.setAttribute("aria-label", "Remove line");
    remove.title = "Remove line";
    remove.appendChild(icon("ph-trash"));

    node.append(
      cell("c-item", "Item", item), cell("c-batch", "Batch no.", row.batch),
      cell("c-ordered", "Qty ordered", row.ordered), cell("c-received", "Qty received", row.received),
      cell("c-cost", "Unit cost (TZS)", row.cost), cell("c-expiry", "Expiry date (optional)", row.expiry.el),
      cell("c-subtotal", "Subtotal", row.subtotal), cell("c-pricing", "Pricing", row.pricingBtn),
      cell("c-remove", "", remove));
    row.pricingPanel = buildPricing(row, rows.length + 1);
    row.pricingBtn.setAttribute("aria-controls", row.pricingPanel.id);
    const wrap = el("div", "grn-line-wrap");
    wrap.append(node, row.pricingPanel);
    row.node = node;
    row.wrap = wrap;

    for (const [input, key] of [[row.batch, "batch"], [row.ordered, "ordered"], [row.received, "received"], [row.cost, "cost"]]) {
      input.addEventListener("input", () => { line[key] = input.value; paintSubtotal(row); });
    }
    row.itemInput.addEventListener("input", () => {
      // Typing over a chosen item lets go of it: the line must never name one item and show another.
      if (line.medicineId) {
        Object.assign(line, { medicineId: "", inventoryId: "", strength: "", image: "", existing: false });
      }
      line.itemLabel = "";
      row.badge.hidden = true;
      searchFor(row);
    });
    row.itemInput.addEventListener("focus", () => { if (!line.medicineId) openPicker(row); });
    row.itemInput.addEventListener("click", () => { if (picker.row !== row) openPicker(row); });
    row.itemInput.addEventListener("keydown", (event) => onItemKey(row, event));
    row.itemInput.addEventListener("blur", () => {
      if (!line.medicineId && row.itemInput.value && picker.row !== row) row.itemInput.value = "";
    });
    row.pricingBtn.addEventListener("click", () => {
      line.pricing.pricingOpen = !line.pricing.pricingOpen;
      paintPricing(row);
      hooks.onChange("pricing");
    });
    remove.addEventListener("click", () => removeRow(row));

    paintItem(row);
    paintPricing(row);
    paintSubtotal(row);
    return row;
  }

  function renumber() {
    rows.forEach((row, i) => {
      row.pricingPanel.setAttribute("aria-label", "Pricing for line " + (i + 1));
      row.node.dataset.position = String(i + 1);
    });
  }

  function addLine(data, focus) {
    const row = buildRow(M.normaliseLine(data));
    rows.push(row);
    container.appendChild(row.wrap);
    renumber();
    if (focus) row.itemInput.focus();
    return row;
  }

  function removeRow(row) {
    if (picker.row === row) closePicker();
    const at = rows.indexOf(row);
    rows.splice(at, 1);
    row.wrap.remove();
    renumber();
    const next = rows[Math.min(at, rows.length - 1)];
    if (next) next.itemInput.focus();
    else document.getElementById("add-line").focus();
    hooks.onChange("remove");
  }

  function setLines(list) {
    closePicker();
    rows = [];
    container.replaceChildren();
    for (const line of list) addLine(line, false);
  }

  // Brings a line into view, flashes it and opens its pricing panel (a refused submission).
  function showLine(index, openPricing) {
    const row = rows[index];
    if (!row) return;
    if (openPricing && !row.line.pricing.pricingOpen) {
      row.line.pricing.pricingOpen = true;
      paintPricing(row);
    }
    row.wrap.scrollIntoView({ block: "center", behavior: "smooth" });
    row.wrap.classList.remove("flash");
    void row.wrap.offsetWidth;
    row.wrap.classList.add("flash");
    setTimeout(() => row.wrap.classList.remove("flash"), FLASH_MS);
    const price = row.pricingPanel.querySelector('[aria-label="Retail selling price per pack"]');
    if (openPricing && price) price.focus({ preventScroll: true });
  }

  function init(options) {
    container = options.container;
    hooks = options;
    // Every typed change reaches the page once, here.
    container.addEventListener("input", () => hooks.onChange("input"));
  }

  return {
    init: init,
    addLine: addLine,
    setLines: setLines,
    lines: () => rows.map((r) => r.line),
    showLine: showLine,
    closePicker: closePicker,
  };
})();
