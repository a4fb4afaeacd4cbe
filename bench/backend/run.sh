#!/usr/bin/env bash
# Counter-sale latency (1,000 sales with distinct keys) and the server's memory with the demo
# data. BUILD_DIR names the build folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
source "$root/bench/backend/server.sh"
start_backend "$(mktemp -d)"
echo "server RSS after start with the demo data: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
"$build/bench/backend/backend_sale_bench" "$port" "${SALES:-1000}"
echo "server RSS after the sales: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
echo "server peak RSS: $(awk '/VmHWM/ {print $2, $3}' /proc/$pid/status)"
