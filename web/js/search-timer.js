/* The timing of one search box: every keystroke restarts the typing pause, and a search can ask
 * whether it is still the latest, so a slow answer to an older search never replaces the
 * answer to a newer one. */
(function () {
  "use strict";

  function create(pauseMs) {
    let timer = null;
    let latest = 0;
    let waiting = null;
    let running = Promise.resolve();

    function run() {
      const search = waiting;
      waiting = null;
      const mine = ++latest;
      running = Promise.resolve(search(() => mine === latest)).catch(() => {});
      return running;
    }

    return {
      // Runs `search(isLatest)` once typing has paused for pauseMs.
      schedule(search) {
        clearTimeout(timer);
        waiting = search;
        timer = setTimeout(run, pauseMs);
      },
      // The box wants its answer now (Enter pressed): a search still waiting for the pause
      // runs at once; resolves once the latest search has answered.
      settle() {
        if (!waiting) return running;
        clearTimeout(timer);
        return run();
      },
      // The box no longer wants an answer: nothing pending runs, nothing in flight is shown.
      cancel() {
        clearTimeout(timer);
        waiting = null;
        latest++;
      },
    };
  }

  window.ZelnarSearchTimer = { create };
})();
