#!/usr/bin/env bash
# LAN host benchmarks on the loopback address:
#  1. GET /lan/cache under wrk, every request on a connection of its own (as the host serves
#     them) and routed one at a time. Target: >= 2000 req/s with p99 <= 5 ms.
#  2. GET /lan/queue?after=0 over 5000 realistic sale records. Target: <= 40 ms.
# Usage: run.sh [BUILD_DIR]   (default: build-lan; builds lan_bench_host there)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-lan}"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
nice cmake --build "$build" --target lan_bench_host >/dev/null
# The target's own output path: a search of the build tree could find a stale copy elsewhere.
host_bin="$build/bench/lan/lan_bench_host"
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)"; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
coproc HOST { exec "$host_bin" serve "$port"; }
trap 'exec {HOST[1]}>&-; wait "$HOST_PID" 2>/dev/null || true' EXIT
read -r ready <&"${HOST[0]}"
[ "$ready" = ready ]

# CPU time the host process has used, in clock ticks (user + system).
host_ticks() { awk '{print $14 + $15}' "/proc/$HOST_PID/stat"; }

echo "-- GET /lan/cache, 4 connections, 2 threads, 10 s, Connection: close (load: $(cut -d' ' -f1-3 /proc/loadavg))"
ticks_before=$(host_ticks)
wrk_out=$(wrk -t2 -c4 -d10s --latency -H "X-Lan-Key: 48213377" -H "Connection: close" \
  "http://127.0.0.1:$port/lan/cache?key=shared%7C%2Fpharmacies%2Fph-1%2Fstock%3Fpage%3D1")
ticks_after=$(host_ticks)
grep -E "Requests/sec|Latency|  50%|  90%|  99%|requests in|Non-2xx|Socket errors" <<<"$wrk_out"
# The host's own CPU per answered request: a figure that shifts less with other load on the
# machine than the rate and latency do.
requests=$(awk '/requests in/ {print $1}' <<<"$wrk_out")
awk -v t=$((ticks_after - ticks_before)) -v hz="$(getconf CLK_TCK)" -v n="$requests" \
  'BEGIN { printf "  host CPU per request: %.0f us\n", t / hz * 1e6 / n }'

echo "-- shared queue read"
"$host_bin" queue
