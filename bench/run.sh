#!/usr/bin/env bash
# Runs every benchmark: each component folder may hold a run.sh of its own.
set -euo pipefail
cd "$(dirname "$0")"

# The same fixed piece of CPU work before and after: on a shared virtual machine the speed of
# a core can change by half within minutes, and the figures move with it.
reference() {
  python3 -c 'import time
t = time.process_time()
s = 0
for i in range(3000000): s += i * i
print("reference CPU loop: %.0f ms (%s)" % ((time.process_time() - t) * 1000, "'"$1"'"))'
}

reference "before"
for script in */run.sh; do
  [ -f "$script" ] || continue
  echo "== ${script%/run.sh}"
  bash "$script"
done
reference "after"
