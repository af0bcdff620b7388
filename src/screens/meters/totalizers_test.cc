/*
 * Checks the totalizer reading against a simulated forecourt whose two dispensers answer the bus
 * while the operator's answers are scripted. The fixture's Read runs the whole ODCZYT_LICZNIKOW
 * and returns the printed report lines, while Rows reads pa or pal back as compact text. Between
 * readings a test can change a simulated totalizer or a nozzle's fuel, add history or transaction
 * rows, or hold a lock as another station would. Free tests cover the digit conversion, the
 * counter turn and a history rebuild stopped at each of its steps.
 */
#include "screens/meters/totalizers.h"
#include "screens/viewer/viewer.h"
#include "screens/meters/tanks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/table_ops.h"
#include "platform/fake/lock_peer.h"
#include "platform/number_text.h"
#include "screens/meters/meter_test_support.h"
#include "sim/script.h"
#include "tables/meter_tables.h"
#include "tables/station_tables.h"
#include "tables/tworz.h"

namespace stacja {
namespace {

// Two dispensers with two nozzles each: a holds ON and PB95, b PB95 and ON.
// Totalizers in hundredths of a litre.
sim::ForecourtConfig TwoByTwo() {
  sim::ForecourtConfig config;
  // Hundredths turn into the stored litres through the tenths the bus gives: 100000 reads as
  // 1000.00, 250050 as 2500.50, 1234560 as 12345.60 and 9900 as 99.00.
  config.dispensers = {{'a', {{"ON", 619, 100000}, {"PB95", 659, 250050}}, {}},
                       {'b', {{"PB95", 659, 1234560}, {"ON", 619, 9900}}, {}}};
  return config;
}

class TotalizerTest : public ::testing::Test {
 protected:
  // The WAZ fields are set to the same fuels as the simulated dispensers, so each configured
  // nozzle answers.
  TotalizerTest() : s_(TwoByTwo()) {
    Nozzles('a', {"ON", "PB95"});
    Nozzles('b', {"PB95", "ON"});
  }

  void Nozzles(char address, const std::vector<std::string>& fuels) {
    WorkArea& row = s_.Row(address);
    // The row is locked before its WAZ fields change. Fields past the given fuels are blanked, so
    // a shorter list leaves the other nozzles unconfigured.
    ASSERT_TRUE(REC_LOCK(s_.rt(), 1));
    for (int n = 1; n <= 8; ++n) {
      const std::string fuel =
          n <= static_cast<int>(fuels.size()) ? fuels[n - 1] : "";
      ASSERT_TRUE(row.ReplaceText("WAZ" + std::to_string(n), fuel).ok());
    }
    row.Unlock();
  }

  // One reading, answering the zeroing question with zero ('T' or 'N').
  std::vector<std::string> Read(int zero) {
    // Only the zeroing question is answered; seen_ keeps every message shown for later checks.
    Operator op(s_, {{"Zerowac liczniki", zero}});
    EXPECT_TRUE(ODCZYT_LICZNIKOW(s_.rt()));
    seen_ = op.seen();
    return ReportLines("pa_tot.prn");
  }

  void SetTotalizer(char address, int nozzle, int64_t hundredths) {
    ASSERT_TRUE(s_.forecourt().mutable_dispenser(address)->SetTotalizer(
        nozzle, hundredths));
  }

  // Rows of a table: "address nozzle LITRY_0 LITRY_1 LITRY fuel".
  std::vector<std::string> Rows(const std::string& file) {
    // A separate shared work area, so the program's own areas keep their state.
    WorkArea area(0, s_.rt().clock);
    EXPECT_TRUE(area.Use(file, "ROWS", false).ok());
    std::vector<std::string> out;
    for (area.GoTop(); !area.Eof(); area.Skip(1)) {
      char numbers[64];
      std::snprintf(numbers, sizeof numbers, " %.2f %.2f %.2f ",
                    area.GetNumber("LITRY_0"), area.GetNumber("LITRY_1"),
                    area.GetNumber("LITRY"));
      out.push_back(area.GetText("ADRES") + area.GetText("NR_WEZA") + numbers +
                    area.GetTrimmed("PALIWO"));
    }
    return out;
  }

  SimStation s_;
  std::string seen_;
};

// The last case keeps its blanks, drops the zeros after them and gives 123.4.
TEST(ValLitryTest, DigitsAreTenthsOfALitre) {
  const struct {
    const char* digits;
    double litres;
  } cases[] = {
      {"00123456", 12345.6},   {"00000000", 0},   {"99999999", 9999999.9},
      {"10000000", 1000000.0}, {"00000005", 0.5}, {"  001234", 123.4},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(VALLITRY(c.digits), c.litres) << c.digits;
}

TEST(LitresBetweenTest, LowerCountsBackUnlessTheCounterTurned) {
  const struct {
    double before, now, litres;
  } cases[] = {
      {1000.0, 1250.5, 250.5},
      {1250.5, 1000.0, -250.5},     // a replaced counting unit
      {9999990.0, 5.0, 15.0},       // past 9 999 999.9 the counter starts at 0
      {5000000.0, 5.0, -4999995.0}  // far from the top: no turn
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(LitresBetween(c.before, c.now), c.litres)
        << c.before << " " << c.now;
  }
}

TEST_F(TotalizerTest,
       FirstReadingThenZeroingThenTheDifferencesPerNozzleAndFuel) {
  // No history yet, so LITRY_0 and LITRY are zero for all four rows; 'T' then stores them in pal.
  std::vector<std::string> report = Read('T');
  EXPECT_EQ(Rows("pa"),
            (std::vector<std::string>{
                "a1 0.00 1000.00 0.00 ON", "a2 0.00 2500.50 0.00 PB95",
                "b1 0.00 12345.60 0.00 PB95", "b2 0.00 99.00 0.00 ON"}));
  ASSERT_GE(report.size(), 10u);
  EXPECT_EQ(report[2], "ODCZYT TOTALIZATOROW LITROW");
  EXPECT_TRUE(HasLine(report, "ON                    0.0"));
  EXPECT_TRUE(HasLine(report, "PB95                  0.0"));
  // Detail rows: first readings have a blank previous date in its shape.
  EXPECT_TRUE(HasLine(
      report,
      "ON       a 1          0.0    .  .                          1 000.0"));
  EXPECT_TRUE(HasLine(
      report,
      "PB95     b 1          0.0    .  .                         12 345.6"));
  EXPECT_EQ(Rows("pal").size(), 4u);

  SetTotalizer('a', 1, 100000 + 4025);    // 40.25 l of ON, read as 40.2
  SetTotalizer('b', 1, 1234560 + 10000);  // 100 l of PB95
  report = Read('N');
  // 1040.20 - 1000.00 gives 40.20 for a1; b1 gains 100.00.
  EXPECT_EQ(Rows("pa")[0], "a1 1000.00 1040.20 40.20 ON");
  EXPECT_EQ(Rows("pa")[2], "b1 12345.60 12445.60 100.00 PB95");
  EXPECT_TRUE(HasLine(report, "ON                   40.2"));
  EXPECT_TRUE(HasLine(report, "PB95                100.0"));
  // The fuel footer: litres of the fuel, then its current totalizers.
  EXPECT_TRUE(HasLine(
      report,
      "ON                   40.2                                  1 139.2"));
  EXPECT_EQ(Rows("pal").size(), 4u);  // N leaves the history

  // Compared with the same older reading again.
  report = Read('N');
  // 'N' left pal holding only the first reading, so a1 still compares with 1000.00.
  EXPECT_EQ(Rows("pa")[0], "a1 1000.00 1040.20 40.20 ON");
}

TEST_F(TotalizerTest, AFuelMovedToAnotherNozzleComparesPerNozzle) {
  Read('T');
  Nozzles('a', {"PB95", "ON"});
  SetTotalizer('a', 2, 250050 + 1000);
  Read('N');
  const std::vector<std::string> rows = Rows("pa");
  EXPECT_EQ(rows[0], "a1 1000.00 1000.00 0.00 PB95");
  EXPECT_EQ(rows[1], "a2 2500.50 2510.50 10.00 ON");
}

// 900.00 is below 1000.00 and far from the turn window, so the result is -100.00, printed with the
// sign just before its first digit.
TEST_F(TotalizerTest, ALowerTotalizerPrintsNegative) {
  Read('T');
  SetTotalizer('a', 1, 90000);
  const std::vector<std::string> report = Read('N');
  EXPECT_EQ(Rows("pa")[0], "a1 1000.00 900.00 -100.00 ON");
  EXPECT_TRUE(HasLineWith(report, "ON       a 1       -100.0"));
}

// Only a well-formed "AG" reply is a totalizer; a nozzle without one gets
// no row and the report names it.
TEST_F(TotalizerTest, ANozzleWithoutAWellFormedReplyGetsNoRowAndIsNamed) {
  const struct {
    const char* fault;
    const char* why;
  } cases[] = {
      {"a/2:nak:0:-", "odmowa wyboru weza"},
      {"a/2:silent:0:-", "brak odpowiedzi"},
      {"a/2:badsum:0:-", "zla odpowiedz"},  // 14 characters, wrong checksum
      {"a/2:noterm:0:-", "zla odpowiedz"},  // cut short
  };
  for (const auto& c : cases) {
    // Faults are cleared before each case so only one applies. pa is re-created by every reading,
    // so exactly three rows remain each time.
    s_.forecourt().ClearFaults();
    sim::Fault f;
    std::string why;
    ASSERT_TRUE(sim::ParseFault(c.fault, s_.rt().clock.MonotonicMs(), &f, &why))
        << why;
    s_.forecourt().AddFault(f);
    const std::vector<std::string> report = Read('N');
    const std::vector<std::string> rows = Rows("pa");
    ASSERT_EQ(rows.size(), 3u) << c.fault;
    EXPECT_EQ(rows[0].substr(0, 2), "a1");
    EXPECT_EQ(rows[1].substr(0, 2), "b1");
    EXPECT_TRUE(
        HasLineWith(report, std::string("dystrybutor a waz 2: ") + c.why))
        << c.fault;
  }
}

// Without a place for its rows the reading stops before asking anything:
// a damaged history, or a current-reading table another station holds.
TEST_F(TotalizerTest, TablesThatCannotBeOpenedStopTheReadingBeforeTheBus) {
  // The first reading creates both tables.
  Read('N');
  for (const char* file : {"pal.dbf", "pa.dbf"}) {
    std::unique_ptr<LockPeer> other_station;
    if (std::string(file) == "pal.dbf") {
      // A pal.dbf that is not a table makes PAL_LICZNIKI fail.
      std::ofstream(file, std::ios::trunc) << "not a table";
    } else {
      // With pal.dbf gone, the history is created anew and passes. The peer's shared lock on
      // pa.dbf then stops the exclusive open of pa.
      std::remove("pal.dbf");
      other_station = std::make_unique<LockPeer>(file);
      ASSERT_TRUE(other_station->LockShared(kUseLockOffset, 1));
    }
    // Drains what the first reading sent, so the later call sees only traffic from the failed
    // reading.
    s_.Commands('a');
    Operator op(s_, {});
    EXPECT_FALSE(ODCZYT_LICZNIKOW(s_.rt())) << file;
    EXPECT_NE(op.seen().find("Problem z plikiem: " + std::string(file)),
              std::string::npos)
        << op.seen();
    EXPECT_EQ(s_.Commands('a'), "")
        << "nothing may be asked without a place for the rows";
    EXPECT_EQ(op.pages(), 0);
  }
}

TEST_F(TotalizerTest, HistoryAppendsThatFailAreCountedAndReported) {
  Read('N');  // creates the history
  LockPeer peer("pal.dbf");
  // With the append lock held, all four appends fail, so the message counts 4 and pal stays empty.
  ASSERT_TRUE(peer.Lock(kAppendLockOffset, 1));
  Read('T');
  EXPECT_NE(seen_.find("Nie zapisano w historii 4 odczytow"),
            std::string::npos);
  peer.Unlock(kAppendLockOffset, 1);
  EXPECT_EQ(Rows("pal").size(), 0u);
}

TEST_F(TotalizerTest, ReadingsStoredInTheSameSecondTheLaterOneIsTheBaseline) {
  // 'N' creates an empty history.
  Read('N');
  ASSERT_TRUE(PAL_LICZNIKI(s_.rt()));
  WorkArea& pal = s_.rt().areas.Select(kAreaPal);
  // Two rows of the same date and time; the one appended second, 990.00, must be the baseline:
  // 1000.00 - 990.00 = 10.00.
  for (const char* litres : {"      900.00", "      990.00"}) {
    std::string image = pal.table()->BlankRecord();
    pal.SetInImage(&image, "ADRES", "a");
    pal.SetInImage(&image, "NR_WEZA", "1");
    pal.SetInImage(&image, "LITRY_1", litres);
    pal.SetInImage(&image, "PALIWO", "ON");
    pal.SetInImage(&image, "DATA", "20260615");
    pal.SetInImage(&image, "CZAS", "10:00:00");
    ASSERT_TRUE(ADD_REC(s_.rt(), 1, image));
    pal.Unlock();
  }
  pal.Close();
  Read('N');
  EXPECT_EQ(Rows("pa")[0], "a1 990.00 1000.00 10.00 ON");
}

TEST_F(TotalizerTest, SalesRecordedSinceTheLastReadingAgainstTheTotalizer) {
  Read('T');
  // A minute passes, so transactions stamped now fall after the previous reading.
  s_.rt().clock.SleepMs(60'000);
  // Transactions of a1 since: 30.00 + 8.00 recorded, 40.00 on the meter.
  WorkArea& cdow = s_.rt().areas.Select(kAreaCdow);
  const LocalTime now = s_.rt().clock.Now();
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.year, now.month,
                now.day);
  for (const char* litres : {"   30.00", "    8.00"}) {
    std::string image = cdow.table()->BlankRecord();
    cdow.SetInImage(&image, "ADRES", "a");
    cdow.SetInImage(&image, "NR_WEZA", "1");
    cdow.SetInImage(&image, "LITRY", litres);
    cdow.SetInImage(&image, "R_DATA", date);
    cdow.SetInImage(&image, "R_CZAS", now.TimeText());
    ASSERT_TRUE(ADD_REC(s_.rt(), 1, image));
    cdow.Unlock();
  }
  // 4000 hundredths is 40.0 l against 38.0 recorded, a difference of 2.0 that gets the "!" mark.
  // b1 has no transactions and shows zeros.
  SetTotalizer('a', 1, 100000 + 4000);
  const std::vector<std::string> report = Read('N');
  EXPECT_TRUE(
      HasLine(report, "a 1         40.0          38.0           2.0  !"));
  EXPECT_TRUE(HasLine(report, "b 1          0.0           0.0           0.0"));

  // The tank report shows the same check beside the tanks, in this run and
  // in a later one (the reading's table no longer open).
  RegisterMeterReports(s_.rt());
  // The first pass runs with pa still open from this run; the second closes it, so LastSaleCheck
  // opens it itself.
  for (bool later_run : {false, true}) {
    if (later_run) s_.rt().areas.Select(kAreaPa).Close();
    Operator op(s_, {});
    VIEW_DRUK(s_.rt(), "Odczyt2_zbiornikow", "odczyt2.prn");
    const std::vector<std::string> tanks = ReportLines("odczyt2.prn");
    EXPECT_TRUE(HasLine(tanks, "a 1         40.0          38.0           2.0  !"))
        << "later run: " << later_run;
  }
}

// The history of an older layout (no PALIWO) is rebuilt beside the old
// file. Wherever the program stops, a restart finds every row.
TEST(PalRebuildTest, AStopAtEachStepOfTheRebuildKeepsEveryHistoryRow) {
  for (const char* stop :
       {"created", "copied", "synced", "kept", "renamed", ""}) {
    SimStation s(TwoByTwo());
    Runtime& rt = s.rt();
    const std::vector<FieldSpec> old_layout = {
        {"ADRES", 'C', 1, 0},    {"NR_WEZA", 'C', 1, 0},
        {"LITRY_0", 'N', 12, 2}, {"LITRY_1", 'N', 12, 2},
        {"LITRY", 'N', 12, 2},   {"DATA", 'D', 8, 0},
        {"CZAS", 'C', 8, 0}};
    ASSERT_TRUE(DbfTable::Create("pal.dbf", old_layout, rt.clock.Now()).ok());
    {
      WorkArea area(0, rt.clock);
      ASSERT_TRUE(area.Use("pal", "OLD", true).ok());
      // LITRY_1 values 1 to 50, so the rows must sum to 1275.
      for (int i = 1; i <= 50; ++i) {
        std::string image = area.table()->BlankRecord();
        area.SetInImage(&image, "ADRES", "a");
        area.SetInImage(&image, "LITRY_1", FormatNumber(i, 12, 2));
        ASSERT_TRUE(area.Append(image).ok());
      }
      area.Close();
    }
    const Status st =
        RestructureTable(rt, PalTable(), "pal", "test",
                         [&](std::string_view step) { return step == stop; });
    EXPECT_EQ(st.ok(), std::string(stop).empty()) << stop;
    // The program starts again and opens its history.
    ASSERT_TRUE(PAL_LICZNIKI(rt)) << stop;
    WorkArea& pal = rt.areas.Select(kAreaPal);
    EXPECT_GT(pal.FieldPos("PALIWO"), 0) << stop;
    double sum = 0;
    int rows = 0;
    for (pal.GoTop(); !pal.Eof(); pal.Skip(1), ++rows)
      sum += pal.GetNumber("LITRY_1");
    EXPECT_EQ(rows, 50) << stop;
    EXPECT_DOUBLE_EQ(sum, 50 * 51 / 2) << stop;
    pal.Close();
    EXPECT_FALSE(FILE_X("xxx.dbf"))
        << "the history has a scratch name of its own";
  }
}

}  // namespace
}  // namespace stacja
