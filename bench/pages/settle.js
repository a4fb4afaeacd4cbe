"use strict";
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

// evaluate: runs finishedResources in the page and answers its result. inFlight, when the
// harness can see the browser's requests: how many are still unanswered; the page is quiet
// only with none.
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

module.exports = { settle, watchRequests, QUIET_MS };
