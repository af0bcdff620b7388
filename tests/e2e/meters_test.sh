#!/usr/bin/env bash
# Totalizers and tank probes in the real program against the real forecourt
# simulator: F3 with "T" stores readings equal to the simulator's
# totalizers (one of them turning past 99999999 between two readings), a
# second F3 shows the litres in between; F9 stores and shows the probe
# readings the simulator answers.
source "$(dirname "$0")/lib.sh"

source "$(dirname "$0")/forecourt.sh"

start_sim sim --listen 127.0.0.1:0 --dispensers 2 --nozzles 2-2 --probes 5 \
  --totalizer a:1:00123456 --totalizer b:2:99999990 --probe-value 2:K:153
port=$(sim_port)
new_station "$port" ab
monitor

# sim_totalizers: "ADDR NOZZLE DIGITS" lines of the simulator now.
sim_totalizers() {
  local n
  n=$(grep -c '^totalizers' "$SIM_DIR/sim.log" || true)
  sim totalizers
  wait_until "the simulator answers 'totalizers'" 5 \
    eval "(( \$(grep -c '^totalizers' \"\$SIM_DIR/sim.log\") > $n ))"
  grep -E '^[a-z] [1-8] [0-9]{8}$' "$SIM_DIR/sim.log" | tail -4 | sort
}

# table_rows FILE FIELDS...: the rows of a table as python-dbf reads them.
table_rows() {
  local file=$1
  shift
  cp "$STATION/$file" "$E2E_DIR/copy.dbf"
  /usr/bin/python3 - "$E2E_DIR/copy.dbf" "$@" <<'PY'
import dbf, sys
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)
for r in t:
    if dbf.is_deleted(r):
        continue
    print(" ".join(str(r[f]).strip() if not isinstance(r[f], float) else "%.2f" % r[f]
                   for f in sys.argv[2:]))
t.close()
PY
}

# read_totalizers ANSWER: F3, yes, the report, leaves it, answers the
# zeroing question.
read_totalizers() {
  tm send-keys -t e2e F3
  wait_for "Odczytac totalizatory litrow"
  tm send-keys -t e2e t
  wait_for "pa_tot.prn" 30
  wait_for "ODCZYT TOTALIZATOROW LITROW"
  screen >"$E2E_DIR/pa_tot.screen"
  tm send-keys -t e2e Escape
  wait_for "Zerowac liczniki totalizerow"
  tm send-keys -t e2e "$1"
  wait_until "the zeroing question stays" 20 eval '! screen | grep -q "Zerowac liczniki"'
  wait_for "Dystrybutor:" 20
}

read_totalizers t
wait_until "the history is not written" 10 eval '[[ $(table_rows pal.dbf adres | wc -l) == 4 ]]'
expected=$(sim_totalizers | awk '{ printf "%s %s %.2f\n", $1, $2, $3 / 10 }')
stored=$(table_rows pal.dbf adres nr_weza litry_1 | sort)
[[ "$stored" == "$expected" ]] || fail "history after T: '$stored', simulator: '$expected'"
grep -q "PB95     a 1          0.0    .  .                         12 345.6" "$E2E_DIR/pa_tot.screen" ||
  fail "first reading of a1 not shown: $(cat "$E2E_DIR/pa_tot.screen")"

# 54.3 l more on a1; b2 turns past 99999999 by 1.5 l.
sim totalizer a 1 00123999
sim totalizer b 2 00000005
read_totalizers n
litres=$(table_rows pa.dbf adres nr_weza litry | sort)
[[ "$(grep '^a 1 ' <<<"$litres")" == "a 1 54.30" ]] || fail "litres of a1: $litres"
[[ "$(grep '^b 2 ' <<<"$litres")" == "b 2 1.50" ]] || fail "litres of b2 over the turn: $litres"
[[ "$(table_rows pal.dbf adres | wc -l)" == 4 ]] || fail "N changed the history"

# F9: the tank table holds what the simulator's probes answer.
tm send-keys -t e2e F9
wait_for "odczyt2.prn" 60
wait_for "12. Bezpieczna"
tm send-keys -t e2e Escape
wait_for "Dystrybutor:" 20
n=$(grep -c '^probes' "$SIM_DIR/sim.log" || true)
sim probes
wait_until "the simulator answers 'probes'" 5 \
  eval "(( \$(grep -c '^probes' \"\$SIM_DIR/sim.log\") > $n ))"
grep -E '^[1-5] A=' "$SIM_DIR/sim.log" | tail -5 >"$E2E_DIR/probes.txt"
/usr/bin/python3 - "$STATION/pal/zb01.dbf" "$E2E_DIR/probes.txt" <<'PY' || fail "tank table differs from the simulator"
import dbf, sys
# Query letter: (line, divisor, decimals, unit). D and K drift with the
# product temperature: only the fixed K of probe 2 is compared.
q = {'A': (1, 0, 0, '  '), 'B': (2, 0, 0, 'L '), 'C': (3, 0, 0, 'L '),
     'E': (5, 10, 1, 'C '), 'F': (6, 0, 0, '  '), 'G': (7, 100, 2, 'mm'),
     'H': (8, 100, 2, 'mm'), 'J': (9, 0, 0, '  '), 'L': (11, 10000000, 7, '  '),
     'M': (12, 0, 0, 'L ')}
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)
rows = {r.lp.strip(): r for r in t}
bad = 0
for line in open(sys.argv[2]):
    parts = line.split()
    p = int(parts[0])
    values = dict(kv.split('=') for kv in parts[1:])
    checks = dict(q)
    if p == 2:
        checks['K'] = (10, 10, 1, 'C ')
    for letter, (lp, div, dec, unit) in checks.items():
        v = int(values[letter])
        v = v / div if div else v
        want = ('%9.*f' % (dec, v)) + ' ' + unit
        got = rows[str(lp)]['zbiornik%02d' % p]
        if got != want:
            print('probe %d %s: table %r, simulator %r' % (p, letter, got, want))
            bad += 1
sys.exit(1 if bad else 0)
PY

tm send-keys -t e2e Escape
wait_for "MONITORING"
tm send-keys -t e2e Escape
[[ "$(wait_exit 10)" == 0 ]] || fail "Esc, Esc did not end the program"
[[ -f "$E2E_DIR/failed" ]] && exit 1
echo "meters end-to-end: ok"
