#!/usr/bin/env bash
# The calculator and the transaction browser in the real program against the
# real forecourt simulator: Alt-K in the preset dialog works out an amount,
# hands it to the amount field, and that amount is what the dispenser is
# sent; Ctrl-F12 without the administrator code opens the transaction
# browser in its restricted view.
source "$(dirname "$0")/lib.sh"

SIM="$(dirname "$STACJA")/stacja-sim"
[[ -x "$SIM" ]] || fail "no stacja-sim next to $STACJA"

wait_until() {
  local what=$1 limit=$2 i
  shift 2
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what (waited ${limit}s)"
}

# The forecourt over TCP; its trace lists every frame the program sends.
SIM_DIR="$E2E_DIR/sim"
mkdir -p "$SIM_DIR"
mkfifo "$SIM_DIR/ctl"
"$SIM" --trace "$SIM_DIR/trace.txt" --listen 127.0.0.1:0 --dispensers 4 --nozzles 2-2 \
  --probes 0 <"$SIM_DIR/ctl" >"$SIM_DIR/sim.log" 2>&1 &
HELPER_PIDS+=($!)
exec 7>"$SIM_DIR/ctl"
wait_until "the simulator did not start" 5 grep -q '^listening on' "$SIM_DIR/sim.log"
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$SIM_DIR/sim.log")
mkdir -p "$E2E_DIR/station"
printf '[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=%s\r\n' "$port" \
  >"$E2E_DIR/station/vat.ini"
frames() { grep -cP "^[0-9.]+\t$1\t0$2\t" "$SIM_DIR/trace.txt" || true; }

start_stacja station 80 25
wait_for "MONITORING"
tm send-keys -t e2e 1
wait_for "Dystrybutor:"

# F12, dispenser 2; on the amount field Alt-K: 12.5 * 4 = 50, Esc hands it
# back to the field, Enter sends it.
tm send-keys -t e2e F12
wait_for "Dystrybutor 1..9:"
tm send-keys -t e2e 2 Enter
tm send-keys -t e2e M-k
wait_for "KALKULATOR"
tm send-keys -t e2e 1 2 , 5 '*' 4 =
# Row 23 (line 24) is the entry line, columns 60-78.
wait_until "the calculator shows 50" 10 eval 'screen | sed -n 24p | grep -qE " {17}50.?$"'
tm send-keys -t e2e Escape
wait_until "the calculator did not close" 10 eval '! screen | grep -q KALKULATOR'
wait_for "LAC za kwote:   50.00"
tm send-keys -t e2e Enter
wait_for "USTAWIONE"
[[ "$(frames b D005000)" == 1 ]] || fail "no preset frame D005000 to dispenser b: $(cut -f2-3 "$SIM_DIR/trace.txt" | grep -v AA | tail -5)"
wait_until "the message stays" 5 eval '! screen | grep -q USTAWIONE'

# Ctrl-F12 and Esc at both tries of the code prompt: the browser without the document
# columns; Esc goes back to the panel.
tm send-keys -t e2e C-F12
wait_for "HASŁO"
tm send-keys -t e2e Escape
wait_for "ZŁE  HASŁO"
tm send-keys -t e2e Escape
wait_for "INDEKS"
header=$(screen | grep "INDEKS" | sed 's/ *$//')
[[ "$header" == "DATA      │Godz.│O│█│D│N│WAZ     │M│INDEKS  │LITRY" ]] ||
  fail "the restricted browser's headings: '$header'"
tm send-keys -t e2e Escape
wait_until "the browser did not close" 10 eval '! screen | grep -q INDEKS'
wait_for "Dystrybutor:"

tm send-keys -t e2e Escape
wait_for "MONITORING"
tm send-keys -t e2e Escape
[[ "$(wait_exit 10)" == 0 ]] || fail "Esc, Esc did not end the program"
echo "calculator end-to-end: ok"
