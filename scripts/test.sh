#!/usr/bin/env bash
# Runs every test: native tests through CTest, then the browser and desktop tests with
# Node's test runner (real Chromium, the real shell under Xvfb). Expects `make build` done.
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
status=0

if [ "$what" = all ] || [ "$what" = native ]; then
  ctest --test-dir build --output-on-failure -j2 || status=1
fi

# Test files run side by side: each starts its own backend on a port the backend picks, its
# own browser profile, data directory, Xvfb display and session bus. Most of a browser test is
# waiting on the page, so three at a time keep two cores busy without starving a page's timers.
# TEST_JOBS changes how many.
if [ "$what" = all ] || [ "$what" = web ]; then
  mapfile -t files < <(find tests -name '*.test.js' -not -path '*/node_modules/*' | sort)
  if [ ${#files[@]} -gt 0 ]; then
    node --test --test-concurrency="${TEST_JOBS:-3}" "${files[@]}" || status=1
  fi
fi
exit $status
