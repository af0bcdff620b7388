#ifndef STACJA_SCREENS_PDF_PDF_H_
#define STACJA_SCREENS_PDF_PDF_H_

#include <string>

namespace stacja {

struct Runtime;

// A PDF copy of a report file: asks for the PDF's name and writes it into
// the folder PDF of the working directory. Returns the PDF file's name, ""
// when none was written.
std::string PDF_TREVAX(Runtime& rt, const std::string& report_file);

}  // namespace stacja

#endif  // STACJA_SCREENS_PDF_PDF_H_
