#!/usr/bin/env bash
# Navigation to each page's ready mark in the browser edition against the local development
# backend, with where the median load spent its time.
set -euo pipefail
cd "$(dirname "$0")/../.."
PAGE_DETAIL=1 node bench/pages/ready.js index.html pos.html
