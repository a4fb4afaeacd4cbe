"use strict";
// Copies the pinned page assets from node_modules into web/vendor so that both editions
// serve them locally: the desktop edition must work with no network at all.
const fs = require("fs");
const path = require("path");

const root = path.resolve(__dirname, "..");
const nm = path.join(root, "node_modules");
const vendor = path.join(root, "web", "vendor");

const copies = [
  ["@phosphor-icons/web/src/regular", "phosphor/regular"],
  ["@phosphor-icons/web/src/fill", "phosphor/fill"],
  ["html2pdf.js/dist/html2pdf.bundle.min.js", "html2pdf/html2pdf.bundle.min.js"],
  ["leaflet/dist/leaflet.js", "leaflet/leaflet.js"],
  ["leaflet/dist/leaflet.css", "leaflet/leaflet.css"],
  ["leaflet/dist/images", "leaflet/images"],
];

for (const [from, to] of copies) {
  const src = path.join(nm, from);
  const dst = path.join(vendor, to);
  fs.mkdirSync(path.dirname(dst), { recursive: true });
  fs.cpSync(src, dst, { recursive: true, force: true });
}
