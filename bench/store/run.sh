#!/usr/bin/env bash
# Runs the store benchmarks and prints the medians (targets per command: search 2 ms at
# 5,000 batches and 8 ms at 20,000, list 10 ms, save of 5,000 items 60 ms).
# BUILD_DIR picks the build tree (default: build at the top of the repository).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${BUILD_DIR:-build}"
cmake --build "$build" --target store_bench >/dev/null
"$build/bench/store/store_bench" --benchmark_counters_tabular=true "$@" |
  grep -E "^(Benchmark|-+$|.*_median)"
