#include "screens/fuel_list.h"

#include <cctype>
#include <functional>
#include <string>

#include "platform/cp852.h"
#include "console/dialogs.h"
#include "console/form.h"
#include "platform/keys.h"
#include "console/picture.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "screens/cdow_browser.h"
#include "screens/preset.h"
#include "screens/prices/price_download.h"
#include "screens/meters/tanks.h"
#include "screens/meters/totalizers.h"
#include "console/list_screen.h"

namespace stacja {

namespace {

constexpr const char* kNamePicture = "!!!!!!!!";
constexpr const char* kPricePicture = "@Z 999.99";
constexpr int kEntryRow = 24;

WorkArea& Paliwo(Runtime& rt) { return rt.areas.Select(kAreaPaliwo); }

// The number at the start of text, read as the xBase VAL() function reads
// it.
double LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    ++i;
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() &&
           std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      digits = true;
    }
  }
  if (!digits) return 0;
  return std::stod(text.substr(start, i - start));
}

// The values of the entry line, in the order of the columns above it.
struct FuelForm {
  std::string paliwo = std::string(8, ' ');
  std::string mag = "1";
  std::string indeks = std::string(8, ' ');
  std::string nazwa = std::string(30, ' ');
  std::string podatek0 = "22";
  double cena2 = 0;

  void Load(const WorkArea& a) {
    paliwo = a.GetText("PALIWO");
    mag = a.GetText("MAG");
    indeks = a.GetText("INDEKS");
    nazwa = a.GetText("NAZWA");
    podatek0 = a.GetText("PODATEK0");
    cena2 = a.GetNumber("CENA2");
  }

  void Store(WorkArea& a) const {
    (void)a.ReplaceText("PALIWO", paliwo);
    (void)a.ReplaceText("MAG", mag);
    (void)a.ReplaceText("INDEKS", indeks);
    (void)a.ReplaceText("NAZWA", nazwa);
    (void)a.ReplaceText("PODATEK0", podatek0);
    (void)a.ReplaceNumber("CENA2", cena2);
  }

  bool NameBlank() const {
    return paliwo.find_first_not_of(' ') == std::string::npos;
  }

  // Puts the fields on the entry line and reads them with the cursor on;
  // clears the line afterwards. The short name is entered only when adding:
  // the dispensers' nozzle fields refer to a fuel by it, so a rename would
  // leave them pointing at nothing. Returns the key that ended the form.
  int Read(Runtime& rt, bool name_editable) {
    Console& c = rt.console;
    const ColourSetting colour = c.colour();
    c.SetCursorVisible(true);
    EntryForm form(c);
    if (name_editable) {
      form.Get(kEntryRow, 0, &paliwo, kNamePicture);
    } else {
      c.Say(kEntryRow, 0, paliwo);
    }
    form.Get(kEntryRow, 9, &mag, "!");
    form.Get(kEntryRow, 13, &indeks, kNamePicture);
    form.Get(kEntryRow, 22, &nazwa, std::string(30, '!'));
    form.Get(kEntryRow, 53, &podatek0, "!!",
             [this] { return VatCodeAccepted(podatek0); });
    form.Get(kEntryRow, 57, &cena2, kPricePicture);
    const int ended = form.Read();
    c.Clear(kEntryRow, 0, kEntryRow, 79);
    c.SetCursorVisible(false);
    c.SetColour(colour);
    return ended;
  }
};

// F8's removal, asked and guarded by the list screen.
void RemoveRow(Runtime& rt) {
  WorkArea& area = Paliwo(rt);
  if (REC_LOCK(rt, 3)) {
    (void)area.Delete();
    area.Unlock();
  }
  area.Skip(1);
  if (area.Eof()) area.GoBottom();
}

}  // namespace

bool VatCodeAccepted(const std::string& code) {
  if (code == "ZW") return true;
  const double rate = LeadingNumber(code);
  return rate >= 0 && rate <= 23;
}

void PALIWO_INIBROWSE(Runtime& rt, Browse& browse) {
  WorkArea& area = Paliwo(rt);
  auto text = [&area](const char* field, std::string picture) {
    return [&area, field, picture] {
      return Picture(picture).Format(area.GetText(field));
    };
  };
  struct Col {
    const char* heading;
    std::function<std::string()> value;
    int width;
  };
  const Col cols[] = {
      {"Paliwo", text("PALIWO", kNamePicture), 8},
      {"Mag", text("MAG", "!"), 3},
      {"Indeks", text("INDEKS", kNamePicture), 8},
      {"Nazwa", text("NAZWA", std::string(30, '!')), 30},
      {"VAT", text("PODATEK0", "!!"), 3},
      {"CenaB",
       [&area] {
         return Picture(kPricePicture).Format(area.GetNumber("CENA2"));
       },
       6},
  };
  for (const Col& c : cols) {
    BrowseColumn column;
    column.heading = c.heading;
    column.value = c.value;
    column.width = c.width;
    column.colours = {1, 2};
    browse.AddColumn(std::move(column));
  }
  browse.SetColumnSeparator(Cp852("│"));
  browse.SetHeadingSeparator(Cp852("┼─"));
  browse.SetFootingSeparator(Cp852("┴─"));
}

int PALIWO_STERUJPRZEGL(Runtime& rt, Browse& browse, RowSource& source) {
  ListScreen::Hooks hooks;
  hooks.edit = [&rt] { ED_PALIWO(rt); };
  hooks.add = [&rt] { DOD_PALIWO(rt); };
  hooks.remove = [&rt] { RemoveRow(rt); };
  ListScreen* self = nullptr;
  hooks.on_key = [&rt, &self](int k) {
    if (k == key::kF2) {
      CENY_F2(rt, /*draw_fuel_list=*/false);
      Paliwo(rt);
      self->browse().RefreshAll();  // the stock program's prices may have come
      return true;
    }
    if (k != key::kF12 && k != key::kCtrlF12 && k != key::kF3 && k != key::kF9 &&
        k != key::kAltF9) {
      return false;
    }
    self->PODSWLIN(true);
    if (k == key::kF3) {
      TotalizerKey(rt);
    } else if (k == key::kF9) {
      TankTableKey(rt);
    } else if (k == key::kAltF9) {
      ProbeDumpKey(rt);
    } else if (k == key::kF12) {
      PROG_D(rt);
    } else {
      TransactionBrowserByCode(rt);
    }
    Paliwo(rt);
    self->PODSWLIN(false);
    return true;
  };
  ListScreen list(rt.console, source, browse, std::move(hooks));
  self = &list;
  return list.Run();
}

bool DBU_PALIWO(Runtime& rt) {
  const int remembered = rt.areas.selected();
  Console& c = rt.console;
  c.SetColour("");
  c.SetCursorVisible(false);
  WorkArea& area = Paliwo(rt);
  if (!area.Used()) {
    // Without its table the list has nothing to show: say so (the message
    // takes a queued Esc, so it does not leak to the next screen).
    MSG_OKNO(c, "Brak pliku paliw");
    rt.areas.Select(remembered);
    return true;
  }
  area.GoTop();
  AreaRowSource source(area);
  Browse browse(c, source, 16, 0, 23, 62);
  PALIWO_INIBROWSE(rt, browse);
  PALIWO_STERUJPRZEGL(rt, browse, source);
  c.SetColour("");
  rt.areas.Select(remembered);
  return true;
}

bool DOD_PALIWO(Runtime& rt) {
  WorkArea& paliwo = Paliwo(rt);
  FuelForm f;
  const int ended = f.Read(rt, /*name_editable=*/true);
  if (ended == key::kEsc || f.NameBlank()) return false;

  const uint32_t remembered = paliwo.RecNo();
  if (paliwo.Seek(f.paliwo)) {
    rt.console.Bell();
    rt.console.Bell();
    MSG_OKNO(rt.console, "Masz juz taki indeks");
    paliwo.GoTo(remembered);
    return false;
  }
  if (!ADD_REC(rt, 5)) return false;
  // The new row is locked by its append already.
  f.Store(paliwo);
  paliwo.Unlock();
  return true;
}

bool ED_PALIWO(Runtime& rt) {
  WorkArea& paliwo = Paliwo(rt);
  FuelForm f;
  f.Load(paliwo);
  const int ended = f.Read(rt, /*name_editable=*/false);
  if (ended == key::kEsc || f.NameBlank()) return false;
  if (REC_LOCK(rt, 5)) {
    f.Store(paliwo);
    paliwo.Unlock();
  }
  return true;
}

}  // namespace stacja
