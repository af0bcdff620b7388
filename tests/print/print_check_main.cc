// stacja-print-check: prints a report through the program's own printing
// code, over the real printers (CUPS, devices, files), in the current
// directory as the station's working directory (its vat.ini and marker
// files count). The screen is a headless one; what it shows is printed.
//
//   stacja-print-check ready            the readiness prompt (Space answers it)
//   stacja-print-check print FILE [FROM TO]
//   stacja-print-check f5 FILE          the prompt, answered with Enter, then
//                                       the print (what the viewer's F5 does)
//
// Exit code 0 when the prompt let printing go ahead / the report was sent.

#include <cstdio>
#include <cstring>
#include <string>

#include "console/headless_console.h"
#include "monitor/runtime.h"
#include "platform/keys.h"
#include "platform/posix/cups_printers.h"
#include "screens/print/print.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: stacja-print-check ready | f5 FILE | print FILE [FROM TO]\n");
    return 2;
  }
  stacja::HeadlessConsole h;
  stacja::CupsPrinters printers;
  stacja::Runtime rt(h.console, h.clock);
  rt.printers = &printers;
  bool ok = false;
  if (std::strcmp(argv[1], "ready") == 0) {
    // Space answers the prompt; a second key answers "not ready".
    h.console.Keyboard({stacja::key::kSpace, stacja::key::kEsc});
    ok = stacja::DRUKOWAC(rt);
  } else if (std::strcmp(argv[1], "f5") == 0 && argc >= 3) {
    h.console.Keyboard({stacja::key::kEnter, stacja::key::kEsc});
    ok = stacja::DRUKOWAC(rt) && stacja::FILETOPRINTER(rt, argv[2]);
  } else if (std::strcmp(argv[1], "print") == 0 && argc >= 3) {
    // Any key answers an alert.
    h.console.Keyboard({stacja::key::kEnter, stacja::key::kEnter});
    ok = stacja::FILETOPRINTER(rt, argv[2], argc > 3 ? argv[3] : "",
                               argc > 4 ? argv[4] : "");
  } else {
    std::fprintf(stderr,
                 "usage: stacja-print-check ready | f5 FILE | print FILE [FROM TO]\n");
    return 2;
  }
  for (int row = 15; row <= 20; ++row) std::printf("%s\n", h.Row(row).c_str());
  return ok ? 0 : 1;
}
