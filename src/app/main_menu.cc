#include "app/main_menu.h"

#include "app/parameters.h"
#include "app/splash.h"
#include "platform/cp852.h"
#include "console/dialogs.h"
#include "platform/keys.h"
#include "console/menu.h"
#include "tables/init_dbf.h"
#include "link/channel.h"
#include "monitor/poller.h"
#include "screens/panel.h"
#include "screens/fuel_list.h"
#include "screens/kalk.h"
#include "screens/viewer/viewer.h"

namespace stacja {

void ApplyRunSettings(Runtime& rt) {
  Console& c = rt.console;
  c.set_confirm_mode(true);
  c.set_insert_mode(true);
  c.SetCursorVisible(false);
  // The bell stays off for entry errors; menus wrap; the break key never
  // stops the program (the terminal delivers it as an ordinary key). File
  // names are lower-cased by FsName wherever they reach the file system.
  c.SetKey(key::kAltK, [&rt] { KALK(rt); });
}

void MAIN(Runtime& rt) {
  ApplyRunSettings(rt);
  rt.LX_KALK = 60;
  rt.M_KALK = "";
  rt.console.SetColour("W/N,N/W");
  rt.console.Cls();
  rt.console.ClearGets();

  // With a command-line argument the parameter form comes first, showing
  // the built-in values; what it stores is what the tables load next.
  if (rt.started_with_argument) {
    PARAMETR_NCOM(rt);
    rt.areas.CloseAll();
  }
  INIT_DBF(rt);  // reports its own failures; the menu comes regardless
  // Then the dispenser link; without one the program goes on (every
  // exchange then yields an empty reply).
  INIT_COM(rt, rt.NCOM);

  rt.WYBOR = 1;
  rt.WYB_PAR = 1;
  // From here on the forecourt is polled from every key wait of every
  // screen, until the program leaves.
  Poller poller(rt);
  rt.console.SetIdleWork(&poller);
  while (MainMenuOnce(rt)) {
  }
  rt.console.SetIdleWork(nullptr);
  Leave(rt);
}

bool MainMenuOnce(Runtime& rt) {
  Console& c = rt.console;
  c.SetColour("");
  c.Cls();
  KOMPUTER(c, 14, 0);
  PARAMETRY(rt, /*passive=*/true);
  c.Box(9, 19, 13, 55, 2, "RG/N");
  c.SetColour("");
  MenuTo(c,
         {{10, 20, "1. Monitoring dystrybutorow        "},
          {11, 20, Cp852("2. Parametry  ──────────") + "\x10          "},
          {12, 20, "3. Pomiar zbiornikow               "}},
         rt.WYBOR);
  switch (rt.WYBOR) {
    case 0:
      return false;
    case 1:
      // The fuel list drawn once (left at once through the queued Esc), then
      // the dispenser panel, polling.
      rt.MONITORUJ = true;
      c.Cls();
      // Tables that could not be opened at start-up are tried again (they
      // may have been mended since); what still fails is named with why.
      if (!rt.areas.Select(kAreaDystr).Used() || !rt.areas.Select(kAreaPaliwo).Used()) {
        INIT_DBF(rt);
      }
      c.Keyboard({key::kEsc});
      DBU_PALIWO(rt);
      DBU_DYSTRYBUTO(rt);
      rt.MONITORUJ = false;
      break;
    case 2:
      PARAMETRY(rt, /*passive=*/false);
      break;
    case 3:
      if (FILE_X("ZBIORNIK.TXT")) {
        rt.PLIK = "odczyt_z.prn";
        VIEW_DRUK(rt, "Odczyt2_zbiornikow", rt.PLIK);
      }
      break;
    default:
      break;
  }
  return true;
}

void Leave(Runtime& rt) {
  Console& c = rt.console;
  c.SetColour("");
  c.SetCursorVisible(true);
  c.Cls();
  rt.areas.CloseAll();
  if (!COM_CLOSE(rt, rt.NCOM)) {
    MSG_OKNO(c, "Blad zamkniecia portu COM" + std::to_string(rt.NCOM % 10));
  }
}

}  // namespace stacja
