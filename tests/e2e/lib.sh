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

cleanup() {
  tm kill-server 2>/dev/null || true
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

# start_stacja NAME COLS ROWS [ARGS...]: starts the program in the station
# directory $E2E_DIR/NAME; its pid goes to NAME/pid, its exit code to
# NAME/exit.
start_stacja() {
  local name=$1 cols=$2 rows=$3
  shift 3
  local dir="$E2E_DIR/$name"
  mkdir -p "$dir"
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
