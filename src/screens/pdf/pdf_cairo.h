#ifndef STACJA_SCREENS_PDF_PDF_CAIRO_H_
#define STACJA_SCREENS_PDF_PDF_CAIRO_H_

#include <vector>

#include "platform/clock.h"
#include "platform/status.h"
#include "screens/pdf/pdf_writer.h"

namespace stacja {

// The searchable style of the PDF copy: the same pages, lines, positions
// and type sizes as the classic file, drawn by cairo in Liberation Mono
// (metric twin of Courier New) embedded in the file and narrowed to the
// classic glyph widths. Letters are real characters, so text copied or
// searched in the PDF is the report's own text.

// True when the Liberation Mono face is installed (fontconfig finds it by
// name, not a stand-in).
bool SearchablePdfAvailable();

// Writes the laid-out report to fd. NotFound when the face is missing.
Status WriteSearchablePdf(int fd, const std::vector<PdfPage>& pages, const LocalTime& when);

}  // namespace stacja

#endif  // STACJA_SCREENS_PDF_PDF_CAIRO_H_
