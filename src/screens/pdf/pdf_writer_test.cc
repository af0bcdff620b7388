#include "screens/pdf/pdf_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/cp852.h"
#include "platform/fake/temp_dir.h"
#include "screens/pdf/pdf_cairo.h"

namespace stacja {
namespace {

const std::string kStandardSetUp =
    "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b(s4101T\x1b(s2Q";
const std::string kBigSetUp =
    "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s6H\x1b(s14V\x1b(s0S\x1b(s0B\x1b(s4101T\x1b(s2Q";

// Report bytes: each line preceded by CR LF, as the report channel writes.
std::string Report(const std::vector<std::string>& lines) {
  std::string r;
  for (const std::string& l : lines) r += "\r\n" + l;
  return r;
}

std::string NumberedLines(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("linia " + std::to_string(i));
  return Report(lines);
}

// ---- Encoding a line

struct KodujCase {
  const char* what;
  std::string line;  // code page 852
  int size_before;
  std::string text;
  int size;
  int size_after;
  std::map<PdfOverlay, std::vector<int>> marks;  // positions, 1-based
};

std::vector<int> Marks(const OverlayRow& row) {
  std::vector<int> out;
  for (int i = 0; i < kOverlayWidth; ++i) {
    if (row[i]) out.push_back(i + 1);
  }
  return out;
}

TEST(KodujTest, EncodesLettersCodesAndOverlays) {
  const KodujCase cases[] = {
      {"parentheses become braces", "Dystrybutor (1)", 8, "Dystrybutor {1}", 8, 8, {}},
      {"Łódź: Lslash, small acutes over o and z", Cp852("Łódź"), 8, "\xE8odz", 8, 8,
       {{kSmallAcute, {2, 4}}}},
      {"ZAŻÓŁĆ: capital dot at 3, capital acutes at 4 and 6", Cp852("ZAŻÓŁĆ"), 8,
       "ZAZO\xE8" "C", 8, 8, {{kCapitalDot, {3}}, {kCapitalAcute, {4, 6}}}},
      {"ogonek and small dot", Cp852("ąęż"), 8, "aez", 8, 8,
       {{kOgonek, {1, 2}}, {kSmallDot, {3}}}},
      {"standard set-up alone: an empty 8-point line", kStandardSetUp, 16, "", 8, 8, {}},
      {"big set-up: 16 points from this line on", kBigSetUp + "TYTUL", 8, "TYTUL", 16, 16, {}},
      {"ESC 3 blank is big type", "\x1b" "3 Suma", 8, "Suma", 16, 16, {}},
      {"ESC ! 0x05 inside: this line keeps its size, the next is 8", "abc\x1b!\x05" "def", 16,
       "abcdef", 16, 8, {}},
      {"standard set-up inside a line is removed", "ab" + kStandardSetUp + "cd", 16, "abcd", 16,
       8, {}},
      {"a line too short for the set-up test keeps the ESC", "a\x1b" "b", 8, "a\x1b" "b", 8, 8,
       {}},
      {"overprinted Lslash; removed bytes do not shift the marks", "L\b/" + Cp852("ódka"), 8,
       "\xE8odka", 8, 8, {{kSmallAcute, {4}}}},
      {"backspace accents of the printer are removed", "a\b'b\b,\fc\b,d", 8, "abcd", 8, 8, {}},
      {"box line to emdash, guillemets removed", Cp852("─»x«"), 8, "\xD0x", 8, 8, {}},
      {"trailing blanks removed, leading kept", "  ab   ", 8, "  ab", 8, 8, {}},
      {"size carries over an empty line", "", 16, "", 16, 16, {}},
  };
  for (const KodujCase& c : cases) {
    SCOPED_TRACE(c.what);
    EncodedLine e = KODUJ(c.line, c.size_before);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.size_after, c.size_after);
    EXPECT_STREQ(e.Font(), c.size == 16 ? "/F1" : "/F2");
    for (int o = 0; o < kOverlayCount; ++o) {
      auto want = c.marks.find(static_cast<PdfOverlay>(o));
      EXPECT_EQ(Marks(e.overlays[o]), want == c.marks.end() ? std::vector<int>{} : want->second)
          << "overlay " << o;
    }
  }
}

TEST(KodujTest, PlainTextKeepsTheReportsLetters) {
  EXPECT_EQ(KODUJ(kStandardSetUp + Cp852("Łódź (1) ─ «x» ZAŻÓŁĆ"), 8).plain,
            Cp852("Łódź (1) ─ «x» ZAŻÓŁĆ"));
  EXPECT_EQ(KODUJ("L\b/ad", 8).plain, Cp852("Ład"));
}

TEST(PrepareLineTest, BitmapLinesEmptyAndTheHundredMended) {
  EXPECT_EQ(PrepareLine("\x1bI;0,0,255"), "");
  EXPECT_EQ(PrepareLine("x (100 y (100 z"), "x (100)y (100 z");
}

// ---- Reading lines

TEST(PdfLineReaderTest, SplitsAtCrLfThenLoneEndsAndReadsLongLinesWhole) {
  const std::string long_line(1000, 'x');
  struct Case {
    const char* what;
    std::string report;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF lines; the report starts with an empty one", "\r\na\r\nb\r\n", {"", "a", "b"}},
      {"a lone CR before a CR LF stays in the line (overprint)", "a\rb\r\nc", {"a\rb", "c"}},
      {"no CR LF left: a CR or an LF ends a line", "a\rb\nc", {"a", "b", "c"}},
      {"a last line without line end is read", "\r\nend", {"", "end"}},
      {"1,000 bytes come whole", "\r\n" + long_line + "\r\nnext", {"", long_line, "next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfLineReader r(c.report);
    std::vector<std::string> got;
    while (!r.AtEnd()) got.push_back(r.FREADLINE());
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(r.FREADLINE(), "") << "past the end";
  }
}

// ---- The file's structure

std::string Pdf(const std::string& report) {
  return ClassicPdf(LayOutReport(report), LocalTime{2026, 12, 13, 6, 5, 9, 0});
}

// The stream of object n.
std::string Stream(const std::string& pdf, int n) {
  size_t at = pdf.find("\n" + std::to_string(n) + " 0 obj\n");
  EXPECT_NE(at, std::string::npos) << "object " << n;
  if (at == std::string::npos) return "";
  size_t begin = pdf.find(">>stream", at) + 8;
  size_t end = pdf.find("\r\nendstream", begin);
  return pdf.substr(begin, end - begin);
}

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Checks the cross-reference table against the bytes themselves: every
// in-use entry points at its object, every written object has an entry,
// and startxref points at "xref".
void ExpectXrefMatches(const std::string& pdf) {
  size_t startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::map<int, size_t> entries;
  size_t at = xref + 5;
  while (pdf.compare(at, 7, "trailer") != 0) {
    size_t eol = pdf.find('\n', at);
    int first = 0, count = 0;
    ASSERT_EQ(std::sscanf(pdf.c_str() + at, "%d %d", &first, &count), 2);
    at = eol + 1;
    for (int i = 0; i < count; ++i, at += 20) {
      ASSERT_EQ(pdf.compare(at + 18, 2, "\r\n"), 0) << "entry of " << first + i;
      if (pdf[at + 17] == 'n') entries[first + i] = std::stoul(pdf.substr(at, 10));
    }
  }
  // Objects start a line: digits, " 0 obj", LF.
  std::map<int, size_t> written;
  for (size_t nl = pdf.find('\n'); nl != std::string::npos; nl = pdf.find('\n', nl + 1)) {
    size_t d = nl + 1;
    while (d < pdf.size() && std::isdigit(static_cast<unsigned char>(pdf[d]))) ++d;
    if (d > nl + 1 && pdf.compare(d, 7, " 0 obj\n") == 0) {
      written[std::stoi(pdf.substr(nl + 1, d - nl - 1))] = nl + 1;
    }
  }
  EXPECT_EQ(entries, written);
  int size = 0;
  ASSERT_EQ(std::sscanf(pdf.c_str() + pdf.find("/Size "), "/Size %d", &size), 1);
  EXPECT_EQ(size, written.rbegin()->first + 1);
}

TEST(ClassicPdfTest, SixtyOneLinesMakeTwoPagesTheSecondFilledWithEmptyLines) {
  // The report starts with an empty line, so line 61 is "linia 60".
  const std::string pdf = Pdf(NumberedLines(60));
  EXPECT_NE(pdf.find("/Count 2\n/Kids [101 0 R 102 0 R]\n"), std::string::npos);
  const std::string second = Stream(pdf, 202);
  EXPECT_EQ(Count(second, "BT"), 60);
  EXPECT_EQ(Count(second, "() Tj"), 59);
  EXPECT_EQ(second.find("\n  BT\n    /F2 8 Tf\n     22 820 Td\n (linia 60) Tj\n  ET"), 0u);
  EXPECT_NE(second.find("     22 53 Td\n () Tj\n  ET"), std::string::npos) << "60th line at 53";
  ExpectXrefMatches(pdf);
}

TEST(ClassicPdfTest, HeaderStreamsAndTrailerAreTheLayoutsBytes) {
  const std::string pdf = Pdf(NumberedLines(3));
  EXPECT_EQ(pdf.find("%PDF-1.4\n%\xC0\xC8\xCC\xD2\r\n1 0 obj\n<<\n/Title (Faktura w formacie "
                     "PDF)\n"),
            0u);
  EXPECT_NE(pdf.find("/CreationDate (D:20261213060509+01'00')\n"), std::string::npos);
  const std::string content = Stream(pdf, 201);
  char length[40];
  std::snprintf(length, sizeof length, "<< /Length%10zu>>stream\n  BT", content.size());
  EXPECT_NE(pdf.find(length), std::string::npos) << "length counts the leading LF";
  EXPECT_NE(pdf.find("/Widths [467 467"), std::string::npos);
  EXPECT_NE(pdf.find("/FontDescriptor 11 0 R\n"), std::string::npos);
  EXPECT_NE(pdf.find("\n11 0 obj\n<<\n/Type /FontDescriptor\n"), std::string::npos)
      << "the descriptor the second font names is written";
  EXPECT_NE(pdf.find("xref\n0 12\n0000000000 65535 f\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("\n101 1\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Size 302\n/Info 1 0 R\n/Root 2 0 R\n/ID [<60D5E4C31CFA81ACB478908C755CBA6A>"),
            std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  ExpectXrefMatches(pdf);
}

TEST(ClassicPdfTest, PolishLettersDrawBaseLettersAndOneOverlayRow) {
  const std::string content = Stream(Pdf(Report({Cp852("Łódź")})), 201);
  std::string marks(kOverlayWidth, ' ');
  marks[1] = marks[3] = '\xC2';
  EXPECT_NE(content.find(" (\xE8odz) Tj"), std::string::npos);
  EXPECT_NE(content.find("     22 807 Td\n (" + marks + ") Tj"), std::string::npos)
      << "small acute at the line's own height";
  EXPECT_EQ(Count(content, "BT"), 61) << "60 lines and one overlay row";

  const std::string zazolc = Stream(Pdf(Report({Cp852("ZAŻÓŁĆ")})), 201);
  EXPECT_NE(zazolc.find(" (ZAZO\xE8" "C) Tj"), std::string::npos);
  EXPECT_NE(zazolc.find("     22 808 Td\n (  \xC7"), std::string::npos) << "capital dot 1 up";
  EXPECT_NE(zazolc.find("     22 808 Td\n (   \xC2 \xC2 "), std::string::npos);
  const std::string ogonek = Stream(Pdf(Report({Cp852("ą")})), 201);
  EXPECT_NE(ogonek.find("     23.5 807 Td\n (\xCE "), std::string::npos);
}

TEST(ClassicPdfTest, SetUpLineGivesEmptyEightPointLineAndEightPointsAfter) {
  const std::string content = Stream(Pdf(Report({kStandardSetUp, "Raport"})), 201);
  EXPECT_NE(content.find("/F2 8 Tf\n     22 807 Td\n () Tj"), std::string::npos);
  EXPECT_NE(content.find("/F2 8 Tf\n     22 794 Td\n (Raport) Tj"), std::string::npos);
  EXPECT_EQ(Count(content, "/F1"), 0);
}

TEST(ClassicPdfTest, BackslashesAndLineEndsAreEscaped) {
  const std::string content = Stream(Pdf(Report({"C:\\VAT\\", "a\rb", ""})), 201);
  EXPECT_NE(content.find(" (C:\\\\VAT\\\\) Tj"), std::string::npos);
  // The lone CR before the line's CR LF: two objects, the second overprints.
  EXPECT_NE(content.find("22 794 Td\n (a) Tj\n  ET\n  BT\n    /F2 8 Tf\n     22 794 Td\n (b) Tj"),
            std::string::npos);
  EXPECT_EQ(PdfStringBytes("(\\)\r\n\x0c"), "\\(\\\\\\)\\r\\n\x0c");
}

TEST(ClassicPdfTest, LongLineIsCutAtThePageEdgeAndNothingIsLost) {
  EXPECT_EQ(PdfLineCapacity(8), 153);  // 573 / (8 * 0.467)
  EXPECT_EQ(PdfLineCapacity(16), 46);  // 573 / (16 * 0.775)
  const std::string content =
      Stream(Pdf(Report({std::string(1000, 'x') + Cp852("ż"), "dalej"})), 201);
  EXPECT_NE(content.find(" (" + std::string(153, 'x') + ") Tj"), std::string::npos);
  EXPECT_NE(content.find("22 794 Td\n (dalej) Tj"), std::string::npos);
  EXPECT_EQ(Count(content, "BT"), 60) << "no overlay for a mark past the page";
}

TEST(ClassicPdfTest, EmptyReportGivesOneBlankPage) {
  const std::string pdf = Pdf("");
  EXPECT_NE(pdf.find("/Count 1\n/Kids [101 0 R]\n"), std::string::npos);
  EXPECT_EQ(Count(Stream(pdf, 201), "() Tj"), 60);
  ExpectXrefMatches(pdf);
}

TEST(ClassicPdfTest, PagesPastTheHundredthTakeNumbersAfter301) {
  const std::string pdf = Pdf(NumberedLines(6000));  // 6,001 lines with the first
  EXPECT_NE(pdf.find("/Count 101\n"), std::string::npos);
  EXPECT_NE(pdf.find("200 0 R 302 0 R]"), std::string::npos);
  EXPECT_NE(pdf.find("\n302 0 obj\n<<\n/Type /Page\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Contents 303 0 R\n"), std::string::npos);
  EXPECT_EQ(Stream(pdf, 303).find("\n  BT\n    /F2 8 Tf\n     22 820 Td\n (linia 6000) Tj"), 0u);
  EXPECT_NE(pdf.find("\n302 2\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Size 304\n"), std::string::npos);
  ExpectXrefMatches(pdf);
}

// ---- Names

TEST(PdfNameTest, DerivedTypedAndRefusedNames) {
  EXPECT_EQ(PdfNameFromReport("wyslac_c.prn"), "ac_c");
  EXPECT_EQ(PdfNameFromReport("odczyt2.prn"), "yt2");
  EXPECT_EQ(PdfNameFromReport("abc.prn"), "abc");
  EXPECT_EQ(PdfFileName("ac_c"), "PDF\\ac_c.PDF");
  EXPECT_EQ(PdfFileName("maj.pdf"), "PDF\\maj.PDF");
  for (const char* ok : {"raport", "RAPORT_1", "maj-2026.kopia"}) {
    EXPECT_TRUE(IsPlainPdfName(ok)) << ok;
  }
  for (std::string bad : std::vector<std::string>{"", "../x", "a/b", "a\\b", ".ukryty", "dwa slowa", "c:x",
                          Cp852("łódź"), std::string("a\x01")}) {
    EXPECT_FALSE(IsPlainPdfName(bad)) << bad;
  }
}

// ---- Files through independent readers

// Runs a shell command; its output (stdout and stderr) in *out.
int RunTool(const std::string& command, std::string* out) {
  out->clear();
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct FileCase {
  const char* name;
  std::string report;
  // What pdftotext gives back from the searchable style, when checked.
  const char* text;
};

std::vector<FileCase> FileCases() {
  return {
      {"sixty_one", NumberedLines(60), nullptr},
      {"polish",
       Report({kStandardSetUp, Cp852("Dystrybutor (1)"), Cp852("Łódź"), Cp852("ZAŻÓŁĆ gęślą jaźń"),
               "\f"}),
       "Dystrybutor (1)\nŁódź\nZAŻÓŁĆ gęślą jaźń\n"},
      {"big_type", Report({kBigSetUp + Cp852("ODCZYT LICZNIKÓW"), kStandardSetUp + "01.12.2026"}),
       "ODCZYT LICZNIKÓW\n01.12.2026\n"},
      {"empty", "", nullptr},
      {"six_thousand_and_one", NumberedLines(6000), nullptr},
      {"backslash", Report({"C:\\VAT\\cdow.dbf (a\\)", "x\ry"}), nullptr},
      {"long_line", Report({std::string(1000, 'x'), "dalej"}), nullptr},
      // A NUL byte too (the ninth).
      {"control_bytes", Report({std::string("\x01\x02\x1b\x7f\xff\x80 (", 9)}), nullptr},
  };
}

class PdfFilesTest : public ::testing::Test {
 protected:
  ScopedStationDir dir_;

  // Writes a file of the style; checks it with qpdf and renders it.
  void WriteAndCheck(const std::string& path, const std::vector<PdfPage>& pages,
                     bool searchable) {
    SCOPED_TRACE(path);
    const LocalTime when{2026, 12, 13, 6, 0, 0, 0};
    Status s = WriteFileReplacing(path, [&](int fd) {
      return searchable ? WriteSearchablePdf(fd, pages, when)
                        : WriteAll(fd, ClassicPdf(pages, when));
    });
    ASSERT_TRUE(s.ok()) << s.ToString();
    std::string out;
    EXPECT_EQ(RunTool("qpdf --check " + path, &out), 0) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(RunTool("pdftoppm -r 20 -png " + path + " " + path + ".page", &out), 0) << out;
    EXPECT_EQ(out, "") << "poppler complained";
    EXPECT_EQ(RunTool("pdfinfo " + path + " | awk '/^Pages:/ {print $2}'", &out), 0) << out;
    EXPECT_EQ(out, std::to_string(pages.size()) + "\n");
    EXPECT_EQ(RunTool("ls " + path + ".page-*.png | wc -l", &out), 0) << out;
    EXPECT_EQ(std::stoul(out), pages.size()) << "pages rendered";
  }
};

TEST_F(PdfFilesTest, EveryCaseIsValidAndRendersInBothStyles) {
  ASSERT_TRUE(SearchablePdfAvailable()) << "Liberation Mono (fonts-liberation2) is missing";
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<PdfPage> pages = LayOutReport(c.report);
    WriteAndCheck(std::string(c.name) + ".pdf", pages, false);
    WriteAndCheck(std::string(c.name) + "_modern.pdf", pages, true);
  }
}

TEST_F(PdfFilesTest, SearchableStyleGivesBackThePolishText) {
  for (const FileCase& c : FileCases()) {
    if (c.text == nullptr) continue;
    SCOPED_TRACE(c.name);
    const std::string path = std::string(c.name) + ".pdf";
    Status s = WriteFileReplacing(path, [&](int fd) {
      return WriteSearchablePdf(fd, LayOutReport(c.report), LocalTime{});
    });
    ASSERT_TRUE(s.ok()) << s.ToString();
    std::string text;
    ASSERT_EQ(RunTool("pdftotext -layout " + path + " -", &text), 0) << text;
    // Each page ends in a form feed; the report's empty lines are blank.
    std::string lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t eol = text.find('\n', at);
      std::string line = text.substr(at, eol - at);
      if (eol == std::string::npos) eol = text.size();
      at = eol + 1;
      while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
      while (!line.empty() && line.front() == '\f') line.erase(0, 1);
      if (!line.empty()) lines += line + "\n";
    }
    EXPECT_EQ(lines, c.text);
  }
}

TEST_F(PdfFilesTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  dir_.WriteFile("kopia.pdf", "stara");
  Status s = WriteFileReplacing("kopia.pdf", [](int fd) {
    (void)WriteAll(fd, "%PDF-1.4 half");
    return Status::IoError("disk full");
  });
  EXPECT_FALSE(s.ok());
  std::string out;
  ASSERT_EQ(RunTool("cat kopia.pdf; ls", &out), 0);
  EXPECT_EQ(out, "starakopia.pdf\n");
}

}  // namespace
}  // namespace stacja
