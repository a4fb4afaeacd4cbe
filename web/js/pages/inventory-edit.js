/* The Edit Information form of the stock list's slide-over: the primary batch, the retail pack
 * with its online terms, the wholesale pack and the private nickname, saved step by step in the
 * order InventoryModel.savePlan gives. Opened with InventoryEdit.open(detail), where `detail`
 * is the slide-over's medicine detail.
 */
window.InventoryEdit = (function () {
  "use strict";

  const M = window.InventoryModel;
  const el = ZelnarUI.el;
  const icon = ZelnarUI.icon;
  const money = (n) => Zelnar.fmtMoney(n);
  const STORAGE_PLACES = ["Onsite", "Godown"];

  const list = (value) => (Array.isArray(value) ? value : []);
  const path = (pharmacyId, rest) => "/pharmacies/" + encodeURIComponent(pharmacyId) + rest;
  const shown = (value) => (value === null || value === undefined ? "" : String(value));

  let form = null; // { dlg, inputs, ... } of the open form

  // ---- building blocks -----------------------------------------------------------------------

  let fieldCount = 0;

  // A labelled field: label (with an optional note), the control, an optional hint line.
  function field(label, control, opts) {
    const o = opts || {};
    const box = el("div", "field inv-field" + (o.wide ? " wide" : ""));
    const id = control.id || "inv-f-" + (++fieldCount);
    const target = control.matches("input, select, textarea") ? control : control.querySelector("input:not([type=hidden]), button");
    if (target && !target.id) target.id = id;
    const lab = el("label", "field-label", label);
    if (target) lab.htmlFor = target.id;
    if (o.note) lab.appendChild(el("span", "inv-note", " " + o.note));
    box.append(lab, control);
    if (o.hint !== undefined) {
      const hint = el("p", "inv-hint", o.hint);
      if (target) {
        hint.id = target.id + "-hint";
        target.setAttribute("aria-describedby", hint.id);
      }
      box.appendChild(hint);
      box.hintNode = hint;
    }
    return box;
  }

  function input(type, value, placeholder) {
    const node = el("input", "input");
    node.type = type;
    if (type === "number") {
      node.inputMode = "decimal";
      node.step = "any";
    }
    node.value = shown(value);
    if (placeholder) node.placeholder = placeholder;
    return node;
  }

  function select(options, value) {
    const node = el("select", "input");
    for (const o of options) {
      const opt = el("option", "", o.label);
      opt.value = o.value;
      node.appendChild(opt);
    }
    node.value = shown(value);
    return node;
  }

  // Pack types of the shared list, plus the current name when it is not one of them.
  function packTypeSelect(current, placeholder) {
    const options = Zelnar.packTypeOptions(placeholder);
    const name = shown(current).trim();
    if (name && !options.some((o) => o.value.toLowerCase() === name.toLowerCase())) options.push({ value: name, label: name });
    const match = options.find((o) => o.value.toLowerCase() === name.toLowerCase());
    return select(options, match ? match.value : "");
  }

  function switchNode(label, on) {
    const wrap = el("label", "inv-switch");
    const box = el("input", "");
    box.type = "checkbox";
    box.setAttribute("role", "switch");
    box.checked = !!on;
    wrap.append(box, el("span", "inv-switch-track"), el("span", "inv-switch-label", label));
    return { node: wrap, box: box };
  }

  function group(title, iconName) {
    const box = el("section", "inv-form-group");
    const head = el("h4", "inv-form-title");
    head.append(icon(iconName), document.createTextNode(title));
    const grid = el("div", "inv-form-grid");
    box.append(head, grid);
    return { box: box, grid: grid, head: head };
  }

  // ---- opening -------------------------------------------------------------------------------

  async function open(detail) {
    document.getElementById("inv-edit-dialog")?.remove();
    const dlg = ZelnarUI.createModal({ id: "inv-edit-dialog", className: "inv-edit", title: "Edit Information" });
    dlg.body.appendChild(el("div", "state", "Loading\u2026"));
    dlg.modal.addEventListener("modal-closed", () => {
      dlg.modal.remove();
      if (form && form.dlg === dlg) form = null;
    });
    ZelnarUI.openModal(dlg.modal);

    const pid = detail.pharmacyId;
    const medicineId = detail.row.id;
    const batches = await Zelnar.get(path(pid, "/inventory"), { medicine_id: medicineId }).catch(() => null);
    if (Array.isArray(batches) && batches.length) detail.batches = batches;
    const [nick, suppliers] = await Promise.all([
      Zelnar.get(path(pid, "/medicines/" + encodeURIComponent(medicineId) + "/nickname")).catch(() => null),
      Zelnar.get(path(pid, "/suppliers")).catch(() => null),
    ]);
    if (!dlg.modal.isConnected) return;
    form = build(dlg, detail, (nick && nick.nickname) || "", list(suppliers));
  }

  // ---- the form ------------------------------------------------------------------------------

  function build(dlg, detail, nickname, suppliers) {
    const batch = detail.batches[0];
    const retail = M.retailPackageOf(detail.packages);
    const wholesale = M.wholesalePackOf(detail.packages);
    const f = { dlg: dlg, detail: detail, batch: batch, retail: retail, wholesale: wholesale };
    const body = el("div", "inv-form");

    // Stock and batch.
    const stock = group("Stock & Batch", "ph-stack");
    const qty = input("text", (Number(batch.quantity) || 0).toLocaleString("en-US"));
    qty.readOnly = true;
    f.delta = input("text", "", "e.g. +50 or -5");
    f.delta.id = "inv-delta";
    f.delta.inputMode = "numeric";
    f.delta.setAttribute("aria-label", "Adjust by");
    const qtyPair = el("div", "inv-pair");
    qtyPair.append(qty, el("span", "inv-pair-sep", "adjust by"), f.delta);
    qty.id = "inv-qty";
    const qtyField = field("Quantity in Stock", qtyPair, { note: "(units)", hint: "", wide: true });
    f.deltaHint = qtyField.hintNode;
    f.reason = input("text", "", "e.g. Stock recount, damaged goods, new delivery");
    f.reason.id = "inv-reason";
    f.reasonField = field("Adjustment Reason", f.reason, { wide: true });
    f.reasonField.hidden = true;

    f.buyPack = input("number", "", "Per pack");
    f.buyPack.setAttribute("aria-label", "Buying price per pack");
    f.buyUnit = input("number", shown(batch.buying_price), "Per unit");
    f.buyUnit.setAttribute("aria-label", "Buying price per unit");
    const buyPair = el("div", "inv-pair");
    buyPair.append(f.buyPack, el("span", "inv-pair-sep", "per pack, or"), f.buyUnit, el("span", "inv-pair-sep", "per unit"));
    const buyField = field("Buying Price", buyPair, { hint: "", wide: true });
    f.buyHint = buyField.hintNode;

    f.discount = input("number", shown(batch.discount_percent));
    f.minThreshold = input("number", shown(batch.min_threshold));
    f.batchNumber = input("text", shown(batch.batch_number));
    f.expiry = ZelnarDatePicker.create({ value: shown(batch.expiry_date).slice(0, 10), label: "Expiry Date",
      placeholder: "Select date", clearable: true });

    const place = shown(batch.storage_location).trim();
    const places = [{ value: "", label: "\u2014 Select \u2014" }].concat(STORAGE_PLACES.map((p) => ({ value: p, label: p })));
    const known = STORAGE_PLACES.find((p) => p.toLowerCase() === place.toLowerCase());
    if (place && !known) places.push({ value: place, label: place });
    f.storage = select(places, known || place);

    const supplierName = shown(batch.supplier_name).trim();
    const active = suppliers.filter((s) => s && s.is_active !== false && s.name).map((s) => String(s.name));
    const supplierOptions = [{ value: "", label: "\u2014 Select supplier \u2014" }].concat(active.map((n) => ({ value: n, label: n })));
    if (supplierName && !active.includes(supplierName)) {
      supplierOptions.push({ value: supplierName, label: supplierName + " (not in your saved suppliers)" });
    }
    f.supplier = select(supplierOptions, supplierName);

    stock.grid.append(qtyField, f.reasonField, buyField,
      field("Batch Discount %", f.discount, { note: "(clearance)" }),
      field("Min Threshold", f.minThreshold),
      field("Batch Number", f.batchNumber),
      field("Expiry Date", f.expiry.el),
      field("Storage Location", f.storage),
      field("Supplier", f.supplier));

    // Counter pack.
    const counter = group("Retail Pack", "ph-storefront");
    f.packName = packTypeSelect(retail && retail.pack_name, "Select");
    f.packSize = input("number", retail ? shown(retail.pack_size) : "");
    f.price = input("number", retail ? shown(retail.retail_price) : "");
    const priceField = field("Selling Price / Pack (TZS)", f.price, { note: "(counter)", hint: "" });
    f.priceHint = priceField.hintNode;
    counter.grid.append(field("Pack Type", f.packName), field("Units per Pack", f.packSize, { note: "(counter)" }), priceField);
    if (!retail) counter.grid.appendChild(el("p", "inv-hint wide", "This medicine has no retail pack yet."));

    // Online terms on the retail pack.
    const online = group("", "ph-globe");
    f.onlineSwitch = switchNode("Sell Online (Norvik app)", !(retail && retail.available_online === false));
    f.onlineSwitch.box.id = "inv-online-switch";
    online.head.replaceChildren(f.onlineSwitch.node);
    f.onlineName = packTypeSelect(retail && retail.online_pack_name, "Same as retail");
    f.onlineSize = input("number", retail ? shown(retail.online_pack_size) : "", "Same as counter");
    f.onlinePrice = input("number", retail ? shown(retail.online_price) : "");
    f.onlineMin = input("number", retail ? shown(retail.online_min_qty) : "");
    f.onlineDiscount = input("number", retail ? shown(retail.online_discount_percent) : "");
    f.onlineFields = [field("Pack Type", f.onlineName), field("Units per Pack", f.onlineSize),
      field("Selling Price / Pack (TZS)", f.onlinePrice, { hint: "Leave blank to always match the counter price." }),
      field("Min Order Qty (packs)", f.onlineMin), field("Discount %", f.onlineDiscount)];
    online.grid.append(...f.onlineFields);

    // Nickname.
    const nick = group("Your Name for This Medicine", "ph-bookmark-simple");
    f.nickname = input("text", nickname);
    nick.grid.appendChild(field("Favourite Name", f.nickname, { note: "(private -- for your own search only)", wide: true,
      hint: "Only your pharmacy sees this. Never shown to customers or printed on receipts." }));

    // Wholesale.
    const whole = group("", "ph-truck");
    // The switch says whether buyers are offered the wholesale pack, so that saving the form
    // untouched never starts offering a pack that was priced but held back.
    f.wholeSwitch = switchNode("Sell Wholesale", !!(wholesale && wholesale.available_wholesale));
    f.wholeSwitch.box.id = "inv-wholesale-switch";
    whole.head.replaceChildren(f.wholeSwitch.node);
    f.wholeName = packTypeSelect("", "Select");
    f.wholeName.id = "inv-wholesale-type";
    f.wholeNameField = field("Wholesale Pack Type", f.wholeName);
    f.wholeSize = input("number", wholesale ? shown(wholesale.pack_size) : "");
    f.wholeSize.id = "inv-wholesale-size";
    // One pack at two prices has one size: the counter's field sets it.
    f.samePack = !!(retail && wholesale && retail.id === wholesale.id);
    f.wholeSize.readOnly = f.samePack;
    f.wholePrice = input("number", wholesale ? shown(wholesale.wholesale_price) : "");
    f.wholePrice.id = "inv-wholesale-price";
    f.wholeMin = input("number", wholesale ? shown(wholesale.wholesale_min_qty) : "");
    f.wholeDiscount = input("number", wholesale ? shown(wholesale.discount_percent) : "");
    const wholePriceField = field("Price / Pack (TZS)", f.wholePrice, { hint: "" });
    f.wholeHint = wholePriceField.hintNode;
    f.wholeFields = [field("Units per Pack", f.wholeSize), wholePriceField, field("Min Order Qty (packs)", f.wholeMin),
      field("Bulk Discount %", f.wholeDiscount)];
    whole.grid.append(f.wholeNameField, ...f.wholeFields);

    f.error = el("p", "inv-form-error");
    f.error.setAttribute("role", "alert");
    f.error.hidden = true;
    const actions = el("div", "dialog-actions inv-form-actions");
    const cancel = el("button", "btn btn-ghost", "Cancel");
    cancel.type = "button";
    cancel.setAttribute("data-close", "");
    f.save = el("button", "btn btn-primary", "Save Changes");
    f.save.type = "button";
    f.save.id = "inv-save";
    actions.append(cancel, f.save);

    body.append(stock.box, counter.box, online.box, nick.box, whole.box);
    dlg.body.replaceChildren(body, f.error, actions);

    f.buyPack.value = shown(M.perPackFromUnit(f.buyUnit.value, f.packSize.value));
    wire(f);
    refresh(f);
    return f;
  }

  // ---- live hints ----------------------------------------------------------------------------

  function perUnitText(price, size) {
    const p = Number(price);
    const s = Number(size) > 0 ? Number(size) : 1;
    return String(price).trim() && Number.isFinite(p) ? "= " + money(p / s) + " per unit" : "";
  }

  function refresh(f) {
    const hint = M.adjustHint(f.batch.quantity, f.delta.value);
    f.deltaHint.textContent = hint.text;
    f.deltaHint.classList.toggle("bad", hint.bad);
    const delta = Number(f.delta.value.trim());
    f.reasonField.hidden = !(f.delta.value.trim() && Number.isFinite(delta) && delta !== 0);

    const size = Number(f.packSize.value) > 0 ? Number(f.packSize.value) : 1;
    f.buyHint.textContent = f.buyUnit.value.trim()
      ? "= " + money(f.buyUnit.value) + " per unit \u00b7 " + money(f.buyPack.value) + " per pack of " + size
      : "";
    f.priceHint.textContent = perUnitText(f.price.value, f.packSize.value);
    f.wholeHint.textContent = perUnitText(f.wholePrice.value, f.wholeSize.value);

    const onlineOn = f.onlineSwitch.box.checked;
    for (const node of f.onlineFields) node.hidden = !onlineOn;
    const wholeOn = f.wholeSwitch.box.checked;
    for (const node of f.wholeFields) node.hidden = !wholeOn;
    f.wholeNameField.hidden = !(wholeOn && !f.wholesale);
  }

  function wire(f) {
    const again = () => refresh(f);
    f.buyPack.addEventListener("input", () => {
      f.buyUnit.value = shown(M.perUnitFromPack(f.buyPack.value, f.packSize.value));
      again();
    });
    f.buyUnit.addEventListener("input", () => {
      f.buyPack.value = shown(M.perPackFromUnit(f.buyUnit.value, f.packSize.value));
      again();
    });
    f.packSize.addEventListener("input", () => {
      f.buyPack.value = shown(M.perPackFromUnit(f.buyUnit.value, f.packSize.value));
      if (f.samePack) f.wholeSize.value = f.packSize.value;
      again();
    });
    for (const node of [f.delta, f.price, f.wholePrice, f.wholeSize]) node.addEventListener("input", again);
    f.onlineSwitch.box.addEventListener("change", again);
    f.wholeSwitch.box.addEventListener("change", again);
    f.save.addEventListener("click", () => save(f));
  }

  // ---- saving --------------------------------------------------------------------------------

  function values(f) {
    return {
      buyingPerUnit: f.buyUnit.value, discountPercent: f.discount.value, minThreshold: f.minThreshold.value,
      batchNumber: f.batchNumber.value, expiryDate: f.expiry.value(), storageLocation: f.storage.value,
      supplierName: f.supplier.value, delta: f.delta.value, reason: f.reason.value,
      retail: { packName: f.packName.value, packSize: f.packSize.value, price: f.price.value },
      online: { on: f.onlineSwitch.box.checked, packName: f.onlineName.value, packSize: f.onlineSize.value,
        price: f.onlinePrice.value, minQty: f.onlineMin.value, discount: f.onlineDiscount.value },
      nickname: f.nickname.value,
      wholesale: { on: f.wholeSwitch.box.checked, packName: f.wholeName.value, packSize: f.wholeSize.value,
        price: f.wholePrice.value, minQty: f.wholeMin.value, discount: f.wholeDiscount.value },
    };
  }

  // The button's loading state is the only guard against a second run: a stock delta must
  // never be sent twice.
  async function save(f) {
    if (f.save.hasAttribute("data-zelnar-busy")) return;
    const v = values(f);
    const fault = M.validateForm(v);
    f.error.hidden = !fault;
    f.error.textContent = fault || "";
    if (fault) return;
    const d = f.detail;
    const steps = M.savePlan(v, {
      pharmacyId: d.pharmacyId, medicineId: d.row.id, brand: d.medicine.brand_name || d.row.brand,
      batchId: f.batch.id, retailPack: f.retail, wholesalePack: f.wholesale, nowMs: Date.now(),
    });
    Zelnar.setButtonLoading(f.save, true, "Saving\u2026");
    try {
      for (const step of steps) {
        await Zelnar.request(step.path, {
          method: step.method,
          body: step.body,
          queueableOffline: true,
          entityKind: step.entityKind,
          describe: step.describe,
          optimisticResponse: step.optimistic,
        });
      }
    } catch (err) {
      ZelnarUI.toast((err && err.message) || "Could not save changes.", "error");
      return;
    } finally {
      Zelnar.setButtonLoading(f.save, false);
    }
    ZelnarUI.toast("Saved");
    ZelnarUI.closeModal(f.dlg.modal);
    await d.page.reload();
    window.InventoryDetail.open(d.page.rowById(d.row.id) || d.row, d.page);
  }

  return { open: open };
})();
