#!/usr/bin/env bash
# Builds the router fuzz target with clang's libFuzzer and AddressSanitizer (the project
# itself compiles with g++), then runs it for a bounded number of inputs.
# Usage: build_and_run.sh OUT_DIR [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="$1"
runs="${2:-20000}"
mkdir -p "$out/corpus"
binary="$out/lan_route_fuzz"

sources=(
  "$here/route_fuzz.cpp"
  "$root/shell/lan/query_text.cpp"
  "$root/shell/lan/compact_json.cpp"
  "$root/shell/lan/answer_memo.cpp"
  "$root/shell/lan/lan_tables.cpp"
  "$root/shell/lan/lan_router.cpp"
  "$root/common/sqlite_db.cpp"
  "$root/common/time_text.cpp"
  "$root/common/utf8_text.cpp"
)
stale=0
[ -x "$binary" ] || stale=1
for s in "${sources[@]}" "$root"/shell/lan/*.h "$root"/common/*.h; do
  [ "$s" -nt "$binary" ] && stale=1
done
if [ "$stale" = 1 ]; then
  nice clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address -I"$root" -I"$root/shell" \
    "${sources[@]}" -lsqlite3 -o "$binary"
fi
# Each input opens the database file afresh; a memory-backed directory keeps that quick.
[ -w /dev/shm ] && export TMPDIR=/dev/shm
# The seeds are copied so the run's own findings never land in the source tree.
cp -n "$here"/seeds/* "$out/corpus/" 2>/dev/null || true
exec "$binary" -runs="$runs" -max_total_time=20 -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 "$out/corpus"
