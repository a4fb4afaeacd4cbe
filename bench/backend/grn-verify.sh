#!/usr/bin/env bash
# Verify time of 50-line goods received notes at the large demo scale (NOTES of them, default
# 9). BUILD_DIR names the build folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
data="$(mktemp -d)"
log="$data/server.log"
"$build/zelnar-dev-backend" --port 0 --data "$data/data" --demo-scale large >"$log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 1 600); do
  grep -q "listening on" "$log" && break
  sleep 0.1
done
port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/api/v1|\1|p' "$log")"
grep "Seeded" "$log"
"$build/bench/backend/backend_grn_verify_bench" "$port" "${NOTES:-9}"
