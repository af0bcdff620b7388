#!/usr/bin/env bash
# Builds the release printing benchmark and runs it against a private cupsd
# (a queue whose backend appends jobs to a file in a temp directory).
#
# Usage: bench/run_print_bench.sh [BUILD_DIR] [-- BENCH_ARGS...]
#   (default build-prb; BENCH_ARGS e.g. --pages 100 --repetitions 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=build-prb
if [[ $# -gt 0 && "$1" != "--" ]]; then
  build=$1
  shift
fi
[[ "${1:-}" == "--" ]] && shift

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTACJA_SANITIZE=OFF >/dev/null
cmake --build "$build" --target stacja_print_bench -j "$(nproc)"

source tests/print/cups_lab.sh
work=$(mktemp -d /tmp/stacja-print-bench.XXXXXX)
trap 'cups_lab_stop; rm -rf "$work"' EXIT
cups_lab_start "$work"
lpadmin -p Bench -E -v "capture:$work/bench.job"

echo "== machine"
echo "cpus: $(nproc)  $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "kernel: $(uname -r)  load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== $build/stacja_print_bench --queue Bench --out $work/job.pdf $*"
"$root/$build/stacja_print_bench" --queue Bench --out "$work/job.pdf" "$@"
