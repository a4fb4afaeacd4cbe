"use strict";
// The search boxes' timing: one search after the typing pause, an older answer never shown
// over a newer one, and a cancelled box showing nothing.
const { describe, it, mock } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

function loadSearchTimer() {
  const window = {};
  const source = fs.readFileSync(path.join(__dirname, "../../web/js/search-timer.js"), "utf8");
  vm.runInNewContext(source, { window, setTimeout, clearTimeout });
  return window.ZelnarSearchTimer;
}

describe("search timer", () => {
  it("runs one search after the pause and keeps only the latest answer", () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    try {
      const timer = loadSearchTimer().create(300);
      const runs = [];
      const search = (term) => (isLatest) => runs.push({ term, isLatest });
      timer.schedule(search("p"));
      mock.timers.tick(200);
      timer.schedule(search("pa"));
      mock.timers.tick(299);
      assert.equal(runs.length, 0, "nothing runs before the pause has passed since the last key");
      mock.timers.tick(1);
      assert.deepEqual(runs.map((r) => r.term), ["pa"]);

      timer.schedule(search("pan"));
      mock.timers.tick(300);
      assert.equal(runs[0].isLatest(), false, "the older search's answer is dropped");
      assert.equal(runs[1].isLatest(), true);
    } finally {
      mock.timers.reset();
    }
  });

  it("cancel drops the pending search and the one in flight", () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    try {
      const timer = loadSearchTimer().create(350);
      const runs = [];
      timer.schedule((isLatest) => runs.push(isLatest));
      mock.timers.tick(350);
      timer.schedule(() => runs.push("pending"));
      timer.cancel();
      mock.timers.tick(1000);
      assert.equal(runs.length, 1);
      assert.equal(runs[0](), false);
    } finally {
      mock.timers.reset();
    }
  });

  it("settle runs a waiting search at once, once only, and waits for its answer", async () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    try {
      const timer = loadSearchTimer().create(300);
      const runs = [];
      let answer;
      timer.schedule((isLatest) => new Promise((resolve) => { runs.push(isLatest); answer = resolve; }));
      const settled = timer.settle();
      assert.equal(runs.length, 1, "no waiting for the typing pause");
      let done = false;
      settled.then(() => { done = true; });
      await Promise.resolve();
      assert.equal(done, false, "settle waits for the answer");
      answer();
      await settled;
      mock.timers.tick(1000);
      assert.equal(runs.length, 1, "the pause's own run does not follow");
      assert.equal(runs[0](), true);
      await timer.settle();
      assert.equal(runs.length, 1, "nothing waiting: nothing runs again");
    } finally {
      mock.timers.reset();
    }
  });
});
