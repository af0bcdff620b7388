#!/usr/bin/env bash
# Builds the release link benchmark and stacja-sim, and times the dispenser
# exchanges of the station's own code against stacja-sim on a pty with
# 9600-baud line timing (medians of repetitions; see bench/link_bench.cc).
#
# Usage: bench/run_link_bench.sh [BUILD_DIR] [-- BENCH_ARGS...]
#   (default build-lkb; BENCH_ARGS e.g. --exchanges 40 --repetitions 5 --delay 0,
#   --via sim-tcp for stacja-sim's own TCP listener, --via ser2net for a real
#   ser2net in front of stacja-sim's pty, all on 127.0.0.1)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-lkb
if [[ $# -gt 0 && "$1" != "--" ]]; then
  build=$1
  shift
fi
[[ "${1:-}" == "--" ]] && shift

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTACJA_SANITIZE=OFF >/dev/null
cmake --build "$build" --target stacja_link_bench stacja-sim -j "$(nproc)"

echo "== machine"
echo "cpus: $(nproc)  $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "kernel: $(uname -r)  load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== $build/stacja_link_bench $*"
"$build/stacja_link_bench" --sim "$build/stacja-sim" "$@"
