#!/usr/bin/env bash
# Offline overlay, mirror pull and sync chip figures in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/desktop/offline-bench.js
