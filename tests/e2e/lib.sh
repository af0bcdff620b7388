# Shared helpers for the end-to-end tests: the real binary in a private tmux
# server, 80x25, UTF-8.
set -euo pipefail

STACJA=${1:?usage: $0 path/to/stacja}
STACJA=$(readlink -f "$STACJA")
E2E_DIR=$(mktemp -d /tmp/stacja-e2e.XXXXXX)
TMUX_SOCKET="stacja-e2e-$$"
export LANG=C.UTF-8
# ncurses keeps buffers for the life of the process; the leak checker has
# nothing to say about the program itself here.
export ASAN_OPTIONS=detect_leaks=0

tm() { tmux -L "$TMUX_SOCKET" "$@"; }

# Helper programs a test started (socat, ser2net); each is stopped by its pid.
HELPER_PIDS=()
stop_helpers() {
  local p
  for p in "${HELPER_PIDS[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${HELPER_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  HELPER_PIDS=()
}

cleanup() {
  tm kill-server 2>/dev/null || true
  stop_helpers
  rm -rf "$E2E_DIR"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if tm has-session -t e2e 2>/dev/null; then
    echo "--- screen ---" >&2
    tm capture-pane -t e2e -p >&2 || true
  fi
  exit 1
}

# serial_line DIR: a serial line made of a pseudo-terminal pair, DIR/ttyA for
# the program and DIR/ttyB for the bus side.
serial_line() {
  local dir=$1 i
  socat pty,raw,echo=0,link="$dir/ttyA" pty,raw,echo=0,link="$dir/ttyB" 2>"$dir/socat.log" &
  HELPER_PIDS+=($!)
  for ((i = 0; i < 50; i++)); do
    [[ -e "$dir/ttyA" && -e "$dir/ttyB" ]] && return 0
    sleep 0.1
  done
  fail "socat made no serial line in $dir"
}

# A TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_listening PORT: waits until something listens on 127.0.0.1:PORT.
wait_listening() {
  local want i
  want=$(printf '0100007F:%04X' "$1")
  for ((i = 0; i < 50; i++)); do
    awk -v w="$want" '$2 == w && $4 == "0A" { f = 1 } END { exit !f }' /proc/net/tcp && return 0
    sleep 0.1
  done
  fail "nothing listens on 127.0.0.1:$1"
}

# start_stacja NAME COLS ROWS [ARGS...]: starts the program in the station
# directory $E2E_DIR/NAME; its pid goes to NAME/pid, its exit code to
# NAME/exit. Unless the test gave the station a vat.ini of its own, port 1 is
# a serial line of the station's own (NAME/ttyA), so that no test touches the
# machine's serial ports.
start_stacja() {
  local name=$1 cols=$2 rows=$3
  shift 3
  local dir="$E2E_DIR/$name"
  mkdir -p "$dir"
  if [[ ! -e "$dir/vat.ini" ]]; then
    serial_line "$dir"
    printf '[System]\r\nCom1Device=%s\r\n' "$dir/ttyA" >"$dir/vat.ini"
  fi
  printf '%q ' "$STACJA" "$@" >"$dir/cmd"
  tm new-session -d -s e2e -x "$cols" -y "$rows" \
    "cd '$dir' && bash -c 'echo \$\$ > pid; exec $(cat "$dir/cmd") 2>stderr'; echo \$? > '$dir/exit'; exec sleep 600"
  STATION="$dir"
}

screen() { tm capture-pane -t e2e -p; }

# wait_for TEXT [SECONDS]
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 10; i++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "'$text' did not appear within ${limit}s"
}

# wait_exit [SECONDS]: waits for the program to end; prints its exit code.
wait_exit() {
  local limit=${1:-10} i
  for ((i = 0; i < limit * 10; i++)); do
    [[ -s "$STATION/exit" ]] && { cat "$STATION/exit"; return 0; }
    sleep 0.1
  done
  fail "the program did not end within ${limit}s"
}

# CPU ticks (user + system) the process has used.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

stop_session() { tm kill-session -t e2e 2>/dev/null || true; }
