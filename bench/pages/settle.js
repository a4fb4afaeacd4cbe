"use strict";
const fs = require("node:fs");
// A page is measured the way a person meets it: the page before it has finished its own work.
// After its ready mark every page of the frame starts its background reads (badges, the bell,
// the offline cache warm-up, tens of megabytes at the large scale); a load started while they
// are still being answered measures the previous page's warm-up as much as the next page, on a
// machine where the backend shares the browser's cores. Nobody leaves a page a few
// milliseconds after it is drawn, so each load waits until the page before it is quiet.

const QUIET_MS = Number(process.env.PAGE_SETTLE_MS || 600);
const MAX_WAIT_MS = 60000;

// The in-page check, run by either harness: how many of the page's resources have finished so
// far. Unchanged over QUIET_MS means nothing is arriving any more.
function finishedResources() {
  return performance.getEntriesByType("resource").length;
}

// evaluate: runs finishedResources in the page and answers its result. inFlight: above 0 while
// the page before is known to be still at work (requests unanswered, or a busy machine, for a
// harness that cannot see the requests); the page is quiet only at 0.
async function settle(evaluate, inFlight = () => 0) {
  if (QUIET_MS <= 0) return;
  const deadline = Date.now() + MAX_WAIT_MS;
  let last = await evaluate(finishedResources);
  let quietSince = Date.now();
  while (Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = await evaluate(finishedResources);
    if (now !== last || inFlight() > 0) {
      last = now;
      quietSince = Date.now();
    } else if (Date.now() - quietSince >= QUIET_MS) {
      return;
    }
  }
}

// Counts a Playwright page's unanswered requests, for settle's inFlight.
function watchRequests(page) {
  const open = new Set();
  page.on("request", (req) => open.add(req));
  for (const end of ["requestfinished", "requestfailed"]) page.on(end, (req) => open.delete(req));
  // A navigation drops the page's unanswered requests without either event.
  page.on("framenavigated", (frame) => { if (frame === page.mainFrame()) open.clear(); });
  return () => open.size;
}

// For a harness that cannot see the browser's requests: whether the machine's processors have
// been more than BUSY_SHARE busy since the last look (the first look answers not busy). A read
// still being answered keeps the backend or the browser working; on a quiet machine nothing
// else does.
const BUSY_SHARE = 0.15;

function machineBusy() {
  let before = processorTicks();
  return () => {
    const now = processorTicks();
    const total = now.total - before.total;
    const busy = total > 0 ? 1 - (now.idle - before.idle) / total : 0;
    before = now;
    return busy > BUSY_SHARE ? 1 : 0;
  };
}

function processorTicks() {
  const fields = fs.readFileSync("/proc/stat", "utf8").split("\n")[0]
    .trim().split(/\s+/).slice(1).map(Number);
  return { idle: fields[3] + fields[4], total: fields.reduce((a, b) => a + b, 0) };
}

module.exports = { settle, watchRequests, machineBusy, QUIET_MS };
