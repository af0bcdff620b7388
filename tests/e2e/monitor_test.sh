#!/usr/bin/env bash
# The monitoring station end to end: the real program polls the real
# forecourt simulator, first over TCP (proxy mode), then through ser2net in
# front of the simulator's pty. Every fuelling the simulator completes must
# become exactly one transaction row (cdow.dbf, read by python-dbf and
# dbfread), also across kill -9 of the program; the panel's block, release,
# preset and delete keys must reach the dispensers and the tables.
#
# The random kill moment can be fixed with MONITOR_TEST_KILL_MS=N.
source "$(dirname "$0")/lib.sh"

source "$(dirname "$0")/forecourt.sh"

# ------------------------------------------------------------------ station

# The forecourt: four dispensers a-d with PB95 on nozzle 1 and ON on nozzle
# 2, quiet until told, 5 litres a second.
start_sim tcp --listen 127.0.0.1:0 --dispensers 4 --nozzles 2-2 --probes 0 --flow 5

# The first start creates the tables; the station then configures its
# nozzles and fuels with another program (python-dbf).
new_station "$(sim_port)" abcd
/usr/bin/python3 - "$STATION" <<'PY'
import dbf, os, sys
os.chdir(sys.argv[1])
t = dbf.Table('paliwo.dbf'); t.open(dbf.READ_WRITE)
t.append(('PB95', '1', 'IDX-PB95', 'Benzyna 95', 'A', 6.49, ' '))
t.append(('ON', '2', 'IDX-ON', 'Olej napedowy', 'A', 6.59, ' '))
t.close()
PY

monitor
wait_row a "^a│PB95    │ON      │        │        │01│1│ │        │       │        │ │"
[[ "$(cdow_count)" == 0 ]] || fail "cdow.dbf is not empty at the start"

# ------------------------------------------------- one fuelling, documented

# Nozzle 2 of dispenser a: the program releases it (litres 0) and follows the
# litres. While the fuelling is open the "sales program" writes the
# document fields into the row under its record lock; holding the lock for
# a while, it also checks that the program does not write the row meanwhile.
fuel a 2
held=$(/usr/bin/python3 - "$STATION/dystrybu.dbf" 1 <<'PY'
import fcntl, os, struct, sys, time
path, recno = sys.argv[1], int(sys.argv[2])
fd = os.open(path, os.O_RDWR)
head = os.pread(fd, 32, 0)
header_len, record_len = struct.unpack('<HH', head[8:12])
fields, at, offset = {}, 32, 1
while True:
    d = os.pread(fd, 32, at)
    if d[0] == 0x0D:
        break
    name = d[:11].split(b'\0')[0].decode()
    fields[name] = (offset, d[16])
    offset += d[16]
    at += 32
record = header_len + (recno - 1) * record_len
def get(name):
    o, n = fields[name]
    return os.pread(fd, n, record + o).decode()
def put(name, value):
    o, n = fields[name]
    os.pwrite(fd, value.ljust(n).encode(), record + o)
fcntl.lockf(fd, fcntl.LOCK_EX, 1, 1_000_000_000 + recno)
first = get('LITRY')
time.sleep(1.5)
last = get('LITRY')
for name, value in (('RD', 'FV'), ('NRD', '123/24'), ('DATA', '20240517'),
                    ('CZAS', '12:34:56'), ('ODB', 'KLIENT1'), ('OPERATOR', 'K')):
    put(name, value)
fcntl.lockf(fd, fcntl.LOCK_UN, 1, 1_000_000_000 + recno)
print(first.strip(), last.strip())
PY
)
read -r first last <<<"$held"
[[ "$first" == "$last" ]] || fail "the program wrote a row locked by another program ($first -> $last)"
awk -v l="$first" 'BEGIN { exit !(l > 0) }' || fail "the documents were written while no fuelling was open"
hang a
today=$(date +%Y%m%d)
sim pay a
wait_cdow 1
truth_a=$(grep '^a,2,ON,' "$E2E_DIR/truth.csv" | cut -d, -f4)
[[ -n "$truth_a" ]] || fail "the simulator recorded no fuelling for a"
row=$(cdow_rows)
# The document fields come from the dispenser row; the operator comes from
# the transaction row the table stood on (none yet: blank).
[[ "$row" =~ ^a\|1\|2\|ON\|2\|IDX-ON\|${truth_a//./\\.}\|($today|$(date +%Y%m%d))\|[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\|FV\|123/24\|20240517\|12:34:56\|KLIENT1\|\|$ ]] ||
  fail "transaction row '$row', expected dispenser a nozzle 2 ON, $truth_a litres and the documents"
# The dispenser row is free for the next fuelling, documents included.
dystr_a=$(/usr/bin/python3 "$ORACLE" rows "$STATION/dystrybu.dbf" | awk -F'\t' '$2 == "python-dbf" && $3 ~ /^a\|/ { print $3 }')
[[ "$dystr_a" == "a|PB95|ON|||||||01|1|||||0.00|0.00||0.00|||||||" ]] ||
  fail "dispenser row a not cleared after the fuelling: $dystr_a"
wait_row a "^a│PB95    │ON      │        │        │01│1│ │        │       │        │ │"

# ------------------------------------------------------- block and release

# Down to dispenser 2 (address b); "+" blocks it, "-" releases it: the
# dispenser itself says so.
tm send-keys -t e2e Down
b1=$(frames b B1)
tm send-keys -t e2e +
wait_for "Zablokowac dystrybutor 2 ?"
tm send-keys -t e2e Enter
wait_frame b B1 "$b1"
[[ "$(sim_state b)" == *" blocked" ]] || fail "dispenser b not blocked after '+': $(sim_state b)"
b0=$(frames b B0)
tm send-keys -t e2e -- -
wait_for "Uwolnic dystrybutor 2 ?"
tm send-keys -t e2e Enter
wait_frame b B0 "$b0"
[[ "$(sim_state b)" != *" blocked" ]] || fail "dispenser b still blocked after '-'"

# ------------------------------------------------------------------ preset

# F12: dispenser 3, 50.00; the dispenser takes the amount, and its next
# fuelling (below) stops at it.
tm send-keys -t e2e F12
wait_for "Dystrybutor 1..9:"
tm send-keys -t e2e 3 Enter 5 0 . 0 0 Enter
wait_for "USTAWIONE"
[[ "$(frames c D005000)" == 1 ]] || fail "no preset frame D005000 to dispenser c"
# A key would close the message early and be taken by it: let it go.
wait_until "the message stays" 5 eval '! screen | grep -q USTAWIONE'

# ------------------------------------------------------------------ delete

# F8 on dispenser d: a wrong password is refused, the right one (typed in
# lower case, shown masked) deletes the row, and d is polled no more.
tm send-keys -t e2e Down Down F8
wait_for "Skasowac pozycje ?"
tm send-keys -t e2e Enter
wait_for "PODAJ  HASŁO"
tm send-keys -t e2e z l e Enter
wait_for "ZŁE  HASŁO"
tm send-keys -t e2e b e l m o t
wait_for "HASŁO : ******"
screen | grep -qi belmot && fail "the password shows on the screen"
tm send-keys -t e2e Enter
wait_until "row d still on the panel" 10 eval '[[ -z "$(panel_row d)" ]]'
dystr=$(/usr/bin/python3 "$ORACLE" rows "$STATION/dystrybu.dbf" | awk -F'\t' '$2 == "python-dbf" { print $3 }' | cut -c1-2 | tr '\n' ' ')
[[ "$dystr" == "#c a| b| c| " ]] || fail "dystrybu.dbf after F8: $dystr"
d_polls=$(frames d AA)
a_polls=$(frames a AA)
wait_until "polling stopped" 20 eval "(( \$(frames a AA) >= $a_polls + 3 ))"
[[ "$(frames d AA)" == "$d_polls" ]] || fail "the deleted dispenser d is still polled"

# ------------------------------------------------------- kill -9 and restart

# Finished but not paid when the program dies; paid while it is down. The
# restarted program records it from the row it left.
fuel b 1
hang b
kill_program
sim pay b
monitor
wait_cdow 2

# Dispenser c (preset to 50.00) fuels, is paid, and the program is killed at
# a random moment around the recording; the restart neither loses nor
# doubles it.
fuel c 1
wait_until "the preset did not stop dispenser c" 20 eval '[[ "$(sim_state c)" == *" value 50.00"* ]]'
hang c
sim pay c
kill_ms=${MONITOR_TEST_KILL_MS:-$((RANDOM % 600))}
sleep "$(printf '0.%03d' "$kill_ms")"
kill_program
# Where the kill landed, for the log: rows written so far, and whether the
# dispenser row still held the fuelling.
c_litres=$(/usr/bin/python3 "$ORACLE" rows "$STATION/dystrybu.dbf" | awk -F'\t' '$2 == "python-dbf" && $3 ~ /^c\|/ { split($3, f, "|"); print f[16] }')
echo "killed ${kill_ms} ms after the payment: $(cdow_count) transaction rows, row c litres ${c_litres}"
monitor
wait_cdow 3
grep -q '^c,1,PB95,7.70,50.00,' "$E2E_DIR/truth.csv" || fail "dispenser c did not stop at the preset amount"

# The narrowest moment, made to last: another program holds the lock of
# dispenser row a while its fuelling ends, so the transaction row is
# appended but the dispenser row cannot be cleared. The program dies right
# then; restarted, it must only clear the row.
fuel a 1
hang a
/usr/bin/python3 - "$STATION/dystrybu.dbf" 1 "$E2E_DIR/locked" "$E2E_DIR/unlock" <<'PY' &
import fcntl, os, sys, time
path, recno, ready, release = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
fd = os.open(path, os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX, 1, 1_000_000_000 + recno)
open(ready, 'w').close()
while not os.path.exists(release):
    time.sleep(0.05)
PY
locker=$!
HELPER_PIDS+=("$locker")
wait_until "the row lock was not taken" 10 test -e "$E2E_DIR/locked"
sim pay a
wait_cdow 4
# Two more poll steps of a: the row stays uncleared, nothing is appended again.
a_polls=$(frames a AA)
wait_until "polling stopped" 20 eval "(( \$(frames a AA) >= $a_polls + 2 ))"
[[ "$(cdow_count)" == 4 ]] || fail "the fuelling was appended again while its row stayed locked"
held_a=$(/usr/bin/python3 "$ORACLE" rows "$STATION/dystrybu.dbf" |
  awk -F'\t' '$2 == "python-dbf" && $3 ~ /^a\|/ { split($3, f, "|"); print f[12], f[16] }')
[[ "$held_a" =~ ^1\ [1-9][0-9]*\.[0-9]{2}$ ]] ||
  fail "dispenser row a was cleared under another program's lock (nozzle, litres: $held_a)"
kill_program
touch "$E2E_DIR/unlock"
wait "$locker"
monitor
wait_row a "^a│PB95    │ON      │        │        │01│1│ │        │       │        │ │"

# ---------------------------------------------------------- ser2net + pty

# The same station through the serial proxy ser2net, whose line is the
# simulator's pty.
tm send-keys -t e2e Escape
wait_for "MONITORING"
tm send-keys -t e2e Escape
[[ "$(wait_exit 10)" == 0 ]] || fail "Esc, Esc did not end the program"
start_sim pty --pty "$E2E_DIR/line" --dispensers 3 --nozzles 2-2 --probes 0 --flow 5
wait_until "the simulator made no pty" 5 test -e "$E2E_DIR/line"
port=$(free_port)
cat >"$E2E_DIR/ser2net.yaml" <<YAML
connection: &pump
  accepter: tcp,127.0.0.1,$port
  connector: serialdev,$E2E_DIR/line,9600e72,local
YAML
ser2net -n -u -c "$E2E_DIR/ser2net.yaml" 2>"$E2E_DIR/ser2net.log" &
HELPER_PIDS+=($!)
wait_listening "$port"
printf '[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=%s\r\n' "$port" >"$STATION/vat.ini"
monitor
fuel a 1
hang a
sim pay a
wait_cdow 5

# ------------------------------------------------------- all against truth

# Let a few more passes go by: a duplicate would show up now.
a_polls=$(frames a AA)
wait_until "polling stopped" 20 eval "(( \$(frames a AA) >= $a_polls + 3 ))"
got=$(cdow_rows | awk -F'|' '{ print $1 "," $3 "," $4 "," $7 }' | sort)
want=$(grep -v '^address,' "$E2E_DIR/truth.csv" | cut -d, -f1-4 | sort)
[[ "$got" == "$want" ]] || fail "cdow.dbf and the simulator disagree:
cdow:
$got
truth:
$want"
[[ $(wc -l <<<"$want") == 5 ]] || fail "expected 5 fuellings in the truth, got: $want"
[[ ! -e "$E2E_DIR/failed" ]] || fail "a check failed (see above)"

echo "monitoring end-to-end: ok"
