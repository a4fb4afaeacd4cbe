#!/usr/bin/env bash
# Stock summary latency at the large demo scale (1,250 medicines in 5,000 batches). BUILD_DIR
# names the build folder (default: build); READS the number of reads (default 50); SERVER
# another server binary to measure (an older build, say). Besides the latency it reports the
# server's processor time per read, which a busy machine does not inflate as it does the wall
# clock.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
data="$(mktemp -d)"
log="$data/server.log"
"${SERVER:-$build/zelnar-dev-backend}" --port 0 --data "$data/data" --demo-scale large >"$log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 1 1200); do
  grep -q "listening on" "$log" && break
  sleep 0.1
done
port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/api/v1|\1|p' "$log")"
grep "Seeded" "$log"
reads="${READS:-50}"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
"$build/bench/backend/backend_summary_bench" "$port" 3 >/dev/null  # warm the caches
before="$(cpu_ticks)"
"$build/bench/backend/backend_summary_bench" "$port" "$reads"
after="$(cpu_ticks)"
awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" -v n="$((reads + 1))" \
  'BEGIN { printf "server processor time per read: %.1f ms\n", t * 1000 / hz / n }'
