#include "app/main_menu.h"

#include <gtest/gtest.h>

#include "tables/station_tables.h"

#include <filesystem>
#include <fstream>

#include <vector>

#include "monitor/runtime.h"
#include "app/splash.h"
#include "app/version.h"
#include "platform/cp852.h"
#include "platform/keys.h"
#include "link/channel.h"
#include "platform/fake/fake_link_factory.h"
#include "console/headless_console.h"
#include "platform/fake/scripted_link.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

std::string Rep(const char* utf8, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += utf8;
  return out;
}

std::string Pad(std::string s, int n) { return s + std::string(n - s.size(), ' '); }

// Port 1's device without a vat.ini, so that start-up opens the link.
void ServeCom1(FakeLinkFactory& links, FakeClock& clock) {
  links.AddSerial("/dev/ttyS0", std::make_shared<ScriptedLink>(clock));
}

// Keys pressed once start-up is over: its look at the keyboard (10 ms)
// would take a key already waiting.
void PressAfterStartUp(HeadlessTerminal& t, const std::vector<int>& keys) {
  bool first = true;
  for (int k : keys) {
    if (first) {
      t.KeyAfter(11, k);
    } else {
      t.Keys({k});
    }
    first = false;
  }
}

bool ShowsMenu(const HeadlessConsole& h) { return h.Row(9).find("╔") != std::string::npos; }

// The main menu as the operator sees it, built from the drawing's parts.
std::vector<std::string> ExpectedMainMenu() {
  const std::string credit1 = Pad(std::string("Stacja ") + STACJA_VERSION, 17);
  std::vector<std::string> rows(25);
  for (int r = 0; r <= 8; ++r) rows[r] = Rep("█", 80);
  rows[9] = Rep("█", 19) + "╔" + Rep("═", 35) + "╗" + Rep("█", 24);
  rows[10] = Rep("█", 19) + "║1. Monitoring dystrybutorow        ║" + Rep("█", 24);
  rows[11] = Rep("█", 19) + "║2. Parametry  " + Rep("─", 10) + "►          ║" + Rep("█", 24);
  rows[12] = Rep("█", 19) + "║3. Pomiar zbiornikow               ║" + Rep("─", 19) + "┐" +
             Rep("█", 4);
  rows[13] = Rep("█", 19) + "╚" + Rep("═", 35) + "╝" + Rep(" ", 19) + "│" + Rep("█", 4);
  rows[14] = Rep("█", 4) + "█" + Rep("▀", 18) + "█" + Rep("█", 21) +
             "│2.1. Dystrybutorow, paliwa   │" + Rep("█", 4);
  rows[15] = Rep("█", 4) + "█ " + credit1 + "█" + Rep("█", 21) +
             "│2.2. Nr portu, predkosc, itp.│" + Rep("█", 4);
  rows[16] = Rep("█", 4) + "█ " + Pad("monitor stacji", 17) + "█" + Rep("█", 21) + "└" +
             Rep("─", 29) + "┘" + Rep("█", 4);
  rows[17] = Rep("█", 4) + "█" + Rep(" ", 18) + "█" + Rep("█", 56);
  rows[18] = Rep("█", 4) + "█    MONITORING    █" + Rep("█", 56);
  rows[19] = Rep("█", 4) + "█" + Rep("▄", 18) + "█" + Rep("█", 56);
  rows[20] = Rep("▄", 13) + "██" + Rep("▄", 17) + " " + Rep("█", 47);
  rows[21] = "█IBM" + Rep("█", 14) + Rep("═", 6) + "■" + Rep("═", 6) + "█ " + Rep("█", 47);
  rows[22] = Rep("█", 32) + " " + Rep("█", 47);
  rows[23] = Rep(" ", 33) + Rep("█", 47);
  rows[24] = Rep(" ", 9) + "Rewelacyjny system do monitoringu dystrybutorow na stacji paliw" +
             Rep(" ", 8);
  return rows;
}

class MainMenuTest : public ::testing::Test {
 protected:
  MainMenuTest() {
    rt_.exit_process = [](int) { throw std::runtime_error("unexpected exit"); };
    ServeCom1(links_, h_.clock);
    rt_.links = &links_;
  }

  // The screen at each key wait of the menu.
  void RecordScreens() {
    h_.terminal.OnWait([this] {
      if (!ShowsMenu(h_)) return;
      std::vector<std::string> rows;
      for (int r = 0; r < 25; ++r) rows.push_back(h_.Row(r));
      screens_.push_back(rows);
      lit_item_.push_back(h_.screen().AttrAt(10, 20) == 0x70   ? 1
                          : h_.screen().AttrAt(11, 20) == 0x70 ? 2
                          : h_.screen().AttrAt(12, 20) == 0x70 ? 3
                                                               : 0);
    });
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  FakeLinkFactory links_;
  Runtime rt_{h_.console, h_.clock};
  std::vector<std::vector<std::string>> screens_;
  std::vector<int> lit_item_;
};

TEST_F(MainMenuTest, DrawsTheMenuCellForCell) {
  RecordScreens();
  PressAfterStartUp(h_.terminal, {key::kEsc});
  MAIN(rt_);
  ASSERT_FALSE(screens_.empty());
  std::vector<std::string> expect = ExpectedMainMenu();
  for (int r = 0; r < 25; ++r) EXPECT_EQ(screens_[0][r], expect[r]) << "row " << r;
}

TEST_F(MainMenuTest, ColoursOfTheMenuAndSplash) {
  h_.terminal.OnWait([this] {
    if (!ShowsMenu(h_)) return;
    const Screen& s = h_.screen();
    const struct {
      int row, col;
      Attr attr;
    } cells[] = {
        {0, 0, 0x06},   {9, 19, 0x06},  {10, 20, 0x70}, {11, 20, 0x07}, {12, 54, 0x07},
        {12, 56, 0x06}, {14, 46, 0x07}, {14, 48, 0x07}, {16, 45, 0x06}, {14, 4, 0x0F},
        {20, 0, 0x0F},  {15, 6, 0x07},  {16, 6, 0x07},  {18, 9, 0x06},  {18, 5, 0x0F},
        {21, 1, 0x70},  {21, 4, 0x0F},  {23, 0, 0x70},  {23, 31, 0x70}, {23, 32, 0x0F}, {23, 33, 0x06},
        {24, 9, 0x06},  {24, 0, 0x07},
    };
    for (auto c : cells) {
      EXPECT_EQ(s.AttrAt(c.row, c.col), c.attr) << c.row << "," << c.col;
    }
    h_.terminal.OnWait(nullptr);
  });
  PressAfterStartUp(h_.terminal, {key::kEsc});
  MAIN(rt_);
}

TEST_F(MainMenuTest, StartUpOpensTheLinkAfterTheTablesAndLeavingClosesIt) {
  bool tables_open_at_link = false;
  bool message = false;
  h_.terminal.OnWait([&] {
    if (h_.Row(1).rfind("Inicjuję COM1 ", 0) == 0) {
      WorkArea* dystr = rt_.areas.Find("dystr");
      tables_open_at_link = dystr != nullptr && dystr->Used();
    }
    message = message || h_.Row(17).find("Blad") != std::string::npos;
  });
  PressAfterStartUp(h_.terminal, {key::kEsc});
  MAIN(rt_);
  EXPECT_TRUE(tables_open_at_link);
  ASSERT_EQ(links_.openings().size(), 1u);
  EXPECT_EQ(links_.openings()[0].target, "/dev/ttyS0");
  EXPECT_EQ(links_.openings()[0].settings.data_bits, 7);
  EXPECT_EQ(links_.openings()[0].settings.parity, 3);
  EXPECT_EQ(links_.openings()[0].settings.stop_bits, 2);
  EXPECT_EQ(links_.open_links(), 0);  // closed on leaving, without a message
  EXPECT_FALSE(message);
}

TEST_F(MainMenuTest, WithoutTheDeviceStartUpWaitsForAKeyAndLeavingReportsIt) {
  rt_.links = nullptr;  // no serial device at all
  std::string message;
  int64_t shown_at = -1;
  h_.terminal.Keys({' '});                // taken by the failed opening
  h_.terminal.KeyAfter(100, key::kEsc);  // pressed in the menu
  bool reason = false;
  h_.terminal.OnWait([this, &message, &shown_at, &reason] {
    for (int r = 0; r < 6; ++r) {
      reason = reason || h_.Row(r).find("Nie mozna otworzyc portu COM1: ") != std::string::npos;
    }
    message = h_.Row(17);
    if (shown_at < 0 && message.find("Blad") != std::string::npos) {
      shown_at = h_.clock.ElapsedMs();
    }
  });
  MAIN(rt_);
  EXPECT_NE(message.find("Blad zamkniecia portu COM1"), std::string::npos);
  EXPECT_EQ(h_.clock.ElapsedMs() - shown_at, 1000);  // a one-second message
  EXPECT_TRUE(reason) << "the failed opening did not say why";
  EXPECT_EQ(h_.Row(0), std::string(80, ' '));
  EXPECT_TRUE(h_.console.CursorVisible());
}

TEST_F(MainMenuTest, BarReturnsOnTheLastChoice) {
  const struct {
    std::vector<int> keys;
    std::vector<int> lit;  // item lit at each menu wait
  } cases[] = {
      {{'3', key::kEsc}, {1, 3}},  // no ZBIORNIK.TXT: simply drawn again
      {{'2', key::kEsc, key::kEsc}, {1, 2}},  // Esc leaves the sub-menu first
      {{key::kDown, key::kEnter, key::kEsc, key::kEsc}, {1, 2, 2}},
  };
  for (const auto& c : cases) {
    HeadlessConsole h;
    Runtime rt(h.console, h.clock);
    FakeLinkFactory links;
    ServeCom1(links, h.clock);
    rt.links = &links;
    // The lit item each time the menu is shown; the forecourt is polled
    // while the menu waits, so one showing may see several waits.
    std::vector<int> lit;
    bool shown = false;
    h.terminal.OnWait([&] {
      if (h.Row(9).find("╔") == std::string::npos) {  // not the menu
        shown = false;
        return;
      }
      const int now = h.screen().AttrAt(10, 20) == 0x70   ? 1
                      : h.screen().AttrAt(11, 20) == 0x70 ? 2
                                                          : 3;
      if (!shown || lit.back() != now) lit.push_back(now);
      shown = true;
    });
    PressAfterStartUp(h.terminal, c.keys);
    MAIN(rt);
    EXPECT_EQ(lit, c.lit);
  }
}

TEST_F(MainMenuTest, MonitoringShowsTheFuelListUnderTheDispenserPanel) {
  std::string fuel_headings;
  bool monitoring = false;
  h_.terminal.OnWait([&] {
    if (h_.Row(24).find("Esc- Wyjscie") == std::string::npos) return;
    fuel_headings = h_.screen().Text(16, 0, 63);
    monitoring = rt_.MONITORUJ;
  });
  PressAfterStartUp(h_.terminal, {'1', key::kEsc, key::kEsc});
  MAIN(rt_);
  EXPECT_EQ(fuel_headings, Cp852("Paliwo  │Mag│Indeks  │Nazwa                         │VAT│CenaB "));
  EXPECT_TRUE(monitoring);
  EXPECT_FALSE(rt_.MONITORUJ);
  EXPECT_FALSE(h_.terminal.KeysLeft());
}

TEST_F(MainMenuTest, MonitoringWithoutTheDispenserTableNamesItOrOpensItMended) {
  for (bool mended : {false, true}) {
    SCOPED_TRACE(mended ? "mended after start-up" : "still a directory");
    ScopedStationDir dir;
    HeadlessConsole h;
    FakeLinkFactory links;
    ServeCom1(links, h.clock);
    Runtime rt(h.console, h.clock);
    rt.exit_process = [](int) { throw std::runtime_error("unexpected exit"); };
    rt.links = &links;
    // A directory where the dispenser table should be: it cannot be opened.
    std::filesystem::create_directory("dystrybu.dbf");
    std::ofstream("dystrybu.dbf/keep") << "x";
    std::string after_choice;
    bool chosen = false;
    bool panel = false;
    // The start-up's own messages about the table go by first; then the
    // table is mended (or not) and monitoring chosen.
    h.terminal.KeyAfter(20'000, '1');
    h.terminal.OnWait([&] {
      if (!chosen && h.clock.MonotonicMs() >= 19'000 && ShowsMenu(h)) {
        if (mended) std::filesystem::remove_all("dystrybu.dbf");
        chosen = true;
      }
      if (chosen) after_choice += h.Row(17) + "\n";
      // Monitoring with the dispenser table open: the panel's key loop.
      panel = panel || (rt.MONITORUJ && rt.areas.Find(DystrTable().alias) != nullptr);
    });
    try {
      MAIN(rt);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(chosen);
    if (mended) {
      EXPECT_TRUE(panel) << after_choice;
    } else {
      EXPECT_FALSE(panel);
      EXPECT_NE(after_choice.find("Problem z plikiem: dystrybu.dbf"), std::string::npos)
          << after_choice;
    }
  }
}

TEST_F(MainMenuTest, TankReportEntryNeedsTheMarkerFile) {
  PressAfterStartUp(h_.terminal, {'3', key::kEsc});
  MAIN(rt_);
  EXPECT_EQ(rt_.PLIK, "");
  // With the marker the tank report goes through the report viewer; with
  // no tank report procedure registered the viewer says so.
  dir_.WriteFile("ZBIORNIK.TXT", "");
  bool brak_pliku = false;
  h_.terminal.OnWait([&] {
    brak_pliku |= h_.Row(17).find("Brak pliku odczyt_z.prn") != std::string::npos;
  });
  PressAfterStartUp(h_.terminal, {'3', ' ', key::kEsc});  // the message takes ' '
  MAIN(rt_);
  EXPECT_EQ(rt_.PLIK, "odczyt_z.prn");
  EXPECT_TRUE(brak_pliku);
  EXPECT_FALSE(h_.terminal.KeysLeft());
}

TEST_F(MainMenuTest, RunSettingsBindAltKAndTheMenuKeepsGoingAfterIt) {
  PressAfterStartUp(h_.terminal, {key::kAltK, key::kEsc, key::kEsc});  // the calculator, the menu
  MAIN(rt_);
  EXPECT_TRUE(h_.console.HasHotKey(key::kAltK));
  EXPECT_FALSE(h_.terminal.KeysLeft());
  EXPECT_EQ(rt_.WYBOR, 0);
  EXPECT_EQ(rt_.WYB_PAR, 0);  // the passive sub-menu leaves it at 0
  EXPECT_EQ(rt_.LX_KALK, 60);
}

TEST(RuntimeTest, ControlledExitRunsExitActionsNewestFirstOnce) {
  HeadlessConsole h;
  Runtime rt(h.console, h.clock);
  std::string order;
  int code = -1;
  rt.on_exit.push_back([&] { order += "tables;"; });
  rt.on_exit.push_back([&] { order += "terminal;"; });
  rt.exit_process = [&](int c) {
    code = c;
    throw 1;  // stands in for the end of the process
  };
  EXPECT_THROW(rt.ControlledExit(143), int);
  EXPECT_EQ(order, "terminal;tables;");
  EXPECT_EQ(code, 143);
  EXPECT_TRUE(rt.on_exit.empty());
}

}  // namespace
}  // namespace stacja
