/* The timing of one search box: every keystroke restarts the typing pause, and a search can ask
 * whether it is still the latest, so a slow answer to an older search never replaces the
 * answer to a newer one. */
(function () {
  "use strict";

  function create(pauseMs) {
    let timer = null;
    let latest = 0;
    return {
      // Runs `search(isLatest)` once typing has paused for pauseMs.
      schedule(search) {
        clearTimeout(timer);
        timer = setTimeout(() => {
          const mine = ++latest;
          search(() => mine === latest);
        }, pauseMs);
      },
      // The box no longer wants an answer: nothing pending runs, nothing in flight is shown.
      cancel() {
        clearTimeout(timer);
        latest++;
      },
    };
  }

  window.ZelnarSearchTimer = { create };
})();
