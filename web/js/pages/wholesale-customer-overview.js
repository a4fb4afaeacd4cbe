/* The Overview tab of the wholesale customer profile: the six-month contribution grid,
 * activity, insights, revenue impact, order breakdown, outstanding invoices, the customer's
 * own stock signals and its complaints (with the answer form). The two optional sections come
 * from their own requests after the page is drawn and vanish on any failure. */
window.WholesaleCustomerOverview = (function () {
  "use strict";

  const M = window.WholesaleCustomerModel;
  const P = window.WholesaleCustomerParts;
  const el = P.el;
  const icon = P.icon;
  const page = () => window.WholesaleCustomerPage;
  const money = (n) => Zelnar.fmtMoney(n);

  // null: not loaded or failed (the section stays hidden).
  const extras = { storeInsights: null, complaints: null };

  function section(title, id, wide) {
    const card = el("section", "card wsc-section" + (wide ? " wide" : ""));
    if (id) card.id = id;
    card.appendChild(el("h3", "wsc-section-title", title));
    return card;
  }

  function draw(box) {
    const s = page().state;
    const today = page().today();
    const grid = el("div", "wsc-overview");
    grid.append(heatMap(s.invoices, today), insights(s, today), activity(s), impact(s, today),
      breakdown(s), outstanding(s, today));
    const stock = storeInsights();
    if (stock) grid.appendChild(stock);
    const complaints = complaintsSection();
    if (complaints) grid.appendChild(complaints);
    box.appendChild(grid);
  }

  // ---- contribution grid -------------------------------------------------------------------

  function heatMap(invoices, today) {
    const g = M.contributionGrid(invoices, today);
    const card = section("Contribution", "wsHeat", true);
    const wrap = el("div", "wsc-heat");
    const months = el("div", "wsc-heat-months");
    months.style.gridTemplateColumns = "repeat(" + g.weeks.length + ", 14px)";
    for (const label of g.labels) {
      const m = el("span", "", label.text);
      m.style.gridColumn = String(label.week + 1);
      months.appendChild(m);
    }
    const cells = el("div", "wsc-heat-grid");
    cells.style.gridTemplateColumns = "repeat(" + g.weeks.length + ", 14px)";
    g.weeks.forEach((week, w) => {
      for (const day of week) {
        const cell = el("span", "wsc-heat-cell l" + day.level);
        cell.style.gridColumn = String(w + 1);
        cell.style.gridRow = String(new Date(day.date + "T00:00:00Z").getUTCDay() + 1);
        cell.title = day.title;
        cell.dataset.date = day.date;
        cells.appendChild(cell);
      }
    });
    wrap.append(months, cells);
    card.appendChild(wrap);
    const foot = el("div", "wsc-heat-foot");
    foot.appendChild(el("span", "muted", g.totalText));
    const legend = el("span", "wsc-heat-legend muted");
    legend.appendChild(el("span", "", "Less"));
    for (let l = 0; l <= 4; l++) legend.appendChild(el("span", "wsc-heat-cell l" + l));
    legend.appendChild(el("span", "", "More"));
    foot.appendChild(legend);
    card.appendChild(foot);
    return card;
  }

  // ---- activity, insights, impact ------------------------------------------------------------

  function activity(s) {
    const card = section("Activity", "wsActivity");
    const rows = M.activity(s.invoices, s.proformas);
    if (!rows.length) {
      card.appendChild(el("p", "muted wsc-empty", "No activity yet for this customer"));
      return card;
    }
    const list = el("ul", "wsc-activity");
    for (const row of rows) {
      const li = el("li", "wsc-activity-row " + row.kind);
      li.appendChild(icon(row.kind === "invoice" ? "ph-arrow-down" : row.kind === "payment" ? "ph-arrow-up" : "ph-file-text"));
      const text = el("span", "wsc-two");
      text.appendChild(el("span", "", row.text));
      text.appendChild(el("span", "muted", M.longDate(row.date)));
      li.appendChild(text);
      if (row.amount !== null) {
        li.appendChild(el("strong", row.amount < 0 ? "good" : "bad", (row.amount < 0 ? "− " : "") + money(Math.abs(row.amount))));
      }
      list.appendChild(li);
    }
    card.appendChild(list);
    return card;
  }

  function insights(s, today) {
    const card = section("Insights", "wsInsights");
    for (const item of M.insights(s.customer, s.invoices, today)) {
      const row = el("div", "wsc-insight " + item.tone);
      row.dataset.insight = item.key;
      row.appendChild(icon(item.tone === "good" ? "ph-check-circle" : "ph-warning"));
      const text = el("div", "wsc-two");
      text.appendChild(el("strong", "", item.title));
      text.appendChild(el("span", "", item.text));
      if (item.link) {
        const link = P.button("wsc-link", item.link.label);
        link.addEventListener("click", () => page().showTab(item.link.tab));
        text.appendChild(link);
      }
      row.appendChild(text);
      card.appendChild(row);
    }
    return card;
  }

  function impact(s, today) {
    const r = M.revenueImpact(s.customer, s.invoices, today);
    const card = section("Revenue impact", "wsImpact");
    const grid = el("div", "wsc-impact");
    for (const [label, item, tone] of [["Revenue at risk", r.atRisk, "bad"], ["Avg. days to pay", r.daysToPay, "warn"],
      ["Credit utilisation", r.utilisation, "warn"], ["Order frequency", r.frequency, ""]]) {
      const cell = el("div", "wsc-impact-cell");
      cell.appendChild(el("span", "muted", label));
      cell.appendChild(el("strong", item.alert ? tone : "", item.value));
      grid.appendChild(cell);
    }
    card.appendChild(grid);
    return card;
  }

  // ---- lists -------------------------------------------------------------------------------

  function breakdown(s) {
    const card = section("Order breakdown", "wsBreakdown");
    const rows = M.orderBreakdown(s.invoices, s.proformas);
    if (!rows.length) {
      card.appendChild(el("p", "muted wsc-empty", "No invoices or proforma yet"));
      return card;
    }
    const list = el("ul", "wsc-list");
    for (const r of rows) {
      const li = el("li");
      li.appendChild(el("strong", "", r.number));
      li.appendChild(el("span", "wsc-kind " + r.kind.toLowerCase(), r.kind));
      li.appendChild(el("span", "muted", M.shortDate(r.date)));
      li.appendChild(el("strong", "wsc-amount", money(r.amount)));
      list.appendChild(li);
    }
    card.appendChild(list);
    return card;
  }

  function outstanding(s, today) {
    const card = section("Outstanding invoices", "wsOutstanding", true);
    const rows = M.outstandingInvoices(s.invoices, today);
    if (!rows.length) {
      card.appendChild(el("p", "muted wsc-empty", "All invoices are settled 🎉"));
      return card;
    }
    const list = el("ul", "wsc-list");
    for (const r of rows) {
      const li = el("li");
      li.dataset.invoiceId = r.invoice.id;
      li.appendChild(el("strong", "", r.invoice.number));
      li.appendChild(el("span", r.overdue ? "bad" : "muted", r.dueText));
      li.appendChild(el("strong", "wsc-amount", money(r.balance)));
      const pay = P.button("btn btn-ghost btn-small", "Confirm payment");
      pay.addEventListener("click", () => WholesaleCustomerForms.recordPayment(r.invoice));
      li.appendChild(pay);
      list.appendChild(li);
    }
    card.appendChild(list);
    return card;
  }

  // ---- the customer's own stock and its complaints ----------------------------------------

  const TONES = { red: "bad", amber: "warn", orange: "warn", yellow: "warn", green: "good", blue: "info" };

  function storeInsights() {
    const data = extras.storeInsights;
    if (!data || !data.available) return null;
    const card = section("Store insights", "wsStoreInsights");
    const list = Array.isArray(data.insights) ? data.insights : [];
    if (!list.length) card.appendChild(el("p", "muted wsc-empty", "Nothing unusual to flag in their stock right now."));
    for (const item of list) {
      const row = el("div", "wsc-insight " + (TONES[item.severity] || "info"));
      // Only names from the icon font are used as class names.
      row.appendChild(icon(/^ph-[a-z-]+$/.test(String(item.icon || "")) ? item.icon : "ph-info"));
      const text = el("div", "wsc-two");
      text.appendChild(el("strong", "", item.title || ""));
      text.appendChild(el("span", "", item.message || ""));
      row.appendChild(text);
      card.appendChild(row);
    }
    return card;
  }

  function complaintsSection() {
    const list = extras.complaints;
    if (!list || !list.length) return null;
    const card = section("Complaints", "wsComplaints", true);
    for (const c of list) card.appendChild(complaintCard(c));
    return card;
  }

  function complaintCard(c) {
    const open = c.status === "open";
    const box = el("div", "wsc-complaint " + (open ? "open" : "closed"));
    box.dataset.complaintId = c.id;
    box.appendChild(icon(open ? "ph-warning" : "ph-check-circle"));
    const body = el("div", "wsc-two");
    const head = el("div", "wsc-complaint-head");
    head.appendChild(el("strong", "", c.category || "Complaint"));
    head.appendChild(el("span", "muted", M.longDate(c.created_at)));
    body.appendChild(head);
    body.appendChild(el("span", "", c.message || ""));
    if (c.seller_response) {
      const answer = el("p", "wsc-response");
      answer.appendChild(el("strong", "", "Your response: "));
      answer.appendChild(el("span", "", c.seller_response));
      body.appendChild(answer);
    } else {
      const respond = P.button("wsc-link", "Respond");
      respond.addEventListener("click", () => respond.replaceWith(responseForm(c)));
      body.appendChild(respond);
    }
    box.appendChild(body);
    return box;
  }

  function responseForm(c) {
    const form = el("div", "wsc-respond");
    const field = P.textarea("How are you addressing this?", 2);
    field.setAttribute("aria-label", "Your response");
    const send = P.button("btn btn-primary btn-small", "Send response");
    send.addEventListener("click", async () => {
      const text = field.value.trim();
      if (!text) {
        page().toast("Write a response first", "error");
        field.focus();
        return;
      }
      Zelnar.setButtonLoading(send, true, "Sending…");
      try {
        await page().state.req.respond(c.id, text);
        page().toast("Response sent");
        await loadComplaints();
        page().draw();
      } catch (err) {
        page().toast((err && err.message) || "Could not send response", "error");
      } finally {
        Zelnar.setButtonLoading(send, false);
      }
    });
    form.append(field, send);
    setTimeout(() => field.focus(), 0);
    return form;
  }

  async function loadComplaints() {
    const s = page().state;
    try {
      const rows = await s.req.complaints(s.customer.id);
      extras.complaints = Array.isArray(rows) ? rows : (rows && Array.isArray(rows.items) ? rows.items : []);
    } catch (err) {
      console.warn("Could not load complaints:", err && err.message);
      extras.complaints = null;
    }
  }

  async function loadStoreInsights() {
    const s = page().state;
    try {
      extras.storeInsights = await s.req.storeInsights(s.customer.id);
    } catch (err) {
      console.warn("Could not load store insights:", err && err.message);
      extras.storeInsights = null;
    }
  }

  async function loadExtras() {
    await Promise.all([loadComplaints(), loadStoreInsights()]);
    if (page().state.tab === "overview") page().draw();
  }

  return { draw: draw, loadExtras: loadExtras };
})();
