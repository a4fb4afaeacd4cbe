#!/usr/bin/env bash
# Runs every benchmark: each component folder may hold a run.sh of its own.
set -euo pipefail
cd "$(dirname "$0")"
for script in */run.sh; do
  [ -f "$script" ] || continue
  echo "== ${script%/run.sh}"
  bash "$script"
done
