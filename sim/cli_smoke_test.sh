#!/usr/bin/env bash
# Starts stacja-sim on a free loopback port and on a pty, asks dispenser "a"
# for its status through each as the station program does, checks the
# reply and the trace, and stops each simulator by its PID.
set -euo pipefail

sim=$1
dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$dir"/*.out "$dir"/*.err; do [ -e "$f" ] && { echo "== $f"; cat "$f"; } >&2; done
  exit 1
}

# Waits until file has a line matching the pattern.
await_line() {
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line matching '$2' in $1"
}

# Stops a simulator and expects a clean exit.
stop() {
  kill -TERM "$1"
  local rc=0
  wait "$1" || rc=$?
  [ "$rc" -eq 0 ] || fail "simulator exited with $rc"
}

"$sim" --help >"$dir/help.out" || fail "--help"
grep -q -- '--listen 127.0.0.1:PORT' "$dir/help.out" || fail "--help text"
if "$sim" --listen 0.0.0.0:0 </dev/null >"$dir/bad.out" 2>&1; then
  fail "listened on a non-loopback address"
fi

# TCP, as a serial proxy serves it.
"$sim" --listen 127.0.0.1:0 --dispensers 2 --probes 1 --trace "$dir/trace.tsv" \
  </dev/null >"$dir/tcp.out" 2>"$dir/tcp.err" &
pids+=($!)
tcp_pid=$!
await_line "$dir/tcp.out" '^listening on 127.0.0.1:'
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/tcp.out")

/usr/bin/python3 - "$port" <<'PY' || fail "TCP exchange"
import socket, sys, time

def exchange(sock, address, frame):
    sock.sendall(address)
    time.sleep(0.05)
    sock.sendall(frame)
    reply = b""
    while reply[-1:] not in (b"\x03", b"\x06", b"\x15"):
        chunk = sock.recv(64)
        if not chunk:
            break
        reply += chunk
    return reply

s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
reply = exchange(s, b"a", b"\x020AA30\x17")
assert reply == b"\x020A0170\x03", reply
s.sendall(b"\x06")
assert exchange(s, b"_", b"\x020J017B\x17") == b"\x06"
s.close()
# The simulator takes the next client once this one has gone.
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
assert exchange(s, b"b", b"\x020AA30\x17") == b"\x020A0170\x03"
PY
sleep 0.2
grep -q $'\ta\t0AA\tok\tETB\t<STX>0A0170<ETX>$' "$dir/trace.tsv" || fail "trace"
stop "$tcp_pid"

# A pty, as a serial line.
"$sim" --pty "$dir/line" --dispensers 1 --probes 0 </dev/null >"$dir/pty.out" 2>"$dir/pty.err" &
pids+=($!)
pty_pid=$!
await_line "$dir/pty.out" '^pty '
/usr/bin/python3 - "$dir/line" <<'PY' || fail "pty exchange"
import os, select, sys, time, tty
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
os.write(fd, b"a")
time.sleep(0.05)
os.write(fd, b"\x020AA30\x17")
reply = b""
deadline = time.time() + 5
while not reply.endswith(b"\x03") and time.time() < deadline:
    if select.select([fd], [], [], 0.5)[0]:
        reply += os.read(fd, 64)
assert reply == b"\x020A0170\x03", reply
PY
stop "$pty_pid"
[ ! -e "$dir/line" ] || fail "the pty link outlived the simulator"
echo "ok"
