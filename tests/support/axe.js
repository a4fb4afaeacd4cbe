"use strict";
// Runs axe-core (pinned in package.json, loaded from node_modules, never shipped with the
// pages) over a Playwright page and answers its critical and serious violations, each as
// "rule: target" lines, so a failing assertion names what to mend.
const path = require("node:path");

const AXE = require.resolve("axe-core/axe.min.js", { paths: [path.resolve(__dirname, "..", "..")] });

async function seriousViolations(page) {
  if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(" ")) }));
  });
  return found.filter((v) => v.impact === "critical" || v.impact === "serious")
    .flatMap((v) => v.targets.map((t) => `${v.id} (${v.impact}): ${t}`));
}

module.exports = { seriousViolations };
