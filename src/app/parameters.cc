#include "app/parameters.h"

#include "console/keys.h"
#include "console/menu.h"

namespace stacja {

void PARAMETRY(Runtime& rt, bool passive) {
  Console& c = rt.console;
  const ColourSetting colour = c.colour();
  if (passive) {
    c.Clear(12, 45, 16, 75);
    c.Box(12, 45, 16, 75, 1, "RG/N");
    c.SetColour("W/N,W/N");  // no highlighted item
    c.Keyboard({key::kEsc});  // the menu below ends at once with 0
  } else {
    c.Box(9, 19, 13, 55, 1, "RG/N");  // the main menu, now inactive
    c.Clear(12, 45, 16, 75);
    c.Box(12, 45, 16, 75, 2, "RG/N");
    c.SetColour("");
  }
  c.Say(14, 46, "2.");
  c.Say(15, 46, "2.");
  MenuTo(c,
         {{14, 48, "1. Dystrybutorow, paliwa   "},
          {15, 48, "2. Nr portu, predkosc, itp."}},
         rt.WYB_PAR);
  c.SetColour("");
  // Running the sub-menu's entries comes with the dispenser panel, the fuel
  // list and the parameter form.
  c.SetColour(colour);
}

}  // namespace stacja
