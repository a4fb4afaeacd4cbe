"use strict";
// Runs page modules of web/js in a bare context that stands in for a desktop page (the shell
// bridge present, no DOM to speak of), for tests that read only their tables and pure parts.
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// Answers the page's window with the globals the files defined, loaded in the order given.
function desktopScripts(files) {
  const window = {
    __SHELL_BRIDGE__: { invoke: async () => null },
    addEventListener() {},
    localStorage: { getItem: () => null },
  };
  window.window = window;
  Object.assign(window, { console, document: { currentScript: null, addEventListener() {} } });
  const context = vm.createContext(window);
  for (const file of files) {
    const full = path.join(__dirname, "../../web/js", file);
    vm.runInContext(fs.readFileSync(full, "utf8"), context, { filename: full });
  }
  return window;
}

module.exports = { desktopScripts };
