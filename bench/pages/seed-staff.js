"use strict";
// Grows the demo owner's team to a given size through the backend's own routes, as an owner
// would: each account found by the invite search is invited and accepts through the
// simulation switch (the backend must run with --simulate). For the staff list's figure.
const SEARCH_TERMS = ["07", "06", "071", "075", "078", "065", "068", "069", "074", "076"];

async function seedStaff(backend, total) {
  const owner = await backend.signIn("owner");
  const call = (method, rel, body) => backend.api(method, rel, body, owner.access_token);
  const base = `/pharmacies/${owner.pharmacyId}/staff`;
  let team = (await call("GET", base)).body.length;
  const invited = new Set();
  for (const term of SEARCH_TERMS) {
    if (team >= total) break;
    const found = (await call("GET", `${base}/search?q=${term}&limit=50`)).body;
    for (const account of found) {
      if (team >= total) break;
      if (account.already_staff || invited.has(account.phone)) continue;
      invited.add(account.phone);
      const invite = await call("POST", base, { phone: account.phone, role: "cashier" });
      if (invite.status !== 201) throw new Error(`invite failed: ${JSON.stringify(invite.body)}`);
      // The simulation routes sit beside "/api/v1", not under it.
      const decided = await fetch(`${backend.origin}/__dev/staff-invitations/${invite.body.id}/decision`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${owner.access_token}` },
        body: JSON.stringify({ decision: "accept" }),
      });
      if (decided.status !== 200) throw new Error(`accept failed: ${await decided.text()}`);
      team++;
    }
  }
  if (team < total) throw new Error(`only ${team} staff records could be made`);
  return team;
}

module.exports = { seedStaff };
