// stacja: the fuel station's dispenser monitor.

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/main_menu.h"
#include "monitor/runtime.h"
#include "app/version.h"
#include "console/console.h"
#include "platform/terminal.h"
#include "tables/repair.h"
#include "platform/posix/cups_printers.h"
#include "platform/posix/curses_terminal.h"
#include "platform/posix/posix_link_factory.h"
#include "platform/posix/real_clock.h"
#include "screens/prices/price_download.h"
#include "screens/meters/tanks.h"

namespace {

const char kUsage[] =
    "Usage: stacja [--help | --version | --check | --repair TABLE | ANY]\n"
    "\n"
    "Stacja watches over a fuel station's dispensers and tank gauge from the\n"
    "station's office computer. Start it in the station's working directory\n"
    "(the one that holds qvk_par.dbf, vat.ini and the reports).\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "  --check    look at the station's tables and indexes and say what is\n"
    "             damaged (nothing is changed; exit code 1 on damage)\n"
    "  --repair TABLE\n"
    "             mend a table whose header does not count its rows (qvk_par,\n"
    "             dystrybu, paliwo, cdow): every whole row is kept, the old\n"
    "             file is kept as TABLE.bak, the index is built anew\n"
    "  ANY        any other argument: show the station parameter form first\n"
    "\n"
    "Needs a terminal of at least 80x25 characters with a UTF-8 locale.\n";

// The terminal of the command-line modes: nothing is shown, no key comes.
class NoTerminal : public stacja::Terminal {
 public:
  void Present(stacja::Screen& screen) override { screen.ClearDirty(); }
  int ReadKey(int64_t) override { return 0; }
  void Bell() override {}
  void Tone(int, int) override {}
  bool HasColour() const override { return false; }
};

// --check and --repair: the tables of the station in the working directory,
// without the screen.
int TableTool(int argc, char** argv) {
  stacja::RealClock clock;
  NoTerminal terminal;
  stacja::Console console(terminal, clock);
  stacja::TableContext rt(console, clock);
  stacja::LoadDataDirectory(rt);
  std::string out;
  int code = 0;
  if (std::strcmp(argv[1], "--check") == 0) {
    code = stacja::RunCheck(rt, &out);
  } else if (argc < 3) {
    out = "stacja --repair: name the table (qvk_par, dystrybu, paliwo, cdow)\n";
    code = 2;
  } else {
    code = stacja::RunRepair(rt, argv[2], &out);
  }
  std::fputs(out.c_str(), code == 0 ? stdout : stderr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  bool with_argument = false;
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--check") == 0 || std::strcmp(argv[1], "--repair") == 0) {
      return TableTool(argc, argv);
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
  stacja::RegisterPriceReports(rt);
  stacja::RegisterMeterReports(rt);
  rt.on_exit.push_back([&terminal] { terminal->Restore(); });
  rt.on_exit.push_back([&rt] { rt.areas.CloseAll(); });
  terminal->set_on_signal([&rt](int signo) { rt.ControlledExit(128 + signo); });

  stacja::MAIN(rt);
  terminal->Restore();
  return 0;
}
