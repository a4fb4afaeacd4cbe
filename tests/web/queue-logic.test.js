"use strict";
// The offline queues' own rules, in Chromium against a scripted stand-in for the backend whose
// answers each case sets: chains of placeholders, the resolved-id map, the 5xx limit,
// refusals, LAN import, and the file queue's stop-on-offline and move-on-after-5xx rules.
const { describe, it, before, after, beforeEach } = require("node:test");
const assert = require("node:assert/strict");
const { serveScripted } = require("../support/backend.js");
const { launchBrowser } = require("../support/browser.js");

const PAGE = `<!doctype html><html><head><meta charset="utf-8">
<script src="js/deployment.js"></script><script src="js/api.js"></script>
<script src="js/offline-queue.js"></script><script src="js/offline-file-queue.js"></script>
</head><body></body></html>`;

const drop = () => "drop";
const ok = (body) => () => ({ status: 200, body });

let api;
let browser;
let page;

before(async () => {
  api = await serveScripted();
  api.page("/queue.html", PAGE);
  api.page("/plain.html", `<!doctype html><html><head><meta charset="utf-8">
<script src="js/deployment.js"></script><script src="js/api.js"></script></head><body></body></html>`);
  browser = await launchBrowser({ serviceWorkers: "block" });
  page = await browser.open(api.origin, "queue.html");
  await page.evaluate(() => localStorage.setItem("zelnar_user", JSON.stringify({ id: "u1" })));
});

after(async () => {
  await browser.close();
  await api.close();
});

beforeEach(async () => {
  api.script([{ path: /./, answer: drop }]);
  await page.evaluate(async () => {
    await ZelnarQueue.clearAll();
    await ZelnarFileQueue.clearAll();
    localStorage.removeItem("zelnar_queue_resolved_ids");
    // Signed out between flushes: a queue only flushes for a signed-in user, so no flush
    // started by an enqueue can overlap the test's own.
    localStorage.removeItem("zelnar_access_token");
  });
  api.reset();
});

const records = () => page.evaluate(() => ZelnarQueue.list());
// Runs one flush of the named queue as a signed-in user.
const flushQueue = (name) => page.evaluate(async (queue) => {
  localStorage.setItem("zelnar_access_token", "tok");
  try { await window[queue].flush(); } finally { localStorage.removeItem("zelnar_access_token"); }
}, name);
const flush = () => flushQueue("ZelnarQueue");
const flushFiles = () => flushQueue("ZelnarFileQueue");
// Waits until `check`, an async function run in page `p`, answers true. page.waitForFunction
// would take the promise such a function returns for a true answer and not wait at all.
async function until(p, check, what) {
  const deadline = Date.now() + 5000;
  while (!(await p.evaluate(check))) {
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
// Rewrites a stored record's attempt count, as if it had been sent that often before.
const setAttempts = (path, attempts) => page.evaluate(async ([p, n]) => {
  const db = await new Promise((resolve) => {
    const req = indexedDB.open("zelnar-offline-queue", 1);
    req.onsuccess = () => resolve(req.result);
  });
  const rec = (await ZelnarQueue.list()).find((r) => r.path === p);
  rec.attempts = n;
  await new Promise((resolve) => {
    const tx = db.transaction("writes", "readwrite");
    tx.objectStore("writes").put(rec);
    tx.oncomplete = resolve;
  });
  db.close();
  // Like any page that writes the queue, say so; the queue module drops what it last read.
  const heard = new BroadcastChannel("zelnar-offline-queue");
  const delivered = new Promise((resolve) => { heard.onmessage = resolve; });
  new BroadcastChannel("zelnar-offline-queue").postMessage("changed");
  await delivered;
  heard.close();
}, [path, attempts]);

const sent = (method) => api.requests.filter((r) => !method || r.method === method);

describe("write queue", () => {
  it("chains a create and its follow-ups by placeholder and sends them with the real ids", async () => {
    const got = await page.evaluate(async () => {
      const opt = (extra) => Object.assign({ queueableOffline: true, entityKind: "grn_create" },
        extra);
      const note = await Zelnar.post("/pharmacies/p/grn", { lines: 2 }, opt({
        describe: () => "Goods received",
        optimisticResponse: () => ({ id: "local-7f1c-aa", items: [{ id: "local-l1" },
          { id: 5 }, { id: "local-l3" }] }),
      }));
      const sale = await Zelnar.post("/pharmacies/p/pos/sales", { total: 1 },
        opt({ optimisticResponse: { id: "local-sale-1", _pending: true } }));
      await Zelnar.post("/pharmacies/p/grn/local-7f1c-aa/check", undefined, opt({}));
      await Zelnar.post("/pharmacies/p/grn/verify", { note: "local-7f1c-aa",
        lines: ["local-l1", { line: "local-l3", tag: "local-l3 x" }] }, opt({}));
      return { note, sale };
    });
    assert.equal(got.note.id, "local-7f1c-aa");
    assert.equal(got.sale._pending, true);

    let list = await records();
    assert.equal(list.length, 4);
    assert.deepEqual(list[0].localIds, { top: "local-7f1c-aa", items: ["local-l1", null, "local-l3"] });
    assert.equal(list[0].describe, "Goods received");
    assert.ok(list.every((r) => r.status === "pending" && r.idempotencyKey));
    const [create, sale, check, verify] = list;
    assert.equal(create.groupId, create.idempotencyKey);
    assert.deepEqual([check.groupId, check.groupSeq], [create.groupId, 1]);
    assert.deepEqual([verify.groupId, verify.groupSeq], [create.groupId, 2]);
    assert.deepEqual([sale.groupId, sale.groupSeq], [sale.idempotencyKey, 0]);
    assert.equal(check.describe, "POST /pharmacies/p/grn/local-7f1c-aa/check");
    assert.equal(create.actorUserId, "u1");

    api.reset();
    api.script([
      { method: "POST", path: /\/grn$/, answer: ok({ id: "G1", items: [{ id: "L1" }, { id: "L2" },
        { id: "L3" }] }) },
      { path: /./, answer: ok({ done: true }) },
    ]);
    await flush();
    const order = sent().map((r) => r.path);
    assert.deepEqual(order, ["/pharmacies/p/grn", "/pharmacies/p/grn/G1/check",
      "/pharmacies/p/grn/verify", "/pharmacies/p/pos/sales"]);
    const verifySent = sent().find((r) => r.path.endsWith("/verify"));
    assert.deepEqual(verifySent.json, { note: "G1", lines: ["L1", { line: "L3", tag: "L3 x" }] });
    // Each record keeps its key; the check step had no body and is sent without one.
    assert.deepEqual(sent().map((r) => r.headers["idempotency-key"]),
      [create, check, verify, sale].map((r) => r.idempotencyKey));
    assert.equal(sent().find((r) => r.path.endsWith("/check")).body, "");

    list = await records();
    assert.ok(list.every((r) => r.status === "synced"));
    assert.deepEqual(list[0].realResponse.id, "G1");
    const resolved = await page.evaluate(() =>
      JSON.parse(localStorage.getItem("zelnar_queue_resolved_ids")));
    assert.deepEqual(Object.keys(resolved).sort(), ["local-7f1c-aa", "local-l1", "local-l3"]);
    assert.equal(resolved["local-l3"].real, "L3");
    assert.equal(await page.evaluate(() => ZelnarQueue.pendingCount()), 0);
  });

  it("resolves a placeholder synced earlier, and never sends one that cannot resolve", async () => {
    await page.evaluate(() => {
      localStorage.setItem("zelnar_queue_resolved_ids", JSON.stringify({
        "local-old": { real: "R9", at: Date.now() - 1000 },
        "local-stale": { real: "S1", at: Date.now() - 31 * 86400e3 },
      }));
    });
    api.script([{ path: /./, answer: ok({ id: "X1" }) }]);
    await page.evaluate(async () => {
      await ZelnarQueue.enqueue({ method: "POST", path: "/invoices/local-old/payments",
        body: { amount: 5 }, optimisticResponse: { id: "local-pay-1" } });
      await ZelnarQueue.enqueue({ method: "POST", path: "/invoices/local-gone/payments",
        body: { amount: 6 } });
    });
    await flush();
    assert.deepEqual(sent().map((r) => r.path), ["/invoices/R9/payments"]);
    const list = await records();
    assert.equal(list[0].status, "synced");
    assert.deepEqual([list[1].status, list[1].attempts], ["pending", 0]);
    // Adding the new mapping dropped the entry older than 30 days.
    const resolved = await page.evaluate(() =>
      JSON.parse(localStorage.getItem("zelnar_queue_resolved_ids")));
    assert.deepEqual(Object.keys(resolved).sort(), ["local-old", "local-pay-1"]);
  });

  it("fails a record on its eighth 5xx and at once on a refusal, without holding back others", async () => {
    api.script([
      { path: /^\/flaky/, answer: () => ({ status: 503, body: { detail: "busy" } }) },
      { path: /^\/refused/, answer: () => ({ status: 409, body: {} }) },
      { path: /./, answer: ok({ id: "S" }) },
    ]);
    await page.evaluate(async () => {
      for (const path of ["/flaky", "/refused", "/fine"]) {
        await ZelnarQueue.enqueue({ method: "POST", path, body: {} });
      }
    });
    const statusOf = async (path) => (await records()).find((r) => r.path === path);
    // Every send counts, those that found no network too; only a 5xx is held to the limit.
    await setAttempts("/flaky", 6);
    await flush();
    let flaky = await statusOf("/flaky");
    assert.deepEqual([flaky.status, flaky.attempts, flaky.lastError], ["pending", 7, "busy"]);
    await flush();
    flaky = await statusOf("/flaky");
    assert.deepEqual([flaky.status, flaky.attempts], ["failed", 8]);
    const refused = await statusOf("/refused");
    assert.deepEqual([refused.status, refused.lastError, refused.attempts], ["failed", "Request failed (409)", 1]);
    assert.equal((await statusOf("/fine")).status, "synced");
    assert.deepEqual(await page.evaluate(async () =>
      [await ZelnarQueue.pendingCount(), await ZelnarQueue.hasFailures()]), [2, true]);

    // A failed record waits for the user: Retry sends it again, Discard removes it.
    api.reset();
    api.script([{ path: /./, answer: ok({ id: "late" }) }]);
    await flush();
    assert.equal(sent().length, 0);
    await page.evaluate(async () => {
      localStorage.setItem("zelnar_access_token", "tok");
      const all = await ZelnarQueue.list();
      await ZelnarQueue.retry(all.find((r) => r.path === "/refused").id);
      await ZelnarQueue.discard(all.find((r) => r.path === "/flaky").id);
    });
    await until(page, async () => (await ZelnarQueue.list()).every((r) => r.status === "synced"),
      "every record synced");
    await page.evaluate(() => localStorage.removeItem("zelnar_access_token"));
    assert.deepEqual(sent().map((r) => r.path), ["/refused"]);
    assert.equal((await records()).length, 2);
  });

  it("goes round again for a flush asked for while one runs, and sends each write once", async () => {
    // The first send meets a busy backend; the second flush was asked for while the first ran
    // (as when the network comes back mid-flush) and must not be dropped.
    let calls = 0;
    api.script([{ path: /^\/late/, answer: () => (++calls === 1 ? { status: 503, body: { detail: "busy" } }
      : { status: 200, body: { id: "L" } }) }]);
    await page.evaluate(() => ZelnarQueue.enqueue({ method: "POST", path: "/late", body: {} }));
    await page.evaluate(async () => {
      localStorage.setItem("zelnar_access_token", "tok");
      try {
        await Promise.all([ZelnarQueue.flush(), ZelnarQueue.flush()]);
      } finally {
        localStorage.removeItem("zelnar_access_token");
      }
    });
    assert.deepEqual((await records()).map((r) => [r.status, r.attempts]), [["synced", 2]]);
    assert.equal(sent().length, 2);
  });

  it("imports a LAN record once, chained like a local one", async () => {
    const got = await page.evaluate(async () => {
      await ZelnarQueue.enqueue({ method: "POST", path: "/grn", body: {},
        optimisticResponse: { id: "local-n1" } });
      const rec = { idempotencyKey: "lan-1", method: "POST", path: "/grn/local-n1/post", body: {},
        describe: "Post note", entityKind: "grn_post", localIds: { top: null, items: [] },
        optimisticResponse: {}, status: "synced", attempts: 3, createdAt: "2026-01-01T00:00:00Z",
        actorUserId: "u7", id: 99 };
      const first = await ZelnarQueue.importRecord(rec);
      const again = await ZelnarQueue.importRecord(rec);
      const list = await ZelnarQueue.list();
      return { first, again, list };
    });
    assert.deepEqual([got.first, got.again, got.list.length], [true, false, 2]);
    const imported = got.list.find((r) => r.idempotencyKey === "lan-1");
    const owner = got.list.find((r) => r.idempotencyKey !== "lan-1");
    assert.deepEqual([imported.status, imported.attempts, imported.groupId, imported.groupSeq,
      imported.actorUserId, imported.describe],
      ["pending", 0, owner.groupId, 1, "u7", "Post note"]);
    assert.notEqual(imported.id, 99);
  });
});

describe("receiving lines and the batches they fill", () => {
  // A note created offline with two placeholder lines, then a check of each line. `answer` is
  // the backend's created note; `checked` the line ids the checks are sent with. A check whose
  // line cannot be told apart waits, and the checks after it in the group wait too.
  const cases = [
    ["lines echo their placeholder, in another order",
      [{ id: "L2", client_line_id: "local-ln-b" }, { id: "L1", client_line_id: "local-ln-a" }], ["L1", "L2"]],
    ["no echo, as many lines as sent: by position", [{ id: "L1" }, { id: "L2" }], ["L1", "L2"]],
    ["no echo, a line left out: nothing by position", [{ id: "L9" }], []],
    ["the first line's echo missing", [{ id: "L2", client_line_id: "local-ln-b" }, { id: "L7" }], []],
  ];
  for (const [name, answer, checked] of cases) {
    it(name, async () => {
      await page.evaluate(async () => {
        await ZelnarQueue.enqueue({ method: "POST", path: "/pharmacies/p/grn",
          body: { items: [{ client_line_id: "local-ln-a" }, { client_line_id: "local-ln-b" }] },
          optimisticResponse: { id: "local-note-1", items: [{ id: "local-ln-a" }, { id: "local-ln-b" }] } });
        for (const line of ["local-ln-a", "local-ln-b"]) {
          await ZelnarQueue.enqueue({ method: "PATCH",
            path: `/pharmacies/p/grn/local-note-1/items/${line}/check`, body: { is_checked: true } });
        }
      });
      api.script([{ method: "POST", path: /\/grn$/, answer: ok({ id: "G1", items: answer }) },
        { path: /./, answer: ok({ id: "G1" }) }]);
      await flush();
      assert.deepEqual(sent("PATCH").map((r) => r.path),
        checked.map((id) => `/pharmacies/p/grn/G1/items/${id}/check`));
      const waiting = (await records()).filter((r) => r.status === "pending").length;
      assert.equal(waiting, 2 - checked.length);
    });
  }

  it("sends a sale of stock received offline with the batch the verified note names", async () => {
    const batch = await page.evaluate(async () => {
      await ZelnarQueue.enqueue({ method: "POST", path: "/pharmacies/p/grn",
        body: { items: [{ client_line_id: "local-ln-a" }] },
        optimisticResponse: { id: "local-note-2", items: [{ id: "local-ln-a" }] } });
      await ZelnarQueue.enqueue({ method: "POST", path: "/pharmacies/p/grn/local-note-2/verify",
        body: {}, optimisticResponse: { id: "local-note-2" } });
      const placeholder = ZelnarQueue.batchPlaceholderFor("local-ln-a");
      await ZelnarQueue.enqueue({ method: "POST", path: "/pharmacies/p/pos/sales",
        body: { items: [{ inventory_id: placeholder, quantity: 2 }] } });
      return placeholder;
    });
    assert.equal(batch, "local-batch-ln-a");
    api.script([
      { method: "POST", path: /\/grn$/, answer: ok({ id: "G2", items: [{ id: "L5", client_line_id: "local-ln-a" }] }) },
      { method: "POST", path: /\/verify$/, answer: ok({ id: "G2", items: [{ id: "L5", inventory_id: "B77" }] }) },
      { path: /./, answer: ok({ id: "S1" }) },
    ]);
    // The sale waits while the batch is unknown, and goes with the batch once it is.
    await flush();
    await flush();
    const sale = sent("POST").find((r) => r.path === "/pharmacies/p/pos/sales");
    assert.deepEqual(sale.json.items, [{ inventory_id: "B77", quantity: 2 }]);
    assert.ok((await records()).every((r) => r.status === "synced"));
  });
});

describe("session and author of a resend", () => {
  it("keeps the record waiting on a stale session and stops the whole flush", async () => {
    api.script([{ path: /^\/auth\/refresh/, answer: () => ({ status: 401, body: {} }) },
      { path: /./, answer: () => ({ status: 401, body: { detail: "Not signed in" } }) }]);
    await page.evaluate(async () => {
      for (const path of ["/pharmacies/p/expenses", "/pharmacies/p/suppliers"]) {
        await ZelnarQueue.enqueue({ method: "POST", path, body: {} });
      }
    });
    // The page signs out on a refused refresh: a second page keeps this one where it is.
    const other = await browser.context.newPage();
    try {
      await other.goto(`${api.origin}/queue.html`, { waitUntil: "load" });
      const gone = other.waitForURL(/\/login\.html$/);
      await other.evaluate(() => {
        localStorage.setItem("zelnar_access_token", "stale");
        localStorage.setItem("zelnar_refresh_token", "rotated");
        // As on a Pharmacy Server: a record reported done tells the computer that made it.
        window.ZelnarLan = { recordDone: (r) => localStorage.setItem("reported", r.status) };
        ZelnarQueue.flush();
      });
      await gone;
    } finally {
      await other.close();
    }
    // The other page saved the attempt before it signed out; this page hears of it by message.
    await until(page, async () => (await ZelnarQueue.list()).some((r) => r.attempts > 0),
      "the other page's save");
    const list = await records();
    assert.deepEqual(list.map((r) => [r.path, r.status, r.attempts, r.lastError]), [
      ["/pharmacies/p/expenses", "pending", 1, "Session expired"],
      ["/pharmacies/p/suppliers", "pending", 0, null],
    ]);
    assert.equal(await page.evaluate(() => localStorage.getItem("reported")), null);
    assert.deepEqual(sent().filter((r) => r.path !== "/auth/refresh").map((r) => r.path),
      ["/pharmacies/p/expenses"]);
    await page.evaluate(() => localStorage.setItem("zelnar_user", JSON.stringify({ id: "u1" })));
  });

  it("names another author only when the sender is the owner of the write's pharmacy", async () => {
    // [signed-in user's membership, record path, acting user header expected]
    const cases = [
      [{ pharmacy_id: "p", is_owner: true }, "/pharmacies/p/pos/sales", "u7"],
      [{ pharmacy_id: "p", is_owner: false, permissions: ["pos_sales"] }, "/pharmacies/p/pos/sales", undefined],
      [{ pharmacy_id: "p", is_owner: true }, "/pharmacies/q/pos/sales", undefined],
    ];
    for (const [membership, path, header] of cases) {
      await page.evaluate(async ([m, p]) => {
        await ZelnarQueue.clearAll();
        localStorage.setItem("zelnar_pharmacy_id", "p");
        localStorage.setItem("zelnar_membership", JSON.stringify(m));
        await ZelnarQueue.importRecord({ idempotencyKey: "k-" + p + m.is_owner + Math.random(),
          method: "POST", path: p, body: {}, localIds: { top: null, items: [] }, describe: "Sale",
          entityKind: "pos", optimisticResponse: {}, createdAt: new Date().toISOString(),
          actorUserId: "u7", actorName: "Juma" });
      }, [membership, path]);
      api.reset();
      api.script([{ path: /./, answer: ok({ id: "S" }) }]);
      await flush();
      assert.equal(sent()[0].headers["x-acting-user-id"], header, JSON.stringify([membership, path]));
    }
  });

  it("tells the Pharmacy Server which writes this application ever queues", async () => {
    const got = await page.evaluate(() => [
      ["POST", "/salvira/g1/visits"], ["PATCH", "/salvira/g1/visits/v1"],
      ["POST", "/pharmacies/p/salvira/pos-note"], ["GET", "/salvira/g1/visits"],
      ["PUT", "/pharmacies/p/staff/u2/permissions"], ["POST", "/pharmacies/p/rx-requests/1/approve"],
    ].map(([m, p]) => ZelnarQueue.isQueueableWrite(m, p)));
    // In a browser the desktop's offline rules answer nothing; the pages' own opt-ins remain.
    assert.deepEqual(got, [true, true, true, false, false, false]);
  });
});

describe("what a page last read of the queue", () => {
  it("follows its own writes, another page's writes and another page's sign-out clear", { timeout: 60000 }, async () => {
    const paths = async (p) => (await p.evaluate(() => ZelnarQueue.list())).map((r) => r.path).sort();
    await page.evaluate(() => ZelnarQueue.enqueue({ method: "POST", path: "/mine", body: {} }));
    assert.deepEqual(await paths(page), ["/mine"]);
    // Its own add, and the save of a send that found a 500, are followed without a new read:
    // what it keeps is what the store holds.
    api.script([{ path: /./, answer: () => ({ status: 500, body: {} }) }]);
    await page.evaluate(() => ZelnarQueue.enqueue({ method: "POST", path: "/mine-too", body: { n: 1 } }));
    await flush();
    const keptAndStored = () => page.evaluate(async () => {
      const kept = await ZelnarQueue.list();
      const db = await new Promise((resolve) => {
        const req = indexedDB.open("zelnar-offline-queue", 1);
        req.onsuccess = () => resolve(req.result);
      });
      const stored = await new Promise((resolve) => {
        const req = db.transaction("writes").objectStore("writes").getAll();
        req.onsuccess = () => resolve(req.result);
      });
      db.close();
      return { kept, stored };
    });
    const mine = await keptAndStored();
    assert.deepEqual(mine.kept.map((r) => [r.path, r.attempts]), [["/mine", 1], ["/mine-too", 1]]);
    assert.deepEqual(mine.kept, mine.stored);
    await page.evaluate(() => ZelnarQueue.clearAll());
    await page.evaluate(() => ZelnarQueue.enqueue({ method: "POST", path: "/mine", body: {} }));
    const other = await browser.context.newPage();
    try {
      await other.goto(`${api.origin}/queue.html`, { waitUntil: "load" });
      await other.evaluate(() => ZelnarQueue.enqueue({ method: "POST", path: "/theirs", body: {} }));
      await until(page, async () => (await ZelnarQueue.list()).length === 2, "the other page's record");
      assert.deepEqual(await paths(page), ["/mine", "/theirs"]);
      // The other page's send that found a 500, and its discard of a record of this page, are
      // followed too, the records named read again: what this page keeps is what is stored.
      await other.evaluate(async () => {
        localStorage.setItem("zelnar_access_token", "tok");
        try { await ZelnarQueue.flush(); } finally { localStorage.removeItem("zelnar_access_token"); }
      });
      await until(page, async () => (await ZelnarQueue.list()).every((r) => r.attempts === 1),
        "the other page's sends");
      await other.evaluate(async () => {
        const first = (await ZelnarQueue.list()).find((r) => r.path === "/mine");
        await ZelnarQueue.discard(first.id);
        await ZelnarQueue.enqueue({ method: "POST", path: "/theirs-too", body: {} });
      });
      await until(page, async () => (await ZelnarQueue.list()).map((r) => r.path).sort().join() ===
        "/theirs,/theirs-too", "the other page's discard and add");
      const theirs = await keptAndStored();
      assert.deepEqual(theirs.kept.map((r) => r.path).sort(), ["/theirs", "/theirs-too"]);
      assert.deepEqual(theirs.kept, theirs.stored);
      // A message naming no record it can read makes the page read the whole queue again.
      await other.evaluate(() => new Promise((resolve) => {
        const req = indexedDB.open("zelnar-offline-queue", 1);
        req.onsuccess = () => {
          const tx = req.result.transaction("writes", "readwrite");
          tx.objectStore("writes").add({ path: "/written-directly", status: "pending", createdAt: "2026-01-01T00:00:00Z" });
          tx.oncomplete = () => {
            req.result.close();
            new BroadcastChannel("zelnar-offline-queue").postMessage({ ids: [{}] });
            resolve();
          };
        };
      }));
      await until(page, async () => (await ZelnarQueue.list()).length === 3, "the record written directly");
      // A records list handed out is a copy: changing it changes nothing stored.
      await page.evaluate(async () => { (await ZelnarQueue.list())[0].status = "synced"; });
      assert.equal(await page.evaluate(() => ZelnarQueue.pendingCount()), 3);
      // A page without the queue module clears the store directly at sign-out (a browser
      // keeps no unsent work of a signed-out user).
      await other.goto(`${api.origin}/plain.html`, { waitUntil: "load" });
      await Promise.all([other.waitForURL(/\/login\.html$/), other.evaluate(() => { Zelnar.logout(); })]);
      await until(page, async () => (await ZelnarQueue.list()).length === 0, "the sign-out clear");
    } finally {
      await other.close();
    }
  });
});

describe("API client and the queue", () => {
  it("queues an opted-in write only when no answer came at all", async () => {
    api.script([{ path: /\/broken/, answer: () => ({ status: 500, body: { detail: "boom" } }) },
      { path: /./, answer: drop }]);
    const got = await page.evaluate(async () => {
      const opts = { queueableOffline: true, optimisticResponse: { id: "local-e1", _optimistic: true } };
      const err = await Zelnar.post("/broken", {}, opts).catch((e) => ({ message: e.message, status: e.status }));
      const queued = await Zelnar.post("/expenses", { amount: 3 }, opts);
      const plain = await Zelnar.post("/orders", {}).catch((e) => ({ message: e.message, offline: e.offline }));
      return { err, queued, plain, list: await ZelnarQueue.list() };
    });
    assert.deepEqual(got.err, { message: "boom", status: 500 });
    assert.equal(got.queued._optimistic, true);
    assert.deepEqual(got.plain, { message: "Could not reach the server. Please try again.", offline: false });
    assert.deepEqual(got.list.map((r) => r.path), ["/expenses"]);
  });
});

describe("file queue", () => {
  const enqueueTwo = () => page.evaluate(async () => {
    const file = (name) => new File(["data-" + name], name, { type: "image/png" });
    await ZelnarFileQueue.enqueue({ path: "/up/a", file: file("a.png"), fields: { kind: "logo" },
      query: "slot=1" });
    await new Promise((r) => setTimeout(r, 5));
    await ZelnarFileQueue.enqueue({ path: "/up/b", file: file("b.png"), fieldName: "photo",
      idempotencyKey: "fixed-key" });
  });
  const files = () => page.evaluate(() => ZelnarFileQueue.list());

  it("stops at the first upload that finds no network, counting nothing as failed", async () => {
    await enqueueTwo();
    await flushFiles();
    const list = await files();
    assert.deepEqual(list.map((r) => [r.status, r.attempts]), [["pending", 1], ["pending", 0]]);
    assert.equal(list[0].describe, "Upload /up/a \u00b7 a.png");
    assert.equal(sent().length, 1);
  });

  it("moves on after a 5xx, deletes what was accepted and resends under the same key", async () => {
    await enqueueTwo();
    api.reset();
    api.script([{ path: /^\/up\/a/, answer: () => ({ status: 502, body: {} }) },
      { path: /^\/up\/b/, answer: ok({ url: "x" }) }]);
    await flushFiles();
    let list = await files();
    assert.deepEqual(list.map((r) => [r.describe, r.status, r.lastError]),
      [["Upload /up/a \u00b7 a.png", "pending", "Upload failed (502)"]]);
    const b = sent().find((r) => r.path === "/up/b");
    assert.equal(b.headers["idempotency-key"], "fixed-key");
    assert.match(b.body, /name="photo"; filename="b.png"/);
    const aKeys = sent().filter((r) => r.path === "/up/a?slot=1").map((r) => r.headers["idempotency-key"]);
    assert.match(b.headers["content-type"], /^multipart\/form-data/);

    api.script([{ path: /./, answer: () => ({ status: 400, body: { detail: "too large" } }) }]);
    await flushFiles();
    list = await files();
    assert.deepEqual(list.map((r) => [r.status, r.lastError]), [["failed", "too large"]]);
    const allKeys = sent().filter((r) => r.path === "/up/a?slot=1").map((r) => r.headers["idempotency-key"]);
    assert.ok(aKeys.length >= 1 && new Set(allKeys).size === 1 && allKeys[0].startsWith("u-"));
    assert.match(sent().filter((r) => r.path === "/up/a?slot=1")[0].body, /name="kind"\r\n\r\nlogo/);

    // Retry waits for the next flush.
    api.reset();
    api.script([{ path: /./, answer: ok({}) }]);
    await page.evaluate(async () => ZelnarFileQueue.retry((await ZelnarFileQueue.list())[0].id));
    assert.deepEqual((await files()).map((r) => [r.status, r.attempts]), [["pending", 0]]);
    assert.equal(sent().length, 0);
    await flushFiles();
    assert.equal((await files()).length, 0);
  });

  it("spools an opted-in upload made offline and shows a local preview", async () => {
    await page.context().setOffline(true);
    const got = await page.evaluate(async () => {
      const form = () => {
        const f = new FormData();
        f.append("file", new File(["px"], "shelf.jpg", { type: "image/jpeg" }));
        f.append("caption", "Shelf");
        return f;
      };
      const spooled = await Zelnar.postForm("/medicines/m1/images?primary=1", form(),
        { queueableOffline: true, describe: "Shelf photo" });
      const refused = await Zelnar.postForm("/medicines/m1/images", form())
        .catch((e) => e.message);
      const stored = await ZelnarFileQueue.list();
      return { spooled, refused, stored };
    });
    await page.context().setOffline(false);
    assert.equal(got.spooled._pendingUpload, true);
    assert.match(got.spooled.image_url, /^blob:/);
    assert.equal(got.spooled.url, got.spooled.image_url);
    assert.equal(got.refused,
      "You\u2019re offline \u2014 this needs a connection. Try again once you\u2019re back online.");
    assert.deepEqual(got.stored.map((r) => r.describe), ["Shelf photo \u00b7 shelf.jpg"]);
    api.reset();
    api.script([{ path: /./, answer: ok({}) }]);
    await flushFiles();
    assert.equal(sent()[0].path, "/medicines/m1/images?primary=1");
    assert.match(sent()[0].body, /name="caption"\r\n\r\nShelf/);
  });
});
