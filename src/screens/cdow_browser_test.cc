#include "screens/cdow_browser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless_console.h"
#include "platform/cp852.h"
#include "platform/fake/oracle.h"
#include "platform/fake/temp_dir.h"
#include "platform/keys.h"
#include "platform/number_text.h"
#include "screens/fuel_list.h"
#include "screens/panel.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "tests/support/station.h"

namespace stacja {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFullHeadings =
    "DATA      │Godz.│O│█│D│N│WAZ     │M│INDEKS  │LITRY    │█│ODB     │Rd │Nrd     │U";
constexpr const char* kRestrictedHeadings =
    "DATA      │Godz.│O│█│D│N│WAZ     │M│INDEKS  │LITRY    ";

// Appends transaction n: index "R<n>", litres as given, documents filled.
void AddTransaction(Runtime& rt, int n, double litres) {
  WorkArea& cdow = rt.areas.Select(kAreaCdow);
  std::string image = cdow.table()->BlankRecord();
  char index[16];
  std::snprintf(index, sizeof index, "R%02d", n);
  cdow.SetInImage(&image, "DATA", "20261213");
  cdow.SetInImage(&image, "CZAS", "10:15:42");
  cdow.SetInImage(&image, "OPERATOR", "1");
  cdow.SetInImage(&image, "DYSTRYBUTO", "2");
  cdow.SetInImage(&image, "NR_WEZA", "3");
  cdow.SetInImage(&image, "WAZ", "ON");
  cdow.SetInImage(&image, "MAG", "1");
  cdow.SetInImage(&image, "INDEKS", index);
  cdow.SetInImage(&image, "LITRY", FormatNumber(litres, 8, 2));
  cdow.SetInImage(&image, "ODB", "KLIENT");
  cdow.SetInImage(&image, "RD", "FA");
  cdow.SetInImage(&image, "NRD", "123/26");
  cdow.SetInImage(&image, "X_X", "U");
  ASSERT_TRUE(ADD_REC(rt, 1, image));
  cdow.Unlock();
}

// The row of transaction n as the full view shows it.
std::string FullRow(int n, const char* litres) {
  char row[128];
  std::snprintf(row, sizeof row,
                "13.12.2026│10:15│1│█│2│3│ON      │1│R%02d     │%s│█│KLIENT  │FA │123/26  │U", n,
                litres);
  return row;
}

// A station whose shared tables live in a data directory apart from the
// working directory; the transaction table is open, as at start-up.
class CdowBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("dane");
    rt_.VAT_PATH = "DANE\\";
    ASSERT_TRUE(INIT_CDOW(rt_));
    ASSERT_FALSE(fs::exists("cdow.dbf"));
  }

  void AddRows(int count) {
    for (int n = 1; n <= count; ++n) AddTransaction(rt_, n, n == 12 ? 12.5 : n == 13 ? 0 : n);
  }

  // The screen rows at each key wait, for looking at the browser while it
  // is open.
  void Record() {
    h_.terminal.OnWait([this] {
      std::vector<std::string> rows;
      for (int r = 0; r < kScreenRows; ++r) rows.push_back(h_.Row(r));
      seen_.push_back(rows);
      lit21_.push_back(h_.screen().AttrAt(21, 0));
      lit22_.push_back({h_.screen().AttrAt(22, 0), h_.screen().AttrAt(22, 79)});
      entry_.push_back(h_.screen().Text(23, 60, 19));
    });
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  Runtime rt_{h_.console, h_.clock};
  std::vector<std::vector<std::string>> seen_;
  std::vector<Attr> lit21_;         // the attribute of screen row 21
  std::vector<std::pair<Attr, Attr>> lit22_;  // row 22 at its ends
  std::vector<std::string> entry_;  // the calculator's entry line
};

TEST_F(CdowBrowserTest, OpensOnTheNewestRowWithTheLastPageShown) {
  AddRows(40);
  Record();
  // A key already waiting keeps the row unlit: Esc comes a moment later.
  h_.terminal.KeyAfter(10, key::kEsc);
  EXPECT_TRUE(DBU_CDOW(rt_));
  ASSERT_GE(seen_.size(), 1u);
  const std::vector<std::string>& s = seen_.back();
  EXPECT_EQ(s[2], kFullHeadings);
  EXPECT_EQ(s[3].substr(0, 3 * 12), "──────────┼─");
  EXPECT_EQ(s[23].substr(0, 3 * 12), "──────────┴─");
  // Rows 22-40 on screen rows 4-22, the newest lit at the bottom in
  // bright white on blue; the rest blue on white.
  EXPECT_EQ(s[4], FullRow(22, "    22.00"));
  EXPECT_EQ(s[22], FullRow(40, "    40.00"));
  EXPECT_EQ(lit22_.back(), std::make_pair(Attr{0x1F}, Attr{0x1F}));
  EXPECT_EQ(lit21_.back(), 0x71);
}

TEST_F(CdowBrowserTest, LitresShowTwoDecimalsAndBlankWhenZero) {
  AddRows(40);
  Record();
  h_.terminal.Keys({key::kCtrlPgUp, key::kEsc});
  EXPECT_TRUE(DBU_CDOW(rt_));
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1][4], FullRow(1, "     1.00"));
  EXPECT_EQ(seen_[1][4 + 11], FullRow(12, "    12.50"));
  EXPECT_EQ(seen_[1][4 + 12], FullRow(13, "         "));
}

TEST_F(CdowBrowserTest, RestrictedViewLeavesTheDocumentColumnsOut) {
  AddRows(3);
  Record();
  h_.terminal.Keys({key::kEsc});
  EXPECT_TRUE(DBU_CDOW(rt_, /*restricted=*/true));
  ASSERT_EQ(seen_.size(), 1u);
  const std::string blanks(80 - 54, ' ');
  EXPECT_EQ(seen_[0][2], kRestrictedHeadings + blanks);
  EXPECT_EQ(seen_[0][6], FullRow(3, "     3.00").substr(0, FullRow(3, "     3.00").find("│█│K")) + blanks);
}

TEST_F(CdowBrowserTest, EmptyTableShowsHeadingsAndTakesEveryMove) {
  Record();
  h_.terminal.Keys({key::kDown, key::kUp, key::kPgDn, key::kPgUp, key::kCtrlPgDn, key::kCtrlPgUp,
                    key::kRight, key::kLeft, key::kEnter, key::kF8, key::kTab, key::kEsc});
  EXPECT_TRUE(DBU_CDOW(rt_));
  ASSERT_EQ(seen_.size(), 12u);
  for (const auto& s : seen_) {
    EXPECT_EQ(s[2], kFullHeadings);
    EXPECT_EQ(s[4], std::string(80, ' '));
  }
  EXPECT_EQ(rt_.areas.Select(kAreaCdow).LastRec(), 0u);  // nothing was added
}

TEST_F(CdowBrowserTest, RowsAnotherProgramAppendsShowOnTheNextMove) {
  AddRows(40);
  bool appended = false;
  h_.terminal.OnWait([&] {
    if (!appended) {
      appended = true;
      // Another program of the station appends two rows meanwhile.
      int code = 0;
      RunPython(
          "import dbf\n"
          "t = dbf.Table('dane/cdow.dbf')\n"
          "t.open(dbf.READ_WRITE)\n"
          "for n in (41, 42):\n"
          "    t.append({'indeks': 'R%d' % n, 'litry': n})\n"
          "t.close()\n",
          &code);
      ASSERT_EQ(code, 0);
    }
    seen_.push_back({h_.Row(4), h_.Row(22)});
  });
  h_.terminal.Keys({key::kDown, key::kDown, key::kEsc});
  EXPECT_TRUE(DBU_CDOW(rt_));
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_NE(seen_[1][1].find("R41"), std::string::npos) << seen_[1][1];
  EXPECT_NE(seen_[1][0].find("R23"), std::string::npos) << seen_[1][0];
  EXPECT_NE(seen_[2][1].find("R42"), std::string::npos) << seen_[2][1];
}

// The forecourt is polled while the browser waits, and a fuelling recorded
// then is appended through the browser's own work area: the browser stays
// on its row.
TEST_F(CdowBrowserTest, FuellingRecordedWhileBrowsingLeavesTheCursorOnItsRow) {
  AddRows(40);
  struct Recorder : IdleWork {
    Runtime* rt;
    bool done = false;
    bool RunRound(Console&) override {
      if (!done) AddTransaction(*rt, 41, 41);
      done = true;
      return false;
    }
  } recorder;
  recorder.rt = &rt_;
  h_.console.SetIdleWork(&recorder);
  Record();
  h_.terminal.Keys({key::kUp});
  // After the fuelling is recorded: a key the browser ignores, then Down.
  h_.terminal.KeyAfter(3000, 'x');
  h_.terminal.KeyAfter(3000, key::kDown);
  h_.terminal.KeyAfter(3000, key::kEsc);
  EXPECT_TRUE(DBU_CDOW(rt_));
  h_.console.SetIdleWork(nullptr);
  ASSERT_TRUE(recorder.done);
  // Up to 39 and back down to 40, on the bottom row.
  EXPECT_NE(seen_.back()[22].find("R40"), std::string::npos) << seen_.back()[22];
  EXPECT_NE(seen_.back()[4].find("R22"), std::string::npos) << seen_.back()[4];
}

TEST_F(CdowBrowserTest, CallersScreenAreaAndRecordComeBack) {
  AddRows(40);
  // The caller: the transaction table itself, on record 7, a screen of its
  // own and the cursor at 5, 7.
  rt_.areas.Select(kAreaCdow).GoTo(7);
  h_.console.SetColour("GR+/B");
  h_.console.Say(0, 0, "moj ekran");
  h_.console.Say(24, 70, "stopka");
  h_.console.SetPos(5, 7);
  h_.console.SetCursorVisible(true);
  const Region before = h_.console.SaveRegion(0, 0, 24, 79);
  h_.terminal.Keys({key::kUp, key::kPgUp, key::kEsc});
  EXPECT_TRUE(DBU_CDOW(rt_));
  EXPECT_EQ(rt_.areas.selected(), kAreaCdow);
  EXPECT_EQ(rt_.areas.Current().RecNo(), 7u);
  const Region after = h_.console.SaveRegion(0, 0, 24, 79);
  EXPECT_EQ(after.cells, before.cells);
  EXPECT_EQ(h_.console.Row(), 5);
  EXPECT_EQ(h_.console.Col(), 7);
  EXPECT_TRUE(h_.console.CursorVisible());
  EXPECT_EQ(h_.console.colour(), ColourSetting::Default());
}

TEST_F(CdowBrowserTest, TableNotOpenSaysSoAndLeavesTheScreen) {
  rt_.areas.Select(kAreaCdow).Close();
  rt_.areas.Select(kAreaDystr);
  h_.console.Say(17, 0, "pod spodem");
  const Region before = h_.console.SaveRegion(0, 0, 24, 79);
  std::string message;
  h_.terminal.OnWait([&] { message = h_.Row(17); });
  EXPECT_FALSE(DBU_CDOW(rt_));
  EXPECT_NE(message.find("Brak bazy cdow.dbf"), std::string::npos) << message;
  EXPECT_EQ(h_.console.SaveRegion(0, 0, 24, 79).cells, before.cells);
  EXPECT_EQ(rt_.areas.selected(), kAreaDystr);
}

TEST_F(CdowBrowserTest, AltKOpensTheCalculatorOverTheListAndComesBackToTheRow) {
  AddRows(40);
  Record();
  h_.terminal.Keys({key::kUp, key::kAltK, '7', key::kEsc, key::kEsc});
  EXPECT_TRUE(DBU_CDOW(rt_));
  ASSERT_EQ(seen_.size(), 5u);
  // In the calculator: its entry line over the list's lower right corner.
  EXPECT_EQ(entry_[3], "                  7");
  EXPECT_EQ(seen_[3][4], FullRow(22, "    22.00"));
  // Back in the list: the same screen, the same row lit.
  EXPECT_EQ(seen_[4], seen_[1]);
  EXPECT_EQ(lit21_[1], 0x1F);
  EXPECT_EQ(lit21_[4], 0x1F);
}

// Ctrl-F12 in the dispenser panel and in the fuel list: the administrator
// code gives the full view, anything else the restricted one.
TEST(CdowBrowserCodeTest, CtrlF12OpensTheViewTheCodeAllows) {
  sim::ForecourtConfig config;
  config.dispensers = {{'a', {{"ON", 619, 0}}, {}}};
  const struct {
    bool (*screen)(Runtime&);
    bool right_code;
    const char* headings;
  } cases[] = {
      {DBU_DYSTRYBUTO, true, kFullHeadings},
      {DBU_DYSTRYBUTO, false, kRestrictedHeadings},
      {DBU_PALIWO, true, kFullHeadings},
  };
  for (const auto& c : cases) {
    SimStation s(config);
    Runtime& rt = s.rt();
    std::string headings;
    s.h().terminal.OnWait([&] {
      if (s.h().Row(3).find("┼") != std::string::npos) headings = s.h().Row(2);
    });
    s.h().terminal.Keys({key::kCtrlF12});
    s.h().terminal.Type(c.right_code ? AdminCode(rt) : "zle");
    s.h().terminal.Keys({key::kEnter});
    if (!c.right_code) s.h().terminal.Keys({key::kEsc});
    s.h().terminal.Keys({key::kEsc, key::kEsc});
    c.screen(rt);
    auto trimmed = [](std::string text) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    };
    EXPECT_EQ(trimmed(headings), trimmed(c.headings)) << c.right_code;
  }
}

}  // namespace
}  // namespace stacja
