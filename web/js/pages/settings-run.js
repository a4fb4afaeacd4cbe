/* The settings page's right column: how the pharmacy runs. Payment channels and the other
 * payment switches, working hours, delivery basics and zones, alert and privacy switches,
 * and the map pin. Each section folds; its summary is redrawn after every change. */
window.SettingsRun = (function () {
  "use strict";

  const M = window.SettingsModel;
  const S = window.SettingsPage;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const $ = (id) => document.getElementById(id);
  const p = () => S.state.p;
  const MAP_ZOOM = 16;
  const REMEASURE_MS = 380;

  // ---- payments ------------------------------------------------------------------------------

  let editing = null;  // the channel definition open in the editor

  function drawChannels() {
    const list = $("channel-list");
    list.replaceChildren();
    for (const def of M.CHANNELS) {
      const row = M.channelOf(S.state.channels, def.value);
      const line = el("div", "settings-channel");
      const logo = el("span", "settings-channel-logo", def.label.charAt(0));
      logo.style.background = def.colour;
      logo.setAttribute("aria-hidden", "true");
      const words = el("button", "settings-channel-words");
      words.type = "button";
      words.append(el("strong", "", def.label), el("small", "muted", M.channelLine(S.state.channels, def)));
      words.addEventListener("click", () => openEditor(def));
      const input = el("input", "settings-switch");
      input.type = "checkbox";
      input.setAttribute("role", "switch");
      input.setAttribute("aria-label", def.label);
      input.dataset.channel = def.value;
      input.checked = !!(row && row.is_enabled);
      input.addEventListener("change", () => flipChannel(def, input));
      line.append(logo, words, input);
      list.appendChild(line);
    }
    S.setSummary("payments", M.paymentSummary(S.state.channels));
  }

  function channelWrite(body) {
    return S.queued("put", S.base("/payment-channels"), body, "pharmacy_payment_channel",
      "Payment channel", body);
  }

  async function flipChannel(def, input) {
    const row = M.channelOf(S.state.channels, def.value);
    if (!row || !String(row.paybill_number || "").trim()) {
      input.checked = false;
      openEditor(def);
      S.fail(null, "Add a paybill number first");
      return;
    }
    const on = input.checked;
    input.disabled = true;
    try {
      const saved = await channelWrite({ channel: def.value, paybill_number: row.paybill_number,
        account_name: row.account_name, is_enabled: on });
      S.state.channels = M.replaceChannel(S.state.channels, Object.assign({}, row, saved, { is_enabled: on }));
      S.toast(def.label + (on ? " enabled" : " disabled"));
    } catch (err) {
      input.checked = !on;
      S.fail(err, "Could not update channel");
    } finally {
      input.disabled = false;
      drawChannels();
    }
  }

  function openEditor(def) {
    editing = def;
    const row = M.channelOf(S.state.channels, def.value) || {};
    $("channel-editor-title").textContent = def.label;
    $("channel-paybill").value = row.paybill_number || "";
    $("channel-account").value = row.account_name || "";
    $("channel-enabled").checked = row.is_enabled !== undefined ? !!row.is_enabled : true;
    UI.openModal("channel-editor");
    $("channel-paybill").focus();
  }

  async function saveChannel(event) {
    event.preventDefault();
    const error = M.channelFormError($("channel-paybill").value, $("channel-account").value);
    if (error) { S.fail(null, error); return; }
    const body = {
      channel: editing.value,
      paybill_number: $("channel-paybill").value.trim(),
      account_name: $("channel-account").value.trim(),
      is_enabled: $("channel-enabled").checked,
    };
    const button = $("channel-save");
    window.Zelnar.setButtonLoading(button, true);
    try {
      const saved = await channelWrite(body);
      S.state.channels = M.replaceChannel(S.state.channels, Object.assign({}, body, saved));
      UI.closeModal("channel-editor");
      S.toast("Channel saved");
      drawChannels();
    } catch (err) {
      S.fail(err, "Could not save channel");
    } finally {
      window.Zelnar.setButtonLoading(button, false);
    }
  }

  function drawSwitchList(boxId, defs, toastOf) {
    const box = $(boxId);
    box.replaceChildren();
    for (const def of defs) {
      box.appendChild(S.switchRow(def, p()[def.key],
        (input) => S.writeSwitch(input, def.key, toastOf && ((on) => toastOf(def, on)))).row);
    }
  }

  // ---- working hours -------------------------------------------------------------------------

  function drawHours() {
    const box = $("hours-rows");
    box.replaceChildren();
    for (const r of M.hoursRows(p())) {
      const row = el("div", "settings-hours-row");
      row.dataset.day = r.key;
      const from = timeInput(r.from, r.label + " opens");
      const to = timeInput(r.to, r.label + " closes");
      const open = el("input", "settings-switch");
      open.type = "checkbox";
      open.setAttribute("role", "switch");
      open.setAttribute("aria-label", r.label + " open");
      open.checked = r.open;
      const mark = () => { from.disabled = to.disabled = !open.checked; };
      open.addEventListener("change", mark);
      mark();
      row.append(el("strong", "", r.label), from, el("span", "muted", "to"), to, open);
      box.appendChild(row);
    }
    S.setSummary("hours", M.hoursSummary(p()));
  }

  function timeInput(value, label) {
    const input = el("input", "input settings-time");
    input.type = "time";
    input.value = value;
    input.setAttribute("aria-label", label);
    return input;
  }

  function saveHours() {
    const rows = Array.from(document.querySelectorAll(".settings-hours-row")).map((row) => {
      const [from, to] = row.querySelectorAll(".settings-time");
      return { key: row.dataset.day, from: from.value, to: to.value,
        open: row.querySelector(".settings-switch").checked };
    });
    const days = M.hoursBody(rows);
    S.saveWith($("hours-save"), () => S.queued("patch", S.base("/working-hours"), { days: days },
      "pharmacy_working_hours", "Working hours", { id: S.state.pharmacyId, working_hours: days }),
    "Working hours saved", "Could not save working hours");
  }

  // ---- delivery ------------------------------------------------------------------------------

  function drawDelivery() {
    $("delivery-minutes").value = p().estimated_delivery_minutes ?? "";
    $("delivery-free").value = p().free_delivery_threshold ?? "";
    drawZones();
  }

  function drawZones() {
    const list = $("zone-list");
    list.replaceChildren();
    const zones = M.sortedZones(S.state.zones);
    if (!zones.length) list.appendChild(el("p", "muted settings-empty", "No delivery zones yet \u2014 add your first below."));
    for (const z of zones) {
      const row = el("div", "settings-zone" + (z._optimistic || z._pending_sync ? " pending" : ""));
      row.append(el("span", "settings-zone-badge", z.max_distance_km + "km"));
      const words = el("span", "settings-zone-words");
      words.append(el("strong", "", "Up to " + z.max_distance_km + " km"),
        el("small", "muted", window.Zelnar.fmtMoney(z.fee) + " delivery fee"));
      const remove = el("button", "icon-btn");
      remove.type = "button";
      remove.setAttribute("aria-label", "Remove zone");
      remove.appendChild(UI.icon("ph-trash"));
      remove.addEventListener("click", () => removeZone(z, remove));
      row.append(words, remove);
      list.appendChild(row);
    }
    S.setSummary("delivery", M.deliverySummary(p(), S.state.zones));
  }

  function saveDeliveryBasics() {
    const body = {
      estimated_delivery_minutes: M.numberOrZero($("delivery-minutes").value),
      free_delivery_threshold: M.numberOrZero($("delivery-free").value),
    };
    S.saveWith($("delivery-save"), () => S.patchRecord(body), "Delivery settings saved",
      "Could not save delivery settings");
  }

  async function addZone(event) {
    event.preventDefault();
    const input = M.zoneInput($("zone-distance").value, $("zone-fee").value);
    if (input.error) { S.fail(null, input.error); return; }
    const button = $("zone-add");
    window.Zelnar.setButtonLoading(button, true);
    try {
      const answer = await S.queued("post", S.base("/delivery-zones"), input.body,
        "pharmacy_delivery_zone", "Delivery zone \u00b7 " + input.body.max_distance_km + "km",
        Object.assign({ id: "local-zone-" + Date.now() }, input.body));
      $("zone-distance").value = "";
      $("zone-fee").value = "";
      try {
        await S.reloadZones();
        if (answer && answer._optimistic && !S.state.zones.some((z) => z.id === answer.id)) {
          S.state.zones = S.state.zones.concat([answer]);
        }
      } catch (err) {
        S.state.zones = S.state.zones.concat([answer]);
      }
      drawZones();
      S.toast("Zone added");
    } catch (err) {
      S.fail(err, "Could not add zone");
    } finally {
      window.Zelnar.setButtonLoading(button, false);
    }
  }

  async function removeZone(zone, button) {
    button.disabled = true;
    try {
      await window.Zelnar.delete(S.base("/delivery-zones/" + encodeURIComponent(zone.id)));
      await S.reloadZones();
      drawZones();
      S.toast("Zone removed");
    } catch (err) {
      button.disabled = false;
      S.fail(err, "Could not remove zone");
    }
  }

  // ---- location ------------------------------------------------------------------------------

  let map = null;
  let marker = null;

  function drawLocation() {
    const pinned = M.hasPin(p());
    S.setSummary("location", pinned ? "Pinned on the map" : "Not pinned yet");
    $("pin-lat").value = pinned ? Number(p().latitude).toFixed(5) : "";
    $("pin-lng").value = pinned ? Number(p().longitude).toFixed(5) : "";
    // Without the map library (never loaded) the coordinates alone show the pin.
    $("map-placeholder").hidden = pinned;
    $("settings-map").hidden = !pinned || !window.L;
    if (pinned && sectionOpen("location")) placeMap();
  }

  function sectionOpen(name) {
    const section = document.querySelector('.settings-fold[data-fold="' + name + '"]');
    return !!section && section.classList.contains("open");
  }

  // The map is made when first needed (a pin, the library, the section open), so a closed
  // section never fetches tiles.
  function placeMap() {
    if (!window.L || !M.hasPin(p())) return;
    const at = [Number(p().latitude), Number(p().longitude)];
    if (!map) {
      $("settings-map").hidden = false;
      map = window.L.map("settings-map", { scrollWheelZoom: false }).setView(at, MAP_ZOOM);
      window.L.tileLayer("https://tile.openstreetmap.org/{z}/{x}/{y}.png", {
        maxZoom: 19, attribution: "&copy; OpenStreetMap contributors",
      }).addTo(map);
      marker = window.L.marker(at).addTo(map);
    } else {
      map.setView(at, MAP_ZOOM);
      marker.setLatLng(at);
    }
    requestAnimationFrame(() => map.invalidateSize());
  }

  function useMyLocation() {
    if (!navigator.geolocation) { S.fail(null, "This browser cannot share a location"); return; }
    S.toast("Getting your location\u2026");
    navigator.geolocation.getCurrentPosition((pos) => {
      $("pin-lat").value = pos.coords.latitude.toFixed(6);
      $("pin-lng").value = pos.coords.longitude.toFixed(6);
      S.toast("Location captured \u2014 press Save pin to keep it");
    }, (err) => S.fail(err, "Could not get your location"),
    { enableHighAccuracy: true, timeout: 10000 });
  }

  function savePin() {
    const input = M.pinInput($("pin-lat").value, $("pin-lng").value);
    if (input.error) { S.fail(null, input.error); return; }
    S.saveWith($("pin-save"), () => S.patchRecord(input.body), "Location pinned", "Could not save location");
  }

  // ---- wiring --------------------------------------------------------------------------------

  function start() {
    $("channel-form").addEventListener("submit", saveChannel);
    $("hours-save").addEventListener("click", saveHours);
    $("delivery-save").addEventListener("click", saveDeliveryBasics);
    $("zone-form").addEventListener("submit", addZone);
    $("pin-locate").addEventListener("click", useMyLocation);
    $("pin-save").addEventListener("click", savePin);
    S.onOpen("location", () => {
      placeMap();
      setTimeout(() => { if (map) map.invalidateSize(); }, REMEASURE_MS);
    });
    S.onRedraw(() => {
      drawChannels();
      drawSwitchList("payment-switches", M.PAYMENT_SWITCHES,
        (def, on) => def.toast + (on ? " enabled" : " disabled"));
      drawHours();
      drawDelivery();
      drawSwitchList("alert-switches", M.ALERTS);
      S.setSummary("alerts", M.alertsSummary(p()));
      drawSwitchList("privacy-switches", M.PRIVACY);
      S.setSummary("privacy", M.privacySummary(p()));
      drawLocation();
    });
  }

  return { start: start };
})();
