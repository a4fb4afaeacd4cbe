#!/usr/bin/env bash
# Stock summary latency at the large demo scale (1,250 medicines in 5,000 batches). BUILD_DIR
# names the build folder (default: build); READS the number of reads (default 50); SERVER
# another server binary to measure (an older build, say). Besides the latency it reports the
# server's processor time per read, which a busy machine does not inflate as it does the wall
# clock.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
source "$root/bench/backend/server.sh"
start_backend "$(mktemp -d)" --demo-scale large
reads="${READS:-50}"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
"$build/bench/backend/backend_summary_bench" "$port" 3 >/dev/null  # warm the caches
before="$(cpu_ticks)"
"$build/bench/backend/backend_summary_bench" "$port" "$reads"
after="$(cpu_ticks)"
awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" -v n="$((reads + 1))" \
  'BEGIN { printf "server processor time per read: %.1f ms\n", t * 1000 / hz / n }'
