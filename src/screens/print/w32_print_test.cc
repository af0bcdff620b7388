#include "screens/print/w32_print.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/cp852.h"
#include "platform/fake/fake_printer.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

// The set-up string the reports carry.
const std::string kSetup =
    "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b(s4101T\x1b("
    "s2Q";

// Fake printer at 600 dpi: line height 100, top 100, bottom limit 6816.
class PclStreamTest : public ::testing::Test {
 protected:
  // Interprets bytes handed over in pieces of piece bytes, as the file
  // reader does; returns the printer's operations.
  std::vector<PrintOp> Print(const std::string& bytes, long start = 0,
                             long end = 999999, size_t piece = 20000,
                             int margin = 0) {
    printers_ = FakePrinters();
    auto printer = printers_.Create("", nullptr);
    EXPECT_TRUE(printer->StartDoc("doc").ok());
    PclStream stream(*printer, margin, start, end);
    std::string data;
    for (size_t at = 0;;) {
      bool at_eof = at >= bytes.size();
      if (!at_eof) {
        data += bytes.substr(at, piece);
        at += piece;
      }
      size_t used = 0;
      bool go_on = stream.PARSESTREAM(data, at_eof, &used);
      EXPECT_LE(used, data.size());
      data.erase(0, used);
      if (!go_on || at_eof) break;
    }
    EXPECT_TRUE(printer->EndDoc().ok());
    return printers_.ops;
  }

  // What each printed line shows: "page:y" -> the texts drawn there, run
  // together.
  std::map<std::string, std::string> Lines(const std::vector<PrintOp>& ops) {
    std::map<std::string, std::string> out;
    int page = 0;
    for (const PrintOp& op : ops) {
      if (op.kind == PrintOp::Kind::kStartDoc ||
          op.kind == PrintOp::Kind::kNewPage)
        ++page;
      if (op.kind == PrintOp::Kind::kText) {
        char key[32];
        std::snprintf(key, sizeof key, "%d:%04d", page, op.y);
        out[key] += op.text;
      }
    }
    return out;
  }

  static int Count(const std::vector<PrintOp>& ops, PrintOp::Kind kind) {
    int n = 0;
    for (const PrintOp& op : ops) n += op.kind == kind;
    return n;
  }

  FakePrinters printers_;
};

TEST_F(PclStreamTest, SetUpLineGivesTenPointsAtTwentyCpiAndOneBlankLine) {
  auto ops = Print("\r\n" + kSetup + "\r\nABC\r\n");
  auto texts = printers_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  // Line 1 empty, line 2 the set-up string (all consumed), line 3 the text.
  EXPECT_EQ(texts[0].y, 300);
  EXPECT_EQ(texts[0].x, 100);
  EXPECT_EQ(texts[0].text, "ABC");
  EXPECT_EQ(texts[0].font.height, 10 * 600 / 72);
  EXPECT_EQ(texts[0].font.width, 600 / 20);
  EXPECT_EQ(texts[0].font.weight, 400);
  EXPECT_FALSE(texts[0].font.italic);
  EXPECT_FALSE(texts[0].font.underline);
  EXPECT_EQ(Count(ops, PrintOp::Kind::kNewPage), 0);
}

TEST_F(PclStreamTest, FormFeedsStartPagesButNotAnEmptyLastOne) {
  // A form feed followed by CR LF at the end: no empty page.
  auto ops = Print("\r\nOne\r\n\x0c\r\n");
  EXPECT_EQ(printers_.PageCount(), 1);
  // Between two pages: the next line's text at the top after two blanks.
  ops = Print("\r\nOne\r\n\x0c\r\nSecond page\r\nmore\r\n");
  EXPECT_EQ(printers_.PageCount(), 2);
  auto lines = Lines(ops);
  EXPECT_EQ(lines["1:0200"], "One");
  EXPECT_EQ(lines["2:0100"], "  Second page");
  EXPECT_EQ(lines["2:0200"], "more");
}

TEST_F(PclStreamTest, RangePrintsLinesFiveToTwelveInTwentyCpi) {
  std::string report;
  for (int i = 1; i <= 20; ++i) report += "L" + std::to_string(i) + "\r\n";
  Print(report, 5, 12);
  auto texts = printers_.Texts();
  ASSERT_EQ(texts.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(texts[i].text, "L" + std::to_string(5 + i));
    EXPECT_EQ(texts[i].y, 100 + 100 * i);
    EXPECT_EQ(texts[i].font.width, 30);  // 20 characters per inch
  }
}

TEST_F(PclStreamTest, OverstrikePairs) {
  struct Case {
    std::string in;
    std::string shown;  // UTF-8
  } cases[] = {
      {"Z\b.", "Ż"},  {"z\b'", "ź"}, {"z\b.", "ż"}, {"Z\b'", "Ź"},
      {"x\b,", "x,"}, {"a\b,", "ą"}, {"L\b/", "Ł"}, {"pa\b,n", "pąn"},
  };
  for (const Case& c : cases) {
    Print(c.in + "\r\n");
    auto lines = Lines(printers_.ops);
    EXPECT_EQ(Utf8(lines["1:0100"]), c.shown) << c.in;
  }
}

TEST_F(PclStreamTest, SixtySevenLinesToAPage) {
  std::string report;
  for (int i = 1; i <= 70; ++i) report += "line\r\n";
  auto ops = Print(report);
  auto texts = printers_.Texts();
  ASSERT_EQ(texts.size(), 70u);
  EXPECT_EQ(texts[0].y, 100);
  EXPECT_EQ(texts[66].y, 6700);
  EXPECT_EQ(texts[67].y, 100);  // line 68 on the second page
  EXPECT_EQ(Count(ops, PrintOp::Kind::kNewPage), 1);
}

TEST_F(PclStreamTest, FontStateIsKeptOverPageBreaks) {
  std::string report = "\x1b(s3B\x1b(s1S\x1b&d1D\x1b(s16H\x1b(s8V";
  for (int i = 1; i <= 68; ++i) report += "x\r\n";
  Print(report);
  auto texts = printers_.Texts();
  ASSERT_EQ(texts.size(), 68u);
  const PrinterFont& f = texts[67].font;
  EXPECT_EQ(f.weight, 600);
  EXPECT_TRUE(f.italic);
  EXPECT_TRUE(f.underline);
  EXPECT_EQ(f.width, 600 / 16);
  EXPECT_EQ(f.height, 8 * 600 / 72);
}

// Writes a 2x2 24-bit BMP.
std::string SmallBmp() {
  std::string b = "BM";
  auto u32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&b](uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  u32(54 + 16);
  u32(0);
  u32(54);
  u32(40);
  u32(2);
  u32(2);
  u16(1);
  u16(24);
  u32(0);
  u32(16);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  b += std::string("\0\0\xff\xff\xff\xff\0\0", 8) +
       std::string("\xff\0\0\0\xff\0\0\0", 8);
  return b;
}

TEST_F(PclStreamTest, BitmapSequence) {
  ScopedStationDir dir;
  dir.WriteFile("logo.bmp", SmallBmp());
  dir.WriteFile("bad.bmp", SmallBmp() + "x");  // size in header does not match
  struct Case {
    std::string seq;
    bool drawn;
  } cases[] = {
      {"\x1bI;logo.bmp;10;20;300;400\r\n", true},
      {"\x1bI;LOGO.BMP;10;20;300;400\r\n", true},  // names go lower case
      {"\x1bI;missing.bmp;10;20;300;400\r\n", false},
      {"\x1bI;bad.bmp;10;20;300;400\r\n", false},
      {"\x1bI;logo.bmp;10;20;300\r\n", false},        // too few fields
      {"\x1bI;;10;20;300;400\r\n", false},            // no name
      {"\x1bI;logo.bmp;4900;20;300;400\r\n", false},  // off the page's right
      {"\x1bI;logo.bmp;-5;20;300;400\r\n", false},
      {"\x1bI;logo.bmp;10;7000;300;400\r\n", false},  // below the page
      {"\x1bI;logo.bmp;10;20;0;400\r\n", false},
  };
  for (const Case& c : cases) {
    auto ops = Print("Top" + c.seq + "Next\r\n");
    EXPECT_EQ(Count(ops, PrintOp::Kind::kBitmap), c.drawn ? 1 : 0)
        << c.seq.substr(1);
    // The sequence is consumed whole and moves nothing: its CR LF is no
    // line end.
    auto lines = Lines(ops);
    EXPECT_EQ(lines["1:0100"], "TopNext") << c.seq.substr(1);
    EXPECT_EQ(lines.size(), 1u);
  }
  auto ops = Print("\x1bI;logo.bmp;10;20;300;400\r\n");
  for (const PrintOp& op : ops) {
    if (op.kind == PrintOp::Kind::kBitmap) {
      EXPECT_EQ(op.x, 10);
      EXPECT_EQ(op.y, 20);
      EXPECT_EQ(op.width, 300);
      EXPECT_EQ(op.height, 400);
      EXPECT_EQ(op.bmp_size, SmallBmp().size());
    }
  }
}

TEST_F(PclStreamTest, UnknownSequencesPrintAsText) {
  struct Case {
    std::string in;
    std::string shown;
  } cases[] = {
      {"\x1b"
       "3 A",
       " 3 A"},  // ESC/P line spacing
      {"\x1b!\x05"
       "B",
       " ! B"},  // ESC/P print mode
      {"\x1b&l5X"
       "C",
       " &l5XC"},  // known group, unknown final
      {"\x1b(s123456H"
       "D",
       " (s123456HD"},  // too many digits
      {"E\x1b", "E "},  // ESC at the very end
  };
  for (const Case& c : cases) {
    Print(c.in);
    auto lines = Lines(printers_.ops);
    EXPECT_EQ(lines["1:0100"], c.shown) << c.shown;
  }
}

TEST_F(PclStreamTest, SizesAndPitchesStayInRange) {
  struct Case {
    std::string seq;
    int height, width;  // of the font the text is drawn in
  } cases[] = {
      {"\x1b(s0H", 100, 60},       // pitch 0 ignored (was a division by zero)
      {"\x1b(s0V", 100, 60},       // size 0 ignored
      {"\x1b(s99999H", 100, 10},   // pitch clamped to 60
      {"\x1b(s99999V", 1200, 60},  // size clamped to 144 points
  };
  for (const Case& c : cases) {
    Print(c.seq + "T\r\n");
    auto texts = printers_.Texts();
    ASSERT_EQ(texts.size(), 1u) << c.seq.substr(1);
    EXPECT_EQ(texts[0].font.height, c.height) << c.seq.substr(1);
    EXPECT_EQ(texts[0].font.width, c.width) << c.seq.substr(1);
  }
}

TEST_F(PclStreamTest, BackspaceWithNothingToOverstrike) {
  struct Case {
    std::string in;
    std::string shown;
  } cases[] = {
      {"\bab\r\n", "ab"},  // nothing pending: dropped
      {"ab\b", "ab"},      // at the end of the file
      {"\x1b(s0B\b.x\r\n", ".x"},
  };
  for (const Case& c : cases) {
    Print(c.in);
    EXPECT_EQ(Lines(printers_.ops)["1:0100"], c.shown);
  }
}

// However the file is cut into pieces (an escape sequence, a CR LF, an
// overstrike or a form feed across two of them), it prints the same.
TEST_F(PclStreamTest, PiecesDoNotChangeThePrint) {
  ScopedStationDir dir;
  dir.WriteFile("logo.bmp", SmallBmp());
  std::string report = "\r\n" + kSetup +
                       "\r\nZa\b,z\b. x\b,\x1b(s3B bold\x1b(s0B\r\n" +
                       "\x1bI;logo.bmp;10;20;300;400\r\n\x1b"
                       "3 esc/p\r\n\x0c\r\npage 2\r\n";
  for (int i = 0; i < 80; ++i) report += "row " + std::to_string(i) + "\r\n";
  report += "\x0c\r\n";
  auto whole = Print(report);
  std::ostringstream expected;
  for (const PrintOp& op : whole) expected << op << "\n";
  for (size_t piece : {1, 2, 3, 5, 7, 8, 13}) {
    auto ops = Print(report, 0, 999999, piece);
    std::ostringstream got;
    for (const PrintOp& op : ops) got << op << "\n";
    EXPECT_EQ(got.str(), expected.str()) << "pieces of " << piece;
  }
  EXPECT_EQ(Count(whole, PrintOp::Kind::kBitmap), 1);
  EXPECT_EQ(printers_.PageCount(), 3);
}

TEST_F(PclStreamTest, LeftMarginMovesEveryLine) {
  Print("a\r\nb\r\n", 0, 999999, 20000, 5);
  auto texts = printers_.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].x, 100 + 60);
  EXPECT_EQ(texts[1].x, 100 + 60);
}

}  // namespace
}  // namespace stacja
