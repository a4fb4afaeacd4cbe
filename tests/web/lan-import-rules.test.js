"use strict";
// Which shared records the Pharmacy Server takes in: ZelnarQueue.isQueueableWrite with the
// desktop's offline rules loaded, as on the host. The two scripts run in a bare context that
// stands in for a desktop page, since only their rule tables are under test here.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { desktopScripts } = require("../support/page-scripts");

function desktopQueue() {
  return desktopScripts(["zelnar-desktop-sync.js", "offline-queue.js"]).ZelnarQueue;
}

test("the host takes in only the writes a page may queue", () => {
  const queue = desktopQueue();
  const P = "/pharmacies/ph-1";
  const cases = [
    // What pages queue: the offline rules, and writes pages opt in on their own.
    ["POST", P + "/pos/sales", true],
    ["post", P + "/pos/customers?x=1", true],
    ["PATCH", P + "/staff/u-2/permissions", true],
    ["POST", P + "/wholesale/customers/local-whc-1/notes", true],
    ["PUT", P + "/services", true],
    ["PUT", P + "/medicines/m-1/nickname", true],
    ["POST", P + "/salvira/pos-note", true],
    ["POST", "/salvira/g-1/visits", true],
    ["PATCH", "/salvira/g-1/visits/local-1", true],
    ["POST", "/salvira/g-1/visits/v-1/finalize", true],
    // Anything else a paired computer might hand in.
    ["PUT", P + "/staff/u-2/permissions", false],
    ["PUT", P + "/inventory/../staff/u-2/permissions", false],
    ["PATCH", P + "/inventory/./../staff/u-2/permissions", false],
    ["POST", P + "/inventory/%2E%2E/staff", false],
    ["POST", P + "/inventory%2f..%2fstaff", false],
    ["POST", P + "/inventory\\..\\staff", false],
    ["GET", P + "/pos/sales", false],
    ["OPTIONS", P + "/pos/sales", false],
    ["POST", "/orders/o-1/status", false],
    ["POST", "/auth/logout", false],
    ["POST", P + "/salvira/otp/send", false],
    ["DELETE", "/salvira/g-1/visits/v-1", false],
    ["POST", "pharmacies/ph-1/pos/sales", false],
    ["POST", "https://elsewhere.example/pharmacies/ph-1/pos/sales", false],
    [null, P + "/pos/sales", false],
    ["POST", { toString: () => P + "/pos/sales" }, false],
  ];
  for (const [method, where, taken] of cases) {
    assert.equal(queue.isQueueableWrite(method, where), taken, `${method} ${where}`);
  }
});
