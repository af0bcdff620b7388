#include "screens/preset.h"

#include "console/dialogs.h"
#include "console/form.h"
#include "platform/keys.h"
#include "tables/init_dbf.h"
#include "link/commands.h"
#include "link/frames.h"

namespace stacja {

bool PROG_D(Runtime& rt) {
  Console& c = rt.console;
  const ColourSetting colour = c.colour();
  const int area_number = rt.areas.selected();
  WorkArea& area = rt.areas.Current();
  const uint32_t recno = area.RecNo();
  const Region screen = c.SaveRegion(0, 0, kScreenRows - 1, kScreenCols - 1);

  c.SetColour("");
  c.Clear(10, 15, 14, 65);
  c.Box(10, 15, 14, 65, 1, "R+/N");

  std::string number = "1";
  if (area.Used() && area.FieldPos("DYSTRYBUTO") > 0 && !area.Eof()) {
    number = area.GetText("DYSTRYBUTO");
  }
  double amount = 0;

  c.SetColour("W/N,W+/R");
  EntryForm form(c);
  c.Say(12, 18, "Dystrybutor 1..9:");
  form.Get(12, 36, &number, "!", [&number] { return number != " " && !number.empty(); });
  c.Say(12, 41, "LAC za kwote:");
  form.Get(12, 55, &amount, "9999.99", [&amount] { return amount > 0; });
  c.SetCursorVisible(true);
  int ended = form.Read();
  c.SetCursorVisible(false);
  c.SetColour("");

  if (ended != key::kEsc) {
    WorkArea& dystr = rt.areas.Select(kAreaDystr);
    if (dystr.Used() &&
        dystr.Locate([&] { return dystr.GetText("DYSTRYBUTO") == number; })) {
      std::string reply = STER_D(rt, rt.NCOM, dystr.GetText("ADRES"), amount);
      MSG_OKNO(c, Accepted(reply) ? "USTAWIONE" : "Jakis problem");
    } else {
      MSG_OKNO(c, "Nie ma dystrybutora " + number);
      if (dystr.Used()) dystr.GoTop();
    }
    WorkArea& back = rt.areas.Select(area_number);
    if (back.Used()) back.GoTo(recno);
  }

  c.SetColour(colour);
  c.RestoreRegion(screen);
  return true;
}

}  // namespace stacja
