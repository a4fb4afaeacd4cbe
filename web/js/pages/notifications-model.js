/* The notification feed's arithmetic: the kind of each notification (label, icon, the page it
 * opens), the counts, the tab and kind filters with the kind menu, the day groups and the
 * texts that depend on a number. Pure functions of their arguments: no DOM, no clock. */
(function (root) {
  "use strict";

  const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
  const DAY_MS = 86400000;

  const orderPage = (payload) => payload && payload.order_id != null
    ? "orders-full.html?order=" + encodeURIComponent(payload.order_id) : "orders-full.html";

  // Tried in order against the type; the first that matches wins.
  const KINDS = [
    { key: "delivered", pattern: /delivered/i, label: "Delivered", icon: "ph-package", open: orderPage },
    { key: "orders", pattern: /new_order|order_status|order/i, label: "Orders", icon: "ph-shopping-bag", open: orderPage },
    { key: "payments", pattern: /payment/i, label: "Payments", icon: "ph-currency-circle-dollar", open: () => "transactions.html" },
    { key: "new_items", pattern: /medicine_request/i, label: "New items", icon: "ph-clipboard-text", open: () => "item-request.html" },
    { key: "reviews", pattern: /review/i, label: "Reviews", icon: "ph-star", open: () => "settings.html" },
    { key: "stock", pattern: /stock|inventory/i, label: "Stock", icon: "ph-stack", open: () => "inventory.html" },
    { key: "prescriptions", pattern: /prescription|rx/i, label: "Prescriptions", icon: "ph-first-aid-kit", open: () => "prescription-review.html" },
  ];
  const GENERAL = { key: "general", label: "General", icon: "ph-bell", open: () => null };

  function kindOf(type) {
    const text = String(type || "");
    return KINDS.find((k) => k.pattern.test(text)) || GENERAL;
  }

  // The page a notification opens, or null.
  function targetOf(notification) {
    return kindOf(notification.type).open(notification.payload || {});
  }

  const startOfDay = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
  const created = (n) => new Date(n.created_at);

  function counts(list, now) {
    const midnight = startOfDay(now);
    const weekStart = new Date(midnight.getFullYear(), midnight.getMonth(), midnight.getDate() - 6);
    const kinds = new Set(list.map((n) => kindOf(n.type).key));
    return {
      unread: list.filter((n) => !n.is_read).length,
      today: list.filter((n) => created(n) >= midnight).length,
      week: list.filter((n) => created(n) >= weekStart).length,
      all: list.length,
      kinds: kinds.size,
      kindsText: kinds.size + (kinds.size === 1 ? " category" : " categories"),
    };
  }

  // "All types" and each present kind with its count: most frequent first, ties in order of
  // first appearance.
  function kindMenu(list) {
    const tally = new Map();
    for (const n of list) {
      const k = kindOf(n.type);
      const entry = tally.get(k.key) || { key: k.key, label: k.label, count: 0 };
      entry.count += 1;
      tally.set(k.key, entry);
    }
    const present = [...tally.values()].sort((a, b) => b.count - a.count);
    return [{ key: "all", label: "All types", count: list.length }].concat(present);
  }

  function visible(list, tab, kind) {
    return newestFirst(list).filter((n) => (tab !== "unread" || !n.is_read) &&
      (!kind || kind === "all" || kindOf(n.type).key === kind));
  }

  function newestFirst(list) {
    return list.slice().sort((a, b) => created(b) - created(a));
  }

  function dateText(d) {
    return String(d.getDate()).padStart(2, "0") + " " + MONTHS[d.getMonth()] + " " + d.getFullYear();
  }

  // "Today", "Yesterday", the weekday within the last seven days, else the date.
  function dayHeader(iso, now) {
    const d = new Date(iso);
    if (isNaN(d)) return "";
    const back = Math.round((startOfDay(now) - startOfDay(d)) / DAY_MS);
    if (back === 0) return "Today";
    if (back === 1) return "Yesterday";
    if (back > 1 && back < 7) return WEEKDAYS[d.getDay()];
    return dateText(d);
  }

  // Rows in the order given, cut into days: [{ label, rows }].
  function groupByDay(rows, now) {
    const groups = [];
    for (const n of rows) {
      const label = dayHeader(n.created_at, now);
      const last = groups[groups.length - 1];
      if (last && last.label === label) last.rows.push(n);
      else groups.push({ label: label, rows: [n] });
    }
    return groups;
  }

  function relativeTime(iso, now) {
    const seconds = Math.max(0, Math.round((now - new Date(iso)) / 1000));
    if (seconds < 60) return "just now";
    const minutes = Math.floor(seconds / 60);
    if (minutes < 60) return minutes + " min ago";
    const hours = Math.floor(minutes / 60);
    if (hours < 24) return hours + (hours === 1 ? " hour ago" : " hours ago");
    const days = Math.floor(hours / 24);
    return days + (days === 1 ? " day ago" : " days ago");
  }

  function dateTimeText(iso) {
    const d = new Date(iso);
    if (isNaN(d)) return "";
    return dateText(d) + ", " + String(d.getHours()).padStart(2, "0") + ":" +
      String(d.getMinutes()).padStart(2, "0");
  }

  function markedAllText(n) {
    return n + (n === 1 ? " notification" : " notifications") + " marked as read";
  }

  // Rows fade in one after another, but never keep the last waiting long.
  function fadeDelay(index) {
    return Math.min(index * 32, 520);
  }

  function withRead(list, id, isRead) {
    return list.map((n) => (id == null || n.id === id) ? Object.assign({}, n, { is_read: isRead }) : n);
  }

  const api = {
    kindOf, targetOf, counts, kindMenu, visible, dayHeader, groupByDay, relativeTime,
    dateTimeText, markedAllText, fadeDelay, withRead,
  };
  root.NotificationsModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
