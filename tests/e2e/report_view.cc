// report-view: the report viewer on the real terminal, for the end-to-end
// test. It registers one report procedure, "Probny", which writes the bytes
// of a source file through the console's line output as a report
// procedure writes its report, and runs the viewer on it. Printing goes to
// the CUPS printers, as in the program:
//
//   stacja-report-view REPORT_FILE SOURCE_FILE
//   stacja-report-view --pager FILE      the pager alone over FILE (the
//                                        benchmark's comparison with less)
//
// The program itself has no report procedure yet that needs no forecourt
// devices; this lets the test page, copy and edit a real report.

#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"
#include "monitor/runtime.h"
#include "platform/atomic_file.h"
#include "platform/posix/cups_printers.h"
#include "platform/posix/curses_terminal.h"
#include "platform/posix/real_clock.h"
#include "screens/viewer/viewer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: stacja-report-view REPORT_FILE SOURCE_FILE | --pager FILE\n", stderr);
    return 2;
  }
  std::unique_ptr<stacja::CursesTerminal> terminal;
  stacja::Status status = stacja::CursesTerminal::Open(&terminal);
  if (!status.ok()) {
    std::fprintf(stderr, "stacja-report-view: %s\n", status.message().c_str());
    return 2;
  }
  stacja::RealClock clock;
  stacja::Console console(*terminal, clock);
  stacja::Runtime rt(console, clock);
  stacja::CupsPrinters printers;
  rt.printers = &printers;
  if (std::string(argv[1]) == "--pager") {
    stacja::READTEXT(rt, argv[2]);
    terminal->Restore();
    return 0;
  }
  const std::string source = argv[2];
  rt.reports["Probny"] = [source](stacja::Runtime& r) {
    std::string bytes;
    if (stacja::ReadWholeFile(source, &bytes).ok()) r.console.QQOut(bytes);
  };
  stacja::VIEW_DRUK(rt, "Probny", argv[1]);
  terminal->Restore();
  return 0;
}
