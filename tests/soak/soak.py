#!/usr/bin/python3
"""Soak and crash test of the whole station: every fuelling in cdow once.

Runs the real stacja in its dispenser panel (in tmux, 80x25) against
stacja-sim in live mode, one or more independent stations side by side,
while
  - the simulator is told to misbehave at random (single garbled or missing
    replies, silences shorter and longer than the grace period, NAK bursts,
    slow bytes, split replies, replies without their terminator);
  - a second process per station plays the sales program: it reads cdow.dbf
    as it grows, writes document fields, "U" releases and preset requests
    into dystrybu.dbf rows under record locks at the legacy offsets and holds
    those locks for random short times;
  - the program is killed with SIGKILL at random moments (some of them just
    after a payment, when the recording happens) and started again.
At the end the forecourt closes, the fuellings under way finish, the program
leaves by Esc and cdow.dbf is compared with the simulator's truth: no
fuelling lost, none recorded twice, litres equal per dispenser. Every table
must open in python-dbf and dbfread, every NTX index must walk in key order
with Perl's XBase::Index, holding every row once with the row's own key.

What the records of a fuelling look like:
  - one row with its nozzle, fuel and litres;
  - if its dispenser fell silent longer than the grace period while the
    fuelling was open, and answered again while it still showed that
    fuelling: consecutive rows of the same nozzle and fuel whose litres add
    up to the fuelling's (the part seen before the silence, then the rest);
  - if the dispenser answered again only when the next customer had lifted
    a nozzle, the dispenser no longer shows what was fuelled during the
    silence: the row holds the litres seen before it ("cut short"). The
    harness keeps its long silences short enough for this not to happen
    and fails the run if it does.

Exit status 0 when every check passed, 1 otherwise, 2 for a bad command
line. Needs tmux, python3-dbf, python3-dbfread, perl with XBase::Index.
"""

import argparse
import datetime
import difflib
import fcntl
import json
import os
import queue
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NTX_WALK = os.path.join(HERE, '..', 'oracles', 'ntx_walk.pl')

# Nozzle n of every simulated dispenser sells the n-th of these fuels.
SIM_FUELS = ['PB95', 'ON', 'PB98', 'LPG']
FUEL_ROWS = [('PB95', '1', 'IDX-PB95', 'Benzyna 95', 'A', 6.49, ' '),
             ('ON', '2', 'IDX-ON', 'Olej napedowy', 'A', 6.59, ' '),
             ('PB98', '3', 'IDX-PB98', 'Benzyna 98', 'A', 6.99, ' '),
             ('LPG', '4', 'IDX-LPG', 'Gaz LPG', 'A', 3.19, ' ')]

# The program's grace period for a silent dispenser (3 unanswered polls and
# 10 s): silences well below it are "short", above it "long".
#
# A fuelling whose end the program never sees, because its dispenser was
# silent (or the program down) until the next customer lifted a nozzle, can
# only be recorded with the litres seen before: the dispenser shows the
# last sale until the next nozzle is lifted, no longer. Real customers leave
# time between them; so does the simulator (--min-gap), and the faults here
# leave each dispenser time to be seen idle after a payment: a long silence
# ends well before a fuelling open at its start can be over (hang-up 3 s),
# paid (PAY) and followed by the next lift (MIN_GAP), and a dispenser gets
# no new fault for a while after a long silence; one silence at a time per
# station, so that a polling pass stays short.
GRACE_S = 10.0
SHORT_SILENCE = (2.0, 7.0)
LONG_SILENCE = (12.5, 15.0)
AFTER_LONG_SILENCE_S = 15.0
PAY = '3-8'
MIN_GAP = '15'

LOCK_BASE = 1_000_000_000  # record n is locked at byte LOCK_BASE + n


def log(*args):
    print(time.strftime('%H:%M:%S'), *args, flush=True)


# ---------------------------------------------------------------- dbf bytes

def dbf_layout(fd):
    """(header length, record length, count, {field: (offset, length)})."""
    head = os.pread(fd, 32, 0)
    count = struct.unpack('<I', head[4:8])[0]
    header_len, record_len = struct.unpack('<HH', head[8:12])
    fields, at, offset = {}, 32, 1
    while at < header_len:
        d = os.pread(fd, 32, at)
        if not d or d[0] == 0x0D:
            break
        fields[d[:11].split(b'\0')[0].decode('ascii')] = (offset, d[16])
        offset += d[16]
        at += 32
    return header_len, record_len, count, fields


# ------------------------------------------------------------ sales program

def peer_main(argv):
    """The sales program of one station (run as a process of its own)."""
    station, seed, stop_file, log_path = argv[0], int(argv[1]), argv[2], argv[3]
    rng = random.Random(seed)
    out = open(log_path, 'a', buffering=1)
    dystr = os.open(os.path.join(station, 'dystrybu.dbf'), os.O_RDWR)
    cdow_path = os.path.join(station, 'cdow.dbf')
    token = 0
    while not os.path.exists(stop_file):
        time.sleep(rng.uniform(0.2, 1.2))
        header_len, record_len, count, fields = dbf_layout(dystr)
        action = rng.random()
        if action < 0.35:
            # The sales program reads the transactions as they come: every
            # row the header counts must be there whole.
            try:
                fd = os.open(cdow_path, os.O_RDONLY)
            except FileNotFoundError:
                continue
            try:
                h, r, n, _ = dbf_layout(fd)
                size = os.fstat(fd).st_size
                if size < h + n * r:
                    out.write('torn cdow count %d size %d\n' % (n, size))
                for recno in range(max(1, n - 20), n + 1):
                    flag = os.pread(fd, 1, h + (recno - 1) * r)
                    if flag not in (b' ', b'*'):
                        out.write('torn cdow row %d flag %r\n' % (recno, flag))
                out.write('read cdow %d\n' % n)
            finally:
                os.close(fd)
            continue
        if count == 0:
            continue
        recno = rng.randint(1, count)
        record = header_len + (recno - 1) * record_len

        def get(name):
            o, n = fields[name]
            return os.pread(dystr, n, record + o).decode('ascii', 'replace')

        def put(name, value):
            o, n = fields[name]
            os.pwrite(dystr, value.ljust(n)[:n].encode('ascii'), record + o)

        # The row lock as the sales program takes it: asked for again and
        # again for up to two seconds.
        locked = False
        deadline = time.monotonic() + 2
        while not locked:
            try:
                fcntl.lockf(dystr, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, LOCK_BASE + recno)
                locked = True
            except OSError:
                if time.monotonic() > deadline:
                    break
                time.sleep(0.02)
        if not locked:
            out.write('no lock %d\n' % recno)
            continue
        try:
            if os.pread(dystr, 1, record) != b' ':
                continue  # a deleted row
            address = get('ADRES').strip()
            litres = float(get('LITRY').strip() or 0)
            if action < 0.75:
                if litres > 0:
                    token += 1
                    nrd = '%s%07d' % (address, token)
                    now = datetime.datetime.now()
                    put('RD', 'PAR')
                    put('NRD', nrd)
                    put('DATA', now.strftime('%Y%m%d'))
                    put('CZAS', now.strftime('%H:%M:%S'))
                    put('ODB', 'KLIENT')
                    put('OPERATOR', 'S')
                    out.write('doc %s %s %.3f\n' % (address, nrd, time.monotonic()))
            elif action < 0.92:
                put('B', 'U')
                out.write('release %s %.3f\n' % (address, time.monotonic()))
            else:
                if litres == 0 and get('STATUS') == '01':
                    amount = rng.randint(2, 20) * 10
                    put('KWOTA', '%7.2f' % amount)
                    put('X_X', get('DYSTRYBUTO'))
                    out.write('preset %s %d %.3f\n' % (address, amount, time.monotonic()))
            time.sleep(rng.uniform(0, 0.4))  # the lock held a while
        finally:
            fcntl.lockf(dystr, fcntl.LOCK_UN, 1, LOCK_BASE + recno)
    out.close()


# ------------------------------------------------------------------ station

class Failure(Exception):
    pass


class Tmux:
    def __init__(self):
        self.socket = 'stacja-soak-%d' % os.getpid()

    def __call__(self, *args, check=True):
        return subprocess.run(['tmux', '-L', self.socket] + list(args), check=check,
                              capture_output=True, text=True).stdout

    def kill_server(self):
        self('kill-server', check=False)


class Station:
    def __init__(self, k, args, work, tmux):
        self.k = k
        self.args = args
        self.dir = os.path.join(work, 'station%d' % k)
        self.tmux = tmux
        self.session = 's%d' % k
        self.rng = random.Random(args.seed * 1000 + k)
        self.sim = None
        self.sim_lines = queue.Queue()
        self.sim_start = None  # monotonic time of the forecourt's time 0
        self.peer = None
        self.kills = []  # (monotonic time, what the kill hit)
        self.faults = []  # (address, kind, from_s, until_s) in forecourt time
        self.errors = []
        self.truth_seen = 0
        self.truth_offset = 0
        self.truth_lines = 0
        self.quiet_until = {}  # address: forecourt time of its next fault at the earliest
        self.silence_until = 0.0
        self.sim_lock = threading.Lock()
        os.makedirs(self.dir)

    # -- simulator
    def start_sim(self):
        a = self.args
        cmd = [a.sim, '--listen', '127.0.0.1:0', '--live',
               '--dispensers', str(a.dispensers), '--nozzles', '1-4', '--probes', '0',
               '--seed', str(a.seed * 1000 + self.k), '--flow', '4', '--gap', '18', '--min-gap', MIN_GAP,
               '--pay', PAY, '--litres', '2-40',
               '--truth', self.path('truth.csv'), '--trace', self.path('trace.txt')]
        self.sim = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=open(self.path('sim.err'), 'w'), text=True,
                                    bufsize=1)
        self.sim_start = time.monotonic()
        self.event('forecourt opens; the sales program logs monotonic time, this is %.3f'
                   % self.sim_start)
        threading.Thread(target=self._read_sim, daemon=True).start()
        line = self.sim_lines.get(timeout=10)
        m = re.match(r'listening on 127\.0\.0\.1:(\d+)$', line)
        if not m:
            raise Failure('station %d: simulator said %r' % (self.k, line))
        with open(self.path('vat.ini'), 'w', newline='') as f:
            f.write('[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=%s\r\n'
                    % m.group(1))

    def _read_sim(self):
        for line in self.sim.stdout:
            self.sim_lines.put(line.rstrip('\n'))

    def sim_say(self, line):
        with self.sim_lock:
            self.sim.stdin.write(line + '\n')
            self.sim.stdin.flush()

    def sim_state(self):
        """{address: (status, litres)} from the simulator."""
        with self.sim_lock:
            while not self.sim_lines.empty():
                self.sim_lines.get_nowait()
            self.sim.stdin.write('state\n')
            self.sim.stdin.flush()
            state = {}
            while True:
                line = self.sim_lines.get(timeout=10)
                if line.startswith('fuellings'):
                    return state
                w = line.split()
                if len(w) >= 6 and len(w[0]) == 1:
                    state[w[0]] = (w[1], float(w[5]))

    def now_s(self):
        return time.monotonic() - self.sim_start

    def path(self, name):
        return os.path.join(self.dir, name)

    def truth_count(self):
        """Fuellings paid so far (the truth file read on from where it was)."""
        try:
            with open(self.path('truth.csv'), 'rb') as f:
                f.seek(self.truth_offset)
                data = f.read()
        except FileNotFoundError:
            return 0
        end = data.rfind(b'\n') + 1
        self.truth_offset += end
        self.truth_lines += data[:end].count(b'\n')
        return max(0, self.truth_lines - 1)  # the header

    def truth(self):
        try:
            with open(self.path('truth.csv')) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        rows = []
        for line in lines[1:]:
            w = line.split(',')
            if len(w) < 10:
                continue  # a line being written
            rows.append({'address': w[0], 'nozzle': w[1], 'fuel': w[2],
                         'litres': round(float(w[3]) * 100), 'start': float(w[6]),
                         'end': float(w[7]), 'paid': float(w[8])})
        return rows

    # -- the program
    def screen(self):
        return self.tmux('capture-pane', '-t', self.session, '-p', check=False)

    def wait_screen(self, text, limit=60):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if text in self.screen():
                return
            time.sleep(0.1)
        raise Failure('station %d: %r not on the screen after %ds:\n%s'
                      % (self.k, text, limit, self.screen()))

    def start_program(self, enter_panel=True):
        for name in ('pid', 'exit'):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        self.tmux('kill-session', '-t', self.session, check=False)
        self.tmux('new-session', '-d', '-s', self.session, '-x', '80', '-y', '25',
                  "cd '%s' && bash -c 'echo $$ > pid; exec %s 2>>stderr'; echo $? > exit; "
                  "exec sleep 100000" % (self.dir, self.args.stacja))
        self.wait_screen('MONITORING')
        if enter_panel:
            self.tmux('send-keys', '-t', self.session, '1')
            self.wait_screen('Dystrybutor:')

    def wait_exit(self, limit=20):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                with open(self.path('exit')) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        raise Failure('station %d: the program did not end' % self.k)

    def kill_program(self, why):
        with open(self.path('pid')) as f:
            pid = int(f.read())
        os.kill(pid, signal.SIGKILL)
        self.event('kill (%s)' % why)
        code = self.wait_exit()
        if code != 137:
            raise Failure('station %d: killed program exited %d' % (self.k, code))
        self.kills.append((self.now_s(), why))
        time.sleep(self.rng.uniform(0.1, 2.0))  # the power comes back
        self.start_program()
        self.event('restarted')

    # -- set-up
    def set_up(self):
        self.start_sim()
        # The first start makes the tables; the station's nozzles, fuels and
        # dispensers are then set up by another program (python-dbf).
        self.start_program(enter_panel=False)
        self.tmux('send-keys', '-t', self.session, 'Escape')
        if self.wait_exit() != 0:
            raise Failure('station %d: the first start did not end cleanly' % self.k)
        import dbf
        t = dbf.Table(self.path('dystrybu.dbf'))
        t.open(dbf.READ_WRITE)
        have = {r.adres.strip() for r in t}
        for n in range(1, self.args.dispensers + 1):
            address = chr(ord('a') + n - 1)
            if address not in have:
                t.append({'adres': address, 'dystrybuto': str(n)})
        for r in t:
            dbf.write(r, **{'waz%d' % (i + 1): fuel for i, fuel in enumerate(SIM_FUELS)})
        t.close()
        t = dbf.Table(self.path('paliwo.dbf'))
        t.open(dbf.READ_WRITE)
        for row in FUEL_ROWS:
            t.append(row)
        t.close()
        self.start_program()
        self.peer_stop = self.path('peer.stop')
        self.peer = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), 'peer', self.dir,
             str(self.args.seed * 1000 + self.k), self.peer_stop, self.path('peer.log')])

    # -- faults
    FAULTS = [  # kind, weight, (min, max) seconds, parameter
        ('badsum', 20, (0.05, 0.3), None),   # a single garbled reply or two
        ('silent', 20, (0.05, 0.5), None),   # a missing reply or two
        ('silent', 12, SHORT_SILENCE, None),
        ('silent', 4, LONG_SILENCE, None),
        ('nak', 10, (0.3, 3.0), None),
        ('slow', 10, (1.0, 5.0), 'slow'),
        ('split', 10, (1.0, 5.0), 'split'),
        ('noterm', 6, (0.1, 1.0), None),
    ]

    def inject_fault(self):
        kinds = self.FAULTS
        kind, _, (lo, hi), param = self.rng.choices(kinds, [w for _, w, _, _ in kinds])[0]
        address = chr(ord('a') + self.rng.randrange(self.args.dispensers))
        length = self.rng.uniform(lo, hi)
        now = self.now_s()
        if now < self.quiet_until.get(address, 0):
            return  # still getting over its last fault
        if kind == 'silent' and length >= 1 and now < self.silence_until:
            return  # another dispenser of this station is silent
        spec = '%s:%s:0:%.3f' % (address, kind, length)
        if param == 'slow':
            spec += ':%d' % self.rng.randint(14, 40)
        elif param == 'split':
            spec += ':%d' % self.rng.randint(20, 120)
        self.sim_say('fault ' + spec)
        self.faults.append((address, kind, now, now + length))
        self.event('fault %s' % spec)
        self.quiet_until[address] = now + length + (
            AFTER_LONG_SILENCE_S if kind == 'silent' and length >= GRACE_S else 1.0)
        if kind == 'silent' and length >= 1:
            self.silence_until = now + length

    def event(self, what):
        """A line of events.log, in forecourt time (that of trace and truth)."""
        with open(self.path('events.log'), 'a') as f:
            f.write('%.3f %s\n' % (self.now_s(), what))

    # -- the end
    def drain(self):
        """Closes the forecourt and waits for every fuelling to be paid and
        recorded, and for the program to hold no fuelling."""
        self.sim_say('clear')
        self.sim_say('close')
        open(self.peer_stop, 'w').close()
        self.peer.wait(timeout=30)
        deadline = time.monotonic() + 240
        settled_since = None
        while time.monotonic() < deadline:
            state = self.sim_state()
            busy = [a for a, (status, _) in state.items() if status != '01']
            rows = self.dystr_rows()
            open_rows = [r for r in rows if r['litres'] > 0 or r['b'] or r['kwota'] > 0]
            if not busy and not open_rows:
                settled_since = settled_since or time.monotonic()
                if time.monotonic() - settled_since > 5:  # a few passes more
                    break
            else:
                settled_since = None
            time.sleep(0.5)
        else:
            raise Failure('station %d: did not settle: forecourt %s, rows %s'
                          % (self.k, self.sim_state(), self.dystr_rows()))
        self.tmux('send-keys', '-t', self.session, 'Escape')
        self.wait_screen('MONITORING', 30)
        self.tmux('send-keys', '-t', self.session, 'Escape')
        code = self.wait_exit(30)
        if code != 0:
            raise Failure('station %d: Esc, Esc ended the program with %d' % (self.k, code))
        self.sim.send_signal(signal.SIGTERM)
        self.sim.wait(timeout=10)

    def dystr_rows(self):
        fd = os.open(self.path('dystrybu.dbf'), os.O_RDONLY)
        try:
            h, r, n, fields = dbf_layout(fd)
            rows = []
            for recno in range(1, n + 1):
                raw = os.pread(fd, r, h + (recno - 1) * r)
                if raw[:1] != b' ':
                    continue

                def get(name):
                    o, ln = fields[name]
                    return raw[o:o + ln].decode('ascii', 'replace').strip()
                rows.append({'adres': get('ADRES'), 'litres': float(get('LITRY') or 0),
                             'b': get('B'), 'kwota': float(get('KWOTA') or 0)})
            return rows
        finally:
            os.close(fd)

    def stop(self):
        if self.peer and self.peer.poll() is None:
            open(self.peer_stop, 'w').close()
            try:
                self.peer.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.peer.kill()
        if self.sim and self.sim.poll() is None:
            self.sim.send_signal(signal.SIGTERM)
            try:
                self.sim.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.sim.kill()
        try:
            with open(self.path('pid')) as f:
                pid = int(f.read())
            if not os.path.exists(self.path('exit')):
                os.kill(pid, signal.SIGKILL)
        except (FileNotFoundError, ValueError, ProcessLookupError):
            pass


# ---------------------------------------------------------------- the checks

def check_tables(station):
    """Every table opens in python-dbf and dbfread and is read whole; every
    NTX walks in order holding every row once with its own key."""
    import dbf
    import dbfread
    problems = []
    for name in sorted(os.listdir(station.dir)):
        path = station.path(name)
        if name.endswith('.dbf'):
            try:
                t = dbf.Table(path)
                t.open(dbf.READ_ONLY)
                for record in t:
                    for field in t.field_names:
                        record[field]
                t.close()
                for record in dbfread.DBF(path, char_decode_errors='strict'):
                    pass
            except Exception as e:
                problems.append('%s does not open cleanly: %r' % (name, e))
        elif name.endswith('.ntx'):
            problems += check_ntx(station, name)
    return problems


def check_ntx(station, name):
    path = station.path(name)
    table = station.path(name[:-4] + '.dbf')
    walk = subprocess.run(['perl', NTX_WALK, path], capture_output=True, text=True)
    if walk.returncode != 0:
        return ['%s: XBase::Index refuses it: %s' % (name, walk.stderr.strip())]
    entries = [(bytes.fromhex(k), int(r)) for k, r in
               (line.split() for line in walk.stdout.splitlines())]
    with open(path, 'rb') as f:
        head = f.read(1024)
    expr = head[22:278].split(b'\0')[0].decode('ascii').strip().upper()
    if not os.path.exists(table):
        return ['%s: no table %s' % (name, os.path.basename(table))]
    fd = os.open(table, os.O_RDONLY)
    try:
        h, r, n, fields = dbf_layout(fd)
        problems = []
        keys = [k for k, _ in entries]
        if keys != sorted(keys):
            problems.append('%s: keys out of order' % name)
        if sorted(rec for _, rec in entries) != list(range(1, n + 1)):
            problems.append('%s: holds records %s, the table has 1..%d'
                            % (name, sorted(rec for _, rec in entries), n))
        if expr in fields:
            o, ln = fields[expr]
            for key, recno in entries:
                raw = os.pread(fd, r, h + (recno - 1) * r)
                if raw[o:o + ln] != key:
                    problems.append('%s: record %d keyed %r, holds %r'
                                    % (name, recno, key, raw[o:o + ln]))
        return problems
    finally:
        os.close(fd)


def cdow_rows(station):
    import dbf
    t = dbf.Table(station.path('cdow.dbf'))
    t.open(dbf.READ_ONLY)
    rows = []
    for recno, record in enumerate(t, 1):
        if dbf.is_deleted(record):
            continue
        rows.append({'recno': recno, 'address': record.adres.strip(),
                     'nozzle': record.nr_weza.strip(), 'fuel': record.waz.strip(),
                     'litres': round((record.litry or 0) * 100),
                     'nrd': record.nrd.strip()})
    t.close()
    return rows


def compare(station, totals):
    """cdow against the truth, dispenser by dispenser, in order."""
    truth = station.truth()
    rows = cdow_rows(station)
    errors = []
    long_silences = {}
    for address, kind, start, until in station.faults:
        if kind == 'silent' and until - start >= GRACE_S:
            long_silences.setdefault(address, []).append((start, until))
    for address in sorted({f['address'] for f in truth} | {r['address'] for r in rows}):
        fs = sorted((f for f in truth if f['address'] == address), key=lambda f: f['paid'])
        rs = [r for r in rows if r['address'] == address]
        key = lambda x: (x['nozzle'], x['fuel'], x['litres'])
        # Fuellings and rows of one dispenser come in the same order: align
        # them, then look at what is left between the aligned runs.
        sm = difflib.SequenceMatcher(None, [key(f) for f in fs], [key(r) for r in rs],
                                     autojunk=False)
        for op, i1, i2, j1, j2 in sm.get_opcodes():
            if op == 'equal':
                totals['exact'] += i2 - i1
                continue
            j = j1
            for f in fs[i1:i2]:
                silenced = any(s - 2 <= f['paid'] and f['start'] - 2 <= u
                               for s, u in long_silences.get(address, []))
                k, total = j, 0
                while (k < j2 and rs[k]['nozzle'] == f['nozzle'] and rs[k]['fuel'] == f['fuel']
                       and total < f['litres']):
                    total += rs[k]['litres']
                    k += 1
                if silenced and k - j >= 2 and total == f['litres']:
                    totals['split'] += 1
                    totals['split_rows'] += k - j
                    j = k
                    continue
                errors.append('%s: fuelling nozzle %s %s %.2f (paid at %.1f s) not recorded with its litres'
                              % (address, f['nozzle'], f['fuel'], f['litres'] / 100, f['paid']))
                totals['lost'] += 1
            for r in rs[j:j2]:
                twice = any(key(r) == key(f) for f in fs)
                errors.append('%s: row %d (nozzle %s %.2f) %s'
                              % (address, r['recno'], r['nozzle'], r['litres'] / 100,
                                 'records a fuelling twice' if twice else 'matches no fuelling'))
                totals['doubled' if twice else 'wrong'] += 1
        want = sum(f['litres'] for f in fs)
        got = sum(r['litres'] for r in rs)
        if want != got:
            errors.append('%s: %.2f litres fuelled, %.2f recorded' % (address, want / 100, got / 100))
            totals['litres_mismatch'] += 1
    # The documents the sales program wrote into a dispenser's row travel
    # with that dispenser's fuelling, once.
    written = {}
    if os.path.exists(station.path('peer.log')):
        with open(station.path('peer.log')) as f:
            for line in f:
                w = line.split()
                if w and w[0] == 'doc':
                    written[w[2]] = w[1]
                elif w and w[0] == 'torn':
                    errors.append('the sales program read a torn cdow.dbf: ' + line.strip())
                elif w and w[0] in ('release', 'preset', 'read'):
                    totals['peer_' + w[0]] += 1
    seen = set()
    for r in rows:
        if not r['nrd']:
            continue
        if r['nrd'] in seen:
            errors.append('document %s in two transaction rows' % r['nrd'])
        seen.add(r['nrd'])
        if written.get(r['nrd']) != r['address']:
            errors.append('document %s (written for %s) in a row of dispenser %s'
                          % (r['nrd'], written.get(r['nrd']), r['address']))
    totals['peer_docs'] += len(written)
    totals['docs_recorded'] += len(seen)
    totals['fuellings'] += len(truth)
    totals['rows'] += len(rows)
    totals['litres'] += sum(f['litres'] for f in truth)
    return ['station %d: %s' % (station.k, e) for e in errors]


# ---------------------------------------------------------------------- run

def run(args):
    work = args.workdir or tempfile.mkdtemp(prefix='stacja-soak.')
    os.makedirs(work, exist_ok=True)
    tmux = Tmux()
    stations = [Station(k, args, work, tmux) for k in range(1, args.stations + 1)]
    os.environ['LANG'] = 'C.UTF-8'
    # ncurses keeps its buffers for the life of the process: a sanitized
    # build's leak report at the end would say nothing about the program.
    os.environ['ASAN_OPTIONS'] = ':'.join(
        o for o in (os.environ.get('ASAN_OPTIONS', ''), 'detect_leaks=0') if o)
    started = time.monotonic()
    ok = False
    totals = {k: 0 for k in ('fuellings', 'rows', 'litres', 'exact', 'split', 'split_rows',
                             'lost', 'doubled', 'wrong', 'litres_mismatch', 'peer_docs',
                             'docs_recorded', 'peer_release', 'peer_preset', 'peer_read')}
    errors = []
    try:
        for s in stations:
            s.set_up()
        log('%d station(s) of %d dispensers running in %s'
            % (len(stations), args.dispensers, work))
        # Kill moments: half at random, half just after a payment (the
        # moment the fuelling is being recorded).
        kills_left = args.kills
        limit = started + args.minutes * 60
        per_fuelling = args.kills / max(1, args.fuellings)
        next_fault = {s.k: time.monotonic() + s.rng.expovariate(1 / args.fault_every)
                      for s in stations}
        next_random_kill = time.monotonic() + random.Random(args.seed).uniform(20, 60)
        last_report = 0
        while True:
            now = time.monotonic()
            counts = {s.k: s.truth_count() for s in stations}
            done = sum(counts.values())
            if done >= args.fuellings:
                break
            if now > limit:
                errors.append('only %d of %d fuellings within %d minutes'
                              % (done, args.fuellings, args.minutes))
                break
            for s in stations:
                if now >= next_fault[s.k]:
                    s.inject_fault()
                    next_fault[s.k] = now + s.rng.expovariate(1 / args.fault_every)
                n = counts[s.k]
                paid = n > s.truth_seen
                s.truth_seen = n
                if kills_left > 0 and paid and s.rng.random() < per_fuelling / 2:
                    time.sleep(s.rng.uniform(0, 0.8))
                    s.kill_program('after a payment')
                    kills_left -= 1
            if kills_left > 0 and now >= next_random_kill:
                s = random.Random(now).choice(stations)
                s.kill_program('at random')
                kills_left -= 1
                mean = max(5.0, (limit - now) / (kills_left + 1) / 2)
                next_random_kill = now + s.rng.expovariate(1 / mean)
            if now - last_report > 30:
                log('%d fuellings, %d kills, %d faults'
                    % (done, sum(len(s.kills) for s in stations),
                       sum(len(s.faults) for s in stations)))
                last_report = now
            time.sleep(0.1)
        run_s = time.monotonic() - started
        log('closing the forecourts')
        for s in stations:
            s.drain()
        for s in stations:
            errors += ['station %d: %s' % (s.k, p) for p in check_tables(s)]
            errors += compare(s, totals)
        kills = [k for s in stations for k in s.kills]
        faults = [f for s in stations for f in s.faults]
        by_kind = {}
        for _, kind, a, b in faults:
            label = kind
            if kind == 'silent':
                label = ('long silence' if b - a >= GRACE_S else
                         'short silence' if b - a >= 1 else 'missing reply')
            by_kind[label] = by_kind.get(label, 0) + 1
        report = {
            'stations': len(stations), 'dispensers': args.dispensers * len(stations),
            'minutes': round(run_s / 60, 1), 'kills': len(kills),
            'kills_after_payment': sum(1 for _, why in kills if why == 'after a payment'),
            'faults': by_kind, **totals, 'litres': totals['litres'] / 100,
            'errors': len(errors)}
        for e in errors[:50]:
            log('FAIL', e)
        log('result', json.dumps(report))
        if args.report:
            with open(args.report, 'w') as f:
                json.dump(report, f, indent=1)
        ok = not errors
        return 0 if ok else 1
    except Failure as e:
        log('FAIL', e)
        return 1
    finally:
        for s in stations:
            s.stop()
        tmux.kill_server()
        if ok and not args.keep and not args.workdir:
            shutil.rmtree(work, ignore_errors=True)
        elif not ok:
            log('files kept in', work)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == 'peer':
        peer_main(sys.argv[2:])
        return 0
    p = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog='Example: soak.py --stacja build/release/stacja --sim build/release/stacja-sim '
               '--stations 8 --fuellings 10000 --kills 80 --minutes 150')
    p.add_argument('--stacja', required=True, help='the program to test')
    p.add_argument('--sim', required=True, help='the forecourt simulator')
    p.add_argument('--stations', type=int, default=1,
                   help='independent stations side by side (default 1)')
    p.add_argument('--dispensers', type=int, default=8, choices=range(1, 10),
                   metavar='1-9', help='dispensers per station (default 8)')
    p.add_argument('--fuellings', type=int, default=300,
                   help='completed fuellings to wait for, all stations together (default 300)')
    p.add_argument('--kills', type=int, default=5, help='SIGKILLs of the program (default 5)')
    p.add_argument('--fault-every', type=float, default=4.0, metavar='S',
                   help='mean seconds between faults at each station (default 4)')
    p.add_argument('--minutes', type=float, default=30,
                   help='give up (and fail) after this long (default 30)')
    p.add_argument('--seed', type=int, default=1)
    p.add_argument('--workdir', help='keep the stations here (default: a temporary '
                   'directory, removed after a passing run)')
    p.add_argument('--keep', action='store_true', help='keep the temporary directory')
    p.add_argument('--report', help='write the figures as JSON to this file')
    args = p.parse_args()
    args.stacja = os.path.abspath(args.stacja)
    args.sim = os.path.abspath(args.sim)
    return run(args)


if __name__ == '__main__':
    sys.exit(main())
