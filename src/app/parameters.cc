#include "app/parameters.h"

#include <string>

#include "console/form.h"
#include "platform/keys.h"
#include "console/menu.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/channel.h"
#include "screens/panel.h"
#include "screens/fuel_list.h"

namespace stacja {

namespace {

constexpr int kPathWidth = 25;

// The sub-menu's first item: both lists on one screen, the first drawn and
// left at once through a queued Esc, the second taking the keys. Leaving the
// second with Tab swaps the two; any other way out ends the item.
void WorkTheLists(Runtime& rt) {
  Console& c = rt.console;
  for (int swaps = 0;; ++swaps) {
    c.Cls();
    c.Keyboard({key::kEsc});
    if (swaps % 2 == 0) {
      DBU_PALIWO(rt);
      DBU_DYSTRYBUTO(rt);
    } else {
      DBU_DYSTRYBUTO(rt);
      DBU_PALIWO(rt);
    }
    if (c.LastKey() != key::kTab) return;
  }
}

// Stores the four values in the parameter table's first row, for the next
// start-up. Nothing is stored (and nothing said) when the table cannot be
// opened or the row not locked within 10 seconds.
void StoreParameters(Runtime& rt) {
  WorkArea& par = rt.areas.Select(kAreaPar);
  if (!NET_USE(rt, "qvk_par", "par1", /*exclusive=*/false, 1)) return;
  par.GoTop();
  if (!par.Eof() && REC_LOCK(rt, 10)) {
    (void)par.ReplaceNumber("COM1", rt.NCOM);
    (void)par.ReplaceNumber("PREDKOSC1", rt.PREDKOSC);
    (void)par.ReplaceText("VAT_PATH1", rt.VAT_PATH);
    if (par.FieldPos("ILOSC_SOND") > 0)
      (void)par.ReplaceNumber("ILOSC_SOND", rt.I_SOND);
    par.Unlock();
  }
  par.Close();
}

// The directory as the tables' paths use it: empty, or ending with "\".
std::string DirectoryOf(const std::string& field) {
  const size_t end = field.find_last_not_of(' ');
  if (end == std::string::npos) return "";
  std::string path = field.substr(0, end + 1);
  if (path.back() != '\\') path += '\\';
  return path;
}

}  // namespace

void PARAMETRY(Runtime& rt, bool passive) {
  Console& c = rt.console;
  const ColourSetting colour = c.colour();
  if (passive) {
    c.Clear(12, 45, 16, 75);
    c.Box(12, 45, 16, 75, 1, "RG/N");
    c.SetColour("W/N,W/N");   // no highlighted item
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
  if (!passive) {
    switch (rt.WYB_PAR) {
      case 1:
        WorkTheLists(rt);
        break;
      case 2:
        PARAMETR_NCOM(rt);
        break;
      default:  // Esc
        break;
    }
  }
  c.SetColour(colour);
}

bool PARAMETR_NCOM(Runtime& rt) {
  Console& c = rt.console;
  const int remembered_area = rt.areas.selected();
  const std::string path_before = rt.VAT_PATH;
  rt.VAT_PATH.resize(kPathWidth, ' ');
  const int port_before = rt.NCOM;
  const int speed_before = rt.PREDKOSC;
  const std::string field_before = rt.VAT_PATH;

  c.SetColour("");
  c.Cls();
  c.Say(8, 0, "PARAMETRY", "W+");
  c.Box(9, 0, 9, 79, 1, "RG/N");
  c.SetColour("W/N,W+/RG");  // labels white, fields bright white on brown
  EntryForm form(c);
  c.Say(10, 0, "Nr portu  :");
  form.Get(10, 12, &rt.NCOM, "9",
           [&rt] { return rt.NCOM >= 1 && rt.NCOM <= 4; });
  c.Out("     (1..4)");
  c.Say(12, 0, "Predkosc  :");
  form.Get(12, 12, &rt.PREDKOSC, "9999", [&rt] {
    const int v = rt.PREDKOSC;
    return v == 1200 || v == 2400 || v == 4800 || v == 9600;
  });
  c.Out("  (1200, 2400, 4800, 9600)");
  c.Say(14, 0, "VAT_path  :");
  form.Get(14, 12, &rt.VAT_PATH, std::string(kPathWidth, '!'));
  c.Say(16, 0, "Ilosc sond:");
  form.Get(16, 12, &rt.I_SOND, "99", [&rt] { return rt.I_SOND > 0; });
  c.Box(15, 0, 15, 79, 1, "W/N");
  c.SetCursorVisible(true);
  form.Read();  // Esc too keeps what the form shows
  c.SetCursorVisible(false);

  StoreParameters(rt);
  if (rt.I_SOND == 0) rt.I_SOND = 5;

  if (rt.VAT_PATH != field_before) {
    rt.VAT_PATH = DirectoryOf(rt.VAT_PATH);
    rt.areas.CloseAll();
    INIT_DBF(rt);  // reopens every table there and loads the path stored
  } else {
    // The blanks were the field's, not the directory's: the tables' paths
    // keep using the directory as it was.
    rt.VAT_PATH = path_before;
  }
  if (rt.NCOM != port_before || rt.PREDKOSC != speed_before) {
    COM_CLOSE(rt, port_before);
    INIT_COM(rt, rt.NCOM);
  }

  rt.areas.Select(remembered_area);
  c.SetColour("");
  return false;
}

}  // namespace stacja
