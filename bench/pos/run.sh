#!/usr/bin/env bash
# The counter's figures: the offline search keystroke in the real shell over 5,000 local
# batches, and a sale from "Confirm & Charge" to the receipt against the development backend.
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/pos/sale.bench.js
node bench/pos/offline-search.bench.js
