#include "screens/pdf/pdf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "console/headless_console.h"
#include "monitor/runtime.h"
#include "platform/cp852.h"
#include "platform/fake/temp_dir.h"
#include "platform/keys.h"

namespace stacja {
namespace {

constexpr int kCtrlY = 25;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Shell(const std::string& command) {
  std::string out;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The name prompt over a headless console, in a fresh station directory
// holding a report.
class PdfTrevaxTest : public ::testing::Test {
 protected:
  PdfTrevaxTest() {
    dir_.WriteFile("wyslac_c.prn",
                   "\r\n\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b(s4101T"
                   "\x1b(s2Q\r\n" +
                       Cp852("Wysłanie cen: Łódź (1)") + "\r\n\f");
    // What the viewer left on the screen.
    h_.console.Say(3, 5, "ekran przegladarki");
    h_.console.SetPos(7, 12);
    h_.console.SetCursorVisible(false);
    // Every row shown at each key wait, to see what the operator saw.
    h_.terminal.OnWait([this] {
      std::string screen;
      for (int r = 0; r < 25; ++r) screen += h_.Row(r) + "\n";
      seen_.push_back(screen);
      cursor_seen_.push_back(h_.console.CursorVisible());
    });
  }

  bool Saw(const std::string& utf8) const {
    for (const std::string& s : seen_) {
      if (s.find(utf8) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) rows.push_back(h_.Row(r));
    return rows;
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  Runtime rt_{h_.console, h_.clock};
  std::vector<std::string> seen_;
  std::vector<bool> cursor_seen_;
};

TEST_F(PdfTrevaxTest, EmptyEntryNamesTheCopyAfterTheReportAndRestoresTheScreen) {
  const std::vector<std::string> before = Rows();
  h_.terminal.Keys({key::kEnter});
  EXPECT_EQ(PDF_TREVAX(rt_, "wyslac_c.prn"), "PDF\\ac_c.PDF");

  ASSERT_FALSE(seen_.empty());
  EXPECT_NE(seen_[0].find("nazwa pliku PDF:"), std::string::npos);
  EXPECT_TRUE(cursor_seen_[0]) << "the cursor shows where the name goes";
  EXPECT_TRUE(Saw("Tworze PDF\\ac_c.PDF"));
  const std::string pdf = ReadFile("pdf/ac_c.pdf");
  EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");
  EXPECT_NE(pdf.find(" (Wys\xF8" "anie cen: \xE8odz {1}) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("/Producer (VAT TO PDF)"), std::string::npos) << "classic by default";
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(h_.console.Row(), 7);
  EXPECT_EQ(h_.console.Col(), 12);
  EXPECT_FALSE(h_.console.CursorVisible());
}

TEST_F(PdfTrevaxTest, EscAlsoTakesTheReportsName) {
  h_.terminal.Type("abc");
  h_.terminal.Keys({key::kEsc});
  EXPECT_EQ(PDF_TREVAX(rt_, "wyslac_c.prn"), "PDF\\ac_c.PDF");
  EXPECT_EQ(ReadFile("pdf/ac_c.pdf").substr(0, 8), "%PDF-1.4");
}

TEST_F(PdfTrevaxTest, TypedNameReplacesAnOlderCopy) {
  mkdir("pdf", 0777);
  dir_.WriteFile("pdf/maj.pdf", "stara kopia");
  h_.terminal.Type("  Maj.pdf");
  h_.terminal.Keys({key::kEnter});
  EXPECT_EQ(PDF_TREVAX(rt_, "wyslac_c.prn"), "PDF\\Maj.PDF");
  EXPECT_EQ(ReadFile("pdf/maj.pdf").substr(0, 8), "%PDF-1.4");
  EXPECT_EQ(Shell("ls pdf"), "maj.pdf\n") << "no temporary file left";
}

TEST_F(PdfTrevaxTest, NameThatIsNotAPlainFileNameIsAskedAgain) {
  h_.terminal.Type("../poza");
  h_.terminal.Keys({key::kEnter, key::kEnter});  // the second dismisses the message
  h_.terminal.Keys({kCtrlY});
  h_.terminal.Type("dobra");
  h_.terminal.Keys({key::kEnter});
  EXPECT_EQ(PDF_TREVAX(rt_, "wyslac_c.prn"), "PDF\\dobra.PDF");
  EXPECT_TRUE(Saw("Nazwa pliku: litery, cyfry, _ - ."));
  EXPECT_EQ(Shell("ls; ls pdf"), "pdf\nvat.ini\nwyslac_c.prn\ndobra.pdf\n");
}

TEST_F(PdfTrevaxTest, ModernStyleFromVatIniIsSearchable) {
  dir_.WriteFile("vat.ini", "[System]\r\nPdfStyle= modern \r\n");
  h_.terminal.Keys({key::kEnter});
  EXPECT_EQ(PDF_TREVAX(rt_, "wyslac_c.prn"), "PDF\\ac_c.PDF");
  EXPECT_NE(ReadFile("pdf/ac_c.pdf").find("/FontFile2"), std::string::npos)
      << "the face is embedded";
  EXPECT_EQ(Shell("pdftotext pdf/ac_c.pdf - | head -1"), "Wysłanie cen: Łódź (1)\n");
}

TEST_F(PdfTrevaxTest, UnreadableReportKeepsTheOlderCopyAndSaysWhy) {
  mkdir("pdf", 0777);
  dir_.WriteFile("pdf/zly.pdf", "stara kopia");
  mkdir("zly.prn", 0777);  // a directory opens, but its reading fails
  h_.terminal.Type("zly");
  h_.terminal.Keys({key::kEnter});
  EXPECT_EQ(PDF_TREVAX(rt_, "zly.prn"), "");
  EXPECT_TRUE(Saw("Blad odczytu zly.prn"));
  EXPECT_EQ(ReadFile("pdf/zly.pdf"), "stara kopia");
  EXPECT_EQ(Shell("ls pdf"), "zly.pdf\n");
}

TEST_F(PdfTrevaxTest, FolderThatCannotBeMadeIsReported) {
  dir_.WriteFile("pdf", "a file where the folder should be");
  EXPECT_EQ(TWORZ_PDF(rt_, "x", "wyslac_c.prn"), "");
  EXPECT_TRUE(Saw("Nie zapisano PDF\\x.PDF"));
}

}  // namespace
}  // namespace stacja
