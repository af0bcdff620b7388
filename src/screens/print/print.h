#ifndef STACJA_SCREENS_PRINT_PRINT_H_
#define STACJA_SCREENS_PRINT_PRINT_H_

#include <string>

namespace stacja {

struct Runtime;

// What the report viewer and the text editor hand a report to for paper.
//
// The printer readiness prompt, asked before every print: true when
// printing may go ahead. It asks the destination the report will really go
// to (the printer of vat.ini, or the port chosen with Tab when LPT.TXT is
// there) and, when that one is not ready, says why.
bool DRUKOWAC(Runtime& rt);

// Prints a report file: the whole of it, or a range given as text holding
// a number ("" for none): lines from..to on the graphical path, from..to-1
// on the raw path (each path has always counted so). False when nothing was
// sent.
bool FILETOPRINTER(Runtime& rt, const std::string& file,
                   const std::string& from = "", const std::string& to = "");

// Points the printer channel at the port chosen in the readiness prompt
// (when LPT.TXT is there and a port was chosen). Always true.
bool MOJSET_LPT(Runtime& rt);

// The left-margin prompt: as many blanks as the margin entered, "" for
// none.
std::string MARGINES(Runtime& rt);

// The marker file that offers the left-margin prompt when a print is
// started with F5.
inline constexpr const char* kMarginMarker = "MARGINES.TXT";

}  // namespace stacja

#endif  // STACJA_SCREENS_PRINT_PRINT_H_
