#include "screens/panel.h"

#include <cstdio>

#include "platform/cp852.h"
#include "console/dialogs.h"
#include "console/list_screen.h"
#include "platform/keys.h"
#include "console/picture.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/commands.h"
#include "screens/cdow_browser.h"
#include "screens/preset.h"
#include "screens/prices/price_download.h"
#include "screens/meters/tanks.h"
#include "screens/meters/totalizers.h"
#include "screens/dispenser_forms.h"
#include "monitor/dispenser_status.h"
#include "monitor/poller.h"

namespace stacja {

namespace {

// The pair of a row by its dispenser's state: fuelling yellow, released
// green, finished red, anything else (no signal, unknown) white.
ColourPair StateColours(const std::string& status) {
  switch (DispenserStatus::Decode(status).state) {
    case DispenserState::kFuelling:
      return {3, 4};
    case DispenserState::kReleased:
      return {5, 6};
    case DispenserState::kFinished:
      return {7, 8};
    default:
      return {1, 2};
  }
}

void Legend(Runtime& rt) {
  Console& c = rt.console;
  char speed[32];
  std::snprintf(speed, sizeof speed, "        v=%4d", rt.PREDKOSC);
  const char* lines[] = {speed,
                         "Tab- prz. okna",
                         "-+ - Blokady  ",
                         "F2 - Akt. cen ",
                         "F4 - Edycja   ",
                         "F5 - Dopisanie",
                         "F8 - Kasowanie",
                         "F12- Za kwote ",
                         "F9 - ZBIORNIKI",
                         "Esc- Wyjscie  "};
  for (int i = 0; i < 10; ++i) c.Say(15 + i, 66, lines[i]);
}

WorkArea& Dystr(Runtime& rt) { return rt.areas.Select(kAreaDystr); }

// F8's removal, asked and guarded by the list screen.
void RemoveRow(Runtime& rt) {
  WorkArea& area = Dystr(rt);
  if (REC_LOCK(rt, 10)) {
    (void)area.Delete();
    area.Unlock();
  }
  area.Skip(1);
  if (area.Eof()) area.GoBottom();
}

void BlockOrRelease(Runtime& rt, ListScreen& list, bool block) {
  list.browse().ForceStable();
  list.PODSWLIN(true);
  WorkArea& area = Dystr(rt);
  std::string number = area.GetText("DYSTRYBUTO");
  std::string question = (block ? "Zablokowac dystrybutor " : "Uwolnic dystrybutor ") + number + " ?";
  if (OKNO(rt.console, question, "T")) {
    std::string address = area.GetText("ADRES");
    if (block) {
      STER_B1(rt, rt.NCOM, address);
    } else {
      STER_B0(rt, rt.NCOM, address);
    }
    Dystr(rt);
  }
  rt.console.SetCursorVisible(false);
  list.FRESHORDER();
  list.PODSWLIN(false);
}

void TransactionBrowser(Runtime& rt, ListScreen& list) {
  list.PODSWLIN(true);
  LocalTime now = rt.clock.Now();
  rt.console.Say(0, 72, now.TimeText());
  rt.console.Say(1, 66, now.DateText());
  TransactionBrowserByCode(rt);
  Dystr(rt);
  list.PODSWLIN(false);
}

}  // namespace

std::string AdminCode(Runtime& rt) {
  LocalTime now = rt.clock.Now();
  return "PALIW" + now.DateText().substr(0, 2) + now.TimeText().substr(0, 2);
}

void DYSTR_INIBROWSE(Runtime& rt, Browse& browse) {
  WorkArea& area = Dystr(rt);
  auto text = [&area](const char* field, const char* picture) {
    return [&area, field, picture] { return Picture(picture).Format(area.GetText(field)); };
  };
  auto number = [&area](const char* field, const char* picture) {
    return [&area, field, picture] { return Picture(picture).Format(area.GetNumber(field)); };
  };
  struct Col {
    const char* heading;
    std::function<std::string()> value;
  };
  const Col cols[] = {
      {"A", text("ADRES", "X")},
      {"Waz1", text("WAZ1", "!!!!!!!!")},
      {"Waz2", text("WAZ2", "!!!!!!!!")},
      {"Waz3", text("WAZ3", "!!!!!!!!")},
      {"Waz4", text("WAZ4", "!!!!!!!!")},
      {"St", text("STATUS", "!!")},
      {"D", text("DYSTRYBUTO", "!")},
      {"W", text("NR_WEZA", "!")},
      {"Waz_akt.", text("WAZ", "!!!!!!!!")},
      {"Litry", number("LITRY", "@Z 9999.99")},
      {"Wartosc", number("WARTOSC", "@Z 99999.99")},
      {"B", text("B", "!")},
      {"Kwota", number("KWOTA", "@Z 9999.99")},
      {"Waz5", text("WAZ5", "!!!!!!!!")},
      {"Waz6", text("WAZ6", "!!!!!!!!")},
      {"Waz7", text("WAZ7", "!!!!!!!!")},
      {"Waz8", text("WAZ8", "!!!!!!!!")},
  };
  for (const Col& c : cols) {
    BrowseColumn column;
    column.heading = c.heading;
    column.value = c.value;
    column.colours = {1, 2};
    if (rt.MONITORUJ) {
      column.colour_rule = [&area](std::string_view) { return StateColours(area.GetText("STATUS")); };
    }
    browse.AddColumn(std::move(column));
  }
  browse.SetColumnSeparator(Cp852("│"));
  browse.SetHeadingSeparator(Cp852("┼─"));
  browse.SetFootingSeparator(Cp852("┴─"));
}

namespace {

// The lit row: in monitoring mode a dispenser with a known state shows it
// over the whole row in the state's highlighted colour.
ColourPair LitPair(Runtime& rt, Browse& browse) {
  WorkArea& area = rt.areas.Current();
  if (rt.MONITORUJ && area.Used() && area.alias() == "DYSTR") {
    const DispenserStatus status = DispenserStatus::Decode(area.GetText("STATUS"));
    if (status.first_is_low_digit) {
      const ColourPair state = StateColours(status.code);
      browse.SetColourSet(kPanelColours);
      return {state.current, state.current};
    }
  }
  return {2, 2};
}

// One round of the panel's key wait. Monitoring: a polling pass with the
// poll indicator on row 14, then every row re-read and repainted; the key
// that ended the pass, or 0. Otherwise the ordinary key wait (under which
// the forecourt is still polled, without repainting the list).
int PanelWait(Runtime& rt, Browse& browse) {
  Console& c = rt.console;
  WorkArea& area = rt.areas.Current();
  if (!rt.MONITORUJ || !area.Used() || area.FieldPos("WARTOSC") == 0) return c.Inkey(0);
  // The lit row is shown before the pass, not after its first exchange.
  c.Flush();
  const int polled = Poller(rt).Pass([&c](const std::string& display) {
    const int row = c.Row(), col = c.Col();
    c.Say(14, 67, "Dystrybutor:" + display);
    c.SetPos(row, col);
  });
  // Without a link nothing was polled: the panel waits a second for a key
  // (the link is tried again meanwhile) and repaints, instead of spinning.
  const int k = polled == 0 ? c.Inkey(1.0) : c.PollKey();
  browse.RefreshAll();
  browse.ForceStable();
  return k;
}

bool PanelKey(Runtime& rt, ListScreen& list, int k) {
  switch (k) {
    case '-':
      BlockOrRelease(rt, list, /*block=*/false);
      return true;
    case '+':
      BlockOrRelease(rt, list, /*block=*/true);
      return true;
    case key::kF12:
      list.PODSWLIN(true);
      PROG_D(rt);
      Dystr(rt);
      list.PODSWLIN(false);
      return true;
    case key::kCtrlF12:
      TransactionBrowser(rt, list);
      return true;
    case key::kF2:
      CENY_F2(rt, /*draw_fuel_list=*/true);
      Dystr(rt);
      return true;
    case key::kF3:
      list.PODSWLIN(true);
      TotalizerKey(rt);
      Dystr(rt);
      list.PODSWLIN(false);
      return true;
    case key::kF9:
    case key::kAltF9:
      list.PODSWLIN(true);
      if (k == key::kF9) {
        TankTableKey(rt);
      } else {
        ProbeDumpKey(rt);
      }
      Dystr(rt);
      list.PODSWLIN(false);
      return true;
    default:
      // Other keys belong to the list itself.
      return false;
  }
}

}  // namespace

int DYSTR_STERUJPRZEGL(Runtime& rt, Browse& browse, RowSource& source) {
  ListScreen::Hooks hooks;
  hooks.lit_pair = [&rt, &browse] { return LitPair(rt, browse); };
  hooks.wait = [&rt, &browse] { return PanelWait(rt, browse); };
  hooks.edit = [&rt] { ED_DYSTR(rt); };
  hooks.add = [&rt] { DOD_DYSTR(rt); };
  hooks.remove = [&rt] { RemoveRow(rt); };
  ListScreen* self = nullptr;
  hooks.on_key = [&rt, &self](int k) { return PanelKey(rt, *self, k); };
  ListScreen list(rt.console, source, browse, std::move(hooks));
  self = &list;
  return list.Run();
}

bool DBU_DYSTRYBUTO(Runtime& rt) {
  const int remembered = rt.areas.selected();
  rt.console.SetColour("");
  Legend(rt);
  rt.console.SetCursorVisible(false);
  WorkArea& area = Dystr(rt);
  if (!area.Used()) {
    // Without its table the panel has nothing to show: say so and go back.
    MSG_OKNO(rt.console, "Brak pliku dystrybutorow");
    rt.areas.Select(remembered);
    return true;
  }
  area.GoTop();
  AreaRowSource source(area);
  Browse browse(rt.console, source, 0, 0, 13, 79);
  browse.SetColourSet(kPanelColours);
  DYSTR_INIBROWSE(rt, browse);
  DYSTR_STERUJPRZEGL(rt, browse, source);
  rt.areas.Select(remembered);
  return true;
}

}  // namespace stacja
