#!/usr/bin/python3
"""Independent readers and writers of dBASE III tables, for the tests.

Usage:
  dbf_oracle.py rows PATH...          each table as python-dbf and dbfread see it
  dbf_oracle.py create PATH FIELDS ROWS [DELETED]
                                      a new table written by python-dbf
  dbf_oracle.py append PATH ROW       one row appended by python-dbf

rows prints, for each PATH and each reader, lines "PATH<TAB>READER<TAB>...":
"#count N" (the records the reader counts, deleted ones included), then one
line per row that is not deleted, its fields joined by "|", or a single
"#error MESSAGE" when the reader refuses the table. Fields are written the
same way for both readers: character without trailing blanks, numbers with
the field's decimals, dates as YYYYMMDD, logicals as T, F or ?; an empty
number or date is an empty string.

FIELDS is python-dbf's field list ("NAZWA C(12); ILOSC N(10,2); ..."); ROWS a
JSON list of rows, ROW one row: a list of values in field order (strings for
character fields, numbers, "YYYYMMDD" or null for dates, true/false/null).
DELETED is a JSON list of 0-based rows to mark deleted.
"""

import datetime
import json
import struct
import sys

import dbf
import dbfread


def layout(path):
    """(name, type, decimals) of every field, from the file's own header."""
    with open(path, 'rb') as f:
        head = f.read(32)
        header_length = struct.unpack('<H', head[8:10])[0]
        rest = f.read(header_length - 32)
    fields = []
    for at in range(0, len(rest) - 31, 32):
        d = rest[at:at + 32]
        if d[0] == 0x0D:
            break
        fields.append((d[:11].split(b'\0')[0].decode('ascii'), chr(d[11]), d[17]))
    return fields


def show(value, kind, decimals):
    if kind == 'C':
        return (value or '').rstrip(' ')
    if kind == 'N':
        return '' if value is None else '%.*f' % (decimals, value)
    if kind == 'D':
        return '' if value is None else value.strftime('%Y%m%d')
    if kind == 'L':
        return '?' if value is None else ('T' if value else 'F')
    return str(value)


def rows_python_dbf(path, fields):
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        lines = ['#count %d' % len(table)]
        for record in table:
            if dbf.is_deleted(record):
                continue
            lines.append('|'.join(show(record[i], kind, dec)
                                  for i, (_, kind, dec) in enumerate(fields)))
        return lines
    finally:
        table.close()


def rows_dbfread(path, fields):
    table = dbfread.DBF(path, char_decode_errors='strict')
    lines = ['#count %d' % table.header.numrecords]
    for record in table:
        lines.append('|'.join(show(record[name], kind, dec) for name, kind, dec in fields))
    return lines


def rows(paths):
    for path in paths:
        fields = layout(path)
        for name, reader in (('python-dbf', rows_python_dbf), ('dbfread', rows_dbfread)):
            try:
                lines = reader(path, fields)
            except Exception as e:  # a refusal is an answer too
                lines = ['#error ' + repr(e).replace('\n', ' ')]
            for line in lines:
                print('%s\t%s\t%s' % (path, name, line))


def value(v, kind):
    if kind == 'D' and v is not None:
        return datetime.date(int(v[:4]), int(v[4:6]), int(v[6:8]))
    return v


def append_rows(table, new_rows):
    kinds = [table.field_info(name).field_type for name in table.field_names]
    kinds = [chr(k) if isinstance(k, int) else str(k)[0] for k in kinds]
    for row in new_rows:
        table.append(tuple(value(v, k) for v, k in zip(row, kinds)))


def create(path, field_list, new_rows, deleted):
    table = dbf.Table(path, field_list, dbf_type='db3')
    table.open(dbf.READ_WRITE)
    append_rows(table, new_rows)
    for i in deleted:
        dbf.delete(table[i])
    table.close()


def append(path, row):
    table = dbf.Table(path)
    table.open(dbf.READ_WRITE)
    append_rows(table, [row])
    table.close()


def main(argv):
    if argv[1] == 'rows':
        rows(argv[2:])
    elif argv[1] == 'create':
        create(argv[2], argv[3], json.loads(argv[4]),
               json.loads(argv[5]) if len(argv) > 5 else [])
    elif argv[1] == 'append':
        append(argv[2], json.loads(argv[3]))
    else:
        sys.exit('unknown command ' + argv[1])


if __name__ == '__main__':
    main(sys.argv)
