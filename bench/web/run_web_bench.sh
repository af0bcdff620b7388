#!/usr/bin/env bash
# Load and idle figures of stacja-web on loopback: 50 clients for 30 s on a
# JSON view and on the page, then the server's CPU time with 5 open event
# streams on an unchanging station for 30 s.
#   bench/web/run_web_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/dev}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/station_fixture" create "$work/station" --dispensers 8
"$build/station_fixture" append "$work/station" 1000
"$build/stacja-web" --dir "$work/station" --port 0 >"$work/out" 2>"$work/err" &
pid=$!
port=""
for _ in $(seq 50); do
  port=$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/out")
  [[ -n "$port" ]] && break
  sleep 0.1
done
"$build/web_bench" load "$port" 50 30 /api/dispensers
"$build/web_bench" load "$port" 50 30 /
"$build/web_bench" idle "$port" "$pid" 5 30
