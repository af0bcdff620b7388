#!/usr/bin/env bash
# The forecourt is watched from every screen, not only from the dispenser
# panel: a fuelling that starts in the panel and ends while the operator is
# in the parameter form is recorded with its full litres, and a release
# ("U") that the sales program writes while the main menu is shown reaches
# the dispenser within one pass. The poll marker shows on the bottom row.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/forecourt.sh"

# Two dispensers a, b (PB95 on nozzle 1, ON on nozzle 2), quiet until told,
# 1 litre a second: the fuelling lasts while the operator is elsewhere.
start_sim tcp --listen 127.0.0.1:0 --dispensers 2 --nozzles 2-2 --probes 0 --flow 1
new_station "$(sim_port)" ab

# ------------------------------- a fuelling that ends in the parameter form

monitor
fuel a 1
tm send-keys -t e2e Escape
wait_for "1. Monitoring dystrybutorow"
# The main menu polls too: its marker (the display number being polled)
# sits at the right end of the bottom row.
wait_until "no poll marker on the main menu" 10 eval '[[ "$(screen | sed -n 25p)" =~ [12]$ ]]'
tm send-keys -t e2e 2
wait_for "2. Nr portu, predkosc, itp."
tm send-keys -t e2e 2
wait_for "PARAMETRY"
sleep 3
sim hang a
sleep 2
sim pay a
wait_until "the simulator recorded no fuelling" 10 grep -q '^a,1,PB95,' "$E2E_DIR/truth.csv"
wait_cdow 1
screen | grep -q "PARAMETRY" || fail "the operator was taken out of the parameter form"
truth=$(grep '^a,1,PB95,' "$E2E_DIR/truth.csv" | cut -d, -f4)
recorded=$(cdow_rows | cut -d'|' -f7)
[[ "$recorded" == "$truth" ]] ||
  fail "recorded $recorded litres of a fuelling of $truth litres that ended in the form"
awk -v l="$truth" 'BEGIN { exit !(l >= 4) }' || fail "the fuelling was too short to tell ($truth l)"

# ---------------------------------------- a release asked for in the main menu

tm send-keys -t e2e Escape
wait_for "1. Monitoring dystrybutorow"
b0=$(frames b B0)
# The sales program asks for dispenser b (row 2) to be released, under
# the row's lock, as it does.
/usr/bin/python3 - "$STATION/dystrybu.dbf" 2 <<'PY'
import fcntl, os, struct, sys
path, recno = sys.argv[1], int(sys.argv[2])
fd = os.open(path, os.O_RDWR)
head = os.pread(fd, 32, 0)
header_len, record_len = struct.unpack('<HH', head[8:12])
at, offset = 32, 1
while True:
    d = os.pread(fd, 32, at)
    if d[0] == 0x0D:
        break
    if d[:11].split(b'\0')[0] == b'B':
        break
    offset += d[16]
    at += 32
fcntl.lockf(fd, fcntl.LOCK_EX, 1, 1_000_000_000 + recno)
os.pwrite(fd, b'U', header_len + (recno - 1) * record_len + offset)
fcntl.lockf(fd, fcntl.LOCK_UN, 1, 1_000_000_000 + recno)
PY
# One pass over two dispensers takes well under a second; 5 s is generous.
wait_until "the release did not reach dispenser b from the main menu" 5 \
  eval "(( \$(frames b B0) > $b0 ))"
screen | grep -q "1. Monitoring dystrybutorow" || fail "the main menu is gone"

tm send-keys -t e2e Escape
[[ "$(wait_exit 10)" == 0 ]] || fail "the program did not end cleanly"
echo "polling from every screen: ok"
