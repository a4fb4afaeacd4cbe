#!/usr/bin/env bash
# Cost of one live-poll tick of the pages (badges, bell, both queue flushes, sync indicator)
# in Chromium against the development backend on a free loopback port.
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/web/live-poll.bench.js "$@"
