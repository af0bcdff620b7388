#!/usr/bin/env bash
# Prices reach the dispensers: F2 in the dispenser panel, answered T, sends
# every nozzle its fuel's price (the simulator holds them afterwards) and
# the viewer shows wyslac_c.prn. A price download asked for by another
# program ("W" written into a dispenser row) runs exactly once, its report
# is kept for F2 (the bottom row says so), and polling goes on right after.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/forecourt.sh"

start_sim tcp --listen 127.0.0.1:0 --dispensers 2 --nozzles 2-2 --probes 0
new_station "$(sim_port)" ab
# The fuels, as the station's other program writes them (the program
# rebuilds the index at its next start).
/usr/bin/python3 - "$STATION" <<'PY'
import dbf, os, sys
os.chdir(sys.argv[1])
t = dbf.Table('paliwo.dbf'); t.open(dbf.READ_WRITE)
t.append({'paliwo': 'PB95', 'mag': '1', 'indeks': 'PB95', 'cena2': 6.49})
t.append({'paliwo': 'ON', 'mag': '1', 'indeks': 'ON', 'cena2': 5.99})
t.close()
PY

# sim_prices ADDR: the unit prices the simulated dispenser holds now.
sim_prices() {
  local n
  n=$(grep -c '^prices' "$SIM_DIR/sim.log" || true)
  sim prices
  wait_until "the simulator answers 'prices'" 5 \
    eval "(( \$(grep -c '^prices' \"\$SIM_DIR/sim.log\") > $n ))"
  grep "^$1 [0-9]" "$SIM_DIR/sim.log" | tail -1
}

# ------------------------------------------------------------ F2 in the panel

monitor
tm send-keys -t e2e F2
wait_for "Wyslac ceny do dystrybutorow ?"
tm send-keys -t e2e T
wait_for "wyslac_c.prn" 20
wait_for "a 1-dobrze   2-dobrze"
wait_for "b 1-dobrze   2-dobrze"
screen | grep -q "NIE aktualizowano cen z kartotek magazynowych" ||
  fail "the stock update line is missing"
for a in a b; do
  [[ "$(sim_prices $a)" == "$a 6.49 5.99" ]] || fail "dispenser $a holds $(sim_prices $a)"
done
grep -q "a 1-dobrze   2-dobrze" "$STATION/wyslac_c.prn" || fail "wyslac_c.prn lacks dispenser a"
tm send-keys -t e2e Escape
wait_for "Dystrybutor:"

# ------------------------------------------- a download asked for remotely

i1=$(frames a I1)
# The sales program asks for a download in dispenser b's row (row 2),
# under the row's lock, as it does.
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
        raise SystemExit('no X_X field')
    if d[:11].split(b'\0')[0] == b'X_X':
        break
    offset += d[16]
    at += 32
fcntl.lockf(fd, fcntl.LOCK_EX, 1, 1_000_000_000 + recno)
os.pwrite(fd, b'W', header_len + (recno - 1) * record_len + offset)
fcntl.lockf(fd, fcntl.LOCK_UN, 1, 1_000_000_000 + recno)
PY
wait_until "the remote request started no download" 10 eval "(( \$(frames a I1) > $i1 ))"
wait_for "Zdalna wysylka cen" 10
# Polling goes on: dispenser a is asked for its status again after the
# download, and the panel is not held by the report.
aa=$(frames a AA)
wait_frame a AA "$aa"
sleep 3  # a few more passes: no second download
(( $(frames a I1) == i1 + 1 )) || fail "$(( $(frames a I1) - i1 )) downloads for one request"
mark=$(/usr/bin/python3 -c "
import dbf, sys
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)
print(repr(t[1].x_x))" "$STATION/dystrybu.dbf")
[[ "$mark" == "' '" ]] || fail "the request mark is still $mark"
screen | grep -q "Dystrybutor:" || fail "the panel is gone"

# F2 opens the report the remote download wrote, and the notice goes.
tm send-keys -t e2e F2
wait_for "wyslac_c.prn" 10
wait_for "b 1-dobrze   2-dobrze"
tm send-keys -t e2e Escape
wait_for "Dystrybutor:"
sleep 0.5
screen | grep -q "Zdalna wysylka cen" && fail "the notice outlived its report"

tm send-keys -t e2e Escape
wait_for "1. Monitoring dystrybutorow"
tm send-keys -t e2e Escape
[[ "$(wait_exit 10)" == 0 ]] || fail "the program did not end cleanly"
echo "prices: ok"
