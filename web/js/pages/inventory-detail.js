/* The medicine slide-over of the stock list: loads one medicine's full picture (catalogue
 * record, batches, packs, merged batch history, yearly sales line, labels, verification),
 * draws it, and runs its small writes (online visibility, label and verification requests).
 * Opened by the list with InventoryDetail.open(row, page); the Edit Information form is
 * inventory-edit.js.
 */
window.InventoryDetail = (function () {
  "use strict";

  const M = window.InventoryModel;
  const el = ZelnarUI.el;
  const icon = ZelnarUI.icon;
  const money = (n) => Zelnar.fmtMoney(n);
  const LABEL_PRESETS = ["Hot Sale", "Black Friday", "New Arrival", "Best Seller", "Clearance"];

  let panel = null; // { modal, dialog, body, title }
  let current = null; // the medicine detail while the slide-over is open
  let openToken = 0;

  const list = (value) => (Array.isArray(value) ? value : []);
  const path = (pharmacyId, rest) => "/pharmacies/" + encodeURIComponent(pharmacyId) + rest;

  function ensurePanel() {
    if (panel) return panel;
    panel = ZelnarUI.createModal({ id: "inv-detail", className: "inv-slideover", title: "" });
    panel.modal.classList.add("inv-slide-modal");
    panel.modal.addEventListener("modal-closed", () => {
      current = null;
      openToken++;
    });
    return panel;
  }

  function markNode(page, px) {
    const span = el("span", "inv-mark");
    span.innerHTML = page.tmdaMarkHtml(px); // our own markup; the URL is escaped there
    return span;
  }

  // ---- loading ---------------------------------------------------------------------------

  async function open(row, page) {
    const p = ensurePanel();
    const token = ++openToken;
    p.title.textContent = "Inventory / " + row.name;
    p.body.replaceChildren(el("div", "state", "Loading\u2026"));
    ZelnarUI.openModal(p.modal);
    const pid = page.pharmacyId;
    try {
      const [batches, medicine, packages, top] = await Promise.all([
        Zelnar.get(path(pid, "/inventory"), { medicine_id: row.id }).catch(() => null),
        Zelnar.get("/medicines/" + encodeURIComponent(row.id)).catch(() => null),
        Zelnar.get(path(pid, "/medicines/" + encodeURIComponent(row.id) + "/packages")).catch(() => []),
        Zelnar.get(path(pid, "/reports/top-products"), { period: "year", medicine_id: row.id }).catch(() => null),
        page.readAssets(),
      ]);
      if (token !== openToken) return;
      if (batches === null && navigator.onLine === false) return showOffline(row, page);
      if (!Array.isArray(batches)) throw new Error("no batches");
      if (!batches.length) {
        p.body.replaceChildren(el("div", "state", "No batch data found for this medicine."));
        return;
      }
      const histories = await Promise.all(batches.map((b) =>
        Zelnar.get(path(pid, "/inventory/" + encodeURIComponent(b.id) + "/history")).catch(() => null)));
      const primaryId = batches[0].id;
      const [labels, verifications] = await Promise.all([readLabels(pid, primaryId), readVerifications(pid, primaryId)]);
      if (token !== openToken) return;
      current = {
        row: row,
        medicine: medicine || {},
        packages: list(packages),
        batches: batches,
        merged: M.mergeHistory(histories),
        top: top && list(top.products)[0] ? top.products[0] : null,
        labels: labels,
        verifications: verifications,
        primaryId: primaryId,
        pharmacyId: pid,
        page: page,
      };
      draw();
    } catch (err) {
      if (token !== openToken) return;
      if (navigator.onLine === false) return showOffline(row, page);
      console.warn("Could not load medicine detail:", err && err.message);
      p.body.replaceChildren(el("div", "state inv-state error", "Could not load medicine detail. Please try again."));
    }
  }

  function readLabels(pid, batchId) {
    return Zelnar.get(path(pid, "/inventory/" + encodeURIComponent(batchId) + "/label-requests")).then(list).catch(() => []);
  }

  function readVerifications(pid, batchId) {
    return Zelnar.get(path(pid, "/inventory/" + encodeURIComponent(batchId) + "/verification-requests")).then(list).catch(() => []);
  }

  // ---- the offline card ------------------------------------------------------------------

  function showOffline(row, page) {
    const status = M.statusOf(row, new Date());
    const card = el("div", "inv-offline");
    const note = el("p", "banner banner-warn");
    note.append(icon("ph-wifi-slash"), el("span", "", "You're offline and this item's full details haven't been downloaded to this device yet. Showing what's in your inventory list \u2014 connect to the internet to see photos, description, price history, or to edit and adjust this item."));
    card.appendChild(note);
    const head = el("div", "inv-offline-head");
    head.appendChild(pictureNode(row.image, row.name));
    const names = el("div", "");
    if (row.brand) names.appendChild(el("span", "inv-brand-pill", row.brand));
    names.appendChild(el("h2", "inv-detail-name", row.name));
    const tags = el("div", "inv-tags");
    if (row.category) tags.appendChild(el("span", "inv-tag", row.category));
    if (row.isTmdaVerified) {
      const tag = el("span", "inv-tag good");
      tag.append(markNode(page, 13), document.createTextNode(" TMDA Verified"));
      tags.appendChild(tag);
    }
    if (row.isControlled) tags.appendChild(el("span", "inv-tag warn", "Controlled Medicine"));
    names.appendChild(tags);
    head.appendChild(names);
    card.appendChild(head);
    card.appendChild(figures([
      ["In Stock", row.qty.toLocaleString("en-US") + " units"],
      ["Batches", String(row.batches)],
      ["Retail Price", money(row.price)],
      ["Earliest Expiry", M.formatDate(row.expiry)],
    ]));
    const statusLine = el("p", "inv-offline-status");
    statusLine.append(el("span", "muted", "Status "), el("span", "inv-status " + status.key, status.label));
    card.appendChild(statusLine);
    panel.body.replaceChildren(card);
  }

  // ---- drawing ---------------------------------------------------------------------------

  function pictureNode(url, name) {
    if (url) {
      const img = el("img", "inv-detail-img");
      img.src = url;
      img.alt = name || "";
      return img;
    }
    const box = el("div", "inv-detail-img placeholder");
    box.appendChild(icon("ph-pill"));
    return box;
  }

  function section(title, iconName) {
    const box = el("section", "inv-section");
    const head = el("h3", "inv-section-title");
    if (iconName) head.appendChild(icon(iconName));
    head.appendChild(document.createTextNode(title));
    box.appendChild(head);
    return box;
  }

  function figures(pairs) {
    const grid = el("dl", "inv-detail-figs");
    for (const [label, value, extra] of pairs) {
      const cell = el("div", "inv-detail-fig");
      cell.append(el("dt", "", label), el("dd", "", value));
      if (extra) cell.appendChild(el("span", "muted", extra));
      grid.appendChild(cell);
    }
    return grid;
  }

  function draw() {
    const d = current;
    const cols = el("div", "inv-detail-cols");
    cols.append(leftColumn(d), rightColumn(d));
    panel.body.replaceChildren(cols, activitySection(d), relatedSection(d));
  }

  function gallery(d) {
    const images = list(d.medicine.images).filter((i) => i && i.image_url)
      .sort((a, b) => (Number(a.sort_order) || 0) - (Number(b.sort_order) || 0));
    const box = el("div", "inv-gallery");
    const big = pictureNode(images[0] ? images[0].image_url : d.row.image, d.row.name);
    box.appendChild(big);
    if (images.length > 1) {
      const thumbs = el("div", "inv-thumbs");
      images.forEach((image, i) => {
        const b = el("button", "inv-thumb" + (i === 0 ? " active" : ""));
        b.type = "button";
        b.setAttribute("aria-label", "Show photo " + (i + 1));
        const img = el("img", "");
        img.src = image.image_url;
        img.alt = "";
        b.appendChild(img);
        b.addEventListener("click", () => {
          big.src = image.image_url;
          thumbs.querySelectorAll(".inv-thumb").forEach((t) => t.classList.toggle("active", t === b));
        });
        thumbs.appendChild(b);
      });
      box.appendChild(thumbs);
    }
    return box;
  }

  function ratingNode(m) {
    const count = Number(m.rating_count) || 0;
    const box = el("div", "inv-rating");
    if (!count) {
      box.appendChild(el("span", "muted", "No ratings yet"));
      return box;
    }
    const average = Number(m.rating_average) || 0;
    const filled = Math.round(average);
    const stars = el("span", "inv-stars");
    stars.setAttribute("aria-hidden", "true");
    for (let i = 1; i <= 5; i++) stars.appendChild(icon(i <= filled ? "ph-fill ph-star" : "ph-star"));
    box.append(stars, el("span", "", average.toFixed(1) + " (" + count + " " + (count === 1 ? "review" : "reviews") + ")"));
    return box;
  }

  function registrationRow(d) {
    const m = d.medicine;
    const row = el("div", "inv-reg");
    row.appendChild(el("span", "muted", "TMDA Registration"));
    const value = el("span", "inv-reg-value");
    if (m.is_tmda_verified) {
      value.append(markNode(d.page, 16), document.createTextNode(" " + (m.tmda_registration_number || "Pending")));
    } else {
      value.append(icon("ph-question"), document.createTextNode(" Not yet verified"));
    }
    row.appendChild(value);
    return row;
  }

  function leftColumn(d) {
    const m = d.medicine;
    const col = el("div", "inv-detail-left");
    col.appendChild(gallery(d));
    const brand = m.brand_name || d.row.brand;
    if (brand) {
      const pill = el("span", "inv-brand-pill", brand);
      if (m.is_tmda_verified) pill.append(document.createTextNode(" "), markNode(d.page, 14));
      col.appendChild(pill);
    }
    col.appendChild(el("h2", "inv-detail-name", m.generic_name || d.row.name));
    col.appendChild(ratingNode(m));
    const tags = el("div", "inv-tags");
    const tagTexts = [M.categoryLabel(m.category), m.subcategory, m.strength, m.dosage_form, m.volume,
      m.is_prescription ? "Prescription Required" : "Over-the-Counter"];
    for (const t of tagTexts) if (t) tags.appendChild(el("span", "inv-tag", String(t)));
    if (m.is_controlled) tags.appendChild(el("span", "inv-tag warn", "Controlled Medicine"));
    col.appendChild(tags);
    if (m.description) col.appendChild(el("p", "inv-description", m.description));
    if (m.company && m.company.name) {
      const maker = el("div", "inv-maker");
      if (m.company.logo_url) {
        const logo = el("img", "inv-maker-logo");
        logo.src = m.company.logo_url;
        logo.alt = "";
        maker.appendChild(logo);
      }
      maker.append(el("span", "muted", "Manufacturer"), el("strong", "", m.company.name));
      col.appendChild(maker);
    }
    col.appendChild(registrationRow(d));
    return col;
  }

  function actionButton(label, iconName, className) {
    const b = el("button", "btn " + (className || "btn-ghost"));
    b.type = "button";
    b.appendChild(icon(iconName));
    b.appendChild(el("span", "", label));
    return b;
  }

  function rightColumn(d) {
    const col = el("div", "inv-detail-right");
    const actions = el("div", "inv-detail-actions");
    const edit = actionButton("Edit Information", "ph-pencil-simple", "btn-primary");
    edit.id = "inv-edit";
    edit.addEventListener("click", () => window.InventoryEdit.open(d));
    const anyVisible = d.batches.some((b) => b.is_visible_online);
    const visibility = actionButton(anyVisible ? "Online" : "Hidden from customers", anyVisible ? "ph-globe" : "ph-eye-slash");
    visibility.id = "inv-visibility";
    visibility.setAttribute("aria-pressed", anyVisible ? "true" : "false");
    visibility.addEventListener("click", () => toggleVisibility(visibility));
    actions.append(edit, visibility);
    col.appendChild(actions);

    const totalCost = d.batches.reduce((sum, b) => sum + (Number(b.quantity) || 0) * (Number(b.buying_price) || 0), 0);
    const last = d.top
      ? ["Profit Generated", money(d.top.profit) + " (" + (Number(d.top.margin_percent) || 0) + "%)"]
      : ["Stock Value", money(M.stockValue(d.row))];
    col.appendChild(figures([
      ["In Stock", d.row.qty.toLocaleString("en-US") + " units"],
      ["Units Sold", String(d.top ? Number(d.top.units_sold) || 0 : d.merged.totalSold)],
      ["Total Cost", money(totalCost)],
      last,
    ]));
    col.append(trendSection(d), batchesSection(d), packsSection(d), labelsSection(d), verificationSection(d));
    return col;
  }

  function trendSection(d) {
    const box = section("Price Trend", "ph-chart-line");
    const retail = M.retailPackageOf(d.packages);
    const now = el("div", "inv-trend-now");
    now.append(el("strong", "", money(retail ? retail.retail_price : 0)), el("span", "muted", "Current retail price"));
    box.appendChild(now);
    const line = M.sparkline(d.merged.prices);
    if (!line) {
      box.appendChild(el("p", "muted", "Not enough price history yet to chart a trend."));
      return box;
    }
    const ns = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 " + line.width + " " + line.height);
    svg.setAttribute("class", "inv-spark");
    svg.setAttribute("role", "img");
    svg.setAttribute("aria-label", "Retail price over time");
    const poly = document.createElementNS(ns, "polyline");
    poly.setAttribute("points", line.points);
    svg.appendChild(poly);
    box.appendChild(svg);
    const range = el("div", "inv-spark-range");
    range.append(el("span", "", "Low " + money(line.low)), el("span", "", "High " + money(line.high)));
    box.appendChild(range);
    return box;
  }

  function batchesSection(d) {
    const box = section("Batches", "ph-stack");
    const ul = el("ul", "inv-lines");
    const now = new Date();
    for (const b of d.batches) {
      const li = el("li", "inv-line");
      const left = el("div", "");
      left.appendChild(el("strong", "", b.batch_number || "No batch #"));
      left.appendChild(el("span", "muted", (b.supplier_name || "No supplier") + " \u00b7 " + (b.storage_location || "No location")));
      const right = el("div", "inv-line-right");
      right.appendChild(el("strong", "", (Number(b.quantity) || 0).toLocaleString("en-US") + " units"));
      const discount = Number(b.discount_percent) || 0;
      right.appendChild(el("span", "muted", money(b.buying_price) + " buy" + (discount ? " \u00b7 " + discount + "% off" : "")));
      right.appendChild(el("span", M.isExpiring(b.expiry_date, now) ? "inv-expiring" : "muted", M.formatDate(b.expiry_date)));
      li.append(left, right);
      ul.appendChild(li);
    }
    box.appendChild(ul);
    return box;
  }

  function packsSection(d) {
    const box = section("Pricing & Packs", "ph-tag");
    const ul = el("ul", "inv-lines");
    for (const p of d.packages) {
      const li = el("li", "inv-line");
      const left = el("div", "");
      left.appendChild(el("strong", "", (p.pack_name || "Pack") + " (pack of " + M.packSizeOf(p) + ")"));
      const terms = (p.available_wholesale ? "Wholesale" + (p.wholesale_min_qty ? " \u00b7 min " + p.wholesale_min_qty : "") : "Retail only") +
        (Number(p.discount_percent) ? " \u00b7 " + p.discount_percent + "% discount" : "");
      left.appendChild(el("span", "muted", terms));
      const right = el("div", "inv-line-right");
      right.appendChild(el("strong", "", money(p.retail_price)));
      if (p.wholesale_price != null && Number(p.wholesale_price)) right.appendChild(el("span", "muted", money(p.wholesale_price) + " wholesale"));
      li.append(left, right);
      ul.appendChild(li);
    }
    if (!d.packages.length) ul.appendChild(el("li", "muted", "No packs yet."));
    box.appendChild(ul);
    return box;
  }

  function labelsSection(d) {
    const box = section("Labels", "ph-sticker");
    const chips = M.labelChips(d.labels);
    const wrap = el("div", "inv-tags");
    for (const chip of chips) wrap.appendChild(el("span", "inv-tag" + (chip.pending ? " pending" : " good"), chip.text));
    if (!chips.length) wrap.appendChild(el("span", "muted", "No labels applied."));
    box.appendChild(wrap);
    const apply = actionButton("Apply Label", "ph-plus");
    apply.id = "inv-apply-label";
    apply.addEventListener("click", openLabelDialog);
    box.appendChild(apply);
    return box;
  }

  function verificationSection(d) {
    const box = section("Verification", "ph-shield-check");
    const v = M.verificationState(d.verifications);
    const line = el("div", "inv-verify " + v.key);
    line.appendChild(el("strong", "", v.title));
    if (v.text) line.appendChild(el("span", "muted", v.text));
    box.appendChild(line);
    if (v.canRequest) {
      const ask = actionButton("Request Verification", "ph-paper-plane-tilt");
      ask.id = "inv-request-verify";
      ask.addEventListener("click", openVerifyDialog);
      box.appendChild(ask);
    }
    return box;
  }

  function activitySection(d) {
    const box = section("Activity", "ph-clock-counter-clockwise");
    box.classList.add("wide");
    const entries = M.activityEntries(d.merged, money);
    if (!entries.length) {
      box.appendChild(el("p", "muted", "No purchase, sale, or adjustment history yet."));
      return box;
    }
    const ul = el("ul", "inv-timeline");
    const icons = { purchase: "ph-truck", sale: "ph-shopping-cart-simple", adjustment: "ph-sliders-horizontal" };
    for (const e of entries) {
      const li = el("li", "inv-event " + e.kind);
      li.append(icon(icons[e.kind]), el("span", "", e.text), el("time", "muted", e.date));
      ul.appendChild(li);
    }
    box.appendChild(ul);
    return box;
  }

  function relatedSection(d) {
    const box = section("Related medicines", "ph-link");
    box.classList.add("wide");
    if (!d.merged.related.length) {
      box.appendChild(el("p", "muted", "No related medicines in this category yet."));
      return box;
    }
    const wrap = el("div", "inv-tags");
    for (const r of d.merged.related) {
      const chip = el("span", "inv-tag");
      chip.append(el("strong", "", r.brand_name || r.generic_name || ""), document.createTextNode(r.brand_name ? " " + (r.generic_name || "") : ""));
      wrap.appendChild(chip);
    }
    box.appendChild(wrap);
    return box;
  }

  // ---- writes of the slide-over ------------------------------------------------------------

  async function toggleVisibility(button) {
    const d = current;
    if (!d || button.hasAttribute("data-zelnar-busy")) return;
    const next = !d.batches.some((b) => b.is_visible_online);
    Zelnar.setButtonLoading(button, true, "Saving\u2026");
    try {
      await Promise.all(d.batches.map((b) => Zelnar.patch(path(d.pharmacyId, "/inventory/" + encodeURIComponent(b.id) + "/visibility"),
        { is_visible_online: next }, {
          queueableOffline: true,
          entityKind: "inventory_visibility",
          describe: "Online visibility",
          optimisticResponse: () => ({ id: b.id, is_visible_online: next, _optimistic: true }),
        })));
      for (const b of d.batches) b.is_visible_online = next;
      ZelnarUI.toast(next ? "Now visible to customers online" : "Hidden from customers online");
      if (current === d) draw();
    } catch (err) {
      ZelnarUI.toast((err && err.message) || "Could not update visibility.", "error");
      Zelnar.setButtonLoading(button, false);
    }
  }

  // A small dialog of the slide-over: title, body nodes, an inline error line and one
  // primary action that runs `submit` (answering true closes the dialog).
  function smallDialog(id, title, actionLabel, build, submit) {
    document.getElementById(id)?.remove();
    const dlg = ZelnarUI.createModal({ id: id, title: title });
    build(dlg.body);
    const error = el("p", "inv-form-error");
    error.setAttribute("role", "alert");
    error.hidden = true;
    const actions = el("div", "dialog-actions");
    const cancel = el("button", "btn btn-ghost", "Cancel");
    cancel.type = "button";
    cancel.setAttribute("data-close", "");
    const go = el("button", "btn btn-primary", actionLabel);
    go.type = "button";
    go.addEventListener("click", async () => {
      if (go.hasAttribute("data-zelnar-busy")) return;
      error.hidden = true;
      const fail = (message) => { error.textContent = message; error.hidden = false; };
      Zelnar.setButtonLoading(go, true, "Sending\u2026");
      let done = false;
      try {
        done = await submit(fail);
      } finally {
        Zelnar.setButtonLoading(go, false);
      }
      if (done) ZelnarUI.closeModal(dlg.modal);
    });
    actions.append(cancel, go);
    dlg.body.append(error, actions);
    dlg.modal.addEventListener("modal-closed", () => dlg.modal.remove());
    ZelnarUI.openModal(dlg.modal);
    return dlg;
  }

  // A label or verification request on the primary batch: sent (or queued), then that list
  // read again (the old one kept when the read fails) and the panel drawn again. Answers
  // whether it went.
  async function sendRequest(d, key, rest, body, o) {
    const listPath = path(d.pharmacyId, "/inventory/" + encodeURIComponent(d.primaryId) + rest);
    try {
      await Zelnar.post(listPath, body, {
        queueableOffline: true,
        entityKind: o.entityKind,
        describe: o.describe,
        optimisticResponse: o.optimistic,
      });
    } catch (err) {
      ZelnarUI.toast((err && err.message) || o.failed, "error");
      return false;
    }
    ZelnarUI.toast(o.done);
    const fresh = await Zelnar.get(listPath).catch(() => null);
    if (Array.isArray(fresh)) d[key] = fresh;
    if (current === d) draw();
    return true;
  }

  function openLabelDialog() {
    const d = current;
    if (!d) return;
    let preset = "";
    let input;
    smallDialog("inv-label-dialog", "Apply Label", "Submit for Approval", (body) => {
      const presets = el("div", "inv-presets");
      presets.setAttribute("role", "group");
      presets.setAttribute("aria-label", "Preset labels");
      const buttons = LABEL_PRESETS.map((name) => {
        const b = el("button", "inv-preset", name);
        b.type = "button";
        b.setAttribute("aria-pressed", "false");
        b.addEventListener("click", () => {
          preset = name;
          input.value = "";
          ZelnarUI.markChosen(buttons, (x) => x === b, "aria-pressed");
        });
        presets.appendChild(b);
        return b;
      });
      input = el("input", "input");
      input.type = "text";
      input.id = "inv-label-text";
      input.placeholder = "Or type a custom label\u2026";
      input.setAttribute("aria-label", "Custom label");
      input.addEventListener("input", () => {
        preset = "";
        ZelnarUI.markChosen(buttons, () => false, "aria-pressed");
      });
      body.append(presets, input);
    }, async (fail) => {
      const text = preset || input.value.trim();
      if (!text) {
        fail("Pick a preset or type a label.");
        return false;
      }
      return sendRequest(d, "labels", "/label-requests", { label_text: text }, {
        entityKind: "label_request",
        describe: "Label request \u00b7 " + text,
        optimistic: () => ({ id: "local-labelreq-" + Date.now(), label_text: text, status: "pending", _optimistic: true }),
        done: "Label submitted for approval",
        failed: "Could not submit label.",
      });
    });
  }

  function openVerifyDialog() {
    const d = current;
    if (!d) return;
    let note;
    smallDialog("inv-verify-dialog", "Request Verification", "Send Request", (body) => {
      note = el("textarea", "input inv-textarea");
      note.id = "inv-verify-note";
      note.rows = 3;
      note.placeholder = "Optional note for Zelnar (e.g. what needs verifying)";
      note.setAttribute("aria-label", "Note for Zelnar");
      body.appendChild(note);
    }, async () => {
      const text = note.value.trim() || null;
      return sendRequest(d, "verifications", "/verification-requests", { note: text }, {
        entityKind: "verification_request",
        describe: "Verification request",
        optimistic: () => ({ id: "local-verifyreq-" + Date.now(), note: text, status: "pending", _optimistic: true }),
        done: "Verification request sent to Zelnar",
        failed: "Could not send verification request.",
      });
    });
  }

  function close() {
    if (panel) ZelnarUI.closeModal(panel.modal);
  }

  return { open: open, close: close };
})();
