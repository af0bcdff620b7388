/*
 * Tests both tank reports against a simulated forecourt with one dispenser and a gauge that has
 * five probes by default. Fix sets what the simulated gauge answers for a probe's query letter.
 * Fault injects bus faults, and GaugeCommands reads back what the gauge was sent, so a test can
 * check both the reports and the exchange. Dump and Table run a report through the viewer with an
 * Operator that leaves the pager, then split the written file into lines, the first of which is
 * empty.
 */
#include "screens/meters/tanks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/dbf_table.h"
#include "link/frames.h"
#include "platform/file_names.h"
#include "platform/number_text.h"
#include "screens/fuel_list.h"
#include "screens/meters/meter_io.h"
#include "screens/meters/meter_test_support.h"
#include "screens/viewer/viewer.h"
#include "sim/script.h"
#include "tables/meter_tables.h"
#include "tables/tworz.h"

namespace stacja {
namespace {

sim::ForecourtConfig Gauge(int probes) {
  sim::ForecourtConfig config;
  // The forecourt has one dispenser 'a' besides the gauge. Each probe uses the simulator's default
  // settings.
  config.dispensers = {{'a', {{"ON", 619, 0}}, {}}};
  for (int p = 0; p < probes; ++p) config.probes.push_back(sim::ProbeConfig{});
  return config;
}

class TankTest : public ::testing::Test {
 protected:
  // The reports are registered so that VIEW_DRUK can find them by name.
  explicit TankTest(int probes = 5) : s_(Gauge(probes)) {
    RegisterMeterReports(s_.rt());
  }

  std::vector<std::string> Dump() {
    Operator op(s_, {});
    VIEW_DRUK(s_.rt(), "Odczyt1_zbiornikow", "odczyt1.prn");
    return ReportLines("odczyt1.prn");
  }
  std::vector<std::string> Table() {
    Operator op(s_, {});
    VIEW_DRUK(s_.rt(), "Odczyt2_zbiornikow", "odczyt2.prn");
    return ReportLines("odczyt2.prn");
  }
  void Fault(const std::string& text) {
    sim::Fault f;
    std::string why;
    // Fault times are counted from the station clock's current monotonic time.
    ASSERT_TRUE(sim::ParseFault(text, s_.rt().clock.MonotonicMs(), &f, &why))
        << why;
    s_.forecourt().AddFault(f);
  }
  void Fix(int probe, char letter, int64_t value) {
    ASSERT_TRUE(s_.forecourt().mutable_gauge()->Fix(probe, letter, value));
  }
  // Commands the gauge received since the last call, e.g. "J01 AA AB ...".
  std::string GaugeCommands() { return s_.Commands('_'); }

  SimStation s_;
};

TEST_F(TankTest, FiveProbesGiveTwelveRowsFiveColumnsAndTheSimulatorsValues) {
  Fix(2, 'K', 153);     // 15.3 degrees
  Fix(3, 'G', 123456);  // 1234.56 mm
  const std::vector<std::string> report = Table();
  ASSERT_GE(report.size(), 9u);
  // Report lines: 0 empty, 1 printer set-up, 2 title, 3 blank, 4 date, 5 blank, 6 rule, 7 heading,
  // 8 rule, then query line n at index 8 + n.
  EXPECT_EQ(report[2], "ODCZYT ZBIORNIKOW");
  const std::string rule = std::string(44, '=') +
                           "|============|============|============|"
                           "============|============";
  EXPECT_EQ(report[6], rule);
  // 44 characters for number and label plus 13 for each of 5 probes: 44 + 65 = 109.
  EXPECT_EQ(report[6].size(), 109u);
  EXPECT_EQ(
      report[7],
      "Lp. POMIAR                                  | ZBIORNIK  1| ZBIORNIK  2|"
      " ZBIORNIK  3| ZBIORNIK  4| ZBIORNIK  5");
  EXPECT_EQ(report[8], rule);
  for (int line = 1; line <= 12; ++line) {
    const std::string& row = report[8 + line];
    EXPECT_EQ(row.size(), 109u) << row;
    EXPECT_EQ(row.substr(0, 4), FormatNumber(line, 2, 0) + ". ");
  }
  // This is probe 1's status. Column 1 starts at 44: a bar, then a 12-character field.
  EXPECT_EQ(report[9].substr(44, 13), "|        0   ");
  // Columns start at 44 + 13 * (probe - 1): probe 2 at 57, probe 3 at 70.
  EXPECT_EQ(report[18].substr(57, 13), "|     15.3 C ");  // line 10, probe 2
  EXPECT_EQ(report[15].substr(70, 13), "|  1234.56 mm");  // line 7, probe 3
  EXPECT_EQ(report[17].substr(4, 40),
            Cp852("Nr błędu w działaniu sondy") + std::string(14, ' '));
  // Every stored value is what the simulator answers.
  const std::string truth =
      s_.forecourt().gauge()->Describe(1, s_.rt().clock.MonotonicMs());
  EXPECT_NE(truth.find("C=018000"), std::string::npos) << truth;
  EXPECT_EQ(report[11].substr(44, 13), "|    18000 L ");
}

TEST_F(TankTest, TheReadingIsLeftWhereOtherProgramsCanReadIt) {
  Table();
  const std::string path =
      TablePath(s_.rt(), ZbTable(s_.rt().STACJA)) + ".dbf";
  std::unique_ptr<DbfTable> other;
  Status st = DbfTable::Open(FsName(path), DbfTable::Mode::kShared, &other);
  ASSERT_TRUE(st.ok()) << st.ToString();
  EXPECT_EQ(other->RecordCount(), 12u);
}

TEST_F(TankTest, DumpShowsFramesRepliesAndValues) {
  Fix(1, 'K', 153);
  Fix(2, 'A', 3);  // status 3: nothing more is asked
  const std::vector<std::string> report = Dump();
  EXPECT_TRUE(HasLine(report, "Zbiornik 01"));
  // Frame, reply and value share a line: the frame is written, then the reply and "= value" are
  // appended to it.
  EXPECT_TRUE(HasLine(report, "     " + std::string("\x02") +
                                  "0AK3A\x17 \x02"
                                  "0K0153" +
                                  CHECKSUM("0K0153") + "\x03 =  15.3 C "));
  EXPECT_TRUE(HasLine(report, "     " + std::string("\x02") +
                                  "0AA30\x17 \x02"
                                  "0A03" +
                                  CHECKSUM("0A03") + "\x03 =   3   "));
  EXPECT_EQ(std::count(report.begin(), report.end(), std::string(80, '-')), 4);
  // The form feed is the second-to-last line. The empty line Ending writes after it comes last.
  EXPECT_EQ(report[report.size() - 2], "\x0c");
}

TEST_F(TankTest, NoProbeAnsweringGivesTimeOutsAndAnEmptyGrid) {
  // With the gauge silent, every selection times out, giving one timeout line per probe.
  Fault("_:silent:0:-");
  const std::vector<std::string> dump = Dump();
  int timeouts = 0;
  for (const std::string& l : dump)
    timeouts += l.find("przekroczony limit czasu") != std::string::npos;
  EXPECT_EQ(timeouts, 5);
  const std::vector<std::string> table = Table();
  ASSERT_GE(table.size(), 10u);
  // BeforeQuery only runs for probes that answer, so no record was added and no row follows the
  // closing rule.
  EXPECT_EQ(table[8], table[6]);
  EXPECT_EQ(table[9], "");  // no rows
}

TEST_F(TankTest, ProbeCountZeroReadsFiveAndStaysFive) {
  s_.rt().I_SOND = 0;
  Table();
  EXPECT_EQ(s_.rt().I_SOND, 5);
  // The default of five means the fifth probe is selected.
  EXPECT_NE(GaugeCommands().find("J05"), std::string::npos);
}

// A probe without a valid status reply is not read further: before, it got
// eleven more queries of four seconds each.
TEST_F(TankTest, AProbeWithoutAValidStatusIsNotRead) {
  // Each fault spoils probe 2's status reply in its own way. Faults are cleared and the command
  // log is drained so that each pass is checked on its own.
  for (const char* fault : {"_/2:noterm:0:-", "_/2:badsum:0:-"}) {
    s_.forecourt().ClearFaults();
    Fault(fault);
    GaugeCommands();
    const std::vector<std::string> table = Table();
    const std::string commands = GaugeCommands();
    // The command after probe 2's status query is probe 3's selection, so probe 2 got no other
    // query.
    EXPECT_NE(commands.find("J02 AA J03"), std::string::npos)
        << fault << ": " << commands;
    EXPECT_EQ(table[9].substr(57, 13), "|brak odczytu") << fault;
    EXPECT_EQ(table[10].substr(57, 13), "|            ") << fault;
    EXPECT_TRUE(
        HasLine(Dump(), "Zbiornik 02 nieodczytany: brak poprawnego statusu"))
        << fault;
  }
}

TEST_F(TankTest, EscStopsBetweenProbes) {
  bool pressed = false;
  // Esc is typed once, as soon as the progress window names probe 2. The next Esc check, inside
  // probe 2 or in the pause after it, stops the reading.
  s_.h().terminal.OnWait([this, &pressed] {
    if (!pressed &&
        ScreenText(s_.h()).find("Zbiornik 02") != std::string::npos) {
      pressed = true;
      s_.h().terminal.Keys({key::kEsc});
    }
  });
  ODCZYT2_ZBIORNIKOW(s_.rt());
  s_.h().terminal.OnWait(nullptr);
  const std::string commands = GaugeCommands();
  EXPECT_EQ(commands.find("J03"), std::string::npos) << commands;
  EXPECT_NE(commands.find("J01"), std::string::npos);
}

TEST_F(TankTest, AlarmsOfWaterAndProductLevelsReachTheReportAndTheNotice) {
  // Entries are positional: there is a water limit only for probe 2 (50), and product limits for
  // probes 1 (300) and 3 (500).
  std::ofstream("vat.ini")
      << "[System]\r\nTankWaterMax=,50\r\nTankProductMin=300,,500\r\n";
  // With divisor 100, 8000 reads as 80.00 mm.
  Fix(2, 'H', 8000);   // 80.00 mm of water, limit 50
  Fix(3, 'G', 40000);  // 400.00 mm of product, limit 500
  Fix(1, 'G', 40000);  // 400.00 mm, limit 300: fine
  // A remote price download's news waits on the bottom row meanwhile.
  const std::string news = "Zdalna wysylka cen 08:00:00 - raport: F2 w panelu";
  s_.rt().console.SetNotice(Console::kNoticeReport, news);
  const std::vector<std::string> report = Table();
  EXPECT_TRUE(HasLine(
      report,
      "!!! ALARM Zbiornik 02: woda     80.00 mm powyzej limitu     50.00 mm"));
  EXPECT_TRUE(HasLine(report,
                      "!!! ALARM Zbiornik 03: produkt    400.00 mm ponizej "
                      "limitu    500.00 mm"));
  EXPECT_FALSE(HasLineWith(report, "Zbiornik 01:"));
  EXPECT_EQ(s_.rt().console.Notice(Console::kNoticeAlarm).substr(0, 23),
            "ALARM Zbiornik 02: woda");
  EXPECT_EQ(s_.rt().console.Notice(Console::kNoticeReport), news);
  // With the values back within their limits, the next reading clears the alarm notice.
  Fix(2, 'H', 100);
  Fix(3, 'G', 90000);
  Table();
  EXPECT_EQ(s_.rt().console.Notice(Console::kNoticeAlarm), "");
  // Neither reading took the other report's news away.
  EXPECT_EQ(s_.rt().console.Notice(Console::kNoticeReport), news);
}

class ElevenProbesTest : public TankTest {
 protected:
  // Eleven probes are set both in the simulator and in the probe count, one more than the table
  // has columns.
  ElevenProbesTest() : TankTest(11) { s_.rt().I_SOND = 11; }
};

TEST_F(ElevenProbesTest, TheTableKeepsTenAndSaysSoTheDumpHasAll) {
  const std::vector<std::string> table = Table();
  // Ten columns of 13 follow the 44-character first column.
  EXPECT_EQ(table[6].size(), 44u + 13u * 10u);
  EXPECT_TRUE(HasLineWith(table, "Sond: 11; tabela pokazuje zbiorniki 1-10"));
  EXPECT_TRUE(HasLine(Dump(), "Zbiornik 11"));
}

TEST(TankReplyTest, DecodingTakesOnlyDigitsAfterTheRightHeader) {
  const TankQuery& temp = TankQueries()[9];  // K, 4 digits, / 10
  ASSERT_EQ(temp.letter, 'K');
  const struct {
    std::string reply;
    bool valid, garbled;
    double value;
  } cases[] = {
      {Frame("K0153", kEtx).substr(0, 1) + "0K0153" + CHECKSUM("0K0153") +
           "\x03",
       true, false, 15.3},
      {"\x02"
       "0K01x3" +
           CHECKSUM("0K01x3") + "\x03",
       false, true, 0},
      {"\x02"
       "0K0153"
       "00\x03",
       false, false, 0},  // wrong checksum
      {"\x02"
       "0J0153" +
           CHECKSUM("0J0153") + "\x03",
       false, false, 0},
      {"\x02"
       "0K01",
       false, true, 0},  // cut short
      {"\x02"
       "0K0153" +
           CHECKSUM("0K0153"),
       false, false, 0},  // no ETX
      {"", false, false, 0},
  };
  // Cases in order: valid 15.3; a non-digit gives garbled; checksum "00" is wrong; letter J does
  // not match K; a reply cut after two digits counts as garbled; no ETX; empty reply.
  for (const auto& c : cases) {
    const TankValue v = DecodeTankReply(temp, c.reply, true);
    EXPECT_EQ(v.valid, c.valid) << VisibleBytes(c.reply);
    EXPECT_EQ(v.garbled, c.garbled) << VisibleBytes(c.reply);
    EXPECT_DOUBLE_EQ(v.value, c.value) << VisibleBytes(c.reply);
  }
}

TEST(TankReplyTest, ReplyBytesThatWouldBreakAReportBecomeVisible) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x02"
       "0A00\x03",
       "\x02"
       "0A00\x03"},  // the bus's own bytes stay
      {"a\rb\nc", "a<CR>b<LF>c"},
      {"\x0c\x1b"
       "E\x08",
       "<FF><ESC>E<BS>"},
      {std::string("x\0y", 3), "x<NUL>y"},
      {"\x1f\x7f", "<x1F><DEL>"},
  };
  // The bus bytes STX and ETX pass unchanged. Other control bytes become visible names, and 0x1F,
  // which has no name, is shown in hex.
  for (const auto& c : cases) EXPECT_EQ(VisibleBytes(c.in), c.out);
}

}  // namespace
}  // namespace stacja

namespace stacja {
namespace {

// F3, F9 and Alt-F9 of the fuel list start the readings and come back to
// the list.
TEST_F(TankTest, FuelListKeysStartTheReadings) {
  // F3, F9 and Alt-F9 each start a reading, and Esc finally leaves the fuel list.
  std::vector<int> keys = {key::kF3, key::kF9, key::kAltF9, key::kEsc};
  size_t next = 0;
  s_.h().terminal.set_idle_limit_ms(60'000);
  s_.h().terminal.OnWait([&] {
    if (s_.h().terminal.KeysLeft()) return;
    const std::string screen = ScreenText(s_.h());
    auto busy = [&](const char* text) {
      return screen.find(text) != std::string::npos;
    };
    // The handler leaves pagers and answers the totalizer question with 'T'. It sends the next key
    // only when the list is shown and no reading or message is on screen.
    if (s_.h().Row(24).find("Keys:") != std::string::npos) {
      s_.h().terminal.KeyAfter(100, key::kEsc);
    } else if (busy("Odczytac totalizatory")) {
      s_.h().terminal.KeyAfter(100, 'T');
    } else if (!busy("Odczyt") && !busy("PROSZE") && !busy("Otwieram") &&
               busy("Mag") && next < keys.size()) {
      s_.h().terminal.KeyAfter(100, keys[next++]);
    }
  });
  DBU_PALIWO(s_.rt());
  s_.h().terminal.OnWait(nullptr);
  // All four keys were used, and each reading wrote its file.
  EXPECT_EQ(next, keys.size());
  EXPECT_TRUE(
      HasLine(ReportLines("pa_tot.prn"), "ODCZYT TOTALIZATOROW LITROW"));
  EXPECT_TRUE(HasLine(ReportLines("odczyt2.prn"), "ODCZYT ZBIORNIKOW"));
  // "Zbiornik 05" in the dump shows that the fifth probe was read.
  EXPECT_TRUE(HasLine(ReportLines("odczyt1.prn"), "Zbiornik 05"));
}

}  // namespace
}  // namespace stacja
