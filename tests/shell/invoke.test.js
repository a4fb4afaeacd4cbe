"use strict";
// `zelnar-pro invoke NAME [JSON]`: the same command table without a window.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { shellBinary, invokeShell } = require("../support/shell");

describe("zelnar-pro invoke", { skip: shellBinary() ? false : "build/zelnar-pro is missing" }, () => {
  let root;
  let dataDir;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), "zelnar-invoke-"));
    dataDir = path.join(root, "data");
  });
  after(() => fs.rmSync(root, { recursive: true, force: true }));

  it("answers JSON on stdout with exit 0, in the data directory named either way", async () => {
    const put = await invokeShell(["--data-dir", dataDir, "invoke", "cache_put", '{"key":"a","body":"[1]"}']);
    assert.deepEqual(put, { code: 0, stdout: "null\n", stderr: "" });
    assert.ok(fs.existsSync(path.join(dataDir, "zelnar.sqlite")));

    const get = await invokeShell(["invoke", "cache_get", '{"key":"a"}'], { ZELNAR_DATA_DIR: dataDir });
    assert.equal(get.code, 0, get.stderr);
    assert.equal(JSON.parse(get.stdout).body, "[1]");

    const miss = await invokeShell(["invoke", "cache_get", '{"key":"b"}', "--data-dir", dataDir]);
    assert.deepEqual(miss, { code: 0, stdout: "null\n", stderr: "" });
  });

  it("writes refusals on stderr with exit 1", async () => {
    const cases = [
      [["invoke", "no_such"], "Command no_such not found\n"],
      [["invoke", "cache_get", "{}"],
        "invalid args `key` for command `cache_get`: command cache_get missing required key key\n"],
      [["invoke", "cache_prune", '{"days":"7"}'],
        "invalid args `days` for command `cache_prune`: invalid type: string \"7\", expected i64\n"],
      [["invoke", "cache_get", "not json"],
        "invalid JSON arguments: expected one JSON object, got not json\n"],
    ];
    for (const [args, stderr] of cases) {
      const result = await invokeShell(["--data-dir", dataDir, ...args]);
      assert.deepEqual(result, { code: 1, stdout: "", stderr }, args.join(" "));
    }
  });

  it("reports an unusable data directory and then the command's own error", async () => {
    const file = path.join(root, "a-file");
    fs.writeFileSync(file, "");
    const result = await invokeShell(["--data-dir", path.join(file, "data"), "invoke", "cache_get", '{"key":"a"}']);
    assert.equal(result.code, 1);
    const lines = result.stderr.trim().split("\n");
    assert.match(lines[0], /^Local database init failed \(offline cache will be unavailable\): could not create app data dir: /);
    assert.match(lines[1], /^could not create app data dir: /);
  });

  it("prints its version without a display", async () => {
    const result = await invokeShell(["--version"], { DISPLAY: "" });
    assert.equal(result.code, 0);
    assert.match(result.stdout, /^\d+\.\d+\.\d+\S*\n$/);
  });
});
