/* ZelnarDropdown: the filterable dropdown of the stock forms. Each field is a button that shows
 * the chosen label and a hidden input that holds the chosen value; every dropdown of the page
 * opens the same one floating menu, placed under its button, or above it when there is less
 * than 260 px below and more room above.
 *
 *   const dd = ZelnarDropdown.create({
 *     options: [{ value: "", label: "Select supplier" }, { value: "7", label: "Medi Supplies" }],
 *     value: "",                 // initial choice
 *     label: "Supplier",         // accessible name of the button
 *     name: "supplier",          // name of the hidden input (optional)
 *     emptyMessage: "No suppliers yet — add one from the Suppliers page",
 *     onChange(value, option) {},
 *   });
 *   form.appendChild(dd.el);     // dd.button, dd.input
 *   dd.value() / dd.setValue(v) / dd.selectedLabel() / dd.setOptions(list) / dd.open() / dd.close()
 *
 * A row whose value is "" is the placeholder: it shows while nothing is chosen. With more than
 * 8 options (SELECT_SEARCH_THRESHOLD) the menu has a filter box, focused on open; a typed term
 * ranks the rows with Zelnar.rankMatches, Enter picks the first (or the highlighted) row and
 * Escape closes. Keys on the button: Enter, Space, arrow down or up open; in the menu the
 * arrows move, Enter picks, Escape and Tab close, and focus goes back to the button.
 * Needs ui.js (ZelnarUI.el) and form-widgets-model.js.
 */
window.ZelnarDropdown = (function () {
  "use strict";

  const SELECT_SEARCH_THRESHOLD = 8;
  const ROOM_BELOW_PX = 260;
  const GAP_PX = 4;
  const W = window.ZelnarWidgetModel;
  const el = (tag, cls, text) => window.ZelnarUI.el(tag, cls, text);

  let menu = null;      // the page's one floating menu, made on first use
  let owner = null;     // the dropdown that has it open
  let uid = 0;

  function buildMenu() {
    const box = el("div", "zdd-menu");
    box.hidden = true;
    const search = el("div", "zdd-search");
    const filter = el("input", "zdd-filter");
    filter.type = "text";
    filter.placeholder = "Type to filter\u2026";
    filter.setAttribute("aria-label", "Filter options");
    filter.autocomplete = "off";
    search.appendChild(filter);
    const list = el("ul", "zdd-list");
    list.id = "zdd-list";
    list.setAttribute("role", "listbox");
    list.tabIndex = -1;
    box.append(search, list);
    document.body.appendChild(box);

    filter.addEventListener("input", () => owner && owner.draw(filter.value));
    box.addEventListener("keydown", (event) => owner && owner.onMenuKey(event));
    // Picking by mouse keeps focus where it is until the pick moves it back to the button.
    box.addEventListener("mousedown", (event) => {
      if (event.target !== filter) event.preventDefault();
    });
    list.addEventListener("click", (event) => {
      const row = event.target.closest(".zdd-option");
      if (row && owner) owner.pick(owner.shownAt(Number(row.dataset.index)));
    });
    document.addEventListener("mousedown", (event) => {
      if (!owner || box.contains(event.target) || owner.el.contains(event.target)) return;
      owner.close(false);
    }, true);
    window.addEventListener("resize", () => owner && owner.close(false));
    window.addEventListener("scroll", (event) => {
      if (owner && !box.contains(event.target)) place(owner.button);
    }, true);
    return { box: box, search: search, filter: filter, list: list };
  }

  function place(button) {
    const rect = button.getBoundingClientRect();
    const box = menu.box;
    box.style.minWidth = Math.max(rect.width, 200) + "px";
    box.style.left = Math.max(8, Math.min(rect.left, window.innerWidth - box.offsetWidth - 8)) + "px";
    const below = window.innerHeight - rect.bottom;
    const above = rect.top;
    const up = below < ROOM_BELOW_PX && above > below;
    box.classList.toggle("above", up);
    const room = (up ? above : below) - GAP_PX - 8;
    box.style.maxHeight = Math.max(120, Math.min(340, room)) + "px";
    if (up) {
      box.style.top = "";
      box.style.bottom = (window.innerHeight - rect.top + GAP_PX) + "px";
    } else {
      box.style.bottom = "";
      box.style.top = (rect.bottom + GAP_PX) + "px";
    }
  }

  function create(config) {
    const opts = config || {};
    const id = "zdd-" + (++uid);
    let options = Array.isArray(opts.options) ? opts.options.slice() : [];
    let current = opts.value == null ? "" : String(opts.value);
    let shown = [];
    let active = -1;

    const wrap = el("div", "zdd");
    const button = el("button", "zdd-button");
    button.type = "button";
    button.id = id;
    button.setAttribute("aria-haspopup", "listbox");
    button.setAttribute("aria-expanded", "false");
    if (opts.label) button.setAttribute("aria-label", opts.label);
    const text = el("span", "zdd-text");
    const caret = window.ZelnarUI.icon("ph-caret-down");
    caret.classList.add("zdd-caret");
    button.append(text, caret);
    const input = el("input");
    input.type = "hidden";
    if (opts.name) input.name = opts.name;
    wrap.append(button, input);

    function optionOf(value) {
      return options.find((o) => String(o.value) === String(value)) || null;
    }

    function paint() {
      const chosen = optionOf(current);
      const placeholder = optionOf("");
      const label = chosen ? chosen.label : (placeholder ? placeholder.label : "Select");
      text.textContent = label;
      button.classList.toggle("is-placeholder", !chosen || current === "");
      input.value = current;
      if (opts.label) button.setAttribute("aria-label", opts.label + ": " + label);
    }

    function realOptions() {
      return options.filter((o) => o.value !== "" && o.value != null);
    }

    function rowFor(option, index) {
      const row = el("li", "zdd-option", option.label);
      row.id = id + "-opt-" + index;
      row.dataset.index = String(index);
      row.setAttribute("role", "option");
      const selected = String(option.value) === current;
      row.setAttribute("aria-selected", selected ? "true" : "false");
      if (selected) row.classList.add("selected");
      if (option.value === "" || option.value == null) row.classList.add("placeholder");
      return row;
    }

    function draw(term) {
      const list = menu.list;
      list.replaceChildren();
      if (!realOptions().length && opts.emptyMessage) {
        shown = [];
        list.appendChild(el("li", "zdd-empty", opts.emptyMessage));
        setActive(-1);
        return;
      }
      shown = W.filterOptions(options, term);
      if (!shown.length) {
        list.appendChild(el("li", "zdd-empty", "No match for \u201c" + String(term).trim() + "\u201d"));
        setActive(-1);
        return;
      }
      shown.forEach((option, i) => list.appendChild(rowFor(option, i)));
      const typed = String(term || "").trim() !== "";
      const chosenAt = shown.findIndex((o) => String(o.value) === current);
      setActive(typed ? 0 : Math.max(0, chosenAt));
    }

    function setActive(index) {
      active = index;
      const rows = menu.list.querySelectorAll(".zdd-option");
      rows.forEach((row, i) => row.classList.toggle("active", i === index));
      const row = rows[index];
      const target = menu.search.hidden ? menu.list : menu.filter;
      if (row) {
        target.setAttribute("aria-activedescendant", row.id);
        row.scrollIntoView({ block: "nearest" });
      } else {
        target.removeAttribute("aria-activedescendant");
      }
    }

    const self = {
      el: wrap,
      button: button,
      input: input,
      value: () => current,
      selectedLabel: () => {
        const chosen = optionOf(current);
        return chosen && current !== "" ? chosen.label : "";
      },
      setValue(value) {
        current = value == null ? "" : String(value);
        paint();
      },
      setOptions(list) {
        options = Array.isArray(list) ? list.slice() : [];
        paint();
        if (owner === self) draw(menu.filter.value);
      },
      isOpen: () => owner === self,
      shownAt: (index) => shown[index],
      draw: draw,
      open() {
        if (button.disabled) return;
        menu = menu || buildMenu();
        if (owner && owner !== self) owner.close(false);
        owner = self;
        const searchable = options.length > SELECT_SEARCH_THRESHOLD;
        menu.search.hidden = !searchable;
        menu.filter.value = "";
        menu.list.setAttribute("aria-label", opts.label || "Options");
        menu.filter.setAttribute("aria-controls", menu.list.id);
        menu.box.hidden = false;
        button.setAttribute("aria-expanded", "true");
        button.setAttribute("aria-controls", menu.list.id);
        draw("");
        place(button);
        (searchable ? menu.filter : menu.list).focus({ preventScroll: true });
      },
      close(focusButton) {
        if (owner !== self) return;
        owner = null;
        menu.box.hidden = true;
        button.setAttribute("aria-expanded", "false");
        if (focusButton !== false) button.focus({ preventScroll: true });
      },
      pick(option) {
        if (!option) return;
        const changed = String(option.value) !== current;
        current = String(option.value == null ? "" : option.value);
        paint();
        self.close(true);
        if (changed && typeof opts.onChange === "function") opts.onChange(current, option);
      },
      onMenuKey(event) {
        if (event.key === "ArrowDown" || event.key === "ArrowUp") {
          event.preventDefault();
          if (!shown.length) return;
          const step = event.key === "ArrowDown" ? 1 : -1;
          setActive(Math.max(0, Math.min(shown.length - 1, active + step)));
        } else if (event.key === "Enter") {
          event.preventDefault();
          self.pick(shown[active >= 0 ? active : 0]);
        } else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          self.close(true);
        } else if (event.key === "Tab") {
          self.close(true);
        }
      },
    };

    button.addEventListener("click", () => (owner === self ? self.close(true) : self.open()));
    button.addEventListener("keydown", (event) => {
      if (["ArrowDown", "ArrowUp"].includes(event.key) && owner !== self) {
        event.preventDefault();
        self.open();
      }
    });
    paint();
    return self;
  }

  return { create: create, SELECT_SEARCH_THRESHOLD: SELECT_SEARCH_THRESHOLD };
})();
