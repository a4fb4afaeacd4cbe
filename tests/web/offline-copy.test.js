"use strict";
// The browser edition's offline copy: every file the service worker stores at install exists,
// and every page, with each style sheet, script and bundle it loads (those it adds at run time
// too), is among them, so that a page opened offline never misses its look or its code.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const WEB = path.resolve(__dirname, "..", "..", "web");

// The worker's own lists, read by running it with a do-nothing worker scope.
function workerLists() {
  const scope = {
    addEventListener() {},
    importScripts() { throw new Error("no network here"); },
    registration: { scope: "http://127.0.0.1/" },
  };
  const context = vm.createContext({ self: scope, URL, console });
  vm.runInContext(fs.readFileSync(path.join(WEB, "service-worker.js"), "utf8"), context);
  // Copied into this realm, so that they compare as plain arrays.
  return { files: [...context.SHELL_FILES], pages: [...context.PAGES] };
}

// Own files a text names in quotes: scripts, style sheets and the vendor bundles.
function ownFilesNamed(text) {
  const found = new Set();
  const quoted = /["']((?:js|css|vendor)\/[^"'?#]+\.(?:js|css))["']/g;
  for (const m of text.matchAll(quoted)) found.add(m[1]);
  return found;
}

const pages = fs.readdirSync(WEB).filter((f) => f.endsWith(".html")).sort();
// Modules that run only in the desktop shell load their own files from the executable, never
// through the worker; every other script may be loaded by a page in a browser.
const browserScripts = fs.readdirSync(path.join(WEB, "js"))
  .filter((f) => f.endsWith(".js") && !/^zelnar-desktop-/.test(f)).map((f) => "js/" + f);

describe("service worker offline copy", () => {
  const { files, pages: listed } = workerLists();

  it("lists only files that exist, each once", () => {
    const all = files.concat(listed);
    const missing = all.filter((f) => !fs.existsSync(path.join(WEB, f)));
    assert.deepEqual(missing, []);
    assert.deepEqual(all.filter((f, i) => all.indexOf(f) !== i), []);
  });

  it("holds every page and every file a page loads", () => {
    assert.deepEqual([...listed].sort(), pages);
    const needed = new Map();
    const note = (file, by) => needed.set(file, (needed.get(file) || []).concat(by));
    for (const page of pages) {
      for (const file of ownFilesNamed(fs.readFileSync(path.join(WEB, page), "utf8"))) note(file, page);
    }
    for (const script of browserScripts) {
      for (const file of ownFilesNamed(fs.readFileSync(path.join(WEB, script), "utf8"))) {
        note(file, script);
      }
    }
    const absent = [...needed.keys()].filter((f) => !files.includes(f))
      .map((f) => `${f} (loaded by ${needed.get(f).join(", ")})`);
    assert.deepEqual(absent, []);
  });
});
