// stacja: the fuel station's dispenser monitor.

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/main_menu.h"
#include "monitor/runtime.h"
#include "app/version.h"
#include "console/console.h"
#include "platform/posix/cups_printers.h"
#include "platform/posix/curses_terminal.h"
#include "platform/posix/posix_link_factory.h"
#include "platform/posix/real_clock.h"

namespace {

const char kUsage[] =
    "Usage: stacja [--help | --version | ANY]\n"
    "\n"
    "Stacja watches over a fuel station's dispensers and tank gauge from the\n"
    "station's office computer. Start it in the station's working directory\n"
    "(the one that holds qvk_par.dbf, vat.ini and the reports).\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "  ANY        any other argument: show the station parameter form first\n"
    "\n"
    "Needs a terminal of at least 80x25 characters with a UTF-8 locale.\n";

}  // namespace

int main(int argc, char** argv) {
  bool with_argument = false;
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("stacja %s\n", STACJA_VERSION);
      return 0;
    }
    with_argument = true;
  }

  std::unique_ptr<stacja::CursesTerminal> terminal;
  stacja::Status status = stacja::CursesTerminal::Open(&terminal);
  if (!status.ok()) {
    std::fprintf(stderr, "stacja: %s\n", status.message().c_str());
    return 2;
  }
  stacja::RealClock clock;
  stacja::PosixLinkFactory links;
  stacja::Console console(*terminal, clock);
  stacja::Runtime rt(console, clock);
  rt.links = &links;
  stacja::CupsPrinters printers;
  rt.printers = &printers;
  rt.started_with_argument = with_argument;
  rt.on_exit.push_back([&terminal] { terminal->Restore(); });
  rt.on_exit.push_back([&rt] { rt.areas.CloseAll(); });
  terminal->set_on_signal([&rt](int signo) { rt.ControlledExit(128 + signo); });

  stacja::MAIN(rt);
  terminal->Restore();
  return 0;
}
