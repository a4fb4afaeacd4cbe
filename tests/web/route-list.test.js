"use strict";
// What the desktop pulls and queues must name routes the development backend serves: a route
// renamed on one side would otherwise leave the offline mirror empty, or let a write go
// unqueued, without any error. The pull list and the queue rules come from the real modules,
// the routes from the backend's own table ("zelnar-dev-backend --list-routes").
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const { backendBinary } = require("../support/backend");
const { desktopScripts } = require("../support/page-scripts");

// The pharmacy id the pull list is built for: it stands where the routes have a parameter.
const PHARMACY = "{pharmacy}";

function desktopModules() {
  return desktopScripts(["zelnar-desktop-db.js", "zelnar-desktop-sync.js", "offline-queue.js"]);
}

// "METHOD PATTERN" lines.
function backendRoutes() {
  const binary = backendBinary();
  assert.ok(binary, "build/zelnar-dev-backend is missing: build it first");
  const text = execFileSync(binary, ["--list-routes"], { encoding: "utf8" });
  return text.trim().split("\n").map((line) => {
    const [method, pattern] = line.split(" ");
    return { method, pattern, segments: pattern.split("/") };
  });
}

const isParam = (segment) => /^\{[a-z_]+\}$/.test(segment);

// The router's rule, read strictly: as many segments, the pharmacy id where the route has a
// parameter, and every literal of the read the same literal of the route. A parameter would
// take any text, so "/inventory/sumary" would pass as a batch id.
function serves(route, read) {
  const parts = read.split("/");
  return route.segments.length === parts.length && route.segments.every((s, i) =>
    parts[i] === PHARMACY ? isParam(s) : s === parts[i]);
}

// A rule's expression as the paths it stands for: each group of alternatives "(a|b)" gives one
// expression per alternative; "(/|$)" (the path and everything under it) stays as it is.
function alternatives(source) {
  for (const group of source.matchAll(/\(([^()?][^()]*)\)/g)) {
    if (group[1] === "/|$") continue;
    const before = source.slice(0, group.index);
    const after = source.slice(group.index + group[0].length);
    return group[1].split("|").flatMap((alt) => alternatives(before + alt + after));
  }
  return [source];
}

// "^/pharmacies/[^/]+/staff(/|$)" -> "/pharmacies/{}/staff".
function readable(source) {
  return source.replace(/^\^/, "").replace(/\[\^\/\]\+/g, "{}")
    .replace(/\(\/\|\$\)$|\$$/, "");
}

// Every queue rule, alternative by alternative, with its method ("*": an offline rule, which
// takes any write).
function queuePaths(window) {
  const rules = Array.from(window.ZelnarDesktopSync.rulePatterns()).map((re) => ["*", re]);
  const all = rules.concat(Array.from(window.ZelnarQueue.pageWritePatterns()));
  return all.flatMap(([method, re]) =>
    alternatives(re.source.replace(/\\\//g, "/")).map((alt) =>
      ({ method, re: new RegExp(alt), name: `${method} ${readable(alt)}` })));
}

// Queue paths the development backend has no route for yet (their screens come later). A
// route added for one of them makes the test fail until it is taken off this list.
const NOT_SERVED_YET = [
  "* /medicines/{}/fields",
  "* /transfer/",
  "* /pharmacies/{}/catalogue-copy",
  "* /medicines/{}/images/{}",
  "* /pharmacies/{}/deal-room/apply",
  "* /medicines/{}/images",
];

test("every read of the core pull names a route the backend serves", () => {
  const routes = backendRoutes().filter((r) => r.method === "GET");
  const reads = desktopModules().ZelnarDesktopDB.coreReads(PHARMACY);
  assert.ok(reads.length > 50, `the pull list should load: ${reads.length} reads`);
  const unserved = Array.from(reads, ([p]) => p).filter((p) => !routes.some((r) => serves(r, p)));
  assert.deepEqual(unserved, []);
});

test("every path the offline queues take in names a route the backend serves", () => {
  const routes = backendRoutes();
  // A route stands for the paths it answers: each parameter filled with a sample segment. A
  // rule without a method names an area, which is served when any route lies in it.
  const served = ({ method, re }) => routes.some((r) =>
    (method === "*" || r.method === method) && re.test(r.pattern.replace(/\{[a-z_]+\}/g, "x1")));
  const paths = queuePaths(desktopModules());
  assert.ok(paths.some((p) => p.name === "POST /salvira/{}/visits"), "the page writes should load");
  const names = paths.map((p) => p.name);
  for (const name of NOT_SERVED_YET) assert.ok(names.includes(name), `no such queue path: ${name}`);
  const unserved = paths.filter((p) => !served(p)).map((p) => p.name);
  assert.deepEqual(unserved.sort(), [...NOT_SERVED_YET].sort());
});
