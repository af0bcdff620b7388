#include "monitor/panel.h"

#include <cstdio>

#include "console/cp852.h"
#include "console/dialogs.h"
#include "console/keys.h"
#include "console/picture.h"
#include "data/init_dbf.h"
#include "data/net.h"
#include "link/commands.h"
#include "link/preset.h"
#include "monitor/dispenser_forms.h"
#include "monitor/poll_step.h"
#include "tools/kalk.h"

namespace stacja {

namespace {

// The pair of a row by its dispenser's state: fuelling yellow, released
// green, finished red, anything else (no signal, unknown) white.
ColourPair StateColours(const std::string& status) {
  if (status.size() < 2) return {1, 2};
  char first = status[0], second = status[1];
  int value = (first >= '0' && first <= '9') ? first - '0' : 0;
  if (value > 2) return {1, 2};
  switch (second) {
    case '0':
      return {3, 4};
    case '1':
      return {5, 6};
    case '2':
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

void Delete(Runtime& rt, Browse& browse) {
  browse.ForceStable();
  PODSWLIN(rt, browse, true);
  if (OKNO(rt.console, "Skasowac pozycje ?", "T") && HASLO(rt.console, "BELMOT")) {
    WorkArea& area = Dystr(rt);
    if (REC_LOCK(rt, 10)) {
      (void)area.Delete();
      area.Unlock();
    }
    area.Skip(1);
    if (area.Eof()) area.GoBottom();
    browse.RefreshAll();
    browse.ForceStable();
  }
  rt.console.SetCursorVisible(false);
  PODSWLIN(rt, browse, false);
}

void BlockOrRelease(Runtime& rt, Browse& browse, bool block) {
  browse.ForceStable();
  PODSWLIN(rt, browse, true);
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
  FRESHORDER(rt, browse);
  PODSWLIN(rt, browse, false);
}

void TransactionBrowser(Runtime& rt, Browse& browse) {
  PODSWLIN(rt, browse, true);
  LocalTime now = rt.clock.Now();
  rt.console.Say(0, 72, now.TimeText());
  rt.console.Say(1, 66, now.DateText());
  // The transaction browser itself comes with its own screen; the code is
  // asked for all the same, so the operator's habit stays the same.
  (void)HASLO(rt.console, AdminCode(rt));
  Dystr(rt);
  PODSWLIN(rt, browse, false);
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

bool MoveByKey(Browse& browse, int k) {
  switch (k) {
    case key::kLeft:
    case key::kCtrlHome:
      browse.PanHome();
      return true;
    case key::kRight:
    case key::kCtrlEnd:
      browse.PanEnd();
      return true;
    case key::kUp:
      browse.Up();
      return true;
    case key::kDown:
      browse.Down();
      return true;
    case key::kHome:
      browse.Home();
      return true;
    case key::kEnd:
      browse.End();
      return true;
    case key::kPgDn:
      browse.PageDown();
      return true;
    case key::kPgUp:
      browse.PageUp();
      return true;
    case key::kCtrlLeft:
      browse.PanLeft();
      return true;
    case key::kCtrlRight:
      browse.PanRight();
      return true;
    case key::kCtrlPgDn:
      browse.GoBottom();
      return true;
    case key::kCtrlPgUp:
      browse.GoTop();
      return true;
    default:
      return false;
  }
}

void PODSWLIN(Runtime& rt, Browse& browse, bool on) {
  ColourPair pair{1, 2};
  if (on) {
    pair = {2, 2};
    WorkArea& area = rt.areas.Current();
    if (rt.MONITORUJ && area.Used() && area.alias() == "DYSTR") {
      std::string status = area.GetText("STATUS");
      if (!status.empty() && status[0] >= '0' && status[0] <= '2') {
        ColourPair state = StateColours(status);
        pair = {state.current, state.current};
        browse.SetColourSet(kPanelColours);
      }
    }
  }
  browse.ColorRect(browse.RowPos(), 1, browse.RowPos(), browse.ColCount(), pair);
  browse.ForceStable();
}

void FRESHORDER(Runtime& rt, Browse& browse) {
  WorkArea& area = rt.areas.Current();
  const uint32_t recno = area.RecNo();
  const bool at_end = recno == area.LastRec() + 1;
  browse.RefreshAll();
  browse.ForceStable();
  if (at_end) return;
  while (area.RecNo() != recno) {
    browse.Up();
    browse.ForceStable();
    if (browse.HitTop()) break;
  }
}

int STABILIZACJA(Runtime& rt, Browse& browse, bool poll) {
  Console& c = rt.console;
  WorkArea& area = rt.areas.Current();
  const uint32_t remembered = area.RecNo();
  while (!browse.Stabilize()) {
    int waiting = c.NextKey();
    if (waiting != key::kNone && waiting != key::kEsc) {
      if (waiting == key::kEnter && area.RecNo() != remembered && remembered > 0) {
        area.GoTo(remembered);
      }
      break;
    }
  }
  if (c.NextKey() != key::kEsc) PODSWLIN(rt, browse, true);

  int result = key::kNone;
  if (poll && area.Used() && area.FieldPos("WARTOSC") > 0 && rt.MONITORUJ) {
    const uint32_t back = area.RecNo();
    area.GoTop();
    const double started = rt.clock.Now().SecondsOfDay();
    while (result == key::kNone && started + 15 > rt.clock.Now().SecondsOfDay() && !area.Eof()) {
      WIERSZ_W_PETLI(rt, rt.NCOM, area.GetText("ADRES"));
      const int row = c.Row(), col = c.Col();
      c.Say(14, 67, "Dystrybutor:" + area.GetText("DYSTRYBUTO"));
      c.SetPos(row, col);
      // A key is looked for after every dispenser; waiting for one is not
      // needed (the next poll step is the wait), so the pass costs only
      // its exchanges.
      result = c.PollKey();
      area.Skip(1);
    }
    area.GoTo(back);
    browse.RefreshAll();
    browse.ForceStable();
  } else {
    result = c.Inkey(0);
  }
  PODSWLIN(rt, browse, false);
  return result;
}

int DYSTR_STERUJPRZEGL(Runtime& rt, Browse& browse) {
  while (true) {
    browse.ForceStable();
    FRESHORDER(rt, browse);
    int k = STABILIZACJA(rt, browse, /*poll=*/true);
    WorkArea& area = Dystr(rt);
    if (MoveByKey(browse, k)) continue;
    switch (k) {
      case key::kEsc:
      case key::kTab:
        return k;
      case key::kAltK:
        KALK(rt);
        break;
      case key::kF1:
        PODSWLIN(rt, browse, true);
        break;
      case key::kF4:
      case key::kEnter:
        if (k == key::kEnter && !area.Eof()) break;  // Enter works only on an empty list
        if (!area.Eof()) {
          ED_DYSTR(rt);
        } else {
          DOD_DYSTR(rt);
        }
        browse.RefreshAll();
        break;
      case key::kF5:
        DOD_DYSTR(rt);
        browse.RefreshAll();
        browse.ForceStable();
        PODSWLIN(rt, browse, false);
        browse.RefreshAll();
        break;
      case key::kF8:
        Delete(rt, browse);
        break;
      case '-':
        BlockOrRelease(rt, browse, /*block=*/false);
        break;
      case '+':
        BlockOrRelease(rt, browse, /*block=*/true);
        break;
      case key::kF12:
        PODSWLIN(rt, browse, true);
        PROG_D(rt);
        Dystr(rt);
        PODSWLIN(rt, browse, false);
        break;
      case key::kCtrlF12:
        TransactionBrowser(rt, browse);
        break;
      default:
        // F2, F3, F9 and Alt-F9 open screens still to come; a polling pass
        // without a key (0) just starts the next round.
        break;
    }
  }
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
  DYSTR_STERUJPRZEGL(rt, browse);
  rt.areas.Select(remembered);
  return true;
}

}  // namespace stacja
