"""The pager and less on the same report, each in an 80x25 pseudo-terminal
the same way: time from starting it to the first page on the terminal, and
from the key for the end (Ctrl-PgDn, G) to the last page; peak RSS from
/proc.

    /usr/bin/python3 bench/less_compare.py REPORT_VIEW FILE LAST_LINE_TEXT [RUNS]

REPORT_VIEW is the stacja-report-view program (run as --pager FILE).
"""
import fcntl
import os
import pty
import select
import statistics
import struct
import sys
import termios
import time


def read_until(fd, needle, limit_s=600.0):
    seen = b""
    end = time.monotonic() + limit_s
    while needle not in seen:
        left = end - time.monotonic()
        if left <= 0:
            raise TimeoutError(needle)
        r, _, _ = select.select([fd], [], [], left)
        if r:
            chunk = os.read(fd, 65536)
            if not chunk:
                raise EOFError
            seen = (seen + chunk)[-65536:]
    return seen


def vm_hwm_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def one_run(argv, end_key, first, last):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.environ["LESS"] = ""
        os.environ["LANG"] = "C.UTF-8"
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    t0 = time.monotonic()
    read_until(fd, first)
    t1 = time.monotonic()
    os.write(fd, end_key)
    read_until(fd, last)
    t2 = time.monotonic()
    rss = vm_hwm_kb(pid)
    os.write(fd, b"q" if end_key == b"G" else b"\x1b")
    os.waitpid(pid, 0)
    os.close(fd)
    return (t1 - t0) * 1000, (t2 - t1) * 1000, rss


def main():
    viewer, path, last = sys.argv[1], sys.argv[2], sys.argv[3].encode()
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    programs = [
        ("stacja pager", [viewer, "--pager", path], b"\x1b[6;5~"),
        ("less", ["less", path], b"G"),
        ("less -n", ["less", "-n", path], b"G"),
    ]
    for name, argv, end_key in programs:
        opens, ends, rss = [], [], 0
        for _ in range(runs):
            o, e, r = one_run(argv, end_key, b"Wiersz 000000001", last)
            opens.append(o)
            ends.append(e)
            rss = max(rss, r)
        print(f"{name} {path}")
        print(f"  open to first page   median {statistics.median(opens):.3f} ms")
        print(f"  end key to last page median {statistics.median(ends):.3f} ms")
        print(f"  peak RSS             {rss} kB")


if __name__ == "__main__":
    main()
