/* The counter's arithmetic and the shapes it hands on: cart totals, the sale body, the
 * optimistic sale, the receipt payload and its text form, the credit hint and the calculator.
 * Pure functions of their arguments, so the counter can be checked without a backend; the
 * figures follow the backend's own line-then-cart rule in whole shillings (ZelnarMoney, shared
 * with the receipt slip, loaded before this file).
 */
(function (root) {
  "use strict";

  const Money = root.ZelnarMoney;
  const PAYMENT_LABELS = { cash: "Cash", mobile_money: "Mobile Money", retail_credit: "Retail Credit" };
  const WALK_IN = "Walk-in Customer";
  const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
  const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December"];
  const CATEGORIES = [
    ["all", "All"], ["medicine", "Medicine"], ["vitamins_supplements", "Vitamins"],
    ["herbal_natural", "Herbal"], ["medical_device", "Devices"], ["diagnostic_test_kit", "Test Kits"],
  ];

  function num(v) {
    const n = Number(v);
    return isFinite(n) ? n : 0;
  }

  const clampPercent = Money.clampPercent;

  function lineTotal(price, qty, percent) {
    return Money.lineAmounts(num(price), num(qty), num(percent)).total;
  }

  function totals(cart, cartDiscountPercent) {
    const t = Money.saleTotals(cart.map((line) => ({
      price: num(line.price), qty: num(line.qty), percent: num(line.discountPercent),
    })), cartDiscountPercent);
    return {
      subtotal: t.subtotal,
      cartDiscount: t.cartDiscount,
      discount: t.lineDiscount + t.cartDiscount,
      total: t.total,
      units: cart.reduce((sum, line) => sum + num(line.qty), 0),
    };
  }

  // Change is counted in whole shillings, as the backend records it.
  function changeDue(received, total) {
    return Math.max(0, Money.wholeShillings(num(received) - num(total)));
  }

  function itemCountText(units) {
    return units + " item" + (units === 1 ? "" : "s");
  }

  // Quantity q of a batch: a line for the same batch grows up to the batch's stock,
  // otherwise a new line is appended. A batch with no stock or no price never becomes a
  // line (the backend would refuse the whole sale): null, and the cart is unchanged.
  function addToCart(cart, item) {
    const q = Math.max(1, Math.floor(num(item.quantity)) || 1);
    const stock = Math.floor(num(item.stock));
    if (!(stock > 0) || item.price === null || item.price === undefined) return null;
    const existing = cart.find((l) => String(l.inventory_id) === String(item.inventory_id));
    if (existing) {
      existing.maxQty = stock;
      existing.qty = Math.min(existing.qty + q, stock);
      return existing;
    }
    const line = {
      inventory_id: item.inventory_id, medicine_id: item.medicine_id, name: item.name,
      strength: item.strength || "",
      price: num(item.price), qty: Math.min(q, stock), maxQty: stock, discountPercent: 0,
    };
    cart.push(line);
    return line;
  }

  function customerLabel(selected) {
    return selected && selected.name ? selected.name : WALK_IN;
  }

  // The request body of a sale. `form` holds the payment fields as typed.
  function saleBody(s) {
    const method = s.paymentMethod;
    const selected = s.selectedCustomer;
    const body = {
      payment_method: method,
      customer_id: selected && selected.id ? selected.id : null,
      walk_in_name: selected && !selected.id && selected.name ? selected.name : null,
      items: s.cart.map((l) => {
        const item = { inventory_id: l.inventory_id, quantity: l.qty };
        if (num(l.discountPercent) > 0) item.discount_percent = num(l.discountPercent);
        return item;
      }),
    };
    if (clampPercent(s.cartDiscountPercent) > 0) body.discount_percent = clampPercent(s.cartDiscountPercent);
    if (method === "cash") body.cash_received = num(s.cashReceived);
    if (method === "mobile_money") body.payment_reference = String(s.reference || "").trim() || null;
    if (method === "retail_credit") body.billed_to_customer_id = s.creditCustomer ? s.creditCustomer.id : null;
    return body;
  }

  // Why a sale may not be sent, or null. Amounts are shown as money.
  function refusal(body, total, money) {
    if (body.payment_method === "cash" && body.cash_received < total) {
      return "Cash received (" + money(body.cash_received) + ") is less than the total (" + money(total) + ")";
    }
    if (body.payment_method === "retail_credit" && !body.billed_to_customer_id) {
      return "Pick or create a retail credit customer to bill this sale to";
    }
    return null;
  }

  function optimisticSale(body, t, ctx) {
    const cash = body.payment_method === "cash";
    const received = cash && body.cash_received !== undefined ? body.cash_received : null;
    return {
      id: "local-" + ctx.uuid,
      pharmacy_id: ctx.pharmacyId,
      customer_id: body.customer_id,
      payment_method: body.payment_method,
      payment_reference: body.payment_reference === undefined ? null : body.payment_reference,
      billed_to_customer_id: body.billed_to_customer_id === undefined ? null : body.billed_to_customer_id,
      walk_in_name: body.walk_in_name,
      cashier_id: null,
      subtotal: t.subtotal,
      discount_amount: t.cartDiscount,
      total: t.total,
      cash_received: received,
      change_given: cash ? changeDue(received, t.total) : null,
      invoice_number: null,
      sold_at: ctx.now.toISOString(),
      items: ctx.cart.map((l) => ({
        medicine_name: l.name, strength: l.strength || null, quantity: l.qty, unit_price: l.price,
        discount_percent: num(l.discountPercent),
      })),
      customer_name: ctx.selectedCustomer && ctx.selectedCustomer.name ? ctx.selectedCustomer.name : null,
      _pending: true,
    };
  }

  function dayText(iso) {
    const d = new Date(iso);
    if (isNaN(d.getTime())) return "—";
    return WEEKDAYS[d.getDay()] + ", " + MONTHS[d.getMonth()] + " " + d.getDate();
  }

  function receiptNumber(sale, prefix) {
    if (sale.invoice_number) return sale.invoice_number;
    return prefix + String(sale.id || "").slice(0, 8).toUpperCase();
  }

  // A receipt saved on this computer while its sale waited in the queue, once the queue has
  // sent that sale: the backend's number in place of "Pending sync". Null while it waits.
  function settledReceipt(payload, sentSale, prefix) {
    if (!payload || payload.reference !== "Pending sync" || !sentSale || !sentSale.id) return null;
    return Object.assign({}, payload, { reference: receiptNumber(sentSale, prefix) });
  }

  // The second line of a saved receipt: customer, day and the time of day it was saved.
  function savedReceiptLine(payload, savedAt) {
    const at = savedAt ? new Date(savedAt) : null;
    const time = !at || isNaN(at.getTime()) ? "" : " · " + String(at.getHours()).padStart(2, "0") + ":" +
      String(at.getMinutes()).padStart(2, "0");
    return (payload.customer || "Guest") + " · " + (payload.date || "—") + time;
  }

  // A medicine's name with its strength, so two strengths of one brand never look alike.
  function withStrength(name, strength) {
    const text = String(name || "");
    const s = String(strength || "").trim();
    return s && !text.includes(s) ? text + " " + s : text;
  }

  // A sale's items carry the strength of the cart line they were sold from, where the
  // answer does not name it itself.
  function addStrengths(sale, cart) {
    for (const item of (sale && sale.items) || []) {
      if (!item || item.strength) continue;
      const line = cart.find((l) => l.inventory_id !== undefined && String(l.inventory_id) === String(item.inventory_id)) ||
        cart.find((l) => l.medicine_id !== undefined && String(l.medicine_id) === String(item.medicine_id));
      if (line && line.strength) item.strength = line.strength;
    }
    return sale;
  }

  function itemName(item) {
    const pct = num(item.discount_percent);
    return withStrength(item.medicine_name, item.strength) + (pct > 0 ? " (-" + pct + "%)" : "");
  }

  function receiptPayload(sale, ctx) {
    const label = ctx.customerLabel;
    const cash = sale.payment_method === "cash";
    const cashPaid = cash && sale.cash_received !== null && sale.cash_received !== undefined;
    return {
      headline: "Your purchase is complete.",
      description: "Thank you for shopping with us. Keep this receipt for your records.",
      reference: sale._pending ? "Pending sync" : receiptNumber(sale, ctx.prefix),
      date: dayText(sale.sold_at),
      customer: label === WALK_IN ? "Guest" : String(label).trim().split(/\s+/)[0],
      items: (sale.items || []).map((it) => ({
        name: itemName(it), qty: it.quantity, unitPrice: it.unit_price,
        total: lineTotal(it.unit_price, it.quantity, num(it.discount_percent)),
      })),
      subtotal: num(sale.subtotal),
      discount: num(sale.discount_amount),
      total: num(sale.total),
      method: PAYMENT_LABELS[sale.payment_method] || sale.payment_method,
      paidAmount: cashPaid ? num(sale.cash_received) : num(sale.total),
      changeGiven: cash ? num(sale.change_given) : 0,
      pharmacy: ctx.pharmacy ? { name: ctx.pharmacy.name, address: ctx.pharmacy.sub } : undefined,
    };
  }

  function shareText(sale, payload, pharmacyName, prefix, money) {
    const rule = "-".repeat(30);
    const lines = [
      (pharmacyName || "Zelnar Pharmacy").toUpperCase(),
      "Order: " + (sale._pending ? "Pending sync" : receiptNumber(sale, prefix)),
      "Placed: " + payload.date,
      rule,
    ];
    (sale.items || []).forEach((it) => {
      const pct = num(it.discount_percent);
      lines.push(withStrength(it.medicine_name, it.strength) + " x" + it.quantity + (pct > 0 ? " (-" + pct + "%)" : "") + "  " +
        money(lineTotal(it.unit_price, it.quantity, pct)));
    });
    lines.push(rule, "Subtotal: " + money(payload.subtotal));
    if (payload.discount > 0) lines.push("Discount: - " + money(payload.discount));
    lines.push("Order Total: " + money(payload.total), rule, "Thank you for choosing us. Get well soon!");
    return lines.join("\n");
  }

  // A suspended account is warned about whatever its limit; the figures only with a limit.
  function creditHint(account, total, money) {
    if (!account) return null;
    if (account.is_suspended) return { text: "This customer’s credit account is suspended.", warn: true };
    if (!num(account.credit_limit)) return null;
    const limit = num(account.credit_limit);
    const available = limit - num(account.outstanding);
    if (total > available) {
      return { text: "Exceeds available credit (" + money(Math.max(available, 0)) + " of " + money(limit) + " left).", warn: true };
    }
    return { text: money(available) + " available of " + money(limit) + " limit.", warn: false };
  }

  function isPhoneTerm(term) {
    return /^[0-9+][0-9+\s-]{5,}$/.test(term);
  }

  function matchCredit(customers, term) {
    const lower = term.toLowerCase();
    return (customers || []).filter((c) => c && c.customer_type === "retail" &&
      ((c.phone && String(c.phone).includes(term)) || String(c.name || "").toLowerCase().includes(lower)));
  }

  // ---- catalogue ---------------------------------------------------------------------

  // The API client's rule for the pack a medicine is sold in, shared with the desktop's sale
  // stock; looked up when called, so the model loads before or without the client.
  function defaultRetailPackage(packages) {
    return root.Zelnar.defaultRetailPack(packages);
  }

  // Stock at the counter counts whole packs of the default retail pack, as the lookup does.
  function catalogueCard(row) {
    const med = row.medicine || {};
    const images = med.images || [];
    const image = images.find((i) => i && i.is_primary) || images[0] || null;
    const pack = defaultRetailPackage(row.packages);
    const perPack = pack ? Math.max(1, Math.floor(num(pack.pack_size))) : 1;
    return {
      inventory_id: null,
      medicine_id: row.medicine_id !== undefined ? row.medicine_id : med.id,
      name: med.brand_name || "",
      generic_name: med.generic_name || "",
      strength: med.strength || "",
      dosage_form: med.dosage_form || "",
      category: med.category || null,
      price: pack ? num(pack.retail_price) : null,
      quantity: Math.floor(num(row.total_quantity) / perPack),
      image: image ? image.image_url : null,
    };
  }

  // The batch a catalogue card sells from: the row of that very medicine, never one that
  // only shares its name (two strengths of one brand have the same name).
  function rowOfMedicine(rows, medicineId) {
    return (rows || []).find((r) => r && r.medicine_id !== undefined && r.medicine_id !== null &&
      String(r.medicine_id) === String(medicineId)) || null;
  }

  // Offline the counter never offers a batch whose expiry date is before today (the
  // backend would refuse the sale). `today` is "YYYY-MM-DD"; dates compare as text.
  function unexpired(rows, today) {
    return (rows || []).filter((r) => r && (!r.expiry_date || String(r.expiry_date) >= today));
  }

  function dateText(d) {
    const pad = (n) => String(n).padStart(2, "0");
    return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate());
  }

  function searchProduct(r) {
    return {
      inventory_id: r.inventory_id, medicine_id: r.medicine_id, name: r.medicine_name || "",
      generic_name: r.generic_name || "", strength: r.strength || "", dosage_form: r.dosage_form || "",
      description: r.description || "", price: r.price_retail === null || r.price_retail === undefined ? null : num(r.price_retail),
      quantity: num(r.quantity), image: (r.images || [])[0] || null,
    };
  }

  function localProduct(r) {
    return {
      inventory_id: r.inventory_id, medicine_id: r.medicine_id, name: r.brand_name || r.medicine_name || "",
      generic_name: r.generic_name || "", strength: r.strength || "", dosage_form: r.dosage_form || "",
      description: "", price: r.price_retail === null || r.price_retail === undefined ? null : num(r.price_retail),
      quantity: num(r.quantity), expiry_date: r.expiry_date || null, image: null, local: true,
    };
  }

  function isSellable(p) {
    return num(p.quantity) > 0 && p.price !== null && p.price !== undefined;
  }

  function stockLabel(p) {
    if (num(p.quantity) <= 0) return "Out of stock";
    if (p.price === null || p.price === undefined) return "No retail price set";
    return num(p.quantity) + " in stock";
  }

  function categoriesOf(rows) {
    const present = new Set(rows.map((r) => r.medicine && r.medicine.category));
    return CATEGORIES.filter(([key]) => key === "all" || present.has(key));
  }

  // ---- calculator: a small state machine -----------------------------------------------

  function calcNew() {
    return { shown: "0", left: null, op: null, fresh: true };
  }

  function calcFormat(n) {
    if (!isFinite(n)) return "Error";
    return String(Number(n.toFixed(6)));
  }

  function calcApply(left, op, right) {
    switch (op) {
      case "+": return left + right;
      case "−": return left - right;
      case "×": return left * right;
      case "÷": return right === 0 ? NaN : left / right;
      default: return right;
    }
  }

  function calcPress(s, key) {
    const st = Object.assign({}, s);
    if (st.shown === "Error" && key !== "C") return calcPress(calcNew(), key);
    if (/^[0-9]$/.test(key)) {
      st.shown = st.fresh || st.shown === "0" ? key : st.shown + key;
      st.fresh = false;
    } else if (key === ".") {
      if (st.fresh) { st.shown = "0."; st.fresh = false; }
      else if (!st.shown.includes(".")) st.shown += ".";
    } else if (key === "C") {
      return calcNew();
    } else if (key === "⌫") {
      st.shown = st.fresh || st.shown.length <= 1 ? "0" : st.shown.slice(0, -1);
      if (st.shown === "-") st.shown = "0";
    } else if (key === "%") {
      st.shown = calcFormat(Number(st.shown) / 100);
      st.fresh = true;
    } else if (["+", "−", "×", "÷"].includes(key)) {
      let left = Number(st.shown);
      if (st.op !== null && !st.fresh) left = calcApply(st.left, st.op, Number(st.shown));
      else if (st.op !== null) left = st.left;
      st.shown = calcFormat(left);
      if (st.shown === "Error") return { shown: "Error", left: null, op: null, fresh: true };
      st.left = Number(st.shown);
      st.op = key;
      st.fresh = true;
    } else if (key === "=") {
      if (st.op === null) return st;
      st.shown = calcFormat(calcApply(st.left, st.op, Number(st.shown)));
      st.left = null;
      st.op = null;
      st.fresh = true;
    }
    return st;
  }

  function calcPending(s) {
    return s.op === null ? "" : calcFormat(s.left) + " " + s.op;
  }

  const api = {
    PAYMENT_LABELS: PAYMENT_LABELS, WALK_IN: WALK_IN, clampPercent: clampPercent,
    lineTotal: lineTotal, totals: totals, changeDue: changeDue, itemCountText: itemCountText, addToCart: addToCart,
    customerLabel: customerLabel, saleBody: saleBody, refusal: refusal,
    optimisticSale: optimisticSale, dayText: dayText, receiptNumber: receiptNumber,
    settledReceipt: settledReceipt, savedReceiptLine: savedReceiptLine,
    receiptPayload: receiptPayload, shareText: shareText, creditHint: creditHint,
    isPhoneTerm: isPhoneTerm, matchCredit: matchCredit, defaultRetailPackage: defaultRetailPackage,
    catalogueCard: catalogueCard, searchProduct: searchProduct, localProduct: localProduct,
    withStrength: withStrength, addStrengths: addStrengths, rowOfMedicine: rowOfMedicine,
    unexpired: unexpired, dateText: dateText,
    isSellable: isSellable, stockLabel: stockLabel, categoriesOf: categoriesOf,
    calcNew: calcNew, calcPress: calcPress, calcPending: calcPending,
  };

  root.PosModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
