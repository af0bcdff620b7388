#ifndef STACJA_SCREENS_PDF_PDF_H_
#define STACJA_SCREENS_PDF_PDF_H_

#include <string>

namespace stacja {

struct Runtime;

// A PDF copy of a report file: asks for the PDF's name and writes it into
// the folder PDF of the working directory. Returns the PDF file's name, ""
// when none was written.
//
// The name is a plain file name (letters, digits, "_", "-", "."); another
// one is refused with a message and asked again. An empty entry (Esc too)
// takes the name from the report file's ("odczyt2.prn" gives PDF\yt2.PDF).
std::string PDF_TREVAX(Runtime& rt, const std::string& report_file);

// Writes the PDF copy of report_file as PDF\<name>.PDF (name a plain file
// name) and returns that name, "" when nothing was written (the reason is
// shown). The style is the classic one unless vat.ini's PdfStyle says
// "Modern" (see pdf_cairo.h). The file appears whole or not at all; an
// older file of the name stays until the new one is complete.
std::string TWORZ_PDF(Runtime& rt, const std::string& name, const std::string& report_file);

}  // namespace stacja

#endif  // STACJA_SCREENS_PDF_PDF_H_
