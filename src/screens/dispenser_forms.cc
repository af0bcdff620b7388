#include "screens/dispenser_forms.h"

#include <array>
#include <string>

#include "console/dialogs.h"
#include "console/form.h"
#include "platform/keys.h"
#include "tables/init_dbf.h"
#include "tables/net.h"

namespace stacja {

namespace {

constexpr const char* kFuelPicture = "!!!!!!!!";

struct DispenserForm {
  std::string adres = " ";
  std::array<std::string, 8> waz;
  std::string dystrybuto = " ";

  DispenserForm() { waz.fill(std::string(8, ' ')); }

  // Places the fields (the address only when editable) and reads them;
  // the key that ended the form.
  int Read(Console& c, bool address_editable) {
    EntryForm form(c);
    if (address_editable) form.Get(14, 0, &adres, "X");
    const int cols[] = {6, 15, 24, 33};
    for (int i = 0; i < 4; ++i) form.Get(14, cols[i], &waz[i], kFuelPicture);
    form.Get(14, 47, &dystrybuto, "!");
    for (int i = 0; i < 4; ++i) form.Get(15, cols[i], &waz[4 + i], kFuelPicture);
    return form.Read();
  }

  void Store(WorkArea& a, bool with_address) const {
    if (with_address) (void)a.ReplaceText("ADRES", adres);
    (void)a.ReplaceText("DYSTRYBUTO", dystrybuto);
    for (int i = 0; i < 8; ++i) (void)a.ReplaceText("WAZ" + std::to_string(i + 1), waz[i]);
  }
};

// Shows the form with the cursor on in the default colours, then clears
// rows 14-15 and restores cursor and colours.
int RunForm(Runtime& rt, DispenserForm& f, bool address_editable) {
  Console& c = rt.console;
  const ColourSetting colour = c.SetColour("");
  c.SetCursorVisible(true);
  if (!address_editable) c.Say(14, 0, f.adres);
  int ended = f.Read(c, address_editable);
  c.Clear(14, 0, 15, 79);
  c.SetCursorVisible(false);
  c.SetColour(colour);
  return ended;
}

}  // namespace

bool DOD_DYSTR(Runtime& rt) {
  WorkArea& dystr = rt.areas.Select(kAreaDystr);
  DispenserForm f;
  int ended = RunForm(rt, f, /*address_editable=*/true);
  if (ended == key::kEsc || f.adres == " ") return false;

  const uint32_t remembered = dystr.RecNo();
  if (dystr.Seek(f.adres)) {
    rt.console.Bell();
    rt.console.Bell();
    MSG_OKNO(rt.console, "Masz juz taki indeks");
    dystr.GoTo(remembered);
    return false;
  }
  if (!ADD_REC(rt, 5)) return false;
  // The new row is locked by its append already.
  f.Store(dystr, /*with_address=*/true);
  dystr.Unlock();
  return true;
}

bool ED_DYSTR(Runtime& rt) {
  WorkArea& dystr = rt.areas.Select(kAreaDystr);
  DispenserForm f;
  f.adres = dystr.GetText("ADRES");
  f.dystrybuto = dystr.GetText("DYSTRYBUTO");
  for (int i = 0; i < 8; ++i) f.waz[i] = dystr.GetText("WAZ" + std::to_string(i + 1));
  int ended = RunForm(rt, f, /*address_editable=*/false);
  if (ended == key::kEsc || f.adres == " ") return false;
  if (REC_LOCK(rt, 5)) {
    f.Store(dystr, /*with_address=*/false);
    dystr.Unlock();
  }
  return true;
}

}  // namespace stacja
