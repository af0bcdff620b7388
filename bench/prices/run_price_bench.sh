#!/usr/bin/env bash
# Builds the release price download benchmark and stacja-sim, and times a
# price download to 12 dispensers x 8 nozzles of stacja-sim on a pty with
# 9600-baud line timing, all answering and with one silent (medians; see
# bench/prices/price_bench.cc).
#
# Usage: bench/prices/run_price_bench.sh [BUILD_DIR] [-- BENCH_ARGS...]
#   (default build-prb; BENCH_ARGS e.g. --repetitions 5 --delay 0 --baud 9600)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-prb
if [[ $# -gt 0 && "$1" != "--" ]]; then
  build=$1
  shift
fi
[[ "${1:-}" == "--" ]] && shift

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTACJA_SANITIZE=OFF >/dev/null
cmake --build "$build" --target stacja_price_bench stacja-sim -j 2

echo "== machine"
echo "cpus: $(nproc)  $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "kernel: $(uname -r)  load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== $build/stacja_price_bench $*"
"$build/stacja_price_bench" --sim "$build/stacja-sim" "$@"
