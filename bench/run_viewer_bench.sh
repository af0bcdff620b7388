#!/usr/bin/env bash
# Builds the viewer benchmark, makes a 1 GB report of 10 million lines (and
# a 10,000-line one, to show the pager's memory does not grow with the file),
# then prints the pager's figures, the same report in less and in the pager
# on a pseudo-terminal, and the editor on a 1 MB file.
#
# Usage: bench/run_viewer_bench.sh [BUILD_DIR]   (default build-bench)
# The files go to $STACJA_BENCH_DIR, default /tmp/stacja-viewer-bench; they
# are removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
data=${STACJA_BENCH_DIR:-/tmp/stacja-viewer-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTACJA_SANITIZE=OFF >/dev/null
cmake --build "$build" --target stacja_viewer_bench stacja-report-view -j "$(nproc)"
mkdir -p "$data"
trap 'rm -f "$data"/report.prn "$data"/small.prn "$data"/edit.txt "$data"/edit.txt.tmp' EXIT

echo "== machine"
echo "cpus: $(nproc)  $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "kernel: $(uname -r)  load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "files in: $data ($(df -T "$data" | awk 'NR==2 {print $2 " on " $1}'))"

bench="$build/stacja_viewer_bench"
"$bench" generate "$data/report.prn" 10000000
"$bench" generate "$data/small.prn" 10000
head -c 1000000 "$data/report.prn" >"$data/edit.txt"
ls -l "$data/report.prn" "$data/small.prn" "$data/edit.txt"

echo "== the pager in the program (no terminal output)"
"$bench" viewer "$data/report.prn" 21
"$bench" viewer "$data/small.prn" 21
echo "== the pager and less, each started in an 80x25 pty"
/usr/bin/python3 bench/less_compare.py "$build/stacja-report-view" "$data/report.prn" \
  "Wiersz 010000000" 5
echo "== the editor"
"$bench" editor "$data/edit.txt" 21
