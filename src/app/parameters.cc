#include "app/parameters.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include <string>

#include "console/dialogs.h"
#include "console/form.h"
#include "platform/file_names.h"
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

// Whether the data directory dir ("" or ending with "\") can hold the
// tables: it exists, or the operator has it made now.
bool DataDirectoryReady(Runtime& rt, const std::string& dir) {
  if (dir.empty()) return true;
  if (EscapesDriveRoot(dir)) {
    MSG_OKNO(rt.console, "Sciezka wychodzi poza dysk: " + dir, 3);
    return false;
  }
  const std::string fs_dir = FsName(dir);
  struct stat st {};
  if (stat(fs_dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    MSG_OKNO(rt.console, "To nie jest katalog: " + dir, 3);
    return false;
  }
  if (!OKNO(rt.console, "Brak katalogu. Utworzyc ?", " ")) return false;
  std::error_code error;
  std::filesystem::create_directories(fs_dir, error);
  if (error) {
    MSG_OKNO(rt.console, "Nie utworzono katalogu: " + error.message(), 3);
    return false;
  }
  return true;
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
  std::string field = rt.VAT_PATH;
  field.resize(kPathWidth, ' ');
  const std::string field_before = field;
  // The form edits copies: the forecourt is polled while the operator types,
  // and a port half typed must not be the one polled.
  const int port_before = rt.NCOM;
  const int speed_before = rt.PREDKOSC;
  int ncom = rt.NCOM;
  int speed = rt.PREDKOSC;
  int probes = rt.I_SOND;

  c.SetColour("");
  c.Cls();
  c.Say(8, 0, "PARAMETRY", "W+");
  c.Box(9, 0, 9, 79, 1, "RG/N");
  c.SetColour("W/N,W+/RG");  // labels white, fields bright white on brown
  EntryForm form(c);
  c.Say(10, 0, "Nr portu  :");
  form.Get(10, 12, &ncom, "9", [&ncom] { return ncom >= 1 && ncom <= 4; });
  c.Out("     (1..4)");
  c.Say(12, 0, "Predkosc  :");
  form.Get(12, 12, &speed, "9999", [&speed] {
    return speed == 1200 || speed == 2400 || speed == 4800 || speed == 9600;
  });
  c.Out("  (1200, 2400, 4800, 9600)");
  c.Say(14, 0, "VAT_path  :");
  form.Get(14, 12, &field, std::string(kPathWidth, '!'));
  c.Say(16, 0, "Ilosc sond:");
  form.Get(16, 12, &probes, "99", [&probes] { return probes > 0; });
  c.Box(15, 0, 15, 79, 1, "W/N");
  c.SetCursorVisible(true);
  form.Read();  // Esc too keeps what the form shows
  c.SetCursorVisible(false);

  // A new data directory must be there (made at the operator's word);
  // otherwise the path stays as it was and is not stored.
  bool new_path = field != field_before;
  if (new_path && !DataDirectoryReady(rt, DirectoryOf(field))) {
    field = field_before;
    new_path = false;
  }
  rt.NCOM = ncom;
  rt.PREDKOSC = speed;
  rt.I_SOND = probes;
  rt.VAT_PATH = field;
  StoreParameters(rt);
  if (rt.I_SOND == 0) rt.I_SOND = 5;

  // Reopening tables and the link is the program's own work: the forecourt
  // is not polled over half-open tables.
  Console::HoldIdleWork hold(c);
  if (new_path) {
    rt.VAT_PATH = DirectoryOf(field);
    rt.areas.CloseAll();
    // Reopens every table there and loads the path stored. Tables that
    // cannot be opened there send the station back to the directory it had.
    if (!INIT_DBF(rt)) {
      MSG_OKNO(c, "Tabele w " + DirectoryOf(field) + " niedostepne", 3);
      rt.VAT_PATH = field_before;
      StoreParameters(rt);
      rt.VAT_PATH = DirectoryOf(field_before);
      rt.areas.CloseAll();
      INIT_DBF(rt);
    }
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
