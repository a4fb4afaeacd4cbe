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

if [ "$what" = all ] || [ "$what" = web ]; then
  mapfile -t files < <(find tests -name '*.test.js' -not -path '*/node_modules/*' | sort)
  if [ ${#files[@]} -gt 0 ]; then
    node --test --test-concurrency=1 "${files[@]}" || status=1
  fi
fi
exit $status
