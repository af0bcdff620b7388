#!/usr/bin/python3
"""Drives the real stacja in its dispenser panel and measures the polling.

Usage: monitor_bench.py STACJA STATION TRACE [CPU_SECONDS] [KEY_PRESSES]
       monitor_bench.py --first-start STACJA STATION

STATION is a station directory whose vat.ini points port 1 at a forecourt
(stacja-sim) that writes its frame trace to TRACE. The program runs on a
pseudo-terminal of this driver (80x25), so that a key's moment and the
moment its answer is drawn are both seen here, without a terminal
multiplexer in between.

1. The program is started, "1" opens the dispenser panel (monitoring mode).
2. CPU: nothing is pressed for CPU_SECONDS (default 30); the program's CPU
   time over that span comes from /proc/PID/schedstat (and /proc/PID/stat).
   The polling passes of the span are taken from the trace.
3. Keys: KEY_PRESSES times (default 20), at a random moment of the polling,
   "+" is pressed and the time until the program draws its question
   ("Zablokowac dystrybutor") is noted; "N" then answers no (nothing is
   sent) and polling goes on.

Prints one JSON object with the raw figures. --first-start only lets the
program make the station's tables (start, Esc).
"""

import fcntl
import json
import os
import pty
import random
import select
import signal
import struct
import sys
import termios
import time


class Program:
    def __init__(self, argv, cwd):
        argv = [os.path.abspath(argv[0])] + argv[1:]
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
            os.chdir(cwd)
            env = dict(os.environ, TERM='xterm', LANG='C.UTF-8')
            os.execve(argv[0], argv, env)
        self.pid, self.fd = pid, fd

    def read(self, seconds):
        """One chunk of the program's output, b'' when none came in time."""
        r, _, _ = select.select([self.fd], [], [], max(0, seconds))
        if not r:
            return b''
        try:
            return os.read(self.fd, 65536)
        except OSError:  # the program has gone
            time.sleep(max(0, seconds))
            return b''

    def pump(self, seconds):
        """Reads (and drops) the program's output for seconds."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read(end - time.monotonic())

    def wait_for(self, text, seconds=20):
        """Waits until text comes in the output read from now on; returns
        the monotonic time of the read that completed it, None on time-out."""
        seen = b''
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            seen = (seen + self.read(end - time.monotonic()))[-4096:]
            if text in seen:
                return time.monotonic()
        return None

    def key(self, data):
        os.write(self.fd, data)
        return time.monotonic()

    def cpu_ns(self):
        with open('/proc/%d/schedstat' % self.pid) as f:
            return int(f.read().split()[0])

    def cpu_ticks(self):
        with open('/proc/%d/stat' % self.pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
        except OSError:
            pass


def trace_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def status_polls(lines):
    """(seconds, address) of every status query in trace lines."""
    polls = []
    for line in lines:
        cells = line.split('\t')
        if len(cells) >= 3 and cells[2] == '0AA':
            polls.append((float(cells[0]), cells[1]))
    return polls


def first_start(stacja, station):
    """Starts the program once so that it makes its tables, and leaves."""
    program = Program([stacja], station)
    try:
        if program.wait_for(b'MONITORING') is None:
            sys.exit('the main menu did not come')
        program.key(b'\x1b')
        program.pump(1)
    finally:
        program.stop()


def main(argv):
    if argv[1] == '--first-start':
        first_start(argv[2], argv[3])
        return
    stacja, station, trace = argv[1], argv[2], argv[3]
    cpu_seconds = float(argv[4]) if len(argv) > 4 else 30
    presses = int(argv[5]) if len(argv) > 5 else 20
    result = {}

    program = Program([stacja], station)
    try:
        if program.wait_for(b'MONITORING') is None:
            sys.exit('the main menu did not come')
        program.key(b'1')
        if program.wait_for(b'Dystrybutor:') is None:
            sys.exit('the dispenser panel did not come')
        program.pump(2)  # let polling settle

        # CPU and passes while nothing is pressed.
        first_line = len(trace_lines(trace))
        ns0, ticks0, t0 = program.cpu_ns(), program.cpu_ticks(), time.monotonic()
        program.pump(cpu_seconds)  # the terminal output is drained meanwhile
        ns1, ticks1, t1 = program.cpu_ns(), program.cpu_ticks(), time.monotonic()
        polls = status_polls(trace_lines(trace)[first_line:])
        result['cpu'] = {
            'wall_s': t1 - t0,
            'cpu_s': (ns1 - ns0) / 1e9,
            'ticks': ticks1 - ticks0,
            'clk_tck': os.sysconf('SC_CLK_TCK'),
        }
        result['polls'] = polls

        # Keys at random moments of the polling.
        rng = random.Random(int(os.environ.get('MONITOR_BENCH_SEED', '1')))
        latencies = []
        for _ in range(presses):
            program.pump(rng.uniform(0.3, 1.0))
            sent = program.key(b'+')
            drawn = program.wait_for(b'Zablokowac')
            if drawn is None:
                sys.exit('no question after "+"')
            latencies.append(drawn - sent)
            program.pump(0.2)
            program.key(b'N')
            # Polling goes on: the bus carries status queries again.
            before = len(trace_lines(trace))
            end = time.monotonic() + 10
            while len(trace_lines(trace)) < before + 2:
                if time.monotonic() > end:
                    sys.exit('polling did not go on after the answer')
                program.pump(0.05)
        result['key_latencies_s'] = latencies

        program.key(b'\x1b')
        program.pump(1)
        program.key(b'\x1b')
        program.pump(1)
    finally:
        program.stop()
    json.dump(result, sys.stdout)
    print()


if __name__ == '__main__':
    main(sys.argv)
