#include "tables/repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console/headless_console.h"
#include "platform/fake/oracle.h"
#include "platform/fake/temp_dir.h"
#include "tables/init_dbf.h"
#include "tables/net.h"

namespace stacja {
namespace {

void SetCount(uint32_t count) {
  std::fstream f("cdow.dbf", std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(4);
  for (int i = 0; i < 4; ++i) f.put(static_cast<char>((count >> (8 * i)) & 0xFF));
}

TEST(RepairTest, TheHeaderCountsTheWholeRowsAgainAndNoReadableRowIsDropped) {
  const struct {
    const char* what;
    uint32_t count;       // what the damaged header says
    int extra_bytes;      // bytes of a row begun after the last whole one
    uint32_t rows_after;  // the count after the repair
  } cases[] = {
      {"counts past the end", 25, 0, 20},
      {"counts too few (an append stopped before its count)", 18, 0, 20},
      {"a row cut short at the end", 30, 7, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedStationDir dir;
    HeadlessConsole h;
    TableContext rt(h.console, h.clock);
    ASSERT_TRUE(INIT_DBF(rt));
    WorkArea& cdow = rt.areas.Select(kAreaCdow);
    for (int i = 1; i <= 20; ++i) {
      ASSERT_TRUE(ADD_REC(rt, 1));
      ASSERT_TRUE(cdow.ReplaceNumber("LITRY", i).ok());
      cdow.Unlock();
    }
    rt.areas.CloseAll();
    if (c.extra_bytes > 0) {
      // Over the end-of-file mark: a row's mark and a few bytes of it.
      std::filesystem::resize_file("cdow.dbf", std::filesystem::file_size("cdow.dbf") - 1);
      std::ofstream("cdow.dbf", std::ios::app | std::ios::binary)
          << " " << std::string(c.extra_bytes - 1, '9');
    }
    SetCount(c.count);
    const TableCheck before = CheckStationTable(rt, CdowTable());
    EXPECT_NE(before.problem, "");
    EXPECT_EQ(before.whole, 20u);
    std::string out;
    EXPECT_EQ(RunRepair(rt, "CDOW", &out), 0) << out;
    const TableCheck after = CheckStationTable(rt, CdowTable());
    EXPECT_EQ(after.problem, "");
    EXPECT_EQ(after.counted, c.rows_after);
    EXPECT_TRUE(std::filesystem::exists("cdow.bak"));
    // Another reader sees every row, and the program can append again.
    const std::string rows = RunPython(
        "import dbf\nt = dbf.Table('cdow.dbf'); t.open(dbf.READ_ONLY)\nprint(len(t), t[19].litry)\n");
    EXPECT_EQ(rows, "20 20.0\n");
    ASSERT_TRUE(INIT_CDOW(rt));
    EXPECT_TRUE(ADD_REC(rt, 1)) << rt.table_error;
  }
}

TEST(RepairTest, CheckNamesWhatIsDamagedAndRepairRefusesATableInUse) {
  ScopedStationDir dir;
  HeadlessConsole h;
  TableContext rt(h.console, h.clock);
  ASSERT_TRUE(INIT_DBF(rt));
  std::string out;
  EXPECT_EQ(RunCheck(rt, &out), 0) << out;
  // The table open here (its use lock held): another copy must not touch it.
  SetCount(3);
  out.clear();
  EXPECT_EQ(RunCheck(rt, &out), 1);
  EXPECT_NE(out.find("cdow.dbf: the header counts 3 rows, the file holds 0 whole"),
            std::string::npos)
      << out;
  out.clear();
  EXPECT_EQ(RunRepair(rt, "cdow", &out), 1);
  EXPECT_NE(out.find("open in another program"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunRepair(rt, "kasa", &out), 1);
  EXPECT_NE(out.find("not a station table"), std::string::npos);
}

}  // namespace
}  // namespace stacja
