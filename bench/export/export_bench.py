#!/usr/bin/python3
"""Figures of stacja-export against a private PostgreSQL server.

1. Catch-up: a station whose transaction table holds ROWS rows (default
   1,000,000) is exported from nothing by `stacja-export --once`; rows per
   second, beside the ceiling: the same rows loaded by COPY from a CSV file
   (psql's \\copy over the same Unix socket) into a table of the same shape.
2. Lag: rows appended at a steady 10 per second while the exporter follows;
   for each row, the time from its release in the table to the commit that
   brought it into the database (commit timestamps of the server).

usage: export_bench.py STACJA_EXPORT STATION_FIXTURE [ROWS] [LAG_SECONDS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "export"))
from pg import PrivatePostgres  # noqa: E402

EXPORT, FIXTURE = sys.argv[1], sys.argv[2]
ROWS = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
LAG_SECONDS = int(sys.argv[4]) if len(sys.argv) > 4 else 60


def main():
    work = tempfile.mkdtemp(prefix="stacja-export-bench-")
    pg = PrivatePostgres(work)
    with open(os.path.join(pg.data, "postgresql.conf"), "a") as f:
        f.write("track_commit_timestamp = on\n")
    if pg.root:
        shutil.chown(os.path.join(pg.data, "postgresql.conf"), "postgres", "postgres")
    pg.start()
    try:
        station = os.path.join(work, "s1")
        subprocess.run([FIXTURE, "create", station], check=True)
        t0 = time.time()
        subprocess.run([FIXTURE, "append", station, str(ROWS)], check=True)
        print("table of %d rows written in %.1f s" % (ROWS, time.time() - t0))

        t0 = time.time()
        subprocess.run([EXPORT, "--dir", station, "--db", pg.conninfo, "--station", "1",
                        "--once"], check=True, stdout=subprocess.DEVNULL)
        export_s = time.time() - t0
        n = int(pg.psql("SELECT count(*) FROM cdow WHERE station = 1")[0][0])
        assert n == ROWS, n
        print("catch-up: %d rows in %.2f s = %.0f rows/s" % (ROWS, export_s, ROWS / export_s))

        csv = os.path.join(work, "rows.csv")
        pg.psql("CREATE TABLE cdow_ceiling (LIKE cdow INCLUDING ALL)")
        cols = ("station, recno, deleted, adres, dystrybuto, nr_weza, waz, mag, indeks, litry, "
                "r_data, r_czas, rd, nrd, data, czas, odb, operator, x_x")
        psql = [os.path.join(pg.bin, "psql"), pg.conninfo, "-X", "-q", "-v", "ON_ERROR_STOP=1"]
        subprocess.run(psql + ["-c", "\\copy (SELECT %s FROM cdow WHERE station = 1 ORDER BY "
                                     "recno) TO '%s' CSV" % (cols, csv)], check=True)
        t0 = time.time()
        subprocess.run(psql + ["-c", "\\copy cdow_ceiling (%s) FROM '%s' CSV" % (cols, csv)],
                       check=True)
        copy_s = time.time() - t0
        print("ceiling, COPY from CSV: %d rows in %.2f s = %.0f rows/s; exporter at %.0f %% of it"
              % (ROWS, copy_s, ROWS / copy_s, 100 * copy_s / export_s))

        # Lag under a steady 10 rows/s.
        log = os.path.join(work, "times.txt")
        exporter = subprocess.Popen([EXPORT, "--dir", station, "--db", pg.conninfo,
                                     "--station", "1"], stderr=subprocess.DEVNULL)
        time.sleep(1)
        count = 10 * LAG_SECONDS
        subprocess.run([FIXTURE, "append", station, str(count), "--rate", "10", "--log", log],
                       check=True)
        time.sleep(2)
        exporter.terminate()
        exporter.wait(10)
        released = {}
        for line in open(log):
            recno, us = line.split()
            released[int(recno)] = int(us) / 1e6
        rows = pg.psql("SELECT recno, extract(epoch FROM pg_xact_commit_timestamp(xmin)) "
                       "FROM cdow WHERE station = 1 AND recno > %d" % ROWS)
        lags = sorted((float(ts) - released[int(r)]) * 1000 for r, ts in rows)
        assert len(lags) == count, (len(lags), count)
        print("lag at 10 rows/s over %d rows: median %.1f ms, p99 %.1f ms, max %.1f ms"
              % (count, statistics.median(lags), lags[int(0.99 * len(lags)) - 1], lags[-1]))
    finally:
        pg.stop("immediate")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
