#ifndef STACJA_SCREENS_PRINT_PRINT_H_
#define STACJA_SCREENS_PRINT_PRINT_H_

#include <string>

namespace stacja {

struct Runtime;

// What the report viewer and the text editor hand a report to for paper.
//
// The printer readiness prompt, asked before every print: true when
// printing may go ahead.
bool DRUKOWAC(Runtime& rt);

// Prints a report file: the whole of it, or lines from..to (1-based, as
// text holding a number; "" for none). False when nothing was sent.
bool FILETOPRINTER(Runtime& rt, const std::string& file, const std::string& from = "",
                   const std::string& to = "");

}  // namespace stacja

#endif  // STACJA_SCREENS_PRINT_PRINT_H_
