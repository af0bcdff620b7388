#!/usr/bin/python3
"""The peer figures for the table benchmarks: python-dbf (Debian's
python3-dbf) appending rows to, and scanning, a table of the same layout as
bench/table_bench.cc uses (the station's transaction table).

Usage: peer_python_dbf.py DIR [ROWS] [REPETITIONS]

Each repetition creates DIR/peer.dbf, appends ROWS rows (default 20000) one
at a time, each a whole row, then reads a field of every row in order. It
prints one JSON object: the median rows per second of each, with every
repetition's figure. python-dbf takes no locks and keeps no index.
"""

import datetime
import json
import os
import statistics
import sys
import time

import dbf

FIELDS = ('ADRES C(1); DYSTRYBUTO C(1); NR_WEZA C(1); WAZ C(8); MAG C(1); '
          'INDEKS C(8); LITRY N(8,2); R_DATA D; R_CZAS C(8); RD C(3); '
          'NRD C(8); DATA D; CZAS C(8); ODB C(8); OPERATOR C(1); X_X C(1)')
DATE = datetime.date(2024, 1, 15)


def row(i):
    """Row i as bench/table_bench.cc fills it."""
    return ('1', '2', str(i % 4 + 1), 'W%02d' % (i % 8 + 1), '1', 'PB95',
            1.0 + (i % 9000) / 100.0, DATE, '12:34:56', 'PAR',
            '%08d' % ((i * 48271) % 100000000), DATE, '12:35:01', 'KLIENT',
            '3', ' ')


def once(path, rows):
    if os.path.exists(path):
        os.remove(path)
    table = dbf.Table(path, FIELDS, dbf_type='db3')
    table.open(dbf.READ_WRITE)
    try:
        start = time.perf_counter()
        for i in range(rows):
            table.append(row(i))
        appended = time.perf_counter() - start
    finally:
        table.close()

    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        start = time.perf_counter()
        litres = 0.0
        seen = 0
        for record in table:
            litres += record.litry
            seen += 1
        scanned = time.perf_counter() - start
    finally:
        table.close()
    if seen != rows:
        sys.exit('python-dbf scanned %d rows of %d' % (seen, rows))
    return rows / appended, rows / scanned


def main(argv):
    directory = argv[1]
    rows = int(argv[2]) if len(argv) > 2 else 20000
    repetitions = int(argv[3]) if len(argv) > 3 else 5
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, 'peer.dbf')
    appends, scans = [], []
    for _ in range(repetitions):
        a, s = once(path, rows)
        appends.append(a)
        scans.append(s)
    os.remove(path)
    print(json.dumps({
        'peer': 'python-dbf %s' % '.'.join(map(str, dbf.version)),
        'rows': rows,
        'repetitions': repetitions,
        'append_rows_per_s': statistics.median(appends),
        'scan_rows_per_s': statistics.median(scans),
        'append_each': appends,
        'scan_each': scans,
    }))


if __name__ == '__main__':
    main(sys.argv)
