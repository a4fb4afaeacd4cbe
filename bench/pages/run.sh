#!/usr/bin/env bash
# Navigation to each page's ready mark: in headless Chromium against the local development
# backend, with where the median load spent its time; then in the real window (the shell under
# Xvfb) online and offline. DEMO_SCALE=large measures the large demo data.
set -euo pipefail
cd "$(dirname "$0")/../.."
PAGE_DETAIL=1 node bench/pages/ready.js index.html pos.html
node bench/pages/window.js index.html pos.html
