#!/usr/bin/python3
"""stacja-export against a private PostgreSQL server.

1. Rows appended through the table engine (some filled in slowly, as the
   monitor fills a row under its lock) arrive, each field typed, with the
   settings taken from vat.ini.
2. 10,000 rows appended while the exporter is killed with SIGKILL at random
   moments and the database is stopped hard and started again: every row is
   in the database exactly once, equal field by field to the row that
   python-dbf reads from the table.

usage: export_test.py STACJA_EXPORT STATION_FIXTURE
"""
import datetime
import fcntl
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pg import PrivatePostgres  # noqa: E402

EXPORT, FIXTURE = sys.argv[1], sys.argv[2]
FIELDS = ["adres", "dystrybuto", "nr_weza", "waz", "mag", "indeks", "litry", "r_data",
          "r_czas", "rd", "nrd", "data", "czas", "odb", "operator", "x_x"]
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def fixture(*args):
    subprocess.run([FIXTURE, *args], check=True)


def exported(pg, station):
    rows = pg.psql("SELECT recno FROM cdow_position WHERE station = %d" % station)
    return int(rows[0][0]) if rows else 0


def wait_exported(pg, station, count, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            if exported(pg, station) >= count:
                return True
        except subprocess.CalledProcessError:
            pass
        time.sleep(0.1)
    return False


def compare(pg, station, table_path, what):
    """Every row of the table once in the database, field by field."""
    table = dbf.Table(table_path, codepage="cp852")
    table.open(dbf.READ_ONLY)
    try:
        expected = []
        for rec in table:
            values = []
            for name in FIELDS:
                v = rec[name]
                if isinstance(v, str):
                    v = v.rstrip()
                elif v is None and name not in ("litry", "r_data", "data"):
                    v = ""
                elif isinstance(v, datetime.date):
                    v = v.isoformat()
                elif v is not None:
                    v = "%.2f" % v
                values.append(v)
            expected.append([dbf.is_deleted(rec)] + values)
    finally:
        table.close()
    got = pg.psql("SELECT recno, deleted, %s FROM cdow WHERE station = %d ORDER BY recno"
                  % (", ".join(FIELDS), station))
    recnos = [int(r[0]) for r in got]
    check(recnos == list(range(1, len(expected) + 1)),
          "%s: %d rows, numbers 1..%d each once (got %d rows)"
          % (what, len(expected), len(expected), len(got)))
    bad = 0
    for exp, row in zip(expected, got):
        # Blank dates are NULL on both sides; texts without trailing blanks.
        actual = [row[1] == "t"] + [v if v is not None or name in ("litry", "r_data", "data")
                                    else "" for name, v in zip(FIELDS, row[2:])]
        if actual != exp:
            if bad < 3:
                print("  row %s differs:\n    table %s\n    db    %s" % (row[0], exp, actual))
            bad += 1
    check(bad == 0, "%s: every field equal to the table's (%d differ)" % (what, bad))


def start_exporter(station_dir, *args, log=None):
    return subprocess.Popen([EXPORT, "--dir", station_dir, *args],
                            stdout=subprocess.DEVNULL, stderr=log or subprocess.DEVNULL)


def free_between_looks(path):
    """Whether the table can be taken exclusively (a write lock on the byte
    every open locks) within two seconds: nobody holds it open for long."""
    with open(path, "rb+") as f:
        for _ in range(40):
            try:
                fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 4_000_000_000)
                fcntl.lockf(f, fcntl.LOCK_UN, 1, 4_000_000_000)
                return True
            except OSError:
                time.sleep(0.05)
    return False


def arrival(pg, work):
    station = os.path.join(work, "s7")
    fixture("create", station, "--data", "DANE")
    with open(os.path.join(station, "vat.ini"), "wb") as f:
        f.write(b"[System]\r\nExportDb=%s\r\nExportStation=7\r\n" % pg.conninfo.encode())
    fixture("append", station, "150")
    log = open(os.path.join(work, "export7.log"), "w")
    exporter = start_exporter(station, log=log)
    try:
        check(wait_exported(pg, 7, 150, 30), "rows there before the start arrive")
        # Rows recorded as the monitor records them: appended blank and
        # locked, filled in a moment later.
        fixture("append", station, "20", "--slow-fill", "30")
        check(wait_exported(pg, 7, 170, 30), "rows appended while it runs arrive")
        table = os.path.join(station, "dane", "cdow.dbf")
        before = open(table, "rb").read()
        time.sleep(0.5)
        check(free_between_looks(table), "following, it leaves the table free between looks")
        check(open(table, "rb").read() == before, "the table is never written")
    finally:
        exporter.terminate()
        exporter.wait(10)
    types = dict(pg.psql("SELECT column_name, data_type FROM information_schema.columns "
                         "WHERE table_name = 'cdow'"))
    check(types.get("litry") == "numeric" and types.get("r_data") == "date"
          and types.get("data") == "date" and types.get("waz") == "text",
          "fields typed: litry %s, r_data %s, waz %s"
          % (types.get("litry"), types.get("r_data"), types.get("waz")))
    compare(pg, 7, os.path.join(station, "dane", "cdow.dbf"), "station 7")
    check(pg.psql("SELECT odb FROM cdow WHERE station = 7 AND recno = 4")[0][0] == "ŁÓDŹ",
          "Polish letters arrive as UTF-8")


def kills(pg, work, seed):
    rng = random.Random(seed)
    station = os.path.join(work, "s8")
    fixture("create", station)
    total = 10000
    appender = subprocess.Popen([FIXTURE, "append", station, str(total), "--rate", "2000"])
    log = open(os.path.join(work, "export8.log"), "w")
    args = ["--db", pg.conninfo, "--station", "8", "--batch", "150"]
    exporter = start_exporter(station, *args, log=log)
    killed = 0
    restarted = False
    t0 = time.time()
    while appender.poll() is None or killed < 12:
        time.sleep(rng.uniform(0.05, 0.4))
        exporter.send_signal(signal.SIGKILL)
        exporter.wait()
        killed += 1
        if not restarted and time.time() - t0 > 2:
            # The database goes away hard in the middle of the run and comes
            # back a moment later; the exporter waits and goes on.
            exporter = start_exporter(station, *args, log=log)
            time.sleep(rng.uniform(0.05, 0.2))
            pg.stop("immediate")
            time.sleep(1.0)
            pg.start()
            restarted = True
            # This exporter met the absence; it is left to outlive it (its
            # pauses double from 0.25 s) before the kills go on.
            time.sleep(3.0)
            continue
        exporter = start_exporter(station, *args, log=log)
    appender.wait()
    check(appender.returncode == 0, "10,000 rows appended")
    check(wait_exported(pg, 8, total, 60), "exporter caught up after %d kills and a database "
          "restart" % killed)
    exporter.terminate()
    exporter.wait(10)
    log.close()
    text = open(os.path.join(work, "export8.log")).read()
    check("database reached again" in text, "the database's absence was met and outlived")
    compare(pg, 8, os.path.join(station, "cdow.dbf"), "station 8 (kills)")
    others = pg.psql("SELECT count(*) FROM cdow WHERE station = 7")[0][0]
    check(others == "170", "the other station's rows untouched: %s" % others)


def main():
    work = tempfile.mkdtemp(prefix="stacja-export-")
    pg = PrivatePostgres(work)
    pg.start()
    try:
        arrival(pg, work)
        kills(pg, work, int(os.environ.get("STACJA_TEST_SEED", "20")))
    finally:
        try:
            pg.stop("immediate")
        except subprocess.CalledProcessError:
            pass
        if failures:
            for name in ("export7.log", "export8.log"):
                p = os.path.join(work, name)
                if os.path.exists(p):
                    print("---- " + name)
                    print(open(p).read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
