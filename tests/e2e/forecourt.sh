# Helpers of the end-to-end tests that run the program against the forecourt
# simulator: the simulator's control channel and trace, the panel's rows, the
# transaction table as independent readers see it. Sourced after lib.sh.

SIM="$(dirname "$STACJA")/stacja-sim"
ORACLE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../oracles" && pwd)/dbf_oracle.py"
[[ -x "$SIM" ]] || fail "no stacja-sim next to $STACJA"

# A failure inside $(...) ends only that subshell: it leaves a mark, and the
# test fails at its end all the same.
eval "lib_$(declare -f fail)"
fail() {
  touch "$E2E_DIR/failed"
  lib_fail "$@"
}

# wait_until WHAT SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local what=$1 limit=$2 i
  shift 2
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what (waited ${limit}s)"
}

# start_sim NAME ARGS...: the simulator in $E2E_DIR/NAME; its standard input
# (the control channel) is a fifo that this shell holds open on fd 7.
start_sim() {
  SIM_DIR="$E2E_DIR/$1"
  shift
  mkdir -p "$SIM_DIR"
  mkfifo "$SIM_DIR/ctl"
  "$SIM" --trace "$SIM_DIR/trace.txt" --truth "$E2E_DIR/truth.csv" "$@" \
    <"$SIM_DIR/ctl" >"$SIM_DIR/sim.log" 2>&1 &
  HELPER_PIDS+=($!)
  exec 7>"$SIM_DIR/ctl"
}
sim() { echo "$*" >&7; }

# sim_state ADDR: the simulator's own view of one dispenser
# ("a 01 nozzle 0 litres 0.00 value 0.00 [blocked]").
sim_state() {
  local n
  n=$(grep -c '^fuellings' "$SIM_DIR/sim.log" || true)
  sim state
  wait_until "the simulator answers 'state'" 5 \
    eval "(( \$(grep -c '^fuellings' \"\$SIM_DIR/sim.log\") > $n ))"
  grep "^$1 " "$SIM_DIR/sim.log" | tail -1
}

# frames ADDR COMMAND: how many such frames the program has sent.
frames() { grep -cP "^[0-9.]+\t$1\t0$2\t" "$SIM_DIR/trace.txt" || true; }
# wait_frame ADDR COMMAND BEFORE: waits for one more such frame than BEFORE.
wait_frame() {
  wait_until "no frame $2 to dispenser $1" 20 eval "(( \$(frames $1 $2) > $3 ))"
}

# The panel row of one dispenser as shown, and a wait for it to match.
panel_row() { screen | grep "^$1│" || true; }
wait_row() {
  local i
  for ((i = 0; i < 200; i++)); do
    panel_row "$1" | grep -qE -- "$2" && return 0
    sleep 0.1
  done
  fail "panel row $1 is '$(panel_row "$1")', never matched '$2'"
}

# cdow rows as python-dbf sees them (deleted rows left out); dbfread must
# see the same. Both read one copy, as the program may append meanwhile.
cdow_rows() {
  local out
  cp "$STATION/cdow.dbf" "$E2E_DIR/cdow-copy.dbf"
  out=$(/usr/bin/python3 "$ORACLE" rows "$E2E_DIR/cdow-copy.dbf")
  [[ "$(awk -F'\t' '$2 == "python-dbf" { print $3 }' <<<"$out")" == \
     "$(awk -F'\t' '$2 == "dbfread" { print $3 }' <<<"$out")" ]] ||
    fail "python-dbf and dbfread disagree on cdow.dbf: $out"
  awk -F'\t' '$2 == "python-dbf" && $3 !~ /^#/ { print $3 }' <<<"$out"
}
cdow_count() { cdow_rows | wc -l; }
wait_cdow() {
  local i
  for ((i = 0; i < 200; i++)); do
    (($(cdow_count) == $1)) && return 0
    sleep 0.1
  done
  fail "cdow.dbf does not hold $1 rows: $(cdow_rows)"
}

# monitor: the program in the station directory, in its dispenser panel.
monitor() {
  rm -f "$STATION/exit"
  stop_session
  start_stacja station 80 25
  wait_for "MONITORING"
  tm send-keys -t e2e 1
  wait_for "Dystrybutor:"
}

kill_program() {
  kill -KILL "$(cat "$STATION/pid")"
  [[ "$(wait_exit 10)" == 137 ]] || fail "the program outlived kill -9"
}

# fuel ADDR NOZZLE: lifts a nozzle and waits for the program to release the
# dispenser and to show litres flowing.
fuel() {
  local b0
  b0=$(frames "$1" B0)
  sim lift "$1" "$2"
  wait_frame "$1" B0 "$b0"
  wait_row "$1" "│00│.│$2│[A-Z0-9]+ *│ *[0-9]+\.[0-9]{2}│"
}

# hang ADDR: hangs up and waits for the panel to show the finished fuelling.
hang() {
  sim hang "$1"
  wait_row "$1" "│02│.│[1-9]│[A-Z0-9]+ *│ *[0-9]+\.[0-9]{2}│"
}


# sim_port: the TCP port the simulator started by start_sim listens on.
sim_port() {
  wait_until "the simulator did not start" 5 grep -q '^listening on' "$SIM_DIR/sim.log"
  sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$SIM_DIR/sim.log"
}

# new_station PORT ADDRESSES: the station directory $E2E_DIR/station, its
# link a serial proxy on 127.0.0.1:PORT. The program's first start makes the
# tables; then, as the station's other program would, nozzle 1 of every
# dispenser gets PB95 and nozzle 2 ON, and the rows whose address is not in
# ADDRESSES ("ab": dispensers a and b) are deleted.
new_station() {
  mkdir -p "$E2E_DIR/station"
  printf '[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=%s\r\n' "$1" \
    >"$E2E_DIR/station/vat.ini"
  start_stacja station 80 25
  wait_for "MONITORING"
  tm send-keys -t e2e Escape
  [[ "$(wait_exit 10)" == 0 ]] || fail "the first start did not end cleanly"
  /usr/bin/python3 - "$STATION" "$2" <<'PY'
import dbf, os, sys
os.chdir(sys.argv[1])
t = dbf.Table('dystrybu.dbf'); t.open(dbf.READ_WRITE)
for r in t:
    if r.adres.strip() not in sys.argv[2]:
        dbf.delete(r)
    else:
        dbf.write(r, waz1='PB95', waz2='ON')
t.close()
PY
}
