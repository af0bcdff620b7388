#ifndef STACJA_SCREENS_PDF_PDF_WRITER_H_
#define STACJA_SCREENS_PDF_PDF_WRITER_H_

#include <array>
#include <bitset>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/status.h"

namespace stacja {

// The PDF copy of a report, without any console: the line reader, the line
// encoder and the writer of the file's bytes. A report is code page 852
// text, lines ended by CR LF, holding HP PCL and ESC/P codes; the PDF shows
// it on A4 pages of 60 lines in a monospaced font.
//
// The written file is PDF 1.4 text made here byte by byte. Polish letters
// are drawn as a base letter plus an accent glyph laid over it (an overlay
// row of the line), so the file needs no embedded font. Every file passes
// a strict PDF check whatever the report holds: the second font's
// descriptor is written, string bytes that would end a string are escaped,
// any number of pages gets its own object numbers, and a line of any length
// is read whole and cut at the page's right edge.

// ---- Page geometry (PDF units of 1/72 inch).
inline constexpr int kPdfPageWidth = 595;
inline constexpr int kPdfPageHeight = 842;
inline constexpr int kPdfLeft = 22;
inline constexpr int kPdfTop = 820;
inline constexpr int kPdfLineStep = 13;
inline constexpr int kPdfLinesPerPage = 60;
// Glyph widths in thousandths of the type size: /F1 (16 points), /F2 (8).
inline constexpr int kPdfWidthF1 = 775;
inline constexpr int kPdfWidthF2 = 467;
// Number of characters of a line at this size (16 or 8) that fit between
// the left margin and the page's right edge; the rest of a line is cut.
int PdfLineCapacity(int size);

// ---- Accent overlays: a row of positions per accent.
inline constexpr int kOverlayWidth = 400;
enum PdfOverlay {
  kCapitalAcute,  // Ć Ń Ó Ś Ź
  kSmallAcute,    // ć ń ó ś ź
  kOgonek,        // Ą ą Ę ę
  kCapitalDot,    // Ż
  kSmallDot,      // ż
  kOverlayCount
};
// Position n (1-based) of a row is bit n - 1.
using OverlayRow = std::bitset<kOverlayWidth>;

// One report line as the PDF draws it.
struct EncodedLine {
  // The string drawn (StandardEncoding bytes; may hold one CR where the
  // printer overprinted the line).
  std::string text;
  // The line's own text in code page 852 with the printer codes taken out
  // and the letters left as they are: what a searchable copy shows.
  std::string plain;
  // Type size the line is drawn at (16 with /F1, 8 with /F2) and the size
  // its printer codes leave for the next line.
  int size = 8;
  int size_after = 8;
  std::array<OverlayRow, kOverlayCount> overlays;

  const char* Font() const { return size == 16 ? "/F1" : "/F2"; }
};

// Encodes one report line (KODUJ): takes the printer's set-up and size codes
// out, turns Polish letters into a base letter and an overlay mark, "(" and
// ")" into braces. size_before is the size the previous line ended with (8
// at the start of a report).
EncodedLine KODUJ(std::string_view line, int size_before);

// What happens to a raw line before it is encoded: a printer bitmap line
// (ESC "I;") becomes empty, and the first " (100 " becomes " (100)".
std::string PrepareLine(std::string_view line);

// Reads a report's lines (FREADLINE of the PDF writer). A line ends at the
// first CR LF; where no CR LF is left in the report, at a CR or an LF; the
// end of the report ends the last line. Lines are read whole, however long.
class PdfLineReader {
 public:
  explicit PdfLineReader(std::string_view report) : rest_(report) {}
  bool AtEnd() const { return rest_.empty(); }
  // The next line without its line end; "" once the report is at its end.
  std::string FREADLINE();

 private:
  std::string_view rest_;
};

// The report laid out: pages of kPdfLinesPerPage encoded lines each (the
// last page filled with empty lines). An empty report gives one page of
// empty lines, since a PDF without pages is one no reader opens.
using PdfPage = std::vector<EncodedLine>;
std::vector<PdfPage> LayOutReport(std::string_view report);

// The bytes of the PDF file for the laid-out report, dated `when`.
//
// Object numbers: 1 information, 2 catalog, 3 page tree, 5 a stray number,
// 7 and 9 the fonts, 8 and 11 their descriptors, 301 viewer preferences;
// page p (1-100) is object 100 + p with its content 200 + p. Pages past the
// hundredth take the numbers after 301 in pairs (page 302, its content 303,
// the next page 304 ...), so a report of any length gives a valid file and
// the first hundred pages keep their numbers.
// The bytes are handed to emit in pieces; the first failing emit ends it.
Status WriteClassicPdf(const std::vector<PdfPage>& pages, const LocalTime& when,
                       const std::function<Status(std::string_view)>& emit);
// The same, whole.
std::string ClassicPdf(const std::vector<PdfPage>& pages, const LocalTime& when);

// A literal PDF string's bytes for text: backslash, CR, LF and parentheses
// escaped, every other byte as it is.
std::string PdfStringBytes(std::string_view text);

// ---- Names.
// The name a PDF gets when the operator types none: the report file's name
// without its first four and last four characters ("odczyt2.prn" gives
// "yt2"); a report name too short for that gives its name without the
// extension.
std::string PdfNameFromReport(std::string_view report_file);
// True for a plain file name the PDF may take: letters A-Z, digits, "_",
// "-" and "." (not first), nothing that names another folder.
bool IsPlainPdfName(std::string_view name);
// The name as the system writes it: "PDF\" + name + ".PDF". A typed ".PDF"
// ending (any case) is not doubled.
std::string PdfFileName(std::string_view name);

// Writes path through a temporary file in the same folder: fill writes the
// bytes into it, then it is synced and renamed into place. A failed write
// leaves the old file (or no file) and no temporary one.
Status WriteFileReplacing(const std::string& path,
                          const std::function<Status(int fd)>& fill);
// Writes all of bytes to fd.
Status WriteAll(int fd, std::string_view bytes);

}  // namespace stacja

#endif  // STACJA_SCREENS_PDF_PDF_WRITER_H_
