#!/usr/bin/env bash
# A customer's ledger of 5,000 entries (a balance brought forward, invoices and account
# payments) read back through GET .../wholesale/customers/{id}/ledger; the aim is a median of
# 30 ms or less. BUILD_DIR names the build folder (default: build); READS the number of reads
# (default 50).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
source "$root/bench/backend/server.sh"
start_backend "$(mktemp -d)"
"$build/bench/backend/backend_ledger_bench" "$port" "${READS:-50}"
