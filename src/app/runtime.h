#ifndef STACJA_APP_RUNTIME_H_
#define STACJA_APP_RUNTIME_H_

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "data/work_area.h"
#include "link/channel_state.h"
#include "monitor/monitor_state.h"
#include "platform/byte_link.h"
#include "platform/clock.h"

namespace stacja {

// The program-wide variables and the services every screen uses. One
// Runtime lives for the whole run; tests build one over fakes.
struct Runtime {
  Runtime(Console& console, Clock& clock) : console(console), clock(clock) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Console& console;
  Clock& clock;
  // The work areas and the selected one.
  WorkAreas areas{clock};
  // Where the dispenser link's transports come from, and its state.
  LinkFactory* links = nullptr;
  ChannelState channel;
  // What the monitoring cycle keeps between poll steps.
  MonitorState monitor;

  // ---- Program-wide variables, with their values at start-up.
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
  // True while the dispenser panel polls the dispensers.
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

#endif  // STACJA_APP_RUNTIME_H_
