/* The staff pages' arithmetic: derived status, counts, filters, labels, the avatar, the CSV,
 * the access overrides, the sales chart and the invitation history. Pure functions of their
 * arguments: no DOM, no clock (times are passed in). */
(function (root) {
  "use strict";

  const STATUSES = {
    active: { label: "Active", colour: "#1f9254" },
    invited: { label: "Invited", colour: "#1d5fd6" },
    suspended: { label: "Suspended", colour: "#f73540" },
    declined: { label: "Declined", colour: "#9a9c9b" },
  };

  const ROLES = [
    { key: "owner", label: "Owner", colour: "#1f4842", fill: "#dfeae7",
      description: "Full oversight of sales, stock, staff and reports" },
    { key: "pharmacist", label: "Pharmacist", colour: "#8b5cf6", fill: "#f1ecfd",
      description: "Dispenses medicine and manages prescriptions" },
    { key: "cashier", label: "Cashier", colour: "#1d5fd6", fill: "#e8f0ff",
      description: "Handles the till and customer checkouts" },
    { key: "technician", label: "Technician", colour: "#c88a2c", fill: "#fbf1e0",
      description: "Prepares stock, batches and dispenses alongside pharmacists" },
    { key: "delivery_rider", label: "Delivery Rider", colour: "#0891b2", fill: "#e3f6f9",
      description: "Delivers orders to customers and branches" },
    { key: "operator", label: "Operator", colour: "#e0457b", fill: "#fce8f0",
      description: "Runs warehouse, packing and inventory operations" },
  ];

  const UNKNOWN_ROLE_COLOUR = "#6b6f6e";
  const UNKNOWN_ROLE_FILL = "#f0f1f1";

  // Invited and declined come from the invitation itself, so a pending invite that is not yet
  // active still counts as invited rather than suspended.
  function derivedStatus(record) {
    const r = record || {};
    if (r.status === "pending") return "invited";
    if (r.status === "declined") return "declined";
    if (r.is_active === false) return "suspended";
    return "active";
  }

  function statusInfo(key) {
    return Object.assign({ key: key }, STATUSES[key] || STATUSES.active);
  }

  // A role the page does not know is shown as its own key in grey.
  function roleInfo(key) {
    const known = ROLES.find((r) => r.key === key);
    if (known) return known;
    const text = key == null ? "" : String(key);
    return { key: text, label: text, colour: UNKNOWN_ROLE_COLOUR, fill: UNKNOWN_ROLE_FILL, description: "" };
  }

  function counts(records) {
    const list = Array.isArray(records) ? records : [];
    const c = { total: list.length, active: 0, suspended: 0, invited: 0, declined: 0 };
    for (const r of list) c[derivedStatus(r)] += 1;
    return c;
  }

  function peopleText(n) {
    return n + " " + (n === 1 ? "person" : "people");
  }

  // The role menu: "All roles" first, then every role in display order, each with its count.
  function roleMenu(records) {
    const list = Array.isArray(records) ? records : [];
    const entries = [{ key: "", label: "All roles", count: list.length }];
    for (const role of ROLES) {
      entries.push({ key: role.key, label: role.label, count: list.filter((r) => r.role === role.key).length });
    }
    return entries.map((e) => Object.assign(e, { countText: peopleText(e.count) }));
  }

  // Status tab, role and search all apply together. The search matches names and role labels
  // without regard to case, and phones as typed.
  function filterStaff(records, filters) {
    const f = filters || {};
    const text = String(f.search || "").trim();
    const lower = text.toLowerCase();
    return (Array.isArray(records) ? records : []).filter((r) => {
      if (f.status && f.status !== "all" && derivedStatus(r) !== f.status) return false;
      if (f.role && r.role !== f.role) return false;
      if (!text) return true;
      return String(r.user_name || "").toLowerCase().includes(lower) ||
        roleInfo(r.role).label.toLowerCase().includes(lower) ||
        String(r.user_phone || "").includes(text);
    });
  }

  function employeeId(id) {
    return "STF-" + String(id == null ? "" : id).slice(0, 8).toUpperCase();
  }

  // First letter of each of the first two words of the name.
  function initials(name) {
    const words = String(name == null ? "" : name).trim().split(/\s+/).filter(Boolean);
    if (!words.length) return "?";
    return words.slice(0, 2).map((w) => w.charAt(0)).join("").toUpperCase();
  }

  // The role colour fading to the same colour 30 darker in each channel.
  function darker(hex) {
    const m = /^#([0-9a-f]{6})$/i.exec(String(hex || ""));
    if (!m) return hex;
    const n = parseInt(m[1], 16);
    const channel = (shift) => Math.max(0, ((n >> shift) & 255) - 30).toString(16).padStart(2, "0");
    return "#" + channel(16) + channel(8) + channel(0);
  }

  function avatarGradient(roleKey) {
    const colour = roleInfo(roleKey).colour;
    return "linear-gradient(135deg, " + colour + ", " + darker(colour) + ")";
  }

  function csvValue(value) {
    return '"' + String(value == null ? "" : value).replace(/"/g, '""') + '"';
  }

  // Every record, not the filtered view; `formatDate` turns "joined_at" into the shown date.
  function csvText(records, formatDate) {
    const lines = [["Name", "Role", "Phone", "Status", "Joined"].map(csvValue).join(",")];
    for (const r of Array.isArray(records) ? records : []) {
      lines.push([
        r.user_name, roleInfo(r.role).label, r.user_phone, statusInfo(derivedStatus(r)).label,
        formatDate ? formatDate(r.joined_at) : r.joined_at,
      ].map(csvValue).join(","));
    }
    return lines.join("\n");
  }

  // Only the switches that differ from what the person already has are sent: switching on
  // something the role already grants sends nothing, switching it off sends false.
  function overridesDiff(effective, switches) {
    const has = new Set(Array.isArray(effective) ? effective : []);
    const diff = {};
    for (const key of Object.keys(switches || {})) {
      const on = !!switches[key];
      if (on !== has.has(key)) diff[key] = on;
    }
    return diff;
  }

  // The sales line: width × height units with a margin, scaled from min(0, lowest) to the
  // highest total; a flat line counts its range as 1.
  function salesChart(days, width, height, margin) {
    const list = Array.isArray(days) ? days : [];
    if (list.length < 2) return null;
    const totals = list.map((d) => Number(d && d.total) || 0);
    const low = Math.min(0, ...totals);
    const high = Math.max(...totals);
    const range = high - low || 1;
    const points = totals.map((t, i) => ({
      x: round(margin + (i * (width - 2 * margin)) / (list.length - 1)),
      y: round(height - margin - ((t - low) * (height - 2 * margin)) / range),
    }));
    const line = points.map((p, i) => (i ? "L" : "M") + p.x + " " + p.y).join(" ");
    const first = points[0];
    const last = points[points.length - 1];
    const area = line + " L" + last.x + " " + height + " L" + first.x + " " + height + " Z";
    return { points: points, line: line, area: area, last: last, lowest: Math.min(...totals), highest: high };
  }

  function round(n) {
    return Math.round(n * 100) / 100;
  }

  // The sales of the days on or after `since` (today's local midnight), and all transactions.
  function salesSince(days, since) {
    const from = since instanceof Date ? since.getTime() : Number(since);
    return (Array.isArray(days) ? days : []).reduce((sum, d) => {
      const at = dayStart(d && d.date);
      return at !== null && at >= from ? sum + (Number(d.total) || 0) : sum;
    }, 0);
  }

  // "YYYY-MM-DD" is a local calendar day; anything longer is an instant.
  function dayStart(text) {
    if (!text) return null;
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
    const d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(text);
    return isNaN(d.getTime()) ? null : d.getTime();
  }

  function transactionCount(days) {
    return (Array.isArray(days) ? days : []).reduce((sum, d) => sum + (Number(d && d.count) || 0), 0);
  }

  const OUTCOMES = { accepted: "Accepted", declined: "Declined" };

  // Newest invitation first, each with its outcome and its lines; `formatDate` formats dates.
  function invitationHistory(records, formatDate) {
    const fmt = formatDate || String;
    const list = (Array.isArray(records) ? records : []).slice();
    list.sort((a, b) => String(b.joined_at || "").localeCompare(String(a.joined_at || "")));
    return list.map((r) => {
      const outcome = OUTCOMES[r.status] || "Pending";
      let meta = r.invited_by_name ? "Invited by " + r.invited_by_name + " · " : "";
      meta += "Sent " + fmt(r.joined_at);
      if (r.responded_at) meta += " · " + outcome + " " + fmt(r.responded_at);
      return {
        record: r,
        outcome: outcome,
        line: "Invited as " + roleInfo(r.role).label + " · " + (r.user_phone || "—"),
        meta: meta,
        removable: r.status === "declined",
      };
    });
  }

  // The person's own POS sales, newest first.
  function salesOf(sales, userId) {
    return (Array.isArray(sales) ? sales : [])
      .filter((s) => s && userId != null && String(s.cashier_id) === String(userId))
      .sort((a, b) => String(b.sold_at || "").localeCompare(String(a.sold_at || "")));
  }

  function saleTime(sale) {
    const t = new Date(sale && sale.sold_at).getTime();
    return isNaN(t) ? null : t;
  }

  // The sum of the sales since today's midnight and the number since thirty days back.
  function saleFigures(sales, todayStart, monthStart) {
    let today = 0;
    let month = 0;
    for (const s of Array.isArray(sales) ? sales : []) {
      const t = saleTime(s);
      if (t === null) continue;
      if (t >= todayStart) today += Number(s.total) || 0;
      if (t >= monthStart) month += 1;
    }
    return { today: today, transactions: month };
  }

  const api = {
    STATUSES: STATUSES,
    ROLES: ROLES,
    derivedStatus: derivedStatus,
    statusInfo: statusInfo,
    roleInfo: roleInfo,
    counts: counts,
    roleMenu: roleMenu,
    filterStaff: filterStaff,
    employeeId: employeeId,
    initials: initials,
    darker: darker,
    avatarGradient: avatarGradient,
    csvText: csvText,
    overridesDiff: overridesDiff,
    salesChart: salesChart,
    salesSince: salesSince,
    transactionCount: transactionCount,
    invitationHistory: invitationHistory,
    salesOf: salesOf,
    saleFigures: saleFigures,
  };
  root.StaffModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
