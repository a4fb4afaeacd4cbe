"use strict";
// Care sessions on the development backend: lookup of members and walk-in customers, consent
// codes (hashed, limited tries, single use), the grant and every session call refused once it
// is closed or has run out, visits (one open, one field per save, finalize locks, addenda),
// sticky notes with counter notes merged in, and the access history.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { startBackend } = require("../support/backend.js");

let backend;
let staff;
let pid;

const call = (method, rel, body, token = staff.access_token) =>
  backend.api(method, rel, body, token);
const care = (rel, body) => call("POST", `/pharmacies/${pid}/salvira${rel}`, body);

// Counter customers split into platform members and walk-ins by the lookup itself.
async function customers() {
  const res = await call("GET", `/pharmacies/${pid}/customers?limit=200`);
  const members = [];
  const others = [];
  for (const c of res.body.filter((row) => row.phone)) {
    const found = await care("/lookup", { phone: c.phone });
    assert.equal(found.status, 200);
    (found.body.kind === "member" ? members : others).push({ ...c, found: found.body });
  }
  return { members, others };
}

async function lastCode(patientId) {
  const res = await call("GET", `/salvira/test/last-code?patient_user_id=${patientId}`);
  assert.equal(res.status, 200, JSON.stringify(res.body));
  return res.body.code;
}

async function openGrant(patientId, reason = "new_visit") {
  const sent = await care("/otp/send", { patient_user_id: patientId, reason });
  assert.equal(sent.status, 200, JSON.stringify(sent.body));
  const code = await lastCode(patientId);
  const grant = await care("/otp/verify", { patient_user_id: patientId, code, device_info: "test-agent" });
  assert.equal(grant.status, 200, JSON.stringify(grant.body));
  return grant.body;
}

before(async () => {
  process.env.ZELNAR_CARE_GRANT_SECONDS = "600";
  backend = await startBackend();
  delete process.env.ZELNAR_CARE_GRANT_SECONDS;
  staff = await backend.signIn("pharmacist");
  pid = staff.pharmacyId;
});

after(async () => { await backend.stop(); });

describe("lookup", () => {
  it("tells platform members from walk-in customers and masks a member's phone", async () => {
    const { members, others } = await customers();
    assert.ok(members.length > 0 && others.length > 0, "demo data has both kinds");
    const m = members[0];
    assert.match(m.found.patient_user_id, /\S/);
    assert.equal(m.found.full_name, m.name);
    assert.ok(!m.found.masked_phone.includes(m.phone.replace(/\D/g, "").slice(3, 8)));
    const o = others[0];
    assert.equal(o.found.name, o.name);
    assert.equal(typeof o.found.walkin_sale_count, "number");
  });

  it("answers a new number as a walk-in without purchases and refuses an empty one", async () => {
    const unknown = await care("/lookup", { phone: "0699 000 002" });
    assert.deepEqual(unknown.body, { kind: "non_member", name: null, phone: "0699 000 002", walkin_sale_count: 0 });
    const empty = await care("/lookup", { phone: "  " });
    assert.equal(empty.status, 422);
  });
});

describe("consent codes", () => {
  let patients;
  before(async () => { patients = (await customers()).members.map((m) => m.found.patient_user_id); });

  it("refuses an unknown reason and a second request within the resend wait", async () => {
    const bad = await care("/otp/send", { patient_user_id: patients[0], reason: "curious" });
    assert.equal(bad.status, 422);
    const first = await care("/otp/send", { patient_user_id: patients[0], reason: "refill" });
    assert.equal(first.status, 200);
    assert.ok(first.body.resend_in > 0);
    const again = await care("/otp/send", { patient_user_id: patients[0], reason: "refill" });
    assert.equal(again.status, 429);
  });

  it("counts wrong tries, locks after five and never accepts a used code", async () => {
    const patient = patients[1];
    await care("/otp/send", { patient_user_id: patient, reason: "view_only" });
    const code = await lastCode(patient);
    assert.match(code, /^\d{6}$/);
    const wrong = String((Number(code) + 1) % 1000000).padStart(6, "0");
    for (let i = 0; i < 5; i++) {
      const res = await care("/otp/verify", { patient_user_id: patient, code: wrong });
      assert.equal(res.status, 422);
      assert.equal(res.body.detail, "That code is not correct.");
    }
    const locked = await care("/otp/verify", { patient_user_id: patient, code });
    assert.equal(locked.status, 429);

    const other = patients[2];
    const grant = await openGrant(other, "follow_up");
    assert.equal(Date.parse(grant.expires_at) - Date.parse(grant.granted_at), 600 * 1000);
    const reuse = await care("/otp/verify", { patient_user_id: other, code: await lastCode(other) });
    assert.equal(reuse.status, 422);
  });
});

describe("an open session", () => {
  let grant;
  let member;
  const s = (rel) => `/salvira/${grant.id}${rel}`;

  before(async () => {
    member = (await customers()).members[3];
    grant = await openGrant(member.found.patient_user_id);
  });

  it("reads identity and a snapshot whose medicines are from the last 30 days", async () => {
    const who = await call("GET", s("/identity"));
    assert.equal(who.body.full_name, member.name);
    assert.equal(who.body.phone, member.phone);
    const snap = await call("GET", s("/snapshot"));
    assert.ok(Array.isArray(snap.body.allergies));
    const cutoff = Date.now() - 30 * 24 * 3600 * 1000 - 60000;
    for (const event of snap.body.current_medicines) {
      assert.ok(Date.parse(event.dispensed_at) >= cutoff, event.dispensed_at);
      assert.ok(["pos_sale", "app_order"].includes(event.source));
      assert.ok(event.medicines.length > 0);
    }
  });

  it("keeps one visit open, saves one field at a time and locks it when finalized", async () => {
    const visit = (await call("POST", s("/visits"), {})).body;
    assert.equal(visit.status, "open");
    assert.equal((await call("POST", s("/visits"), {})).status, 409);
    const cases = [
      [{ counselling: "Take with food" }, 200],
      [{ counselling: "a", follow_up_plan: "b" }, 422],
      [{ diagnosis: "x" }, 422],
      [{}, 422],
    ];
    for (const [body, status] of cases) {
      const res = await call("PATCH", s(`/visits/${visit.id}`), body);
      assert.equal(res.status, status, JSON.stringify(body));
    }
    const early = await call("POST", s(`/visits/${visit.id}/addendums`), { note: "too soon" });
    assert.equal(early.status, 409);
    const done = await call("POST", s(`/visits/${visit.id}/finalize`), {});
    assert.equal(done.body.status, "finalized");
    assert.equal(done.body.counselling, "Take with food");
    assert.equal((await call("PATCH", s(`/visits/${visit.id}`), { counselling: "x" })).status, 409);
    assert.equal((await call("POST", s(`/visits/${visit.id}/addendums`), { note: " " })).status, 422);
    const added = await call("POST", s(`/visits/${visit.id}/addendums`), { note: "Called back: better" });
    assert.equal(added.status, 201);
    const list = (await call("GET", s("/visits"))).body;
    assert.deepEqual(list[0].addendums.map((a) => a.note), ["Called back: better"]);
    assert.equal(list[0].pharmacist_name, staff.user.full_name);
  });

  it("takes an image or PDF on an open visit and gives the bytes back with their media type", async () => {
    const visit = (await call("POST", s("/visits"), {})).body;
    const bytes = Buffer.from([0x25, 0x50, 0x44, 0x46, 0x00, 0xff, 0x0a]);
    const upload = async (type, name, visitId = visit.id) => {
      const form = new FormData();
      form.append("file", new Blob([bytes], { type }), name);
      const res = await fetch(`${backend.apiBase}${s(`/visits/${visitId}/attachments`)}`,
        { method: "POST", body: form, headers: { Authorization: `Bearer ${staff.access_token}` } });
      return { status: res.status, body: await res.json() };
    };
    assert.equal((await upload("text/plain", "a.txt")).status, 422);
    const pdf = await upload("application/pdf", "lab.pdf");
    assert.equal(pdf.status, 201);
    assert.deepEqual([pdf.body.file_name, pdf.body.attachment_type], ["lab.pdf", "application/pdf"]);
    const raw = await fetch(`${backend.apiBase}${s(`/attachments/${pdf.body.id}/raw`)}`,
      { headers: { Authorization: `Bearer ${staff.access_token}` } });
    assert.equal(raw.headers.get("content-type"), "application/pdf");
    assert.deepEqual(Buffer.from(await raw.arrayBuffer()), bytes);
    const anonymous = await fetch(`${backend.apiBase}${s(`/attachments/${pdf.body.id}/raw`)}`);
    assert.equal(anonymous.status, 401);
    const listed = (await call("GET", s("/visits"))).body.find((v) => v.id === visit.id);
    assert.deepEqual(listed.attachments.map((a) => a.id), [pdf.body.id]);
    await call("POST", s(`/visits/${visit.id}/finalize`), {});
    assert.equal((await upload("image/png", "late.png")).status, 409);
  });

  it("keeps sticky notes with their colour and shows counter notes for the phone", async () => {
    const bad = await call("POST", s("/sticky-notes"), { body: "x", color: "green", medicine_id: null });
    assert.equal(bad.status, 422);
    const note = await call("POST", s("/sticky-notes"), { body: "Prefers syrup", color: "blue", medicine_id: null });
    assert.equal(note.status, 201);
    const counter = await call("POST", `/pharmacies/${pid}/salvira/pos-note`,
      { phone: member.phone, note: "Asked about side effects", medicine_id: null });
    assert.equal(counter.status, 201);
    const notes = (await call("GET", s("/sticky-notes"))).body;
    const byBody = Object.fromEntries(notes.map((n) => [n.body, n]));
    assert.equal(byBody["Prefers syrup"].color, "blue");
    assert.equal(byBody["Prefers syrup"].source, "pharmacist");
    assert.equal(byBody["Asked about side effects"].source, "pos_note");
  });

  it("records the grant in the access history and refuses every call once closed", async () => {
    const history = (await call("GET", s("/access-history"))).body;
    const mine = history.find((h) => h.reason === "new_visit" && h.device_info === "test-agent");
    assert.ok(mine, JSON.stringify(history));
    assert.equal(mine.pharmacist_name, staff.user.full_name);
    assert.equal((await call("POST", s("/close"), {})).status, 200);
    for (const [method, rel] of [["GET", "/identity"], ["GET", "/visits"], ["POST", "/visits"],
      ["GET", "/sticky-notes"], ["POST", "/close"]]) {
      const res = await call(method, s(rel), method === "POST" ? {} : undefined);
      assert.equal(res.status, 403, `${method} ${rel}`);
    }
  });

  it("answers an unknown grant 404 and a call without a valid sign-in 401", async () => {
    assert.equal((await call("GET", "/salvira/grant_nope/identity")).status, 404);
    assert.equal((await call("GET", s("/identity"), undefined, "bad-token")).status, 401);
  });
});

describe("a grant that runs out", () => {
  let short;
  let token;
  before(async () => {
    process.env.ZELNAR_CARE_GRANT_SECONDS = "2";
    short = await startBackend({ faults: false });
    delete process.env.ZELNAR_CARE_GRANT_SECONDS;
    token = (await short.signIn("pharmacist")).access_token;
  });
  after(async () => { await short.stop(); });

  it("is refused after its length, and the code-revealing route does not exist without faults", async () => {
    const api = (m, rel, body) => short.api(m, rel, body, token);
    const list = (await api("GET", `/pharmacies/${pid}/customers?limit=200`)).body;
    let patient = null;
    for (const c of list.filter((row) => row.phone)) {
      const found = (await api("POST", `/pharmacies/${pid}/salvira/lookup`, { phone: c.phone })).body;
      if (found.kind === "member") { patient = found.patient_user_id; break; }
    }
    await api("POST", `/pharmacies/${pid}/salvira/otp/send`, { patient_user_id: patient, reason: "refill" });
    assert.equal((await api("GET", `/salvira/test/last-code?patient_user_id=${patient}`)).status, 404);
    const logged = short.output.join("").match(new RegExp(`${patient}: (\\d{6})`));
    assert.ok(logged, "the code is printed in the backend's log");
    const grant = (await api("POST", `/pharmacies/${pid}/salvira/otp/verify`,
      { patient_user_id: patient, code: logged[1] })).body;
    assert.equal((await api("GET", `/salvira/${grant.id}/identity`)).status, 200);
    await new Promise((r) => setTimeout(r, 2300));
    assert.equal((await api("GET", `/salvira/${grant.id}/identity`)).status, 403);
    const history = await api("GET", `/salvira/${grant.id}/access-history`);
    assert.equal(history.status, 403);
  });
});
