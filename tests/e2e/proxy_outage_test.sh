#!/usr/bin/env bash
# A serial proxy that goes away under a running monitor: the bottom row says
# since when the link is down, nothing is polled meanwhile, the connection
# is made again when the proxy is back, and a fuelling that finished during
# the outage is recorded once, with its full litres.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/forecourt.sh"

start_sim tcp --listen 127.0.0.1:0 --dispensers 2 --nozzles 2-2 --probes 0 --flow 2
upstream=$(sim_port)
proxy_port=$(free_port)
PROXY_PID=""
start_proxy() {  # one connection at a time, as a serial proxy serves one client
  socat "TCP-LISTEN:$proxy_port,bind=127.0.0.1,reuseaddr" "TCP:127.0.0.1:$upstream" \
    2>>"$E2E_DIR/proxy.log" &
  PROXY_PID=$!
  HELPER_PIDS+=("$PROXY_PID")
  wait_listening "$proxy_port"
}
stop_proxy() { kill -TERM "$PROXY_PID"; wait "$PROXY_PID" 2>/dev/null || true; }

start_proxy
new_station "$proxy_port" ab
start_proxy   # the first run's connection took the proxy with it

monitor
fuel a 2
# The proxy goes away while the fuelling runs; it ends and is paid meanwhile.
stop_proxy
wait_for "Brak lacza z dystrybutorami od" 10
sleep 2
sim hang a
sleep 1
sim pay a
wait_until "the simulator recorded no fuelling" 10 grep -q '^a,2,ON,' "$E2E_DIR/truth.csv"
sleep 12  # longer than the grace period of a silent dispenser
(($(cdow_count) == 0)) || fail "a fuelling was recorded while the link was down: $(cdow_rows)"
# The proxy comes back: the link is made again and the fuelling recorded once.
start_proxy
wait_cdow 1
sleep 3
(($(cdow_count) == 1)) || fail "the fuelling was recorded more than once: $(cdow_rows)"
truth=$(grep '^a,2,ON,' "$E2E_DIR/truth.csv" | cut -d, -f4)
recorded=$(cdow_rows | cut -d'|' -f7)
[[ "$recorded" == "$truth" ]] || fail "recorded $recorded litres of a fuelling of $truth litres"
wait_until "the link notice stayed" 10 eval '! screen | grep -q "Brak lacza"'

tm send-keys -t e2e Escape
wait_for "1. Monitoring dystrybutorow"
tm send-keys -t e2e Escape
[[ "$(wait_exit 10)" == 0 ]] || fail "the program did not end cleanly"
echo "proxy outage: ok ($truth litres recorded once)"
