/* Page turn between screens: the page being left is covered by a sweep, the page arriving
 * uncovers itself in the same direction. The direction travels in session storage, so a plain
 * visit, a reload or a bookmark has none and shows nothing. */
(function () {
  "use strict";

  const DIR_KEY = "zelnarPageTransitionDir";
  const SWEEP_MS = 520;
  const NAVIGATE_AFTER_MS = 460;
  const WIRED_ATTR = "data-pt-wired";

  function reducedMotion() {
    return !!(window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches);
  }

  function storeDirection(dir) {
    try {
      window.sessionStorage.setItem(DIR_KEY, dir);
      return true;
    } catch (_) {
      return false;
    }
  }

  function takeDirection() {
    try {
      const dir = window.sessionStorage.getItem(DIR_KEY);
      window.sessionStorage.removeItem(DIR_KEY);
      return dir === "forward" || dir === "back" ? dir : null;
    } catch (_) {
      return null;
    }
  }

  function makeCover() {
    const cover = document.createElement("div");
    cover.className = "page-turn-cover";
    cover.setAttribute("aria-hidden", "true");
    document.body.appendChild(cover);
    return cover;
  }

  // "forward" sweeps left to right, "back" right to left; `entering` draws the cover in,
  // otherwise it leaves.
  function sweep(cover, dir, entering) {
    const from = dir === "forward" ? "-100%" : "100%";
    const to = dir === "forward" ? "100%" : "-100%";
    const frames = entering
      ? [{ transform: "translateX(" + from + ")" }, { transform: "translateX(0)" }]
      : [{ transform: "translateX(0)" }, { transform: "translateX(" + to + ")" }];
    if (!cover.animate) return null;
    return cover.animate(frames, { duration: SWEEP_MS, easing: "cubic-bezier(.65,.05,.36,1)", fill: "forwards" });
  }

  function go(url, dir) {
    // Without storage the arriving page could not finish the turn; navigate plainly.
    if (reducedMotion() || !document.body || !storeDirection(dir)) {
      window.location.href = url;
      return;
    }
    sweep(makeCover(), dir, true);
    // Navigate before the cover completes so the load gap hides behind it.
    window.setTimeout(() => {
      window.location.href = url;
    }, NAVIGATE_AFTER_MS);
  }

  function finishArrival() {
    const dir = takeDirection();
    if (!dir || reducedMotion()) return;
    const cover = makeCover();
    const animation = sweep(cover, dir, false);
    if (animation) animation.onfinish = () => cover.remove();
    else cover.remove();
  }

  function isPlainClick(event) {
    return (
      event.button === 0 &&
      !event.metaKey &&
      !event.ctrlKey &&
      !event.shiftKey &&
      !event.altKey &&
      !event.defaultPrevented
    );
  }

  function bind() {
    const links = document.querySelectorAll("a[data-pt-forward], a[data-pt-back]");
    for (const link of links) {
      if (link.hasAttribute(WIRED_ATTR)) continue;
      link.setAttribute(WIRED_ATTR, "1");
      link.addEventListener("click", (event) => {
        const target = link.getAttribute("target");
        if (!isPlainClick(event) || (target && target !== "_self")) return;
        event.preventDefault();
        go(link.href, link.hasAttribute("data-pt-back") ? "back" : "forward");
      });
    }
  }

  // A page restored from the back/forward cache still carries the cover it left with.
  window.addEventListener("pageshow", (event) => {
    if (!event.persisted) return;
    for (const cover of document.querySelectorAll(".page-turn-cover")) cover.remove();
  });

  function onReady() {
    finishArrival();
    bind();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", onReady);
  } else {
    onReady();
  }

  window.PageTransition = {
    goForward: (url) => go(url, "forward"),
    goBack: (url) => go(url, "back"),
    bind: bind,
  };
})();
