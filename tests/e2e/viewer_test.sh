#!/usr/bin/env bash
# The report viewer and the text editor on the real terminal: main menu 3
# with the tank report marker shows the tank table report; a report written through the report text channel
# is paged, shows its printer escapes as glyphs, is copied with Alt-T and
# edited with Alt-W; F5 prints it on a private CUPS queue and Alt-P, with
# the PDF export on, writes its PDF copy under a typed name.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../print/cups_lab.sh"

REPORT_VIEW="$(dirname "$STACJA")/stacja-report-view"
[[ -x "$REPORT_VIEW" ]] || fail "stacja-report-view is not built beside $STACJA"

# Main menu 3 with ZBIORNIK.TXT: the tank table report, written while the
# probes are asked (nothing answers on this station's line: the probes
# time out and the grid has no rows), is paged; Esc goes back to the menu.
mkdir -p "$E2E_DIR/zb"
touch "$E2E_DIR/zb/ZBIORNIK.TXT"
start_stacja zb 80 25
wait_for "MONITORING"
tm send-keys -t e2e 3
wait_for "odczyt_z.prn" 40
wait_for "ODCZYT ZBIORNIKOW"
screen | grep -q "PROSZE CZEKAC" && fail "the waiting message stayed"
[[ -s "$STATION/odczyt_z.prn" ]] || fail "no report file"
tm send-keys -t e2e Escape
wait_for "3. Pomiar zbiornikow"
tm send-keys -t e2e Escape
code=$(wait_exit 10)
[[ "$code" == 0 ]] || fail "exit code $code after Esc"
stop_session

# A report of 100 lines, a line of printer escapes and a form feed, a line
# of 1000 characters and a last line.
dir="$E2E_DIR/report"
mkdir -p "$dir"
/usr/bin/python3 - "$dir/source.txt" <<'PY'
import sys
lines = [""] + [f"Wiersz {i}" for i in range(2, 101)]
lines += ["\x1b&l0O\x1b(s4101T druk\x0c", "L" * 1000, "Koniec"]
open(sys.argv[1], "wb").write("\r\n".join(lines).encode() + b"\r\n")
PY
tm new-session -d -s e2e -x 80 -y 25 \
  "cd '$dir' && '$REPORT_VIEW' odczyt2.prn source.txt 2>stderr; echo \$? > exit; exec sleep 600"
STATION="$dir"
wait_for "Esc-Wyjscie"
shot=$(screen)
row() { sed -n "$(($1 + 1))p" <<<"$shot"; }
[[ "$(row 24)" == "odczyt2.prn            Keys: ↑↓←→ PgUp PgDn     F5-Druk (Alt_F5)     Esc-Wyjscie" ]] ||
  fail "status line: '$(row 24)'"
[[ "$(row 1)" == "Wiersz 2"* ]] || fail "row 1 is '$(row 1)'"
cmp -s "$dir/odczyt2.prn" "$dir/source.txt" || fail "the report file is not what the procedure wrote"

tm send-keys -t e2e NPage
sleep 0.3
shot=$(screen)
[[ "$(row 0)" == "Wiersz 25"* ]] || fail "PgDn: row 0 is '$(row 0)'"

tm send-keys -t e2e C-NPage
sleep 0.3
shot=$(screen)
[[ "$(row 23)" == "Koniec"* ]] || fail "Ctrl-PgDn: row 23 is '$(row 23)'"
[[ "$(row 22)" == "$(printf 'L%.0s' $(seq 80))" ]] || fail "the long line's last piece: '$(row 22)'"
[[ "$(row 20)" == "←&l0O←(s4101T druk♀"* ]] || fail "printer escapes not shown as glyphs: '$(row 20)'"

tm send-keys -t e2e Up
sleep 0.3
shot=$(screen)
[[ "$(row 23)" == "$(printf 'L%.0s' $(seq 80))" ]] || fail "Up: row 23 is '$(row 23)'"

# Alt-T: a copy under a typed name, in the folder TXT.
tm send-keys -t e2e M-t
wait_for "Skopiowac do pliku TXT:"
tm send-keys -t e2e -l raport
tm send-keys -t e2e Enter
wait_for 'Skopiowano do TXT\RAPORT.TXT'
/usr/bin/python3 - "$dir/source.txt" "$dir/txt/raport.txt" <<'PY' || fail "the copy is not the report"
import sys
src = open(sys.argv[1], "rb").read()
want = src.replace(b"L" * 1000, b"L" * 750 + b"\r\n" + b"L" * 250)
got = open(sys.argv[2], "rb").read()
sys.exit(0 if got == want else 1)
PY
tm send-keys -t e2e Space
sleep 0.3

# Alt-W: a copy in TXT opened in the editor; Esc writes it with the edit.
tm send-keys -t e2e M-w
wait_for "F5 - Druk"
tm send-keys -t e2e -l "Poprawka "
sleep 0.3
screen | grep -q "Poprawka" || fail "typed text not shown in the editor"
tm send-keys -t e2e Escape
wait_for "Esc-Wyjscie"
/usr/bin/python3 - "$dir/txt/yt2.txt" <<'PY' || fail "the edited copy: $(head -c 60 "$dir/txt/yt2.txt" | od -c | head -3)"
import sys
got = open(sys.argv[1], "rb").read()
ok = got.startswith(b"Poprawka \r\nWiersz 2\r\n") and got.endswith(b"Koniec\r\n\r\n")
sys.exit(0 if ok else 1)
PY
[[ -e "$dir/txt/yt2.txt.tmp" ]] && fail "the editor left its temporary file"

tm send-keys -t e2e Escape
for ((i = 0; i < 50; i++)); do [[ -s "$dir/exit" ]] && break; sleep 0.1; done
[[ "$(cat "$dir/exit" 2>/dev/null)" == 0 ]] || fail "the viewer did not end with Esc"
stop_session

# F5 to a private CUPS queue, then Alt-P with PDF.TXT: the report's PDF.
for tool in cupsd lpadmin pdftotext qpdf; do
  command -v $tool >/dev/null || fail "$tool is not installed (script/setup-deps)"
done
trap 'cups_lab_stop; cleanup' EXIT
cups_lab_start "$E2E_DIR" || fail "no private cupsd"
lpadmin -p Biuro -E -v "capture:$E2E_DIR/biuro.job" || fail "lpadmin Biuro"
dir="$E2E_DIR/druk"
mkdir -p "$dir"
{
  printf '\r\nRaport dzienny\r\n'
  printf 'STACJA Za\xbe\xa2\x88\x86 g\xa9\x98l\xa5 ja\xab\xe4\r\n'  # CP852
  printf 'Suma 123,45\r\n'
} >"$dir/source.txt"
printf '[System]\r\nPrinterName=Biuro\r\nPrinterType=WIN32\r\n' >"$dir/vat.ini"
touch "$dir/PDF.TXT"
tm new-session -d -s e2e -x 80 -y 25 \
  "cd '$dir' && CUPS_SERVER='$CUPS_SERVER' '$REPORT_VIEW' odczyt2.prn source.txt 2>stderr; echo \$? > exit; exec sleep 600"
STATION="$dir"
wait_for "Esc-Wyjscie"
screen | grep -q "STACJA Zażółć gęślą jaźń" || fail "Polish letters not shown"
tm send-keys -t e2e F5
wait_for "PRZYGOTUJ  DRUKARKE"
tm send-keys -t e2e Space
wait_for_file "$E2E_DIR/biuro.job" || fail "no job reached the queue"
text=$(pdftotext -layout "$E2E_DIR/biuro.job" -)
for line in "Raport dzienny" "STACJA Zażółć gęślą jaźń" "Suma 123,45"; do
  grep -qF "$line" <<<"$text" || fail "the printed job lacks '$line': $text"
done
wait_for "Esc-Wyjscie"

tm send-keys -t e2e M-p
wait_for "nazwa pliku PDF:"
tm send-keys -t e2e -l dzienny
tm send-keys -t e2e Enter
code=$(wait_exit 20)
[[ "$code" == 0 ]] || fail "exit code $code after Alt-P"
pdf="$dir/pdf/dzienny.pdf"
[[ -s "$pdf" ]] || fail "no PDF written: $(ls -R "$dir")"
qpdf --check "$pdf" >/dev/null || fail "qpdf finds the PDF broken: $(qpdf --check "$pdf" 2>&1 | tail -3)"
text=$(pdftotext -layout "$pdf" -)
for line in "Raport dzienny" "Suma 123,45"; do
  grep -qF "$line" <<<"$text" || fail "the PDF lacks '$line': $text"
done
[[ ! -e "$dir/pdf01.txt" ]] || fail "the PDF request was left behind"
stop_session

echo "viewer end-to-end: ok"
