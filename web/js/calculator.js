/* ZelnarCalculator: the receiving calculator, a floating pad for working out a unit cost from a
 * case price on the spot. It never writes into the form: the person reads the answer and types
 * it where it belongs.
 *
 *   ZelnarCalculator.attach(button)   the button opens and closes the pad beside itself
 *   ZelnarCalculator.open(anchor) / close() / isOpen()
 *
 * Keys on the pad: C, backspace, %, ÷, ×, −, +, digits, point and =. "%" is postfix and divides
 * the number before it by 100 ("2500×20%" is 500); × and ÷ bind tighter than + and −; results
 * are rounded to 2 decimals. A division by zero or an incomplete expression clears the display
 * and toasts "That calculation has no result". While the pad has focus the keyboard works too
 * (digits, + - * / %, Enter or =, Backspace, Delete or C, Escape closes).
 * Needs ui.js (ZelnarUI.el, icon, toast) and form-widgets-model.js.
 */
window.ZelnarCalculator = (function () {
  "use strict";

  const W = window.ZelnarWidgetModel;
  const el = (tag, cls, text) => window.ZelnarUI.el(tag, cls, text);
  const NO_RESULT = "That calculation has no result";
  const HINT = "Tip: case price \u00f7 units per case = unit cost. 20% means 0.2, so 2500\u00d720% = 500.";
  const KEYS = [
    ["C", "clear"], ["\u232b", "back"], ["%", "%"], ["\u00f7", "\u00f7"],
    ["7", "7"], ["8", "8"], ["9", "9"], ["\u00d7", "\u00d7"],
    ["4", "4"], ["5", "5"], ["6", "6"], ["\u2212", "\u2212"],
    ["1", "1"], ["2", "2"], ["3", "3"], ["+", "+"],
    ["0", "0"], [".", "."], ["=", "="],
  ];
  const KEY_NAMES = { clear: "Clear", back: "Backspace", "\u00f7": "Divide", "\u00d7": "Multiply",
    "\u2212": "Minus", "+": "Plus", "%": "Percent", "=": "Equals" };
  const TYPED = { "*": "\u00d7", x: "\u00d7", "/": "\u00f7", "-": "\u2212", "+": "+", "%": "%", ".": ".",
    ",": "." };

  let pad = null;
  let anchor = null;

  function build() {
    const box = el("div", "zcalc");
    box.hidden = true;
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-label", "Calculator");
    box.tabIndex = -1;
    const head = el("div", "zcalc-head");
    head.appendChild(el("span", "zcalc-title", "Calculator"));
    const close = el("button", "zcalc-close");
    close.type = "button";
    close.setAttribute("aria-label", "Close calculator");
    close.appendChild(window.ZelnarUI.icon("ph-x"));
    head.appendChild(close);
    const display = el("output", "zcalc-display", "0");
    display.setAttribute("aria-live", "polite");
    display.setAttribute("aria-label", "Calculator display");
    const keys = el("div", "zcalc-keys");
    for (const [face, key] of KEYS) {
      const b = el("button", "zcalc-key", face);
      b.type = "button";
      b.dataset.key = key;
      if (KEY_NAMES[key]) b.setAttribute("aria-label", KEY_NAMES[key]);
      if (/[\u00f7\u00d7\u2212+%]/.test(key)) b.classList.add("op");
      if (key === "=") b.classList.add("equals");
      if (key === "clear" || key === "back") b.classList.add("fn");
      keys.appendChild(b);
    }
    const hint = el("p", "zcalc-hint", HINT);
    box.append(head, display, keys, hint);
    document.body.appendChild(box);

    close.addEventListener("click", () => closePad(true));
    keys.addEventListener("click", (event) => {
      const b = event.target.closest(".zcalc-key");
      if (b) press(b.dataset.key);
    });
    box.addEventListener("keydown", onKey);
    window.addEventListener("resize", () => { if (!box.hidden) place(); });
    return { box: box, display: display, expr: "" };
  }

  function show() {
    pad.display.textContent = pad.expr || "0";
  }

  function press(key) {
    if (key === "clear") pad.expr = "";
    else if (key === "back") pad.expr = pad.expr.slice(0, -1);
    else if (key === "=") {
      if (!pad.expr) return;
      const result = W.evaluate(pad.expr);
      if (result === null) {
        pad.expr = "";
        window.ZelnarUI.toast(NO_RESULT, "error");
      } else {
        pad.expr = W.formatResult(result);
      }
    } else {
      pad.expr += key;
    }
    show();
  }

  function onKey(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    let key = null;
    if (/^[0-9]$/.test(event.key)) key = event.key;
    else if (TYPED[event.key]) key = TYPED[event.key];
    else if (event.key === "Enter" || event.key === "=") key = "=";
    else if (event.key === "Backspace") key = "back";
    else if (event.key === "Delete" || event.key === "c" || event.key === "C") key = "clear";
    else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      closePad(true);
      return;
    }
    if (!key) return;
    // Enter on a focused key presses that key; anywhere else it means "=".
    if (event.key === "Enter" && event.target.closest && event.target.closest(".zcalc-key, .zcalc-close")) return;
    event.preventDefault();
    press(key);
  }

  function place() {
    const box = pad.box;
    const rect = anchor ? anchor.getBoundingClientRect() : { left: 16, right: 16, bottom: 16, top: 16 };
    const width = box.offsetWidth;
    const height = box.offsetHeight;
    let left = Math.min(rect.right - width, window.innerWidth - width - 12);
    left = Math.max(12, left);
    let top = rect.bottom + 8;
    if (top + height > window.innerHeight - 12) top = Math.max(12, rect.top - height - 8);
    box.style.left = left + "px";
    box.style.top = top + "px";
  }

  function open(from) {
    pad = pad || build();
    anchor = from || null;
    pad.box.hidden = false;
    if (anchor) anchor.setAttribute("aria-expanded", "true");
    show();
    place();
    pad.box.focus({ preventScroll: true });
  }

  function closePad(focusAnchor) {
    if (!pad || pad.box.hidden) return;
    pad.box.hidden = true;
    if (anchor) {
      anchor.setAttribute("aria-expanded", "false");
      if (focusAnchor) anchor.focus({ preventScroll: true });
    }
  }

  function isOpen() {
    return !!pad && !pad.box.hidden;
  }

  function attach(button) {
    button.setAttribute("aria-expanded", "false");
    button.setAttribute("aria-haspopup", "dialog");
    button.addEventListener("click", () => (isOpen() && anchor === button ? closePad(true) : open(button)));
  }

  return { attach: attach, open: open, close: () => closePad(false), isOpen: isOpen, NO_RESULT: NO_RESULT, HINT: HINT };
})();
