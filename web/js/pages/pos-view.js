/* The counter's view: the cart and its totals, the customer and the medical note, payment and
 * charging, the calculator and the top bar's tools, and the start that boots the page. The
 * products and the quantity dialog are PosCatalogue's, the receipts PosReceipts'.
 */
window.PosPage = (function () {
  "use strict";

  const M = window.PosModel;
  const { el, icon, toast } = window.ZelnarUI;
  const money = (n) => Zelnar.fmtMoney(n);
  const $ = (id) => document.getElementById(id);
  const PHONE_MS = 350;
  const CREDIT_MS = 300;

  const state = {
    pharmacyId: null,
    cart: [],
    cartDiscountPercent: 0,
    paymentMethod: "cash",
    selectedCustomer: null,
    creditCustomer: null,
    lastReceipt: null,
    lastReceiptPayload: null,
    currentPharmacyInfo: null,
    view: "cart",
    summary: [],
    category: "all",
    viewMode: "list",
    products: [],
    emptyMessage: "Loading your inventory…",
    productsLocal: false,
    dialogProduct: null,
    discLine: null,
    noteMedicineId: null,
    charging: false,
  };

  function pharmacyPath(rest) {
    return "/pharmacies/" + encodeURIComponent(state.pharmacyId) + rest;
  }

  function newUuid() {
    if (window.crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
    return String(Date.now());
  }

  // ---- top bar ----------------------------------------------------------------------------

  function topbarButton(iconName, title, id) {
    const b = el("button", "icon-btn pos-top-btn");
    b.type = "button";
    b.id = id;
    b.title = title;
    b.setAttribute("aria-label", title);
    b.appendChild(icon(iconName));
    return b;
  }

  function buildTopbar() {
    const right = document.querySelector(".topbar .right");
    const bell = right.querySelector(".icon-btn");
    // Narrow windows show only the icons: the name and the tooltip stay.
    const history = el("a", "btn btn-ghost pos-history-link");
    history.href = "orders-full.html";
    history.title = "History";
    history.setAttribute("aria-label", "History");
    history.appendChild(icon("ph-clock-counter-clockwise"));
    history.appendChild(el("span", "", "History"));
    const saved = el("button", "btn btn-ghost");
    saved.type = "button";
    saved.id = "saved-receipts-btn";
    saved.title = "Saved receipts";
    saved.setAttribute("aria-label", "Saved receipts");
    saved.appendChild(icon("ph-receipt"));
    saved.appendChild(el("span", "", "Saved receipts"));
    const care = topbarButton("ph-heartbeat", "Care session", "care-btn");
    const calc = topbarButton("ph-calculator", "Calculator", "calc-btn");
    for (const node of [care, calc, history, saved]) right.insertBefore(node, bell);
    care.addEventListener("click", () => openCare());
    calc.addEventListener("click", openCalculator);
    saved.addEventListener("click", PosReceipts.openSaved);
  }

  function openCare(phone) {
    if (window.Salvira && typeof window.Salvira.open === "function") {
      window.Salvira.open(phone);
    } else {
      toast("The care-session panel is not available on this computer yet.");
    }
  }


  // ---- cart -------------------------------------------------------------------------------

  // A chosen quantity of a batch lands in the cart, from the catalogue's quantity dialog.
  function addItem(item) {
    const line = M.addToCart(state.cart, item);
    if (!line) { toast(PosCatalogue.NO_STOCK, "error"); return; }
    if (state.view !== "cart") showView("cart");
    renderCart(line);
    focusSearch();
  }

  function removeLine(line) {
    state.cart.splice(state.cart.indexOf(line), 1);
    if (!state.cart.length && state.view === "payment") {
      showView("cart");
      focusSearch();
    }
    renderCart();
  }

  // The cashier's home: the next product is typed here, over the last term.
  function focusSearch() {
    const search = $("product-search");
    search.focus();
    search.select();
  }

  function stepper(line) {
    const box = el("span", "pos-stepper");
    const minus = el("button", "pos-step", "−");
    minus.type = "button";
    minus.setAttribute("aria-label", "One less");
    minus.addEventListener("click", () => {
      line.qty -= 1;
      if (line.qty <= 0) removeLine(line); else renderCart();
    });
    const plus = el("button", "pos-step", "+");
    plus.type = "button";
    plus.setAttribute("aria-label", "One more");
    plus.disabled = line.qty >= line.maxQty;
    plus.addEventListener("click", () => {
      if (line.qty < line.maxQty) line.qty += 1;
      renderCart();
    });
    box.append(minus, el("span", "pos-qty", String(line.qty)), plus);
    return box;
  }

  function cartLine(line, fresh) {
    const row = el("div", "pos-line" + (fresh ? " unroll" : ""));
    row.dataset.inventoryId = line.inventory_id;
    const top = el("div", "pos-line-top");
    const name = el("strong", "pos-line-name", M.withStrength(line.name, line.strength));
    top.appendChild(name);
    if (line.discountPercent > 0) top.appendChild(el("span", "pos-badge", "-" + line.discountPercent + "%"));
    const total = el("strong", "pos-line-total", money(M.lineTotal(line.price, line.qty, line.discountPercent)));
    const each = el("span", "pos-line-each", money(line.price) + " each");
    const bottom = el("div", "pos-line-links");
    const disc = el("button", "pos-link", "Disc");
    disc.type = "button";
    disc.addEventListener("click", (e) => { e.stopPropagation(); openDiscount(line, disc); });
    const remove = el("button", "pos-link danger", "Remove");
    remove.type = "button";
    remove.addEventListener("click", () => removeLine(line));
    bottom.append(disc, remove);
    const steps = stepper(line);
    row.append(top, total, each, steps, bottom);
    return row;
  }

  function payLine(line) {
    const row = el("div", "pos-pay-line");
    const text = el("div", "pos-pay-text");
    text.appendChild(el("strong", "", M.withStrength(line.name, line.strength)));
    text.appendChild(el("span", "muted", line.qty + " x " + money(line.price) +
      (line.discountPercent > 0 ? " · -" + line.discountPercent + "%" : "")));
    const right = el("div", "pos-pay-right");
    right.appendChild(el("strong", "", money(M.lineTotal(line.price, line.qty, line.discountPercent))));
    const remove = el("button", "pos-link danger", "Remove");
    remove.type = "button";
    remove.addEventListener("click", () => removeLine(line));
    right.appendChild(remove);
    row.append(text, right);
    return row;
  }

  function renderCart(freshLine) {
    const lines = $("cart-lines");
    lines.replaceChildren();
    if (!state.cart.length) {
      const empty = el("div", "state pos-cart-empty");
      empty.appendChild(icon("ph-shopping-cart-simple"));
      empty.appendChild(el("p", "", "The cart is empty. Choose a product to start a sale."));
      lines.appendChild(empty);
    }
    for (const line of state.cart) lines.appendChild(cartLine(line, line === freshLine));
    $("pay-lines").replaceChildren(...state.cart.map(payLine));
    renderTotals();
  }

  function renderTotals() {
    const t = M.totals(state.cart, state.cartDiscountPercent);
    const count = M.itemCountText(t.units);
    $("item-count").textContent = count;
    $("pay-item-count").textContent = count;
    $("sum-subtotal").textContent = money(t.subtotal);
    $("discount-row").hidden = !(t.discount > 0);
    $("sum-discount").textContent = "- " + money(t.discount);
    $("sum-total").textContent = money(t.total);
    $("exact-pill").textContent = "Exact: " + money(t.total);
    const change = $("cash-received").value !== "" ? M.changeDue($("cash-received").value, t.total) : 0;
    $("change-hint").hidden = !(change > 0);
    $("change-hint").textContent = change > 0 ? "Change: " + money(change) : "";
    $("process-btn").disabled = !state.cart.length;
    $("charge-btn").disabled = state.charging || !state.cart.length ||
      (state.paymentMethod === "retail_credit" && !state.creditCustomer);
    renderCreditHint(t.total);
    return t;
  }

  function showView(view) {
    state.view = view;
    $("cart-view").hidden = view !== "cart";
    $("payment-view").hidden = view !== "payment";
    $("process-btn").hidden = view !== "cart";
    $("charge-btn").hidden = view !== "payment";
    $("order-panel").dataset.view = view;
  }

  function toPayment() {
    if (!state.cart.length) return;
    showView("payment");
    focusPayment();
  }

  // The payment view opens on the field the chosen method needs.
  function focusPayment() {
    const field = { cash: "cash-received", mobile_money: "mobile-ref",
      retail_credit: state.creditCustomer ? "charge-btn" : "credit-search" }[state.paymentMethod];
    $(field).focus({ preventScroll: true });
    // Scrolled in here, not by the focus: WebKit stops short of the field's bottom edge.
    $(field).scrollIntoView({ block: "nearest" });
  }

  // Ctrl+Enter presses the order panel's action button from anywhere on the counter.
  function pressAction() {
    const btn = state.view === "payment" ? $("charge-btn") : $("process-btn");
    if (!btn.disabled) btn.click();
  }

  // ---- line discount popover --------------------------------------------------------------

  function openDiscount(line, anchor) {
    state.discLine = line;
    const pop = $("disc-pop");
    const r = anchor.getBoundingClientRect();
    pop.hidden = false;
    const w = pop.offsetWidth;
    pop.style.left = Math.max(8, Math.min(r.left, window.innerWidth - w - 8)) + "px";
    pop.style.top = (r.bottom + 6) + "px";
    $("disc-input").value = line.discountPercent ? String(line.discountPercent) : "";
    $("disc-input").focus();
  }

  function applyDiscount() {
    if (state.discLine) state.discLine.discountPercent = M.clampPercent($("disc-input").value);
    closeDiscount();
    renderCart();
  }

  function closeDiscount() {
    $("disc-pop").hidden = true;
    state.discLine = null;
  }

  // ---- customer ---------------------------------------------------------------------------

  function avatarNode(target, name, photo) {
    target.replaceChildren();
    if (photo) {
      const img = el("img");
      img.alt = "";
      img.src = photo;
      img.addEventListener("error", () => target.replaceChildren(el("span", "", Zelnar.initials(name))));
      target.appendChild(img);
    } else if (name) {
      target.appendChild(el("span", "", Zelnar.initials(name)));
    } else {
      target.appendChild(icon("ph-user"));
    }
  }

  function renderSelectedCustomer() {
    const c = state.selectedCustomer;
    const box = $("selected-customer");
    if (!c) {
      avatarNode($("sel-avatar"), null, null);
      $("sel-name").textContent = "Walk-in Customer";
      $("sel-sub").textContent = "No account on file";
    } else if (!c.id) {
      avatarNode($("sel-avatar"), c.name, null);
      $("sel-name").textContent = c.name;
      $("sel-sub").textContent = "Walk-in · name set for receipt";
    } else {
      avatarNode($("sel-avatar"), c.name, c.photo);
      $("sel-name").textContent = c.name;
      $("sel-sub").textContent = c.phone || "No phone on file";
    }
    box.classList.toggle("has-record", !!(c && c.id));
    $("sel-toggle").title = c && c.id ? "Back to walk-in" : "Customer name for receipt";
    $("sel-toggle").setAttribute("aria-label", $("sel-toggle").title);
    $("note-btn").hidden = !(c && c.phone);
  }

  function selectCustomer(c) {
    state.selectedCustomer = c;
    $("customer-search").value = "";
    $("customer-results").hidden = true;
    renderSelectedCustomer();
  }

  async function lookupPhone(phone, isLatest) {
    let answer;
    try {
      answer = await Zelnar.get(pharmacyPath("/pos/customers"), { phone: phone });
    } catch (err) {
      console.warn("Customer lookup failed:", err && err.message);
      return;
    }
    if (!isLatest()) return;
    showPhoneResult(phone, answer || {});
  }

  function resultRow(name, sub, photo) {
    const row = el("div", "pos-result");
    const pick = el("button", "pos-result-pick");
    pick.type = "button";
    const av = el("span", "pos-avatar");
    avatarNode(av, name, photo);
    const text = el("span", "pos-sel-text");
    text.append(el("strong", "", name), el("span", "", sub));
    pick.append(av, text);
    row.appendChild(pick);
    return { row: row, pick: pick };
  }

  function showPhoneResult(phone, answer) {
    const box = $("customer-results");
    box.replaceChildren();
    box.hidden = false;
    const existing = answer.found && answer.existing_customer;
    if (existing) {
      const photo = answer.profile_photo_url || null;
      const r = resultRow(existing.name, existing.phone || "No phone on file", photo);
      r.pick.addEventListener("click", () => selectCustomer({ id: existing.id, name: existing.name, phone: existing.phone || null, photo: photo }));
      if (existing.phone) {
        const care = el("button", "icon-btn");
        care.type = "button";
        care.title = "Care session";
        care.setAttribute("aria-label", "Care session");
        care.appendChild(icon("ph-heartbeat"));
        care.addEventListener("click", () => openCare(existing.phone));
        r.row.appendChild(care);
      }
      box.appendChild(r.row);
    } else if (answer.suggested_name) {
      const r = resultRow(answer.suggested_name, "Zelnar account found · click to add as POS customer", answer.profile_photo_url);
      r.pick.addEventListener("click", () => createPosCustomer(answer.suggested_name, phone, answer.profile_photo_url, "Could not add customer"));
      box.appendChild(r.row);
    } else {
      box.appendChild(el("p", "pos-result-empty", "No customer found for this phone. Use “+” to add one."));
    }
  }

  async function createPosCustomer(name, phone, photo, fallbackMessage) {
    const body = { type: phone ? "registered" : "walkin", name: name, phone: phone || null };
    try {
      const created = await Zelnar.post(pharmacyPath("/pos/customers"), body, {
        queueableOffline: true,
        entityKind: "pos_customer",
        describe: "POS customer · " + name,
        optimisticResponse: () => ({ id: "local-poscust-" + Date.now(), name: name, phone: phone || null, _optimistic: true }),
      });
      selectCustomer({ id: created.id, name: created.name || name, phone: created.phone || phone || null, photo: photo || null });
      return true;
    } catch (err) {
      toast((err && err.message) || fallbackMessage, "error");
      return false;
    }
  }

  function openNewCustomer() {
    $("nc-name").value = "";
    $("nc-phone").value = /^[0-9+]/.test($("customer-search").value.trim()) ? $("customer-search").value.trim() : "";
    $("nc-error").hidden = true;
    ZelnarUI.openModal("customer-modal");
    $("nc-name").focus();
  }

  async function saveNewCustomer() {
    const name = $("nc-name").value.trim();
    if (!name) {
      $("nc-error").textContent = "Enter a customer name";
      $("nc-error").hidden = false;
      return;
    }
    const btn = $("nc-save");
    Zelnar.setButtonLoading(btn, true, "Adding…");
    const ok = await createPosCustomer(name, $("nc-phone").value.trim(), null, "Could not create customer");
    Zelnar.setButtonLoading(btn, false);
    if (ok) ZelnarUI.closeModal("customer-modal");
  }

  function onSelectedToggle(e) {
    e.stopPropagation();
    const c = state.selectedCustomer;
    if (c && c.id) {
      state.selectedCustomer = null;
      renderSelectedCustomer();
      return;
    }
    const pop = $("walkin-pop");
    pop.hidden = !pop.hidden;
    if (!pop.hidden) {
      $("walkin-name").value = c ? c.name : "";
      $("walkin-name").focus();
    }
  }

  function saveWalkInName() {
    const name = $("walkin-name").value.trim();
    state.selectedCustomer = name ? { id: null, name: name, phone: null } : null;
    $("walkin-pop").hidden = true;
    renderSelectedCustomer();
  }

  // ---- medical note -----------------------------------------------------------------------

  function openNote() {
    const c = state.selectedCustomer;
    if (!c || !c.phone) return;
    $("note-sub").textContent = "Add a note to " + c.name + "'s Salvira.";
    $("note-text").value = "";
    state.noteMedicineId = null;
    $("note-choice-label").textContent = "General note (not about a specific item)";
    const seen = new Set();
    const list = $("note-choice-list");
    list.replaceChildren();
    const option = (label, id) => {
      const li = el("li");
      const b = el("button", "pos-choice", label);
      b.type = "button";
      b.setAttribute("role", "option");
      b.addEventListener("click", () => {
        state.noteMedicineId = id;
        $("note-choice-label").textContent = label;
        list.hidden = true;
      });
      li.appendChild(b);
      list.appendChild(li);
    };
    option("General note (not about a specific item)", null);
    for (const line of state.cart) {
      if (!line.medicine_id || seen.has(String(line.medicine_id))) continue;
      seen.add(String(line.medicine_id));
      option("About: " + line.name, line.medicine_id);
    }
    list.hidden = true;
    $("note-choice").hidden = seen.size === 0;
    ZelnarUI.openModal("note-modal");
    $("note-text").focus();
  }

  async function saveNote() {
    const note = $("note-text").value.trim();
    if (!note) { toast("Write a note first", "error"); return; }
    const phone = state.selectedCustomer.phone;
    const btn = $("note-save");
    Zelnar.setButtonLoading(btn, true, "Saving…");
    try {
      await Zelnar.post(pharmacyPath("/salvira/pos-note"), { phone: phone, note: note, medicine_id: state.noteMedicineId }, {
        queueableOffline: true,
        entityKind: "salvira_pos_note",
        describe: "Salvira note · " + phone,
        optimisticResponse: () => ({ id: "local-cbnote-" + Date.now(), body: note, _optimistic: true }),
      });
      ZelnarUI.closeModal("note-modal");
      toast("Medical note added to Salvira");
    } catch (err) {
      toast((err && err.message) || "Could not save note", "error");
    } finally {
      Zelnar.setButtonLoading(btn, false);
    }
  }

  // ---- payment ------------------------------------------------------------------------------

  function setMethod(method) {
    state.paymentMethod = method;
    ZelnarUI.markChosen(document.querySelectorAll(".pos-method"), (b) => b.dataset.method === method, "aria-checked");
    for (const f of document.querySelectorAll(".pos-method-fields")) f.hidden = f.dataset.for !== method;
    renderTotals();
  }

  function renderCreditHint(total) {
    const hintNode = $("credit-hint");
    const hint = state.paymentMethod === "retail_credit" ? M.creditHint(state.creditCustomer, total, money) : null;
    hintNode.hidden = !hint;
    hintNode.textContent = hint ? hint.text : "";
    hintNode.classList.toggle("warn", !!(hint && hint.warn));
  }

  function billCredit(account) {
    state.creditCustomer = account;
    $("credit-search-box").hidden = !!account;
    $("credit-account").hidden = !account;
    $("credit-results").hidden = true;
    $("credit-search").value = "";
    if (account) {
      avatarNode($("credit-avatar"), account.name, null);
      $("credit-name").textContent = account.name;
      $("credit-phone").textContent = account.phone || "No phone on file";
    }
    renderTotals();
  }

  async function searchCredit(term, isLatest) {
    let rows;
    try {
      rows = await Zelnar.get(pharmacyPath("/wholesale/customers"));
    } catch (err) {
      console.warn("Credit customer search failed:", err && err.message);
      return;
    }
    if (!isLatest()) return;
    const box = $("credit-results");
    box.replaceChildren();
    box.hidden = false;
    const matches = M.matchCredit(Array.isArray(rows) ? rows : [], term);
    for (const c of matches) {
      const r = resultRow(c.name, c.phone || "No phone on file", null);
      r.pick.addEventListener("click", () => billCredit(c));
      box.appendChild(r.row);
    }
    if (!matches.length) {
      const r = resultRow("Create “" + term + "”", "New retail credit customer", null);
      r.pick.querySelector(".pos-avatar").replaceChildren(icon("ph-plus"));
      r.pick.addEventListener("click", () => createCredit(term));
      box.appendChild(r.row);
    }
  }

  async function createCredit(term) {
    let name = term;
    let phone = null;
    if (M.isPhoneTerm(term)) {
      phone = term;
      name = "Walk-in Credit Customer";
      try {
        const found = await Zelnar.get(pharmacyPath("/pos/customers"), { phone: term });
        if (found && found.suggested_name) name = found.suggested_name;
      } catch (err) {
        console.warn("Platform lookup failed:", err && err.message);
      }
    }
    try {
      const created = await Zelnar.post(pharmacyPath("/wholesale/customers"), { name: name, customer_type: "retail", phone: phone }, {
        queueableOffline: true,
        entityKind: "wholesale_customer",
        describe: "Credit customer · " + name,
        optimisticResponse: () => ({ id: "local-whc-" + Date.now(), name: name, phone: phone, customer_type: "retail",
          credit_limit: 0, outstanding: 0, is_suspended: false, _optimistic: true }),
      });
      billCredit(created);
    } catch (err) {
      toast((err && err.message) || "Could not create retail credit customer", "error");
    }
  }

  // ---- charging -----------------------------------------------------------------------------

  async function charge() {
    if (!state.cart.length || state.charging) return;
    const t = M.totals(state.cart, state.cartDiscountPercent);
    const body = M.saleBody({
      cart: state.cart, cartDiscountPercent: state.cartDiscountPercent, paymentMethod: state.paymentMethod,
      selectedCustomer: state.selectedCustomer, creditCustomer: state.creditCustomer,
      cashReceived: $("cash-received").value, reference: $("mobile-ref").value,
    });
    const refused = M.refusal(body, t.total, money);
    if (refused) { toast(refused, "error"); return; }
    const cart = state.cart.slice();
    const selected = state.selectedCustomer;
    const label = M.customerLabel(selected);
    const btn = $("charge-btn");
    state.charging = true;
    Zelnar.setButtonLoading(btn, true, "Charging…");
    try {
      const sale = await Zelnar.post(pharmacyPath("/pos/sales"), body, {
        queueableOffline: true,
        entityKind: "pos_sale",
        describe: "POS sale to " + label + " · " + money(t.total),
        optimisticResponse: () => M.optimisticSale(body, t, {
          uuid: newUuid(), pharmacyId: state.pharmacyId, now: new Date(), cart: cart, selectedCustomer: selected,
        }),
      });
      const db = ZelnarUI.desktopDb();
      if (db) {
        await db.applyLocalSaleToPosInventory(state.pharmacyId,
          cart.map((l) => ({ inventory_id: l.inventory_id, quantity: l.qty })));
      }
      finishSale(M.addStrengths(sale, cart), selected, t.units);
    } catch (err) {
      toast((err && err.message) || "Could not complete sale", "error");
    } finally {
      state.charging = false;
      Zelnar.setButtonLoading(btn, false);
      renderTotals();
    }
  }

  function finishSale(sale, selected, units) {
    const label = sale.customer_name || (selected && selected.name) || M.WALK_IN;
    if (sale._pending) {
      toast("Sale to " + label + " saved offline — will sync automatically once you're back online.", "pending");
    } else {
      toast("Sold " + M.itemCountText(units) + " to " + label + " · " + money(sale.total) + " via " +
        (M.PAYMENT_LABELS[sale.payment_method] || sale.payment_method));
    }
    state.lastReceipt = sale;
    state.lastReceiptPayload = M.receiptPayload(sale, { customerLabel: label, pharmacy: state.currentPharmacyInfo, prefix: PosReceipts.prefix() });
    const db = ZelnarUI.desktopDb();
    if (db) {
      db.saveReceipt(sale.id, state.pharmacyId, sale._pending ? null : sale.id, state.lastReceiptPayload)
        .catch((err) => console.warn("Could not save the receipt here:", err && err.message));
    }
    PosReceipts.show(sale, state.lastReceiptPayload);
    state.cart = [];
    state.cartDiscountPercent = 0;
    $("cart-discount").value = "";
    $("cash-received").value = "";
    $("mobile-ref").value = "";
    $("sale-note").value = "";
    billCredit(null);
    showView("cart");
    renderCart();
  }



  // ---- calculator --------------------------------------------------------------------------

  const CALC_KEYS = ["C", "⌫", "%", "÷", "7", "8", "9", "×", "4", "5", "6", "−", "1", "2", "3", "+", "0", ".", "="];
  let calc = M.calcNew();

  function renderCalc() {
    $("calc-value").textContent = calc.shown;
    $("calc-pending").textContent = M.calcPending(calc);
  }

  function buildCalculator() {
    const keys = $("calc-keys");
    for (const k of CALC_KEYS) {
      const b = el("button", "pos-calc-key" + (/[0-9.]/.test(k) ? "" : " op") + (k === "=" ? " eq" : "") + (k === "0" ? " zero" : ""), k);
      b.type = "button";
      b.dataset.key = k;
      b.addEventListener("click", () => { calc = M.calcPress(calc, k); renderCalc(); });
      keys.appendChild(b);
    }
  }

  function openCalculator() {
    calc = M.calcNew();
    renderCalc();
    ZelnarUI.openModal("calc-modal");
  }

  // ---- keyboard and wiring ----------------------------------------------------------------

  // A search box that looks its term up a moment after the last keystroke once the term is
  // long enough, and hides its results while it is shorter.
  function searchAsYouType(inputId, resultsId, minLength, delayMs, lookup) {
    const timer = ZelnarSearchTimer.create(delayMs);
    $(inputId).addEventListener("input", () => {
      const term = $(inputId).value.trim();
      if (term.length < minLength) {
        timer.cancel();
        $(resultsId).hidden = true;
        return;
      }
      timer.schedule((isLatest) => lookup(term, isLatest));
    });
  }

  function onKey(e) {
    if (e.key === "Escape") {
      closeDiscount();
      $("walkin-pop").hidden = true;
      $("note-choice-list").hidden = true;
      for (const id of ["qty-modal", "calc-modal", "receipt-modal", "customer-modal", "saved-modal"]) ZelnarUI.closeModal(id);
      if (window.ZelnarFrame) ZelnarFrame.setDrawerOpen(false);
      return;
    }
    if (!$("calc-modal").hidden) {
      const map = { "*": "×", "/": "÷", "-": "−", "Enter": "=", "Backspace": "⌫", "Delete": "C" };
      const key = map[e.key] || e.key;
      if (CALC_KEYS.includes(key)) {
        e.preventDefault();
        calc = M.calcPress(calc, key);
        renderCalc();
      }
      return;
    }
    if (e.key === "Enter") {
      if (!$("disc-pop").hidden && e.target === $("disc-input")) { e.preventDefault(); applyDiscount(); }
      else if (!$("walkin-pop").hidden && e.target === $("walkin-name")) { e.preventDefault(); saveWalkInName(); }
      else if (!$("qty-modal").hidden && $("qty-modal").contains(e.target) && e.target.tagName !== "BUTTON") {
        e.preventDefault();
        PosCatalogue.addFromDialog();
      } else if ((e.ctrlKey || e.metaKey) && !document.body.classList.contains("modal-open")) {
        e.preventDefault();
        pressAction();
      } else if (e.target === $("cash-received") || e.target === $("mobile-ref")) {
        e.preventDefault();
        charge();
      }
    }
  }

  function onDocumentClick(e) {
    if (!$("disc-pop").hidden && !e.target.closest("#disc-pop")) closeDiscount();
    if (!$("walkin-pop").hidden && !e.target.closest("#walkin-pop") && !e.target.closest("#sel-toggle")) $("walkin-pop").hidden = true;
    if (!$("note-choice-list").hidden && !e.target.closest("#note-choice")) $("note-choice-list").hidden = true;
  }

  function wire() {
    $("disc-apply").addEventListener("click", applyDiscount);
    $("cart-discount").addEventListener("input", () => {
      state.cartDiscountPercent = M.clampPercent($("cart-discount").value);
      renderTotals();
    });
    $("process-btn").addEventListener("click", toPayment);
    $("back-to-cart").addEventListener("click", () => { showView("cart"); $("process-btn").focus(); });
    $("receipt-modal").addEventListener("modal-closed", focusSearch);
    $("charge-btn").addEventListener("click", charge);
    for (const b of document.querySelectorAll(".pos-method")) b.addEventListener("click", () => setMethod(b.dataset.method));
    $("exact-pill").addEventListener("click", () => {
      $("cash-received").value = String(M.totals(state.cart, state.cartDiscountPercent).total);
      renderTotals();
    });
    $("cash-received").addEventListener("input", renderTotals);
    searchAsYouType("credit-search", "credit-results", 2, CREDIT_MS, searchCredit);
    $("credit-clear").addEventListener("click", () => { billCredit(null); $("credit-search").focus(); });
    searchAsYouType("customer-search", "customer-results", 4, PHONE_MS, lookupPhone);
    $("new-customer-btn").addEventListener("click", openNewCustomer);
    $("nc-save").addEventListener("click", saveNewCustomer);
    $("sel-toggle").addEventListener("click", onSelectedToggle);
    $("walkin-save").addEventListener("click", saveWalkInName);
    $("walkin-reset").addEventListener("click", () => { $("walkin-name").value = ""; saveWalkInName(); });
    $("note-btn").addEventListener("click", openNote);
    $("note-save").addEventListener("click", saveNote);
    $("note-choice-btn").addEventListener("click", (e) => { e.stopPropagation(); $("note-choice-list").hidden = !$("note-choice-list").hidden; });
    document.addEventListener("keydown", onKey);
    document.addEventListener("click", onDocumentClick);
  }

  // ---- start --------------------------------------------------------------------------------

  async function loadUser() {
    const cached = Zelnar.getUser();
    ZelnarFrame.showAvatar(cached);
    try {
      const user = await Zelnar.refreshUser();
      ZelnarFrame.showAvatar(user);
      if (user && user.full_name) document.querySelector(".topbar-title").textContent = user.full_name;
    } catch (err) {
      console.warn("Could not refresh the signed-in user:", err && err.message);
    }
  }

  async function loadPharmacyInfo() {
    try {
      const list = await ZelnarFrame.pharmacies();
      const current = (Array.isArray(list) ? list : []).find((p) => String(p.id) === String(state.pharmacyId));
      if (current) {
        const sub = [current.city, current.region].filter((x) => x && String(x).trim()).join(", ");
        state.currentPharmacyInfo = { name: current.name, sub: sub };
      }
    } catch (err) {
      console.warn("Could not load the pharmacy:", err && err.message);
    }
  }

  async function start() {
    buildTopbar();
    buildCalculator();
    wire();
    PosCatalogue.init({ state: state, pharmacyPath: pharmacyPath, addItem: addItem });
    PosReceipts.init(state);
    renderCart();
    renderSelectedCustomer();
    showView("cart");
    // The frame's own start runs synchronously inside boot, before the user refresh below.
    const booting = ZelnarFrame.boot({ permission: "pos_sales" });
    loadUser();
    try {
      state.pharmacyId = (await booting).pharmacyId;
    } catch (err) {
      // Signed out (already on the way to sign-in) or refused (the no-access card is up).
      if (!Zelnar.isLoggedIn() || document.getElementById("zelnar-no-access")) return;
      // A membership that cannot be read for want of a connection never stops the counter: it
      // sells from the local stock offline, and the backend checks every sale it is sent.
      state.pharmacyId = Zelnar.getPharmacyId();
      if (!state.pharmacyId) {
        $("product-search").focus();
        PosCatalogue.showProducts([], (err && err.message) || "Could not load your pharmacy.", false);
        document.body.dataset.pos = "failed";
        ZelnarUI.markReady();
        return;
      }
    }
    const loading = Promise.all([loadPharmacyInfo(), PosCatalogue.load()]);
    // Focusing lays the whole page out at once, so it waits until the reads are on their way.
    $("product-search").focus();
    await loading;
    document.body.dataset.pos = "ready";
    ZelnarUI.markReady();
  }

  return { start: start, state: state, renderCart: renderCart, showView: showView };
})();
