"use strict";
// Salvira: the patient's care record, opened only inside a care session the patient consented
// to with a code. The module builds its own dialog and full-screen record on the first call.
// Patient data lives in `session` alone and is dropped whenever the session ends.
(function () {
  var REASONS = [
    ["view_only", "View only"], ["new_visit", "New visit"], ["follow_up", "Follow-up"],
    ["refill", "Refill"], ["counselling", "Counselling"],
  ];
  var FIELDS = [
    ["pharmacist_notes", "Pharmacist notes", "Observations, symptoms, history taken..."],
    ["pharmaceutical_assessment", "Pharmaceutical assessment", "Clinical assessment..."],
    ["counselling", "Counselling", "What was discussed with the patient..."],
    ["follow_up_plan", "Follow-up plan", "Next steps, when to return..."],
  ];
  var SYMPTOMS = ["Headache", "Fever", "Cough", "Cold", "Sore throat", "Runny nose",
    "Nasal congestion", "Nausea", "Vomiting", "Diarrhea", "Constipation", "Stomach pain",
    "Abdominal cramps", "Bloating", "Heartburn", "Indigestion", "Loss of appetite", "Fatigue",
    "Dizziness", "Fainting", "Insomnia", "Drowsiness", "Anxiety", "Muscle pain", "Joint pain",
    "Back pain", "Chest pain", "Shortness of breath", "Wheezing", "Palpitations",
    "High blood pressure", "Low blood pressure", "Rash", "Itching", "Hives", "Dry skin",
    "Swelling", "Bruising", "Allergic reaction", "Sneezing", "Watery eyes", "Red eyes",
    "Ear pain", "Toothache", "Mouth ulcer", "Sore gums", "Dehydration", "Weight loss",
    "Weight gain", "Frequent urination", "Burning urination", "Menstrual cramps",
    "Irregular periods", "Anemia", "Diabetes symptoms", "High blood sugar", "Low blood sugar",
    "Numbness", "Tingling", "Tremors", "Chills", "Night sweats", "Sinus pressure",
    "Difficulty swallowing", "Hoarseness", "Hair loss"];
  var DEFAULT_GRANT_MS = 30 * 60 * 1000;
  var SAVE_DELAY_MS = 700;
  var OPEN_MS = 380;
  var CLOSE_MS = 550;
  var PERSON_SVG = '<svg viewBox="0 0 24 24" aria-hidden="true"><circle cx="12" cy="8" r="4"/>' +
    '<path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7"/></svg>';

  var LOCK_SVG = '<svg viewBox="0 0 24 24" aria-hidden="true"><rect x="5" y="11" width="14" ' +
    'height="10" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/></svg>';

  var dialog = null;   // the lookup / consent / code dialog
  var record = null;   // the full-screen record
  var lookup = null;   // the member being asked for consent: {patient_user_id, full_name, masked_phone}
  var consent = null;  // {reason, resendAt}
  var session = null;  // the open care session and every piece of patient data
  var resendTimer = null;

  // --- small helpers ---------------------------------------------------------------------
  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function button(cls, text, onClick) {
    var b = el("button", cls, text);
    b.type = "button";
    if (onClick) b.addEventListener("click", onClick);
    return b;
  }
  // The host page's own toast: its showToast when it has one (one owner for the element's
  // timer and colour), else its "toast" element holding "toastText"; an alert only on a page
  // with neither.
  function toast(message) {
    if (typeof window.showToast === "function") {
      window.showToast(message);
      return;
    }
    var box = document.getElementById("toast");
    var text = document.getElementById("toastText");
    if (box && text) {
      text.textContent = message;
      box.classList.add("show");
      clearTimeout(toast.timer);
      toast.timer = setTimeout(function () { box.classList.remove("show"); }, 3200);
    } else {
      window.alert(message);
    }
  }
  function errorText(err, fallback) { return (err && err.message) || fallback; }
  function pharmacyPath(tail) {
    return "/pharmacies/" + encodeURIComponent(window.Zelnar.getPharmacyId() || "") + tail;
  }
  function grantPath(tail) { return "/salvira/" + encodeURIComponent(session.grant.id) + tail; }
  function pad2(n) { return (n < 10 ? "0" : "") + n; }
  function dateTime(text) {
    var d = new Date(text);
    if (isNaN(d)) return text || "";
    return d.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" }) +
      " " + pad2(d.getHours()) + ":" + pad2(d.getMinutes());
  }
  function dateOnly(text) {
    var d = new Date(text);
    return isNaN(d) ? (text || "") :
      d.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
  }
  function localId() { return "local-" + Date.now() + "-" + Math.floor(Math.random() * 1e6); }
  function queued(entityKind, describe, optimistic) {
    return {
      queueableOffline: true, entityKind: entityKind, describe: describe,
      optimisticResponse: Object.assign({ _optimistic: true }, optimistic),
    };
  }

  // --- injection -------------------------------------------------------------------------
  function injectStyle() {
    var linked = Array.prototype.some.call(document.querySelectorAll("link[rel=stylesheet]"),
      function (l) { return /css\/salvira\.css(\?|$)/.test(l.getAttribute("href") || ""); });
    if (linked) return;
    var link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = "css/salvira.css";
    document.head.appendChild(link);
  }
  function inject() {
    if (dialog) return;
    injectStyle();
    dialog = el("div", "salvira-backdrop");
    dialog.id = "salviraDialog";
    dialog.hidden = true;
    dialog.innerHTML = '<div class="salvira-dialog" role="dialog" aria-modal="true">' +
      '<button type="button" class="salvira-x" aria-label="Close">\u00d7</button>' +
      '<div class="salvira-step"></div></div>';
    dialog.addEventListener("click", function (e) { if (e.target === dialog) closeDialog(); });
    dialog.querySelector(".salvira-x").addEventListener("click", closeDialog);
    document.body.appendChild(dialog);
    record = el("div", "salvira-record");
    record.id = "salviraRecord";
    record.hidden = true;
    document.body.appendChild(record);
    document.addEventListener("keydown", function (e) {
      if (e.key === "Escape" && !dialog.hidden) closeDialog();
    });
  }
  function stepBox() { return dialog.querySelector(".salvira-step"); }
  function showStep(name, nodes) {
    var box = stepBox();
    box.textContent = "";
    box.setAttribute("data-step", name);
    nodes.forEach(function (n) { box.appendChild(n); });
    dialog.hidden = false;
  }
  function closeDialog() {
    dialog.hidden = true;
    stepBox().textContent = "";
    lookup = null;
    consent = null;
    clearInterval(resendTimer);
  }
  function heading(title, lead) {
    var head = el("div", "salvira-head");
    head.appendChild(el("h2", "", title));
    if (lead) head.appendChild(el("p", "salvira-lead", lead));
    return head;
  }
  function errorLine() { return el("p", "salvira-error"); }
  function differentNumber() {
    return button("salvira-link", "Search a different number", function () { showLookup(""); });
  }

  // --- 1. lookup -------------------------------------------------------------------------
  function showLookup(phone) {
    lookup = null;
    consent = null;
    clearInterval(resendTimer);
    var input = el("input", "salvira-input");
    input.type = "tel";
    input.id = "salviraPhone";
    input.placeholder = "e.g. 0712 345 678";
    input.value = phone || "";
    var label = el("label", "salvira-label", "Patient phone number");
    label.htmlFor = "salviraPhone";
    var error = errorLine();
    var go = button("salvira-primary", "Look up patient", function () { runLookup(input, go, error); });
    input.addEventListener("keydown", function (e) {
      if (e.key === "Enter") runLookup(input, go, error);
    });
    showStep("lookup", [heading("Open Salvira",
      "Look up a patient by phone number to view or add to their care record."),
    label, input, error, go]);
    input.focus();
  }
  async function runLookup(input, go, error) {
    var phone = input.value.trim();
    if (!phone || go.disabled) return;
    error.textContent = "";
    go.disabled = true;
    try {
      var found = await window.Zelnar.post(pharmacyPath("/salvira/lookup"), { phone: phone });
      if (found && found.kind === "member") showConsent(found);
      else showNonMember(found || {}, phone);
    } catch (err) {
      error.textContent = errorText(err, "No record found for this phone number.");
    } finally {
      go.disabled = false;
    }
  }

  // --- 2. non-member card ----------------------------------------------------------------
  function showNonMember(found, phone) {
    var card = el("div", "salvira-card");
    card.appendChild(el("div", "salvira-card-name", found.name || "Unnamed customer"));
    card.appendChild(el("div", "salvira-muted", found.phone || phone));
    var n = Number(found.walkin_sale_count) || 0;
    if (n > 0) {
      card.appendChild(el("div", "salvira-walkins",
        n + " walk-in " + (n === 1 ? "purchase" : "purchases") + " on file at this pharmacy"));
    }
    var invite = button("salvira-primary", "Invite to Zelnar", function () {
      toast("Invite sent to " + (found.phone || phone));
      closeDialog();
    });
    showStep("non-member", [heading("Not an Zelnar member",
      "No Salvira exists for this number yet -- only registered Zelnar patients have one."),
    card, invite, differentNumber()]);
  }

  // --- 3. consent ------------------------------------------------------------------------
  function showConsent(found) {
    lookup = found;
    consent = { reason: "", resendAt: 0 };
    var select = el("select", "salvira-input");
    select.id = "salviraReason";
    var blank = el("option", "", "Choose a reason");
    blank.value = "";
    select.appendChild(blank);
    REASONS.forEach(function (r) {
      var o = el("option", "", r[1]);
      o.value = r[0];
      select.appendChild(o);
    });
    var label = el("label", "salvira-label", "Reason for access");
    label.htmlFor = "salviraReason";
    var error = errorLine();
    var send = button("salvira-primary", "Send code", async function () {
      send.disabled = true;
      error.textContent = "";
      try {
        await requestCode(select.value);
        showCode();
      } catch (err) {
        error.textContent = errorText(err, "Could not send the code.");
        send.disabled = !select.value;
      }
    });
    send.disabled = true;
    select.addEventListener("change", function () { send.disabled = !select.value; });
    showStep("consent", [heading("Patient authorization required",
      found.full_name + " (" + found.masked_phone + ") will receive an SMS code. They must " +
      "share it with you to unlock their Salvira."), label, select, error, send, differentNumber()]);
  }
  async function requestCode(reason) {
    var answer = await window.Zelnar.post(pharmacyPath("/salvira/otp/send"),
      { patient_user_id: lookup.patient_user_id, reason: reason });
    consent.reason = reason;
    consent.resendAt = Date.now() + (Number(answer && answer.resend_in) || 0) * 1000;
  }

  // --- 4. the code -----------------------------------------------------------------------
  function codeBoxes(onEnter, onChange) {
    var row = el("div", "salvira-code");
    var boxes = [];
    for (var i = 0; i < 6; i++) {
      var box = el("input", "salvira-digit");
      box.inputMode = "numeric";
      box.maxLength = 1;
      box.autocomplete = "one-time-code";
      box.setAttribute("aria-label", "Digit " + (i + 1));
      boxes.push(box);
      row.appendChild(box);
    }
    boxes.forEach(function (box, i) {
      box.addEventListener("input", function () {
        var digits = box.value.replace(/\D/g, "");
        box.value = digits.slice(-1);
        if (box.value && i < 5) boxes[i + 1].focus();
        onChange();
      });
      box.addEventListener("keydown", function (e) {
        if (e.key === "Backspace" && !box.value && i > 0) {
          e.preventDefault();
          boxes[i - 1].focus();
          boxes[i - 1].value = "";
          onChange();
        } else if (e.key === "Enter") {
          onEnter();
        }
      });
      box.addEventListener("paste", function (e) {
        e.preventDefault();
        var text = (e.clipboardData || window.clipboardData).getData("text") || "";
        var digits = text.replace(/\D/g, "").slice(0, 6).split("");
        if (!digits.length) return;
        boxes.forEach(function (b, k) { b.value = digits[k] || ""; });
        boxes[Math.min(digits.length, 5)].focus();
        onChange();
      });
    });
    return { row: row, boxes: boxes,
      value: function () { return boxes.map(function (b) { return b.value; }).join(""); } };
  }
  function showCode() {
    var error = errorLine();
    var unlock = button("salvira-primary", "Unlock Salvira", function () { verify(); });
    var code = codeBoxes(function () { verify(); }, function () {
      unlock.disabled = !/^\d{6}$/.test(code.value());
    });
    unlock.disabled = true;
    var resend = button("salvira-link", "Resend code", async function () {
      resend.disabled = true;
      error.textContent = "";
      try {
        await requestCode(consent.reason);
        toast("A new code was sent");
      } catch (err) {
        error.textContent = errorText(err, "Could not send the code.");
      }
      tick();
    });
    var wait = el("span", "salvira-muted salvira-resend-wait");
    function tick() {
      if (!consent) return clearInterval(resendTimer);
      var left = Math.ceil((consent.resendAt - Date.now()) / 1000);
      wait.hidden = left <= 0;
      resend.hidden = left > 0;
      resend.disabled = left > 0;
      wait.textContent = "Resend available in " + Math.max(left, 0) + "s";
    }
    var footer = el("div", "salvira-resend");
    footer.appendChild(wait);
    footer.appendChild(resend);
    async function verify() {
      var value = code.value();
      if (!/^\d{6}$/.test(value) || unlock.disabled && unlock.dataset.busy) return;
      unlock.disabled = true;
      unlock.dataset.busy = "1";
      error.textContent = "";
      try {
        var grant = await window.Zelnar.post(pharmacyPath("/salvira/otp/verify"), {
          patient_user_id: lookup.patient_user_id, code: value,
          device_info: navigator.userAgent,
        });
        var name = lookup.full_name;
        closeDialog();
        openRecord(grant, name);
      } catch (err) {
        error.textContent = errorText(err, "That code is not correct.");
        code.boxes.forEach(function (b) { b.value = ""; });
        code.row.classList.remove("shake");
        void code.row.offsetWidth;
        code.row.classList.add("shake");
        code.boxes[0].focus();
        unlock.disabled = true;
      } finally {
        delete unlock.dataset.busy;
      }
    }
    showStep("code", [heading("Enter the code", "Ask " + lookup.full_name +
      " for the 6-digit code just sent to " + lookup.masked_phone + "."),
    code.row, error, unlock, footer, differentNumber()]);
    tick();
    clearInterval(resendTimer);
    resendTimer = setInterval(tick, 500);
    code.boxes[0].focus();
  }

  // --- the open record -------------------------------------------------------------------
  function grantLength(grant) {
    var ms = Date.parse(grant.expires_at) - Date.parse(grant.granted_at);
    return ms > 0 ? ms : DEFAULT_GRANT_MS;
  }
  function openRecord(grant, name) {
    endTimers();
    session = {
      grant: grant, name: name, identity: null, snapshot: null, visits: [], notes: [],
      endsAt: Date.now() + grantLength(grant), countdown: null, saveTimers: {}, viewerUrl: null,
      collapsed: false, expanded: {},
    };
    record.textContent = "";
    record.hidden = false;
    record.className = "salvira-record opening";
    record.appendChild(skeleton());
    setTimeout(function () { if (session) record.classList.remove("opening"); }, OPEN_MS);
    startCountdown();
    loadRecord(session);
  }
  function skeleton() {
    var wrap = el("div", "salvira-skeleton");
    for (var i = 0; i < 6; i++) wrap.appendChild(el("div", "salvira-bone"));
    return wrap;
  }
  async function loadRecord(own) {
    var get = function (tail) { return window.Zelnar.get(grantPath(tail)); };
    var results = await Promise.allSettled([get("/identity"), get("/snapshot"), get("/visits"),
      get("/sticky-notes")]);
    if (session !== own) return;
    var refused = results.some(function (r) { return r.status === "rejected" && r.reason && r.reason.status === 403; });
    if (refused) return endSession("This Salvira session has ended.");
    var failed = results.find(function (r) { return r.status === "rejected"; });
    if (failed) toast(errorText(failed.reason, "Could not load this Salvira."));
    var v = results.map(function (r) { return r.status === "fulfilled" ? r.value : null; });
    own.identity = v[0] || { full_name: own.name };
    own.snapshot = v[1] || {};
    own.visits = Array.isArray(v[2]) ? v[2] : [];
    own.notes = Array.isArray(v[3]) ? v[3] : [];
    renderRecord();
  }
  function startCountdown() {
    var tick = function () {
      if (!session) return;
      var left = Math.max(0, Math.round((session.endsAt - Date.now()) / 1000));
      var clock = record.querySelector(".salvira-clock");
      if (clock) {
        clock.textContent = Math.floor(left / 60) + ":" + pad2(left % 60);
        clock.classList.toggle("low", left <= 120);
      }
      if (left <= 0) endSession("This Salvira session has ended.");
    };
    session.countdown = setInterval(tick, 1000);
    session.tick = tick;
  }
  // A refusal with 403 means the backend has ended the session.
  function failed(err, fallback) {
    if (err && err.status === 403) return endSession("This Salvira session has ended.");
    toast(errorText(err, fallback));
  }
  function endTimers() {
    if (!session) return;
    clearInterval(session.countdown);
    Object.keys(session.saveTimers).forEach(function (k) { clearTimeout(session.saveTimers[k]); });
    if (session.viewerUrl) URL.revokeObjectURL(session.viewerUrl);
  }
  function endSession(message) {
    if (!session) return;
    if (message) toast(message);
    endTimers();
    session = null;
    record.classList.add("closing");
    setTimeout(function () {
      if (session) return;
      record.hidden = true;
      record.textContent = "";
      record.className = "salvira-record";
    }, CLOSE_MS);
  }
  function closeSession() {
    if (!session) return;
    window.Zelnar.post(grantPath("/close"), {}, queued("salvira_grant", "Salvira session closed",
      { id: session.grant.id, closed: true })).catch(function () { /* the grant expires anyway */ });
    endSession(null);
  }

  function renderRecord() {
    if (!session) return;
    var scroll = record.querySelector(".salvira-right");
    var top = scroll ? scroll.scrollTop : 0;
    record.textContent = "";
    var shell = el("div", "salvira-panes" + (session.collapsed ? " collapsed" : ""));
    shell.appendChild(leftPane());
    shell.appendChild(rightPane());
    record.appendChild(shell);
    if (session.tick) session.tick();
    var right = record.querySelector(".salvira-right");
    if (right) right.scrollTop = top;
  }

  // --- left pane -------------------------------------------------------------------------
  function leftPane() {
    var pane = el("aside", "salvira-left");
    var toggle = button("salvira-collapse", session.collapsed ? "\u203a" : "\u2039", function () {
      session.collapsed = !session.collapsed;
      renderRecord();
    });
    toggle.setAttribute("aria-label", session.collapsed ? "Show patient details" : "Hide patient details");
    pane.appendChild(toggle);
    var body = el("div", "salvira-left-body");
    // The session box sits under the identity so the countdown and Close stay in view.
    body.appendChild(identityBlock(session.identity || {}));
    body.appendChild(sessionBox());
    body.appendChild(snapshotBlock(session.snapshot || {}));
    body.appendChild(medicinesBlock(session.snapshot || {}));
    pane.appendChild(body);
    return pane;
  }
  function identityBlock(who) {
    var box = el("div", "salvira-identity");
    var photo = el("div", "salvira-photo");
    if (who.profile_photo_url) {
      var img = el("img");
      img.alt = "";
      img.src = who.profile_photo_url;
      photo.appendChild(img);
    } else {
      photo.innerHTML = PERSON_SVG;
    }
    box.appendChild(photo);
    var text = el("div");
    text.appendChild(el("div", "salvira-name", who.full_name || ""));
    text.appendChild(el("div", "salvira-muted", (who.date_of_birth ? dateOnly(who.date_of_birth)
      : "DOB unknown") + (who.gender ? " \u00b7 " + who.gender : "")));
    text.appendChild(el("div", "salvira-muted", who.phone || ""));
    box.appendChild(text);
    return box;
  }
  function section(title) {
    var s = el("section", "salvira-section");
    s.appendChild(el("h3", "", title));
    return s;
  }
  function snapshotBlock(snap) {
    var s = section("Health snapshot");
    var chips = el("div", "salvira-chips");
    (snap.allergies || []).forEach(function (a) { chips.appendChild(el("span", "salvira-chip allergy", a)); });
    (snap.chronic_conditions || []).forEach(function (c) { chips.appendChild(el("span", "salvira-chip chronic", c)); });
    s.appendChild(chips.children.length ? chips :
      el("p", "salvira-muted", "No allergies or chronic conditions on file."));
    var facts = el("div", "salvira-facts");
    facts.appendChild(el("div", "", "Blood group: " + (snap.blood_group || "\u2014")));
    if (snap.body_weight_kg != null) facts.appendChild(el("div", "", "Weight: " + snap.body_weight_kg + " kg"));
    if (snap.height_cm != null) facts.appendChild(el("div", "", "Height: " + snap.height_cm + " cm"));
    s.appendChild(facts);
    var contact = el("div", "salvira-contact");
    contact.appendChild(el("div", "salvira-label", "Emergency contact"));
    contact.appendChild(el("div", "", snap.emergency_contact_name || "Unnamed"));
    if (snap.emergency_contact_phone) contact.appendChild(el("div", "salvira-muted", snap.emergency_contact_phone));
    s.appendChild(contact);
    return s;
  }
  function medicinesBlock(snap) {
    var s = section("Current medicines");
    var events = snap.current_medicines || [];
    if (!events.length) {
      s.appendChild(el("p", "salvira-muted", "Nothing dispensed in the last 30 days."));
      return s;
    }
    var lastDate = null;
    events.forEach(function (event, ei) {
      var day = dateOnly(event.dispensed_at);
      if (day !== lastDate) {
        s.appendChild(el("div", "salvira-date-line", day));
        lastDate = day;
      }
      (event.medicines || []).forEach(function (m, mi) { s.appendChild(medicinePill(event, m, ei + ":" + mi)); });
    });
    return s;
  }
  function medicinePill(event, m, key) {
    var pill = el("div", "salvira-pill" + (session.expanded[key] ? " open" : ""));
    var head = button("salvira-pill-head", "", function () {
      session.expanded[key] = !session.expanded[key];
      pill.classList.toggle("open");
    });
    head.appendChild(el("span", "salvira-pill-name", m.medicine_name || ""));
    if (m.generic_name) head.appendChild(el("span", "salvira-muted", m.generic_name));
    head.appendChild(el("span", "salvira-qty", "\u00d7" + m.quantity));
    pill.appendChild(head);
    var more = el("div", "salvira-pill-more");
    if (m.dosage_form) more.appendChild(el("div", "", m.dosage_form));
    more.appendChild(el("div", "salvira-muted", m.description || "No description on file for this medicine."));
    more.appendChild(el("span", "salvira-tag", (event.source === "pos_sale" ? "In-store" : "App order") +
      " \u00b7 " + (event.pharmacy_name || "Unknown pharmacy")));
    session.notes.filter(function (n) { return n.medicine_id && n.medicine_id === m.medicine_id; })
      .forEach(function (n) { more.appendChild(stickyNote(n)); });
    pill.appendChild(more);
    return pill;
  }
  function sessionBox() {
    var box = el("div", "salvira-session");
    var line = el("div", "salvira-session-line");
    line.appendChild(el("span", "", "Session ends in"));
    line.appendChild(el("strong", "salvira-clock", "--:--"));
    box.appendChild(line);
    box.appendChild(button("salvira-secondary", "Add sticky note", showNoteForm));
    box.appendChild(button("salvira-secondary", "Audit trail", showAudit));
    box.appendChild(button("salvira-danger", "Close Salvira", closeSession));
    return box;
  }

  // --- right pane ------------------------------------------------------------------------
  function rightPane() {
    var pane = el("main", "salvira-right");
    var head = el("div", "salvira-right-head");
    head.appendChild(el("h2", "", "Visit history"));
    head.appendChild(button("salvira-secondary", "Close", closeSession));
    pane.appendChild(head);
    var noteSlot = el("div", "salvira-note-slot");
    pane.appendChild(noteSlot);
    var open = session.visits.find(function (v) { return v.status === "open"; });
    if (open) pane.appendChild(openVisit(open));
    else pane.appendChild(button("salvira-primary salvira-start", "Start visit", startVisit));
    var past = session.visits.filter(function (v) { return v.status !== "open"; });
    if (!past.length && !open) {
      var empty = el("div", "salvira-empty");
      empty.appendChild(el("strong", "", "No visits recorded yet."));
      empty.appendChild(el("p", "salvira-muted", "Start one above to open the first page."));
      pane.appendChild(empty);
    }
    past.forEach(function (v) { pane.appendChild(pastVisit(v)); });
    var general = session.notes.filter(function (n) { return !n.medicine_id; });
    if (general.length) {
      pane.appendChild(el("h3", "salvira-notes-title", "Notes"));
      var wall = el("div", "salvira-notes");
      general.forEach(function (n) { wall.appendChild(stickyNote(n)); });
      pane.appendChild(wall);
    }
    return pane;
  }
  function replaceVisit(visit) {
    var i = session.visits.findIndex(function (v) { return v.id === visit.id; });
    if (i >= 0) session.visits[i] = Object.assign({}, session.visits[i], visit);
    else session.visits.unshift(visit);
  }
  async function startVisit(e) {
    var b = e.currentTarget;
    b.disabled = true;
    try {
      var visit = await window.Zelnar.post(grantPath("/visits"), {},
        queued("salvira_visit", "Salvira visit started", { id: localId(), status: "open",
          addendums: [], attachments: [], created_at: new Date().toISOString() }));
      if (!session) return;
      replaceVisit(visit);
      renderRecord();
    } catch (err) {
      b.disabled = false;
      failed(err, "Could not start a new visit.");
    }
  }
  function openVisit(visit) {
    var card = el("div", "salvira-visit open");
    card.setAttribute("data-visit", visit.id);
    card.appendChild(el("div", "salvira-visit-title", "In progress \u2014 " + dateTime(visit.created_at)));
    FIELDS.forEach(function (f) {
      var label = el("label", "salvira-label", f[1]);
      var area = el("textarea", "salvira-area");
      area.name = f[0];
      area.placeholder = f[2];
      area.value = visit[f[0]] || "";
      label.htmlFor = area.id = "salviraField-" + f[0];
      area.addEventListener("input", function () { scheduleSave(visit.id, f[0], area); });
      attachSuggestions(area);
      card.appendChild(label);
      card.appendChild(suggestWrap(area));
    });
    card.appendChild(attachmentsBlock(visit, true));
    card.appendChild(finalizeBlock(visit));
    return card;
  }
  // Each field keeps its own timer, so typing in one never cancels another's pending save.
  // What was typed is kept on the visit at once, so a redraw never shows older text; a save
  // answer replaces the visit except for fields typed into again since.
  function scheduleSave(visitId, field, area) {
    var own = session;
    var visit = own.visits.find(function (v) { return v.id === visitId; });
    if (!visit) return;
    visit[field] = area.value;
    clearTimeout(own.saveTimers[field]);
    own.saveTimers[field] = setTimeout(function () {
      delete own.saveTimers[field];
      saveField(own, visit, field, area);
    }, SAVE_DELAY_MS);
  }
  async function saveField(own, visit, field, area) {
    var body = {};
    body[field] = visit[field];
    try {
      var answer = await window.Zelnar.patch(grantPath("/visits/" + encodeURIComponent(visit.id)), body,
        queued("salvira_visit", "Salvira visit notes", Object.assign({ id: visit.id }, body)));
      if (session !== own || !answer) return;
      var typed = {};
      FIELDS.forEach(function (f) { if (own.saveTimers[f[0]]) typed[f[0]] = visit[f[0]]; });
      Object.assign(visit, answer._optimistic ? body : answer, typed);
      if (area) {
        area.classList.add("saved");
        setTimeout(function () { area.classList.remove("saved"); }, 900);
      }
    } catch (err) {
      if (session === own) failed(err, "Could not save that field.");
    }
  }
  // Pending field saves go out before the visit is locked, so no typed text is lost.
  function flushSaves(visit) {
    var own = session;
    return Promise.all(Object.keys(own.saveTimers).map(function (field) {
      clearTimeout(own.saveTimers[field]);
      delete own.saveTimers[field];
      return saveField(own, visit, field, null);
    }));
  }
  function finalizeBlock(visit) {
    var box = el("div", "salvira-finalize");
    var ask = button("salvira-primary", "Finalize visit", function () {
      ask.hidden = true;
      confirm.hidden = false;
    });
    var confirm = el("div", "salvira-confirm");
    confirm.hidden = true;
    confirm.appendChild(el("p", "", "Once finalized, this visit becomes permanent and can no longer " +
      "be edited. You'll still be able to add an addendum later."));
    var now = button("salvira-danger", "Finalize now", async function () {
      now.disabled = true;
      try {
        await flushSaves(visit);
        if (!session) return;
        var answer = await window.Zelnar.post(grantPath("/visits/" + encodeURIComponent(visit.id) + "/finalize"),
          {}, queued("salvira_visit", "Salvira visit finalized", { id: visit.id, status: "finalized" }));
        if (!session) return;
        replaceVisit(answer);
        renderRecord();
      } catch (err) {
        now.disabled = false;
        failed(err, "Could not finalize this visit.");
      }
    });
    var not = button("salvira-secondary", "Not yet", function () {
      confirm.hidden = true;
      ask.hidden = false;
    });
    confirm.appendChild(now);
    confirm.appendChild(not);
    box.appendChild(ask);
    box.appendChild(confirm);
    return box;
  }

  function attachmentsBlock(visit, canAdd) {
    var box = el("div", "salvira-attachments");
    var list = el("div", "salvira-chips");
    (visit.attachments || []).forEach(function (a) {
      list.appendChild(button("salvira-chip file", a.file_name || "Attachment", function () { showViewer(a); }));
    });
    if (canAdd) box.appendChild(el("div", "salvira-label", "Attachments"));
    box.appendChild(list);
    if (!canAdd) return box;
    var input = el("input");
    input.type = "file";
    input.accept = "image/*,application/pdf";
    input.hidden = true;
    var pick = button("salvira-drop", "Click to attach a lab result, image, or referral", function () { input.click(); });
    input.addEventListener("change", async function () {
      var file = input.files && input.files[0];
      if (!file) return;
      var form = new FormData();
      form.append("file", file);
      try {
        var attachment = await window.Zelnar.postForm(
          grantPath("/visits/" + encodeURIComponent(visit.id) + "/attachments"), form);
        if (!session) return;
        visit.attachments = (visit.attachments || []).concat([attachment]);
        list.appendChild(button("salvira-chip file", attachment.file_name || file.name, function () { showViewer(attachment); }));
      } catch (err) {
        failed(err, "Could not attach that file.");
      }
      input.value = "";
    });
    box.appendChild(pick);
    box.appendChild(input);
    return box;
  }
  // An image with a public address is shown from it; anything else (a PDF, or a file kept
  // behind the sign-in) is fetched with the sign-in and shown from a local object address, so
  // it opens in place instead of downloading.
  async function showViewer(a) {
    var own = session;
    var layer = record.querySelector(".salvira-viewer") || el("div", "salvira-viewer");
    layer.textContent = "";
    var frame = el("div", "salvira-viewer-box");
    var head = el("div", "salvira-viewer-head");
    head.appendChild(el("strong", "", a.file_name || "Attachment"));
    head.appendChild(button("salvira-x", "\u00d7", closeViewer));
    frame.appendChild(head);
    var body = el("div", "salvira-viewer-body", "Loading...");
    frame.appendChild(body);
    layer.appendChild(frame);
    record.appendChild(layer);
    releaseViewerUrl();
    var isImage = /^image\//.test(a.attachment_type || "");
    if (isImage && a.file_url) {
      body.textContent = "";
      body.appendChild(viewerImage(a, a.file_url));
      return;
    }
    // The object address has the page's own origin, so the file must never be shown as a page.
    // A PDF is given the PDF type here, whatever its bytes or the answer's type say, so the frame
    // holds the engine's own PDF viewer (which a sandbox would stop from drawing); any other
    // file gets a frame without scripts and with an origin of its own.
    var isPdf = a.attachment_type === "application/pdf";
    try {
      var blob = await window.Zelnar.getBlob(grantPath("/attachments/" + encodeURIComponent(a.id) + "/raw"));
      if (session !== own || !layer.isConnected) return;
      own.viewerUrl = URL.createObjectURL(isPdf ? new Blob([blob], { type: "application/pdf" }) : blob);
      body.textContent = "";
      if (isImage) {
        body.appendChild(viewerImage(a, own.viewerUrl));
      } else {
        var embed = el("iframe");
        embed.title = a.file_name || "Attachment";
        if (!isPdf) embed.setAttribute("sandbox", "");
        embed.src = own.viewerUrl;
        body.appendChild(embed);
      }
    } catch (err) {
      if (err && err.status === 403) return endSession("This Salvira session has ended.");
      body.textContent = "Could not open this attachment.";
    }
  }
  function viewerImage(a, src) {
    var img = el("img");
    img.alt = a.file_name || "";
    img.src = src;
    return img;
  }
  function releaseViewerUrl() {
    if (session && session.viewerUrl) {
      URL.revokeObjectURL(session.viewerUrl);
      session.viewerUrl = null;
    }
  }
  function closeViewer() {
    releaseViewerUrl();
    var layer = record.querySelector(".salvira-viewer");
    if (layer) layer.remove();
  }

  function pastVisit(visit) {
    var card = el("div", "salvira-visit past" + (session.expanded[visit.id] ? " expanded" : ""));
    card.setAttribute("data-visit", visit.id);
    var head = button("salvira-visit-head", "", function () {
      session.expanded[visit.id] = !session.expanded[visit.id];
      card.classList.toggle("expanded");
    });
    var top = el("div", "salvira-visit-top");
    top.appendChild(el("strong", "", dateTime(visit.created_at) + " \u00b7 " + (visit.pharmacy_name || "Unknown pharmacy")));
    var lock = el("span", "salvira-lock");
    lock.innerHTML = LOCK_SVG;
    lock.title = "Finalized";
    top.appendChild(lock);
    head.appendChild(top);
    head.appendChild(el("div", "salvira-muted", (visit.pharmacist_name || "Unknown pharmacist") + " \u2014 " +
      (visit.pharmacist_notes ? visit.pharmacist_notes.slice(0, 80) : "No notes recorded")));
    card.appendChild(head);
    var more = el("div", "salvira-visit-more");
    var filled = FIELDS.filter(function (f) { return visit[f[0]]; });
    if (!filled.length) more.appendChild(el("p", "salvira-muted", "No clinical notes recorded for this visit."));
    filled.forEach(function (f) {
      more.appendChild(el("div", "salvira-label", f[1]));
      more.appendChild(el("p", "salvira-field-text", visit[f[0]]));
    });
    if ((visit.attachments || []).length) more.appendChild(attachmentsBlock(visit, false));
    (visit.addendums || []).forEach(function (a) {
      var ad = el("div", "salvira-addendum");
      ad.appendChild(el("div", "salvira-label", "Addendum \u2014 " + dateTime(a.created_at) + " \u00b7 " + (a.author_name || "")));
      ad.appendChild(el("p", "", a.note));
      more.appendChild(ad);
    });
    more.appendChild(addendumForm(visit));
    card.appendChild(more);
    return card;
  }
  function addendumForm(visit) {
    var box = el("div", "salvira-addendum-form");
    var area = el("textarea", "salvira-area");
    area.placeholder = "Add a dated note to this visit...";
    area.hidden = true;
    var save = button("salvira-primary", "Save addendum", async function () {
      var note = area.value.trim();
      if (!note) return;
      save.disabled = true;
      try {
        var answer = await window.Zelnar.post(
          grantPath("/visits/" + encodeURIComponent(visit.id) + "/addendums"), { note: note },
          queued("salvira_addendum", "Salvira addendum",
            { id: localId(), note: note, created_at: new Date().toISOString() }));
        if (!session) return;
        visit.addendums = (visit.addendums || []).concat([answer]);
        renderRecord();
      } catch (err) {
        save.disabled = false;
        failed(err, "Could not add that addendum.");
      }
    });
    save.hidden = true;
    var open = button("salvira-secondary", "Add addendum", function () {
      open.hidden = true;
      area.hidden = false;
      save.hidden = false;
      area.focus();
    });
    box.appendChild(open);
    box.appendChild(area);
    box.appendChild(save);
    return box;
  }

  // --- sticky notes ----------------------------------------------------------------------
  var SOURCES = { customer_self_logged: "Logged by patient", pos_note: "From in-store visit" };
  function noteTilt(id) {
    var code = String(id || " ").charCodeAt(0);
    return ((code % 5) - 2) * 0.7;
  }
  function stickyNote(n) {
    var note = el("div", "salvira-sticky " + (["yellow", "pink", "blue"].indexOf(n.color) >= 0 ? n.color : "yellow"));
    note.style.transform = "rotate(" + noteTilt(n.id) + "deg)";
    note.setAttribute("data-note", n.id);
    note.appendChild(el("strong", "", n.title || "Note"));
    note.appendChild(el("span", "salvira-sticky-source", SOURCES[n.source] || "Pharmacist note"));
    note.appendChild(el("p", "", n.body));
    note.appendChild(el("div", "salvira-sticky-meta", [n.author_name, n.pharmacy_name].filter(Boolean).join(" \u00b7 ")));
    note.appendChild(el("div", "salvira-sticky-meta", dateTime(n.created_at)));
    return note;
  }
  function distinctMedicines() {
    var seen = {};
    var list = [];
    ((session.snapshot || {}).current_medicines || []).forEach(function (e) {
      (e.medicines || []).forEach(function (m) {
        if (m.medicine_id && !seen[m.medicine_id]) {
          seen[m.medicine_id] = true;
          list.push(m);
        }
      });
    });
    return list;
  }
  function showNoteForm() {
    var existing = record.querySelector(".salvira-note-form");
    if (existing) return existing.scrollIntoView({ behavior: "smooth", block: "center" });
    var slot = record.querySelector(".salvira-note-slot");
    var form = el("div", "salvira-note-form");
    form.appendChild(el("h3", "", "New sticky note"));
    var meds = distinctMedicines();
    var about = null;
    if (meds.length) {
      about = el("select", "salvira-input");
      var general = el("option", "", "General note (not about a specific medicine)");
      general.value = "";
      about.appendChild(general);
      meds.forEach(function (m) {
        var o = el("option", "", "About: " + m.medicine_name);
        o.value = m.medicine_id;
        about.appendChild(o);
      });
      form.appendChild(about);
    }
    var area = el("textarea", "salvira-area");
    area.placeholder = "Anything worth flagging for next time...";
    attachSuggestions(area);
    form.appendChild(suggestWrap(area));
    var color = "pink";
    var swatches = el("div", "salvira-swatches");
    ["yellow", "pink", "blue"].forEach(function (c) {
      var s = button("salvira-swatch " + c + (c === color ? " on" : ""), "", function () {
        color = c;
        swatches.querySelectorAll(".salvira-swatch").forEach(function (x) { x.classList.toggle("on", x === s); });
      });
      s.setAttribute("aria-label", c);
      swatches.appendChild(s);
    });
    form.appendChild(swatches);
    var save = button("salvira-primary", "Save note", async function () {
      var body = area.value.trim();
      if (!body) return;
      save.disabled = true;
      var medicineId = about && about.value ? about.value : null;
      try {
        var note = await window.Zelnar.post(grantPath("/sticky-notes"),
          { body: body, medicine_id: medicineId, color: color },
          queued("salvira_sticky_note", "Salvira note", { id: localId(), body: body, color: color,
            medicine_id: medicineId, created_at: new Date().toISOString() }));
        if (!session) return;
        session.notes.unshift(note);
        renderRecord();
      } catch (err) {
        save.disabled = false;
        failed(err, "Could not save that note.");
      }
    });
    form.appendChild(save);
    form.appendChild(button("salvira-link", "Cancel", function () { form.remove(); }));
    slot.appendChild(form);
    area.focus();
  }

  // --- audit trail -----------------------------------------------------------------------
  async function showAudit() {
    var own = session;
    var layer = el("div", "salvira-audit");
    var head = el("div", "salvira-right-head");
    head.appendChild(el("h2", "", "Audit trail"));
    head.appendChild(button("salvira-secondary", "Back", function () { layer.remove(); }));
    layer.appendChild(head);
    var body = el("div", "salvira-muted", "Loading...");
    layer.appendChild(body);
    record.querySelector(".salvira-right").appendChild(layer);
    try {
      var rows = await window.Zelnar.get(grantPath("/access-history"));
      if (session !== own) return;
      var table = el("table", "salvira-table");
      var tr = el("tr");
      ["Pharmacy", "Pharmacist", "Reason", "Device", "When", "Duration"].forEach(function (h) { tr.appendChild(el("th", "", h)); });
      table.appendChild(el("thead")).appendChild(tr);
      var tbody = el("tbody");
      (rows || []).forEach(function (r) {
        var row = el("tr");
        var minutes = Number(r.duration_seconds);
        [r.pharmacy_name || "", r.pharmacist_name || "", String(r.reason || "").replace("_", " "),
          r.device_info ? String(r.device_info).slice(0, 40) : "\u2014", dateTime(r.granted_at),
          isFinite(minutes) && r.duration_seconds != null ? Math.round(minutes / 60) + " min" : "\u2014",
        ].forEach(function (t) { row.appendChild(el("td", "", t)); });
        tbody.appendChild(row);
      });
      table.appendChild(tbody);
      body.replaceWith(table);
    } catch (err) {
      if (err && err.status === 403) return endSession("This Salvira session has ended.");
      body.textContent = "Could not load the audit trail.";
    }
  }

  // --- symptom suggestions ---------------------------------------------------------------
  function suggestWrap(area) {
    var wrap = el("div", "salvira-suggest-wrap");
    wrap.appendChild(area);
    wrap.appendChild(area._menu);
    return wrap;
  }
  function suggestionsFor(text, caret) {
    var run = /[A-Za-z]+$/.exec(text.slice(0, caret));
    if (!run || run[0].length < 2) return null;
    var start = run[0].toLowerCase();
    var items = SYMPTOMS.filter(function (s) { return s.toLowerCase().indexOf(start) === 0; }).slice(0, 6);
    return items.length ? { from: caret - run[0].length, items: items } : null;
  }
  function attachSuggestions(area) {
    var menu = el("div", "salvira-suggest");
    menu.hidden = true;
    area._menu = menu;
    function refresh() {
      var found = suggestionsFor(area.value, area.selectionStart);
      menu.textContent = "";
      menu.hidden = !found;
      if (!found) return;
      found.items.forEach(function (item) {
        var b = button("salvira-suggest-item", item);
        b.addEventListener("mousedown", function (e) {
          e.preventDefault();
          var caret = area.selectionStart;
          area.value = area.value.slice(0, found.from) + item + " " + area.value.slice(caret);
          var at = found.from + item.length + 1;
          area.setSelectionRange(at, at);
          menu.hidden = true;
          area.dispatchEvent(new Event("input"));
        });
        menu.appendChild(b);
      });
    }
    area.addEventListener("input", refresh);
    area.addEventListener("keydown", function (e) { if (e.key === "Escape") { menu.hidden = true; e.stopPropagation(); } });
    area.addEventListener("blur", function () { setTimeout(function () { menu.hidden = true; }, 120); });
  }

  // --- entry -----------------------------------------------------------------------------
  function open(phone) {
    inject();
    if (session) return;
    var number = phone ? String(phone).trim() : "";
    showLookup(number);
    if (number) {
      var box = stepBox();
      runLookup(box.querySelector("#salviraPhone"), box.querySelector(".salvira-primary"),
        box.querySelector(".salvira-error"));
    }
  }

  window.Salvira = { open: open };
})();
