#include "tables/context.h"
#include "tables//init_dbf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tables/tworz.h"
#include "console/headless_console.h"
#include "platform/fake/faulty_files.h"
#include "platform/fake/oracle.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

namespace fs = std::filesystem;

// Rows of a table as python-dbf reads them, one line per row:
// fields joined by "|", character fields stripped of trailing blanks.
std::string DumpWithPythonDbf(const std::string& path) {
  int code = 0;
  std::string out = RunPython(
      "import dbf, sys\n"
      "t = dbf.Table('" +
          path +
          "')\n"
          "t.open(dbf.READ_ONLY)\n"
          "for r in t:\n"
          "    if dbf.is_deleted(r):\n"
          "        continue\n"
          "    vals = []\n"
          "    for v in r:\n"
          "        if isinstance(v, str): v = v.rstrip()\n"
          "        if v is None: v = ''\n"
          "        vals.append(str(v))\n"
          "    print('|'.join(vals))\n"
          "t.close()\n",
      &code);
  EXPECT_EQ(code, 0) << out;
  return out;
}

// Field list as python-dbf sees it: "NAME C(8)" per line.
std::string LayoutWithPythonDbf(const std::string& path) {
  return RunPython(
      "import dbf\n"
      "t = dbf.Table('" +
      path +
      "')\n"
      "t.open(dbf.READ_ONLY)\n"
      "print(t.structure())\n");
}

// Creates a table with python-dbf, rows given as Python tuples; the rows
// listed in deleted (0-based) are marked deleted.
void MakeWithPythonDbf(const std::string& path, const std::string& layout,
                       const std::string& rows,
                       const std::string& deleted = "[]") {
  int code = 0;
  std::string out = RunPython(
      "import dbf\n"
      "t = dbf.Table('" +
          path + "', '" + layout +
          "', dbf_type='db3')\n"
          "t.open(dbf.READ_WRITE)\n"
          "for row in " +
          rows +
          ":\n"
          "    t.append(row)\n"
          "for i in " +
          deleted +
          ":\n"
          "    dbf.delete(t[i])\n"
          "t.close()\n",
      &code);
  ASSERT_EQ(code, 0) << out;
}

// A Python string literal of text.
std::string PythonText(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\\' || ch == '\'') out += '\\';
    out += ch;
  }
  return out + "'";
}

class InitDbfTest : public ::testing::Test {
 protected:
  InitDbfTest() {
    rt_.exit_process = [](int) { throw std::runtime_error("exit"); };
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  TableContext rt_{h_.console, h_.clock};
};

TEST_F(InitDbfTest, FirstStartCreatesExactlyTheStationTables) {
  ASSERT_TRUE(INIT_DBF(rt_));
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator("."))
    files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"cdow.dbf", "dystrybu.dbf",
                                             "dystrybu.ntx", "paliwo.dbf",
                                             "paliwo.ntx", "qvk_par.dbf"}));
  EXPECT_EQ(DumpWithPythonDbf("qvk_par.dbf"),
            "1|9600|||\n");  // blank count reads as none
  EXPECT_EQ(DumpWithPythonDbf("dystrybu.dbf"),
            "a||||||||||1|||||||||||||||\n"
            "b||||||||||2|||||||||||||||\n"
            "c||||||||||3|||||||||||||||\n"
            "d||||||||||4|||||||||||||||\n");
  EXPECT_EQ(DumpWithPythonDbf("paliwo.dbf"), "");
  EXPECT_EQ(DumpWithPythonDbf("cdow.dbf"), "");
  EXPECT_NE(LayoutWithPythonDbf("cdow.dbf").find("r_czas C(8)"),
            std::string::npos);
  EXPECT_NE(LayoutWithPythonDbf("dystrybu.dbf").find("kwota N(7,2)"),
            std::string::npos);

  EXPECT_EQ(rt_.NCOM, 1);
  EXPECT_EQ(rt_.PREDKOSC, 9600);
  EXPECT_EQ(rt_.VAT_PATH, "");
  EXPECT_EQ(rt_.I_SOND, 0);
  EXPECT_FALSE(rt_.areas.Select(kAreaPar).Used());
  EXPECT_EQ(rt_.areas.Select(kAreaDystr).alias(), "DYSTR");
  EXPECT_EQ(rt_.areas.Select(kAreaPaliwo).alias(), "PALIWO");
  EXPECT_EQ(rt_.areas.Select(kAreaCdow).alias(), "CDOW");
  EXPECT_EQ(rt_.areas.Select(kAreaDystr).table()->mode(),
            DbfTable::Mode::kShared);
}

TEST_F(InitDbfTest, StoredParametersAreLoadedAndRowsKeptOnTheNextStart) {
  MakeWithPythonDbf("qvk_par.dbf",
                    "COM1 N(1,0); PREDKOSC1 N(4,0); VAT_PATH1 C(25); "
                    "ILOSC_SOND N(2,0); X_X C(1)",
                    "[(3, 4800, 'DANE', 7, '')]");
  fs::create_directory("dane");
  ASSERT_TRUE(INIT_DBF(rt_));
  EXPECT_EQ(rt_.NCOM, 3);
  EXPECT_EQ(rt_.PREDKOSC, 4800);
  EXPECT_EQ(rt_.VAT_PATH, "DANE\\");
  EXPECT_EQ(rt_.I_SOND, 7);
  EXPECT_TRUE(fs::exists("dane/dystrybu.dbf"));
  EXPECT_TRUE(fs::exists("dane/paliwo.ntx"));
  EXPECT_FALSE(fs::exists("dystrybu.dbf"));

  // A second start finds the rows where they were.
  rt_.areas.CloseAll();
  TableContext again(h_.console, h_.clock);
  ASSERT_TRUE(INIT_DBF(again));
  EXPECT_EQ(DumpWithPythonDbf("dane/dystrybu.dbf").substr(0, 2), "a|");
  EXPECT_EQ(again.areas.Select(kAreaDystr).LastRec(), 4u);
}

TEST_F(InitDbfTest, OlderDispenserLayoutIsRebuiltKeepingItsRows) {
  MakeWithPythonDbf(
      "dystrybu.dbf",
      "ADRES C(1); WAZ1 C(8); STATUS C(2); DYSTRYBUTO C(1); LITRY N(8,2); "
      "B C(1); OLDFIELD C(4)",
      "[('b', 'ON', '01', '2', 12.5, 'B', 'xx'), ('a', 'PB95', '00', '1', 0, "
      "'', ''),"
      " ('c', 'LPG', '', '3', 1, '', '')]",
      "[2]");
  ASSERT_TRUE(INIT_DBF(rt_));
  // Same rows in common fields, new fields blank or zero, the deleted row
  // not carried over, the index order by address.
  EXPECT_EQ(DumpWithPythonDbf("dystrybu.dbf"),
            "b|ON||||||||01|2|||||12.5||B||||||||\n"
            "a|PB95||||||||00|1|||||0.0||||||||||\n");
  WorkArea& dystr = rt_.areas.Select(kAreaDystr);
  dystr.GoTop();
  EXPECT_EQ(dystr.GetText("ADRES"), "a");
  dystr.Skip(1);
  EXPECT_EQ(dystr.GetText("ADRES"), "b");
  EXPECT_NE(LayoutWithPythonDbf("xxx_.dbf").find("oldfield C(4)"),
            std::string::npos);
}

TEST_F(InitDbfTest, FuelTableWithoutVatRateIsRebuiltByCopying) {
  MakeWithPythonDbf(
      "paliwo.dbf", "PALIWO C(8); NAZWA C(30); CENA2 N(6,2)",
      "[('ON', 'Olej napedowy', 6.19), ('PB95', 'Benzyna', 6.49), "
      "('STARE', 'Skasowane', 1)]",
      "[2]");
  ASSERT_TRUE(INIT_DBF(rt_));
  EXPECT_EQ(DumpWithPythonDbf("paliwo.dbf"),
            "ON|||Olej napedowy||6.19|\nPB95|||Benzyna||6.49|\n");
  EXPECT_EQ(DumpWithPythonDbf("xxx.dbf"),
            "ON|Olej napedowy|6.19\nPB95|Benzyna|6.49\n");
  WorkArea& paliwo = rt_.areas.Select(kAreaPaliwo);
  EXPECT_TRUE(paliwo.Seek("PB"));
  EXPECT_EQ(paliwo.GetTrimmed("NAZWA"), "Benzyna");
}

TEST_F(InitDbfTest, TransactionTableOfAnOlderLayoutIsRebuilt) {
  MakeWithPythonDbf("cdow.dbf", "ADRES C(1); LITRY N(8,2); RD C(3)",
                    "[('a', 10.01, 'PAR'), ('b', 20.5, 'FAK')]");
  ASSERT_TRUE(INIT_DBF(rt_));
  EXPECT_EQ(DumpWithPythonDbf("cdow.dbf"),
            "a||||||10.01|||PAR||||||\nb||||||20.5|||FAK||||||\n");
  EXPECT_NE(LayoutWithPythonDbf("xxx_.dbf").find("rd C(3)"), std::string::npos);
}

// Bytes of a file, for "left exactly as it was".
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A directory holding a file, where a file should be made.
void Occupy(const std::string& name) {
  fs::create_directory(name);
  std::ofstream(name + "/keep") << "x";
}

// Twenty rows of the transaction table's oldest layout.
void OldCdow(const std::string& path) {
  std::string rows = "[";
  for (int i = 1; i <= 20; ++i) rows += "('a', " + std::to_string(i) + ".5, 'PAR'),";
  MakeWithPythonDbf(path, "ADRES C(1); LITRY N(8,2); RD C(3)", rows + "]");
}

TEST_F(InitDbfTest, RestructureOnAnotherFileSystemKeepsEveryRow) {
  // The data directory on another mount than the working directory: the
  // rebuilt table must never have to cross file systems.
  const std::string data = "/dev/shm/str" + std::to_string(getpid());  // fits VAT_PATH1
  fs::remove_all(data);
  fs::create_directory(data);
  MakeWithPythonDbf("qvk_par.dbf",
                    "COM1 N(1,0); PREDKOSC1 N(4,0); VAT_PATH1 C(25); ILOSC_SOND N(2,0)",
                    "[(1, 9600, '" + data + "', 5)]");
  OldCdow(data + "/cdow.dbf");
  ASSERT_TRUE(INIT_DBF(rt_));
  const std::string dump = DumpWithPythonDbf(data + "/cdow.dbf");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 20) << dump;
  EXPECT_NE(dump.find("|20.5|"), std::string::npos);
  EXPECT_NE(LayoutWithPythonDbf(data + "/cdow.dbf").find("r_data D"), std::string::npos);
  // The old file is kept beside it, and no half-made table is left.
  EXPECT_NE(LayoutWithPythonDbf(data + "/xxx_.dbf").find("rd C(3)"), std::string::npos);
  EXPECT_FALSE(fs::exists(data + "/cdow_new.dbf"));
  rt_.areas.CloseAll();
  fs::remove_all(data);
}

TEST_F(InitDbfTest, RestructureThatCannotCompleteLeavesTheTableUntouched) {
  OldCdow("cdow.dbf");
  const std::string before = Bytes("cdow.dbf");
  // Each step the restructure takes, made to fail in turn.
  const struct {
    const char* what;
    std::function<void()> arrange, undo;
  } cases[] = {
      // A directory that holds a file cannot be removed or replaced.
      {"the new table cannot be made", [] { Occupy("cdow_new.dbf"); },
       [] { fs::remove_all("cdow_new.dbf"); }},
      {"the old file cannot be kept", [] { Occupy("xxx_.dbf"); },
       [] { fs::remove_all("xxx_.dbf"); }},
  };
  for (const auto& c : cases) {
    c.arrange();
    std::string seen;
    h_.terminal.OnWait([&] {
      if (h_.Row(17).find("Nie przebudowano") != std::string::npos) seen = h_.Row(17);
    });
    EXPECT_TRUE(INIT_DBF(rt_)) << c.what;
    rt_.areas.CloseAll();
    EXPECT_EQ(Bytes("cdow.dbf"), before) << c.what;
    EXPECT_NE(seen.find("cdow.dbf"), std::string::npos) << c.what;
    EXPECT_FALSE(fs::exists("cdow_new.dbf") && fs::is_regular_file("cdow_new.dbf")) << c.what;
    c.undo();
  }
  // With nothing in the way it goes through, every row kept.
  ASSERT_TRUE(INIT_DBF(rt_));
  const std::string dump = DumpWithPythonDbf("cdow.dbf");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 20);
}

TEST_F(InitDbfTest, DamagedFieldNameKeepsTheRows) {
  OldCdow("cdow.dbf");
  // One byte of the field name "ADRES" damaged (the first descriptor
  // starts at byte 32).
  {
    std::fstream f("cdow.dbf", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(33);
    f.put('X');
  }
  const std::string before = Bytes("cdow.dbf");
  ASSERT_TRUE(INIT_DBF(rt_));
  rt_.areas.CloseAll();
  const std::string dump = DumpWithPythonDbf("cdow.dbf");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 20) << dump;
  EXPECT_NE(dump.find("|1.5|"), std::string::npos);
  // What the damaged field held is in the copy of the old file.
  EXPECT_EQ(Bytes("xxx_.dbf"), before);
}

TEST_F(InitDbfTest, InitCdowWhenOpenOnlySelectsItsArea) {
  ASSERT_TRUE(INIT_DBF(rt_));
  rt_.areas.Select(kAreaDystr);
  WorkArea& cdow = rt_.areas.Select(kAreaCdow);
  const DbfTable* table = cdow.table();
  rt_.areas.Select(kAreaDystr);
  EXPECT_TRUE(INIT_CDOW(rt_));
  EXPECT_EQ(rt_.areas.selected(), kAreaCdow);
  EXPECT_EQ(rt_.areas.Current().table(), table);  // not reopened
}

TEST_F(InitDbfTest, ATableThatCannotBeOpenedStopsWithAMessage) {
  // A directory where the dispenser table should be cannot be opened.
  fs::create_directory("dystrybu.dbf");
  std::ofstream("dystrybu.dbf/keep") << "x";
  std::string seen;
  h_.terminal.OnWait([&] {
    if (h_.Row(17).find("Problem z plikiem") != std::string::npos)
      seen = h_.Row(17);
  });
  EXPECT_FALSE(INIT_DBF(rt_));
  EXPECT_NE(seen.find("Problem z plikiem: dystrybu.dbf"), std::string::npos);
  EXPECT_FALSE(rt_.areas.Select(kAreaPaliwo).Used());
  EXPECT_EQ(rt_.NCOM, 1);  // the parameters came before it
}

TEST_F(InitDbfTest, AnIndexThatCannotBeOpenedIsNamedNotItsTable) {
  fs::create_directory("dystrybu.ntx");
  std::ofstream("dystrybu.ntx/keep") << "x";
  std::string seen;
  h_.terminal.OnWait([&] {
    if (h_.Row(17).find("Problem z plikiem") != std::string::npos) seen = h_.Row(17);
  });
  EXPECT_FALSE(INIT_DBF(rt_));
  EXPECT_NE(seen.find("Problem z plikiem: dystrybu.ntx"), std::string::npos) << seen;
}

TEST_F(InitDbfTest, AnIndexThatCannotBeMadeAtStartUpIsNamedWithWhyAndNotUsedStale) {
  const struct {
    const char* what;
    // Plants the obstacle; files is what the program works through.
    std::function<void(FaultyFiles& files)> plant;
    const char* why;
  } cases[] = {
      {"a link to a file elsewhere",
       [](FaultyFiles&) {
         fs::create_directory("elsewhere");
         std::ofstream("elsewhere/outside.txt") << "keep me";
         fs::create_symlink("elsewhere/outside.txt", "dystrybu.ntx");
       },
       "symbolic link"},
      {"a file that cannot be written",
       [](FaultyFiles& files) {
         // As a read-only file is to a program without the right to it
         // (the tests run with every right).
         files.Plant({kFileOpen, "dystrybu.ntx", 1, EACCES, -1});
       },
       "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedStationDir dir;
    HeadlessConsole h;
    FaultyFiles files;
    TableContext rt(h.console, h.clock, files);
    {
      // The station's tables as a previous start left them.
      TableContext first(h.console, h.clock);
      ASSERT_TRUE(INIT_DBF(first));
      first.areas.CloseAll();
    }
    fs::remove("dystrybu.ntx");
    c.plant(files);
    std::string seen;
    h.terminal.OnWait([&] { seen += h.Row(17) + "\n"; });
    EXPECT_FALSE(INIT_DBF(rt));
    EXPECT_NE(seen.find("Problem z plikiem: dystrybu.ntx"), std::string::npos) << seen;
    EXPECT_NE(seen.find(c.why), std::string::npos) << seen;
    if (fs::exists("elsewhere/outside.txt")) {
      std::ifstream in("elsewhere/outside.txt");
      std::string text;
      std::getline(in, text);
      EXPECT_EQ(text, "keep me");
      EXPECT_TRUE(fs::is_symlink("dystrybu.ntx"));
    }
  }
}

class DriveRootTest : public InitDbfTest {
 protected:
  void SetUp() override { setenv("STACJA_DRIVE_ROOT", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("STACJA_DRIVE_ROOT"); }
};

TEST_F(DriveRootTest, DataDirectoryWithADriveAndTheCreationLog) {
  const struct {
    const char* stored;
    const char* dir;
    bool logged;
    const char* vat_path;  // one separator at the end, also when stored with it
  } cases[] = {
      {"C:\\DOWODY", "dowody", true, "C:\\DOWODY\\"},
      {"C:\\ROB\\DOWODY\\", "rob/dowody", false, "C:\\ROB\\DOWODY\\"},
      {"D:\\VAT", "vat", false, "D:\\VAT\\"},
  };
  for (const auto& c : cases) {
    fs::remove("dowod.log");
    fs::create_directories(c.dir);
    MakeWithPythonDbf(
        "qvk_par.dbf",
        "COM1 N(1,0); PREDKOSC1 N(4,0); VAT_PATH1 C(25); ILOSC_SOND N(2,0); "
        "X_X C(1)",
        std::string("[(1, 9600, ") + PythonText(c.stored) + ", 5, '')]");
    HeadlessConsole h;
    TableContext rt(h.console, h.clock);
    ASSERT_TRUE(INIT_DBF(rt)) << c.stored;
    EXPECT_EQ(rt.VAT_PATH, c.vat_path);
    EXPECT_TRUE(fs::exists(fs::path(c.dir) / "dystrybu.dbf")) << c.stored;
    EXPECT_TRUE(fs::exists(fs::path(c.dir) / "cdow.dbf")) << c.stored;
    EXPECT_EQ(fs::exists("dowod.log"), c.logged) << c.stored;
    if (c.logged) {
      // The newest entry names the table and the two routines that made it.
      std::ifstream in("dowod.log");
      std::string first;
      std::getline(in, first);
      EXPECT_NE(first.find(", plik: C:\\DOWODY\\cdow, TWORZ_CDOW("),
                std::string::npos)
          << first;
      EXPECT_NE(first.find("), INIT_CDOW("), std::string::npos) << first;
    }
  }
}

TEST_F(DriveRootTest, CreationLogKeepsTheNewestEntryAndTenBeforeIt) {
  fs::create_directory("dowody");
  for (int i = 1; i <= 13; ++i) {
    h_.clock.Advance(1000);
    ASSERT_TRUE(TWORZ(
        rt_, "C:\\DOWODY\\t" + std::to_string(i) + ",A         ,C,  5,  0",
        true, 1, "CALLER(" + std::to_string(i) + "), OUTER(7)"));
  }
  std::ifstream in("dowod.log", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  std::string expect =
      "15.06.2026,10:00:13, plik: C:\\DOWODY\\t13, CALLER(13), "
      "OUTER(7)\r\n\r\n";
  for (int i = 12; i >= 3; --i) {
    char buf[100];
    std::snprintf(buf, sizeof buf,
                  "15.06.2026,10:00:%02d, plik: C:\\DOWODY\\t%d, CALLER(%d), "
                  "OUTER(7)\r\n",
                  i, i, i);
    expect += buf;
  }
  EXPECT_EQ(got.str(), expect);
  EXPECT_TRUE(fs::exists("dowody/t13.dbf"));
}

}  // namespace
}  // namespace stacja
