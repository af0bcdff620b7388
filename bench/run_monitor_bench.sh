#!/usr/bin/env bash
# The polling benchmark: the real stacja (Release) in serial mode on the
# pty of stacja-sim, 12 answering dispensers with 9600-baud line timing.
# Measures the wall time of a polling pass against its limit, the program's
# CPU share while it polls, and the time from a key pressed during polling
# to its action (bench/monitor_bench.py drives the program).
#
# Usage: bench/run_monitor_bench.sh [BUILD_DIR]   (default build-monbench)
# MONITOR_BENCH_SECONDS (30) sets the quiet span measured for CPU and
# passes, MONITOR_BENCH_KEYS (20) the key presses, MONITOR_BENCH_SEED (1)
# their random moments.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-monbench}
seconds=${MONITOR_BENCH_SECONDS:-30}
presses=${MONITOR_BENCH_KEYS:-20}
python=/usr/bin/python3 # Debian's, with python3-dbf
dispensers=12
baud=9600

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTACJA_SANITIZE=OFF >/dev/null
cmake --build "$build" --target stacja stacja-sim -j "$(nproc)" >/dev/null

work="$PWD/$build/monbench"
rm -rf "$work"
mkdir -p "$work/station"

echo "== machine"
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "cpus: $(nproc)  $cpu"
echo "kernel: $(uname -r)  load at start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The forecourt: 12 dispensers a-l, idle (status 01), answering at once
# (--delay 0) with 9600-baud line timing both ways.
"$build/stacja-sim" --pty "$work/line" --baud "$baud" --dispensers "$dispensers" \
  --nozzles 1-2 --probes 0 --delay 0 --trace "$work/trace.txt" \
  >"$work/sim.log" 2>&1 </dev/null &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [[ -e "$work/line" ]] && break
  sleep 0.1
done
[[ -e "$work/line" ]] || { cat "$work/sim.log" >&2; exit 1; }

# The station: port 1 is the simulator's pty; twelve dispenser rows a-l.
printf '[System]\r\nCom1Device=%s\r\n' "$work/line" >"$work/station/vat.ini"
"$python" bench/monitor_bench.py --first-start "$build/stacja" "$work/station"
"$python" - "$work/station/dystrybu.dbf" "$dispensers" <<'EOF'
import dbf
import sys

table = dbf.Table(sys.argv[1])
table.open(dbf.READ_WRITE)
have = {r.adres.strip() for r in table}
for i in range(int(sys.argv[2])):
    address = chr(ord('a') + i)
    if address not in have:
        table.append({'adres': address, 'dystrybuto': '123456789ABC'[i], 'waz1': 'PB95'})
table.close()
EOF

echo "== stacja polling $dispensers dispensers at $baud baud (${seconds} s quiet, $presses keys)"
"$python" bench/monitor_bench.py "$build/stacja" "$work/station" "$work/trace.txt" \
  "$seconds" "$presses" >"$work/result.json"

echo "== summary"
"$python" - "$work/result.json" "$dispensers" "$baud" <<'EOF'
import json
import statistics
import sys

r = json.load(open(sys.argv[1]))
n, baud = int(sys.argv[2]), int(sys.argv[3])
addresses = [chr(ord('a') + i) for i in range(n)]

# Bytes of one status exchange on the wire: the address byte, the frame
# STX "0AA" checksum ETB (7), the reply STX "0A01" checksum ETX (8), ACK.
exchange_bytes = 1 + 7 + 8 + 1
wire_ms = exchange_bytes * 11 * 1000 / baud
limit_ms = n * (50 + wire_ms)

# Whole passes: a status query to every address in order, a to a.
polls = r['polls']
passes, steps, last_steps = [], [], []
for i, (t, a) in enumerate(polls):
    if a != addresses[0] or i + n >= len(polls):
        continue
    run = polls[i:i + n + 1]
    if [p[1] for p in run] != addresses + [addresses[0]]:
        continue
    passes.append((run[-1][0] - t) * 1000)
    steps += [(run[k + 1][0] - run[k][0]) * 1000 for k in range(n - 1)]
    last_steps.append((run[-1][0] - run[-2][0]) * 1000)

cpu = r['cpu']
share = 100 * cpu['cpu_s'] / cpu['wall_s']
share_ticks = 100 * cpu['ticks'] / cpu['clk_tck'] / cpu['wall_s']
keys = [k * 1000 for k in r['key_latencies_s']]
step = statistics.median(steps)


def ms(v):
    return '%.1f ms' % v


rows = [
    ('polling pass, %d dispensers (%d passes)' % (n, len(passes)),
     'median %s, min %s, max %s' % (ms(statistics.median(passes)), ms(min(passes)),
                                    ms(max(passes))),
     '<= %s' % ms(limit_ms),
     'yes' if statistics.median(passes) <= limit_ms else 'NO'),
    ('poll step (status query to the next)',
     'median %s, max %s' % (ms(step), ms(max(steps))),
     '<= %s' % ms(50 + wire_ms), 'yes' if step <= 50 + wire_ms else 'NO'),
    ('last step of a pass + repaint',
     'median %s' % ms(statistics.median(last_steps)), '-', '-'),
    ('CPU while polling (%.0f s)' % cpu['wall_s'],
     '%.2f %% of a core (ticks: %.2f %%)' % (share, share_ticks), '< 1 %',
     'yes' if share < 1 else 'NO'),
    ('key during polling to its action (%d presses)' % len(keys),
     'median %s, max %s' % (ms(statistics.median(keys)), ms(max(keys))),
     '<= one poll step (%s)' % ms(step), 'yes' if max(keys) <= step else 'NO'),
]
head = ('measure', 'stacja', 'goal', 'met')
widths = [max(len(row[i]) for row in rows + [head]) for i in range(4)]


def line(row):
    return '| ' + ' | '.join(c.ljust(w) for c, w in zip(row, widths)) + ' |'


print(line(head))
print('|' + '|'.join('-' * (w + 2) for w in widths) + '|')
for row in rows:
    print(line(row))
print()
print('status exchange: %d bytes x 11 bits at %d baud = %.2f ms on the wire; '
      'limit = %d x (50 ms + %.2f ms)' % (exchange_bytes, baud, wire_ms, n, wire_ms))
EOF
