#ifndef STACJA_TABLES_CONTEXT_H_
#define STACJA_TABLES_CONTEXT_H_

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "engine/work_area.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace stacja {

// The program-wide variables, with their values at start-up. Plain values:
// every layer reads the ones it needs.
struct Settings {
  // Printer kind; with it the report writers put the printer set-up string
  // into their reports.
  std::string M_DRUKARKA = "PACKARD";
  // Printer port, "LPT1" or "LPT2" once chosen.
  std::string M_LPT = "   ";
  // Station number; its two-digit form names per-station files.
  int STACJA = 1;
  // Serial port 1-4 and line speed of the dispenser link.
  int NCOM = 1;
  int PREDKOSC = 9600;
  // Directory of the shared tables: 25 blanks at start, afterwards empty or
  // ending with "\".
  std::string VAT_PATH = std::string(25, ' ');
  // Number of tank probes; 0 counts as 5.
  int I_SOND = 5;
  // True while the dispenser panel shows the dispensers' states (the
  // forecourt itself is polled from every key wait, see monitor/poller.h).
  bool MONITORUJ = false;
  // State of the pop-up calculator.
  int LX_KALK = 60;
  std::string M_KALK;
  // Main menu and parameters sub-menu selections.
  int WYBOR = 1;
  int WYB_PAR = 1;
  // Name of the report file handed to the report viewer.
  std::string PLIK;

  // The program was started with a command-line argument.
  bool started_with_argument = false;
};

// What the station's tables need of the program: the console for their
// dialogs, the clock for lock retries, the work areas, the settings, and
// the one controlled way out. The layers above extend it (link/context.h,
// monitor/runtime.h); a function takes the narrowest one it uses.
struct TableContext : Settings {
  // files: where the tables, their indexes and the recording journal are
  // read and written (a test plants faults in it).
  TableContext(Console& console, Clock& clock, Files& files = PosixFiles())
      : console(console), clock(clock), files(files) {}
  TableContext(const TableContext&) = delete;
  TableContext& operator=(const TableContext&) = delete;

  Console& console;
  Clock& clock;
  Files& files;
  // The work areas and the selected one.
  WorkAreas areas{clock, files};
  // Why the last shared open, record lock or locked append failed, when it
  // failed for another reason than another program holding the lock (the
  // engine's text: a damaged header, a disk error); "" otherwise.
  std::string table_error;
  // The file a station table's opening failed on (the table or its index).
  std::string failed_file;

  // ---- Ending the program.
  // Actions run, newest first, by ControlledExit: closing tables, restoring
  // the terminal.
  std::vector<std::function<void()>> on_exit;
  // How the process ends; tests replace it.
  std::function<void(int code)> exit_process;

  // The one way the program stops outside the main menu's end (a fatal
  // configuration error, a refused proxy connection, a termination signal):
  // runs the exit actions and ends the process with code.
  [[noreturn]] void ControlledExit(int code);
};

}  // namespace stacja

#endif  // STACJA_TABLES_CONTEXT_H_
