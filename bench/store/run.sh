#!/usr/bin/env bash
# Runs the store benchmarks and prints the medians (targets per command: search 2 ms at
# 5,000 batches and 8 ms at 20,000, list 10 ms, save of 5,000 items 60 ms). On a shared
# machine compare the CPU column too: the wall time includes waiting for other processes.
# BUILD_DIR picks the build tree (default: build at the top of the repository).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${BUILD_DIR:-build}"
if ! cmake --build "$build" --target store_bench >/dev/null; then
  echo "store_bench could not be built (is Google Benchmark installed?)" >&2
  exit 1
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/store/store_bench" "$@" | grep -E "^(Benchmark|-+$|.*_median)"
