#!/usr/bin/env bash
# The real program in an 80x25 terminal: the main menu and splash as drawn,
# no CPU while it waits for a key, Esc ends it with the terminal restored; a
# termination signal restores the terminal too; a small terminal is refused.
source "$(dirname "$0")/lib.sh"

# --help and --version print and exit.
"$STACJA" --version | grep -qx "stacja [0-9.]*" || fail "--version"
"$STACJA" --help | grep -q "Usage: stacja" || fail "--help"

start_stacja menu 80 25
wait_for "MONITORING"
wait_for "Rewelacyjny system"
shot=$(screen)
row() { sed -n "$(($1 + 1))p" <<<"$shot"; }
expect_row() {  # ROW TEXT: the row starts with TEXT (tmux drops trailing blanks)
  [[ "$(row "$1")" == "$2"* ]] || fail "row $1 is '$(row "$1")', expected '$2'"
}
b19=$(printf '█%.0s' $(seq 19))
expect_row 9 "${b19}╔═══════════════════════════════════╗"
expect_row 10 "${b19}║1. Monitoring dystrybutorow        ║"
expect_row 11 "${b19}║2. Parametry  ──────────►          ║"
expect_row 12 "${b19}║3. Pomiar zbiornikow               ║───────────────────┐████"
expect_row 13 "${b19}╚═══════════════════════════════════╝                   │████"
expect_row 14 "█████▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀██████████████████████│2.1. Dystrybutorow, paliwa   │████"
expect_row 18 "█████    MONITORING    ██"
expect_row 21 "█IBM██████████████══════■══════█ ███"
expect_row 24 "         Rewelacyjny system do monitoringu dystrybutorow na stacji paliw"
[[ "$(tm display -p -t e2e '#{alternate_on}')" == 1 ]] || fail "not on the alternate screen"

# Waiting for a key costs no CPU.
pid=$(cat "$STATION/pid")
before=$(cpu_ticks "$pid")
sleep 2
after=$(cpu_ticks "$pid")
((after - before <= 2)) || fail "idle for 2 s used $((after - before)) CPU ticks"

# Alt-K opens the calculator over the menu; Esc closes it and the menu
# stays. "3" without ZBIORNIK.TXT draws the menu again with the bar on
# item 3.
tm send-keys -t e2e M-k
wait_for "KALKULATOR"
tm send-keys -t e2e Escape
for ((i = 0; i < 50; i++)); do screen | grep -q KALKULATOR || break; sleep 0.1; done
screen | grep -q KALKULATOR && fail "the calculator did not close"
tm send-keys -t e2e 3
sleep 0.3
wait_for "3. Pomiar zbiornikow"

# Esc ends the program at once, closing the link start-up opened; then the
# terminal is back as it was.
tm send-keys -t e2e Escape
code=$(wait_exit 10)
[[ "$code" == 0 ]] || fail "exit code $code after Esc"
[[ "$(tm display -p -t e2e '#{alternate_on}')" == 0 ]] || fail "alternate screen left on"
[[ "$(tm display -p -t e2e '#{cursor_flag}')" == 1 ]] || fail "cursor left hidden"
screen | grep -q "MONITORING" && fail "the menu is still on the screen after the end"
stop_session

# Start-up made the station's tables; an independent reader agrees.
rows=$(/usr/bin/python3 - "$STATION" <<'PY'
import dbf, sys, os
os.chdir(sys.argv[1])
for name in ("qvk_par", "dystrybu", "paliwo", "cdow"):
    t = dbf.Table(name + ".dbf"); t.open(dbf.READ_ONLY)
    print(name, len(t), "".join(r.adres for r in t) if name == "dystrybu" else "")
    t.close()
PY
)
[[ "$rows" == $'qvk_par 1 \ndystrybu 4 abcd\npaliwo 0 \ncdow 0 ' ]] || fail "tables after start-up: $rows"
[[ -f "$STATION/dystrybu.ntx" && -f "$STATION/paliwo.ntx" ]] || fail "index files missing"

# A termination signal ends it through the controlled exit: terminal restored.
start_stacja sigterm 80 25
wait_for "MONITORING"
kill -TERM "$(cat "$STATION/pid")"
code=$(wait_exit 10)
[[ "$code" == 143 ]] || fail "exit code $code after SIGTERM"
[[ "$(tm display -p -t e2e '#{alternate_on}')" == 0 ]] || fail "alternate screen left on after SIGTERM"
stop_session

# Ctrl-C (the break key) neither stops it nor acts as PgDn (which shares
# its code and would open the lit item): the menu stays as it is.
start_stacja break 80 25
wait_for "MONITORING"
tm send-keys -t e2e C-c
sleep 1
[[ -s "$STATION/exit" ]] && fail "Ctrl-C stopped the program"
screen | grep -q "Esc- Wyjscie" && fail "Ctrl-C opened the dispenser panel"
screen | grep -q "1. Monitoring dystrybutorow" || fail "the menu is gone after Ctrl-C"
tm send-keys -t e2e Escape
code=$(wait_exit 10)
[[ "$code" == 0 ]] || fail "exit code $code after Ctrl-C then Esc"
stop_session

# A terminal smaller than 80x25 gets a clear message and a non-zero exit.
start_stacja small 70 20
code=$(wait_exit 10)
[[ "$code" != 0 ]] || fail "a 70x20 terminal was accepted"
grep -q "co najmniej 80x25" "$STATION/stderr" ||
  fail "no clear message for a small terminal: $(cat "$STATION/stderr")"
stop_session

echo "main menu end-to-end: ok"
