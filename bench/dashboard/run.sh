#!/usr/bin/env bash
# Dashboard load time in the browser edition against the local development backend.
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/dashboard/load.js
