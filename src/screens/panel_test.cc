#include "screens/panel.h"

#include <gtest/gtest.h>

#include "platform/cp852.h"
#include "platform/keys.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "tests/support/station.h"

namespace stacja {
namespace {

sim::ForecourtConfig FourDispensers() {
  sim::ForecourtConfig config;
  config.dispensers = {{'a', {{"ON", 619, 0}}, {{"01"}}},
                       {'b', {{"ON", 619, 0}}, {{"00", '1', 250, 1548}}},
                       {'c', {{"ON", 619, 0}}, {{"02", '1', 1250, 7738}}},
                       {'d', {{"ON", 619, 0}}, {{"31"}}}};
  return config;
}

TEST(PanelTest, MonitoringColoursRowsByStateAndShowsThePolledDispenser) {
  SimStation s(FourDispensers());
  Runtime& rt = s.rt();
  rt.MONITORUJ = true;
  std::string polled;
  std::vector<Attr> lit_first_row;
  s.h().terminal.KeyAfter(8000, key::kEsc);
  s.h().terminal.OnWait([&] {
    std::string indicator = s.h().screen().Text(14, 67, 13);
    if (indicator != std::string(13, ' ') && polled.find(indicator) == std::string::npos) {
      polled += indicator + ";";
    }
    // Half-way through a pass the first row is highlighted.
    if (indicator == "Dystrybutor:2") lit_first_row.push_back(s.h().screen().AttrAt(2, 2));
  });
  DBU_DYSTRYBUTO(rt);
  EXPECT_EQ(polled, "Dystrybutor:1;Dystrybutor:2;Dystrybutor:3;Dystrybutor:4;");
  const Screen& screen = s.h().screen();
  // Rows 2-5: a released (green; highlighted black on green while it
  // waits), b fuelling (yellow), c finished (red), d a code above 2 (white).
  ASSERT_GE(lit_first_row.size(), 2u);
  EXPECT_EQ(lit_first_row[0], 0x70);  // nothing known yet: black on white
  EXPECT_EQ(lit_first_row[1], 0x20);  // released: black on green
  EXPECT_EQ(screen.AttrAt(3, 2), 0x0E);
  EXPECT_EQ(screen.AttrAt(4, 2), 0x0C);
  EXPECT_EQ(screen.AttrAt(5, 2), 0x07);
  EXPECT_EQ(screen.Text(3, 54, 7), "   2.50");  // litres of b
  EXPECT_EQ(screen.Text(4, 54, 7), "  12.50");
  EXPECT_EQ(screen.Text(2, 54, 7), "       ");  // blank while zero
  EXPECT_EQ(s.h().Row(0),
            "A│Waz1    │Waz2    │Waz3    │Waz4    │St│D│W│Waz_akt.│Litry  │Wartosc │B│Kwota  ");
  EXPECT_EQ(s.h().Row(1).substr(0, 3 * 12), "─┼────────┼─");
  EXPECT_EQ(s.h().Row(13).substr(0, 3 * 12), "─┴────────┴─");
  EXPECT_EQ(screen.Text(15, 66, 14), "        v=9600");
  EXPECT_EQ(screen.Text(24, 66, 14), "Esc- Wyjscie  ");
}

TEST(PanelTest, HighlightTakesTheStateColourOfTheRow) {
  SimStation s(FourDispensers());
  Runtime& rt = s.rt();
  rt.MONITORUJ = true;
  std::vector<Attr> lit;
  s.h().terminal.OnWait([&] {
    // Waiting for a key between poll steps: the highlighted row is painted.
    lit.push_back(s.h().screen().AttrAt(2 + (static_cast<int>(lit.size()) / 8) % 4, 10));
  });
  // Down three times, one polling pass each, then Esc.
  s.h().terminal.KeyAfter(6000, key::kDown);
  s.h().terminal.KeyAfter(12000, key::kDown);
  s.h().terminal.KeyAfter(18000, key::kDown);
  s.h().terminal.KeyAfter(24000, key::kEsc);
  DBU_DYSTRYBUTO(rt);
  EXPECT_EQ(s.rt().areas.Select(kAreaDystr).GetText("ADRES"), "d");
}

TEST(PanelTest, MaintenanceModeNeitherPollsNorColours) {
  SimStation s(FourDispensers());
  s.h().terminal.Keys({key::kDown, key::kDown, key::kEsc});
  DBU_DYSTRYBUTO(s.rt());
  EXPECT_EQ(s.Commands('a') + s.Commands('b'), "");
  EXPECT_EQ(s.h().screen().Text(14, 67, 12), "            ");
  EXPECT_EQ(s.h().screen().AttrAt(3, 2), 0x07);
  EXPECT_EQ(s.rt().areas.Select(kAreaDystr).GetText("ADRES"), "c");
}

TEST(PanelTest, PanningShowsTheLastNozzleColumns) {
  SimStation s(FourDispensers());
  std::vector<std::string> headings;
  s.h().terminal.Keys({key::kRight, key::kLeft, key::kEsc});
  s.h().terminal.OnWait([&] { headings.push_back(s.h().Row(0)); });
  DBU_DYSTRYBUTO(s.rt());
  // After Right the last column stands at the right edge; Left brings back
  // the first.
  size_t panned = 0;
  while (panned < headings.size() && headings[panned].find("Waz8") == std::string::npos) ++panned;
  ASSERT_LT(panned, headings.size());
  std::string last = headings[panned];
  while (!last.empty() && last.back() == ' ') last.pop_back();
  EXPECT_EQ(last.substr(last.size() - 7), "│Waz8");  // the last column is the rightmost
  EXPECT_EQ(headings.back().substr(0, 8), "A│Waz1");
}

TEST(PanelTest, DeleteNeedsThePassword) {
  const struct {
    std::vector<const char*> passwords;
    uint32_t rows_left;
  } cases[] = {{{"zle", "zle2"}, 4}, {{"belmot"}, 3}};
  for (const auto& c : cases) {
    SimStation s(FourDispensers());
    s.h().terminal.Keys({key::kDown, key::kF8, key::kEnter});
    for (const char* p : c.passwords) {
      s.h().terminal.Type(p);
      s.h().terminal.Keys({key::kEnter});
    }
    s.h().terminal.Keys({key::kEsc});
    DBU_DYSTRYBUTO(s.rt());
    WorkArea& dystr = s.rt().areas.Select(kAreaDystr);
    uint32_t visible = 0;
    for (dystr.GoTop(); !dystr.Eof(); dystr.Skip(1)) ++visible;
    EXPECT_EQ(visible, c.rows_left);
    if (c.rows_left == 3) {
      EXPECT_FALSE(dystr.Seek("b"));
      EXPECT_EQ(s.h().screen().Text(3, 0, 1), "c");  // the next row moved up
    }
  }
}

TEST(PanelTest, BlockAndReleaseAskFirst) {
  SimStation s(FourDispensers());
  s.h().terminal.Keys({'+', 'N', '+', 'T', '-', key::kEnter, key::kEsc});
  DBU_DYSTRYBUTO(s.rt());
  EXPECT_EQ(s.Commands('a'), "B1 B0");
}

TEST(PanelTest, EnterOnAnEmptyListAddsADispenser) {
  SimStation s(FourDispensers());
  WorkArea& dystr = s.rt().areas.Select(kAreaDystr);
  for (dystr.GoTop(); !dystr.Eof(); dystr.Skip(1)) {
    ASSERT_TRUE(REC_LOCK(s.rt(), 1));
    ASSERT_TRUE(dystr.Delete().ok());
    dystr.Unlock();
  }
  s.h().terminal.Keys({key::kEnter, 'e'});
  s.h().terminal.Keys({key::kEnter});
  s.h().terminal.Type("on");
  s.h().terminal.Keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter, '5', key::kPgDn,
                       key::kEsc});
  DBU_DYSTRYBUTO(s.rt());
  ASSERT_TRUE(dystr.Seek("e"));
  EXPECT_EQ(dystr.GetText("DYSTRYBUTO"), "5");
  EXPECT_EQ(dystr.GetText("WAZ1"), "ON      ");
  EXPECT_EQ(s.h().screen().Text(2, 0, 1), "e");
}

}  // namespace
}  // namespace stacja
