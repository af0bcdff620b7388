#!/usr/bin/env bash
# Builds the release benchmark of the table engine, runs it (medians of five
# repetitions) and python-dbf's figures for the same layout, and prints our
# figures beside the goals and python-dbf's, with the ratio.
#
# Usage: bench/run_table_bench.sh [BUILD_DIR]   (default build-bench)
# The tables go to $STACJA_BENCH_DIR, default BUILD_DIR/benchdata (on the
# same disk as the source tree; point it at /dev/shm for tmpfs figures).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
export STACJA_BENCH_DIR=${STACJA_BENCH_DIR:-$PWD/$build/benchdata}
python=/usr/bin/python3  # Debian's, with python3-dbf
repetitions=5

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSTACJA_SANITIZE=OFF >/dev/null
cmake --build "$build" --target stacja_bench -j "$(nproc)"
mkdir -p "$STACJA_BENCH_DIR"

echo "== machine"
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "cpus: $(nproc)  $cpu"
echo "kernel: $(uname -r)  load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
fs=$(df -T "$STACJA_BENCH_DIR" | awk 'NR==2 {print $2 " on " $1}')
echo "tables in: $STACJA_BENCH_DIR ($fs)"

results="$STACJA_BENCH_DIR/table_bench.json"
peer="$STACJA_BENCH_DIR/peer_python_dbf.json"
echo "== stacja_bench (medians of $repetitions repetitions)"
"$build/stacja_bench" --benchmark_repetitions=$repetitions \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$results" --benchmark_out_format=json
echo "== python-dbf"
"$python" bench/peer_python_dbf.py "$STACJA_BENCH_DIR" 20000 $repetitions \
  | tee "$peer"

echo "== summary"
"$python" - "$results" "$peer" <<'EOF'
import json
import sys

ours = json.load(open(sys.argv[1]))
peer = json.load(open(sys.argv[2]))
median = {}
for b in ours['benchmarks']:
    if b.get('aggregate_name') == 'median':
        median[b['run_name'].split('/iterations')[0]] = b
        median[b['run_name'].split('/real_time')[0]] = b


def get(name, key):
    b = median.get(name)
    return None if b is None else b.get(key)


def rate(v):
    return '-' if v is None else '{:,.0f} rows/s'.format(v)


rows = []
append = get('BM_AppendLocked', 'items_per_second')
append_ntx = get('BM_AppendLockedNtx', 'items_per_second')
scan = get('BM_Scan/1000000', 'items_per_second')
seek_s = get('BM_Seek/1000000', 'per_seek')
reindex_ms = get('BM_Reindex/1000000', 'real_time')
p_append = peer['append_rows_per_s']
p_scan = peer['scan_rows_per_s']


def ratio(a, b):
    return '-' if a is None or b is None else '{:.1f}x'.format(a / b)


def met(ok):
    return 'yes' if ok else 'NO'


image = get('BM_AppendImageLocked', 'items_per_second')
image_ntx = get('BM_AppendImageLockedNtx', 'items_per_second')
rows.append(('append + 4 replaces, record locks, no index', rate(append),
             '-', '-', rate(p_append), ratio(append, p_append)))
rows.append(('append + 4 replaces, record locks, one NTX', rate(append_ntx),
             '>= 150,000 rows/s', met(append_ntx and append_ntx >= 150000),
             rate(p_append) + ' (no index)', ratio(append_ntx, p_append)))
for n, label in ((10000, '10k'), (100000, '100k'), (1000000, '1M')):
    name = ('BM_AppendLockedNtx/iterations:100000' if n == 100000 else
            'BM_AppendLockedNtxRows/iterations:%d' % n)
    r = get(name, 'items_per_second')
    grown = get(name, 'ntx_vs_reindex')
    rows.append(('append + 4 replaces, one NTX, %s rows' % label, rate(r),
                 '>= 150,000 rows/s', met(r and r >= 150000), '-', '-'))
    rows.append(('  its NTX against a fresh reindex, %s rows' % label,
                 '-' if grown is None else '{:.2f}x'.format(grown),
                 '<= 1.5x', met(grown is not None and grown <= 1.5), '-', '-'))
open_ms = get('BM_OpenIndex/1000000', 'real_time')
walk_ms = get('BM_OpenIndexWalk/1000000', 'real_time')
rows.append(('open of a 1M-key index (last rows looked up)',
             '-' if open_ms is None else '{:.3f} ms'.format(open_ms),
             '-', '-', '-', '-'))
rows.append(('open of a 1M-key index with the start-up walk',
             '-' if walk_ms is None else '{:.1f} ms'.format(walk_ms),
             '-', '-', '-', '-'))
rows.append(('append of whole rows, record locks, no index', rate(image),
             '-', '-', rate(p_append), ratio(image, p_append)))
rows.append(('append of whole rows, record locks, one NTX', rate(image_ntx),
             '>= 150,000 rows/s', met(image_ntx and image_ntx >= 150000),
             rate(p_append) + ' (no index)', ratio(image_ntx, p_append)))
rows.append(('scan of 1,000,000 rows', rate(scan), '>= 3,000,000 rows/s',
             met(scan and scan >= 3e6), rate(p_scan), ratio(scan, p_scan)))
rows.append(('seek, 1,000,000-key index',
             '-' if seek_s is None else '{:.2f} us'.format(seek_s * 1e6),
             '<= 2 us', met(seek_s is not None and seek_s <= 2e-6), '-', '-'))
rows.append(('reindex of 1,000,000 rows',
             '-' if reindex_ms is None else
             '{:.2f} s'.format(reindex_ms / 1000),
             '<= 2 s', met(reindex_ms is not None and reindex_ms <= 2000),
             '-', '-'))
for what in ('Scan', 'Seek'):
    small = get('BM_%s/100000' % what, 'peak_rss_kB')
    big = get('BM_%s/1000000' % what, 'peak_rss_kB')
    gs = get('BM_%s/100000' % what, 'rss_growth_kB')
    gb = get('BM_%s/1000000' % what, 'rss_growth_kB')
    if None in (small, big, gs, gb):
        continue
    rows.append(('peak RSS, %s: 100k / 1M rows' % what.lower(),
                 '{:,.0f} / {:,.0f} kB (growth {:,.0f} / {:,.0f} kB)'.format(
                     small, big, gs, gb),
                 'flat', met(abs(big - small) < 1024), '-', '-'))

head = ('benchmark', 'stacja (median)', 'goal', 'met', peer['peer'],
        'stacja / python-dbf')
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]


def line(r):
    cells = (str(c).ljust(w) for c, w in zip(r, widths))
    return '| ' + ' | '.join(cells) + ' |'


print(line(head))
print('|' + '|'.join('-' * (w + 2) for w in widths) + '|')
for r in rows:
    print(line(r))
print()
print('python-dbf: %d rows appended one at a time (whole rows, no locks, no '
      'index), then scanned; medians of %d.'
      % (peer['rows'], peer['repetitions']))
EOF
