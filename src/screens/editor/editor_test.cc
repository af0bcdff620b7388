#include "screens/editor/editor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "console/headless_console.h"
#include "monitor/runtime.h"
#include "platform/atomic_file.h"
#include "platform/fake/fake_printer.h"
#include "platform/fake/temp_dir.h"
#include "platform/keys.h"

namespace stacja {
namespace {

std::string Slurp(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes).ok()) return "<missing>";
  return bytes;
}

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() { rt_.printers = &printers_; }

  // Keys 100 ms apart, so that the editor sees each alone.
  void Press(std::initializer_list<int> keys) {
    for (int k : keys) {
      const int64_t now = h_.clock.MonotonicMs();
      next_ms_ = std::max(next_ms_, now) + 100;
      h_.terminal.KeyAfter(next_ms_ - now, k);
    }
  }
  void WatchMessages() {
    h_.terminal.OnWait([this] {
      if (h_.Row(17).find("║") == std::string::npos) return;
      std::string text = h_.screen().Text(17, 31, 41);
      text.erase(text.find_last_not_of(' ') + 1);
      text.erase(0, text.find_first_not_of(' '));
      messages_.push_back(text);
    });
  }
  bool Saw(const std::string& m) const {
    return std::find(messages_.begin(), messages_.end(), m) != messages_.end();
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  Runtime rt_{h_.console, h_.clock};
  FakePrinters printers_;
  int64_t next_ms_ = 0;
  std::vector<std::string> messages_;
};

TEST_F(EditorTest, NewFileLeftAtOnceHoldsTwoLineEnds) {
  Press({key::kEsc});
  EXPECT_TRUE(MEDIT(rt_, "nowy.txt"));
  EXPECT_EQ(Slurp("nowy.txt"), "\r\n\r\n");
  EXPECT_FALSE(h_.console.CursorVisible());
}

TEST_F(EditorTest, EscKeepsTheChangesAndTheScreenComesBack) {
  dir_.WriteFile("r.txt", "jeden\r\ndwa\r\n");
  h_.console.Say(10, 10, "pod spodem");
  std::vector<std::string> status;
  h_.terminal.OnWait([&] { status.push_back(h_.Row(24)); });
  Press({key::kDown, key::kEnd, '!', key::kEsc});
  MEDIT(rt_, "R.TXT");  // names reach the file system in lower case
  EXPECT_EQ(Slurp("r.txt"), "jeden\r\ndwa!\r\n\r\n");
  EXPECT_EQ(h_.screen().Text(10, 10, 10), "pod spodem");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(),
            "L 2     K 5       ^N/^Y-wstaw/skasuj wiersz       F5 - Druk        Esc - Wyjscie");
  EXPECT_FALSE(std::ifstream("r.txt.tmp").good());
}

TEST_F(EditorTest, LongLinesAndControlBytesAreSavedAsTheyWere) {
  const std::string text = "\r\n" + std::string(174, '#') + "\r\n\x1b&l0O\x0c\x08\r\n";
  dir_.WriteFile("grid.txt", text);
  Press({key::kDown, key::kEnd, key::kEsc});
  MEDIT(rt_, "grid.txt");
  EXPECT_EQ(Slurp("grid.txt"), text + "\r\n");
}

TEST_F(EditorTest, F5PrintsAndEditingGoesOnWhereItWas) {
  dir_.WriteFile("r.txt", "a\r\nb\r\ncccccc\r\nd");
  dir_.WriteFile("vat.ini", "[System]\r\nPrinterName=Kasa\r\nPrinterType=WIN32\r\n");
  WatchMessages();
  // To line 3, column 4; type, print, type on.
  Press({key::kDown, key::kDown, key::kRight, key::kRight, key::kRight, 'X', key::kF5, ' ',
         'Y', key::kEsc});
  MEDIT(rt_, "r.txt");
  EXPECT_TRUE(Saw("PRZYGOTUJ  DRUKARKE"));
  // The text as it was at F5, edit included.
  std::vector<std::string> printed;
  for (const PrintOp& op : printers_.Texts()) printed.push_back(op.text);
  EXPECT_EQ(printed, (std::vector<std::string>{"a", "b", "cccXccc", "d"}));
  EXPECT_EQ(printers_.created, std::vector<std::string>{"Kasa"});
  EXPECT_EQ(Slurp("r.txt"), "a\r\nb\r\ncccXYccc\r\nd\r\n");
}

TEST_F(EditorTest, AltPWithPdfExportEndsTheEditorAndAsksForThePdf) {
  dir_.WriteFile("r.txt", "abc");
  Press({key::kAltP, key::kEsc});  // no PDF export: Alt-P is ignored
  MEDIT(rt_, "r.txt");
  EXPECT_EQ(Slurp("r.txt"), "abc\r\n");
  EXPECT_NE(access("pdf", F_OK), 0);

  dir_.WriteFile("PDF.TXT", "");
  Press({'Z', key::kAltP, 'n', 'o', 't', 'a', key::kEnter});
  MEDIT(rt_, "r.txt");
  EXPECT_EQ(Slurp("r.txt"), "Zabc\r\n\r\n");
  // The copy is of the text as saved.
  const std::string pdf = Slurp("pdf/nota.pdf");
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("(Zabc)"), std::string::npos);
  EXPECT_FALSE(h_.terminal.KeysLeft());
}

TEST_F(EditorTest, FailedSaveIsShownAndTheFileIsUntouched) {
  const std::string text = std::string(3000, 'x') + "\r\n";
  dir_.WriteFile("r.txt", text);
  WatchMessages();
  Press({'!', key::kEsc, ' ', ' '});
  {
    // Writes past 2 KB fail as on a full disk.
    sighandler_t old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit lim = old;
    lim.rlim_cur = 2048;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    MEDIT(rt_, "r.txt");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
  }
  EXPECT_TRUE(Saw("Nie zapisano r.txt"));
  EXPECT_TRUE(Saw("File too large"));
  EXPECT_EQ(Slurp("r.txt"), text);
  EXPECT_FALSE(std::ifstream("r.txt.tmp").good());
}

}  // namespace
}  // namespace stacja
