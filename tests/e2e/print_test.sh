#!/usr/bin/env bash
# Printing on a real (private) CUPS: the graphical path's PDF job holds the
# report's lines with the Polish letters, a bitmap and a page per form feed;
# the raw path delivers the exact bytes to a queue and to a file; a stopped
# queue makes the readiness prompt say that the printer is not ready.
# The program's printing code runs in stacja-print-check (built beside
# stacja) in a station directory of its own.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../print/cups_lab.sh"

CHECK=$(dirname "$STACJA")/stacja-print-check
[[ -x "$CHECK" ]] || fail "no $CHECK"
for tool in cupsd lpadmin pdftotext pdfinfo pdftoppm; do
  command -v $tool >/dev/null || fail "$tool is not installed (script/setup-deps)"
done

trap 'cups_lab_stop; cleanup' EXIT
cups_lab_start "$E2E_DIR" || fail "no private cupsd"
lpadmin -p Biuro -E -v "capture:$E2E_DIR/biuro.job" || fail "lpadmin Biuro"
lpadmin -p Surowa -E -v "capture:$E2E_DIR/surowa.job" || fail "lpadmin Surowa"
lpadmin -d Biuro

station=$E2E_DIR/station
mkdir -p "$station"
cd "$station"
vat() { printf '[System]\r\n'; for l in "$@"; do printf '%s\r\n' "$l"; done; }

# A 2x2 black BMP.
/usr/bin/python3 - <<'P'
import struct
rows = b"\0\0\0\0\0\0\0\0" * 2
hdr = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
open("logo.bmp", "wb").write(b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) + hdr + rows)
P

# The report as the report writers make it: an empty first line, the PCL
# set-up line, CP852 text, an overstrike, a bitmap, a form feed, a last
# form feed.
setup=$'\e&l0O\e(10U\e(s0P\e(s20H\e(s10V\e(s0S\e(s0B\e(s4101T\e(s2Q'
{
  printf '\r\n%s\r\n' "$setup"
  printf 'STACJA Za\xbe\xa2\x88\x86 g\xa9\x98l\xa5 ja\xab\xe4\r\n'
  printf 'Z\b.ERA\r\n'
  printf '\eI;logo.bmp;600;1200;600;600\r\n'
  printf 'Strona pierwsza\r\n\x0c\r\nStrona druga\r\n\x0c\r\n'
} >raport.prn

echo "graphical path to the default printer, after the prompt"
vat 'PrinterName=DEFAULT' 'PrinterType=WIN32' >vat.ini
"$CHECK" f5 raport.prn >out.txt || { cat out.txt; fail "graphical print refused"; }
wait_for_file "$E2E_DIR/biuro.job" || fail "no job reached the queue"
text=$(pdftotext -layout "$E2E_DIR/biuro.job" -)
grep -q 'STACJA Zażółć gęślą jaźń' <<<"$text" || fail "Polish letters missing: $text"
grep -q 'ŻERA' <<<"$text" || fail "overstrike missing: $text"
grep -q 'Strona druga' <<<"$text" || fail "second page missing: $text"
grep -q $'\e' <<<"$text" && fail "escape sequences printed"
pdffonts "$E2E_DIR/biuro.job" | grep -q LiberationMono || fail "not in Liberation Mono"
pages=$(pdfinfo "$E2E_DIR/biuro.job" | awk '/^Pages:/ {print $2}')
[[ "$pages" == 2 ]] || fail "expected 2 pages, got $pages"
pdfinfo "$E2E_DIR/biuro.job" | grep -q 'Page size: *595.2.* x 841.8' || fail "not A4"
# The bitmap: a black square 1 inch from the left, 2 inches down, 1 inch
# wide. At 10 pixels an inch: its middle is at 15,25; above it, white.
pdftoppm -r 10 -f 1 -l 1 -gray "$E2E_DIR/biuro.job" page
/usr/bin/python3 - page-1.pgm <<'P' || fail "bitmap not drawn"
import sys
data = open(sys.argv[1], "rb").read().split(b"\n", 3)
w, h = map(int, data[1].split()); px = data[3]
at = lambda x, y: px[y * w + x]
assert at(15, 25) < 64 and at(15, 15) > 192, (at(15, 25), at(15, 15))
P

echo "range 3..4 on the graphical path to a named printer"
rm -f "$E2E_DIR/biuro.job"
vat 'PrinterName=Biuro' 'PrinterType=WIN32' >vat.ini
"$CHECK" print raport.prn 3 4 >out.txt || fail "range print refused"
wait_for_file "$E2E_DIR/biuro.job" || fail "no range job"
text=$(pdftotext -layout "$E2E_DIR/biuro.job" -)
grep -q 'ŻERA' <<<"$text" && grep -q 'STACJA' <<<"$text" || fail "range lost lines: $text"
grep -q 'Strona' <<<"$text" && fail "range printed too much: $text"

echo "raw path: LPT1 is a queue, LPT2 a file"
vat 'Lpt1Device=Surowa' "Lpt2Device=$station/lpt2.out" >vat.ini
"$CHECK" print raport.prn >out.txt || { cat out.txt; fail "raw print refused"; }
wait_for_file "$E2E_DIR/surowa.job" || fail "no raw job"
{ printf '\r\n'; cat raport.prn; } >expected.bin
cmp expected.bin "$E2E_DIR/surowa.job" || fail "raw job differs"
[[ ! -e lpt1 ]] || fail "a file lpt1 was written"
rm -f "$E2E_DIR/surowa.job"
"$CHECK" print raport.prn 3 5 >out.txt || fail "raw range print refused"
wait_for_file "$E2E_DIR/surowa.job" || fail "no raw range job"
printf '\r\nSTACJA Za\xbe\xa2\x88\x86 g\xa9\x98l\xa5 ja\xab\xe4\r\nZ\b.ERA\r\n' >expected-range.bin
cmp expected-range.bin "$E2E_DIR/surowa.job" || fail "raw range: lines 3 and 4 expected"
vat 'PrinterName=LPT2' "Lpt2Device=$station/lpt2.out" >vat.ini
"$CHECK" print raport.prn >out.txt || fail "raw print to a file refused"
cmp expected.bin lpt2.out || fail "raw file differs"

echo "raw path without a port mapping says so"
vat 'PrinterName=LPT1' >vat.ini
"$CHECK" print raport.prn >out.txt && fail "an unmapped port printed"
[[ ! -e lpt1 && ! -e LPT1 ]] || fail "a file lpt1 was written"

echo "a missing printer is not a success"
vat 'PrinterName=Nieznana' 'PrinterType=WIN32' >vat.ini
"$CHECK" print raport.prn >out.txt && fail "printing to a missing printer succeeded"

echo "readiness: ready, then a stopped queue"
vat 'PrinterName=DEFAULT' 'PrinterType=WIN32' >vat.ini
"$CHECK" ready >out.txt || { cat out.txt; fail "ready printer refused"; }
cupsdisable Biuro
"$CHECK" ready >out.txt && fail "a stopped queue passed"
grep -q 'DRUKARKA NIE JEST GOTOWA' out.txt || { cat out.txt; fail "no not-ready message"; }
grep -q 'Biuro wstrzymana' out.txt || { cat out.txt; fail "no reason shown"; }
cupsenable Biuro
vat 'PrinterName=LPT1' 'Lpt1Device=Surowa' >vat.ini
cupsreject Surowa
"$CHECK" ready >out.txt && fail "a queue that rejects jobs passed"
grep -q 'nie przyjmuje' out.txt || { cat out.txt; fail "no reason shown for the raw queue"; }

echo "PASS"
