#!/usr/bin/env bash
# The calculator and the transaction browser in the real program against the
# real forecourt simulator: Alt-K in the preset dialog works out an amount,
# hands it to the amount field, and that amount is what the dispenser is
# sent; Ctrl-F12 without the administrator code opens the transaction
# browser in its restricted view.
source "$(dirname "$0")/lib.sh"

source "$(dirname "$0")/forecourt.sh"

# The forecourt over TCP; its trace lists every frame the program sends.
start_sim sim --listen 127.0.0.1:0 --dispensers 4 --nozzles 2-2 --probes 0
port=$(sim_port)
mkdir -p "$E2E_DIR/station"
printf '[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=%s\r\n' "$port" \
  >"$E2E_DIR/station/vat.ini"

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
