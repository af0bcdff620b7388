# A private print spooler for tests, sourced by the printing tests:
# cups_lab_start DIR starts cupsd on a unix socket under DIR (no TCP, no
# browsing, the machine's own CUPS and /etc/cups untouched) with a capture
# backend of ours that appends every job, byte for byte, to the file its
# device URI names; cups_lab_stop stops it by its pid. After the start,
# CUPS_SERVER points at the private server, PRINTER and LPDEST are unset.
#
# Queues are made with lpadmin: lpadmin -p NAME -E -v capture:FILE (a raw
# queue: what is submitted reaches FILE unfiltered, a PDF job as PDF).

CUPS_LAB_PID=

cups_lab_start() {
  local dir=$1 i
  local c=$dir/cups
  mkdir -p "$c/etc" "$c/spool/tmp" "$c/run" "$c/cache" "$c/log" "$c/bin/backend"
  chmod 755 "$dir" "$c" "$c"/* "$c/bin/backend"
  # Our own server binaries directory: the system's filters and daemon
  # helpers, and a backend directory that holds only the capture backend
  # (nothing is ever installed into /usr/lib/cups).
  ln -sfn /usr/lib/cups/daemon "$c/bin/daemon"
  ln -sfn /usr/lib/cups/filter "$c/bin/filter"
  ln -sfn /usr/lib/cups/monitor "$c/bin/monitor"
  ln -sfn /usr/lib/cups/notifier "$c/bin/notifier"
  cat >"$c/bin/backend/capture" <<'B'
#!/bin/sh
# Capture backend: appends the job to the file named by the device URI.
[ $# -eq 0 ] && { echo 'file capture "Unknown" "Capture"'; exit 0; }
out="${DEVICE_URI#capture:}"
if [ -n "$6" ]; then cat "$6" >>"$out"; else cat >>"$out"; fi
B
  # Mode 0700 owned by root: cupsd runs it as root, so it may write anywhere
  # the test asks.
  chmod 0700 "$c/bin/backend/capture"
  printf '%s\n' "Listen $c/run/cups.sock" 'Browsing No' 'BrowseLocalProtocols none' \
    'WebInterface No' 'LogLevel warn' '<Location />' 'Order allow,deny' 'Allow localhost' \
    '</Location>' >"$c/etc/cupsd.conf"
  printf '%s\n' 'SystemGroup root' 'FileDevice Yes' "ServerRoot $c/etc" "ServerBin $c/bin" \
    "RequestRoot $c/spool" "TempDir $c/spool/tmp" "StateDir $c/run" "CacheDir $c/cache" \
    "AccessLog $c/log/access_log" "ErrorLog $c/log/error_log" "PageLog $c/log/page_log" \
    >"$c/etc/cups-files.conf"
  cupsd -f -c "$c/etc/cupsd.conf" -s "$c/etc/cups-files.conf" &
  CUPS_LAB_PID=$!
  export CUPS_SERVER=$c/run/cups.sock
  unset PRINTER LPDEST
  for ((i = 0; i < 100; i++)); do
    lpstat -r 2>/dev/null | grep -q 'is running' && return 0
    sleep 0.1
  done
  echo "cupsd did not start; its log:" >&2
  cat "$c/log/error_log" >&2 2>/dev/null || true
  return 1
}

cups_lab_stop() {
  if [[ -n "$CUPS_LAB_PID" ]]; then
    kill -TERM "$CUPS_LAB_PID" 2>/dev/null || true
    wait "$CUPS_LAB_PID" 2>/dev/null || true
    CUPS_LAB_PID=
  fi
}

# wait_for_file FILE: waits up to 10 s for FILE to exist, not be empty and
# stop growing.
wait_for_file() {
  local f=$1 i last=-1 size
  for ((i = 0; i < 100; i++)); do
    if [[ -s "$f" ]]; then
      size=$(stat -c %s "$f")
      [[ "$size" == "$last" ]] && return 0
      last=$size
    fi
    sleep 0.1
  done
  return 1
}
