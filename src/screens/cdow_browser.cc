#include "screens/cdow_browser.h"

#include <string>

#include "console/dialogs.h"
#include "console/picture.h"
#include "platform/cp852.h"
#include "platform/keys.h"
#include "screens/kalk.h"
#include "screens/panel.h"
#include "tables/init_dbf.h"

namespace stacja {

namespace {

// Blue on white for the list, bright white on blue for the lit row.
constexpr const char* kBrowserColours = "B/W,W+/B";

// A date field "YYYYMMDD" as "dd.mm.yyyy"; an empty date shows its dots.
std::string DateText(const std::string& yyyymmdd) {
  if (yyyymmdd.size() != 8 || yyyymmdd == "        ") return "  .  .    ";
  return yyyymmdd.substr(6, 2) + "." + yyyymmdd.substr(4, 2) + "." + yyyymmdd.substr(0, 4);
}

}  // namespace

void INIT_BROWSER(WorkArea& cdow, Browse& browse, bool restricted) {
  WorkArea* area = &cdow;
  auto text = [area](const char* field) { return [area, field] { return area->GetText(field); }; };
  const std::string block = Cp852("█");
  struct Col {
    std::string heading;
    std::function<std::string()> value;
    int width;
  };
  std::vector<Col> cols = {
      {"DATA", [area] { return DateText(area->GetDate("DATA")); }, 10},
      {"Godz.", [area] { return area->GetText("CZAS").substr(0, 5); }, 5},
      {"O", text("OPERATOR"), 1},
      {block, [block] { return block; }, 1},
      {"D", text("DYSTRYBUTO"), 1},
      {"N", text("NR_WEZA"), 1},
      {"WAZ", text("WAZ"), 8},
      {"M", text("MAG"), 1},
      {"INDEKS", text("INDEKS"), 8},
      {"LITRY", [area] { return Picture("@Z 999999.99").Format(area->GetNumber("LITRY")); }, 9},
  };
  if (!restricted) {
    cols.push_back({block, [block] { return block; }, 1});
    cols.push_back({"ODB", text("ODB"), 8});
    cols.push_back({"Rd", text("RD"), 3});
    cols.push_back({"Nrd", text("NRD"), 8});
    cols.push_back({"U", text("X_X"), 1});
  }
  for (Col& c : cols) {
    BrowseColumn column;
    column.heading = c.heading;
    column.value = std::move(c.value);
    column.width = c.width;
    column.colours = {1, 2};
    browse.AddColumn(std::move(column));
  }
  browse.SetColumnSeparator(Cp852("│"));
  browse.SetHeadingSeparator(Cp852("┼─"));
  browse.SetFootingSeparator(Cp852("┴─"));
}

void STER_BROWSER(Runtime& rt, Browse& browse, RowSource& source) {
  Console& c = rt.console;
  ListScreen::Hooks hooks;
  // The forecourt is still polled while the browser waits (Console::Inkey
  // runs the idle work), and a fuelling recorded then is appended through
  // this very work area; the browse goes back to its own row at every
  // step, so the cursor stays where it was and the new row shows on the
  // next move.
  hooks.on_key = [&rt](int k) {
    // Called directly: Alt-K works here even where it is not bound. No
    // entry form is read here, whatever form opened the browser.
    if (k == key::kAltK) {
      Console::ActiveFieldScope no_field(rt.console, nullptr);
      KALK(rt);
    }
    return true;  // every other key is ignored, hot keys too
  };
  ListScreen list(c, source, browse, std::move(hooks));
  // The building block also ends on Tab, which the browser ignores.
  while (list.Run() != key::kEsc) {
  }
}

bool DBU_CDOW(Runtime& rt, bool restricted) {
  Console& c = rt.console;
  const Region screen = c.SaveRegion(0, 0, kScreenRows - 1, kScreenCols - 1);
  const int caller_area = rt.areas.selected();
  const uint32_t caller_recno = rt.areas.Current().RecNo();
  const int row = c.Row(), col = c.Col();
  const bool cursor = c.CursorVisible();
  auto restore = [&] {
    WorkArea& back = rt.areas.Select(caller_area);
    if (back.Used()) back.GoTo(caller_recno);
    c.RestoreRegion(screen);
    c.SetPos(row, col);
    c.SetCursorVisible(cursor);
  };

  // The table is looked for where it is: open in its work area (it lives
  // in the data directory, which need not be the working directory). A
  // table that is not open is not opened here.
  WorkArea& cdow = rt.areas.Select(kAreaCdow);
  if (!cdow.Used() || cdow.alias() != "CDOW") {
    MSG_OKNO(c, "Brak bazy cdow.dbf");
    restore();
    return false;
  }

  c.SetCursorVisible(false);
  c.ClearTypeahead();
  c.SetColour(kBrowserColours);
  cdow.GoTop();
  AreaRowSource source(cdow);
  Browse browse(c, source, 2, 0, 23, kScreenCols - 1);
  browse.SetColourSet(kBrowserColours);
  INIT_BROWSER(cdow, browse, restricted);
  // Opens on the newest row, the cursor on it.
  browse.GoBottom();
  browse.ForceStable();
  STER_BROWSER(rt, browse, source);

  cdow.ClearFilter();
  cdow.GoTop();
  restore();
  c.SetColour("");
  return true;
}

bool TransactionBrowserByCode(Runtime& rt) {
  const bool full = HASLO(rt.console, AdminCode(rt));
  return DBU_CDOW(rt, /*restricted=*/!full);
}

}  // namespace stacja
