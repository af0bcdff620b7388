#!/usr/bin/env bash
# The real program in an 80x25 terminal: started with an argument it shows
# the parameter form with the built-in values first; the form run from the
# parameters sub-menu stores what it ends with; Tab passes the keys from the
# dispenser list to the fuel list, where a fuel is added and shown; another
# program reads both rows back.
source "$(dirname "$0")/lib.sh"

# press KEY...: one key at a time, with time for the program to take it (an
# Esc followed at once by another key would arrive as an Alt key).
press() {
  local k
  for k in "$@"; do
    tm send-keys -t e2e "$k"
    sleep 0.3
  done
}
type_text() { tm send-keys -t e2e -l "$1"; sleep 0.3; }

expect_row() {  # ROW TEXT: the row starts with TEXT (tmux drops trailing blanks)
  local got
  got=$(screen | sed -n "$(($1 + 1))p")
  [[ "$got" == "$2"* ]] || fail "row $1 is '$got', expected '$2'"
}

start_stacja params 80 25 x
wait_for "PARAMETRY"
expect_row 10 "Nr portu  : 1     (1..4)"
expect_row 12 "Predkosc  : 9600  (1200, 2400, 4800, 9600)"
expect_row 14 "VAT_path  :"
expect_row 16 "Ilosc sond:  5"
[[ "$(tm display -p -t e2e '#{cursor_flag}')" == 1 ]] || fail "no cursor in the form"

# Esc: the tables are made and the main menu comes.
press Escape
wait_for "MONITORING"

# Main menu 2, sub-menu 2: the form with the stored values; 3 probes.
press 2
wait_for "╔═════════════════════════════╗"
press 2
wait_for "PARAMETRY"
expect_row 16 "Ilosc sond:  0"  # a new parameter row has no probe count
press Enter Enter Enter
type_text 3
press Enter
wait_for "MONITORING"

# Main menu 2, sub-menu 1: the dispenser list takes the keys; Tab gives them
# to the fuel list; F5 adds a fuel.
press 2 1
wait_for "Esc- Wyjscie"
wait_for "Paliwo  │Mag│Indeks  │Nazwa"
press Tab
press F5
type_text on
press Enter Enter
type_text 4711
press Enter
type_text "olej napedowy"
press Enter Enter
type_text 5.89
press Enter
wait_for "ON      │1  │4711    │OLEJ NAPEDOWY                 │22 │  5.89"
expect_row 18 "ON      │1  │4711    │OLEJ NAPEDOWY                 │22 │  5.89"

# Esc leaves the list and the sub-menu; Esc ends the program.
press Escape
wait_for "MONITORING"
press Escape
code=$(wait_exit 10)
[[ "$code" == 0 ]] || fail "exit code $code"
stop_session

rows=$(/usr/bin/python3 - "$STATION" <<'PY'
import dbf, os, sys
os.chdir(sys.argv[1])
t = dbf.Table("paliwo.dbf"); t.open(dbf.READ_ONLY)
for r in t:
    print("|".join(str(v).rstrip() for v in (r.paliwo, r.mag, r.indeks, r.nazwa, r.podatek0, r.cena2)))
t.close()
t = dbf.Table("qvk_par.dbf"); t.open(dbf.READ_ONLY)
r = t[0]
print("%d|%d|%r|%d" % (r.com1, r.predkosc1, r.vat_path1, r.ilosc_sond))
t.close()
PY
)
[[ "$rows" == $'ON|1|4711|OLEJ NAPEDOWY|22|5.89\n1|9600|\'                         \'|3' ]] ||
  fail "rows read back: $rows"

echo "parameters end-to-end: ok"
