#include "engine/work_area.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/browse.h"
#include "engine/table_ops.h"
#include "console/headless_console.h"
#include "platform/fake/faulty_files.h"
#include "platform/fake/oracle.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

// A table of fuels with an index on the code; some rows deleted.
class WorkAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        DbfTable::Create(
            "paliwo.dbf",
            {{"PALIWO", 'C', 8, 0}, {"CENA2", 'N', 6, 2}, {"DATA", 'D', 8, 0}},
            clock_.Now())
            .ok());
    ASSERT_TRUE(area_.Use("paliwo", "paliwo", /*exclusive=*/false).ok());
    const struct {
      const char* code;
      double price;
      bool deleted;
    } rows[] = {{"PB98", 7.1, false}, {"ON", 6.2, false},
                {"LPG", 3.1, true},   {"PB95", 6.5, false},
                {"ON", 6.3, false},   {"ADBLUE", 4.0, false}};
    for (const auto& r : rows) {
      ASSERT_TRUE(area_.Append().ok());
      ASSERT_TRUE(area_.ReplaceText("PALIWO", r.code).ok());
      ASSERT_TRUE(area_.ReplaceNumber("CENA2", r.price).ok());
      if (r.deleted) {
        ASSERT_TRUE(area_.Delete().ok());
      }
      area_.Unlock();
    }
  }

  // Record numbers of the visible rows from the top.
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> out;
    for (area_.GoTop(); !area_.Eof(); area_.Skip(1))
      out.push_back(area_.RecNo());
    return out;
  }
  std::vector<uint32_t> WalkBack() {
    std::vector<uint32_t> out;
    for (area_.GoBottom(); !area_.Bof(); area_.Skip(-1)) {
      out.push_back(area_.RecNo());
      if (out.size() > 20) break;
    }
    return out;
  }

  ScopedStationDir dir_;
  FakeClock clock_;
  WorkArea area_{201, clock_};
};

TEST_F(WorkAreaTest, NaturalOrderHidesDeletedRows) {
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{1, 2, 4, 5, 6}));
  EXPECT_EQ(WalkBack(), (std::vector<uint32_t>{6, 5, 4, 2, 1}));
  area_.GoTop();
  EXPECT_EQ(area_.Skip(10), 4);  // four rows on, then the end of the table
  EXPECT_TRUE(area_.Eof());
  EXPECT_EQ(area_.RecNo(), 7u);
  EXPECT_EQ(area_.GetText("PALIWO"), "        ");
  EXPECT_EQ(area_.Skip(-1), -1);  // from the end: the last row
  EXPECT_EQ(area_.RecNo(), 6u);
  area_.GoTop();
  EXPECT_EQ(area_.Skip(-1), 0);
  EXPECT_TRUE(area_.Bof());
  EXPECT_EQ(area_.RecNo(), 1u);
}

// Backward steps read rows in batches: a run of deleted rows longer than
// any batch is crossed, the batches never hide this program's own writes,
// and a row another program appends is found by the next GoBottom.
TEST_F(WorkAreaTest, BackwardStepsCrossLongRunsOfDeletedRows) {
  // Rows 7-2006 deleted (more than a batch of 64 kB), 2007 shown.
  for (int i = 0; i < 2001; ++i) {
    ASSERT_TRUE(area_.Append().ok());
    ASSERT_TRUE(area_.ReplaceText("PALIWO", i < 2000 ? "DEL" : "LAST").ok());
    if (i < 2000) {
      ASSERT_TRUE(area_.Delete().ok());
    }
    area_.Unlock();
  }
  area_.GoBottom();
  EXPECT_EQ(area_.RecNo(), 2007u);
  EXPECT_EQ(area_.Skip(-2), -2);
  EXPECT_EQ(area_.RecNo(), 5u);
  EXPECT_EQ(area_.GetTrimmed("PALIWO"), "ON");
  // A change of our own to a row just read backwards shows at once.
  area_.GoBottom();
  ASSERT_TRUE(area_.RLock().ok());
  ASSERT_TRUE(area_.ReplaceText("PALIWO", "ZMIANA").ok());
  area_.Unlock();
  area_.Skip(-1);
  area_.Skip(1);
  EXPECT_EQ(area_.GetTrimmed("PALIWO"), "ZMIANA");
  // Another program appends behind the deleted rows' tail.
  int code = 0;
  RunPython(
      "import dbf\n"
      "t = dbf.Table('paliwo.dbf')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append({'paliwo': 'OBCY'})\n"
      "t.close()\n",
      &code);
  ASSERT_EQ(code, 0);
  area_.GoBottom();
  EXPECT_EQ(area_.RecNo(), 2008u);
  EXPECT_EQ(area_.GetTrimmed("PALIWO"), "OBCY");
  EXPECT_EQ(area_.Skip(-1), -1);
  EXPECT_EQ(area_.RecNo(), 2007u);
}

TEST_F(WorkAreaTest, IndexOrderSeekAndKeyChanges) {
  ASSERT_TRUE(area_.CreateIndex("paliwo", "paliwo").ok());
  EXPECT_EQ(Walk(),
            (std::vector<uint32_t>{6, 2, 5, 4, 1}));  // ADBLUE ON ON PB95 PB98
  EXPECT_EQ(WalkBack(), (std::vector<uint32_t>{1, 4, 5, 2, 6}));

  const struct {
    const char* key;
    bool found;
    uint32_t recno;
  } seeks[] = {
      {"ON", true, 2},    // the first of equal keys
      {"PB", true, 4},    // a prefix
      {"LPG", false, 7},  // only a deleted row has it: end of table
      {"ZZ", false, 7},  {"A", true, 6},
  };
  for (const auto& s : seeks) {
    EXPECT_EQ(area_.Seek(s.key), s.found) << s.key;
    EXPECT_EQ(area_.Found(), s.found) << s.key;
    EXPECT_EQ(area_.RecNo(), s.recno) << s.key;
    EXPECT_EQ(area_.Eof(), !s.found) << s.key;
  }

  // Changing a key moves the row in the index.
  ASSERT_TRUE(area_.Seek("ADBLUE"));
  ASSERT_TRUE(area_.RLock().ok());
  ASSERT_TRUE(area_.ReplaceText("PALIWO", "ZZZ").ok());
  area_.Unlock();
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{2, 5, 4, 1, 6}));
  // And an append takes its place in order.
  ASSERT_TRUE(area_.Append().ok());
  ASSERT_TRUE(area_.ReplaceText("PALIWO", "OPAL").ok());
  area_.Unlock();
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{2, 5, 7, 4, 1, 6}));

  // Another opening of the index sees the same order.
  WorkArea other(202, clock_);
  ASSERT_TRUE(other.Use("paliwo", "p2", false).ok());
  ASSERT_TRUE(other.SetIndex("paliwo").ok());
  std::vector<uint32_t> seen;
  for (other.GoTop(); !other.Eof(); other.Skip(1))
    seen.push_back(other.RecNo());
  EXPECT_EQ(seen, (std::vector<uint32_t>{2, 5, 7, 4, 1, 6}));
}

TEST_F(WorkAreaTest, WritesNeedTheRowLocked) {
  area_.GoTop();
  Status s = area_.ReplaceText("PALIWO", "X");
  EXPECT_EQ(s.code(), Status::Code::kLocked);
  EXPECT_EQ(area_.GetTrimmed("PALIWO"), "PB98");
  area_.Refresh();
  EXPECT_EQ(area_.GetTrimmed("PALIWO"), "PB98");  // nothing reached the file
  ASSERT_TRUE(area_.RLock().ok());
  // A number that does not fit is refused rather than stored as asterisks.
  EXPECT_FALSE(area_.ReplaceNumber("CENA2", 12345.0).ok());
  EXPECT_DOUBLE_EQ(area_.GetNumber("CENA2"), 7.1);
  EXPECT_TRUE(area_.ReplaceDate("DATA", "20261212").ok());
  EXPECT_EQ(area_.GetDate("DATA"), "20261212");
}

TEST_F(WorkAreaTest, LocateFilterAndTotal) {
  EXPECT_TRUE(area_.Locate([&] { return area_.GetTrimmed("PALIWO") == "ON"; }));
  EXPECT_EQ(area_.RecNo(), 2u);
  EXPECT_FALSE(
      area_.Locate([&] { return area_.GetTrimmed("PALIWO") == "LPG"; }));
  EXPECT_TRUE(area_.Eof());

  area_.SetFilter([&] { return area_.GetNumber("CENA2") > 6.25; });
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{1, 4, 5}));
  area_.ClearFilter();

  ASSERT_TRUE(area_.CreateIndex("paliwo", "paliwo").ok());
  ASSERT_TRUE(Total(
                  area_, [&] { return area_.GetText("PALIWO"); }, {"CENA2"},
                  "suma", clock_.Now())
                  .ok());
  EXPECT_EQ(
      RunPython("import dbf\nt = dbf.Table('suma.dbf')\nt.open(dbf.READ_ONLY)\n"
                "print([(r.paliwo.strip(), r.cena2) for r in t])\n"),
      "[('ADBLUE', 4.0), ('ON', 12.5), ('PB95', 6.5), ('PB98', 7.1)]\n");
}

TEST_F(WorkAreaTest, BrowseRunsOverTheTableInItsOrder) {
  ASSERT_TRUE(area_.CreateIndex("paliwo", "paliwo").ok());
  HeadlessConsole h;
  AreaRowSource source(area_);
  Browse browse(h.console, source, 0, 0, 6, 20);
  browse.AddColumn("Paliwo", [&] { return area_.GetText("PALIWO"); });
  browse.ForceStable();
  EXPECT_EQ(h.screen().Text(2, 0, 8), "ADBLUE  ");
  EXPECT_EQ(h.screen().Text(3, 0, 8), "ON      ");
  EXPECT_EQ(h.screen().Text(5, 0, 8), "PB95    ");
  browse.Down();
  browse.ForceStable();
  EXPECT_EQ(area_.RecNo(), 2u);
  browse.GoBottom();
  browse.ForceStable();
  EXPECT_EQ(area_.RecNo(), 1u);  // PB98
  EXPECT_FALSE(area_.Eof());
  browse.Down();  // at the last row: nothing below
  browse.ForceStable();
  EXPECT_TRUE(browse.HitBottom());
  EXPECT_EQ(area_.RecNo(), 1u);
}

// Rows appended blank and filled field by field, as the station's other
// programs write them: the index holds every row exactly once (the blank
// key of a row that never gets another one included), stays within half
// again the size of a fresh rebuild of the same rows, and the area's own
// moves see a row appended blank at once.
TEST(AppendedRowsTest, FieldByFieldAppendsKeepTheIndexWholeAndSmall) {
  ScopedStationDir dir;
  FakeClock clock;
  ASSERT_TRUE(DbfTable::Create("cdow.dbf",
                               {{"NRD", 'C', 8, 0}, {"LITRY", 'N', 8, 2}},
                               clock.Now())
                  .ok());
  WorkArea area(195, clock);
  ASSERT_TRUE(area.Use("cdow", "cdow", /*exclusive=*/false).ok());
  ASSERT_TRUE(area.CreateIndex("cdow", "NRD").ok());
  constexpr uint32_t kRows = 4000;
  for (uint32_t i = 0; i < kRows; ++i) {
    ASSERT_TRUE(area.Append().ok());
    ASSERT_TRUE(area.ReplaceNumber("LITRY", i % 90).ok());
    if (i % 500 != 7) {  // a few rows keep the blank key
      char nrd[16];
      std::snprintf(nrd, sizeof nrd, "%08u", (i * 48271u) % 100000000u);
      ASSERT_TRUE(area.ReplaceText("NRD", nrd).ok());
    }
    area.Unlock();
  }
  // One more, seen through the index before it is filled or unlocked.
  ASSERT_TRUE(area.Append().ok());
  ASSERT_TRUE(area.Seek("        "));
  EXPECT_EQ(area.RecNo(), 8u);  // the first blank row
  int blanks = 0;
  while (!area.Eof() && area.GetText("NRD") == "        ") {
    ++blanks;
    area.Skip(1);
  }
  EXPECT_EQ(blanks, 9);
  area.Unlock();

  WorkArea other(196, clock);
  ASSERT_TRUE(other.Use("cdow", "c2", /*exclusive=*/false).ok());
  Status s = other.SetIndex("cdow", IndexCheck::kWalk);
  EXPECT_TRUE(s.ok()) << s.ToString();
  other.Close();

  const auto grown = std::filesystem::file_size("cdow.ntx");
  ASSERT_TRUE(area.CreateIndex("fresh", "NRD").ok());
  const auto fresh = std::filesystem::file_size("fresh.ntx");
  EXPECT_LE(grown * 2, fresh * 3) << grown << " against " << fresh;
}

TEST(AppendFromTest, FieldsMatchByNameAndConvert) {
  ScopedStationDir dir;
  FakeClock clock;
  ASSERT_TRUE(DbfTable::Create(
                  "old.dbf",
                  {{"A", 'C', 4, 0}, {"N", 'N', 6, 1}, {"GONE", 'C', 2, 0}},
                  clock.Now())
                  .ok());
  {
    WorkArea old(1, clock);
    ASSERT_TRUE(old.Use("old", "old", true).ok());
    for (auto [a, n] : {std::pair{"abcd", 12.3}, std::pair{"x", 9999.9}}) {
      ASSERT_TRUE(old.Append().ok());
      ASSERT_TRUE(old.ReplaceText("A", a).ok());
      ASSERT_TRUE(old.ReplaceNumber("N", n).ok());
    }
  }
  ASSERT_TRUE(
      DbfTable::Create("new.dbf",
                       {{"A", 'C', 2, 0}, {"N", 'N', 5, 2}, {"NEW", 'N', 3, 0}},
                       clock.Now())
          .ok());
  WorkArea target(2, clock);
  ASSERT_TRUE(target.Use("new", "new", true).ok());
  ASSERT_TRUE(AppendFrom(target, "old").ok());
  ASSERT_EQ(target.LastRec(), 2u);
  target.GoTop();
  EXPECT_EQ(target.GetText("A"), "ab");     // cut to the new length
  EXPECT_EQ(target.GetText("N"), "12.30");  // written again with two decimals
  EXPECT_EQ(target.GetText("NEW"), "   ");  // new field blank
  target.Skip(1);
  EXPECT_EQ(target.GetText("N"),
            "     ");  // does not fit: blank, not asterisks
}

}  // namespace
}  // namespace stacja

namespace stacja {
namespace {

TEST_F(WorkAreaTest, AnIndexThatCannotBeWrittenIsNotUsedStale) {
  ASSERT_TRUE(area_.CreateIndex("paliwo", "PALIWO").ok());
  area_.Close();
  // As a read-only file is to a program without the right to write it.
  FaultyFiles files;
  files.Plant({kFileOpen, "paliwo.ntx", 1, EACCES, -1});
  WorkArea shared(2, clock_, files);
  ASSERT_TRUE(shared.Use("paliwo", "paliwo", /*exclusive=*/false).ok());
  const Status s = shared.SetIndex("paliwo");
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_NE(s.message().find("paliwo.ntx cannot be written"), std::string::npos) << s.ToString();
}

}  // namespace
}  // namespace stacja
