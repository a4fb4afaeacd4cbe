#!/usr/bin/env bash
# Starts the development backend with its demo pharmacy on 127.0.0.1:8003 and the desktop
# edition pointed at it. Without a display the browser edition is served instead.
set -euo pipefail
cd "$(dirname "$0")/.."
data="${ZELNAR_DEV_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/zelnar-dev-backend}"
port="${ZELNAR_DEV_PORT:-8003}"

build/zelnar-dev-backend --port "$port" --host 127.0.0.1 --data "$data" --web web --simulate &
backend=$!
trap 'kill $backend 2>/dev/null || true' EXIT

export ZELNAR_API_BASE="http://127.0.0.1:$port/api/v1"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/zelnar-pro "$@"
else
  echo "No display: the browser edition is at http://127.0.0.1:$port/ (Ctrl+C to stop)"
  wait $backend
fi
