#include "tables/stock_prices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/headless_console.h"
#include "engine/dbf_table.h"
#include "platform/fake/lock_peer.h"
#include "platform/fake/oracle.h"
#include "platform/fake/temp_dir.h"
#include "tables/init_dbf.h"
#include "tables/net.h"

namespace stacja {
namespace {

TEST(StockDirectoryTest, OnlyDigitsAtBothPlacesNameADirectory) {
  const struct {
    const char* bmr;
    const char* dir;
  } cases[] = {
      {"05.24", "24/05"},
      {"05.24     ", "24/05"},
      {"12/99", "99/12"},
      {"05.2", ""},     // too short
      {"..\\..", ""},   // would climb out of the working directory
      {"0/.24", ""},
      {"/5.24", ""},
      {" 5.24", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StockDirectory(c.bmr), c.dir) << c.bmr;
}

struct StockRow {
  const char* mag;
  const char* indeks;
  double cena2;
};

class StockPricesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(INIT_DBF(rt_));
    WorkArea& paliwo = rt_.areas.Select(kAreaPaliwo);
    const struct {
      const char* paliwo;
      const char* indeks;
      double cena2;
    } fuels[] = {{"ON", "ON", 5.00}, {"PB95", "PB95", 6.00}, {"LPG", "LPG", 3.00},
                 {"ADBLUE", "", 4.00}};
    for (const auto& f : fuels) {
      ASSERT_TRUE(ADD_REC(rt_, 1));
      ASSERT_TRUE(paliwo.ReplaceText("PALIWO", f.paliwo).ok());
      ASSERT_TRUE(paliwo.ReplaceText("MAG", "1").ok());
      ASSERT_TRUE(paliwo.ReplaceText("INDEKS", f.indeks).ok());
      ASSERT_TRUE(paliwo.ReplaceNumber("CENA2", f.cena2).ok());
      paliwo.Unlock();
    }
  }

  // The stock program's files: FIRMA.DBF with bmr, and under the directory
  // it names the stock file with its index on MAG+INDEKS; upper-case names
  // as that program may leave them.
  void MakeStock(const std::string& bmr, const std::vector<StockRow>& rows, bool upper,
                 const std::string& dir = "24/05") {
    const LocalTime today = {2026, 6, 15};
    ASSERT_TRUE(DbfTable::Create("firma.dbf", {{"NAZWA", 'C', 20, 0}, {"BMR", 'C', 10, 0}}, today)
                    .ok());
    WorkArea& a = rt_.areas.Select(90);
    ASSERT_TRUE(a.Use("firma", "firma", true).ok());
    ASSERT_TRUE(a.Append().ok());
    ASSERT_TRUE(a.ReplaceText("BMR", bmr).ok());
    a.Close();
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    ASSERT_TRUE(DbfTable::Create(dir + "/as.dbf",
                                 {{"NAZWA", 'C', 20, 0},
                                  {"MAG", 'C', 1, 0},
                                  {"INDEKS", 'C', 8, 0},
                                  {"CENA2", 'N', 10, 2}},
                                 today)
                    .ok());
    ASSERT_TRUE(a.Use(dir + "/as", "as", true).ok());
    for (const StockRow& r : rows) {
      ASSERT_TRUE(a.Append().ok());
      ASSERT_TRUE(a.ReplaceText("MAG", r.mag).ok());
      ASSERT_TRUE(a.ReplaceText("INDEKS", r.indeks).ok());
      ASSERT_TRUE(a.ReplaceNumber("CENA2", r.cena2).ok());
    }
    ASSERT_TRUE(a.CreateIndex(dir + "/as", "MAG+INDEKS").ok());
    a.Close();
    rt_.areas.Select(kAreaPaliwo);
    if (upper) {
      ASSERT_EQ(std::rename("firma.dbf", "FIRMA.DBF"), 0);
      ASSERT_EQ(std::rename((dir + "/as.dbf").c_str(), (dir + "/AS.DBF").c_str()), 0);
      ASSERT_EQ(std::rename((dir + "/as.ntx").c_str(), (dir + "/As.Ntx").c_str()), 0);
    }
  }

  void ResetPrices() {
    WorkArea& paliwo = rt_.areas.Select(kAreaPaliwo);
    for (paliwo.GoTop(); !paliwo.Eof(); paliwo.Skip(1)) {
      const std::string f = paliwo.GetTrimmed("PALIWO");
      ASSERT_TRUE(REC_LOCK(rt_, 1));
      ASSERT_TRUE(paliwo
                      .ReplaceNumber("CENA2", f == "ON"     ? 5.00
                                              : f == "PB95" ? 6.00
                                              : f == "LPG"  ? 3.00
                                                            : 4.00)
                      .ok());
      paliwo.Unlock();
    }
  }

  // PALIWO=CENA2 of every fuel, in table order.
  std::string Prices() {
    WorkArea& paliwo = rt_.areas.Select(kAreaPaliwo);
    std::string out;
    for (paliwo.GoTop(); !paliwo.Eof(); paliwo.Skip(1)) {
      paliwo.Refresh();
      char price[16];
      std::snprintf(price, sizeof price, "%.2f", paliwo.GetNumber("CENA2"));
      out += (out.empty() ? "" : " ") + paliwo.GetTrimmed("PALIWO") + "=" + price;
    }
    return out;
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  TableContext rt_{h_.console, h_.clock};
};

TEST_F(StockPricesTest, StockPricesAreTakenOverOnlyWhereTheyFit) {
  const struct {
    const char* what;
    bool upper;
    std::vector<StockRow> stock;
    bool result;
    const char* prices;
    std::vector<std::string> skipped;
  } cases[] = {
      {"5.89 taken over, 0 kept", false,
       {{"1", "ON", 5.89}, {"1", "PB95", 0}, {"2", "LPG", 2.50}},
       true, "ADBLUE=4.00 LPG=3.00 ON=5.89 PB95=6.00", {}},
      {"upper-case names", true, {{"1", "ON", 5.89}}, true,
       "ADBLUE=4.00 LPG=3.00 ON=5.89 PB95=6.00", {}},
      {"too large for N6.2", false, {{"1", "LPG", 1234.50}, {"1", "PB95", 999.99}}, true,
       "ADBLUE=4.00 LPG=3.00 ON=5.00 PB95=999.99", {"LPG - cena z kartoteki za duza"}},
      {"nothing matches", false, {{"2", "ON", 5.89}, {"1", "", 7.77}}, false,
       "ADBLUE=4.00 LPG=3.00 ON=5.00 PB95=6.00", {}},
  };
  for (const auto& c : cases) {
    ResetPrices();
    MakeStock("05.24", c.stock, c.upper);
    std::vector<std::string> skipped;
    EXPECT_EQ(AKT_CEN(rt_, &skipped), c.result) << c.what;
    EXPECT_EQ(Prices(), c.prices) << c.what;
    EXPECT_EQ(skipped, c.skipped) << c.what;
    for (const char* f : {"firma.dbf", "FIRMA.DBF", "24/05/as.dbf", "24/05/AS.DBF",
                          "24/05/as.ntx", "24/05/As.Ntx"}) {
      std::remove(f);
    }
  }
}

TEST_F(StockPricesTest, AFuelRowLockedElsewhereKeepsItsPriceAndIsListed) {
  MakeStock("05.24", {{"1", "ON", 5.89}, {"1", "PB95", 6.49}}, false);
  WorkArea& paliwo = rt_.areas.Select(kAreaPaliwo);
  ASSERT_TRUE(paliwo.Seek("ON"));
  LockPeer peer("paliwo.dbf");
  ASSERT_TRUE(peer.Lock(RecordLockOffset(paliwo.RecNo()), 1));
  std::vector<std::string> skipped;
  const int64_t before = h_.clock.MonotonicMs();
  EXPECT_TRUE(AKT_CEN(rt_, &skipped));  // PB95 was written
  EXPECT_GE(h_.clock.MonotonicMs() - before, 1000);  // the lock was tried for a second
  EXPECT_EQ(Prices(), "ADBLUE=4.00 LPG=3.00 ON=5.00 PB95=6.49");
  EXPECT_EQ(skipped, std::vector<std::string>{"ON - wiersz paliwa zajety"});

  // With the only price refused, nothing was taken over.
  MakeStock("05.24", {{"1", "ON", 5.89}}, false);
  skipped.clear();
  EXPECT_FALSE(AKT_CEN(rt_, &skipped));
  EXPECT_EQ(skipped, std::vector<std::string>{"ON - wiersz paliwa zajety"});
}

TEST_F(StockPricesTest, AStaleStockIndexLeadsNowhere) {
  // (The last row keeps its key: the index is opened with a look at it.)
  MakeStock("05.24", {{"1", "ON", 5.89}, {"1", "PB95", 0}}, false);
  // The stock program renames the index of its row without updating the
  // index: a seek for 1ON still lands on that row.
  RunPython(
      "import dbf\n"
      "t = dbf.Table('24/05/as.dbf'); t.open(dbf.READ_WRITE)\n"
      "dbf.write(t[0], indeks='OX')\n"
      "t.close()\n");
  std::vector<std::string> skipped;
  EXPECT_FALSE(AKT_CEN(rt_, &skipped));
  EXPECT_EQ(Prices(), "ADBLUE=4.00 LPG=3.00 ON=5.00 PB95=6.00");
  EXPECT_EQ(skipped, std::vector<std::string>{"ON - indeks kartoteki nieaktualny"});
}

TEST_F(StockPricesTest, WithoutUsableStockFilesNothingChanges) {
  const struct {
    const char* what;
    const char* bmr;
    const char* remove;
  } cases[] = {
      {"no company file", "05.24", "firma.dbf"},
      {"no stock file", "05.24", "24/05/as.dbf"},
      {"no stock index", "05.24", "24/05/as.ntx"},
      {"BMR climbs out", "..x..", ""},
      {"BMR too short", "05.2", ""},
  };
  for (const auto& c : cases) {
    MakeStock(c.bmr, {{"1", "ON", 5.89}}, false);
    if (*c.remove) ASSERT_EQ(std::remove(c.remove), 0) << c.what;
    // The caller's area and record come back.
    WorkArea& dystr = rt_.areas.Select(kAreaDystr);
    dystr.GoTop();
    dystr.Skip(2);
    const uint32_t recno = dystr.RecNo();
    EXPECT_FALSE(AKT_CEN(rt_)) << c.what;
    EXPECT_EQ(rt_.areas.selected(), kAreaDystr) << c.what;
    EXPECT_EQ(rt_.areas.Current().RecNo(), recno) << c.what;
    EXPECT_FALSE(rt_.areas.Select(kAreaFirma).Used()) << c.what;
    EXPECT_FALSE(rt_.areas.Select(kAreaAs).Used()) << c.what;
    EXPECT_EQ(Prices(), "ADBLUE=4.00 LPG=3.00 ON=5.00 PB95=6.00") << c.what;
  }
}

}  // namespace
}  // namespace stacja
