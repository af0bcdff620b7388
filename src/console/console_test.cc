#include "console/console.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/cp852.h"
#include "platform/keys.h"
#include "console/headless_console.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

TEST(ConsoleOutputTest, FramesAndLines) {
  HeadlessConsole h;
  h.console.Box(1, 2, 3, 6, 1);
  h.console.Box(5, 2, 7, 6, 2);
  h.console.Box(9, 2, 9, 6, 1);   // equal rows: a horizontal line
  h.console.Box(11, 2, 13, 2, 2);  // equal columns: a vertical line
  EXPECT_EQ(h.Row(1).substr(0, 2 + 5 * 3), "  ┌───┐");
  EXPECT_EQ(h.Row(2).substr(0, 2 + 3 + 3 + 3), "  │   │");
  EXPECT_EQ(h.Row(3).substr(0, 2 + 5 * 3), "  └───┘");
  EXPECT_EQ(h.Row(5).substr(0, 2 + 5 * 3), "  ╔═══╗");
  EXPECT_EQ(h.Row(7).substr(0, 2 + 5 * 3), "  ╚═══╝");
  EXPECT_EQ(h.Row(9).substr(0, 2 + 5 * 3), "  ─────");
  EXPECT_EQ(h.Row(12).substr(0, 2 + 3), "  ║");
}

TEST(ConsoleOutputTest, FrameLeavesTheInsideAlone) {
  HeadlessConsole h;
  h.console.Say(2, 3, "abc");
  h.console.Box(1, 2, 3, 6, 2, "RG/N");
  EXPECT_EQ(h.screen().Text(2, 3, 3), "abc");
  EXPECT_EQ(h.screen().AttrAt(2, 3), 0x07);
  EXPECT_EQ(h.screen().AttrAt(1, 2), 0x06);
  EXPECT_EQ(h.console.colour(), ColourSetting::Default());
}

TEST(ConsoleOutputTest, SayClearAndRegions) {
  HeadlessConsole h;
  h.console.SetColour("W+/B");
  h.console.Say(3, 75, "abcdefgh");  // cut at the edge
  EXPECT_EQ(h.screen().Text(3, 75, 5), "abcde");
  EXPECT_EQ(h.screen().AttrAt(3, 75), 0x1F);
  Region saved = h.console.SaveRegion(3, 70, 4, 79);
  h.console.SetColour("");
  h.console.Clear(0, 0, 24, 79);
  EXPECT_EQ(h.screen().Text(3, 75, 5), "     ");
  h.console.RestoreRegion(saved);
  EXPECT_EQ(h.screen().Text(3, 75, 5), "abcde");
  EXPECT_EQ(h.screen().AttrAt(3, 76), 0x1F);
  h.console.Say(5, 5, "x");
  EXPECT_EQ(h.console.Row(), 5);
  EXPECT_EQ(h.console.Col(), 6);
  h.console.Out("yz");
  EXPECT_EQ(h.screen().Text(5, 5, 3), "xyz");
  h.console.Cls();
  EXPECT_EQ(h.console.Row(), 0);
  EXPECT_EQ(h.console.Col(), 0);
}

TEST(ConsoleOutputTest, LineOutputScrollsAtTheLastRow) {
  HeadlessConsole h;
  h.console.SetPos(23, 0);
  h.console.QOut("one");
  h.console.QQOut(" more");
  EXPECT_EQ(h.screen().Text(24, 0, 8), "one more");
  h.console.Say(0, 0, "top");
  h.console.Say(1, 0, "second");
  h.console.SetPos(24, 8);
  h.console.QOut("two");
  EXPECT_EQ(h.screen().Text(0, 0, 6), "second");
  EXPECT_EQ(h.screen().Text(23, 0, 8), "one more");
  EXPECT_EQ(h.screen().Text(24, 0, 4), "two ");
}

TEST(ConsoleOutputTest, LineOutputGoesIntoTheReportFileWhileRedirected) {
  ScopedStationDir dir;
  HeadlessConsole h;
  ASSERT_TRUE(h.console.channel().RedirectTo("raport.prn").ok());
  h.console.QOut("Raport");
  h.console.QQOut(Cp852(" zbiorników"));
  h.console.Say(10, 10, "on screen");
  h.console.QOut("");
  ASSERT_TRUE(h.console.channel().Close().ok());
  h.console.QOut("back");
  std::ifstream in("raport.prn", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "\r\nRaport " + Cp852("zbiorników") + "\r\n");
  EXPECT_EQ(h.screen().Text(10, 10, 9), "on screen");
  EXPECT_EQ(h.screen().Text(11, 0, 4), "back");
}

TEST(ConsoleKeyboardTest, StuffedKeysComeFirstAndWaitsRunOnTheClock) {
  HeadlessConsole h;
  h.terminal.Keys({'a'});
  h.console.Keyboard({key::kEsc, key::kEnter});
  EXPECT_EQ(h.console.NextKey(), key::kEsc);
  EXPECT_EQ(h.console.Inkey(0), key::kEsc);
  EXPECT_EQ(h.console.Inkey(0), key::kEnter);
  EXPECT_EQ(h.console.Inkey(0), 'a');
  EXPECT_EQ(h.console.LastKey(), 'a');
  EXPECT_EQ(h.console.Inkey(2.5), key::kNone);
  EXPECT_EQ(h.clock.ElapsedMs(), 2500);
  EXPECT_EQ(h.console.PollKey(), key::kNone);
  EXPECT_EQ(h.clock.ElapsedMs(), 2500);
  h.terminal.KeyAfter(10, 'b');
  EXPECT_EQ(h.console.Inkey(0.01), 'b');
  EXPECT_EQ(h.console.LastKey(), 'b');
}

TEST(ConsoleKeyboardTest, NextKeyLeavesTheKeyWaiting) {
  HeadlessConsole h;
  h.terminal.Keys({'q'});
  EXPECT_EQ(h.console.NextKey(), 'q');
  EXPECT_EQ(h.console.NextKey(), 'q');
  EXPECT_EQ(h.console.PollKey(), 'q');
  EXPECT_EQ(h.console.NextKey(), key::kNone);
}

TEST(FileXTest, IgnoresBlanksAndLetterCase) {
  ScopedStationDir dir;
  dir.WriteFile("zbiornik.txt", "");
  dir.WriteFile("Pdf.Txt", "");
  EXPECT_TRUE(FILE_X("ZBIORNIK.TXT"));
  EXPECT_TRUE(FILE_X(" zbior nik.txt "));
  EXPECT_TRUE(FILE_X("PDF.TXT"));
  EXPECT_FALSE(FILE_X("KOPIA.TXT"));
  EXPECT_FALSE(FILE_X("   "));
}

}  // namespace
}  // namespace stacja
