# Sourced by the backend benchmarks: start_backend DIR [ARGS...] starts the development backend
# (SERVER, else BUILD_DIR's) on a free loopback port with a new data folder under DIR, stops it
# and removes DIR on exit, and sets `pid` and `port`.
start_backend() {
  local dir="$1"
  shift
  local log="$dir/server.log"
  "${SERVER:-$build/zelnar-dev-backend}" --port 0 --data "$dir/data" "$@" >"$log" 2>&1 &
  pid=$!
  trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "'"$dir"'"' EXIT
  for _ in $(seq 1 1200); do
    grep -q "listening on" "$log" && break
    sleep 0.1
  done
  port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/api/v1|\1|p' "$log")"
  grep "Seeded" "$log"
}
