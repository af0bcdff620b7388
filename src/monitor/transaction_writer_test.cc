#include "monitor/transaction_writer.h"

#include <gtest/gtest.h>

#include "tables/init_dbf.h"
#include "tables/net.h"
#include "console/headless_console.h"
#include "platform/fake/oracle.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

class TransactionWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(INIT_DBF(rt_));
    WorkArea& dystr = rt_.areas.Select(kAreaDystr);
    ASSERT_TRUE(dystr.Seek("b"));
    ASSERT_TRUE(REC_LOCK(rt_, 1));
    ASSERT_TRUE(dystr.ReplaceText("NR_WEZA", "2").ok());
    ASSERT_TRUE(dystr.ReplaceText("WAZ", "ON").ok());
    ASSERT_TRUE(dystr.ReplaceNumber("LITRY", 12.5).ok());
    ASSERT_TRUE(dystr.ReplaceNumber("WARTOSC", 77.38).ok());
    ASSERT_TRUE(dystr.ReplaceText("RD", "PAR").ok());
    ASSERT_TRUE(dystr.ReplaceText("NRD", "123/12").ok());
    ASSERT_TRUE(dystr.ReplaceDate("DATA", "20261211").ok());
    ASSERT_TRUE(dystr.ReplaceText("OPERATOR", "9").ok());
    ASSERT_TRUE(dystr.ReplaceText("X_X", "W").ok());
    dystr.Unlock();
  }

  void At(int hour, int minute) {
    h_.clock.SetLocalTime({2026, 12, 12, hour, minute, 5, 0});
  }

  std::string Cdow() {
    return RunPython(
        "import dbf\n"
        "t = dbf.Table('cdow.dbf'); t.open(dbf.READ_ONLY)\n"
        "for r in t:\n"
        "    print('|'.join(str(v).rstrip() if v is not None else '' for v in r))\n");
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  Runtime rt_{h_.console, h_.clock};
};

TEST_F(TransactionWriterTest, CopiesTheDispenserRowAndStampsIt) {
  At(14, 30);
  rt_.areas.Select(kAreaDystr);
  ASSERT_TRUE(ZAPISZ_CDOW(rt_));
  // WARTOSC has no place in the row; the operator comes from the row the
  // transaction table stood on (none yet: blank), not from the dispenser.
  EXPECT_EQ(Cdow(), "b|2|2|ON|||12.5|2026-12-12|14:30:05|PAR|123/12|2026-12-11||||W\n");
  EXPECT_EQ(rt_.areas.selected(), kAreaDystr);
  EXPECT_EQ(rt_.areas.Current().GetText("ADRES"), "b");
  EXPECT_FALSE(rt_.areas.Current().HoldsLock());
  EXPECT_FALSE(rt_.areas.Select(kAreaCdow).HoldsLock());
}

TEST_F(TransactionWriterTest, OperatorComesFromTheTransactionRowTheTableStandsOn) {
  At(10, 0);
  WorkArea& cdow = rt_.areas.Select(kAreaCdow);
  for (const char* oper : {"4", "5"}) {
    ASSERT_TRUE(ADD_REC(rt_, 1));
    ASSERT_TRUE(cdow.ReplaceText("OPERATOR", oper).ok());
    cdow.Unlock();
  }
  cdow.GoTop();  // on the row of operator 4
  rt_.areas.Select(kAreaDystr);
  ZAPISZ_CDOW(rt_);
  cdow.GoBottom();
  EXPECT_EQ(cdow.GetText("OPERATOR"), "4");
}

TEST_F(TransactionWriterTest, EveryTenthRowInTheEarlyHoursReopensTheTable) {
  const struct {
    int hour, minute;
    bool reopened;
  } cases[] = {{3, 0, true}, {2, 0, true}, {5, 59, true}, {1, 30, false}, {6, 0, false}};
  for (auto c : cases) {
    WorkArea& cdow = rt_.areas.Select(kAreaCdow);
    while (cdow.LastRec() % 10 != 9) {
      ASSERT_TRUE(ADD_REC(rt_, 1));
      cdow.Unlock();
    }
    cdow.GoTop();
    // A mark only the open table carries: a reopened one has no filter.
    int filter_calls = 0;
    cdow.SetFilter([&filter_calls] {
      ++filter_calls;
      return true;
    });
    At(c.hour, c.minute);
    rt_.areas.Select(kAreaDystr);
    ZAPISZ_CDOW(rt_);
    WorkArea& after = rt_.areas.Select(kAreaCdow);
    const uint32_t recno = after.RecNo();
    const int calls = filter_calls;
    after.GoTop();
    const bool reopened = filter_calls == calls;
    after.ClearFilter();
    EXPECT_EQ(reopened, c.reopened) << c.hour << ":" << c.minute;
    if (c.reopened) {
      EXPECT_EQ(recno, after.LastRec());  // on the last row
      EXPECT_EQ(after.LastRec() % 10, 0u);
    }
  }
}

TEST_F(TransactionWriterTest, NothingIsWrittenWhenTheTableCannotBeOpened) {
  rt_.areas.Select(kAreaCdow).Close();
  std::rename("cdow.dbf", "cdow.bak");
  std::system("mkdir cdow.dbf && touch cdow.dbf/x");
  rt_.areas.Select(kAreaDystr);
  EXPECT_TRUE(ZAPISZ_CDOW(rt_));
  EXPECT_EQ(rt_.areas.selected(), kAreaDystr);
  EXPECT_EQ(rt_.areas.Current().GetText("ADRES"), "b");
}

}  // namespace
}  // namespace stacja
