#!/usr/bin/env bash
# Builds the release PDF benchmark and runs it: a 100-page report to PDF with
# the program's writer (classic and searchable styles) against
# enscript | ps2pdf on the same report, in the same run; medians.
#
# Usage: bench/run_pdf_bench.sh [BUILD_DIR]   (default build-bench; build type
# $STACJA_BENCH_BUILD_TYPE, default Release)
# The files go to $STACJA_BENCH_DIR, default BUILD_DIR/benchdata/pdf.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
dir=${STACJA_BENCH_DIR:-$PWD/$build/benchdata}/pdf

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${STACJA_BENCH_BUILD_TYPE:-Release}" \
  -DSTACJA_SANITIZE=OFF >/dev/null
cmake --build "$build" --target stacja_pdf_bench -j "$(nproc)"
mkdir -p "$dir"

echo "== machine"
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "cpus: $(nproc)  $cpu"
echo "kernel: $(uname -r)  load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "enscript: $(enscript --version | head -1)  ghostscript: $(gs --version)"
echo "== stacja_pdf_bench"
for report in grid pangram; do
  "$build/stacja_pdf_bench" --pages 100 --runs 21 --peer-runs 7 --dir "$dir" --report $report
  for f in classic modern enscript; do
    printf '  %-9s %9d bytes  qpdf: %s\n' "$f" "$(stat -c %s "$dir/$f.pdf")" \
      "$(qpdf --check "$dir/$f.pdf" >/dev/null 2>&1 && echo ok || echo FAILED)"
  done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
