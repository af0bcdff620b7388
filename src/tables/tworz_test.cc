#include "tables/context.h"
#include "tables//tworz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/headless_console.h"
#include "platform/fake/oracle.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

namespace fs = std::filesystem;

TEST(Str2Test, TwoDigits) {
  const struct {
    int n;
    const char* text;
  } cases[] = {{7, "07"}, {1, "01"},   {10, "10"},  {42, "42"}, {99, "99"},
               {0, "00"}, {100, "00"}, {123, "00"}, {-3, "00"}};
  for (auto c : cases) EXPECT_EQ(STR2(c.n), c.text) << c.n;
}

TEST(FieldSpecTest, ParameterTableStringIsExact) {
  EXPECT_EQ(
      FieldSpecString("qvk_par", ParLayout()),
      "qvk_par,COM1      ,N,  1,  0,PREDKOSC1 ,N,  4,  0,VAT_PATH1 ,C, 25,  0,"
      "ILOSC_SOND,N,  2,  0,X_X       ,C,  1,  0");
  std::string path;
  std::vector<FieldSpec> fields;
  ASSERT_TRUE(ParseFieldSpec(
      FieldSpecString("C:\\VAT\\dystrybu", DystrLayout()), &path, &fields));
  EXPECT_EQ(path, "C:\\VAT\\dystrybu");
  ASSERT_EQ(fields.size(), DystrLayout().size());
  EXPECT_EQ(fields[15].name, "LITRY");
  EXPECT_EQ(fields[15].length, 8);
  EXPECT_EQ(fields[15].decimals, 2);
  EXPECT_FALSE(ParseFieldSpec("x", &path, &fields));
  EXPECT_FALSE(ParseFieldSpec("x,A         ,C,  5", &path, &fields));
}

class TworzTest : public ::testing::Test {
 protected:
  ScopedStationDir dir_;
  HeadlessConsole h_;
  TableContext rt_{h_.console, h_.clock};
};

TEST_F(TworzTest, SingleFieldSpecCreatesThatTable) {
  ASSERT_TRUE(TWORZ(rt_, "x,A         ,C,  5,  0", true, 1, "T(1)"));
  EXPECT_EQ(
      RunPython("import dbf\nt = dbf.Table('x.dbf')\nt.open(dbf.READ_ONLY)\n"
                "print(t.structure(), len(t))\n"),
      "['a C(5)'] 0\n");
  EXPECT_FALSE(fs::exists("strukt01.dbf"));  // the scratch table is gone
}

TEST_F(TworzTest, AnExistingTableIsReplacedByAnEmptyOne) {
  ASSERT_TRUE(TWORZ_DYSTR(rt_, "dystrybu", STACJA_WHERE()));
  rt_.areas.Select(201);
  ASSERT_TRUE(rt_.areas.Current().Use("dystrybu", "dystr", true).ok());
  ASSERT_TRUE(rt_.areas.Current().Append().ok());
  ASSERT_EQ(rt_.areas.Current().LastRec(), 1u);
  // The table open in the selected area is closed to make way.
  ASSERT_TRUE(TWORZ_DYSTR(rt_, "dystrybu", STACJA_WHERE()));
  EXPECT_FALSE(rt_.areas.Select(201).Used());
  EXPECT_EQ(
      RunPython(
          "import dbf\nt = dbf.Table('dystrybu.dbf')\nt.open(dbf.READ_ONLY)\n"
          "print(len(t), len(t.field_names))\n"),
      "0 26\n");
}

TEST_F(TworzTest, ScratchNameMovesOnWhenTheFirstCannotBeDeleted) {
  // A scratch name held by something that cannot be deleted (here a
  // directory with a file in it).
  fs::create_directory("strukt01.dbf");
  std::ofstream("strukt01.dbf/x") << "x";
  std::vector<std::string> seen;
  ASSERT_TRUE(TWORZ(rt_, "y,B         ,N,  4,  1", true, 1, "T(1)"));
  EXPECT_TRUE(fs::exists("y.dbf"));
  EXPECT_TRUE(fs::is_directory("strukt01.dbf"));
  EXPECT_FALSE(fs::exists("strukt02.dbf"));  // used, then removed
  EXPECT_EQ(
      RunPython("import dbf\nt = dbf.Table('y.dbf')\nt.open(dbf.READ_ONLY)\n"
                "print(t.structure())\n"),
      "['b N(4,1)']\n");
}

TEST_F(TworzTest, NoUsableScratchNameFailsWithAMessageInsteadOfLooping) {
  for (int i = 0; i <= 99; ++i) {
    std::string name = "strukt" + STR2(i) + ".dbf";
    fs::create_directory(name);
    std::ofstream(name + "/x") << "x";
  }
  std::string message;
  h_.terminal.OnWait([&] { message = h_.Row(17); });
  EXPECT_FALSE(TWORZ(rt_, "z,A         ,C,  1,  0", true, 1, "T(1)"));
  EXPECT_NE(message.find("Plik strukt.dbf niedostepny"), std::string::npos);
  EXPECT_FALSE(fs::exists("z.dbf"));
}

TEST_F(TworzTest, FdoklejAppendsNonBlankLinesUpToTheLimit) {
  dir_.WriteFile("t.txt", "first\r\n");
  dir_.WriteFile("s.txt", "a\r\n\r\n   \r\nb\r\nc\r\nd\r\n");
  FDOKLEJ("t.txt", "s.txt", 3);
  std::ifstream in("t.txt", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "first\r\na\r\nb\r\nc\r\n");
  FDOKLEJ("t.txt", "missing.txt", 3);  // nothing happens
  FDOKLEJ("missing-dir/t.txt", "s.txt", 3);
  EXPECT_FALSE(fs::exists("missing-dir"));
}

}  // namespace
}  // namespace stacja
