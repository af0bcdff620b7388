#!/usr/bin/python3
"""Independent reader of NTX index files for the tests (standard library only,
sharing nothing with the program's own code).

  ntx_walk.py FILE.ntx           every entry in tree order: "<key hex> <recno>"
  ntx_walk.py FILE.ntx pages     how the file's pages are used:
                                 "pages P tree T free F unused U"

Page accounting follows the tree from the root and the chain of free pages
from the header's next-free field (a free page has no entries; the child
pointer of the item its offset table names first links to the next one).
It fails (exit 1, a line on stderr) when a page is reached twice, a free page
has entries or lies in the tree, or a link points outside the file.
"""
import struct
import sys

PAGE = 1024


def fail(why):
    sys.stderr.write('ntx_walk.py: %s\n' % why)
    sys.exit(1)


def main():
    if len(sys.argv) not in (2, 3):
        fail('usage: ntx_walk.py FILE.ntx [pages]')
    data = open(sys.argv[1], 'rb').read()
    if len(data) < PAGE or len(data) % PAGE:
        fail('size %d is not whole pages' % len(data))
    (sig, _version, root, free, item, key_size, _dec, max_items,
     _half) = struct.unpack_from('<HHIIHHHHH', data, 0)
    if sig not in (6, 7) or item != key_size + 8:
        fail('not an NTX header')
    pages = len(data) // PAGE

    def check_link(offset, what):
        if offset % PAGE or not PAGE <= offset < len(data):
            fail('%s %d outside the file' % (what, offset))

    def page(offset):
        count = struct.unpack_from('<H', data, offset)[0]
        if count > max_items:
            fail('page %d: count %d' % (offset, count))
        slots = struct.unpack_from('<%dH' % (max_items + 1), data, offset + 2)
        return count, slots

    seen = set()
    entries = []

    def walk(offset, depth):
        check_link(offset, 'page')
        if offset in seen or depth > 64:
            fail('page %d reached twice' % offset)
        seen.add(offset)
        count, slots = page(offset)
        for i in range(count + 1):
            child, recno = struct.unpack_from('<II', data, offset + slots[i])
            if child:
                walk(child, depth + 1)
            if i < count:
                at = offset + slots[i] + 8
                entries.append((data[at:at + key_size], recno))

    walk(root, 0)
    tree = len(seen)
    free_pages = 0
    while free:
        check_link(free, 'free page')
        if free in seen:
            fail('free page %d is in the tree or reached twice' % free)
        seen.add(free)
        count, slots = page(free)
        if count:
            fail('free page %d holds %d entries' % (free, count))
        free = struct.unpack_from('<I', data, free + slots[0])[0]
        free_pages += 1

    if len(sys.argv) == 3:
        if sys.argv[2] != 'pages':
            fail('unknown mode ' + sys.argv[2])
        print('pages %d tree %d free %d unused %d' %
              (pages - 1, tree, free_pages, pages - 1 - len(seen)))
    else:
        for key, recno in entries:
            print(key.hex(), recno)


main()
