#!/usr/bin/env bash
# The shell's figures: the native half of a bridge call (Google Benchmark), then, in the real
# window under a private Xvfb display, the full bridge round trip, cold start to the start
# page, and memory of all its processes once idle.
set -euo pipefail
cd "$(dirname "$0")"
build="${ZELNAR_BUILD_DIR:-../../build}"
if [ -x "$build/bench/shell/shell_dispatch_bench" ]; then
  "$build/bench/shell/shell_dispatch_bench" --benchmark_min_time=2
fi
node shell-bench.js "$@"
