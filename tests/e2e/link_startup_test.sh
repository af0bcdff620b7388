#!/usr/bin/env bash
# The dispenser link at start-up, in the real program: a serial line (a pty
# pair), a missing device, the serial proxy ser2net in front of a line, and
# a proxy address where nothing listens.
source "$(dirname "$0")/lib.sh"

# station_ini NAME LINE...: the station's vat.ini, lines ended by CR LF.
station_ini() {
  local dir="$E2E_DIR/$1"
  shift
  mkdir -p "$dir"
  printf '%s\r\n' "$@" >"$dir/vat.ini"
}

# holds PID FILE: the process has FILE (a device, after links) open.
holds() {
  local dev
  dev=$(readlink -f "$2")
  for fd in /proc/"$1"/fd/*; do
    [[ "$(readlink "$fd")" == "$dev" ]] && return 0
  done
  return 1
}

# A serial line: opened at start-up without a word, held while the menu runs,
# closed on leaving (no closing message: the program ends at once).
start_stacja serial 80 25
wait_for "MONITORING"
holds "$(cat "$STATION/pid")" "$STATION/ttyA" || fail "the program does not hold its serial line"
tm send-keys -t e2e Escape
code=$(wait_exit 10)
[[ "$code" == 0 ]] || fail "exit code $code after Esc"
stop_session

# A missing device: the port is shown and a key awaited; the menu comes after
# it, and leaving reports the link that was never opened.
station_ini missing "[System]" "Com1Device=$E2E_DIR/missing/no-such-line"
start_stacja missing 80 25
wait_for "Inicjuję COM1"
screen | grep -q "MONITORING" && fail "the menu came without a key"
tm send-keys -t e2e Space
wait_for "MONITORING"
tm send-keys -t e2e Escape
wait_for "Blad zamkniecia portu COM1" 5
code=$(wait_exit 10)
[[ "$code" == 0 ]] || fail "exit code $code after Esc"
stop_session

# Proxy mode: the program connects to ser2net, which then opens its line.
mkdir -p "$E2E_DIR/proxy"
serial_line "$E2E_DIR/proxy"
port=$(free_port)
cat >"$E2E_DIR/proxy/ser2net.yaml" <<YAML
connection: &pump
  accepter: tcp,127.0.0.1,$port
  connector: serialdev,$E2E_DIR/proxy/ttyA,9600e72,local
YAML
ser2net -n -u -c "$E2E_DIR/proxy/ser2net.yaml" 2>"$E2E_DIR/proxy/ser2net.log" &
ser2net_pid=$!
HELPER_PIDS+=("$ser2net_pid")
wait_listening "$port"
holds "$ser2net_pid" "$E2E_DIR/proxy/ttyA" && fail "ser2net opened its line before a client came"
station_ini proxy "[System]" "SerProxy=YES" "Com1IpAddr=CLIENT" "Com1IpPort=$port"
start_stacja proxy 80 25
wait_for "MONITORING"
for ((i = 0; i < 50; i++)); do
  holds "$ser2net_pid" "$E2E_DIR/proxy/ttyA" && break
  sleep 0.1
done
holds "$ser2net_pid" "$E2E_DIR/proxy/ttyA" || fail "ser2net got no client"
tm send-keys -t e2e Escape
code=$(wait_exit 10)
[[ "$code" == 0 ]] || fail "exit code $code after Esc in proxy mode"
stop_session

# A proxy that refuses: the reason at rows 7 and 8, a key, and the program
# ends through its controlled exit (code 3) with the terminal restored.
port=$(free_port)
station_ini refused "[System]" "SerProxy=YES" "Com1IpAddr=CLIENT" "Com1IpPort=$port"
start_stacja refused 80 25
wait_for "Can't connect with 127.0.0.1: port $port: Connection refused"
shot=$(screen)
[[ "$(sed -n 8p <<<"$shot")" == "     Can't connect with 127.0.0.1: port $port: Connection refused"* ]] ||
  fail "the reason is not at row 7, column 5"
[[ "$(sed -n 9p <<<"$shot")" == "     Press a key to terminate the program"* ]] ||
  fail "the key prompt is not at row 8, column 5"
tm send-keys -t e2e Space
code=$(wait_exit 10)
[[ "$code" == 3 ]] || fail "exit code $code after a refused proxy"
[[ "$(tm display -p -t e2e '#{alternate_on}')" == 0 ]] || fail "alternate screen left on"
stop_session

echo "link start-up end-to-end: ok"
