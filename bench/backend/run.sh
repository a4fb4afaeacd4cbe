#!/usr/bin/env bash
# Counter-sale latency (1,000 sales with distinct keys) and the server's memory with the demo
# data. BUILD_DIR names the build folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
data="$(mktemp -d)"
log="$data/server.log"
"$build/zelnar-dev-backend" --port 0 --data "$data/data" >"$log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 1 200); do
  grep -q "listening on" "$log" && break
  sleep 0.1
done
port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/api/v1|\1|p' "$log")"
grep "Seeded" "$log"
echo "server RSS after start with the demo data: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
"$build/bench/backend/backend_sale_bench" "$port" "${SALES:-1000}"
echo "server RSS after the sales: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
echo "server peak RSS: $(awk '/VmHWM/ {print $2, $3}' /proc/$pid/status)"
